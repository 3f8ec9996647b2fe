// TIFF layouts from the field, made by libtiff's tools and ImageMagick
// (tests/data/tiff/make_fixtures.sh): each loads to what libtiff decodes from
// it, colour samples wider than 8 bits reduced to their most significant
// byte; layouts the reader cannot show are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/gfx_compression.h"
#include "formats/gfx_files.h"
#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "imaging/gfx_basedef.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

std::string Fixture(const std::string& name) { return std::string(VELBIX_TEST_DATA_DIR) + "/tiff/" + name; }

// The reference decode as RGB bytes (CMYK through the reader's own ink formula).
Bytes ReferenceRGB(const std::string& name, int& width, int& height) {
  const Bytes all = ReadBytes(Fixture(name + ".ref"));
  const auto nl = std::find(all.begin(), all.end(), '\n');
  if (nl == all.end()) return {};
  char mode[8] = {};
  if (std::sscanf(std::string(all.begin(), nl).c_str(), "%7s %d %d", mode, &width, &height) != 3) return {};
  const Bytes px(nl + 1, all.end());
  const std::string m = mode;
  Bytes out;
  if (m == "RGB") return px;
  if (m == "L") {
    for (std::uint8_t v : px) out.insert(out.end(), {v, v, v});
  } else if (m == "CMYK") {
    for (std::size_t i = 0; i + 4 <= px.size(); i += 4) {
      const TRGBTriple c = CMYKToRGB(px[i], px[i + 1], px[i + 2], px[i + 3]);
      out.insert(out.end(), {c.Red, c.Green, c.Blue});
    }
  }
  return out;
}

struct FieldCase {
  const char* name;
  TPixelFormat format;
};

class TiffFieldFiles : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TiffFieldFiles, DecodeToWhatLibtiffDecodes) {
  const FieldCase& c = GetParam();
  int w = 0, h = 0;
  const Bytes want = ReferenceRGB(c.name, w, h);
  ASSERT_EQ(want.size(), static_cast<std::size_t>(w) * h * 3) << c.name;
  TTIFFFile f;
  f.LoadFromFile(Fixture(std::string(c.name) + ".tif"));
  ASSERT_EQ(f.Bitmap.Width(), w);
  ASSERT_EQ(f.Bitmap.Height(), h);
  EXPECT_EQ(f.Bitmap.PixelFormat(), c.format);
  const Bytes got = RGBOf(f.Bitmap);
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(int{got[i]} - int{want[i]});
    if (d > worst) worst = d, at = i;
  }
  EXPECT_EQ(worst, 0) << "pixel " << at / 3 % w << "," << at / 3 / w << " sample " << at % 3;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffFieldFiles,
    ::testing::Values(
        // LZW and Deflate, with and without the predictor (8- and 16-bit), both byte orders.
        FieldCase{"rgb8_lzw", TPixelFormat::pf24bit}, FieldCase{"rgb8_lzw_predictor", TPixelFormat::pf24bit},
        FieldCase{"grey8_lzw_predictor_be", TPixelFormat::pf8bit},
        FieldCase{"rgb8_deflate", TPixelFormat::pf24bit},
        FieldCase{"rgb8_deflate_32946", TPixelFormat::pf24bit},
        FieldCase{"rgb8_deflate_predictor", TPixelFormat::pf24bit},
        FieldCase{"rgb16_lzw_predictor_be", TPixelFormat::pf24bit},
        FieldCase{"rgb16_deflate_predictor", TPixelFormat::pf24bit},
        FieldCase{"grey16_lzw_predictor", TPixelFormat::pf8bit},
        FieldCase{"palette8_lzw", TPixelFormat::pf8bit},
        FieldCase{"bilevel_lsb2msb_lzw", TPixelFormat::pf1bit},
        FieldCase{"cmyk16_lzw", TPixelFormat::pf24bit},
        // Planes and tiles, whole and cut at the picture's edges.
        FieldCase{"rgb8_planar", TPixelFormat::pf24bit},
        FieldCase{"rgb8_planar_lzw_predictor", TPixelFormat::pf24bit},
        FieldCase{"rgb16_planar", TPixelFormat::pf24bit}, FieldCase{"rgb8_tiled", TPixelFormat::pf24bit},
        FieldCase{"rgb8_tiled_edges_lzw", TPixelFormat::pf24bit},
        FieldCase{"rgb8_tiled_planar_deflate", TPixelFormat::pf24bit},
        FieldCase{"grey16_tiled_lzw", TPixelFormat::pf8bit},
        // Wide and narrow samples.
        FieldCase{"rgb16", TPixelFormat::pf24bit}, FieldCase{"rgb32", TPixelFormat::pf24bit},
        FieldCase{"grey2", TPixelFormat::pf4bit},
        // JPEG: YCbCr with subsampling, RGB, tiles, grey, JPEGTables or not.
        FieldCase{"rgb8_jpeg_magick", TPixelFormat::pf24bit},
        FieldCase{"rgb8_jpeg_ycbcr", TPixelFormat::pf24bit},
        FieldCase{"rgb8_jpeg_rgb", TPixelFormat::pf24bit},
        FieldCase{"rgb8_jpeg_tiled", TPixelFormat::pf24bit},
        FieldCase{"grey8_jpeg", TPixelFormat::pf8bit}),
    [](const ::testing::TestParamInfo<FieldCase>& i) { return std::string(i.param.name); });

TEST(TiffFieldFilesRefused, LayoutsTheReaderCannotShowFailTheLoad) {
  for (const char* name : {"refused_float", "refused_grey_alpha", "refused_g4", "refused_rgb4"}) {
    TTIFFFile f;
    EXPECT_THROW(f.LoadFromFile(Fixture(std::string(name) + ".tif")), EGraphicFormat) << name;
    TBitmap b;
    EXPECT_THROW(LoadGraphicFile(b, Fixture(std::string(name) + ".tif")), EGraphicFormat) << name;
  }
}

}  // namespace
}  // namespace velbix
