// The portable LoadImageA: a BMP file becomes a bitmap handle of device
// pixels, at the file's size or stretched to the asked one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "platform/portable/portable_state.h"
#include "platform/win32api.h"
#include "test_util.h"

namespace velbix {
namespace {

using namespace platform;

// Blue, green, red and fourth byte of every pixel of a handle's bitmap, or
// nothing for an unknown handle.
std::vector<std::uint8_t> DevicePixels(HBITMAP handle, int& width, int& height, int& bits) {
  std::vector<std::uint8_t> out;
  width = height = bits = 0;
  PortableWithBitmap(handle, [&](const TBitmap& b) {
    width = b.Width();
    height = b.Height();
    bits = b.BitsPerPixel();
    for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 4 * b.Width());
  });
  return out;
}

TEST(PortableLoadImage, TrueColourFileAtItsSizeAndStretched) {
  test::ScratchDir dir;
  const std::string path = dir.File("g.bmp");
  test::WriteFile(path, test::MakeGradientBmp(5, 3));  // blue x, green y, red x ^ y
  struct Case {
    int askWidth, askHeight, width, height;
  };
  // 0 keeps the file's side; a stretch takes the nearest source pixel.
  for (const Case c : {Case{0, 0, 5, 3}, Case{5, 3, 5, 3}, Case{10, 0, 10, 3}, Case{0, 6, 5, 6}, Case{2, 2, 2, 2}}) {
    SCOPED_TRACE(std::to_string(c.askWidth) + " x " + std::to_string(c.askHeight));
    const HBITMAP h = LoadImageA(0, path.c_str(), IMAGE_BITMAP, c.askWidth, c.askHeight, LR_LOADFROMFILE);
    ASSERT_NE(h, 0u);
    int w, hgt, bits;
    const std::vector<std::uint8_t> px = DevicePixels(h, w, hgt, bits);
    EXPECT_TRUE(DeleteObject(h));
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(hgt, c.height);
    ASSERT_EQ(bits, 32);
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = x * 5 / w, sy = y * 3 / hgt;
        const std::uint8_t* p = px.data() + 4 * (static_cast<std::size_t>(y) * w + x);
        EXPECT_EQ(p[0], sx);
        EXPECT_EQ(p[1], sy);
        EXPECT_EQ(p[2], sx ^ sy);
        EXPECT_EQ(p[3], 0);
      }
  }
}

TEST(PortableLoadImage, PaletteFileBecomesItsColours) {
  test::ScratchDir dir;
  const std::string path = dir.File("p.bmp");
  // 3 x 2, 8 bits: index x + y into red, green, blue, white.
  test::WriteFile(path, test::MakeBmp(3, 2, 8, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0},
                                      [](int x, int y, std::uint8_t* row) { row[x] = static_cast<std::uint8_t>(x + y); }));
  const HBITMAP h = LoadImageA(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  ASSERT_NE(h, 0u);
  int w, hgt, bits;
  const std::vector<std::uint8_t> px = DevicePixels(h, w, hgt, bits);
  EXPECT_TRUE(DeleteObject(h));
  ASSERT_EQ(bits, 32);
  const std::uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const std::uint8_t* p = px.data() + 4 * (static_cast<std::size_t>(y) * 3 + x);
      EXPECT_EQ(std::vector<std::uint8_t>(p, p + 3), std::vector<std::uint8_t>(bgr[x + y], bgr[x + y] + 3));
    }
}

TEST(PortableLoadImage, FailuresGiveNoHandle) {
  test::ScratchDir dir;
  const std::string good = dir.File("g.bmp");
  test::WriteFile(good, test::MakeGradientBmp(4, 4));
  auto bytes = test::MakeGradientBmp(4, 4);
  bytes.resize(bytes.size() - 7);
  const std::string cut = dir.File("cut.bmp");
  test::WriteFile(cut, bytes);
  const int live = PortableLiveBitmaps();
  EXPECT_EQ(LoadImageA(0, dir.File("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(LoadImageA(0, cut.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(LoadImageA(0, good.c_str(), IMAGE_BITMAP, -1, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(LoadImageA(0, good.c_str(), IMAGE_BITMAP, 0, 0, 0), 0u);  // not from a file
  EXPECT_EQ(PortableLiveBitmaps(), live);
}

}  // namespace
}  // namespace velbix
