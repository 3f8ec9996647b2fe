/*
 * Tests a single TBitmap at a time: the empty default, resizing, row padding, the bit order of
 * sub-byte pixels, conversion through a palette and between true-colour formats, copying, clipped
 * drawing, adopted handles, refused sizes, and the row-access calls that decide which rows get
 * painted white. Make24 gives most tests a 24-bit picture whose colours follow from x and y, so
 * each expected value can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix {
namespace {

// Pixel (x, y) gets red 10x, green 20y and blue 7, so (2, 1) is RGB(20, 20, 7) and (3, 2) is
// RGB(30, 40, 7); the byte casts wrap once 10x or 20y passes 255, which the small sizes used here
// never reach.
TBitmap Make24(int w, int h) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGBColor(static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(20 * y), 7));
  return b;
}

TEST(Bitmap, NewBitmapIsEmptyInDeviceFormat) {
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(b.BitsPerPixel(), 32);
}

// Growing 3 x 2 to 5 x 4 must keep (2, 1) at RGB(20, 20, 7) while the new columns and rows read
// white; shrinking to width 1 then keeps only column 0, so (0, 1) stays RGB(0, 20, 7).
TEST(Bitmap, ResizingKeepsWhatFitsAndFillsNewAreaWhite) {
  TBitmap b = Make24(3, 2);
  b.SetWidth(5);
  b.SetHeight(4);
  EXPECT_EQ(b.Pixel(2, 1), RGBColor(20, 20, 7));
  EXPECT_EQ(b.Pixel(4, 0), clWhite);
  EXPECT_EQ(b.Pixel(0, 3), clWhite);
  b.SetWidth(1);
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Pixel(0, 1), RGBColor(0, 20, 7));
}

// Each row is rounded up to a whole number of 4-byte words: 33 one-bit pixels need 5 bytes, giving
// 8; 9 four-bit pixels 5, giving 8; 3 pixels of 15 bits take 2 bytes each, 6, giving 8; 5 of 24
// bits 15, giving 16; 3 of 32 bits are already 12.
TEST(Bitmap, RowsArePaddedToFourBytes) {
  struct Case {
    TPixelFormat format;
    int width;
    std::size_t rowBytes;
  };
  for (const Case& c : {Case{TPixelFormat::pf1bit, 33, 8}, Case{TPixelFormat::pf4bit, 9, 8},
                        Case{TPixelFormat::pf8bit, 5, 8}, Case{TPixelFormat::pf15bit, 3, 8},
                        Case{TPixelFormat::pf24bit, 5, 16}, Case{TPixelFormat::pf32bit, 3, 12}}) {
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(c.width, 2);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << static_cast<int>(c.format);
    // The pointer distance between consecutive rows must equal RowBytes, so the padding is really
    // in memory and not only reported.
    EXPECT_EQ(b.ScanLine(1) - b.ScanLine(0), static_cast<std::ptrdiff_t>(c.rowBytes));
  }
}

TEST(Bitmap, SubBytePixelsKeepTheLeftmostInTheHighBits) {
  TBitmap b;
  b.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
  b.SetPixelFormat(TPixelFormat::pf1bit);
  b.SetSize(10, 1);
  // The black fill sets every bit to index 0 first; a fresh row reads white, so without it the
  // other bits would not all be zero.
  b.FillRect(0, 0, 10, 1, clBlack);
  b.SetPixel(0, 0, clWhite);
  b.SetPixel(9, 0, clWhite);
  // Pixel 0 is the top bit of byte 0 (0x80) and pixel 9 is the second pixel of byte 1, its bit 6
  // (0x40).
  EXPECT_EQ(b.ScanLine(0)[0], 0x80);
  EXPECT_EQ(b.ScanLine(0)[1], 0x40);

  TBitmap n;
  TPalette pal(16);
  for (int i = 0; i < 16; ++i) pal[i] = {static_cast<std::uint8_t>(i * 16), 0, 0, 0};
  n.SetPalette(pal);
  n.SetPixelFormat(TPixelFormat::pf4bit);
  n.SetSize(3, 1);
  // 0x3A puts index 3 in the high nibble for pixel 0 (red 48) and index 10 in the low nibble for
  // pixel 1 (red 160).
  n.ScanLine(0)[0] = 0x3A;
  EXPECT_EQ(n.Pixel(0, 0), RGBColor(48, 0, 0));
  EXPECT_EQ(n.Pixel(1, 0), RGBColor(160, 0, 0));
}

// RGB(250, 10, 10) is closest to the red entry 1 and RGB(20, 30, 200) to the blue entry 2;
// converting back gives the exact palette colours and drops the palette.
TEST(Bitmap, DownConversionMapsToNearestPaletteColour) {
  TBitmap b = Make24(2, 1);
  b.SetPixel(0, 0, RGBColor(250, 10, 10));
  b.SetPixel(1, 0, RGBColor(20, 30, 200));
  b.SetPalette({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}});
  b.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(b.ScanLine(0)[0], 1);
  EXPECT_EQ(b.ScanLine(0)[1], 2);
  // And back up: the palette colours.
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(b.Pixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(b.Pixel(1, 0), RGBColor(0, 0, 255));
  EXPECT_FALSE(b.HasPalette());
}

TEST(Bitmap, ConversionsRoundTripThroughEveryTrueColourFormat) {
  for (TPixelFormat f : {TPixelFormat::pf32bit, TPixelFormat::pfDevice, TPixelFormat::pf24bit}) {
    TBitmap b = Make24(4, 3);
    b.SetPixelFormat(f);
    b.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(b.Pixel(3, 2), RGBColor(30, 40, 7)) << static_cast<int>(f);
  }
  TBitmap b = Make24(1, 1);
  b.SetPixel(0, 0, RGBColor(0xF8, 0xFC, 0x08));
  b.SetPixelFormat(TPixelFormat::pf16bit);
  // 0xF8, 0xFC and 0x08 keep 5, 6 and 5 bits: 31 << 11, 63 << 5 and 1 give 0xF800 + 0x07E0 +
  // 0x0001 = 0xFFE1, stored low byte first.
  EXPECT_EQ(b.ScanLine(0)[0] | (b.ScanLine(0)[1] << 8), 0xFFE1);
  b.SetPixelFormat(TPixelFormat::pf15bit);
  // The 5-bit values 31 are expected to come back as 0xFF and 1 as 0x08.
  EXPECT_EQ(b.Pixel(0, 0), RGBColor(0xFF, 0xFF, 0x08));
}

TEST(Bitmap, AssignMakesAnIndependentCopy) {
  TBitmap a = Make24(2, 2);
  a.SetPalette({{1, 2, 3, 0}});
  TBitmap b;
  b.Assign(a);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.Palette(), a.Palette());
  b.SetPixel(0, 0, clBlack);
  // a still holds its own (0, 0) colour from Make24, RGB(0, 0, 7), after the copy is painted
  // black.
  EXPECT_EQ(a.Pixel(0, 0), RGBColor(0, 0, 7));
}

TEST(Bitmap, DrawClipsAndConvertsFormats) {
  TBitmap dst;
  dst.SetPixelFormat(TPixelFormat::pf24bit);
  dst.SetSize(4, 4);
  TBitmap src;
  src.SetPalette({{255, 0, 0, 0}, {0, 255, 0, 0}});
  src.SetPixelFormat(TPixelFormat::pf8bit);
  src.SetSize(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.ScanLine(y)[x] = static_cast<std::uint8_t>((x + y) & 1);
  // Drawn at (2, -1), source row 0 lands above the target and source column 2 would land at x = 4,
  // past the width of 4, so both are clipped; the 8-bit palette indices are turned into 24-bit
  // colours on the way.
  dst.Draw(2, -1, src);
  EXPECT_EQ(dst.Pixel(1, 0), clWhite);                 // left of the drawing
  // Source (0, 1) holds index (0 + 1) & 1 = 1, green; (1, 1) and (0, 2) hold index 0, red.
  EXPECT_EQ(dst.Pixel(2, 0), RGBColor(0, 255, 0));     // source (0,1)
  EXPECT_EQ(dst.Pixel(3, 0), RGBColor(255, 0, 0));     // source (1,1)
  EXPECT_EQ(dst.Pixel(2, 1), RGBColor(255, 0, 0));     // source (0,2)
  EXPECT_EQ(dst.Pixel(2, 2), clWhite);                 // below the drawing
}

// A format change releases the first adopted handle at once, and destruction releases the second;
// each is released exactly once, so the log ends as 7 then 9.
TEST(Bitmap, AdoptedHandleIsReleasedOnFormatChangeAndDestruction) {
  std::vector<std::uint32_t> released;
  {
    TBitmap b;
    b.AdoptHandle(7, [&](std::uint32_t h) { released.push_back(h); });
    EXPECT_EQ(b.Handle(), 7u);
    b.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(released, std::vector<std::uint32_t>{7});
    b.AdoptHandle(9, [&](std::uint32_t h) { released.push_back(h); });
  }
  EXPECT_EQ(released, (std::vector<std::uint32_t>{7, 9}));
}

TEST(Bitmap, HugeSizesFailWithOutOfMemoryInsteadOfAllocating) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  // 65535 x 65535 pixels of 3 bytes is far beyond any allocation; the bitmap must throw and stay
  // empty, so even row 0 does not exist.
  EXPECT_THROW(b.SetSize(65535, 65535), EOutOfMemory);
  EXPECT_EQ(b.Width(), 0);  // unchanged
  EXPECT_THROW(b.ScanLine(0), EInvalidGraphic);
}

// RowForPixels hands out a row whose pixel bytes the caller will fill, so only the padding is
// painted white, and only on a row no one has painted yet.
TEST(Bitmap, RowForPixelsPaintsOnlyThePaddingOfARowNotYetPainted) {
  // 24 bits, 3 pixels: 9 bytes of pixels and 3 of padding per row. A new
  // row reads as white, padding included (BMP files show the padding).
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(3, 3);
  std::uint8_t* row = b.RowForPixels(1);
  std::memset(row, 0x11, 9);
  EXPECT_EQ(b.ScanLine(1), row);
  for (int i = 9; i < 12; ++i) EXPECT_EQ(b.ScanLine(1)[i], 0xFF) << i;
  EXPECT_EQ(b.Pixel(2, 1), RGBColor(0x11, 0x11, 0x11));
  EXPECT_EQ(b.Pixel(0, 0), clWhite);  // other rows untouched
  EXPECT_EQ(b.Pixel(2, 2), clWhite);

  // A row already painted keeps its padding as it is.
  b.ScanLine(2)[10] = 0x33;
  std::memset(b.RowForPixels(2), 0x22, 9);
  EXPECT_EQ(b.ScanLine(2)[10], 0x33);
  EXPECT_EQ(b.Pixel(0, 2), RGBColor(0x22, 0x22, 0x22));

  // Rows are checked against 0 and the height of 3.
  EXPECT_THROW(b.RowForPixels(3), EInvalidGraphic);
  EXPECT_THROW(b.RowForPixels(-1), EInvalidGraphic);
}

}  // namespace
}  // namespace velbix

namespace velbix {
namespace {

// Of black and RGB(192, 192, 192), grey is nearer to white, so the new pixels use it and keep it
// through the 24-bit conversion and the copy.
TEST(Bitmap, NewAreaIsTheNearestWhiteAndSurvivesConversion) {
  // No white in the palette: new pixels take the nearest colour, and keep it
  // through a conversion made before anything touched them.
  TBitmap b;
  b.SetPalette({{0, 0, 0, 0}, {192, 192, 192, 0}});
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(3, 2);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(b.Pixel(2, 1), RGBColor(192, 192, 192));
  TBitmap copy;
  copy.Assign(b);
  EXPECT_EQ(copy.Pixel(0, 0), RGBColor(192, 192, 192));
}

TEST(Bitmap, RowsTakenForOverwriteAreNotPaintedOver) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
  b.SetSize(4, 3);
  // Rows 1 and 2 come back as one block of 2 * RowBytes for the caller to overwrite, so they are
  // not painted white first.
  std::uint8_t* rows = b.RowsForOverwrite(1, 2);
  std::memset(rows, 0, 2 * b.RowBytes());
  EXPECT_EQ(b.Pixel(0, 0), clWhite);  // untouched row: white
  EXPECT_EQ(b.Pixel(3, 1), clBlack);
  EXPECT_EQ(b.Pixel(3, 2), clBlack);
  // Asking for the whole buffer paints row 0, still unpainted, with white, which is palette index
  // 1.
  EXPECT_EQ(b.Bits()[0], 1);          // painted when the whole buffer is asked for
  // Rows 2 and 3 would run past a height of 3.
  EXPECT_THROW(b.RowsForOverwrite(2, 2), EInvalidGraphic);
}

}  // namespace
}  // namespace velbix
