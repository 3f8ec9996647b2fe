// Assign shares pixels until one bitmap writes: every way of writing gives the
// writer pixels of its own, and the other bitmap keeps what it had.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "imaging/TBitmap.h"

namespace velbix {
namespace {

// 5 x 3, 24-bit: pixel (x, y) has blue x, green y, red 7.
TBitmap Source() {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.SetPixel(x, y, RGBColor(7, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)));
  return b;
}

bool SameAsSource(const TBitmap& b) {
  if (b.Width() != 5 || b.Height() != 3 || b.PixelFormat() != TPixelFormat::pf24bit) return false;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      if (b.Pixel(x, y) != RGBColor(7, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x))) return false;
  return true;
}

struct Write {
  const char* name;
  std::function<void(TBitmap&)> write;  // changes pixel (1, 1) at least
};

const Write kWrites[] = {
    {"ScanLine", [](TBitmap& b) { b.ScanLine(1)[3] = 99; }},
    {"RowsForOverwrite", [](TBitmap& b) { std::memset(b.RowsForOverwrite(0, 3), 99, 3 * b.RowBytes()); }},
    {"RowForPixels", [](TBitmap& b) { std::memset(b.RowForPixels(1), 99, 15); }},
    {"Bits", [](TBitmap& b) { b.Bits()[b.RowBytes() + 3] = 99; }},
    {"SetPixel", [](TBitmap& b) { b.SetPixel(1, 1, clWhite); }},
    {"FillRect", [](TBitmap& b) { b.FillRect(0, 0, 5, 3, clBlack); }},
    {"Draw", [](TBitmap& b) {
       TBitmap dot;
       dot.SetPixelFormat(TPixelFormat::pf24bit);
       dot.SetSize(1, 1);
       dot.SetPixel(0, 0, RGBColor(1, 2, 3));
       b.Draw(1, 1, dot);
     }},
};

TEST(BitmapSharing, WritingIntoACopyLeavesTheSourceAlone) {
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    const TBitmap source = Source();
    TBitmap copy;
    copy.Assign(source);
    w.write(copy);
    EXPECT_TRUE(SameAsSource(source));
    EXPECT_FALSE(SameAsSource(copy));
  }
}

TEST(BitmapSharing, WritingIntoTheSourceLeavesTheCopyAlone) {
  for (const Write& w : kWrites) {
    SCOPED_TRACE(w.name);
    TBitmap source = Source();
    TBitmap copy;
    copy.Assign(source);
    w.write(source);
    EXPECT_TRUE(SameAsSource(copy));
    EXPECT_FALSE(SameAsSource(source));
  }
}

TEST(BitmapSharing, ReadingCopiesNothingAndTheCopyOutlivesItsSource) {
  TBitmap copy;
  {
    const TBitmap source = Source();
    copy.Assign(source);
    // A copy that is only read costs no second picture.
    EXPECT_EQ(std::as_const(copy).ScanLine(2), source.ScanLine(2));
  }
  EXPECT_TRUE(SameAsSource(copy));
  // Sharing ends with the other holder: writing now keeps the same memory.
  const std::uint8_t* before = std::as_const(copy).ScanLine(0);
  copy.ScanLine(0)[0] = 1;
  EXPECT_EQ(std::as_const(copy).ScanLine(0), before);
}

TEST(BitmapSharing, NewWhiteRowsAndLaterChangesOfEitherSide) {
  // Rows of a fresh bitmap are white before they are ever painted; both
  // sides of a copy read them so, and resizing or converting one side leaves
  // the other as it was.
  TBitmap source;
  source.SetPixelFormat(TPixelFormat::pf8bit);
  source.SetSize(6, 4);
  source.ScanLine(0)[0] = 3;
  TBitmap copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Pixel(5, 3), clWhite);
  EXPECT_EQ(copy.Pixel(0, 0), source.Pixel(0, 0));

  copy.SetSize(8, 8);
  copy.SetPixelFormat(TPixelFormat::pf24bit);
  copy.FillRect(0, 0, 8, 8, RGBColor(10, 20, 30));
  EXPECT_EQ(source.Width(), 6);
  EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(source.ScanLine(0)[0], 3);
  EXPECT_EQ(source.Pixel(5, 3), clWhite);

  source.SetPixelFormat(TPixelFormat::pf32bit);
  source.SetPixel(5, 3, clBlack);
  EXPECT_EQ(copy.Pixel(5, 3), RGBColor(10, 20, 30));
}

TEST(BitmapSharing, ADrawFromACopyIntoItsSource) {
  // Both bitmaps start on the same pixels: the drawing must read the old
  // pixels, not the ones it is writing.
  TBitmap source = Source();
  TBitmap copy;
  copy.Assign(source);
  source.Draw(1, 0, copy);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(source.Pixel(0, y), RGBColor(7, static_cast<std::uint8_t>(y), 0));
    for (int x = 1; x < 5; ++x) EXPECT_EQ(source.Pixel(x, y), RGBColor(7, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x - 1)));
  }
  EXPECT_TRUE(SameAsSource(copy));
}

}  // namespace
}  // namespace velbix
