#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

using test::MakeBmp;
using test::Put16;
using test::Put32;
using test::Sample;

TBitmap Decode(const std::vector<std::uint8_t>& bytes) {
  TMemoryStream s(bytes);
  TBitmap b;
  b.LoadFromStream(s);
  return b;
}

std::vector<std::uint8_t> Encode(const TBitmap& b) {
  TMemoryStream s;
  b.SaveToStream(s);
  return s.Release();
}

// The 16 stripe colours of the sample pictures, in order.
const TColor kStripes[16] = {RGBColor(0, 0, 0),      RGBColor(255, 255, 255), RGBColor(220, 40, 40),
                             RGBColor(40, 180, 60),  RGBColor(40, 70, 220),   RGBColor(250, 210, 30),
                             RGBColor(200, 60, 200), RGBColor(30, 200, 200),  RGBColor(128, 128, 128),
                             RGBColor(255, 140, 0),  RGBColor(120, 60, 20),   RGBColor(0, 100, 0),
                             RGBColor(180, 180, 255), RGBColor(255, 180, 190), RGBColor(70, 0, 120),
                             RGBColor(0, 0, 90)};

TEST(BmpRead, PalettedSampleKeepsFormatAndPalette) {
  TBitmap b;
  b.LoadFromFile(Sample("bmp_pal8_stripes.bmp"));
  EXPECT_EQ(b.Width(), 64);
  EXPECT_EQ(b.Height(), 48);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_GE(b.Palette().size(), 16u);
  for (int i = 0; i < 16; ++i) {
    const TPaletteEntry& e = b.Palette()[i];
    EXPECT_EQ(RGBColor(e.peRed, e.peGreen, e.peBlue), kStripes[i]) << i;
  }
  EXPECT_EQ(b.Pixel(0, 0), kStripes[0]);
}

TEST(BmpRead, RunLengthSampleEqualsTheUncompressedOne) {
  TBitmap plain, rle;
  plain.LoadFromFile(Sample("bmp_pal8_stripes.bmp"));
  rle.LoadFromFile(Sample("bmp_rle8_stripes.bmp"));
  ASSERT_EQ(rle.Width(), plain.Width());
  ASSERT_EQ(rle.Height(), plain.Height());
  EXPECT_EQ(rle.PixelFormat(), TPixelFormat::pf8bit);
  for (int y = 0; y < plain.Height(); ++y)
    for (int x = 0; x < plain.Width(); ++x) ASSERT_EQ(rle.Pixel(x, y), plain.Pixel(x, y)) << x << "," << y;
}

TEST(BmpRead, CoreHeaderAndTrueColourSamples) {
  TBitmap os2;
  os2.LoadFromFile(Sample("bmp_os2_xor.bmp"));
  EXPECT_EQ(os2.Width(), 96);
  EXPECT_EQ(os2.Height(), 64);
  EXPECT_EQ(os2.PixelFormat(), TPixelFormat::pf24bit);
  for (int y : {0, 17, 63})
    for (int x : {0, 5, 95})
      EXPECT_EQ(os2.Pixel(x, y), RGBColor(static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(2 * x),
                                          static_cast<std::uint8_t>(3 * y)));
  TBitmap mono;
  mono.LoadFromFile(Sample("bmp_pal1_rings.bmp"));
  EXPECT_EQ(mono.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(mono.Palette().size(), 2u);
  TBitmap wheel;
  wheel.LoadFromFile(Sample("bmp_rgb24_wheel.bmp"));
  EXPECT_EQ(wheel.Width(), 80);
  EXPECT_EQ(wheel.Height(), 60);
  EXPECT_EQ(wheel.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(BmpRead, TopDownRowsAndBitFieldMasks) {
  // 2x2, 16 bits 565 with masks after the header, top-down (negative height).
  std::vector<std::uint8_t> v(14 + 40 + 12 + 8, 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 10, 66);
  Put32(v, 14, 40);
  Put32(v, 18, 2);
  Put32(v, 22, static_cast<std::uint32_t>(-2));
  Put16(v, 26, 1);
  Put16(v, 28, 16);
  Put32(v, 30, 3);
  Put32(v, 54, 0xF800);
  Put32(v, 58, 0x07E0);
  Put32(v, 62, 0x001F);
  Put16(v, 66, 0xF800);  // row 0 (top): red, green
  Put16(v, 68, 0x07E0);
  Put16(v, 70, 0x001F);  // row 1: blue, white
  Put16(v, 72, 0xFFFF);
  TBitmap b = Decode(v);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf16bit);
  EXPECT_EQ(b.Pixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(b.Pixel(1, 0), RGBColor(0, 255, 0));
  EXPECT_EQ(b.Pixel(0, 1), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(1, 1), clWhite);

  // 32 bits with unusual masks (R in the low byte) decode by mask.
  std::vector<std::uint8_t> w(14 + 40 + 12 + 4, 0);
  w[0] = 'B';
  w[1] = 'M';
  Put32(w, 10, 66);
  Put32(w, 14, 40);
  Put32(w, 18, 1);
  Put32(w, 22, 1);
  Put16(w, 26, 1);
  Put16(w, 28, 32);
  Put32(w, 30, 3);
  Put32(w, 54, 0x000000FF);
  Put32(w, 58, 0x0000FF00);
  Put32(w, 62, 0x00FF0000);
  Put32(w, 66, 0x00302010);
  EXPECT_EQ(Decode(w).Pixel(0, 0), RGBColor(0x10, 0x20, 0x30));
}

TEST(BmpRead, Rle4WithDeltaAndAbsoluteRuns) {
  // 4x2, 4 bits: top row "1 2 3 4" (absolute), bottom row "5 5" then a delta past the rest.
  const std::vector<std::uint8_t> pal = {0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0,
                                         0, 0, 40, 0, 0, 0, 50, 0};
  std::vector<std::uint8_t> v = MakeBmp(4, 2, 4, pal, [](int, int, std::uint8_t*) {}, 2);
  v.resize(14 + 40 + pal.size());
  const std::vector<std::uint8_t> data = {2, 0x55, 0, 0,                // bottom row: two pixels of 5, end of line
                                          0, 4, 0x12, 0x34, 0, 1};     // top row absolute 1 2 3 4, end of bitmap
  v.insert(v.end(), data.begin(), data.end());
  Put32(v, 2, static_cast<std::uint32_t>(v.size()));
  TBitmap b = Decode(v);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
  EXPECT_EQ(b.Pixel(0, 0), RGBColor(10, 0, 0));
  EXPECT_EQ(b.Pixel(3, 0), RGBColor(40, 0, 0));
  EXPECT_EQ(b.Pixel(1, 1), RGBColor(50, 0, 0));
  EXPECT_EQ(b.Pixel(3, 1), RGBColor(0, 0, 0));  // never reached: index 0
}

TEST(BmpRead, ColourCountZeroMeansFullTable) {
  std::vector<std::uint8_t> pal(16 * 4, 0);
  pal[4 * 15 + 1] = 200;  // entry 15 is green
  std::vector<std::uint8_t> v = MakeBmp(2, 1, 4, pal, [](int x, int, std::uint8_t* r) { if (x == 0) r[0] = 0xF0; });
  Put32(v, 46, 0);
  EXPECT_EQ(Decode(v).Pixel(0, 0), RGBColor(0, 200, 0));
}

TEST(BmpRead, MalformedFilesRaiseAndNeverReadOutOfBounds) {
  const std::vector<std::uint8_t> good = test::MakeGradientBmp(4, 4);
  auto with = [&](auto change) {
    std::vector<std::uint8_t> v = good;
    change(v);
    return v;
  };
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {'B', 'M'},
      with([](auto& v) { v[0] = 'X'; }),
      with([](auto& v) { v.resize(60); }),                                  // rows cut off
      with([](auto& v) { Put16(v, 28, 7); }),                               // no such depth
      with([](auto& v) { Put32(v, 18, 0); }),                               // zero width
      with([](auto& v) { Put32(v, 18, 65535); Put32(v, 22, 65535); }),      // lies about its size
      with([](auto& v) { Put32(v, 14, 0xFFFFFFF0u); }),                     // header larger than the file
      with([](auto& v) { Put32(v, 30, 1); }),                               // RLE8 on 24 bits
      with([](auto& v) { Put32(v, 30, 9); }),                               // unknown compression
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    TBitmap b;
    EXPECT_THROW(Decode(bad[i]), Exception) << "case " << i;
  }
}

TEST(BmpRead, RunLengthDataThatOverrunsThePictureIsClipped) {
  const std::vector<std::uint8_t> pal = {0, 0, 0, 0, 255, 255, 255, 0};
  std::vector<std::uint8_t> v = MakeBmp(2, 2, 8, pal, [](int, int, std::uint8_t*) {}, 1);
  v.resize(14 + 40 + pal.size());
  const std::vector<std::uint8_t> data = {255, 1, 0, 2, 200, 200, 255, 1, 0, 3, 1, 1};  // runs and a delta far outside
  v.insert(v.end(), data.begin(), data.end());
  TBitmap b = Decode(v);
  EXPECT_EQ(b.Pixel(0, 1), clWhite);
  EXPECT_EQ(b.Pixel(1, 1), clWhite);
}

TEST(BmpRead, FromAFileAsFromItsBytes) {
  // Reading a file takes the usual uncompressed files row by row straight
  // from the file; every file must give what its bytes give in memory, or
  // the same error. Read in the device format (what a bitmap handle is
  // made of), 24- and 32-bit rows go straight into 32-bit pixels: they must
  // equal the file read as it is, then converted.
  auto pattern = [](int bits) {
    return [bits](int x, int y, std::uint8_t* row) {
      const int v = 7 * x + 13 * y;
      if (bits >= 8) {
        for (int i = 0; i < bits / 8; ++i) row[(bits / 8) * x + i] = static_cast<std::uint8_t>(v + 50 * i);
      } else {
        const int shift = bits == 1 ? 7 - (x & 7) : (x & 1) ? 0 : 4;
        row[x * bits / 8] = static_cast<std::uint8_t>(row[x * bits / 8] | ((v & ((1 << bits) - 1)) << shift));
      }
    };
  };
  std::vector<std::uint8_t> quads;
  for (int i = 0; i < 16; ++i) quads.insert(quads.end(), {std::uint8_t(i), std::uint8_t(9 * i), std::uint8_t(255 - i), 0});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  for (int bits : {1, 4, 8, 24, 32}) {
    const std::vector<std::uint8_t> table(quads.begin(), quads.begin() + (bits <= 8 ? 4 * std::min(16, 1 << bits) : 0));
    cases.push_back({"plain", MakeBmp(13, 5, bits, table, pattern(bits))});
  }
  {
    auto v = MakeBmp(6, 4, 24, {}, pattern(24));  // top-down
    Put32(v, 22, static_cast<std::uint32_t>(-4));
    cases.push_back({"top-down", v});
  }
  {
    auto v = MakeBmp(5, 3, 8, std::vector<std::uint8_t>(quads.begin(), quads.begin() + 16), pattern(8));
    Put32(v, 46, 0);  // a full table announced, 4 entries present before the pixels
    cases.push_back({"table cut by the pixel offset", v});
  }
  {
    auto v = MakeBmp(5, 3, 8, {}, pattern(8));  // no table: the default one
    cases.push_back({"no table", v});
  }
  {
    auto v = MakeBmp(7, 3, 24, {}, pattern(24));
    v.insert(v.begin() + 54, {9, 9, 9, 9, 9, 9});  // a gap before the pixels
    Put32(v, 10, 60);
    cases.push_back({"gap before the pixels", v});
  }
  {
    auto v = MakeBmp(5, 4, 32, {}, pattern(32));  // top-down
    Put32(v, 22, static_cast<std::uint32_t>(-4));
    cases.push_back({"top-down 32 bits", v});
  }
  // Rows are widened a block of about 256 KiB at a time: pictures of more
  // than one block, bottom-up and top-down.
  cases.push_back({"several blocks", MakeBmp(701, 1100, 24, {}, pattern(24))});
  {
    auto v = MakeBmp(1301, 700, 24, {}, pattern(24));
    Put32(v, 22, static_cast<std::uint32_t>(-700));
    cases.push_back({"several blocks, top-down", v});
  }
  {
    auto v = MakeBmp(7, 3, 24, {}, pattern(24));
    v.resize(v.size() - 5);
    cases.push_back({"truncated", v});
  }
  {
    auto v = MakeBmp(7, 3, 24, {}, pattern(24));
    Put32(v, 10, static_cast<std::uint32_t>(v.size() + 10));  // pixels beyond the end
    cases.push_back({"pixel offset beyond the file", v});
  }
  {
    auto v = MakeBmp(7, 3, 24, {}, pattern(24));
    Put32(v, 18, 0x7FFFFFFF);
    cases.push_back({"absurd width", v});
  }
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("case.bmp");
    WriteWholeFile(path, c.bytes.data(), c.bytes.size());
    std::string memoryError, fileError;
    TBitmap fromMemory, fromFile;
    try {
      fromMemory = Decode(c.bytes);
    } catch (const Exception& e) {
      memoryError = e.what();
    }
    try {
      fromFile.LoadFromFile(path);
    } catch (const Exception& e) {
      fileError = e.what();
    }
    EXPECT_EQ(fileError, memoryError);
    std::string deviceError;
    TBitmap device;
    try {
      device.LoadFromFile(path, TPixelFormat::pfDevice);
    } catch (const Exception& e) {
      deviceError = e.what();
    }
    EXPECT_EQ(deviceError, memoryError);
    if (!memoryError.empty()) continue;
    ASSERT_EQ(fromFile.Width(), fromMemory.Width());
    ASSERT_EQ(fromFile.Height(), fromMemory.Height());
    EXPECT_EQ(fromFile.PixelFormat(), fromMemory.PixelFormat());
    EXPECT_EQ(fromFile.Palette(), fromMemory.Palette());
    EXPECT_EQ(Encode(fromFile), Encode(fromMemory));

    fromMemory.SetPixelFormat(TPixelFormat::pfDevice);
    ASSERT_EQ(device.PixelFormat(), TPixelFormat::pfDevice);
    ASSERT_EQ(device.Width(), fromMemory.Width());
    ASSERT_EQ(device.Height(), fromMemory.Height());
    for (int y = 0; y < device.Height(); ++y)
      ASSERT_EQ(std::memcmp(device.ScanLine(y), fromMemory.ScanLine(y), device.RowBytes()), 0) << "row " << y;
  }
}

TEST(BmpRead, DeviceFormatPixelsOfATrueColourFile) {
  // Known values, not only agreement with the conversion: blue x, green y,
  // red x ^ y, and a zero fourth byte, at the right rows of a bottom-up file.
  test::ScratchDir dir;
  const std::string path = dir.File("g.bmp");
  const auto bytes = test::MakeGradientBmp(9, 4);
  WriteWholeFile(path, bytes.data(), bytes.size());
  TBitmap b;
  b.LoadFromFile(path, TPixelFormat::pfDevice);
  ASSERT_EQ(b.BitsPerPixel(), 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const std::uint8_t* p = b.ScanLine(y) + 4 * x;
      EXPECT_EQ(p[0], x);
      EXPECT_EQ(p[1], y);
      EXPECT_EQ(p[2], x ^ y);
      EXPECT_EQ(p[3], 0);
    }
  EXPECT_THROW(b.LoadFromFile(dir.File("missing.bmp"), TPixelFormat::pfDevice), EInOutError);
}

TEST(BmpWrite, LayoutIsTheStandardOne) {
  TBitmap b;
  b.SetPalette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(3, 2);
  b.ScanLine(0)[0] = 2;  // top-left
  b.ScanLine(1)[2] = 1;  // bottom-right
  const std::vector<std::uint8_t> f = Encode(b);
  ASSERT_EQ(f.size(), 14u + 40 + 3 * 4 + 2 * 4);
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(GetU32LE(f.data() + 2), f.size());
  EXPECT_EQ(GetU32LE(f.data() + 10), 14u + 40 + 12);
  EXPECT_EQ(GetU32LE(f.data() + 14), 40u);
  EXPECT_EQ(GetU32LE(f.data() + 18), 3u);   // width at 18
  EXPECT_EQ(GetU32LE(f.data() + 22), 2u);   // height at 22, positive
  EXPECT_EQ(GetU16LE(f.data() + 28), 8);
  EXPECT_EQ(GetU32LE(f.data() + 46), 3u);   // colour count
  EXPECT_EQ(f[54], 3);                      // first entry blue, green, red, 0
  EXPECT_EQ(f[55], 2);
  EXPECT_EQ(f[56], 1);
  EXPECT_EQ(f[66 + 2], 1);                  // bottom row first
  EXPECT_EQ(f[66 + 4], 2);
}

TEST(BmpWrite, EmptyBitmapWritesNothing) {
  TBitmap b;
  EXPECT_TRUE(Encode(b).empty());
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(5, 0);
  EXPECT_TRUE(Encode(b).empty());
}

TEST(BmpWrite, EveryFormatReadsBackUnchanged) {
  for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                         TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(7, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) b.SetPixel(x, y, ((x + y) % 3 == 0) ? clBlack : RGBColor(255, 0, 0));
    b.SetPixelFormat(f);
    const TBitmap back = Decode(Encode(b));
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_EQ(back.BitsPerPixel(), b.BitsPerPixel());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(back.Pixel(x, y), b.Pixel(x, y)) << static_cast<int>(f) << " " << x << "," << y;
  }
}

TEST(BmpWrite, SaveToFileWritesTheStreamBytesOverAnyFile) {
  struct Case {
    const char* name;
    TPixelFormat format;
    int width, height;
  };
  // Odd widths (padded rows), a colour table, masks, and a picture of more
  // rows than one gathered write takes.
  const Case cases[] = {{"8 bits", TPixelFormat::pf8bit, 5, 3},   {"16 bits", TPixelFormat::pf16bit, 3, 2},
                        {"24 bits", TPixelFormat::pf24bit, 7, 5}, {"device", TPixelFormat::pfDevice, 4, 3},
                        {"tall", TPixelFormat::pf24bit, 3, 2500}, {"head and rows fill one write", TPixelFormat::pf24bit, 2, 1023}};
  test::ScratchDir dir;
  const std::string path = dir.File("out.bmp");
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(c.width, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        b.SetPixel(x, y, RGBColor(static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y), 7));
    b.SetPixelFormat(c.format);
    const std::vector<std::uint8_t> expected = Encode(b);
    // No file, an empty one, and a longer one whose tail must not survive.
    for (const std::size_t before : {std::size_t{0}, std::size_t{1}, expected.size() + 100}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(before) + " bytes before");
      std::remove(path.c_str());
      if (before != 0) test::WriteFile(path, std::vector<std::uint8_t>(before - 1, 0xEE));
      b.SaveToFile(path);
      EXPECT_EQ(test::ReadFile(path), expected);
    }
  }
  // An empty bitmap leaves an empty file; a file that cannot be made fails.
  test::WriteFile(path, {1, 2, 3});
  TBitmap().SaveToFile(path);
  EXPECT_TRUE(test::ReadFile(path).empty());
  TBitmap one;
  one.SetPixelFormat(TPixelFormat::pf24bit);
  one.SetSize(1, 1);
  EXPECT_THROW(one.SaveToFile(dir.File("missing/out.bmp")), EInOutError);
}

}  // namespace
}  // namespace velbix
