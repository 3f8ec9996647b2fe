// Stand-alone PCX writer.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

// Writes `bitmap` to `fileName`; kind 4 is 24-bit in three planes.
void SavePCX(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind);

}  // namespace velbix
