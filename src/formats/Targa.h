// Stand-alone TGA writer.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

// Writes `bitmap` to `fileName`; kind 2 is 24-bit true colour.
void SaveTarga(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind);

}  // namespace velbix
