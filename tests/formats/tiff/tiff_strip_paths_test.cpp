// The reader's strip paths for predicted rows (the predictor undone while
// red and blue are exchanged, in the bitmap's rows or from a strip buffer)
// and the picture budget, judged as soon as the directory gives the size.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

Bytes Compress(std::uint32_t compression, const Bytes& strip) {
  if (compression == 8) return Zlib(strip);
  if (compression == 5) return LiteralLZW(strip);
  return strip;
}

// Rows of differences whose running sums wrap past 255 in every channel.
Bytes Differences(std::size_t width, std::size_t height, std::size_t spp) {
  Bytes d(width * height * spp);
  std::uint32_t noise = 7;
  for (auto& b : d) {
    noise = noise * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(noise >> 17);
  }
  return d;
}

// What the pixels are: each sample the sum of the differences to its left
// in its own channel, row by row.
Bytes Summed(const Bytes& diff, std::size_t width, std::size_t spp) {
  Bytes out = diff;
  for (std::size_t row = 0; row < out.size(); row += width * spp)
    for (std::size_t i = spp; i < width * spp; ++i)
      out[row + i] = static_cast<std::uint8_t>(out[row + i] + out[row + i - spp]);
  return out;
}

// A predicted picture in strips of `rowsPerStrip` rows (the last one
// short); `cut` keeps only the first half of each strip's data.
Bytes PredictedFile(std::uint32_t width, std::uint32_t height, std::uint32_t spp, std::uint32_t compression,
                    std::uint32_t rowsPerStrip, const Bytes& diff, bool cut = false) {
  TiffBuilder b;
  std::vector<std::uint32_t> offsets, counts;
  const std::size_t rowBytes = std::size_t{width} * spp;
  for (std::uint32_t top = 0; top < height; top += rowsPerStrip) {
    const std::size_t rows = std::min(rowsPerStrip, height - top);
    const Bytes strip(diff.begin() + static_cast<long>(top * rowBytes),
                      diff.begin() + static_cast<long>((top + rows) * rowBytes));
    Bytes packed = Compress(compression, strip);
    if (cut) packed.resize(packed.size() / 2);
    offsets.push_back(b.Data(packed));
    counts.push_back(static_cast<std::uint32_t>(packed.size()));
  }
  b.Field(256, SHORT, {width}).Field(257, SHORT, {height});
  b.Field(258, SHORT, std::vector<std::uint32_t>(spp, 8)).Field(259, SHORT, {compression});
  b.Field(262, SHORT, {spp == 3 ? 2u : 1u}).Field(273, LONG, offsets).Field(277, SHORT, {spp});
  b.Field(278, LONG, {rowsPerStrip}).Field(279, LONG, counts).Field(317, SHORT, {2});
  return b.Build();
}

// Widths below, at and past the four-pixel groups, with rows that fill the
// bitmap's rows exactly (multiples of four bytes) and rows that are padded.
TEST(TiffPredictedStrips, RowsAreTheRunningSumsOfTheirDifferences) {
  for (const std::uint32_t compression : {1u, 5u, 8u})
    for (const std::uint32_t spp : {3u, 1u})
      for (const std::uint32_t width : {1u, 2u, 5u, 6u, 7u, 8u, 9u, 10u, 16u, 33u, 64u}) {
        SCOPED_TRACE("compression " + std::to_string(compression) + ", " + std::to_string(spp) +
                     " samples, width " + std::to_string(width));
        const std::uint32_t height = 5;
        const Bytes diff = Differences(width, height, spp);
        TTIFFFile f;
        Load(f, PredictedFile(width, height, spp, compression, 2, diff));
        ASSERT_EQ(f.Bitmap.Width(), static_cast<int>(width));
        ASSERT_EQ(f.Bitmap.Height(), static_cast<int>(height));
        const Bytes pixels = Summed(diff, width, spp);
        if (spp == 3) {
          EXPECT_EQ(RGBOf(f.Bitmap), pixels);
        } else {
          // Grey indices: each one selects the grey of its own value.
          Bytes grey;
          for (std::uint8_t v : pixels) grey.insert(grey.end(), {v, v, v});
          EXPECT_EQ(RGBOf(f.Bitmap), grey);
        }
      }
}

// Compressed strips that are cut short are refused whole (never shown half
// predicted), whichever path their rows take.
TEST(TiffPredictedStrips, CutDataIsRefused) {
  for (const std::uint32_t compression : {5u, 8u})
    for (const std::uint32_t width : {8u, 7u}) {
      const Bytes diff = Differences(width, 4, 3);
      TTIFFFile whole;
      ASSERT_NO_THROW(Load(whole, PredictedFile(width, 4, 3, compression, 4, diff)));
      TTIFFFile cut;
      EXPECT_THROW(Load(cut, PredictedFile(width, 4, 3, compression, 4, diff, true)), EGraphicFormat)
          << "compression " << compression << ", width " << width;
    }
}

// Pictures over the budget are refused with the budget's error before the
// palette, the strip tables or the bitmap are touched: a colour map or a
// strip table that lies outside the file would otherwise fail first with a
// read error, and the bitmap stays empty.
TEST(TiffBudget, RefusedWhereTheSizeIsFirstKnown) {
  const ScopedMaxPixels budget(1000);
  const Bytes px(3 * 40 * 30, 9);
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"RGB", Simple(false, 40, 30, 3, 8, 2, px).Build()},
      {"palette whose colour map is past the end",
       Simple(false, 40, 30, 1, 8, 3, Bytes(40 * 30, 1)).Raw(320, SHORT, 3 * 256, 0x7FFFFFF0).Build()},
      {"strip table past the end",
       Simple(false, 40, 30, 1, 8, 1, Bytes(40 * 30, 1)).Raw(273, LONG, 30, 0x7FFFFFF0).Raw(279, LONG, 30, 0x7FFFFFF0)
           .Field(278, LONG, {1}).Build()},
      {"LZW", Simple(false, 40, 30, 1, 8, 1, LiteralLZW(Bytes(40 * 30, 1)), 5).Build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTIFFFile f;
    EXPECT_THROW(Load(f, c.file), EPictureTooLarge);
    EXPECT_EQ(f.Bitmap.Width(), 0);
    EXPECT_EQ(f.Bitmap.Height(), 0);
  }
  // A picture of exactly the budget loads.
  TTIFFFile at;
  Load(at, Simple(false, 40, 25, 3, 8, 2, Bytes(3 * 40 * 25, 9)).Build());
  EXPECT_EQ(at.Bitmap.Width(), 40);
  EXPECT_EQ(at.Bitmap.Height(), 25);
}

}  // namespace
}  // namespace velbix
