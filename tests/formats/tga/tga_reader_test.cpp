// Reading TGA files: headers, colour maps, pixel forms, run-length packets,
// row orders, and damaged or hostile files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_tga.h"
#include "imaging/errors.h"
#include "tga_fixture.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TgaReader, GreyImagesGetTheGreyPaletteRawAndRunLength) {
  TgaFields raw;
  raw.type = 3;
  raw.depth = 8;
  raw.width = 4;
  raw.height = 1;
  raw.data = {0, 7, 128, 255};
  TgaFields rle = raw;
  rle.type = 11;
  // Header 0x01 is followed by its two value bytes 0 and 7, while 0x81 carries one byte, 200, that
  // fills two pixels; so the two encodings differ only in their last two pixels.
  rle.data = {0x01, 0, 7, 0x81, 200};  // raw packet of 2, run of 2
  for (const TgaFields& fields : {raw, rle}) {
    TTGAFile file;
    DecodeTga(MakeTga(fields), file);
    ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(file.Bitmap.Palette().size(), 256u);
    // Both encodings must give a 256-entry ramp in which entry i is {i, i, i, 0}, whatever values
    // the pixels use.
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      EXPECT_EQ(file.Bitmap.Palette()[i], (TPaletteEntry{v, v, v, 0})) << i;
    }
    EXPECT_FALSE(file.Bitmap.IgnorePalette);
    const Bytes expected = fields.type == 3 ? Bytes{0, 7, 128, 255} : Bytes{0, 7, 200, 200};
    EXPECT_EQ(RowBytes(file.Bitmap, 0), expected);
  }
}

TEST(TgaReader, ColourMapFillsThePaletteFromItsFirstIndex) {
  TgaFields s;
  s.mapType = 1;
  s.type = 1;
  // The first map entry goes to palette index 16 and the second to 17, so the stored pixels 17 and
  // 16 index straight into those slots.
  s.mapStart = 16;
  s.mapLength = 2;
  s.mapBits = 24;
  s.map = {0, 0, 255, /**/ 30, 20, 10};  // stored blue, green, red
  s.depth = 8;
  s.width = 2;
  s.height = 1;
  // Three id bytes sit between the header and the map; a right palette and row show that they were
  // passed over.
  s.id = {'a', 'b', 'c'};
  s.data = {17, 16};
  TTGAFile file;
  DecodeTga(MakeTga(s), file);
  ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  const TPalette& pal = file.Bitmap.Palette();
  ASSERT_EQ(pal.size(), 256u);
  // Stored bytes 0, 0, 255 are blue, green, red, so the entry holds red first as {255, 0, 0, 0},
  // and pixel 1, index 16, reads back as RGBColor(255, 0, 0).
  EXPECT_EQ(pal[16], (TPaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(pal[17], (TPaletteEntry{10, 20, 30, 0}));
  // Entries the map does not cover are black.
  EXPECT_EQ(pal[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(pal[18], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(RowBytes(file.Bitmap, 0), (Bytes{17, 16}));
  EXPECT_EQ(file.Bitmap.Pixel(1, 0), RGBColor(255, 0, 0));
}

TEST(TgaReader, ColourMapEntrySizesAndTheDataBehindThem) {
  struct Case {
    std::uint8_t bits;
    Bytes entry;
    TPaletteEntry expected;
  };
  // The 16-bit words are little-endian, with blue in bits 0-4, green in 5-9 and red in 10-14, each
  // five-bit value times 8: 0x7C00 puts 31 in red, giving 248. The 24- and 32-bit entries arrive
  // blue first and come out red first, and a fourth byte never reaches the palette.
  const Case cases[] = {
      {16, {0xFF, 0x7F}, {248, 248, 248, 0}},
      {16, {0x00, 0x7C}, {248, 0, 0, 0}},
      {16, {0xE0, 0x83}, {0, 248, 0, 0}},  // top bit ignored
      {15, {0x1F, 0x00}, {0, 0, 248, 0}},
      {24, {1, 2, 3}, {3, 2, 1, 0}},
      {32, {1, 2, 3, 0x80}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    TgaFields s;
    s.mapType = 1;
    s.type = 1;
    s.mapLength = 2;
    s.mapBits = c.bits;
    s.map = c.entry;
    // Appending as many zeros as the entry has makes a map of exactly two entries, so the 15-bit
    // case also takes two bytes per entry.
    s.map.insert(s.map.end(), c.entry.size(), 0);  // entry 1 black
    s.depth = 8;
    s.width = 3;
    s.height = 1;
    s.data = {0, 1, 0};
    TTGAFile file;
    DecodeTga(MakeTga(s), file);
    SCOPED_TRACE(int{c.bits});
    EXPECT_EQ(file.Bitmap.Palette()[0], c.expected);
    // All the map bytes, 4 to 8 here, must be skipped before the pixels; a miscount would shift
    // the indices 0, 1, 0.
    EXPECT_EQ(RowBytes(file.Bitmap, 0), (Bytes{0, 1, 0})) << "pixel data read from the wrong place";
  }
}

TEST(TgaReader, ColourMapReachingPastIndex255KeepsItsFirstEntriesAndFindsThePixels) {
  TgaFields s;
  s.mapType = 1;
  s.type = 1;
  // Entries land at 254 to 257, but the palette has 256 slots, so only the first two are kept; the
  // other six map bytes still have to be skipped for the pixels 254 and 255 to be found.
  s.mapStart = 254;
  s.mapLength = 4;
  s.mapBits = 24;
  s.map = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  s.depth = 8;
  s.width = 2;
  s.height = 1;
  s.data = {254, 255};
  TTGAFile file;
  DecodeTga(MakeTga(s), file);
  EXPECT_EQ(file.Bitmap.Palette()[254], (TPaletteEntry{1, 1, 1, 0}));
  EXPECT_EQ(file.Bitmap.Palette()[255], (TPaletteEntry{2, 2, 2, 0}));
  EXPECT_EQ(RowBytes(file.Bitmap, 0), (Bytes{254, 255}));
}

TEST(TgaReader, TrueColourPixelForms) {
  struct Case {
    const char* name;
    std::uint8_t type, depth;
    Bytes data;      // two pixels
    Bytes expected;  // blue, green, red of both
  };
  // Rows hold blue, green, red for each pixel. A 16-bit word 0x7C1F has blue 31 and red 31, giving
  // 248, 0, 248. A 16-bit grey pixel is a grey byte and an alpha byte, and only the grey is spread
  // over all three channels. Type 1 with 24-bit pixels decodes as true colour, so the 0xEE map
  // bytes appear nowhere.
  const Case cases[] = {
      {"16-bit, top bit ignored", 2, 16, {0x00, 0x80, 0xFF, 0x7F}, {0, 0, 0, 248, 248, 248}},
      {"16-bit channels", 2, 16, {0x1F, 0x7C, 0xE0, 0x03}, {248, 0, 248, 0, 248, 0}},
      {"24-bit", 2, 24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"32-bit alpha dropped", 2, 32, {1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
      {"32-bit alpha dropped, raw packet", 10, 32, {0x01, 1, 2, 3, 9, 4, 5, 6, 9}, {1, 2, 3, 4, 5, 6}},
      {"32-bit alpha dropped, run packet", 10, 32, {0x81, 1, 2, 3, 9}, {1, 2, 3, 1, 2, 3}},
      {"16-bit run packet", 10, 16, {0x81, 0x00, 0x7C}, {0, 0, 248, 0, 0, 248}},
      {"24-bit colour-mapped pixels", 1, 24, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"16-bit grey with alpha", 3, 16, {100, 200, 7, 0}, {100, 100, 100, 7, 7, 7}},
      {"16-bit grey with alpha, run packet", 11, 16, {0x81, 50, 255}, {50, 50, 50, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaFields s;
    s.type = c.type;
    s.depth = c.depth;
    s.width = 2;
    s.height = 1;
    s.data = c.data;
    if (c.type == 1) {  // a colour map that must be passed over
      s.mapType = 1;
      s.mapLength = 2;
      s.mapBits = 24;
      s.map = Bytes(6, 0xEE);
    }
    TTGAFile file;
    DecodeTga(MakeTga(s), file);
    // Every form here, grey and 16-bit included, widens to 24-bit pixels.
    ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(RowBytes(file.Bitmap, 0), c.expected);
  }
}

TEST(TgaReader, RowOrderAndRightToLeftLines) {
  // Stored lines (left to right as stored): {1,2,3} then {4,5,6}.
  struct Case {
    std::uint8_t descriptor;
    Bytes top, bottom;
  };
  // Bit 0x20 puts the first stored line at the top and bit 0x10 reverses each line; with neither
  // bit, the first stored line becomes the bottom row. The low bits, 8 in the last case, leave the
  // layout as it is.
  const Case cases[] = {
      {0x00, {4, 5, 6}, {1, 2, 3}},
      {0x20, {1, 2, 3}, {4, 5, 6}},
      {0x10, {6, 5, 4}, {3, 2, 1}},
      {0x30, {3, 2, 1}, {6, 5, 4}},
      {0x28, {1, 2, 3}, {4, 5, 6}},  // alpha bits do not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.descriptor});
    TgaFields grey;
    grey.type = 3;
    grey.depth = 8;
    grey.width = 3;
    grey.height = 2;
    grey.descriptor = c.descriptor;
    grey.data = {1, 2, 3, 4, 5, 6};
    TTGAFile g;
    DecodeTga(MakeTga(grey), g);
    EXPECT_EQ(RowBytes(g.Bitmap, 0), c.top);
    EXPECT_EQ(RowBytes(g.Bitmap, 1), c.bottom);

    // The same with 24-bit pixels: whole pixels move, their bytes keep their order.
    TgaFields rgb = grey;
    rgb.type = 2;
    rgb.depth = 24;
    rgb.data.clear();
    // Pixel v is stored as v, 10v, 0, so a mirrored top row {3, 2, 1} must read 3, 30, 0, 2, 20,
    // 0, 1, 10, 0.
    for (int v = 1; v <= 6; ++v) rgb.data.insert(rgb.data.end(), {std::uint8_t(v), std::uint8_t(10 * v), 0});
    TTGAFile t;
    DecodeTga(MakeTga(rgb), t);
    Bytes top;
    for (std::uint8_t v : c.top) top.insert(top.end(), {v, std::uint8_t(10 * v), 0});
    EXPECT_EQ(RowBytes(t.Bitmap, 0), top);
  }
}

TEST(TgaReader, LongestPacketsAndPacketsThatEndALine) {
  // Width 130: a full run packet (0xFF = 128 pixels) plus a raw packet of 2, then
  // a full raw packet (0x7F = 128 pixels) plus a run of 2.
  TgaFields s;
  s.type = 11;
  s.depth = 8;
  s.width = 130;
  s.height = 2;
  s.data = {0xFF, 9, 0x01, 1, 2, 0x7F};
  // The raw packet 0x7F is followed by its 128 value bytes, and only then by the closing run of
  // two.
  for (int i = 0; i < 128; ++i) s.data.push_back(static_cast<std::uint8_t>(i));
  s.data.insert(s.data.end(), {0x81, 77});
  TTGAFile file;
  DecodeTga(MakeTga(s), file);
  Bytes first(128, 9);
  first.insert(first.end(), {1, 2});
  Bytes second;
  for (int i = 0; i < 128; ++i) second.push_back(static_cast<std::uint8_t>(i));
  second.insert(second.end(), {77, 77});
  EXPECT_EQ(RowBytes(file.Bitmap, 0), first);
  EXPECT_EQ(RowBytes(file.Bitmap, 1), second);
}

TEST(TgaReader, PacketsRunOnIntoTheNextLine) {
  // Grey, top-down; each case lists the stored packets and the rows they give.
  struct Case {
    const char* name;
    std::uint16_t width, height;
    Bytes data;
    std::vector<Bytes> rows;
  };
  // Packets ignore line ends. In the first case the run of 4 fills row 0 and the first pixel of
  // row 1, then the raw packet's 1, 2 end row 1 and 3, 4, 5 make row 2. In the fifth case a run of
  // 5 over a 2 x 4 image stops after five pixels, and the other three stay 0.
  const Case cases[] = {
      {"run of 4 then raw of 5 over width 3",
       3, 3, {0x83, 50, /**/ 0x04, 1, 2, 3, 4, 5}, {{50, 50, 50}, {50, 1, 2}, {3, 4, 5}}},
      {"raw of 3 starting 2 pixels before the line's end",
       4, 2, {0x01, 1, 2, /**/ 0x02, 3, 4, 5, /**/ 0x82, 6}, {{1, 2, 3, 4}, {5, 6, 6, 6}}},
      {"one run covers three lines",
       2, 3, {0x85, 9}, {{9, 9}, {9, 9}, {9, 9}}},
      {"packets past the last line are dropped",
       2, 2, {0x02, 1, 2, 3, /**/ 0x84, 7, /**/ 0x00, 8}, {{1, 2}, {3, 7}}},
      {"a run goes on after the file ends, then zeros",
       2, 4, {0x84, 7}, {{7, 7}, {7, 7}, {7, 0}, {0, 0}}},
      {"a raw packet cut by the end of the file",
       3, 3, {0x05, 1, 2, 3, 4}, {{1, 2, 3}, {4, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaFields s;
    s.type = 11;
    s.depth = 8;
    s.width = c.width;
    s.height = c.height;
    s.data = c.data;
    TTGAFile file;
    DecodeTga(MakeTga(s), file);
    // c.rows holds exactly one entry per line, so y never runs past it.
    for (int y = 0; y < c.height; ++y) EXPECT_EQ(RowBytes(file.Bitmap, y), c.rows[y]) << "row " << y;
  }

  // The rest of a 24-bit raw packet lands bottom-up and mirrored like any pixel.
  TgaFields rgb;
  rgb.type = 10;
  rgb.depth = 24;
  rgb.width = 2;
  rgb.height = 2;
  rgb.descriptor = 0x10;
  // Descriptor 0x10 means bottom-up and right to left. Pixels 1 and 2 fill the first stored line,
  // which becomes row 1 and reads 2, 1; pixel 3 and the run's 4 fill row 0 and read 4, 3.
  rgb.data = {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, /**/ 0x80, 4, 4, 4};
  TTGAFile file;
  DecodeTga(MakeTga(rgb), file);
  EXPECT_EQ(RowBytes(file.Bitmap, 1), (Bytes{2, 2, 2, 1, 1, 1}));
  EXPECT_EQ(RowBytes(file.Bitmap, 0), (Bytes{4, 4, 4, 3, 3, 3}));
}

TEST(TgaReader, RefusedHeadersRaiseTheFormatError) {
  struct Case {
    const char* name;
    Bytes file;
  };
  auto with = [](std::uint8_t type, std::uint8_t depth) {
    TgaFields s;
    s.type = type;
    s.depth = depth;
    s.width = 1;
    s.height = 1;
    s.data = {0, 0, 0, 0};
    return MakeTga(s);
  };
  // Depth 15 is refused for pixels although 15-bit map entries are accepted; the short header has
  // ten bytes and the empty input none.
  const Case cases[] = {
      {"type 0", with(0, 8)},      {"type 32", with(32, 8)},   {"type 33", with(33, 8)},
      {"depth 15", with(2, 15)},   {"depth 4", with(1, 4)},    {"depth 0", with(2, 0)},
      {"short header", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0}}, {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTGAFile file;
    try {
      DecodeTga(c.file, file);
      // This line is reached only when decoding returns normally; an exception of any other type
      // escapes the loop and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EGraphicFormat& e) {
      EXPECT_STREQ(e.what(), "Not supported or invalid TGA-File");
    }
    // A refused file must leave the bitmap empty, with nothing kept from a half-read picture.
    EXPECT_TRUE(file.Bitmap.Empty());
  }
}

TEST(TgaReader, OneBitImages) {
  // 10 x 3, pixel set where (x + y) % 3 == 0; as an independent encoder lays it
  // out: bottom-up, uncompressed lines of 2 bytes; run-length lines whose packets
  // count bytes up to the image width (packed bytes first, then filler).
  auto expected = [](int x, int y) { return (x + y) % 3 == 0 ? clWhite : clBlack; };
  TgaFields raw;
  raw.type = 3;
  raw.depth = 1;
  raw.width = 10;
  raw.height = 3;
  raw.descriptor = 0;
  // Bits run from the left pixel at the top bit, each line is padded to 2 bytes and the bottom row
  // is stored first. Row 2 has x = 1, 4 and 7 set, so 0x40 | 0x08 | 0x01 = 0x49, then 0x00 for x =
  // 8 and 9.
  raw.data = {0x49, 0x00, 0x24, 0x80, 0x92, 0x40};
  TgaFields rle = raw;
  rle.type = 11;
  // The packets of each line count 10 bytes. The bottom row is a raw byte 0x49 and a run of 9
  // zeros, the next a raw pair 0x24, 0x80 and a run of 8; only the first two bytes of each ten
  // become pixels.
  rle.data = {0x00, 0x49, 0x88, 0x00, 0x01, 0x24, 0x80, 0x87, 0x00, 0x01, 0x92, 0x40, 0x87, 0x00};
  for (const TgaFields& s : {raw, rle}) {
    SCOPED_TRACE(int{s.type});
    TTGAFile file;
    DecodeTga(MakeTga(s), file);
    // Both encodings give a 1-bit bitmap with a two-entry black and white palette.
    ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(file.Bitmap.Palette(), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
    EXPECT_TRUE(PixelsAre(file.Bitmap, 10, 3, expected));
  }
  // Right to left, with a colour map that the black-and-white palette replaces.
  TgaFields mirrored = raw;
  // Only the reversing bit is added, so the same bottom-up rows read with x mirrored, and the map
  // entries 10, 20, 30 and 40, 50, 60 must not appear.
  mirrored.descriptor = 0x10;
  mirrored.mapType = 1;
  mirrored.mapLength = 2;
  mirrored.mapBits = 24;
  mirrored.map = {10, 20, 30, 40, 50, 60};
  TTGAFile file;
  DecodeTga(MakeTga(mirrored), file);
  EXPECT_EQ(file.Bitmap.Palette(), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  EXPECT_TRUE(PixelsAre(file.Bitmap, 10, 3, [&](int x, int y) { return expected(9 - x, y); }));
}

TEST(TgaReader, MissingDataLeavesZeroPixels) {
  // 24-bit, 2 x 3, top-down; the file ends inside the second pixel of row 1.
  TgaFields raw;
  raw.type = 2;
  raw.depth = 24;
  raw.width = 2;
  raw.height = 3;
  // Ten bytes give three whole pixels and one byte of a fourth; the rows show that this partial
  // pixel is left all zero, not half written.
  raw.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TTGAFile a;
  DecodeTga(MakeTga(raw), a);
  EXPECT_EQ(RowBytes(a.Bitmap, 0), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(RowBytes(a.Bitmap, 1), (Bytes{7, 8, 9, 0, 0, 0}));
  EXPECT_EQ(RowBytes(a.Bitmap, 2), (Bytes(6, 0)));

  // Run-length: a raw packet cut short, a run packet without its value, no packet.
  const Bytes cuts[] = {{0x81, 1, 2, 3, 0x01, 4, 5, 6, 7}, {0x81, 1, 2, 3, 0x81, 4, 5}, {0x81, 1, 2, 3}};
  for (const Bytes& data : cuts) {
    TgaFields rle = raw;
    rle.type = 10;
    rle.data = data;
    TTGAFile b;
    DecodeTga(MakeTga(rle), b);
    EXPECT_EQ(RowBytes(b.Bitmap, 0), (Bytes{1, 2, 3, 1, 2, 3}));
    // Only the first cut, nine bytes long, holds a whole pixel 4, 5, 6 after the run of two; a run
    // packet missing part of its value writes nothing.
    EXPECT_EQ(RowBytes(b.Bitmap, 1), data.size() == 9 ? (Bytes{4, 5, 6, 0, 0, 0}) : Bytes(6, 0));
    EXPECT_EQ(RowBytes(b.Bitmap, 2), Bytes(6, 0));
  }

  // A colour map cut short: the entries it lacks stay black.
  TgaFields map;
  map.mapType = 1;
  map.type = 1;
  map.mapLength = 3;
  map.mapBits = 24;
  // Five bytes hold entry 0 whole and two bytes of entry 1, so entries 1 and 2 stay black; with no
  // pixel data the single pixel is index 0.
  map.map = {9, 9, 9, 8, 8};
  map.depth = 8;
  map.width = 1;
  map.height = 1;
  TTGAFile c;
  DecodeTga(MakeTga(map), c);
  EXPECT_EQ(c.Bitmap.Palette()[0], (TPaletteEntry{9, 9, 9, 0}));
  EXPECT_EQ(c.Bitmap.Palette()[1], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(RowBytes(c.Bitmap, 0), (Bytes{0}));
}

TEST(TgaReader, HugeSizesInTinyFiles) {
  TgaFields s;
  s.type = 2;
  s.depth = 24;
  // At three bytes a pixel, 65535 x 65535 comes to about 12 GiB, and the decoder must refuse it
  // with EOutOfMemory rather than try to fill it from three bytes.
  s.width = 65535;
  s.height = 65535;
  s.data = {1, 2, 3};
  TTGAFile file;
  EXPECT_THROW(DecodeTga(MakeTga(s), file), EOutOfMemory);

  // Within the limit: decoded, and the rows the file lacks are black.
  s.type = 11;
  // Width stays at 65535; 64 lines of one byte per pixel make about 4 MiB, which must decode.
  s.depth = 8;
  s.height = 64;
  s.data = {0xFF, 5};
  TTGAFile big;
  DecodeTga(MakeTga(s), big);
  ASSERT_EQ(big.Bitmap.Width(), 65535);
  ASSERT_EQ(big.Bitmap.Height(), 64);
  EXPECT_EQ(big.Bitmap.ScanLine(0)[0], 5);
  EXPECT_EQ(big.Bitmap.ScanLine(0)[127], 5);
  // The run 0xFF covers bytes 0 to 127 of the first line; from byte 128 on, and on every later
  // line, the bytes stay 0.
  EXPECT_EQ(big.Bitmap.ScanLine(0)[128], 0);
  EXPECT_EQ(big.Bitmap.ScanLine(63)[65534], 0);
}

TEST(TgaReader, LoadsThroughTheDispatcherAndReplacesAnEarlierPicture) {
  ScratchDir dir;
  TgaFields s;
  s.type = 3;
  s.depth = 8;
  s.width = 2;
  s.height = 1;
  s.data = {10, 20};
  // The upper-case extension still reaches the TGA reader through LoadGraphicFile.
  WriteFile(dir.File("grey.TGA"), MakeTga(s));
  TBitmap bitmap;
  LoadGraphicFile(bitmap, dir.File("grey.TGA"));
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
  // Pixel 1 is index 20, which the grey palette maps to RGBColor(20, 20, 20).
  EXPECT_EQ(bitmap.Pixel(1, 0), RGBColor(20, 20, 20));

  // One file object loading twice ends up with the second picture only.
  TTGAFile file;
  TgaFields rgb;
  // Type and depth are left at the fixture's defaults, which take three bytes for the single
  // pixel, as the raw 24-bit cases do.
  rgb.width = 1;
  rgb.height = 1;
  rgb.data = {1, 2, 3};
  DecodeTga(MakeTga(rgb), file);
  // The second decode into the same object must replace the format and the rows, leaving nothing
  // of the 24-bit picture.
  DecodeTga(MakeTga(s), file);
  EXPECT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(RowBytes(file.Bitmap, 0), (Bytes{10, 20}));
}

// ---- the shared sample files ----------------------------------------------------

TEST(TgaReader, SampleSixteenBitXorPattern) {
  TTGAFile file;
  file.LoadFromFile(Sample("tga_rgb16_xor.tga"));
  ASSERT_EQ(file.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(PixelsAre(file.Bitmap, 48, 32, [](int x, int y) {
    // five keeps the top five bits of the low byte, times 8. For x = 5 and y = 3: x ^ y = 6 gives
    // 0, 2x = 10 gives 8 and 3y = 9 gives 8.
    auto five = [](int v) { return static_cast<std::uint8_t>(((v & 255) >> 3) * 8); };
    return RGBColor(five(x ^ y), five(2 * x), five(3 * y));
  }));
}

TEST(TgaReader, SamplesMatchAnIndependentDecoder) {
  // The reference decode runs python3 with PIL, so the test is skipped when HavePil reports it
  // absent.
  if (!HavePil()) GTEST_SKIP() << "PIL not available";
  ScratchDir dir;
  struct Case {
    const char* name;
    TPixelFormat format;
  };
  const Case cases[] = {{"tga_rle_wheel.tga", TPixelFormat::pf24bit},
                        {"tga_cmap_stripes.tga", TPixelFormat::pf8bit},
                        {"tga_grey_rings.tga", TPixelFormat::pf8bit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ppm = dir.File("ref.ppm");
    // PIL converts the sample to RGB and writes a PPM, whose size and pixels then drive the
    // comparison.
    ASSERT_TRUE(RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + Sample(c.name) +
                    "').convert('RGB').save('" + ppm + "')\""));
    Ppm ref;
    ASSERT_TRUE(ReadPpm(ppm, ref));
    TTGAFile file;
    file.LoadFromFile(Sample(c.name));
    EXPECT_EQ(file.Bitmap.PixelFormat(), c.format);
    EXPECT_TRUE(PixelsAre(file.Bitmap, ref.width, ref.height, [&](int x, int y) { return ref.At(x, y); }));
  }
  TTGAFile grey;
  grey.LoadFromFile(Sample("tga_grey_rings.tga"));
  // Grey samples use the ramp palette, so index 77 must be {77, 77, 77, 0}.
  EXPECT_EQ(grey.Bitmap.Palette()[77], (TPaletteEntry{77, 77, 77, 0}));
}

}  // namespace
}  // namespace velbix::test
