// The five effect exports: a bitmap handle in, a 24-bit BMP file out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "save_test_util.h"
#include "velbix.h"

namespace velbix::test {
namespace {

// Distinct colours for pictures up to 256 x 256: red = x, green = y.
RgbImage Coordinates(int w, int h) {
  // Blue stays 77 everywhere; the byte casts wrap past 255, so colours repeat beyond 256 pixels on
  // either axis.
  RgbImage img{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      img.rgb.push_back(static_cast<std::uint8_t>(x));
      img.rgb.push_back(static_cast<std::uint8_t>(y));
      img.rgb.push_back(77);
    }
  return img;
}

// One row of chosen colours.
RgbImage Row(const std::vector<std::vector<std::uint8_t>>& colours) {
  RgbImage img{static_cast<int>(colours.size()), 1, {}};
  for (const auto& c : colours) img.rgb.insert(img.rgb.end(), c.begin(), c.end());
  return img;
}

std::vector<std::uint8_t> Px(const RgbImage& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return {p[0], p[1], p[2]};
}

// The spray a caller predicts from the generator's state.
RgbImage PredictSpray(const RgbImage& src, std::uint32_t amount, std::uint32_t& state) {
  // Each draw advances a 32-bit linear congruential state, wrapping modulo 2^32, and scales it to
  // [0, n) with the top 32 bits of state * n; for n = 0 or 1 the result is always 0.
  auto draw = [&](std::uint32_t n) {
    state = state * 134775813u + 1u;
    return static_cast<std::int64_t>((std::uint64_t{state} * n) >> 32);
  };
  RgbImage out{src.width, src.height, std::vector<std::uint8_t>(src.rgb.size(), 255)};
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      // Three draws per pixel, in this order: a radius r, then p and q in [0, 2r); the source lies
      // r - p and r - q away, so amount 0 or 1 gives r = 0 and an exact copy.
      const std::int64_t r = draw(amount), p = draw(2 * static_cast<std::uint32_t>(r)),
                         q = draw(2 * static_cast<std::uint32_t>(r));
      const std::int64_t sx = x + r - p, sy = y + r - q;
      if (sx < 0 || sx >= src.width || sy < 0 || sy >= src.height) continue;
      std::copy_n(src.At(static_cast<int>(sx), static_cast<int>(sy)), 3,
                  out.rgb.data() + (static_cast<std::size_t>(y) * src.width + x) * 3);
    }
  return out;
}

class EffectExports : public HandleExportTest {
 protected:
  // Runs an export on a fresh handle of `picture`, checks the handle is gone,
  // and reads the result file (a 24-bit BMP whatever the name).
  int32_t Run(const std::function<int32_t(const char*, VXHBITMAP)>& effect, const RgbImage& picture,
              const std::string& name, RgbImage* result = nullptr) {
    // A new handle per call because the export consumes it; the size query returning 0 below
    // confirms it was destroyed, on success and on failure alike.
    const VXHBITMAP handle = MakeHandle24(picture);
    EXPECT_NE(handle, 0u);
    const int32_t r = effect(out_.File(name).c_str(), handle);
    int32_t w, h;
    EXPECT_EQ(VXGetBitmapSize(handle, &w, &h), 0) << name << ": the handle still lives";
    if (result) {
      EXPECT_TRUE(ParseBmp24(ReadFile(out_.File(name)), *result)) << name << " is no 24-bit BMP file";
    }
    return r;
  }

};

TEST_F(EffectExports, GreyNegativeAndGammaValues) {
  const RgbImage pic = Row({{255, 0, 0}, {10, 20, 30}, {1, 64, 128}, {200, 255, 0}});
  RgbImage grey, neg, gamma;
  // The expected greys equal (max + min) / 2 rounded down, e.g. (1 + 128) / 2 = 64 and (255 + 0) /
  // 2 = 127.
  ASSERT_EQ(Run([](const char* f, VXHBITMAP b) { return VXGrayScale(0, f, b); }, pic, "grey.bmp", &grey), 1);
  ASSERT_EQ(Run([](const char* f, VXHBITMAP b) { return VXNegativ(-7, f, b); }, pic, "neg.bmp", &neg), 1);
  ASSERT_EQ(Run([](const char* f, VXHBITMAP b) { return VXGamma(12345, f, b, 2); }, pic, "gamma.jpg", &gamma), 1);
  EXPECT_EQ(Px(grey, 0, 0), (std::vector<std::uint8_t>{127, 127, 127}));
  EXPECT_EQ(Px(grey, 1, 0), (std::vector<std::uint8_t>{20, 20, 20}));
  EXPECT_EQ(Px(grey, 2, 0), (std::vector<std::uint8_t>{64, 64, 64}));
  // Negative is 255 - v per channel: (10, 20, 30) becomes (245, 235, 225).
  EXPECT_EQ(Px(neg, 1, 0), (std::vector<std::uint8_t>{245, 235, 225}));
  EXPECT_EQ(Px(neg, 3, 0), (std::vector<std::uint8_t>{55, 0, 255}));
  // The ".jpg" name still gets a BMP file (read above); exponent 2.0.
  EXPECT_EQ(Px(gamma, 2, 0), (std::vector<std::uint8_t>{0, 16, 64}));
  // These values fit 255 * (v / 255)^2 rounded to nearest: 200 gives 156.9 -> 157, 30 gives 3.5 ->
  // 4, 64 gives 16.06 -> 16.
  EXPECT_EQ(Px(gamma, 3, 0), (std::vector<std::uint8_t>{157, 255, 0}));
  EXPECT_EQ(Px(gamma, 1, 0), (std::vector<std::uint8_t>{0, 2, 4}));
}

TEST_F(EffectExports, SprayZeroAndOneCopyAndFisheyePoints) {
  const RgbImage pic = Coordinates(37, 19);
  // Both amounts draw a radius of 0 (see PredictSpray), so every pixel must stay where it was.
  for (int32_t amount : {0, 1}) {
    RgbImage out;
    ASSERT_EQ(Run([amount](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, amount); }, pic, "spray.bmp", &out),
              1);
    EXPECT_EQ(MaxDifference(out, pic), 0) << amount;
  }
  const RgbImage square = Coordinates(100, 100);
  RgbImage fish;
  ASSERT_EQ(Run([](const char* f, VXHBITMAP b) { return VXFisheye(0, f, b, 1); }, square, "fish.bmp", &fish), 1);
  // The centre is fixed, a pixel 10 right of it shows the source 5 right, the top edge's midpoint
  // maps to itself, and a corner becomes black.
  EXPECT_EQ(Px(fish, 50, 50), Px(square, 50, 50));
  EXPECT_EQ(Px(fish, 60, 50), Px(square, 55, 50));
  EXPECT_EQ(Px(fish, 50, 0), Px(square, 50, 0));
  EXPECT_EQ(Px(fish, 0, 0), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(EffectExports, FourBitHandleGivesA24BitFile) {
  std::vector<std::uint8_t> palette(16 * 4, 0);
  // Palette entries are blue, green, red, reserved quads, hence red at offset 2 and blue at 0.
  palette[4 * 3 + 2] = 10;  // index 3: red 10, green 20, blue 30
  palette[4 * 3 + 1] = 20;
  palette[4 * 3 + 0] = 30;
  // The high nibble holds the first pixel, and the row is padded to four bytes; index 0's all-zero
  // colour turns white when negated.
  const std::vector<std::uint8_t> bits = {0x30, 0, 0, 0};  // one row: indices 3, 0
  const VXHBITMAP handle = VXCreateBitmap(2, 1, 4, bits.data(), palette.data(), 16);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(VXNegativ(0, out_.File("n.bmp").c_str(), handle), 1);
  RgbImage out;
  ASSERT_TRUE(ParseBmp24(ReadFile(out_.File("n.bmp")), out));
  EXPECT_EQ(Px(out, 0, 0), (std::vector<std::uint8_t>{245, 235, 225}));
  EXPECT_EQ(Px(out, 1, 0), (std::vector<std::uint8_t>{255, 255, 255}));
}

TEST_F(EffectExports, UnusableArgumentsFailWithoutTouchingTheFile) {
  const RgbImage pic = Coordinates(8, 8);
  const std::string keep = out_.File("keep.bmp");
  WriteFile(keep, {'o', 'l', 'd'});
  // Run still requires the handle to be gone, so refused arguments consume it as well.
  EXPECT_EQ(Run([](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, -1); }, pic, "keep.bmp"), -1);
  EXPECT_EQ(Run([](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, INT32_MIN); }, pic, "keep.bmp"), -1);
  EXPECT_EQ(Run([](const char* f, VXHBITMAP b) { return VXFisheye(0, f, b, 0); }, pic, "keep.bmp"), -1);
  for (int32_t gamma : {0, -1, INT32_MIN})
    EXPECT_EQ(Run([gamma](const char* f, VXHBITMAP b) { return VXGamma(0, f, b, gamma); }, pic, "keep.bmp"), -1)
        << gamma;
  // No temporary or partial file is left behind: the old content and the single entry remain.
  EXPECT_EQ(ReadFile(keep), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{"keep.bmp"});
}

TEST_F(EffectExports, InvalidHandleAndUnwritableFileFail) {
  using Export = std::function<int32_t(const char*, VXHBITMAP)>;
  const std::vector<Export> exports = {
      [](const char* f, VXHBITMAP b) { return VXGrayScale(0, f, b); },
      [](const char* f, VXHBITMAP b) { return VXNegativ(0, f, b); },
      [](const char* f, VXHBITMAP b) { return VXSpray(0, f, b, 3); },
      [](const char* f, VXHBITMAP b) { return VXGamma(0, f, b, 2); },
      [](const char* f, VXHBITMAP b) { return VXFisheye(0, f, b, 1); },
  };
  ASSERT_EQ(::mkdir(out_.File("taken.bmp").c_str(), 0755), 0);
  for (std::size_t i = 0; i < exports.size(); ++i) {
    // Handle 0 and an arbitrary value not created here are refused without any file appearing.
    EXPECT_EQ(exports[i](out_.File("x.bmp").c_str(), 0), -1) << i;
    EXPECT_EQ(exports[i](out_.File("x.bmp").c_str(), 0x7FFF0001u), -1) << i;
    // A folder under the destination name makes the write fail, and the handle is still destroyed.
    EXPECT_EQ(Run(exports[i], Coordinates(5, 4), "taken.bmp"), -1) << i;
    EXPECT_EQ(Run(exports[i], Coordinates(5, 4), "missing/x.bmp"), -1) << i;
  }
  // The failed writes left nothing in the output folder, nor inside the blocking folder.
  EXPECT_EQ(DirectoryEntries(out_.Path()), std::vector<std::string>{"taken.bmp"});
  EXPECT_TRUE(DirectoryEntries(out_.File("taken.bmp")).empty());
}

// The generator starts at 0 in every process: the first spray after the
// library is loaded is the one predicted from state 0, every time. Each
// death-test child re-executes this binary, so its library is freshly loaded.
TEST(EffectExportsFresh, FirstSprayOfAProcessIsTheSameEveryTime) {
  // The threadsafe style re-executes the binary for each EXPECT_EXIT, so each child loads the
  // library afresh with its generator at state 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto firstSpray = [] {
    ScratchDir dir;
    const RgbImage pic = Coordinates(31, 17);
    std::uint32_t state = 0;
    const RgbImage want = PredictSpray(pic, 7, state);
    const std::string file = dir.File("spray.bmp");
    // Distinct exit codes tell which step failed: 2 for the export, 3 for an unreadable file, 4
    // for a prediction that merely copies, 1 for a mismatch.
    if (VXSpray(0, file.c_str(), MakeHandle24(pic), 7) != 1) std::_Exit(2);
    RgbImage got;
    if (!ParseBmp24(ReadFile(file), got)) std::_Exit(3);
    // The prediction really scatters (not a copy), and the file matches it.
    if (MaxDifference(want, pic) == 0) std::_Exit(4);
    std::_Exit(MaxDifference(got, want) == 0 ? 0 : 1);
  };
  EXPECT_EXIT(firstSpray(), ::testing::ExitedWithCode(0), "");
  // A second independent child must produce the very same spray.
  EXPECT_EXIT(firstSpray(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velbix::test
