/*
 * Checks the PCX reader against files built byte by byte: the pcx test helpers write a 128-byte
 * header followed by already-encoded pixel data, Load hands the bytes to TPCXFile through a memory
 * stream, and each test inspects the resulting Bitmap's format, size, palette and pixels. The
 * cases cover run decoding, the trailing 256-entry palette, 16-entry header palettes and their
 * default, planar and true-colour layouts, truncated data, and headers that claim more than the
 * file holds. Two small stream classes check how read failures and non-memory streams are handled,
 * and the last test goes through LoadGraphicFile with real sample files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_pcx.h"
#include "formats/pcx/pcx_test_util.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix {
namespace {

using test::pcx::AppendPalette;
using test::pcx::BitPlanes;
using test::pcx::Colormap;
using test::pcx::Index8;
using test::pcx::Literal;
using test::pcx::MakePcx;
using test::pcx::Fields;

// The same TPCXFile can be loaded again, which later tests rely on.
void Load(TPCXFile& file, const std::vector<std::uint8_t>& bytes) {
  TMemoryStream s(bytes);
  file.LoadFromStream(s);
}

// Every index gets a distinct entry; Ramp(10) is red 10, green 245, blue 5.
TPaletteEntry Ramp(int i) {
  return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2), 0};
}

// What an untouched pixel holds: the fill of a bitmap sized like the reader sizes it.
TBitmap SizedLike(TPixelFormat format, int width, int height) {
  TBitmap b;
  b.SetPixelFormat(format);
  b.SetSize(width, height);
  return b;
}

TEST(PcxRead, PaletteImageWithPaddedLines) {
  // 3 x 2, each line padded to 4 bytes; the pad byte must not show.
  std::vector<std::uint8_t> data = {1, 2, 3, 9, 0xC4, 7};
  std::vector<std::uint8_t> file = MakePcx({.bytesPerLine = 4, .xmax = 2, .ymax = 1}, data);
  AppendPalette(file, Ramp);
  TPCXFile pcx;
  // Set before loading, so the final check shows that the reader clears it.
  pcx.Bitmap.IgnorePalette = true;
  Load(pcx, file);
  const TBitmap& b = pcx.Bitmap;
  ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(Index8(b, 0, 0), 1);
  EXPECT_EQ(Index8(b, 1, 0), 2);
  EXPECT_EQ(Index8(b, 2, 0), 3);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Index8(b, x, 1), 7);
  ASSERT_EQ(b.Palette().size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(b.Palette()[i], Ramp(i)) << i;
  EXPECT_FALSE(b.IgnorePalette);
}

struct RunCase {
  const char* name;
  int width;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> expected;
};

TEST(PcxRead, RunBytes) {
  // A byte of 0xC0 or more starts a run whose count is its low six bits and whose value is the
  // next byte: 0xC1 stores one 0xD0, 0xC0 stores nothing, 0xFF stores 63 copies.
  const std::vector<RunCase> cases = {
      {"run of one carries a high byte", 3, {0xC1, 0xD0, 0x41, 0x42}, {0xD0, 0x41, 0x42}},
      {"run of zero stores nothing", 3, {0xC0, 0x55, 1, 2, 3}, {1, 2, 3}},
      {"run fills the line", 3, {0xC3, 0xFF}, {0xFF, 0xFF, 0xFF}},
      {"longest run", 64, {0xFF, 0x11, 0x22}, [] {
         std::vector<std::uint8_t> v(63, 0x11);
         v.push_back(0x22);
         return v;
       }()},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPCXFile pcx;
    Load(pcx, MakePcx({.bytesPerLine = c.width, .xmax = c.width - 1, .ymax = 0}, c.data));
    ASSERT_EQ(pcx.Bitmap.Width(), c.width);
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(Index8(pcx.Bitmap, x, 0), c.expected[x]) << x;
  }
}

// The reader looks for the marker 12 at size - 769, right before the 768 palette bytes;
// overwriting it with 11 leaves the palette set before loading in place.
TEST(PcxRead, WithoutPaletteMarkerTheBitmapKeepsItsPalette) {
  const TPalette before = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  // Long enough to have a byte at size - 769, which is not the marker.
  std::vector<std::uint8_t> file = MakePcx({.bytesPerLine = 2, .xmax = 1, .ymax = 0}, {0, 1});
  AppendPalette(file, Ramp);
  file[file.size() - 769] = 11;
  // And a file too short to hold a palette at all.
  const std::vector<std::uint8_t> shortFile = MakePcx({.bytesPerLine = 2, .xmax = 1, .ymax = 0}, {0, 1});
  for (const std::vector<std::uint8_t>& bytes : {file, shortFile}) {
    TPCXFile pcx;
    pcx.Bitmap.SetPalette(before);
    Load(pcx, bytes);
    EXPECT_EQ(pcx.Bitmap.Palette(), before);
    // The pixel data is still read even though no palette was taken.
    EXPECT_EQ(Index8(pcx.Bitmap, 1, 0), 1);
  }
}

TEST(PcxRead, TrueColourPlanesAreRedGreenBlue) {
  // 2 x 1: red plane 200, 200 (as a run: 200 is above 0xC0), green 10, 11, blue 0, 1.
  TPCXFile pcx;
  // With three 8-bit planes each line holds bytesPerLine red bytes, then green, then blue, and a
  // pixel takes one byte from each.
  Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 2, .xmax = 1, .ymax = 0}, {0xC2, 200, 10, 11, 0, 1}));
  ASSERT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(200, 10, 0));
  EXPECT_EQ(pcx.Bitmap.Pixel(1, 0), RGBColor(200, 11, 1));

  // Only the red plane set: pure red.
  Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 2, .xmax = 1, .ymax = 0}, {0xC2, 0xFF, 0xC2, 0, 0xC2, 0}));
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(pcx.Bitmap.Pixel(1, 0), RGBColor(255, 0, 0));
}

TEST(PcxRead, AlphaPlaneIsSkipped) {
  // Four 8-bit planes (red, green, blue, alpha), as written for pictures with transparency.
  TPCXFile pcx;
  // The alpha bytes 0x80 and 0x7F leave no trace in the colours.
  Load(pcx, MakePcx({.planes = 4, .bytesPerLine = 1, .xmax = 0, .ymax = 1}, {1, 2, 3, 0x80, 4, 5, 6, 0x7F}));
  ASSERT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 1), RGBColor(4, 5, 6));
}

TEST(PcxRead, OriginOnlyPlacesTheEdges) {
  TPCXFile pcx;
  // Width is xmax - xmin + 1 = 10 and height 6 - 5 + 1 = 2; each line is one run of ten, 0xCA.
  Load(pcx, MakePcx({.bytesPerLine = 10, .xmin = 10, .ymin = 5, .xmax = 19, .ymax = 6}, {0xCA, 3, 0xCA, 4}));
  EXPECT_EQ(pcx.Bitmap.Width(), 10);
  EXPECT_EQ(pcx.Bitmap.Height(), 2);
  EXPECT_EQ(Index8(pcx.Bitmap, 9, 1), 4);
}

TEST(PcxRead, OnlyVersionFiveIsRead) {
  for (int version : {0, 2, 3, 4}) {
    TPCXFile pcx;
    try {
      Load(pcx, MakePcx({.version = version, .bytesPerLine = 4, .xmax = 3, .ymax = 2}, {0xC4, 1, 0xC4, 1, 0xC4, 1}));
      ADD_FAILURE() << "version " << version << " was read";
    } catch (const EGraphicFormat& e) {
      EXPECT_STREQ(e.what(), "Invalid PCX Version (Ver.5 needed)");
    }
    // The header was taken before the check.
    EXPECT_EQ(pcx.Bitmap.Width(), 4);
    EXPECT_EQ(pcx.Bitmap.Height(), 3);
    EXPECT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
  }
  TPCXFile empty;
  // An empty stream is refused with the same exception type.
  EXPECT_THROW(Load(empty, {}), EGraphicFormat);
}

TEST(PcxRead, RunPastThePlaneEndSpillsIntoTheNextPlane) {
  // Red plane: a run of 4 where the plane holds 2. Its excess takes the green
  // plane's place, the green data lands in the blue plane's place, and the blue
  // data is still consumed by this line. The second line starts after it.
  const std::vector<std::uint8_t> data = {0xC4, 0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  TPCXFile pcx;
  Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 2, .xmax = 1, .ymax = 1}, data));
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(0xAA, 0xAA, 1));
  EXPECT_EQ(pcx.Bitmap.Pixel(1, 0), RGBColor(0xAA, 0xAA, 2));
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 1), RGBColor(5, 7, 9));
  EXPECT_EQ(pcx.Bitmap.Pixel(1, 1), RGBColor(6, 8, 10));
}

TEST(PcxRead, DataEndingInsideALineStopsThere) {
  {
    // 8-bit 4 x 3: the second line ends after two pixels.
    TPCXFile pcx;
    Load(pcx, MakePcx({.bytesPerLine = 4, .xmax = 3, .ymax = 2}, {1, 2, 3, 4, 5, 0xC1}));
    const TBitmap fresh = SizedLike(TPixelFormat::pf8bit, 4, 3);
    const std::vector<std::vector<int>> expected = {
        {1, 2, 3, 4}, {5, Index8(fresh, 1, 1), Index8(fresh, 2, 1), Index8(fresh, 3, 1)}, {-1, -1, -1, -1}};
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Index8(pcx.Bitmap, x, y), expected[y][x] < 0 ? Index8(fresh, x, y) : expected[y][x]) << x << "," << y;
  }
  {
    // 24-bit 2 x 2: the first line ends inside its green plane; nothing of it is complete.
    TPCXFile pcx;
    Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 2, .xmax = 1, .ymax = 1}, {1, 2, 3}));
    const TBitmap fresh = SizedLike(TPixelFormat::pf24bit, 2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(pcx.Bitmap.Pixel(x, y), fresh.Pixel(x, y));
    // Ending inside the blue plane: the first pixel is whole.
    Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 2, .xmax = 1, .ymax = 1}, {1, 2, 3, 4, 5}));
    // Red 1, 2, green 3, 4, blue 5: only pixel 0 has all its channels, giving (1, 3, 5).
    EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(1, 3, 5));
    EXPECT_EQ(pcx.Bitmap.Pixel(1, 0), fresh.Pixel(1, 0));
  }
}

const std::vector<TPaletteEntry> kSixteen = {
    {0, 0, 0, 0},     {10, 20, 30, 0},   {200, 0, 0, 0},   {0, 200, 0, 0}, {0, 0, 200, 0},   {90, 90, 0, 0},
    {0, 90, 90, 0},   {90, 0, 90, 0},    {128, 128, 128, 0}, {255, 128, 0, 0}, {128, 255, 0, 0}, {0, 128, 255, 0},
    {255, 0, 128, 0}, {1, 2, 3, 0},      {250, 240, 230, 0}, {255, 255, 255, 0}};

TEST(PcxRead, PlanarPicturesUseTheHeaderPalette) {
  // 11 pixels (odd, more than one byte per plane) with every index the planes can hold.
  for (int planes : {2, 3, 4}) {
    SCOPED_TRACE(planes);
    std::vector<int> indices;
    for (int j = 0; j < 11; ++j) indices.push_back((j * 5 + 3) % (1 << planes));
    // Literal escapes any plane byte of 0xC0 or more with a run of one.
    std::vector<std::uint8_t> data = Literal(BitPlanes(indices, planes, 2));
    const std::vector<std::uint8_t> second = Literal(BitPlanes(std::vector<int>(11, (1 << planes) - 1), planes, 2));
    data.insert(data.end(), second.begin(), second.end());
    TPCXFile pcx;
    Load(pcx, MakePcx({.bits = 1, .planes = planes, .bytesPerLine = 2, .xmax = 10, .ymax = 1,
                       .colormap = Colormap(kSixteen)},
                      data));
    const TBitmap& b = pcx.Bitmap;
    ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
    ASSERT_EQ(b.Palette().size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.Palette()[i], kSixteen[i]) << i;
    for (int j = 0; j < 11; ++j) {
      const TPaletteEntry& e = kSixteen[indices[j]];
      EXPECT_EQ(b.Pixel(j, 0), RGBColor(e.peRed, e.peGreen, e.peBlue)) << j;
      const TPaletteEntry& last = kSixteen[(1 << planes) - 1];
      EXPECT_EQ(b.Pixel(j, 1), RGBColor(last.peRed, last.peGreen, last.peBlue)) << j;
    }
  }
}

TEST(PcxRead, MonochromePictures) {
  struct Case {
    const char* name;
    std::vector<TPaletteEntry> header;
    TColor zero, one;
  };
  const std::vector<Case> cases = {
      {"white first, as some writers store it", {{255, 255, 255, 0}, {0, 0, 0, 0}}, clWhite, clBlack},
      {"two colours", {{0, 0, 128, 0}, {255, 255, 0, 0}}, RGBColor(0, 0, 128), RGBColor(255, 255, 0)},
      {"empty header palette means black and white", {}, clBlack, clWhite},
  };
  // 10 x 1, bits 1011001110.
  const std::vector<int> bits = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0};
  // One plane of one bit: a clear bit shows header entry 0 and a set bit entry 1, whichever
  // colours those entries hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPCXFile pcx;
    Load(pcx, MakePcx({.bits = 1, .planes = 1, .bytesPerLine = 2, .xmax = 9, .ymax = 0,
                       .colormap = Colormap(c.header)},
                      Literal(BitPlanes(bits, 1, 2))));
    ASSERT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pf1bit);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(pcx.Bitmap.Pixel(j, 0), bits[j] ? c.one : c.zero) << j;
  }
}

// A header colormap left all zero selects DefaultPalette for 16 colours rather than sixteen
// blacks.
TEST(PcxRead, EmptySixteenColourPaletteMeansTheStandardColours) {
  std::vector<int> indices(16);
  for (int i = 0; i < 16; ++i) indices[i] = i;
  TPCXFile pcx;
  Load(pcx, MakePcx({.bits = 1, .planes = 4, .bytesPerLine = 2, .xmax = 15, .ymax = 0},
                    Literal(BitPlanes(indices, 4, 2))));
  const TPalette& standard = DefaultPalette(TPixelFormat::pf4bit);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(pcx.Bitmap.Pixel(i, 0), RGBColor(standard[i].peRed, standard[i].peGreen, standard[i].peBlue)) << i;
}

// Two bits in one plane is not decoded: the bitmap gets the header size and pfDevice format but
// nothing from the data, so pixel (3, 1) stays white.
TEST(PcxRead, OtherLayoutsGetOnlyTheirSize) {
  TPCXFile pcx;
  Load(pcx, MakePcx({.bits = 2, .planes = 1, .bytesPerLine = 2, .xmax = 6, .ymax = 2}, {0xC2, 0x1B}));
  EXPECT_EQ(pcx.Bitmap.Width(), 7);
  EXPECT_EQ(pcx.Bitmap.Height(), 3);
  EXPECT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(pcx.Bitmap.Pixel(3, 1), clWhite);
}

// Headers whose width or line length disagree with the data must load without throwing, and the
// height still follows ymax - ymin + 1, e.g. 4001 rows for the empty-lines case.
TEST(PcxRead, LyingHeadersStayInBounds) {
  struct Case {
    const char* name;
    Fields fields;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Case> cases = {
      {"picture wider than its lines", {.bytesPerLine = 2, .xmax = 299, .ymax = 3}, {0xFF, 9, 0xFF, 8, 1}},
      {"true colour wider than its lines", {.planes = 3, .bytesPerLine = 1, .xmax = 99, .ymax = 2}, {0xFF, 9, 1, 2}},
      {"planar wider than its lines", {.bits = 1, .planes = 4, .bytesPerLine = 1, .xmax = 99, .ymax = 2}, {0xFF, 9}},
      {"empty lines", {.bytesPerLine = 0, .xmax = 4, .ymax = 4000}, {1, 2, 3}},
      {"long lines, little data", {.bits = 1, .planes = 4, .bytesPerLine = 65535, .xmax = 15, .ymax = 9}, {0xFF, 1}},
      {"edges the wrong way round", {.bytesPerLine = 4, .xmin = 50, .xmax = 10, .ymax = 3}, {0xFF, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPCXFile pcx;
    EXPECT_NO_THROW(Load(pcx, MakePcx(c.fields, c.data)));
    EXPECT_EQ(pcx.Bitmap.Height(), c.fields.ymax - c.fields.ymin + 1);
  }
  // A picture wider than its lines shows the decoded bytes and zeros beyond them.
  TPCXFile wide;
  Load(wide, MakePcx({.bytesPerLine = 2, .xmax = 9, .ymax = 0}, {5, 6}));
  // Only bytesPerLine = 2 bytes exist per line, so pixels 2 to 9 read 0.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Index8(wide.Bitmap, x, 0), x == 0 ? 5 : x == 1 ? 6 : 0) << x;
}

// The header claims a 65536 x 65536 true-colour picture with no data behind it; loading must
// report EOutOfMemory.
TEST(PcxRead, HugeSizesInTinyFilesFailWithoutExhaustingMemory) {
  TPCXFile pcx;
  EXPECT_THROW(Load(pcx, MakePcx({.planes = 3, .bytesPerLine = 65535, .xmax = 65535, .ymax = 65535}, {})),
               EOutOfMemory);
}

// Serves the header and fails on any larger read.
class FailingStream : public TStream {
 public:
  explicit FailingStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // Requests over 128 bytes throw EReadError, so the 128-byte header read succeeds while a
    // larger pixel-data read fails.
    if (count > 128) throw EReadError();
    // Clipped to what is left; at the end of the bytes it returns 0.
    const std::size_t n = std::min(count, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, static_cast<std::uint8_t*>(buffer));
    pos_ += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    // The new position is clamped to 0..Size, whatever the origin.
    const std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : Size();
    pos_ = static_cast<std::size_t>(std::clamp<std::int64_t>(base + offset, 0, Size()));
    return static_cast<std::int64_t>(pos_);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

TEST(PcxRead, FailureWhileDecodingBecomesPcxError) {
  // Pixel data longer than the header, so that reading it fails.
  FailingStream s(MakePcx({.planes = 3, .bytesPerLine = 100, .xmax = 99, .ymax = 0}, std::vector<std::uint8_t>(300, 1)));
  TPCXFile pcx;
  try {
    pcx.LoadFromStream(s);
    ADD_FAILURE() << "no error";
  } catch (const EGraphicFormat& e) {
    EXPECT_STREQ(e.what(), "PCX Error");
  }
}

TEST(PcxRead, AnyStreamReadsLikeAMemoryStream) {
  // A stream that is not a memory stream, handing out its bytes in small pieces.
  class PlainStream : public FailingStream {
   public:
    using FailingStream::FailingStream;
    std::size_t Read(void* buffer, std::size_t count) override {
      // Caps every request at 128, so reads never throw but may return fewer bytes than asked.
      return FailingStream::Read(buffer, std::min<std::size_t>(count, 128));
    }
  };
  const std::vector<std::uint8_t> bytes = MakePcx({.planes = 3, .bytesPerLine = 1, .xmax = 0, .ymax = 0}, {7, 8, 9});
  PlainStream s(bytes);
  TPCXFile pcx;
  pcx.LoadFromStream(s);
  EXPECT_EQ(pcx.Bitmap.Pixel(0, 0), RGBColor(7, 8, 9));
}

TEST(PcxRead, SamplesAndDispatcher) {
  // netpbm's 256-colour stripes equal the BMP stripes of the same picture.
  TBitmap pcx, bmp;
  // LoadGraphicFile picks the PCX reader from the extension; the stripes sample must match the BMP
  // of the same picture in palette size, dimensions and every pixel.
  LoadGraphicFile(pcx, test::Sample("pcx_pal8_stripes.pcx"));
  bmp.LoadFromFile(test::Sample("bmp_pal8_stripes.bmp"));
  ASSERT_EQ(pcx.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(pcx.Palette().size(), 256u);
  ASSERT_EQ(pcx.Width(), 64);
  ASSERT_EQ(pcx.Height(), 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(pcx.Pixel(x, y), bmp.Pixel(x, y)) << x << "," << y;

  // The extension is matched without regard to case.
  test::ScratchDir dir;
  const std::string upper = dir.File("RINGS.PCX");
  // The copy keeps the sample's bytes; only its name changes.
  test::WriteFile(upper, test::ReadFile(test::Sample("pcx_rgb24_rings.pcx")));
  TBitmap rings;
  LoadGraphicFile(rings, upper);
  EXPECT_EQ(rings.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(rings.Width(), 100);
  EXPECT_EQ(rings.Height(), 80);
}

}  // namespace
}  // namespace velbix
