// 24 and 32 bits into each other (a bitmap handle is made of 32-bit pixels,
// writers take 24-bit ones): every pixel kept, the fourth byte zero when
// widened, the row padding zero when narrowed, whatever the width.
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/TBitmap.h"

namespace velbix {
namespace {

TColor ColourAt(int x, int y) {
  return RGBColor(static_cast<std::uint8_t>(37 * x + 1), static_cast<std::uint8_t>(11 * y + 200),
                  static_cast<std::uint8_t>(x ^ (y << 4)));
}

TEST(BitmapTrueColour, WideningAndNarrowingKeepEveryPixel) {
  for (int width = 1; width <= 7; ++width) {
    SCOPED_TRACE(width);
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf32bit);
    b.SetSize(width, 3);
    for (int y = 0; y < 3; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        const TColor c = ColourAt(x, y);
        row[4 * x] = BlueOf(c), row[4 * x + 1] = GreenOf(c), row[4 * x + 2] = RedOf(c);
        row[4 * x + 3] = 0xAB;  // whatever the fourth byte holds, it is not a colour
      }
    }
    b.SetPixelFormat(TPixelFormat::pf24bit);
    ASSERT_EQ(b.RowBytes() % 4, 0u);
    for (int y = 0; y < 3; ++y) {
      const std::uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < width; ++x) EXPECT_EQ(b.Pixel(x, y), ColourAt(x, y)) << x << ", " << y;
      for (std::size_t i = 3 * static_cast<std::size_t>(width); i < b.RowBytes(); ++i) EXPECT_EQ(row[i], 0) << i;
    }
    b.SetPixelFormat(TPixelFormat::pfDevice);
    ASSERT_EQ(b.BitsPerPixel(), 32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(b.Pixel(x, y), ColourAt(x, y));
        EXPECT_EQ(b.ScanLine(y)[4 * x + 3], 0);
      }
  }
}

}  // namespace
}  // namespace velbix
