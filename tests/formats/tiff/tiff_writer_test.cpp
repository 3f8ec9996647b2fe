// The file-object writer: byte layouts of the RGB and palette files, and
// files that read back to the same pixels through our reader, libtiff and PIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gfx_tiff.h"
#include "imaging/stream.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// Writes the bitmap through a new file object into a memory stream and returns the stream's bytes,
// so each call starts from a fresh writer.
Bytes Save(const TBitmap& bitmap) {
  TTIFFFile f;
  f.SetBitmap(bitmap);
  TMemoryStream s;
  f.SaveToStream(s);
  return s.Release();
}


// Fills every row byte with y * 37 + i * 11 + 5, kept to its low eight bits, so rows and bytes
// within a row differ; for example row 1, byte 2 holds 37 + 22 + 5 = 64.
TBitmap Pattern(TPixelFormat format, int w, int h, TPalette palette = {}) {
  TBitmap b;
  b.SetPixelFormat(format);
  if (!palette.empty()) b.SetPalette(palette);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (std::size_t i = 0; i < b.RowBytes(); ++i) row[i] = static_cast<std::uint8_t>(y * 37 + i * 11 + 5);
  }
  return b;
}

// Entry i gets red 255 - 3i, green 7i and blue i, each kept to eight bits, so a 256-entry map
// wraps: entry 40 has green 280, stored as 24.
TPalette Colours(std::size_t n) {
  TPalette p(n);
  for (std::size_t i = 0; i < n; ++i)
    p[i] = {static_cast<std::uint8_t>(255 - i * 3), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i), 0};
  return p;
}

TEST(TiffWriter, RGBLayoutByteForByte) {
  TBitmap b = Pattern(TPixelFormat::pf24bit, 3, 2);
  const Bytes file = Save(b);
  // 246 = 42 header and tag-data bytes + 18 pixel bytes (3 x 2 x 3) + a directory of 2 + 15 x 12 +
  // 4 bytes.
  ASSERT_EQ(file.size(), 246u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x49, 0x49, 42, 0, 60, 0, 0, 0}));
  // Two rationals, numerator then denominator, at offsets 8 and 16, which entries 282 and 283
  // point to.
  EXPECT_EQ(GetU32LE(&file[8]), 877u);
  EXPECT_EQ(GetU32LE(&file[12]), 10u);
  EXPECT_EQ(GetU32LE(&file[16]), 877u);
  EXPECT_EQ(GetU32LE(&file[20]), 10u);
  // The three 8s for bits per sample sit out of line at 24, since three shorts overflow the
  // four-byte value field.
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 30), (Bytes{8, 0, 8, 0, 8, 0}));
  EXPECT_EQ(std::string(file.begin() + 30, file.begin() + 42), "QUARN-STUDIO");
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* px = b.ScanLine(y) + 3 * x;
      const std::size_t at = 42 + 9 * y + 3 * x;
      // Bitmap pixels are stored blue, green, red; the file carries them red, green, blue, with
      // rows 9 bytes apart and no padding.
      EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 3), (Bytes{px[2], px[1], px[0]}));
    }
  // Entries go in ascending tag order; values above four bytes are offsets (258 to 24, 305 to 30),
  // and 279 is 3 x 2 x 3 = 18.
  const std::vector<Entry> expected = {
      {254, 4, 1, 0},  {256, 3, 1, 3},  {257, 3, 1, 2},  {258, 3, 3, 24},  {259, 3, 1, 1},
      {262, 3, 1, 2},  {273, 4, 1, 42}, {277, 3, 1, 3},  {278, 4, 1, 2},   {279, 4, 1, 18},
      {282, 5, 1, 8},  {283, 5, 1, 16}, {284, 3, 1, 1},  {296, 3, 1, 2},   {305, 2, 12, 30},
  };
  EXPECT_EQ(Directory(file), expected);

  // 32-bit pixels lose their fourth byte; the file equals the 24-bit one.
  TBitmap wide;
  wide.Assign(b);
  wide.SetPixelFormat(TPixelFormat::pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) wide.ScanLine(y)[4 * x + 3] = 0x5A;
  EXPECT_EQ(Save(wide), file);
}

TEST(TiffWriter, PaletteLayoutsByteForByte) {
  struct Case {
    TPixelFormat format;
    int width;
    std::uint32_t bits, n, writtenWidth, rowBytes, scale;
  };
  // Each case gives bits per pixel, palette size n, the width and row bytes the file is expected
  // to record, and the colour-map scale (257 for 1 and 4 bits, 256 for 8 bits).
  const Case cases[] = {
      {TPixelFormat::pf1bit, 13, 1, 2, 8, 1, 257},
      {TPixelFormat::pf4bit, 10, 4, 16, 8, 4, 257},
      {TPixelFormat::pf8bit, 5, 8, 256, 5, 5, 256},
  };
  for (const Case& c : cases) {
    const int h = 3;
    const TPalette pal = Colours(c.n);
    TBitmap b = Pattern(c.format, c.width, h, pal);
    const Bytes file = Save(b);
    // The colour map holds 3n shorts, 6n bytes, from offset 40; with n = 16, pixels start at 136,
    // the directory at 136 + 3 x 4 = 148 and the file is 148 + 186 = 334 bytes.
    const std::uint32_t data = 40 + 6 * c.n;
    const std::uint32_t ifd = data + h * c.rowBytes;
    ASSERT_EQ(file.size(), ifd + 2 + 15 * 12 + 4u) << c.bits;
    EXPECT_EQ(GetU32LE(&file[4]), ifd);
    EXPECT_EQ(GetU32LE(&file[24]), 0u);
    EXPECT_EQ(std::string(file.begin() + 28, file.begin() + 40), "QUARN-STUDIO");
    for (std::uint32_t i = 0; i < c.n; ++i) {
      // All n reds come first, then all greens, then all blues, each component multiplied by the
      // case's scale.
      EXPECT_EQ(GetU16LE(&file[40 + 2 * i]), pal[i].peRed * c.scale);
      EXPECT_EQ(GetU16LE(&file[40 + 2 * (c.n + i)]), pal[i].peGreen * c.scale);
      EXPECT_EQ(GetU16LE(&file[40 + 2 * (2 * c.n + i)]), pal[i].peBlue * c.scale);
    }
    for (int y = 0; y < h; ++y)
      EXPECT_EQ(Bytes(file.begin() + data + y * c.rowBytes, file.begin() + data + (y + 1) * c.rowBytes),
                Bytes(b.ScanLine(y), b.ScanLine(y) + c.rowBytes));
    const std::vector<Entry> expected = {
        {254, 4, 1, 0},         {256, 3, 1, c.writtenWidth}, {257, 3, 1, 3},     {258, 3, 1, c.bits},
        {259, 3, 1, 1},         {262, 3, 1, 3},              {273, 4, 1, data},  {277, 3, 1, 1},
        {278, 4, 1, 3},         {279, 4, 1, h * c.rowBytes}, {282, 5, 1, 8},     {283, 5, 1, 16},
        {296, 3, 1, 2},         {305, 2, 12, 28},            {320, 3, 3 * c.n, 40},
    };
    EXPECT_EQ(Directory(file), expected) << c.bits;
  }
  // Full-scale components: 65535 for the 4-bit map, 65280 for the 8-bit one.
  TPalette white(16, {255, 255, 255, 0});
  // 255 x 257 = 65535 for the 4-bit map; the 8-bit map uses 255 x 256 = 65280.
  EXPECT_EQ(GetU16LE(&Save(Pattern(TPixelFormat::pf4bit, 4, 1, white))[40]), 65535);
  white.resize(256, {255, 255, 255, 0});
  EXPECT_EQ(GetU16LE(&Save(Pattern(TPixelFormat::pf8bit, 4, 1, white))[40]), 65280);
}

TEST(TiffWriter, FilesReadBackThroughOurReader) {
  const TPalette mono = {{200, 10, 30, 0}, {5, 250, 90, 0}};
  struct Case {
    TPixelFormat format;
    int width;
    TPalette palette;
  };
  const Case cases[] = {
      {TPixelFormat::pf1bit, 16, mono},          {TPixelFormat::pf1bit, 8, {}},
      {TPixelFormat::pf4bit, 12, Colours(16)},    {TPixelFormat::pf8bit, 7, Colours(256)},
      {TPixelFormat::pf24bit, 5, {}},             {TPixelFormat::pf32bit, 5, {}},
      {TPixelFormat::pf16bit, 5, {}},
  };
  for (const Case& c : cases) {
    TBitmap b = Pattern(c.format, c.width, 4, c.palette);
    TTIFFFile f;
    Load(f, Save(b));
    ASSERT_EQ(f.Bitmap.Width(), c.width);
    ASSERT_EQ(f.Bitmap.Height(), 4);
    EXPECT_EQ(RGBOf(f.Bitmap), RGBOf(b)) << BitsPerPixelOf(c.format);
    // Formats up to 8 bits come back with their own format and palette; deeper ones come back as
    // 24-bit, so only the colours are compared for them.
    if (BitsPerPixelOf(c.format) <= 8) {
      EXPECT_EQ(f.Bitmap.PixelFormat(), c.format);
      EXPECT_EQ(f.Bitmap.Palette(), b.EffectivePalette());
    } else {
      EXPECT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
    }
  }
  // Files come out the same whatever was saved before with the same object.
  TTIFFFile reuse;
  reuse.SetBitmap(Pattern(TPixelFormat::pf8bit, 9, 9, Colours(256)));
  TMemoryStream first;
  reuse.SaveToStream(first);
  reuse.SetBitmap(Pattern(TPixelFormat::pf24bit, 3, 2));
  TMemoryStream second;
  reuse.SaveToStream(second);
  EXPECT_EQ(second.Release(), Save(Pattern(TPixelFormat::pf24bit, 3, 2)));
}

TEST(TiffWriter, SaveToFileWritesTheStreamBytes) {
  Scratch dir;
  TBitmap b = Pattern(TPixelFormat::pf8bit, 6, 4, Colours(256));
  TTIFFFile f;
  f.SetBitmap(b);
  f.SaveToFile(dir.File("out.tif"));
  // The file on disk must equal the stream output byte for byte, and must read back to the same
  // colours.
  EXPECT_EQ(ReadBytes(dir.File("out.tif")), Save(b));
  TTIFFFile g;
  g.LoadFromFile(dir.File("out.tif"));
  EXPECT_EQ(RGBOf(g.Bitmap), RGBOf(b));
}

// libtiff's tiff2rgba and PIL see the colours we wrote (an 8-bit colour map
// scaled by 256 may come back one level low from a reader that divides by 257).
TEST(TiffWriterInterop, IndependentReadersSeeTheSamePixels) {
  const bool haveTiff = HaveTool("/usr/bin/tiff2rgba") && HaveTool("/usr/bin/tiffinfo");
  const bool havePil = HavePIL();
  // The test runs if either tool set exists, and each set is checked only when present.
  if (!haveTiff && !havePil) GTEST_SKIP() << "neither libtiff's tools nor PIL is installed";
  Scratch dir;
  const TPixelFormat formats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                  TPixelFormat::pf24bit};
  for (TPixelFormat format : formats) {
    const int bits = BitsPerPixelOf(format);
    // Palette formats get a full map of 2^bits entries: 2, 16 or 256.
    TBitmap b = Pattern(format, 16, 5, bits <= 8 ? Colours(std::size_t{1} << bits) : TPalette{});
    const std::string tif = dir.File("w" + std::to_string(bits) + ".tif");
    TTIFFFile f;
    f.SetBitmap(b);
    f.SaveToFile(tif);
    const Bytes want = RGBOf(b);
    if (haveTiff) {
      EXPECT_EQ(Shell("/usr/bin/tiffinfo " + tif), 0) << bits;
      // tiff2rgba writes an RGBA TIFF; PIL (or our own reader) reads that back.
      const std::string rgba = tif + ".rgba.tif";
      // -c none asks tiff2rgba for an uncompressed output file, which our reader then loads.
      ASSERT_EQ(Shell("/usr/bin/tiff2rgba -c none " + tif + " " + rgba), 0) << bits;
      TTIFFFile back;
      back.LoadFromFile(rgba);
      const Bytes got = RGBOf(back.Bitmap);
      ASSERT_EQ(got.size(), want.size());
      // A tolerance of one level per channel allows for the 256-versus-257 colour-map scaling.
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1) << bits << " at " << i;
    }
    if (havePil) {
      PilImage img;
      // Converting to PIL's RGB mode gives three bytes per pixel row by row, the same layout RGBOf
      // produces.
      ASSERT_TRUE(PilDecode(tif, dir.File("pil.out"), img, "RGB")) << bits;
      EXPECT_EQ(img.width, 16);
      ASSERT_EQ(img.bytes.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(img.bytes[i], want[i], 1) << bits << " at " << i;
    }
  }
}

}  // namespace
}  // namespace velbix
