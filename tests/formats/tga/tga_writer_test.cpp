// Writing TGA files through the file object and the stand-alone writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/Targa.h"
#include "formats/gfx_files.h"
#include "formats/gfx_tga.h"
#include "imaging/errors.h"
#include "tga_fixture.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 3 x 2, 24-bit: pixel (x, y) = blue 10x + y, green 100 + y, red 200 + x.
TBitmap Rgb3x2() {
  // Rows are filled through ScanLine in blue, green, red byte order, which the TGA writer is
  // expected to copy out unchanged. Pixel (2, 1), for example, holds the bytes 21, 101, 202.
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(10 * x + y);
      p[1] = static_cast<std::uint8_t>(100 + y);
      p[2] = static_cast<std::uint8_t>(200 + x);
    }
  return b;
}

// 3 x 2, 8-bit, palette of 4 colours (entry 0 pure red), indices x + y.
TBitmap Indexed3x2() {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  // Entries are given as red, green, blue. The colour-mapped test expects each entry written back
  // reversed, so {1, 2, 3} appears in the file as 3, 2, 1.
  b.SetPalette({{255, 0, 0, 0}, {0, 255, 0, 0}, {1, 2, 3, 0}, {40, 50, 60, 0}});
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>(x + y);
  return b;
}

// Saves through the file object into memory and copies out exactly Size() bytes, so the tests see
// the whole file with nothing trailing.
Bytes Encode(const TBitmap& bitmap) {
  TTGAFile file;
  file.SetBitmap(bitmap);
  TMemoryStream stream;
  file.SaveToStream(stream);
  const std::uint8_t* m = stream.Memory();
  return Bytes(m, m + stream.Size());
}

// Returns the fixed 18-byte TGA header. Callers must pass a file at least that long.
Bytes Header(const Bytes& file) { return Bytes(file.begin(), file.begin() + 18); }

TEST(TgaWriter, TrueColourLayout) {
  const Bytes f = Encode(Rgb3x2());
  // 18 header bytes, a 44-byte ID, and 3 x 2 pixels of 3 bytes each: 18 + 44 + 18 = 80.
  ASSERT_EQ(f.size(), 80u);
  // Following the TGA header layout: ID length 44, no colour map, image type 2, width 3 and height
  // 2 little-endian, 24 bits per pixel, and descriptor 0x20 for a top-left origin.
  EXPECT_EQ(Header(f), (Bytes{44, 0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20}));
  EXPECT_EQ(std::string(f.begin() + 18, f.begin() + 62), std::string("TARGA-File written by Pendralyth for Tovrak\x1A"));
  // Top row first, blue, green, red, no padding.
  EXPECT_EQ(Bytes(f.begin() + 62, f.end()),
            (Bytes{0, 100, 200, 10, 100, 201, 20, 100, 202, 1, 101, 200, 11, 101, 201, 21, 101, 202}));
}

TEST(TgaWriter, ColourMappedLayout) {
  const Bytes f = Encode(Indexed3x2());
  // 18 + 44, then a 256-entry map of 3 bytes each (768), then one index byte per pixel: 836.
  ASSERT_EQ(f.size(), 836u);
  // Colour map type 1 and image type 1. Bytes 5 and 6 give a map length of 256 little-endian with
  // 24-bit entries, and each pixel is 8 bits.
  EXPECT_EQ(Header(f), (Bytes{44, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20}));
  const std::size_t map = 18 + 44;
  EXPECT_EQ(Bytes(f.begin() + map, f.begin() + map + 12), (Bytes{0, 0, 255, 0, 255, 0, 3, 2, 1, 60, 50, 40}));
  // Entries the bitmap's palette lacks are zeros.
  EXPECT_EQ(Bytes(f.begin() + map + 12, f.begin() + map + 768), Bytes(768 - 12, 0));
  // Indices x + y with the top row first: 0, 1, 2, then 1, 2, 3.
  EXPECT_EQ(Bytes(f.begin() + map + 768, f.end()), (Bytes{0, 1, 2, 1, 2, 3}));
}

TEST(TgaWriter, WrittenFilesReadBackToTheSamePixels) {
  std::vector<TBitmap> sources;
  sources.push_back(Rgb3x2());
  sources.push_back(Indexed3x2());
  for (const TBitmap& b : sources) {
    const TBitmap* source = &b;
    const Bytes f = Encode(*source);
    TTGAFile file;
    DecodeTga(f, file);
    EXPECT_EQ(file.Bitmap.PixelFormat(), source->PixelFormat());
    for (int y = 0; y < 2; ++y) EXPECT_EQ(RowBytes(file.Bitmap, y), RowBytes(*source, y));
    EXPECT_TRUE(PixelsAre(file.Bitmap, 3, 2, [&](int x, int y) { return source->Pixel(x, y); }));
  }
}

TEST(TgaWriter, OtherPixelFormatsAreWrittenNotDropped) {
  // Palette formats become colour-mapped files, the rest 24-bit ones; either
  // way the picture survives the round trip.
  struct Case {
    TPixelFormat format;
    std::uint8_t type, depth;
  };
  const Case cases[] = {{TPixelFormat::pf1bit, 1, 8},  {TPixelFormat::pf4bit, 1, 8},
                        {TPixelFormat::pf15bit, 2, 24}, {TPixelFormat::pf16bit, 2, 24},
                        {TPixelFormat::pf32bit, 2, 24}, {TPixelFormat::pfDevice, 2, 24}};
  for (const Case& c : cases) {
    // Tags any failure with the format's numeric value, since one loop covers six formats.
    SCOPED_TRACE(static_cast<int>(c.format));
    TBitmap b;
    b.SetPixelFormat(c.format);
    b.SetSize(9, 3);
    // Colours every format holds exactly: black, white and the 4-bit default's red.
    b.FillRect(0, 0, 9, 3, clWhite);
    b.FillRect(1, 0, 4, 2, clBlack);
    // The red block is left out of the 1-bit picture, which holds only black and white.
    if (c.format != TPixelFormat::pf1bit) b.FillRect(5, 1, 9, 3, RGBColor(255, 0, 0));
    const Bytes f = Encode(b);
    // Byte 2 is the image type and byte 16 the pixel depth: 1 and 8 for palette formats, 2 and 24
    // for the rest.
    EXPECT_EQ(f[2], c.type);
    EXPECT_EQ(f[16], c.depth);
    TTGAFile file;
    DecodeTga(f, file);
    EXPECT_TRUE(PixelsAre(file.Bitmap, 9, 3, [&](int x, int y) { return b.Pixel(x, y); }));
  }
}

TEST(TgaWriter, BitmapsTooLargeForTheHeaderAreRefused) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  // A width of 65536 does not fit the header's 16-bit width field, so both writers must throw.
  b.SetSize(65536, 1);
  ScratchDir dir;
  TTGAFile file;
  file.SetBitmap(b);
  EXPECT_THROW(file.SaveToFile(dir.File("wide.tga")), EGraphicFormat);
  // The refusal must come before the file is created.
  EXPECT_FALSE(FileExists(dir.File("wide.tga")));
  EXPECT_THROW(SaveTarga(dir.File("wide2.tga"), b, 2), EGraphicFormat);
  EXPECT_FALSE(FileExists(dir.File("wide2.tga")));

  // 65535 still fits.
  b.SetSize(65535, 1);
  file.SetBitmap(b);
  file.SaveToFile(dir.File("ok.tga"));
  // Header, ID, a full 256-entry map and one byte per pixel for the widest 8-bit picture that is
  // accepted.
  EXPECT_EQ(ReadFile(dir.File("ok.tga")).size(), 18u + 44 + 768 + 65535);
}

TEST(TgaWriter, SaveToFileAndTheSaveDispatcher) {
  ScratchDir dir;
  TTGAFile file;
  file.SetBitmap(Rgb3x2());
  file.SaveToFile(dir.File("a.tga"));
  // Saving to disk must give the same bytes as saving to a stream. The dispatcher is given an
  // upper-case extension and must still choose TGA.
  EXPECT_EQ(ReadFile(dir.File("a.tga")), Encode(Rgb3x2()));
  SaveGraphicFile(Rgb3x2(), dir.File("b.TGA"));
  EXPECT_EQ(ReadFile(dir.File("b.TGA")), Encode(Rgb3x2()));
}

TEST(StandaloneTgaWriter, LayoutAndRelationToTheFileObject) {
  ScratchDir dir;
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(1 + x + 2 * y);
      p[1] = static_cast<std::uint8_t>(10 + x + 2 * y);
      p[2] = static_cast<std::uint8_t>(100 + x + 2 * y);
    }
  SaveTarga(dir.File("s.tga"), b, 2);
  const Bytes f = ReadFile(dir.File("s.tga"));
  // 18 + an 8-byte ID + 2 x 2 x 3 pixel bytes = 38.
  ASSERT_EQ(f.size(), 38u);
  // Matches the file object's header except for byte 0, the ID length.
  EXPECT_EQ(Header(f), (Bytes{8, 0, 2, 0, 0, 0, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20}));
  EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 26), (Bytes{'B', 'r', 'e', 'm', 't', 'o', 'x', 0x1A}));
  EXPECT_EQ(Bytes(f.begin() + 26, f.end()), (Bytes{1, 10, 100, 2, 11, 101, 3, 12, 102, 4, 13, 103}));

  // The file object's file is 36 bytes longer and differs only in the ID.
  const Bytes g = Encode(b);
  ASSERT_EQ(g.size(), f.size() + 36);
  // Byte 0 holds the longer ID's length. The rest of the header is equal, and the pixels follow at
  // an offset 36 bytes later.
  EXPECT_EQ(g[0], 44);
  EXPECT_EQ(Bytes(g.begin() + 1, g.begin() + 18), Bytes(f.begin() + 1, f.begin() + 18));
  EXPECT_EQ(Bytes(g.begin() + 62, g.end()), Bytes(f.begin() + 26, f.end()));

  TTGAFile back;
  back.LoadFromFile(dir.File("s.tga"));
  for (int y = 0; y < 2; ++y) EXPECT_EQ(RowBytes(back.Bitmap, y), RowBytes(b, y));
}

TEST(StandaloneTgaWriter, OtherBitmapsAreWrittenAsTheirColours) {
  ScratchDir dir;
  const TBitmap source = Indexed3x2();
  SaveTarga(dir.File("p.tga"), source, 2);
  TTGAFile back;
  back.LoadFromFile(dir.File("p.tga"));
  // The palette picture comes back as 24-bit, so the stand-alone writer wrote true colour rather
  // than a colour map, yet every colour matches.
  EXPECT_EQ(back.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(PixelsAre(back.Bitmap, 3, 2, [&](int x, int y) { return source.Pixel(x, y); }));
}

TEST(StandaloneTgaWriter, Failures) {
  ScratchDir dir;
  const TBitmap b = Rgb3x2();
  // Only kind 2 exists; nothing is created for another.
  EXPECT_THROW(SaveTarga(dir.File("k.tga"), b, 1), EGraphicFormat);
  EXPECT_FALSE(FileExists(dir.File("k.tga")));
  try {
    SaveTarga(dir.File("missing/dir/x.tga"), b, 2);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& e) {
    // The error message must name the file that could not be created.
    EXPECT_NE(std::string(e.what()).find("x.tga"), std::string::npos);
  }
  // An existing file is replaced.
  WriteFile(dir.File("old.tga"), Bytes(500, 7));
  SaveTarga(dir.File("old.tga"), b, 2);
  // 18-byte header, 8-byte ID and 18 pixel bytes: none of the 500 old bytes remain past the new
  // end.
  EXPECT_EQ(ReadFile(dir.File("old.tga")).size(), 18u + 8 + 18);
}

}  // namespace
}  // namespace velbix::test
