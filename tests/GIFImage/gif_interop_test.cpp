// GIF files made by independent encoders (ImageMagick, giflib, PIL, netpbm)
// load to the expected picture: the logical screen, the first frame at the
// origin when it covers the screen and at its position on white otherwise,
// every pixel in its table colour. The expected pictures were made with PIL
// by data/make_fixtures.py.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "velbix_portable.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace velbix {
namespace {

// The expected PNGs sit in a data directory beside this source file, found through __FILE__.
const std::string kData = (std::filesystem::path(__FILE__).parent_path() / "data").string() + "/";
// Sample GIFs come from the directory named by VELBIX_SAMPLES_DIR.
const std::string kSamples = std::string(VELBIX_SAMPLES_DIR) + "/";

struct Expected {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

Expected ReadPng(const std::string& path) {
  Expected e;
  int channels = 0;
  // Asking for 3 channels makes stb_image convert any PNG to packed RGB. The deleter frees that
  // buffer on every path.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(stbi_load(path.c_str(), &e.width, &e.height, &channels, 3),
                                                 stbi_image_free);
  // A PNG that cannot be read leaves a 0x0 picture, so the size checks below fail as well.
  if (!data) ADD_FAILURE() << "cannot read " << path;
  else e.rgb.assign(data.get(), data.get() + static_cast<std::size_t>(e.width) * e.height * 3);
  return e;
}

struct Fixture {
  const char* gif;
  const char* png;
};

class GIFInterop : public ::testing::TestWithParam<Fixture> {};

TEST_P(GIFInterop, LoadsToTheExpectedPicture) {
  const Fixture& f = GetParam();
  const Expected expected = ReadPng(kData + f.png);
  TBitmap bitmap;
  // The loader picks the format from the file itself; the result must be a 24-bit bitmap.
  LoadGraphicFile(bitmap, f.gif);
  ASSERT_EQ(bitmap.Width(), expected.width);
  ASSERT_EQ(bitmap.Height(), expected.height);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  int wrong = 0;
  // Only the first five wrong pixels are reported.
  for (int y = 0; y < expected.height && wrong < 5; ++y)
    for (int x = 0; x < expected.width && wrong < 5; ++x) {
      const std::uint8_t* e = expected.rgb.data() + 3 * (static_cast<std::size_t>(y) * expected.width + x);
      // The PNG holds red, green, blue in that order; RGBColor builds the TColor that Pixel is
      // compared with.
      const TColor want = RGBColor(e[0], e[1], e[2]);
      if (bitmap.Pixel(x, y) != want) {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << bitmap.Pixel(x, y) << " instead of " << want;
      }
    }
}

std::string Data(const char* name) { return kData + name; }
std::string Sample(const char* name) { return kSamples + name; }

// Paths are kept in static strings so the fixture table can hold pointers.
const std::vector<std::string>& Paths() {
  // The order here must match the fixture list below, which pairs each entry by position with its
  // PNG.
  static const std::vector<std::string> paths{
      Data("im_photo.gif"),        Data("im_interlaced.gif"),           Data("giflib_rgb.gif"),
      Data("giflib_small.gif"),    Data("pil_two_colours.gif"),         Data("pil_transparent.gif"),
      Sample("gif_stripes.gif"),   Sample("gif_offset_transparent.gif"), Sample("gif_two_frames.gif"),
      Sample("gif_interlaced_rings.gif")};
  return paths;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, GIFInterop,
    ::testing::Values(Fixture{Paths()[0].c_str(), "im_photo.png"}, Fixture{Paths()[1].c_str(), "im_interlaced.png"},
                      Fixture{Paths()[2].c_str(), "giflib_rgb.png"}, Fixture{Paths()[3].c_str(), "giflib_small.png"},
                      Fixture{Paths()[4].c_str(), "pil_two_colours.png"},
                      Fixture{Paths()[5].c_str(), "pil_transparent.png"},
                      Fixture{Paths()[6].c_str(), "sample_gif_stripes.png"},
                      Fixture{Paths()[7].c_str(), "sample_gif_offset_transparent.png"},
                      Fixture{Paths()[8].c_str(), "sample_gif_two_frames.png"},
                      Fixture{Paths()[9].c_str(), "sample_gif_interlaced_rings.png"}),
    [](const ::testing::TestParamInfo<Fixture>& info) {
      std::string name = info.param.png;
      // Drops the four characters of ".png" so each test is named after its picture.
      name = name.substr(0, name.size() - 4);
      return name;
    });

TEST(GIFInteropExports, BitmapHandleHoldsThePicture) {
  for (const auto& [gif, png] : {std::pair{Sample("gif_offset_transparent.gif"), "sample_gif_offset_transparent.png"},
                                 std::pair{Data("im_interlaced.gif"), "im_interlaced.png"}}) {
    const Expected expected = ReadPng(kData + png);
    // A positive result is a bitmap handle; anything else fails the test for that file.
    const std::int32_t handle = VXLoadImageX(gif.c_str(), nullptr, 0, 0);
    ASSERT_GT(handle, 0) << gif;
    std::int32_t w = 0, h = 0;
    ASSERT_EQ(VXGetBitmapSize(static_cast<VXHBITMAP>(handle), &w, &h), 1);
    EXPECT_EQ(w, expected.width);
    EXPECT_EQ(h, expected.height);
    // Four bytes per pixel, compared as blue, green and red with the fourth byte unchecked, so PNG
    // red is matched against byte 2.
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w) * h * 4);
    ASSERT_EQ(VXGetBitmapPixels(static_cast<VXHBITMAP>(handle), bgrx.data(), static_cast<std::uint32_t>(bgrx.size())), 1);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i)
      if (bgrx[4 * i + 2] != expected.rgb[3 * i] || bgrx[4 * i + 1] != expected.rgb[3 * i + 1] ||
          bgrx[4 * i] != expected.rgb[3 * i + 2])
        ++mismatches;
    EXPECT_EQ(mismatches, 0u) << gif;
    // Each handle is released before the next file is loaded.
    VXDeleteBitmap(static_cast<VXHBITMAP>(handle));
  }
}

}  // namespace
}  // namespace velbix
