// Files made by independent encoders (the shared samples, and files that
// ImageMagick and libtiff's tiffcp make here) load to the pixels those
// encoders stored, as PIL decodes them or as computed from the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gfx_tiff.h"
#include "imaging/gfx_basedef.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// Checks that TIFF files written by other encoders load to the pixels those encoders stored.
// Shared samples are compared with a pattern computed here, with fixed palette entries, or with
// PIL's decode through PilDecode. Other files start as a binary PPM of SourcePixels, written in
// SetUp, which ImageMagick converts (Make) and tiffcp rewrites (Copy) inside a per-test Scratch
// directory. CMYK is checked by passing PIL's raw CMYK samples through CMYKToRGB, so these tests
// cover the reader's layouts and not its ink formula. Tests that need PIL or the tools skip when
// those are absent.
std::string SamplePath(const std::string& name) { return std::string(VELBIX_SAMPLES_DIR) + "/" + name; }

// Our colours against PIL's RGB conversion of the same file.
void ExpectSameAsPil(const std::string& file, const Scratch& dir, TPixelFormat format) {
  TTIFFFile f;
  f.LoadFromFile(file);
  EXPECT_EQ(f.Bitmap.PixelFormat(), format) << file;
  PilImage img;
  // An ASSERT in this void helper returns only from the helper, so the calling test goes on with
  // its next file.
  ASSERT_TRUE(PilDecode(file, dir.File("pil.out"), img, "RGB")) << file;
  ASSERT_EQ(f.Bitmap.Width(), img.width) << file;
  ASSERT_EQ(f.Bitmap.Height(), img.height) << file;
  // Comparing with == inside EXPECT_TRUE prints only the file name on failure, not both byte
  // arrays.
  EXPECT_TRUE(RGBOf(f.Bitmap) == img.bytes) << file;
}

// The CMYK samples as PIL reads them, converted with our formula.
Bytes CMYKExpected(const std::string& file, const Scratch& dir) {
  PilImage img;
  // An empty result means PIL failed or did not read the file as CMYK; callers assert non-empty,
  // which turns both cases into a failure.
  if (!PilDecode(file, dir.File("pil.out"), img) || img.mode != "CMYK") return {};
  Bytes out;
  // Only whole four-byte C, M, Y, K groups are converted; a trailing partial group is dropped.
  for (std::size_t i = 0; i + 4 <= img.bytes.size(); i += 4) {
    const TRGBTriple c = CMYKToRGB(img.bytes[i], img.bytes[i + 1], img.bytes[i + 2], img.bytes[i + 3]);
    out.insert(out.end(), {c.Red, c.Green, c.Blue});
  }
  return out;
}

// The first three checks need no external decoder, so they run before the PIL skip below.
TEST(TiffSamples, LoadToWhatTheirEncodersStored) {
  // Computed pattern: red = x XOR y, green = 2x, blue = 3y.
  TTIFFFile xorFile;
  xorFile.LoadFromFile(SamplePath("tif_packbits_be_xor.tif"));
  ASSERT_EQ(xorFile.Bitmap.Width(), 96);
  ASSERT_EQ(xorFile.Bitmap.Height(), 64);
  // The XOR sample is stored in Motorola order, so this also covers big-endian strips.
  EXPECT_TRUE(xorFile.BigEndian());
  // At x = 5, y = 3 the pixel must be (6, 10, 9); with x below 96 and y below 64 no sample passes
  // 255, so the casts never wrap.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      ASSERT_EQ(xorFile.Bitmap.Pixel(x, y), RGBColor(static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(2 * x),
                                                     static_cast<std::uint8_t>(3 * y)))
          << x << "," << y;

  TTIFFFile grey4;
  grey4.LoadFromFile(SamplePath("tif_grey4_rings.tif"));
  ASSERT_EQ(grey4.Bitmap.PixelFormat(), TPixelFormat::pf4bit);
  // Level 15 of the 4-bit grey palette is 15 * 16 = 240, not 255.
  EXPECT_EQ(grey4.Bitmap.Palette()[15], (TPaletteEntry{240, 240, 240, 0}));

  TTIFFFile bilevel;
  bilevel.LoadFromFile(SamplePath("tif_bilevel_rings.tif"));
  ASSERT_EQ(bilevel.Bitmap.PixelFormat(), TPixelFormat::pf1bit);
  EXPECT_EQ(bilevel.Bitmap.Palette(), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));

  // Everything from here on uses PIL, so the PIL comparisons and the CMYK sample are all skipped
  // without it.
  if (!HavePIL()) GTEST_SKIP() << "PIL is not installed";
  Scratch dir;
  ExpectSameAsPil(SamplePath("tif_rgb_wheel.tif"), dir, TPixelFormat::pf24bit);
  ExpectSameAsPil(SamplePath("tif_grey_miniswhite.tif"), dir, TPixelFormat::pf8bit);
  ExpectSameAsPil(SamplePath("tif_bilevel_rings.tif"), dir, TPixelFormat::pf1bit);
  ExpectSameAsPil(SamplePath("tif_palette_stripes.tif"), dir, TPixelFormat::pf8bit);

  // 4-bit grey: PIL widens level k to 17k, our palette shows 16k.
  PilImage img;
  // Level 9 reads 153 from PIL; 153 / 17 * 16 gives the 144 the palette must show. The L decode
  // has one byte per pixel, 50 x 40.
  ASSERT_TRUE(PilDecode(SamplePath("tif_grey4_rings.tif"), dir.File("pil.out"), img, "L"));
  ASSERT_EQ(img.bytes.size(), 50u * 40u);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x)
      ASSERT_EQ(RedOf(grey4.Bitmap.Pixel(x, y)), img.bytes[y * 50 + x] / 17 * 16) << x << "," << y;

  TTIFFFile cmyk;
  cmyk.LoadFromFile(SamplePath("tif_cmyk_wheel.tif"));
  const Bytes want = CMYKExpected(SamplePath("tif_cmyk_wheel.tif"), dir);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(RGBOf(cmyk.Bitmap) == want);
}

// A 37 x 23 source picture written as a binary PPM.
Bytes SourcePixels() {
  // The 37 x 23 pixels give 2553 bytes in row order; pixel (1, 1) is (7 ^ 11 = 12, 6, 246), and no
  // product passes 255.
  Bytes rgb;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>((x * 7) ^ (y * 11)), static_cast<std::uint8_t>(x * 6),
                             static_cast<std::uint8_t>(255 - y * 9)});
  return rgb;
}

class TiffMadeByTools : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also skips the test body; the header's 37 x 23 must match SourcePixels so
  // the PPM holds exactly those bytes.
  void SetUp() override {
    if (!HaveTool("/usr/bin/convert") || !HaveTool("/usr/bin/tiffcp")) GTEST_SKIP() << "ImageMagick or tiffcp missing";
    const std::string header = "P6\n37 23\n255\n";
    Bytes ppm(header.begin(), header.end());
    const Bytes px = SourcePixels();
    ppm.insert(ppm.end(), px.begin(), px.end());
    WriteBytes(dir_.File("src.ppm"), ppm);
  }
  std::string Make(const std::string& name, const std::string& options) {
    const std::string out = dir_.File(name);
    // A failed command is recorded, but the path is still returned and the load that follows fails
    // on its own.
    EXPECT_EQ(Shell("/usr/bin/convert " + dir_.File("src.ppm") + " " + options + " " + out), 0) << options;
    return out;
  }
  std::string Copy(const std::string& from, const std::string& name, const std::string& options) {
    const std::string out = dir_.File(name);
    // tiffcp takes its options before the input and output paths.
    EXPECT_EQ(Shell("/usr/bin/tiffcp " + options + " " + from + " " + out), 0) << options;
    return out;
  }
  Scratch dir_;
};

TEST_F(TiffMadeByTools, TiffcpByteOrdersCompressionsAndStrips) {
  const std::string base = Make("base.tif", "-depth 8 -compress None");
  const Bytes want = SourcePixels();
  // The 32 copies each overwrite copy.tif; with 23 rows, "-r 4" leaves a short last strip of 3
  // rows, "-r 23" fits one strip exactly and "-r 100" declares more rows than the picture has.
  for (const char* order : {"-L", "-B"})
    for (const char* comp : {"none", "packbits"})
      for (const char* rows : {"-r 1", "-r 4", "-r 23", "-r 100"})
        for (const char* pred : {"", "-p contig"}) {
          const std::string opts = std::string(order) + " -c " + comp + " " + rows + " " + pred;
          const std::string file = Copy(base, "copy.tif", opts);
          TTIFFFile f;
          f.LoadFromFile(file);
          ASSERT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf24bit) << opts;
          EXPECT_TRUE(RGBOf(f.Bitmap) == want) << opts;
        }
  // A grey picture with the horizontal predictor (8-bit samples).
  const std::string grey = Make("grey.tif", "-colorspace Gray -depth 8 -compress None");
  TTIFFFile plain;
  plain.LoadFromFile(grey);
  // The plain grey load is the reference that each byte-order copy must match.
  for (const char* order : {"-L", "-B"}) {
    TTIFFFile f;
    f.LoadFromFile(Copy(grey, "gp.tif", std::string(order) + " -c none -r 5"));
    EXPECT_TRUE(RGBOf(f.Bitmap) == RGBOf(plain.Bitmap)) << order;
  }
}

TEST_F(TiffMadeByTools, ImageMagickKinds) {
  if (!HavePIL()) GTEST_SKIP() << "PIL is not installed";
  ExpectSameAsPil(Make("pal.tif", "-colors 40 -type Palette -depth 8 -compress None"), dir_, TPixelFormat::pf8bit);
  // Twelve colours at depth 4 must come out as a 4-bit palette bitmap, forty colours as 8-bit.
  ExpectSameAsPil(Make("pal4.tif", "-colors 12 -type Palette -depth 4 -compress None"), dir_, TPixelFormat::pf4bit);
  ExpectSameAsPil(Make("grey.tif", "-colorspace Gray -depth 8 -compress None"), dir_, TPixelFormat::pf8bit);
  ExpectSameAsPil(Make("bw.tif", "-type Bilevel -depth 1 -compress None"), dir_, TPixelFormat::pf1bit);
  ExpectSameAsPil(Make("rgbpb.tif", "-depth 8 -compress RLE"), dir_, TPixelFormat::pf24bit);

  // RGB plus alpha: the colours, alpha dropped.
  TTIFFFile rgba;
  rgba.LoadFromFile(Make("rgba.tif", "-alpha set -channel A -evaluate set 50% +channel -depth 8 -compress None"));
  EXPECT_EQ(rgba.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  // Alpha is set to half on every pixel, yet the colours must equal the source exactly because
  // alpha is dropped.
  EXPECT_TRUE(RGBOf(rgba.Bitmap) == SourcePixels());

  // CMYK through our own formula, from the samples PIL reads.
  const std::string cmykFile = Make("cmyk.tif", "-colorspace CMYK -depth 8 -compress None");
  TTIFFFile cmyk;
  cmyk.LoadFromFile(cmykFile);
  const Bytes want = CMYKExpected(cmykFile, dir_);
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(RGBOf(cmyk.Bitmap) == want);

  // 16-bit grey keeps the high byte of each sample, in either byte order.
  const std::string g16 = Make("g16.tif", "-colorspace Gray -depth 16 -compress None");
  for (const char* order : {"-L", "-B"}) {
    const std::string file = Copy(g16, "g16c.tif", std::string(order) + " -c none");
    TTIFFFile f;
    f.LoadFromFile(file);
    ASSERT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf8bit);
    PilImage img;
    ASSERT_TRUE(PilDecode(file, dir_.File("pil.out"), img)) << order;
    // 37 x 23 samples of two bytes each make 1702 bytes.
    ASSERT_EQ(img.bytes.size(), 37u * 23u * 2u) << img.mode;
    // PIL names big-endian 16-bit grey "I;16B"; in the other order the high byte is the second of
    // each pair.
    const bool big = img.mode == "I;16B";
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(RedOf(f.Bitmap.Pixel(x, y)), img.bytes[2 * (y * 37 + x) + (big ? 0 : 1)]) << order;
  }
}

}  // namespace
}  // namespace velbix
