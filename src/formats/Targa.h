// Stand-alone TGA writer: a bitmap straight into an uncompressed true-colour
// TGA file, row by row.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

// Writes `bitmap` to `fileName`. Kind 2 (24-bit true colour, top row first) is
// the only kind; others raise EGraphicFormat before the file is touched.
// Bitmaps of other pixel formats are written as their 24-bit colours. A file
// that cannot be created or written raises EInOutError; what was written stays.
void SaveTarga(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind);

}  // namespace velbix
