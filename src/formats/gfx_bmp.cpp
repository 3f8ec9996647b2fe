#include "formats/gfx_bmp.h"

#include <cstdint>
#include <string>

#include "formats/format_table.h"
#include "imaging/bmp_header.h"

namespace velbix {

namespace {

// The compressions the reader takes (with alpha masks, 6, unnamed).
std::string CompressionName(std::uint32_t compression) {
  switch (compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
    default: return "unknown (" + std::to_string(compression) + ")";
  }
}

}  // namespace

void DescribeBmp(TByteSource& source, TFileFacts& facts) {
  const TBmpHeader hd = ReadBmpHeader(source);
  CheckBmpLayout(hd);
  facts.width = static_cast<int>(hd.width);
  facts.height = static_cast<int>(hd.height);
  facts.bitsPerPixel = hd.bits;
  facts.paletteEntries = 0;
  if (hd.core) {
    // 16-bit sizes and a table of 3-byte entries up to the pixels.
    facts.compression = "none";
    facts.detail = "OS/2 header";
    if (hd.bits <= 8) {
      constexpr std::uint32_t kTableStart = 14 + 12;
      if (hd.offBits > kTableStart) facts.paletteEntries = static_cast<int>((hd.offBits - kTableStart) / 3);
      if (facts.paletteEntries > (1 << hd.bits)) facts.paletteEntries = 1 << hd.bits;
    }
    return;
  }
  facts.compression = CompressionName(hd.compression);
  facts.detail = hd.topDown ? "top-down" : "";
  // The colours the header says are used; all a depth has when it says none.
  const std::uint32_t used = hd.clrUsed;
  if (hd.bits <= 8)
    facts.paletteEntries = used != 0 && used < (1u << hd.bits) ? static_cast<int>(used) : 1 << hd.bits;
  else
    facts.paletteEntries = static_cast<int>(used > 256 ? 0 : used);
}

}  // namespace velbix
