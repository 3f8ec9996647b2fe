// The TIFF reader on files built byte by byte: structure, byte order, field
// rules, pixel kinds, palettes, strips, and the errors in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/gfx_tiff.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/gfx_basedef.h"
#include "imaging/stream.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

Bytes Ramp(std::size_t n, int mul = 7) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * mul + 3);
  return b;
}

// Expected bitmap colours of an 8-bit RGB sample array.
Bytes AsRGB(const Bytes& samples, std::size_t spp = 3) {
  Bytes out;
  for (std::size_t i = 0; i + spp <= samples.size(); i += spp) out.insert(out.end(), {samples[i], samples[i + 1], samples[i + 2]});
  return out;
}

std::string ErrorOf(const Bytes& file) {
  TTIFFFile f;
  try {
    Load(f, file);
  } catch (const EGraphicFormat& e) {
    return e.what();
  }
  return "";
}

// Several strips of an RGB image, offsets and counts as LONG or SHORT arrays.
Bytes MultiStrip(bool be, std::uint32_t w, std::uint32_t h, std::uint32_t rowsPerStrip, const Bytes& pixels,
                 std::uint16_t tableType = LONG, bool withRowsPerStrip = true, std::uint32_t rowsField = 0) {
  TiffBuilder b(be);
  std::vector<std::uint32_t> offsets, counts;
  const std::size_t stripBytes = std::size_t{rowsPerStrip} * w * 3;
  for (std::size_t at = 0; at < pixels.size(); at += stripBytes) {
    const std::size_t n = std::min(stripBytes, pixels.size() - at);
    b.Data(Bytes(5, 0xAA));  // junk between strips
    offsets.push_back(b.Data(Bytes(pixels.begin() + at, pixels.begin() + at + n)));
    counts.push_back(static_cast<std::uint32_t>(n));
  }
  b.Field(256, SHORT, {w}).Field(257, SHORT, {h}).Field(258, SHORT, {8, 8, 8}).Field(259, SHORT, {1});
  b.Field(262, SHORT, {2}).Field(273, tableType, offsets).Field(277, SHORT, {3});
  if (withRowsPerStrip) b.Field(278, rowsField ? LONG : SHORT, {rowsField ? rowsField : rowsPerStrip});
  b.Field(279, tableType, counts);
  return b.Build();
}

TEST(TiffReader, MotorolaAndIntelFilesGiveTheSameBitmap) {
  const Bytes pixels = Ramp(7 * 9 * 3);
  for (std::uint16_t table : {LONG, SHORT}) {
    TTIFFFile intel, motorola;
    Load(intel, MultiStrip(false, 7, 9, 2, pixels, table));
    Load(motorola, MultiStrip(true, 7, 9, 2, pixels, table));
    EXPECT_TRUE(motorola.BigEndian());
    ASSERT_EQ(intel.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(RGBOf(intel.Bitmap), AsRGB(pixels)) << table;
    EXPECT_EQ(RGBOf(motorola.Bitmap), AsRGB(pixels)) << table;
  }
  // One strip with a colour map, both orders.
  for (bool be : {false, true}) {
    TiffBuilder b = Simple(be, 4, 2, 1, 4, 3, {0x01, 0x23, 0x45, 0x67});
    std::vector<std::uint32_t> cmap(48);
    for (int i = 0; i < 16; ++i) cmap[i] = (i * 16) << 8, cmap[16 + i] = (255 - i) << 8, cmap[32 + i] = 0x4000 + i;
    b.Field(320, SHORT, cmap);
    TTIFFFile f;
    Load(f, b.Build());
    ASSERT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf4bit);
    const TPalette& pal = f.Bitmap.Palette();
    ASSERT_EQ(pal.size(), 16u);
    EXPECT_EQ(pal[5], (TPaletteEntry{80, 250, 0x40, 0}));
    EXPECT_EQ(f.Bitmap.Pixel(3, 1), RGBColor(112, 248, 0x40));  // index 7
  }
}

TEST(TiffReader, HeaderAndDimensionRules) {
  const Bytes px = Ramp(6);
  Bytes odd = Simple(false, 2, 1, 3, 8, 2, px).Build();
  odd[0] = 0x58, odd[1] = 0x59;  // anything but "MM" is Intel order
  TTIFFFile f;
  Load(f, odd);
  EXPECT_FALSE(f.BigEndian());
  EXPECT_EQ(RGBOf(f.Bitmap), AsRGB(px));

  EXPECT_EQ(ErrorOf(Simple(false, 2, 1, 3, 8, 2, px).Build(43)), "TIFF: Unsupported version");
  EXPECT_EQ(ErrorOf(Simple(true, 2, 1, 3, 8, 2, px).Build(43)), "TIFF: Unsupported version");

  // Width and height keep their low 16 bits.
  EXPECT_EQ(ErrorOf(Simple(false, 2, 1, 3, 8, 2, px).Raw(256, LONG, 1, 65536).Build()),
            "TIFF: Illegal image dimensions");
  TiffBuilder longWidth(false);
  const std::uint32_t at = longWidth.Data(px);
  longWidth.Raw(256, LONG, 1, 65536 + 2).Field(257, SHORT, {1}).Field(258, SHORT, {8, 8, 8});
  longWidth.Field(259, SHORT, {1}).Field(262, SHORT, {2}).Field(273, LONG, {at}).Field(277, SHORT, {3});
  TTIFFFile g;
  Load(g, longWidth.Build());
  EXPECT_EQ(g.Bitmap.Width(), 2);
  EXPECT_EQ(RGBOf(g.Bitmap), AsRGB(px));
  EXPECT_EQ(ErrorOf(Simple(false, 2, 0, 3, 8, 2, px).Build()), "TIFF: Illegal image dimensions");
}

TEST(TiffReader, ErrorsComeInTheirOrderAndLeaveTheBitmapAsFarAsReached) {
  const Bytes px = Ramp(12);
  // Dimensions are checked before bits per sample, which come before compression.
  EXPECT_EQ(ErrorOf(Simple(false, 0, 2, 1, 5, 1, px).Build()), "TIFF: Illegal image dimensions");
  EXPECT_EQ(ErrorOf(Simple(false, 4, 3, 1, 5, 1, px, 5).Build()),
            "TIFF: Unsupported Bits Per Sample");
  EXPECT_EQ(ErrorOf(Simple(false, 2, 2, 3, 8, 3, px).Build()), "TIFF: Unsupported photometric interpretation");
  EXPECT_EQ(ErrorOf(Simple(false, 1, 3, 4, 8, 6, px).Build()), "TIFF: Unsupported photometric interpretation");

  TTIFFFile bad;
  EXPECT_THROW(Load(bad, Simple(false, 4, 3, 1, 5, 1, px).Build()), EGraphicFormat);
  EXPECT_TRUE(bad.Bitmap.Empty());

  // LZW: refused after the bitmap got its format, size and palette.
  TiffBuilder b(false);
  const std::uint32_t at = b.Data(px);
  b.Field(256, SHORT, {4}).Field(257, SHORT, {3}).Field(258, SHORT, {8}).Field(259, SHORT, {5});
  b.Field(262, SHORT, {1}).Field(273, LONG, {at});
  TTIFFFile sized;
  EXPECT_THROW(Load(sized, b.Build()), EGraphicFormat);
  EXPECT_EQ(sized.Bitmap.Width(), 4);
  EXPECT_EQ(sized.Bitmap.Height(), 3);
  EXPECT_EQ(sized.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(sized.Bitmap.Palette().size(), 256u);
}

TEST(TiffReader, FirstOfDuplicateEntriesCountsAndEntriesNeedNotBeSorted) {
  const Bytes px = Ramp(6);
  TiffBuilder b(false);
  const std::uint32_t at = b.Data(px);
  b.Field(273, LONG, {at}).Field(262, SHORT, {1}).Duplicate(262, SHORT, {0});
  b.Field(257, SHORT, {1}).Field(256, SHORT, {6}).Duplicate(256, SHORT, {3}).Field(258, SHORT, {8}).Field(259, SHORT, {1});
  TTIFFFile f;
  Load(f, b.Build());
  EXPECT_EQ(f.Bitmap.Width(), 6);
  EXPECT_EQ(f.Bitmap.Pixel(0, 0), RGBColor(3, 3, 3));  // black is zero: the first photometric entry
}

TEST(TiffReader, FieldLookupsNarrowByType) {
  TiffBuilder b(false);
  b.Raw(256, SHORT, 0x10001, 0xABCD1234).Raw(257, BYTE, 1, 0x1FF).Raw(300, ASCII, 0x1234, 7).Raw(301, LONG, 0x10001, 9);
  b.Field(302, SHORT, {1, 2}).Raw(303, SHORT, 3, 0);
  const Bytes file = b.Build();
  TTIFFFile f;
  TMemoryStream s(file);
  EXPECT_THROW(f.LoadFromStream(s), EGraphicFormat);  // no usable image; the directory is read
  EXPECT_EQ(f.TagValue(256), 0xABCD1234u);  // count is not 1: the raw field
  EXPECT_EQ(f.TagValue(257), 0xFFu);
  EXPECT_EQ(f.TagValue(999), 0u);
  EXPECT_EQ(f.TagCount(256), 1u);
  EXPECT_EQ(f.TagCount(300), 0x34u);
  EXPECT_EQ(f.TagCount(301), 0x10001u);
  EXPECT_EQ(f.TagCount(999), 1u);
  std::vector<std::uint32_t> arr = {42};
  TByteSource source = TByteSource::Memory(file);
  f.ReadTagArray(999, source, arr);
  EXPECT_EQ(arr, (std::vector<std::uint32_t>{42}));  // absent: unchanged
  f.ReadTagArray(302, source, arr);
  EXPECT_EQ(arr, (std::vector<std::uint32_t>{1, 2}));  // two SHORTs stand in the field itself
  f.ReadTagArray(303, source, arr);
  EXPECT_EQ(arr.size(), 3u);  // six bytes at offset 0: the header's first bytes
  EXPECT_EQ(arr[0], 0x4949u);
  EXPECT_EQ(arr[1], 42u);
}

TEST(TiffReader, StripTables) {
  const Bytes px = Ramp(5 * 25 * 3);
  // Three strips of 10 rows for a 25-row picture.
  TTIFFFile three;
  Load(three, MultiStrip(false, 5, 25, 10, px));
  EXPECT_EQ(RGBOf(three.Bitmap), AsRGB(px));

  // RowsPerStrip 8 in a one-strip file: one strip of all rows.
  TTIFFFile one;
  Load(one, Simple(false, 5, 25, 3, 8, 2, px).Field(278, LONG, {8}).Build());
  EXPECT_EQ(RGBOf(one.Bitmap), AsRGB(px));

  // A RowsPerStrip array shorter than the strip count: later strips use its last value.
  {
    const Bytes px23(px.begin(), px.begin() + 5 * 23 * 3);
    TiffBuilder b(false);
    const std::uint32_t a0 = b.Data(Bytes(px23.begin(), px23.begin() + 5 * 3 * 3));
    const std::uint32_t a1 = b.Data(Bytes(px23.begin() + 5 * 3 * 3, px23.begin() + 5 * 3 * 13));
    const std::uint32_t a2 = b.Data(Bytes(px23.begin() + 5 * 3 * 13, px23.end()));
    b.Field(256, SHORT, {5}).Field(257, SHORT, {23}).Field(258, SHORT, {8, 8, 8}).Field(259, SHORT, {1});
    b.Field(262, SHORT, {2}).Field(273, LONG, {a0, a1, a2}).Field(277, SHORT, {3});
    b.Field(278, LONG, {3, 10}).Field(279, LONG, {45, 150, 150});
    TTIFFFile f;
    Load(f, b.Build());
    EXPECT_EQ(RGBOf(f.Bitmap), AsRGB(px23));
  }
  // Several strips and no RowsPerStrip: the strips share the rows evenly.
  TTIFFFile even;
  Load(even, MultiStrip(true, 5, 25, 9, px, LONG, false));
  EXPECT_EQ(RGBOf(even.Bitmap), AsRGB(px));

  // No StripOffsets: one strip at offset 0 (the header bytes become pixels).
  {
    TiffBuilder b(false);
    b.Field(256, SHORT, {2}).Field(257, SHORT, {1}).Field(258, SHORT, {8}).Field(259, SHORT, {1});
    b.Field(262, SHORT, {1});
    const Bytes file = b.Build();
    TTIFFFile f;
    Load(f, file);
    EXPECT_EQ(f.Bitmap.ScanLine(0)[0], 0x49);
    EXPECT_EQ(f.Bitmap.ScanLine(0)[1], 0x49);
  }
  // StripOffsets with count 0: no strip is decoded.
  {
    TTIFFFile f;
    Load(f, Simple(false, 2, 1, 3, 8, 2, Ramp(6)).Raw(273, LONG, 0, 0).Build());
    EXPECT_EQ(f.Bitmap.Pixel(1, 0), clWhite);
  }
}

TEST(TiffReader, TruncatedAndLyingFilesFailSafely) {
  const Bytes px = Ramp(4 * 4 * 3);
  // Entry count promising more entries than the file holds.
  Bytes file = Simple(false, 4, 4, 3, 8, 2, px).Build();
  const std::uint32_t ifd = GetU32LE(file.data() + 4);
  file[ifd] = 0xFF;
  TTIFFFile f1;
  EXPECT_THROW(Load(f1, file), EReadError);
  // Header cut short, directory offset past the end.
  TTIFFFile f2, f3;
  EXPECT_THROW(Load(f2, Bytes{0x49, 0x49, 42, 0}), EReadError);
  Bytes far = file;
  PutU32LE(far.data() + 4, 0xFFFFFFF0u);
  EXPECT_THROW(Load(f3, far), EReadError);
  // Strip tables that lie about their length.
  TTIFFFile f4;
  EXPECT_THROW(Load(f4, Simple(false, 4, 4, 3, 8, 2, px).Raw(273, LONG, 0x40000000, 8).Build()), EReadError);
  TTIFFFile f5;
  EXPECT_THROW(Load(f5, Simple(false, 4, 4, 3, 8, 2, px).Raw(273, LONG, 3, 0xFFFFFF00u).Build()), EReadError);
  // A colour map that ends early.
  TTIFFFile f6;
  EXPECT_THROW(Load(f6, Simple(false, 4, 4, 1, 8, 3, px).Raw(320, SHORT, 768, 8).Build()), EReadError);
  // Huge declared picture in a tiny file: refused, not allocated.
  TTIFFFile f7;
  EXPECT_THROW(Load(f7, Simple(false, 65535, 65535, 3, 8, 2, px).Build()), EOutOfMemory);
  // Strips far outside the file, huge byte counts and RowsPerStrip: rows read as zeros.
  for (bool packbits : {false, true}) {
    TiffBuilder b = packbits ? Simple(false, 4, 4, 3, 8, 2, Bytes{0xF1, 0x22}, 32773) : Simple(false, 4, 4, 3, 8, 2, px);
    if (packbits) b.Raw(279, LONG, 1, 0xFFFFFFFFu);
    b.Raw(278, LONG, 1, 0xFFFFFFFFu);
    TTIFFFile f;
    Load(f, b.Build());
    EXPECT_EQ(f.Bitmap.Height(), 4);
    // (the PackBits byte count runs on into the directory: whatever that decodes to)
    if (!packbits) {
      EXPECT_EQ(f.Bitmap.Pixel(3, 3), RGBColor(px[45], px[46], px[47]));
    }
  }
  {
    // Several strips claiming "all rows" each.
    const Bytes rows = Ramp(5 * 25 * 3);
    TTIFFFile f;
    Load(f, MultiStrip(false, 5, 25, 10, rows, LONG, true, 0xFFFFFFFFu));
    // The first strip is taken to hold every row; its bytes run on into the rest of the file.
    EXPECT_EQ(f.Bitmap.Pixel(0, 9), RGBColor(rows[135], rows[136], rows[137]));
  }
  TTIFFFile f8;
  Load(f8, Simple(false, 4, 4, 3, 8, 2, px).Raw(273, LONG, 1, 0x7FFFFFF0).Build());
  EXPECT_EQ(RGBOf(f8.Bitmap), Bytes(4 * 4 * 3, 0));
}

TEST(TiffReader, MissingStripBytesReadAsZeros) {
  // Uncompressed: the strip ends after one and a half rows.
  const Bytes px = Ramp(3 * 3 * 3);
  // The directory comes first and the strip is the file's tail.
  TiffBuilder b(false);
  b.Field(256, SHORT, {3}).Field(257, SHORT, {3}).Field(258, SHORT, {8, 8, 8}).Field(259, SHORT, {1});
  b.Field(262, SHORT, {2}).Field(277, SHORT, {3});
  Bytes head = b.Raw(273, LONG, 1, 0).Build();
  const std::uint32_t stripAt = static_cast<std::uint32_t>(head.size());
  TiffBuilder c(false);
  c.Field(256, SHORT, {3}).Field(257, SHORT, {3}).Field(258, SHORT, {8, 8, 8}).Field(259, SHORT, {1});
  c.Field(262, SHORT, {2}).Field(277, SHORT, {3}).Raw(273, LONG, 1, stripAt);
  Bytes withStrip = c.Build();
  ASSERT_EQ(withStrip.size(), head.size());
  withStrip.insert(withStrip.end(), px.begin(), px.begin() + 13);
  TTIFFFile f;
  Load(f, withStrip);
  Bytes expected(px.begin(), px.begin() + 13);
  expected.resize(27, 0);
  EXPECT_EQ(RGBOf(f.Bitmap), AsRGB(expected));

  // PackBits data ending early.
  TTIFFFile g;
  Load(g, Simple(false, 2, 2, 1, 8, 1, Bytes{0x01, 9, 8, 0xFF}, 32773).Build());
  EXPECT_EQ(g.Bitmap.ScanLine(0)[0], 9);
  EXPECT_EQ(g.Bitmap.ScanLine(0)[1], 8);
  EXPECT_EQ(g.Bitmap.ScanLine(1)[0], 0);
  EXPECT_EQ(g.Bitmap.ScanLine(1)[1], 0);
}

TEST(TiffReader, OneSamplePalettes) {
  struct Case {
    std::uint32_t bits, photometric;
    std::size_t index;
    TPaletteEntry entry;
    std::size_t size;
  };
  const Case cases[] = {
      {1, 0, 0, {255, 255, 255, 0}, 2}, {1, 0, 1, {0, 0, 0, 0}, 2},       {1, 1, 0, {0, 0, 0, 0}, 2},
      {1, 1, 1, {255, 255, 255, 0}, 2}, {1, 2, 1, {1, 1, 1, 0}, 2},       {4, 0, 0, {240, 240, 240, 0}, 16},
      {4, 0, 15, {0, 0, 0, 0}, 16},     {4, 1, 15, {240, 240, 240, 0}, 16}, {4, 2, 9, {0, 0, 0, 0}, 16},
      {8, 0, 0, {255, 255, 255, 0}, 256}, {8, 0, 200, {55, 55, 55, 0}, 256}, {8, 1, 200, {200, 200, 200, 0}, 256},
      {8, 3, 77, {0, 0, 0, 0}, 256},    {8, 5, 255, {0, 0, 0, 0}, 256},     {16, 1, 100, {100, 100, 100, 0}, 256},
  };
  for (const Case& c : cases) {
    TTIFFFile f;
    Load(f, Simple(false, 2, 1, 1, c.bits, c.photometric, Bytes(4, 0)).Build());
    const TPalette& pal = f.Bitmap.Palette();
    ASSERT_EQ(pal.size(), c.size) << c.bits << "/" << c.photometric;
    EXPECT_EQ(pal[c.index], c.entry) << c.bits << "/" << c.photometric << " entry " << c.index;
    EXPECT_FALSE(f.Bitmap.IgnorePalette);
  }
}

TEST(TiffReader, SixteenBitGreyKeepsTheMostSignificantByte) {
  const Bytes le = {0x34, 0x12, 0xFF, 0xAB, 0x00, 0x7F};  // 0x1234, 0xABFF, 0x7F00
  const Bytes be = {0x12, 0x34, 0xAB, 0xFF, 0x7F, 0x00};
  for (bool big : {false, true}) {
    TTIFFFile f;
    Load(f, Simple(big, 3, 1, 1, 16, 1, big ? be : le).Build());
    ASSERT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
    const std::uint8_t* row = f.Bitmap.ScanLine(0);
    EXPECT_EQ(row[0], 0x12);
    EXPECT_EQ(row[1], 0xAB);
    EXPECT_EQ(row[2], 0x7F);
  }
}

TEST(TiffReader, PixelKinds) {
  // CMYK and CIE L*a*b* follow the conversion formulas exactly.
  Bytes cmyk;
  for (int i = 0; i < 16; ++i) cmyk.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  TTIFFFile c;
  Load(c, Simple(false, 4, 1, 4, 8, 5, cmyk).Build());
  ASSERT_EQ(c.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  for (int x = 0; x < 4; ++x) {
    const TRGBTriple e = CMYKToRGB(cmyk[4 * x], cmyk[4 * x + 1], cmyk[4 * x + 2], cmyk[4 * x + 3]);
    EXPECT_EQ(c.Bitmap.Pixel(x, 0), RGBColor(e.Red, e.Green, e.Blue));
  }
  const Bytes lab = {255, 127, 0, 128, 0, 0, 255, 0x80, 0, 200, 30, 0xE2};
  TTIFFFile l;
  Load(l, Simple(true, 4, 1, 3, 8, 8, lab).Build());
  EXPECT_EQ(l.Bitmap.Pixel(0, 0), RGBColor(255, 18, 255));
  EXPECT_EQ(l.Bitmap.Pixel(1, 0), RGBColor(47, 47, 47));
  EXPECT_EQ(l.Bitmap.Pixel(2, 0), RGBColor(0, 255, 238));
  const TRGBTriple e = LabToRGB(200, 30, -30);
  EXPECT_EQ(l.Bitmap.Pixel(3, 0), RGBColor(e.Red, e.Green, e.Blue));

  // RGB plus alpha: 24 bits, alpha dropped.
  const Bytes rgba = {1, 2, 3, 99, 4, 5, 6, 98};
  TTIFFFile a;
  Load(a, Simple(false, 2, 1, 4, 8, 2, rgba).Build());
  EXPECT_EQ(a.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(RGBOf(a.Bitmap), (Bytes{1, 2, 3, 4, 5, 6}));

  // Three samples declaring an extra sample: 32 bits, colour plus the extra
  // byte, each pixel taking four bytes.
  TTIFFFile x;
  Load(x, Simple(false, 2, 1, 3, 8, 2, rgba).Field(338, SHORT, {2}).Build());
  ASSERT_EQ(x.Bitmap.PixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(Bytes(x.Bitmap.ScanLine(0), x.Bitmap.ScanLine(0) + 8), (Bytes{3, 2, 1, 99, 6, 5, 4, 98}));

  // YCbCr: a blank (white) picture of the right size; two samples: device format, white.
  TTIFFFile y;
  Load(y, Simple(false, 2, 2, 3, 8, 6, Ramp(12)).Build());
  EXPECT_EQ(y.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(RGBOf(y.Bitmap), Bytes(12, 255));
  TTIFFFile two;
  Load(two, Simple(false, 3, 2, 2, 8, 1, Ramp(12)).Build());
  EXPECT_EQ(two.Bitmap.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(two.Bitmap.Width(), 3);
  EXPECT_EQ(RGBOf(two.Bitmap), Bytes(18, 255));

  // 1- and 4-bit rows are copied as they are, packed rows one after another.
  TTIFFFile bits;
  Load(bits, Simple(false, 10, 2, 1, 1, 1, Bytes{0xA5, 0xC0, 0x3C, 0x40}).Build());
  EXPECT_EQ(bits.Bitmap.ScanLine(0)[0], 0xA5);
  EXPECT_EQ(bits.Bitmap.ScanLine(1)[0], 0x3C);
  EXPECT_EQ(bits.Bitmap.Pixel(9, 1), clWhite);
  EXPECT_EQ(bits.Bitmap.Pixel(8, 1), clBlack);
}

TEST(TiffReader, PredictorAndPackBits) {
  // Horizontal differencing on 8-bit RGB, then PackBits on top.
  const Bytes diff = {10, 20, 30, 1, 2, 3, 250, 0, 0, 5, 6, 7, 1, 1, 1, 1, 1, 1};
  const Bytes expected = {10, 20, 30, 11, 22, 33, 5, 22, 33, 5, 6, 7, 6, 7, 8, 7, 8, 9};
  TTIFFFile p;
  Load(p, Simple(false, 3, 2, 3, 8, 2, diff).Field(317, SHORT, {2}).Build());
  EXPECT_EQ(RGBOf(p.Bitmap), expected);

  Bytes packed = {0x05, 10, 20, 30, 1, 2, 3, 0xFE, 0, 0x80, 0x00, 5, 0x01, 6, 7, 0xFB, 1};
  TTIFFFile q;
  Load(q, Simple(true, 3, 2, 3, 8, 2, packed, 32773).Field(317, SHORT, {2}).Build());
  const Bytes expectedQ = {10, 20, 30, 11, 22, 33, 11, 22, 33, 5, 6, 7, 6, 7, 8, 7, 8, 9};
  EXPECT_EQ(RGBOf(q.Bitmap), expectedQ);
}

TEST(TiffReader, PackBitsRgbRunsMayCrossRowsAndEndEarly) {
  // Literal and replicate runs laid over the samples without regard to row
  // ends, and data that stops in the middle of a pixel of the fifth row.
  // Width 4 has rows without padding (a strip is expanded in one go), width
  // 5 rows padded to 16 bytes (row by row).
  for (std::uint32_t w : {4u, 5u}) {
    const std::size_t rowBytes = std::size_t{w} * 3;
    Bytes samples = Ramp(rowBytes * 6, 11);
    std::fill(samples.begin() + 7, samples.begin() + 7 + 2 * rowBytes, 0x5C);  // one run over two row ends
    Bytes packed;
    std::size_t at = 0;
    const std::size_t supplied = rowBytes * 4 + 4;  // the rest of the picture is missing
    while (at < supplied) {
      if (at == 7) {
        for (std::size_t left = 2 * rowBytes; left != 0;) {
          const std::size_t n = std::min<std::size_t>(left, 128);
          packed.insert(packed.end(), {static_cast<std::uint8_t>(1 - static_cast<int>(n)), 0x5C});
          left -= n, at += n;
        }
        continue;
      }
      const std::size_t n = std::min<std::size_t>({supplied - at, at < 7 ? 7 - at : 10});
      packed.push_back(static_cast<std::uint8_t>(n - 1));
      packed.insert(packed.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                    samples.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
    }
    TTIFFFile f;
    Load(f, Simple(false, w, 6, 3, 8, 2, packed, 32773).Build());
    Bytes expected(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(supplied));
    expected.resize(samples.size(), 0);
    EXPECT_EQ(RGBOf(f.Bitmap), AsRGB(expected)) << w;
  }
}

}  // namespace
}  // namespace velbix

namespace velbix {
namespace {

// A stream that is not a memory stream: the reader has to go through reads.
class PlainStream : public TStream {
 public:
  explicit PlainStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    if (pos_ >= bytes_.size()) return 0;
    const std::size_t n = std::min(count, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? static_cast<std::int64_t>(pos_) : Size();
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(pos_);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

TEST(TiffReader, AnyStreamGivesTheSameBitmapAsAMemoryStream) {
  std::vector<std::vector<std::uint8_t>> files;
  {
    tifftest::TiffBuilder b(true);
    std::vector<std::uint8_t> a = {0xFE, 7, 0x02, 1, 2, 3, 0xFF, 9}, c = {0x05, 1, 2, 3, 4, 5, 6};
    const std::uint32_t o0 = b.Data(a), o1 = b.Data(c);
    b.Field(256, tifftest::SHORT, {2}).Field(257, tifftest::SHORT, {2}).Field(258, tifftest::SHORT, {8, 8, 8});
    b.Field(259, tifftest::SHORT, {32773}).Field(262, tifftest::SHORT, {2}).Field(273, tifftest::LONG, {o0, o1});
    b.Field(277, tifftest::SHORT, {3}).Field(278, tifftest::SHORT, {1}).Field(279, tifftest::LONG, {8, 7});
    files.push_back(b.Build());
  }
  files.push_back(tifftest::Simple(false, 5, 3, 1, 4, 3, std::vector<std::uint8_t>(9, 0x5A)).Field(320, tifftest::SHORT, std::vector<std::uint32_t>(48, 0x8000)).Build());
  // A strip cut short by the end of the file.
  std::vector<std::uint8_t> cut = tifftest::Simple(false, 4, 4, 3, 8, 2, std::vector<std::uint8_t>(48, 0x33)).Raw(273, tifftest::LONG, 1, 0).Build();
  files.push_back(cut);
  for (const auto& file : files) {
    TTIFFFile viaMemory, viaReads;
    tifftest::Load(viaMemory, file);
    PlainStream plain(file);
    viaReads.LoadFromStream(plain);
    EXPECT_EQ(tifftest::RGBOf(viaReads.Bitmap), tifftest::RGBOf(viaMemory.Bitmap));
    EXPECT_EQ(viaReads.Bitmap.Palette(), viaMemory.Bitmap.Palette());
  }
}

}  // namespace
}  // namespace velbix
