// The stand-alone writer: its three layouts byte for byte, the empty file,
// 15/16-bit pictures, and read-back through our reader and PIL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/Bmp2Tiff.h"
#include "formats/gfx_tiff.h"
#include "imaging/stream.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// Writes to a memory stream and takes its bytes. The empty-file test checks that these equal what
// SaveBitmapAsTiff writes to disk.
Bytes Write(const TBitmap& bitmap) {
  TMemoryStream s;
  WriteTiffStream(s, bitmap);
  return s.Release();
}


TBitmap Pattern(TPixelFormat format, int w, int h, TPalette palette = {}) {
  TBitmap b;
  b.SetPixelFormat(format);
  if (!palette.empty()) b.SetPalette(palette);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    // Fills every row byte, padding included, with (y*41 + i*13 + 1) mod 256, so neighbouring
    // bytes differ. For example, row 1, byte 2 is 68.
    for (std::size_t i = 0; i < b.RowBytes(); ++i) row[i] = static_cast<std::uint8_t>(y * 41 + i * 13 + 1);
  }
  return b;
}

// Checks the X and Y resolution rationals that start at offset xres, each 877 over 10. The
// software string is checked by the callers, not here.
void ExpectResolutionAndSoftware(const Bytes& f, std::size_t xres) {
  EXPECT_EQ(GetU32LE(&f[xres]), 877u);
  EXPECT_EQ(GetU32LE(&f[xres + 4]), 10u);
  EXPECT_EQ(GetU32LE(&f[xres + 8]), 877u);
  EXPECT_EQ(GetU32LE(&f[xres + 12]), 10u);
}

TEST(Bmp2Tiff, BlackAndWhiteLayout) {
  TBitmap b = Pattern(TPixelFormat::pf1bit, 10, 3);
  const Bytes f = Write(b);
  // 8-byte header, 3 rows of 2 bytes for 10 one-bit pixels, 16 bytes of resolution, and the
  // 10-byte software string. Then comes a 14-entry directory at offset 40: 2 + 14 x 12 + 4 = 174,
  // ending at 214.
  ASSERT_EQ(f.size(), 214u);
  // Little-endian byte order mark, the number 42, and the directory offset 40.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), (Bytes{0x49, 0x49, 42, 0, 40, 0, 0, 0}));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Bytes(f.begin() + 8 + 2 * y, f.begin() + 10 + 2 * y), Bytes(b.ScanLine(y), b.ScanLine(y) + 2));
  ExpectResolutionAndSoftware(f, 14);
  EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 40), "Zintra kit");
  // Each entry is tag, type, count, and value or offset. Photometric 1 means black is zero. The
  // strip is at 8 and holds 6 bytes, the resolutions are at 14 and 22, unit 2 is inches, and the
  // software string is at 30.
  const std::vector<Entry> expected = {
      {254, 4, 1, 0}, {256, 3, 1, 10}, {257, 3, 1, 3}, {258, 3, 1, 1},  {259, 3, 1, 1},
      {262, 3, 1, 1}, {273, 4, 1, 8},  {277, 3, 1, 1}, {278, 4, 1, 3},  {279, 4, 1, 6},
      {282, 5, 1, 14}, {283, 5, 1, 22}, {296, 3, 1, 2}, {305, 2, 10, 30},
  };
  EXPECT_EQ(Directory(f), expected);
  TTIFFFile back;
  Load(back, f);
  EXPECT_EQ(RGBOf(back.Bitmap), RGBOf(b));

  // A table whose first colour is the light one: the file says white is zero,
  // so the picture does not come back inverted.
  TBitmap inverted = Pattern(TPixelFormat::pf1bit, 10, 3, {{255, 255, 255, 0}, {0, 0, 0, 0}});
  const Bytes g = Write(inverted);
  // Entry 5 is tag 262, and a value of 0 means white is zero.
  EXPECT_EQ(Directory(g)[5], (Entry{262, 3, 1, 0}));
  TTIFFFile back2;
  Load(back2, g);
  EXPECT_EQ(RGBOf(back2.Bitmap), RGBOf(inverted));
}

TEST(Bmp2Tiff, PaletteLayouts) {
  TPalette pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 0};
  pal[5] = {255, 128, 0, 0};
  struct Case {
    TPixelFormat format;
    int width;
    std::uint32_t n, writtenWidth, rowBytes;
  };
  // A 4-bit picture 10 wide is expected to come out 8 wide with 4-byte rows. An 8-bit picture 6
  // wide keeps its width and row size.
  for (const Case& c : {Case{TPixelFormat::pf4bit, 10, 16, 8, 4}, Case{TPixelFormat::pf8bit, 6, 256, 6, 6}}) {
    TPalette p(pal.begin(), pal.begin() + c.n);
    TBitmap b = Pattern(c.format, c.width, 3, p);
    const Bytes f = Write(b);
    // After the 8-byte header come 3n 16-bit colour values, so the resolutions start at 8 + 6n,
    // the software string 16 bytes later, and the pixels at 34 + 6n. For n = 16 that gives 104 and
    // 130, with the directory at 130 + 3 x 4 = 142.
    const std::uint32_t xres = 8 + 6 * c.n, data = 34 + 6 * c.n, ifd = data + 3 * c.rowBytes;
    EXPECT_EQ(GetU32LE(&f[4]), ifd);
    for (std::uint32_t i = 0; i < c.n; ++i) {
      // The map holds all reds, then all greens, then all blues, with each 8-bit value scaled by
      // 256.
      ASSERT_EQ(GetU16LE(&f[8 + 2 * i]), p[i].peRed * 256);
      ASSERT_EQ(GetU16LE(&f[8 + 2 * (c.n + i)]), p[i].peGreen * 256);
      ASSERT_EQ(GetU16LE(&f[8 + 2 * (2 * c.n + i)]), p[i].peBlue * 256);
    }
    // Entry 5 was set to (255, 128, 0): 255 x 256 = 65280 and 128 x 256 = 32768.
    EXPECT_EQ(GetU16LE(&f[8 + 10]), 65280);                  // entry 5, red plane
    EXPECT_EQ(GetU16LE(&f[8 + 2 * (c.n + 5)]), 32768);        // green plane
    EXPECT_EQ(GetU16LE(&f[8 + 2 * (2 * c.n + 5)]), 0);        // blue plane
    ExpectResolutionAndSoftware(f, xres);
    EXPECT_EQ(std::string(f.begin() + xres + 16, f.begin() + xres + 26), "Zintra kit");
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(Bytes(f.begin() + data + y * c.rowBytes, f.begin() + data + (y + 1) * c.rowBytes),
                Bytes(b.ScanLine(y), b.ScanLine(y) + c.rowBytes));
    const std::uint32_t bits = c.n == 16 ? 4 : 8;
    // Photometric 3 marks a palette picture, and tag 320 carries 3n values starting at offset 8.
    const std::vector<Entry> expected = {
        {254, 4, 1, 0},        {256, 3, 1, c.writtenWidth},  {257, 3, 1, 3},        {258, 3, 1, bits},
        {259, 3, 1, 1},        {262, 3, 1, 3},               {273, 4, 1, data},     {277, 3, 1, 1},
        {278, 4, 1, 3},        {279, 4, 1, 3 * c.rowBytes},  {282, 5, 1, xres},     {283, 5, 1, xres + 8},
        {296, 3, 1, 2},        {305, 2, 10, xres + 16},      {320, 3, 3 * c.n, 8},
    };
    EXPECT_EQ(Directory(f), expected);
    TTIFFFile back;
    Load(back, f);
    EXPECT_EQ(back.Bitmap.Width(), static_cast<int>(c.writtenWidth));
    EXPECT_EQ(back.Bitmap.Palette(), p);
    // Only pixels inside the written width are compared, since those past it are not in the file.
    for (int y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < c.writtenWidth; ++x)
        EXPECT_EQ(back.Bitmap.Pixel(static_cast<int>(x), y), b.Pixel(static_cast<int>(x), y));
  }
  // The worked offsets of a 4-bit picture 10 wide.
  const Bytes f4 = Write(Pattern(TPixelFormat::pf4bit, 10, 2));
  EXPECT_EQ(std::string(f4.begin() + 120, f4.begin() + 130), "Zintra kit");
  EXPECT_EQ(GetU32LE(&f4[104]), 877u);
}

TEST(Bmp2Tiff, RGBLayoutAndTheOtherDepths) {
  TBitmap b = Pattern(TPixelFormat::pf24bit, 2, 2);
  const Bytes f = Write(b);
  // Pixels start at 40, after the three 8-bit sample sizes at 24 and the software string at 30.
  // The 12 pixel bytes end at 52, where a 15-entry directory of 186 bytes runs to the end of the
  // file at 238.
  ASSERT_EQ(f.size(), 238u);
  EXPECT_EQ(GetU32LE(&f[4]), 52u);
  ExpectResolutionAndSoftware(f, 8);
  EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 30), (Bytes{8, 0, 8, 0, 8, 0}));
  EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 40), "Zintra kit");
  // Pixel (1, 1) sits at 40 + 6 + 3 = 49 in the file, in red, green, blue order, while the bitmap
  // holds it as blue, green, red.
  const std::uint8_t* p = b.ScanLine(1) + 3;
  EXPECT_EQ(Bytes(f.begin() + 49, f.begin() + 52), (Bytes{p[2], p[1], p[0]}));
  const std::vector<Entry> expected = {
      {254, 4, 1, 0}, {256, 3, 1, 2},  {257, 3, 1, 2},  {258, 3, 3, 24}, {259, 3, 1, 1},
      {262, 3, 1, 2}, {273, 4, 1, 40}, {277, 3, 1, 3},  {278, 4, 1, 2},  {279, 4, 1, 12},
      {282, 5, 1, 8}, {283, 5, 1, 16}, {284, 3, 1, 1},  {296, 3, 1, 2},  {305, 2, 10, 30},
  };
  EXPECT_EQ(Directory(f), expected);

  // 32-bit and device pictures with the same colours must give files byte for byte equal to the
  // 24-bit one.
  for (TPixelFormat other : {TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
    TBitmap same;
    same.Assign(b);
    same.SetPixelFormat(other);
    EXPECT_EQ(Write(same), f);
  }
  // 15- and 16-bit pictures: the RGB layout of their 24-bit colours.
  for (TPixelFormat low : {TPixelFormat::pf15bit, TPixelFormat::pf16bit}) {
    TBitmap c = Pattern(low, 3, 2);
    TBitmap as24;
    as24.Assign(c);
    as24.SetPixelFormat(TPixelFormat::pf24bit);
    // A 15- or 16-bit picture must give exactly the file of its 24-bit conversion.
    EXPECT_EQ(Write(c), Write(as24));
  }
}

TEST(Bmp2Tiff, EmptyBitmapGivesAnEmptyFile) {
  Scratch dir;
  const std::string path = dir.File("empty.tif");
  WriteBytes(path, Bytes(100, 1));  // an existing file is overwritten
  // An empty bitmap still creates the file, cutting the 100 existing bytes down to none.
  SaveBitmapAsTiff(path, TBitmap{});
  EXPECT_TRUE(FileExists(path));
  EXPECT_TRUE(ReadBytes(path).empty());
  TBitmap b = Pattern(TPixelFormat::pf8bit, 4, 4);
  SaveBitmapAsTiff(path, b);
  // The disk writer and the stream writer agree byte for byte.
  EXPECT_EQ(ReadBytes(path), Write(b));
}

TEST(Bmp2TiffInterop, PILSeesTheSamePixels) {
  if (!HavePIL()) GTEST_SKIP() << "PIL is not installed";
  Scratch dir;
  TPalette pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i), 0};
  const std::pair<TPixelFormat, int> cases[] = {{TPixelFormat::pf1bit, 8}, {TPixelFormat::pf4bit, 12},
                                               {TPixelFormat::pf8bit, 9}, {TPixelFormat::pf24bit, 9},
                                               {TPixelFormat::pf32bit, 9}};
  for (const auto& [format, width] : cases) {
    const int bits = BitsPerPixelOf(format);
    // (1-bit files carry no colours: black and white only)
    TBitmap b = Pattern(format, width, 5, bits <= 8 && bits > 1 ? TPalette(pal.begin(), pal.begin() + (1 << bits)) : TPalette{});
    const std::string tif = dir.File("b" + std::to_string(bits) + ".tif");
    SaveBitmapAsTiff(tif, b);
    PilImage img;
    ASSERT_TRUE(PilDecode(tif, dir.File("pil.out"), img, "RGB")) << bits;
    const Bytes want = RGBOf(b);
    ASSERT_EQ(img.bytes.size(), want.size()) << bits;
    // Each channel that PIL decodes may differ from our own RGB by at most 1.
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(img.bytes[i], want[i], 1) << bits << " at " << i;
  }
}

}  // namespace
}  // namespace velbix
