/*
 * Tests the PCX writer by encoding bitmaps in memory or to disk and checking header fields,
 * run-length data, palette blocks and errors byte by byte. Encode drives TPCXFile through
 * SetBitmap and SaveToStream, while U16 and Slice read little-endian fields and ranges back out of
 * the result. Round-trip cases reload the bytes with LoadFromStream or LoadFromFile and compare
 * every pixel. The stand-alone SavePCX is checked against the same layout; its output is the
 * TPCXFile output followed by a 768-byte palette block.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/PCX.h"
#include "formats/gfx_pcx.h"
#include "formats/pcx/pcx_test_util.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

using test::pcx::Index8;

// Returns every byte SaveToStream wrote, so offsets in the tests count from the start of the
// 128-byte header.
std::vector<std::uint8_t> Encode(const TBitmap& bitmap) {
  TPCXFile pcx;
  pcx.SetBitmap(bitmap);
  TMemoryStream s;
  pcx.SaveToStream(s);
  return s.Release();
}

std::uint16_t U16(const std::vector<std::uint8_t>& v, std::size_t at) {
  // Reads a 16-bit header field low byte first, as PCX stores it.
  return static_cast<std::uint16_t>(v[at] | (v[at + 1] << 8));
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t count) {
  // Bytes [from, from + count) of v; the caller keeps the range inside v.
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TBitmap Make(TPixelFormat format, int width, int height) {
  TBitmap b;
  b.SetPixelFormat(format);
  b.SetSize(width, height);
  return b;
}

// A picture with runs longer than 63, single pixels and high byte values.
void Paint(TBitmap& b) {
  // A fixed seed makes the linear congruential noise the same on every run, so a failing pixel can
  // be reproduced.
  std::uint32_t seed = 99;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      seed = seed * 1103515245u + 12345u;
      const std::uint8_t noise = static_cast<std::uint8_t>(seed >> 16);
      // On even rows the first 70 pixels are one colour, longer than the longest run a single
      // count byte can hold (63), so the encoder must split the run. The colour's 0xC8 and 0xF0
      // bytes must also be escaped.
      const bool flat = x < 70 && y % 2 == 0;
      b.SetPixel(x, y, flat ? RGBColor(0xC8, 0x10, 0xF0) : RGBColor(noise, static_cast<std::uint8_t>(x * 3), 0xC0));
    }
}

TEST(PcxWrite, PaletteImageBytes) {
  // The bitmap is two pixels of index 5, so its data is a single run.
  TBitmap b = Make(TPixelFormat::pf8bit, 2, 1);
  TPalette palette(256);
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i ^ 0x55), static_cast<std::uint8_t>(255 - i), 0};
  b.SetPalette(palette);
  b.ScanLine(0)[0] = 5;
  b.ScanLine(0)[1] = 5;
  const std::vector<std::uint8_t> f = Encode(b);
  // 899 = 128 header + 3 data bytes (0xC2, 5, 12) + 768 palette bytes.
  ASSERT_EQ(f.size(), 899u);
  EXPECT_EQ(f[0], 10);   // manufacturer
  EXPECT_EQ(f[1], 5);    // version
  EXPECT_EQ(f[2], 1);    // encoding
  EXPECT_EQ(f[3], 8);    // bits per pixel
  // Xmin and Ymin at offsets 4 and 6 are zero, so Xmax = width - 1 and Ymax = height - 1.
  EXPECT_EQ(U16(f, 4), 0);
  EXPECT_EQ(U16(f, 6), 0);
  EXPECT_EQ(U16(f, 8), 1);   // Xmax
  EXPECT_EQ(U16(f, 10), 0);  // Ymax
  EXPECT_EQ(U16(f, 12), 2);  // width in the resolution fields
  EXPECT_EQ(U16(f, 14), 1);
  // The header's 16-colour area holds the first 16 palette entries as R,G,B triples.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f[16 + 3 * i], palette[i].peRed);
    EXPECT_EQ(f[17 + 3 * i], palette[i].peGreen);
    EXPECT_EQ(f[18 + 3 * i], palette[i].peBlue);
  }
  EXPECT_EQ(f[64], 0);
  EXPECT_EQ(f[65], 1);       // planes
  EXPECT_EQ(U16(f, 66), 2);  // bytes per line
  // The palette-info field at offset 68 is 1.
  EXPECT_EQ(U16(f, 68), 1);
  // The 58 bytes from 70 to the end of the header are zero.
  EXPECT_EQ(Slice(f, 70, 58), std::vector<std::uint8_t>(58, 0));
  // 0xC2 0x05 is a run of two pixels of index 5; the 12 after it marks the start of the 256-colour
  // palette.
  EXPECT_EQ(Slice(f, 128, 3), (std::vector<std::uint8_t>{0xC2, 0x05, 12}));
  // The trailing palette starts at 131, right after the marker, with all 256 entries in R,G,B
  // order.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(f[131 + 3 * i], palette[i].peRed) << i;
    ASSERT_EQ(f[132 + 3 * i], palette[i].peGreen) << i;
    ASSERT_EQ(f[133 + 3 * i], palette[i].peBlue) << i;
  }
}

TEST(PcxWrite, TrueColourBytes) {
  TBitmap b = Make(TPixelFormat::pf24bit, 1, 1);
  b.SetPixel(0, 0, RGBColor(200, 10, 0));
  const std::vector<std::uint8_t> f = Encode(b);
  // 133 = 128 header + 0xC1 200 + 10 + 0 + 12. Red 200 is at least 0xC0, so it is written as a run
  // of one; 10 and 0 are stored bare. No 768-byte palette follows.
  ASSERT_EQ(f.size(), 133u);
  // True colour is written as three one-byte planes per line, so bytes per line equals the width.
  EXPECT_EQ(f[65], 3);
  EXPECT_EQ(U16(f, 66), 1);
  EXPECT_EQ(Slice(f, 16, 48), std::vector<std::uint8_t>(48, 0));  // no palette: zeros
  EXPECT_EQ(Slice(f, 128, 5), (std::vector<std::uint8_t>{0xC1, 200, 10, 0, 12}));
}

TEST(PcxWrite, HeaderCarriesTheSize) {
  const std::vector<std::uint8_t> f = Encode(Make(TPixelFormat::pf24bit, 640, 480));
  // For 640 x 480 the header holds Xmax 639 and Ymax 479, the full 640 and 480 at offsets 12 and
  // 14, and 640 bytes per plane line.
  EXPECT_EQ(U16(f, 8), 639);
  EXPECT_EQ(U16(f, 10), 479);
  EXPECT_EQ(U16(f, 12), 640);
  EXPECT_EQ(U16(f, 14), 480);
  EXPECT_EQ(U16(f, 66), 640);
}

TEST(PcxWrite, EncodePlane) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> plane, encoded;
  };
  // Builds n copies of v followed by tail.
  auto repeat = [](std::size_t n, std::uint8_t v, std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> r(n, v);
    r.insert(r.end(), tail.begin(), tail.end());
    return r;
  };
  // Runs are capped at 63 (0xFF). A lone byte below 0xC0 is stored bare, and one from 0xC0 up
  // needs a 0xC1 prefix. So 64 x 0x11 gives 0xFF 0x11 plus a bare 0x11, 64 x 0xC5 gives 0xFF 0xC5
  // plus 0xC1 0xC5, and 126 bytes give exactly two full runs.
  const std::vector<Case> cases = {
      {"64 equal low bytes", repeat(64, 0x11, {}), {0xFF, 0x11, 0x11}},
      {"64 equal high bytes", repeat(64, 0xC5, {}), {0xFF, 0xC5, 0xC1, 0xC5}},
      {"126 equal bytes", repeat(126, 7, {}), {0xFF, 7, 0xFF, 7}},
      {"single bytes", {0x00, 0xBF, 0xC0, 0xFF}, {0x00, 0xBF, 0xC1, 0xC0, 0xC1, 0xFF}},
      {"mixed", {1, 2, 2, 3, 3, 3}, {1, 0xC2, 2, 0xC3, 3}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 2n bytes cover the case where every byte needs a prefix; the extra byte keeps the buffer
    // non-empty for the empty plane. EncodePlane returns the encoded length, which trims the
    // buffer.
    std::vector<std::uint8_t> out(2 * c.plane.size() + 1);
    out.resize(TPCXFile::EncodePlane(c.plane.data(), c.plane.size(), out.data()));
    EXPECT_EQ(out, c.encoded);
  }
}

TEST(PcxWrite, RunsEndWithTheirPlaneAndLine) {
  // Grey 2 x 2 true colour: six equal bytes per line, written as three runs.
  TBitmap grey = Make(TPixelFormat::pf24bit, 2, 2);
  grey.FillRect(0, 0, 2, 2, RGBColor(7, 7, 7));
  // Each plane is encoded on its own, so the six equal bytes of a line still give three runs of
  // two rather than one run of six.
  const std::vector<std::uint8_t> line = {0xC2, 7, 0xC2, 7, 0xC2, 7};
  std::vector<std::uint8_t> expected = line;
  expected.insert(expected.end(), line.begin(), line.end());
  expected.push_back(12);
  // 13 bytes = two lines of six encoded bytes, then the palette marker 12.
  EXPECT_EQ(Slice(Encode(grey), 128, 13), expected);

  TBitmap flat = Make(TPixelFormat::pf8bit, 2, 3);
  for (int y = 0; y < 3; ++y) flat.ScanLine(y)[0] = flat.ScanLine(y)[1] = 5;
  // Three identical lines give three runs of two; runs do not join across lines.
  EXPECT_EQ(Slice(Encode(flat), 128, 7), (std::vector<std::uint8_t>{0xC2, 5, 0xC2, 5, 0xC2, 5, 12}));
}

TEST(PcxWrite, ReadsBackWithTheSamePixels) {
  struct Case {
    TPixelFormat written, read;
    int width, height;
  };
  // The 32-bit, 16-bit and device formats are read back as 24-bit. A width of 131 gives an odd
  // byte count per line, and 77 gives (77 + 7) / 8 = 10 bytes per bit plane. The 1 x 1 case is the
  // smallest picture.
  const std::vector<Case> cases = {
      {TPixelFormat::pf8bit, TPixelFormat::pf8bit, 131, 5},      {TPixelFormat::pf24bit, TPixelFormat::pf24bit, 131, 5},
      {TPixelFormat::pf4bit, TPixelFormat::pf4bit, 77, 4},       {TPixelFormat::pf1bit, TPixelFormat::pf1bit, 77, 4},
      {TPixelFormat::pf32bit, TPixelFormat::pf24bit, 13, 3},     {TPixelFormat::pf16bit, TPixelFormat::pf24bit, 13, 3},
      {TPixelFormat::pfDevice, TPixelFormat::pf24bit, 13, 3},    {TPixelFormat::pf8bit, TPixelFormat::pf8bit, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.written) << " " << c.width << "x" << c.height);
    TBitmap b = Make(c.written, c.width, c.height);
    Paint(b);
    TMemoryStream s(Encode(b));
    TPCXFile back;
    back.LoadFromStream(s);
    ASSERT_EQ(back.Bitmap.PixelFormat(), c.read);
    ASSERT_EQ(back.Bitmap.Width(), c.width);
    ASSERT_EQ(back.Bitmap.Height(), c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(back.Bitmap.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
    // The palette is compared only for 8-bit files. It is compared with EffectivePalette because
    // the bitmap may have been given none.
    if (c.read == TPixelFormat::pf8bit) {
      EXPECT_EQ(back.Bitmap.Palette(), b.EffectivePalette());
    }
  }
}

TEST(PcxWrite, PaletteGapsAreBlack) {
  // A short palette is padded with black; a missing one is the bitmap's default.
  TBitmap shortPal = Make(TPixelFormat::pf8bit, 1, 1);
  // A palette of only two entries.
  shortPal.SetPalette({{9, 8, 7, 0}, {6, 5, 4, 0}});
  const std::vector<std::uint8_t> f = Encode(shortPal);
  // Header: 2 entries × 3 bytes = 6, and the other 42 of the 48 bytes are black.
  EXPECT_EQ(Slice(f, 16, 6), (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(Slice(f, 22, 42), std::vector<std::uint8_t>(42, 0));
  // The same two entries open the trailing 768-byte palette, and the remaining 762 bytes are zero.
  EXPECT_EQ(Slice(f, f.size() - 768, 6), (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4}));
  EXPECT_EQ(Slice(f, f.size() - 762, 762), std::vector<std::uint8_t>(762, 0));

  TBitmap noPal = Make(TPixelFormat::pf8bit, 1, 1);
  ASSERT_FALSE(noPal.HasPalette());
  const std::vector<std::uint8_t> g = Encode(noPal);
  // Without a palette, the writer uses DefaultPalette(pf8bit), and any entries past its size come
  // out zero.
  const TPalette& standard = DefaultPalette(TPixelFormat::pf8bit);
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* e = g.data() + g.size() - 768 + 3 * i;
    const TPaletteEntry want = i < standard.size() ? standard[i] : TPaletteEntry{};
    ASSERT_EQ(TPaletteEntry({e[0], e[1], e[2], 0}), want) << i;
  }
}

TEST(PcxWrite, SixteenColourLayout) {
  TBitmap b = Make(TPixelFormat::pf4bit, 10, 1);
  const std::vector<std::uint8_t> f = Encode(b);
  EXPECT_EQ(f[3], 1);        // one bit per pixel
  EXPECT_EQ(f[65], 4);       // in four planes
  // 10 pixels at one bit each need (10 + 7) / 8 = 2 bytes per plane.
  EXPECT_EQ(U16(f, 66), 2);  // of (10 + 7) / 8 bytes
  const TPalette& standard = DefaultPalette(TPixelFormat::pf4bit);
  // The header's 16 colours come from the default 4-bit palette; only the red bytes are checked
  // here.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(f[16 + 3 * i], standard[i].peRed) << i;
}

TEST(PcxWrite, SizesAHeaderCannotHold) {
  test::ScratchDir dir;
  // A zero side cannot be written. 65536 would give Xmax 65535, which fits, but the width and
  // height are also stored whole in the 16-bit fields at 12 and 14, where 65536 does not fit.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{65536, 1}, std::pair{1, 65536}}) {
    TPCXFile pcx;
    pcx.SetBitmap(Make(TPixelFormat::pf1bit, w, h));
    const std::string path = dir.File("x.pcx");
    EXPECT_THROW(pcx.SaveToFile(path), EGraphicFormat) << w << "x" << h;
    // A rejected save leaves no file behind, for the file object and for SavePCX alike.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(SavePCX(path, Make(TPixelFormat::pf24bit, w, h), 4), EGraphicFormat);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // The largest width still fits.
  TPCXFile widest;
  widest.SetBitmap(Make(TPixelFormat::pf1bit, 65535, 1));
  const std::vector<std::uint8_t> f = [&] {
    TMemoryStream s;
    widest.SaveToStream(s);
    return s.Release();
  }();
  // 65535 fits, giving Xmax 65534.
  EXPECT_EQ(U16(f, 8), 65534);
}

TEST(PcxWrite, SaveToFileWritesTheStreamBytes) {
  test::ScratchDir dir;
  TBitmap b = Make(TPixelFormat::pf24bit, 9, 4);
  Paint(b);
  TPCXFile pcx;
  pcx.SetBitmap(b);
  pcx.SaveToFile(dir.File("a.pcx"));
  // SaveToFile writes exactly the bytes of SaveToStream.
  EXPECT_EQ(test::ReadFile(dir.File("a.pcx")), Encode(b));
  // A path in a directory that does not exist throws EInOutError rather than EGraphicFormat.
  EXPECT_THROW(pcx.SaveToFile(dir.File("missing/a.pcx")), EInOutError);
}

// ---- stand-alone writer -----------------------------------------------------

TEST(SavePcx, OnePixelWithoutPalette) {
  test::ScratchDir dir;
  TBitmap b = Make(TPixelFormat::pf24bit, 1, 1);
  b.SetPixel(0, 0, RGBColor(200, 10, 0));
  SavePCX(dir.File("a.pcx"), b, 4);
  const std::vector<std::uint8_t> f = test::ReadFile(dir.File("a.pcx"));
  // 901 = the 133 bytes of TrueColourBytes + 768 palette bytes, which are all zero for a 24-bit
  // bitmap without a palette.
  ASSERT_EQ(f.size(), 901u);
  EXPECT_EQ(Slice(f, 0, 4), (std::vector<std::uint8_t>{10, 5, 1, 8}));
  EXPECT_EQ(U16(f, 8), 0);
  EXPECT_EQ(U16(f, 12), 1);
  EXPECT_EQ(Slice(f, 16, 48), std::vector<std::uint8_t>(48, 0));
  EXPECT_EQ(f[65], 3);
  EXPECT_EQ(U16(f, 66), 1);
  EXPECT_EQ(U16(f, 68), 1);
  EXPECT_EQ(Slice(f, 70, 58), std::vector<std::uint8_t>(58, 0));
  EXPECT_EQ(Slice(f, 128, 5), (std::vector<std::uint8_t>{0xC1, 200, 10, 0, 12}));
  EXPECT_EQ(Slice(f, 133, 768), std::vector<std::uint8_t>(768, 0));
  // The same picture through the file object differs only by the palette block.
  EXPECT_EQ(Slice(f, 0, 133), Encode(b));
}

TEST(SavePcx, PaletteGoesThroughSixBits) {
  TBitmap b = Make(TPixelFormat::pf24bit, 2, 1);
  b.SetPalette({{255, 128, 1, 0}, {4, 3, 252, 0}});
  // The table matches the top six bits of each component: 255 → 63, 128 → 32, 1 → 0, 4 → 1, 252 →
  // 63. Entries past the palette are zero.
  const TPalette64 table = Palette64(b);
  EXPECT_EQ(table[0], (TPCXColor64{63, 32, 0}));
  EXPECT_EQ(table[1], (TPCXColor64{1, 0, 63}));
  EXPECT_EQ(table[2], (TPCXColor64{0, 0, 0}));
  EXPECT_EQ(Scale64To255(63), 255);
  EXPECT_EQ(Scale64To255(0), 0);

  test::ScratchDir dir;
  SavePCX(dir.File("p.pcx"), b, 4);
  const std::vector<std::uint8_t> f = test::ReadFile(dir.File("p.pcx"));
  // The file holds the six-bit values scaled back up, so 128 becomes 32 and is written as 129.
  // Both the header and the trailing palette carry these values.
  const std::vector<std::uint8_t> written = {255, 129, 0, 4, 0, 255};
  EXPECT_EQ(Slice(f, 16, 6), written);
  EXPECT_EQ(Slice(f, f.size() - 768, 6), written);
  // The byte 12 comes right before the last 768 bytes.
  EXPECT_EQ(f[f.size() - 769], 12);
}

TEST(SavePcx, ReadsBackThroughTheFileObject) {
  test::ScratchDir dir;
  // Whatever the input format, a SavePCX file is read back as 24-bit with the same pixels.
  for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit, TPixelFormat::pf1bit}) {
    TBitmap b = Make(format, 131, 6);
    Paint(b);
    TBitmap before;
    // A copy taken before the save lets the check below prove that SavePCX did not change the
    // input's format or bits.
    before.Assign(b);
    SavePCX(dir.File("r.pcx"), b, 4);
    // The picture passed in is left as it was.
    ASSERT_EQ(b.PixelFormat(), format);
    ASSERT_EQ(std::vector<std::uint8_t>(b.Bits(), b.Bits() + b.RowBytes() * b.Height()),
              std::vector<std::uint8_t>(before.Bits(), before.Bits() + before.RowBytes() * before.Height()));
    TPCXFile back;
    back.LoadFromFile(dir.File("r.pcx"));
    ASSERT_EQ(back.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 131; ++x) ASSERT_EQ(back.Bitmap.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
  }
}

TEST(SavePcx, Failures) {
  test::ScratchDir dir;
  TBitmap b = Make(TPixelFormat::pf24bit, 2, 2);
  // A third argument of 2 is rejected with EGraphicFormat, before any file is created.
  EXPECT_THROW(SavePCX(dir.File("k.pcx"), b, 2), EGraphicFormat);
  EXPECT_FALSE(std::filesystem::exists(dir.File("k.pcx")));
  EXPECT_THROW(SavePCX(dir.File("missing/k.pcx"), b, 4), EInOutError);
  // An existing file is replaced.
  test::WriteFile(dir.File("old.pcx"), std::vector<std::uint8_t>(5000, 0xAB));
  SavePCX(dir.File("old.pcx"), b, 4);
  // White 2 x 2: each plane of each line is one run of two bytes.
  EXPECT_EQ(test::ReadFile(dir.File("old.pcx")).size(), 128u + 2 * 3 * 2 + 1 + 768);
}

}  // namespace
}  // namespace velbix
