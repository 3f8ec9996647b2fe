// Stand-alone PCX writer: 24-bit pictures straight into a file, as three
// run-length encoded 8-bit planes followed by a 256-colour palette block.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

// One palette colour with 6-bit components (0..63).
struct TPCXColor64 {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TPCXColor64&, const TPCXColor64&) = default;
};
using TPalette64 = std::array<TPCXColor64, 256>;

// The bitmap's palette at 6 bits per component (c div 4); entries the
// palette does not have, and all entries of a bitmap without one, are black.
TPalette64 Palette64(const TBitmap& bitmap);
// A 6-bit component at 8 bits: 0 stays 0, 63 becomes 255.
constexpr std::uint8_t Scale64To255(std::uint8_t v) { return static_cast<std::uint8_t>(v * 255 / 63); }

// Writes `bitmap` to `fileName`; kind 4 is 24-bit in three planes and the
// only kind there is (others raise EGraphicFormat). Pictures of other pixel
// formats are written from a 24-bit copy; the bitmap is never changed.
// A file that cannot be created or written raises EInOutError.
void SavePCX(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind);

}  // namespace velbix
