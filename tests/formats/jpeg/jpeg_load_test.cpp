// JPEG files through the load dispatcher and through every loading export.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_jpeg.h"
#include "imaging/memory.h"
#include "imaging/errors.h"
#include "jpeg_test_support.h"
#include "test_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace velbix::test::jpeg {
namespace {

// Damaged and cut variants of a valid file, each a reason for "JPEG loading error".
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> BrokenFiles(const ScratchDir& dir) {
  // Every broken variant starts from a copy of cjpeg's quality-85 file of a 64x48 test picture, so
  // each one differs from a valid file only by the damage its lambda applies.
  const std::vector<std::uint8_t> good = Cjpeg(TestPicture(64, 48), "-quality 85", dir);
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  // Each lambda works on its own copy of the good file, so the damage of one case never carries
  // over into the next.
  auto add = [&](const std::string& name, const std::function<void(std::vector<std::uint8_t>&)>& f) {
    std::vector<std::uint8_t> j = good;
    f(j);
    out.emplace_back(name, j);
  };
  // Zeroing the first byte removes the 0xFF of the start-of-image marker, so the file no longer
  // begins as JPEG.
  add("no-soi.jpg", [](auto& j) { j[0] = 0; });
  // FindSegment gives the offset of the marker's 0xFF; past the two marker bytes and the two
  // length bytes, offset 4 is the first table's precision and table number byte, and 0x07 names
  // table 7, above the four table numbers JPEG allows.
  add("bad-dqt.jpg", [](auto& j) { j[FindSegment(j, 0xDB) + 4] = 0x07; });
  // Offset 5 is the first of the sixteen code-length counts after the class and table byte; 255
  // codes of length 1 cannot exist, since only two one-bit codes are possible.
  add("bad-dht.jpg", [](auto& j) { j[FindSegment(j, 0xC4) + 5] = 0xFF; });
  // Marker (2), length (2), precision (1), height (2) and width (2) make 9 bytes, so the file ends
  // right after the width, before the component count.
  add("cut-in-sof.jpg", [](auto& j) { j.resize(FindSegment(j, 0xC0) + 9); });
  // The file ends just before the scan header, after all tables and the frame header.
  add("cut-before-scan.jpg", [](auto& j) { j.resize(FindSegment(j, 0xDA)); });
  add("huge.jpg", [](auto& j) {
    const std::size_t sof = FindSegment(j, 0xC0);
    // Height sits at offsets 5 and 6 and width at 7 and 8, high byte first, so 0xFF then 0xC0
    // gives 0xFF * 256 + 0xC0.
    j[sof + 5] = j[sof + 7] = 0xFF;  // 65472 x 65472
    j[sof + 6] = j[sof + 8] = 0xC0;
  });
  return out;
}

TEST(JpegLoadBranch, ColourFilesLoadAs24BitAndGreyFilesAs8BitGrey) {
  struct Case {
    const char* file;
    const char* djpeg;
    TPixelFormat format;
  };
  for (const Case& c : {Case{"jpg_colour_wheel.jpg", "", TPixelFormat::pf24bit},
                        Case{"jpg_progressive_xor.jpg", "", TPixelFormat::pf24bit},
                        Case{"jpg_grey_rings.jpg", "-colors 236", TPixelFormat::pf8bit}}) {
    SCOPED_TRACE(c.file);
    TBitmap b;
    LoadGraphicFile(b, Sample(c.file));
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_TRUE(SamePixels(b, Djpeg(c.djpeg, Sample(c.file))));
    if (c.format == TPixelFormat::pf8bit) {
      EXPECT_LE(b.Palette().size(), 236u);
      EXPECT_GT(b.Palette().size(), 16u);  // the rings use many grey levels
      // The palette of a grey file holds only greys.
      for (const TPaletteEntry& e : b.Palette()) EXPECT_TRUE(e.peRed == e.peGreen && e.peGreen == e.peBlue);
    }
  }
}

// A new JPEG object decodes to 8 bits on a screen of 256 colours or fewer;
// the load branch sets 24 bits itself, so files load alike on every screen.
TEST(JpegLoadBranch, PaletteScreensChangeTheNewObjectsDefaultButNotTheLoad) {
  // The screen depth is read when the struct is built and put back in its destructor, so later
  // tests see the depth they started with.
  struct RestoreDepth {
    int bits = ScreenColourDepth();
    ~RestoreDepth() { SetScreenColourDepth(bits); }
  } restore;
  for (const auto& [bits, expected] : {std::pair{8, TJPEGPixelFormat::jf8Bit}, std::pair{4, TJPEGPixelFormat::jf8Bit},
                                       std::pair{16, TJPEGPixelFormat::jf24Bit},
                                       std::pair{32, TJPEGPixelFormat::jf24Bit}}) {
    SCOPED_TRACE(bits);
    SetScreenColourDepth(bits);
    // A default-constructed object takes its pixel format from the screen depth: 8 bits at depths
    // 8 and 4, 24 bits at 16 and 32.
    EXPECT_EQ(TJPEGImage().PixelFormat(), expected);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(Sample("jpg_colour_wheel.jpg"));
    EXPECT_EQ(jpeg.Bitmap().PixelFormat(), expected == TJPEGPixelFormat::jf8Bit ? TPixelFormat::pf8bit
                                                                                 : TPixelFormat::pf24bit);
    TBitmap loaded;
    LoadGraphicFile(loaded, Sample("jpg_colour_wheel.jpg"));
    // The dispatcher result is 24-bit at every depth, unlike the object's own decode above.
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(SamePixels(loaded, Djpeg("", Sample("jpg_colour_wheel.jpg"))));
  }
}

TEST(JpegLoadBranch, AnEmptyFileGivesOnePixelAndNoError) {
  TBitmap b;
  EXPECT_NO_THROW(LoadGraphicFile(b, Sample("jpg_empty.jpg")));
  EXPECT_EQ(b.Width(), 1);
  EXPECT_EQ(b.Height(), 1);
  EXPECT_EQ(b.Pixel(0, 0), clWhite);
}

TEST(JpegLoadBranch, FailuresGiveOnePixelAndTheLoadingError) {
  const ScopedMaxPixels unlimited(UINT64_MAX);  // libjpeg's own limits, not the picture budget
  ScratchDir dir;
  for (const auto& [name, bytes] : BrokenFiles(dir)) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    TBitmap b = TestPicture(5, 4);  // whatever was there is replaced
    try {
      LoadGraphicFile(b, path);
      // Reaching this line means the load returned without throwing.
      ADD_FAILURE() << "no error";
    } catch (const EGraphicFormat& e) {
      EXPECT_STREQ(e.what(), "JPEG loading error");
    }
    EXPECT_EQ(b.Width(), 1);
    EXPECT_EQ(b.Height(), 1);
  }
}

// ---- the exports --------------------------------------------------------------

struct Message {
  int count = 0;
};

// Ignores the message texts and the number; only the count in the Message passed as `user` goes
// up.
void Count(const char*, const char*, const char*, uint32_t, void* user) { ++static_cast<Message*>(user)->count; }

class JpegExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Temporary files go into temp_, so TearDown can check that no "~VB" file is left there after
    // the test.
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    VXSetMessageHandler(&Count, &message_);
    // The controls made by the exports need this parent; a failed ASSERT here stops the test
    // before it runs.
    parent_ = VXCreateParentWindow(400, 300);
    ASSERT_NE(parent_, 0u);
    // The live bitmap and window counts are kept so that each test can check that every export
    // released what it made.
    bitmaps_ = VXLiveBitmapCount();
    windows_ = VXLiveWindowCount();
  }
  void TearDown() override {
    VXDestroyWindow(parent_);
    VXSetMessageHandler(nullptr, nullptr);
    EXPECT_EQ(temp_.CountStartingWith("~VB"), 0) << "a temporary file was left behind";
    unsetenv("TMPDIR");
  }
  // The handle's pixels equal the reference picture; the handle is deleted.
  ::testing::AssertionResult HandleShows(int32_t handle, const Pnm& want) {
    int32_t w = 0, h = 0;
    if (VXGetBitmapSize(static_cast<VXHBITMAP>(handle), &w, &h) != 1)
      return ::testing::AssertionFailure() << "no bitmap handle: " << handle;
    // Four bytes per pixel: blue, green, red and a fourth byte the comparison ignores.
    std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    VXGetBitmapPixels(static_cast<VXHBITMAP>(handle), px.data(), static_cast<uint32_t>(px.size()));
    // The handle is deleted before any comparison, so a failing check still leaves no bitmap
    // alive.
    VXDeleteBitmap(static_cast<VXHBITMAP>(handle));
    if (w != want.width || h != want.height)
      return ::testing::AssertionFailure() << "size " << w << "x" << h;
    for (int i = 0; i < w * h; ++i) {
      const uint8_t* e = &want.pixels[static_cast<std::size_t>(i) * want.channels];
      // A grey reference has one channel, which stands for all three; pixel i of a colour
      // reference starts at byte 3 * i.
      const uint8_t r = e[0], g = want.channels == 3 ? e[1] : e[0], b = want.channels == 3 ? e[2] : e[0];
      if (px[4 * i] != b || px[4 * i + 1] != g || px[4 * i + 2] != r)
        return ::testing::AssertionFailure() << "pixel " << i % w << "," << i / w << " differs";
    }
    return ::testing::AssertionSuccess();
  }
  // Runs every loading export on `file`; `check` gets each result and the
  // bitmap handle it produced (0 for none).
  void EveryExport(const std::string& file, const std::function<void(const char*, int32_t, int32_t)>& check) {
    using Control = int32_t (*)(const char*, const char*, VXHWND, int32_t, int32_t);
    using Zoomed = int32_t (*)(const char*, const char*, VXHWND, int32_t, int32_t, int32_t);
    const char* f = file.c_str();
    // `w` is the window an export made; a positive value gives its static's bitmap for `check`,
    // and the window is destroyed afterwards so that none outlives the call.
    auto control = [&](const char* name, int32_t w) {
      check(name, w, w > 0 ? VXGetStaticBitmapHandle(static_cast<VXHWND>(w)) : 0);
      if (w > 0) VXDestroyWindow(static_cast<VXHWND>(w));
    };
    for (auto [name, fn] : {std::pair<const char*, Control>{"VXLoadImage", &VXLoadImage},
                            {"VXLoadSunkenImage", &VXLoadSunkenImage},
                            {"VXLoadSunken3DImage", &VXLoadSunken3DImage},
                            {"VXLoadRaisedImage", &VXLoadRaisedImage},
                            {"VXLoadRaised3DImage", &VXLoadRaised3DImage}})
      control(name, fn(f, nullptr, parent_, 3, 4));
    for (auto [name, fn] : {std::pair<const char*, Zoomed>{"VXLoadZoomedImage", &VXLoadZoomedImage},
                            {"VXLoadSunkenZoomedImage", &VXLoadSunkenZoomedImage},
                            {"VXLoadRaisedZoomedImage", &VXLoadRaisedZoomedImage}})
      control(name, fn(f, nullptr, parent_, 3, 4, 100));
    const int32_t button = VXCreateBitmapButton(f, nullptr, parent_, 0, 0, 0, 0);
    check("VXCreateBitmapButton", button, button > 0 ? VXGetButtonBitmapHandle(static_cast<VXHWND>(button)) : 0);
    if (button > 0) VXDestroyWindow(static_cast<VXHWND>(button));
    const int32_t x = VXLoadImageX(f, nullptr, 0, 0);
    // VXLoadImageX returns the bitmap handle itself when it succeeds.
    check("VXLoadImageX", x, x > 0 ? x : 0);
    const int32_t z = VXLoadZoomedImageX(f, nullptr, 100);
    check("VXLoadZoomedImageX", z, z > 0 ? z : 0);
  }

  ScratchDir temp_, files_;
  Message message_;
  VXHWND parent_ = 0;
  int bitmaps_ = 0, windows_ = 0;
};

TEST_F(JpegExports, ColourAndGreyFilesShowLibjpegsPixelsInEveryExport) {
  for (const auto& [file, args] : {std::pair<std::string, std::string>{Sample("jpg_colour_wheel.jpg"), ""},
                                   {Sample("jpg_444_rings.jpg"), ""},
                                   {Sample("jpg_grey_rings.jpg"), "-colors 236"}}) {
    SCOPED_TRACE(file);
    const Pnm want = Djpeg(args, file);
    EveryExport(file, [&](const char* name, int32_t result, int32_t handle) {
      EXPECT_GT(result, 0) << name;
      EXPECT_TRUE(HandleShows(handle, want)) << name;
    });
    // The dimensions come packed as width plus 65536 times height; a 64x48 picture would give 64 +
    // 3145728 = 3145792.
    EXPECT_EQ(VXGetDimensions(file.c_str(), nullptr), want.width + 65536 * want.height);
  }
  // The message handler was never called, and the bitmap and window counts are back to those of
  // SetUp.
  EXPECT_EQ(message_.count, 0);
  EXPECT_EQ(VXLiveBitmapCount(), bitmaps_);
  EXPECT_EQ(VXLiveWindowCount(), windows_);
}

TEST_F(JpegExports, BrokenFilesGiveMinusOneFromEveryExport) {
  // The broken files live in files_, apart from the TMPDIR directory that TearDown checks for
  // leftovers.
  for (const auto& [name, bytes] : BrokenFiles(files_)) {
    SCOPED_TRACE(name);
    const std::string path = files_.File(name);
    WriteFile(path, bytes);
    // The bitmap handle is not looked at; every export must answer -1.
    EveryExport(path, [&](const char* fn, int32_t result, int32_t) { EXPECT_EQ(result, -1) << fn; });
    EXPECT_EQ(VXGetDimensions(path.c_str(), nullptr), -1);
  }
  // The live counts show that no failing export left a bitmap or window behind.
  EXPECT_EQ(message_.count, 0);  // the message is only for refused names
  EXPECT_EQ(VXLiveBitmapCount(), bitmaps_);
  EXPECT_EQ(VXLiveWindowCount(), windows_);
}

TEST_F(JpegExports, AnEmptyFileShowsOneWhitePixel) {
  // 1 + 65536 is the packed size of a one-by-one picture.
  EXPECT_EQ(VXGetDimensions(Sample("jpg_empty.jpg").c_str(), nullptr), 1 + 65536);
  const int32_t h = VXLoadImageX(Sample("jpg_empty.jpg").c_str(), nullptr, 0, 0);
  // One white pixel as a three-channel reference picture.
  Pnm white{1, 1, 3, {255, 255, 255}};
  EXPECT_TRUE(HandleShows(h, white));
}

}  // namespace
}  // namespace velbix::test::jpeg
