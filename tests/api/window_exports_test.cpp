// The window, handle, zoom and size exports through the public headers and
// the shared library, as a Linux host uses them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace {

using velbix::test::ScratchDir;
using velbix::test::WriteFile;

// Holds the latest modal message the library passed to the handler. raw and caption keep only the
// most recent one, so count is what shows how many arrived; a test expecting exactly one resets
// the struct first.
struct Message {
  std::string raw;
  std::string caption;
  int count = 0;
};

// The handler installed in SetUp, with user pointing at the fixture's message_. raw is assigned
// exactly length bytes, so \r separators and bytes above 0x7F are kept as they are. The first
// parameter is ignored.
void Capture(const char*, const char* caption, const char* raw, uint32_t length, void* user) {
  auto* m = static_cast<Message*>(user);
  m->raw.assign(raw, length);
  m->caption = caption;
  ++m->count;
}

// Every test runs with its own temporary directory (so leftovers are seen)
// and a message handler that records the modal message.
class WindowExports : public ::testing::Test {
 protected:
  // TMPDIR is redirected before any export runs, so the library's temporary files land in temp_
  // where TearDown counts them. The live bitmap count is taken only after the parent window
  // exists, so later comparisons are against this baseline.
  void SetUp() override {
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    VXSetMessageHandler(&Capture, &message_);
    parent_ = VXCreateParentWindow(800, 600);
    // A fatal failure here skips the test body; gtest still runs TearDown.
    ASSERT_NE(parent_, 0u);
    bitmaps_ = VXLiveBitmapCount();
  }
  // The handler is removed after the parent is destroyed, so no later callback can write into this
  // fixture's message_. Leftover ~VB files are then counted directly in temp_.
  void TearDown() override {
    VXDestroyWindow(parent_);
    VXSetMessageHandler(nullptr, nullptr);
    EXPECT_EQ(temp_.CountStartingWith("~VB"), 0) << "a ~VB*.TMP file was left behind";
    unsetenv("TMPDIR");
  }
  // Writes a gradient BMP into files_ under name and returns its path. With the default name, each
  // call overwrites the same pic.bmp, so a later call replaces the picture an earlier path pointed
  // at.
  std::string Image(int w, int h, const std::string& name = "pic.bmp") {
    const std::string path = files_.File(name);
    WriteFile(path, velbix::test::MakeGradientBmp(w, h));
    return path;
  }
  // Value-initialised, so every field stays zero when the call fails. It uses EXPECT rather than
  // ASSERT because a fatal assertion cannot be used in a function that returns a value.
  VXWindowInfo Info(int32_t window) {
    VXWindowInfo info{};
    EXPECT_EQ(VXGetWindowInfo(static_cast<VXHWND>(window), &info), 1);
    return info;
  }
  // The outputs start at -1 so that an untouched out-parameter cannot pass as a real size.
  void ExpectBitmapSize(int32_t handle, int w, int h) {
    int32_t bw = -1, bh = -1;
    ASSERT_EQ(VXGetBitmapSize(static_cast<VXHBITMAP>(handle), &bw, &bh), 1);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
  }

  ScratchDir temp_, files_;
  Message message_;
  VXHWND parent_ = 0;
  int bitmaps_ = 0;
};

// The width goes in the low 16 bits and the height is multiplied by 65536; for example 640 + 65536
// * 480 = 31457920. A non-null second argument changes nothing, and no message is raised.
TEST_F(WindowExports, DimensionsPackWidthLowAndHeightHigh) {
  EXPECT_EQ(VXGetDimensions(Image(640, 480).c_str(), nullptr), 640 + 65536 * 480);
  EXPECT_EQ(VXGetDimensions(Image(1, 2).c_str(), "ignored"), 1 + 65536 * 2);
  EXPECT_EQ(message_.count, 0);
}

// 70000 = 65536 + 4464, so only 4464 remains in the low half, while the height of 1 stays intact
// in the high half.
TEST_F(WindowExports, DimensionsOfAWidePictureAreCutToSixteenBits) {
  // 70000 x 1 at 24 bits: width 70000 & 0xFFFF = 4464.
  EXPECT_EQ(VXGetDimensions(Image(70000, 1).c_str(), nullptr), 4464 + 65536 * 1);
}

// Each side is side * percent / 100, truncated: 101 * 50 / 100 = 50.5 gives 50, 75 * 50 / 100 =
// 37.5 gives 37, and at 250 %, 3 gives 7.5 → 7 and 7 gives 17.5 → 17.
TEST_F(WindowExports, ZoomedHandlesUseExactTruncatedArithmetic) {
  struct Case {
    int w, h, percent, zw, zh;
  };
  for (const Case& c : {Case{640, 480, 50, 320, 240}, Case{101, 75, 50, 50, 37}, Case{29, 57, 100, 29, 57},
                        Case{10, 10, 0, 10, 10} /* 0 % loads at the picture's own size */,
                        Case{3, 7, 250, 7, 17}}) {
    // Image rewrites pic.bmp at this case's size before the load, so each case reads its own
    // picture.
    const int32_t h = VXLoadZoomedImageX(Image(c.w, c.h).c_str(), nullptr, c.percent);
    ASSERT_GT(h, 0) << c.w << "x" << c.h << "@" << c.percent;
    ExpectBitmapSize(h, c.zw, c.zh);
    // Each handle is deleted inside the loop, and a successful delete returns 1.
    EXPECT_EQ(VXDeleteBitmap(static_cast<VXHBITMAP>(h)), 1);
  }
}

// A side passed as 0 keeps the picture's own size for that side. So (0, 100) keeps the width of 40
// and stretches the height to 100, while (7, 3) sets both sides.
TEST_F(WindowExports, LoadImageXKeepsOrStretchesEachSide) {
  const std::string pic = Image(40, 30);
  int32_t h = VXLoadImageX(pic.c_str(), nullptr, 0, 0);
  ExpectBitmapSize(h, 40, 30);
  // The pixels survive the temporary BMP round trip (blue = x, green = y, red = x ^ y).
  std::vector<uint8_t> px(40 * 30 * 4);
  ASSERT_EQ(VXGetBitmapPixels(static_cast<VXHBITMAP>(h), px.data(), static_cast<uint32_t>(px.size())), 1);
  // At four bytes per pixel with blue first, pixel (33, 7) starts at byte (7 * 40 + 33) * 4 =
  // 1252. Its red byte is expected to be 33 ^ 7 = 38.
  const uint8_t* p = &px[(7 * 40 + 33) * 4];
  EXPECT_EQ(p[0], 33);
  EXPECT_EQ(p[1], 7);
  EXPECT_EQ(p[2], 33 ^ 7);
  VXDeleteBitmap(static_cast<VXHBITMAP>(h));
  h = VXLoadImageX(pic.c_str(), nullptr, 0, 100);
  ExpectBitmapSize(h, 40, 100);
  VXDeleteBitmap(static_cast<VXHBITMAP>(h));
  h = VXLoadImageX(pic.c_str(), nullptr, 7, 3);
  ExpectBitmapSize(h, 7, 3);
  VXDeleteBitmap(static_cast<VXHBITMAP>(h));
  // Matching the SetUp count shows that all three handles were freed.
  EXPECT_EQ(VXLiveBitmapCount(), bitmaps_);
}

TEST_F(WindowExports, StaticControlsHaveTheirClassStyleAndPicture) {
  using Load = int32_t (*)(const char*, const char*, VXHWND, int32_t, int32_t);
  struct Case {
    const char* name;
    Load load;
    uint32_t style, exStyle;
  };
  const Case cases[] = {
      {"VXLoadImage", &VXLoadImage, 0x5000000E, 0},
      {"VXLoadSunkenImage", &VXLoadSunkenImage, 0x5000100E, 0},
      {"VXLoadSunken3DImage", &VXLoadSunken3DImage, 0x5000100E, 0x200},
      {"VXLoadRaisedImage", &VXLoadRaisedImage, 0x5004000E, 0},
      {"VXLoadRaised3DImage", &VXLoadRaised3DImage, 0x5004000E, 0x200},
  };
  const std::string pic = Image(33, 21);
  for (const Case& c : cases) {
    // 12 and 34 are the control's position inside parent_.
    const int32_t w = c.load(pic.c_str(), nullptr, parent_, 12, 34);
    ASSERT_GT(w, 0) << c.name;
    const VXWindowInfo info = Info(w);
    EXPECT_STREQ(info.class_name, "STATIC") << c.name;
    EXPECT_EQ(info.style, c.style) << c.name;
    EXPECT_EQ(info.ex_style, c.exStyle) << c.name;
    EXPECT_EQ(info.parent, parent_);
    EXPECT_EQ(info.x, 12);
    EXPECT_EQ(info.y, 34);
    EXPECT_EQ(info.width, 33) << c.name;  // took its bitmap's size
    EXPECT_EQ(info.height, 21) << c.name;
    // The handle this query returns must equal the bitmap reported by VXGetWindowInfo.
    const int32_t bmp = VXGetStaticBitmapHandle(static_cast<VXHWND>(w));
    EXPECT_EQ(static_cast<uint32_t>(bmp), info.bitmap);
    ExpectBitmapSize(bmp, 33, 21);
    // The control is destroyed before the bitmap is deleted. A delete that still returns 1
    // afterwards is what proves the control did not free the bitmap.
    VXDestroyWindow(static_cast<VXHWND>(w));
    // The bitmap is the host's: destroying the control leaves it alive.
    EXPECT_EQ(VXDeleteBitmap(static_cast<VXHBITMAP>(bmp)), 1) << c.name;
  }
}

// The 101 x 75 picture at 50 % gives 50 x 37, the same truncation as the handle test. The control
// takes the zoomed size. Here the sunken variant expects the plain style with ex style 0x200.
TEST_F(WindowExports, ZoomedControlsHaveTheirStylesAndZoomedPicture) {
  using Load = int32_t (*)(const char*, const char*, VXHWND, int32_t, int32_t, int32_t);
  struct Case {
    Load load;
    uint32_t style, exStyle;
  };
  const std::string pic = Image(101, 75);
  for (const Case& c : {Case{&VXLoadZoomedImage, 0x5000000E, 0}, Case{&VXLoadSunkenZoomedImage, 0x5000000E, 0x200},
                        Case{&VXLoadRaisedZoomedImage, 0x5004000E, 0}}) {
    const int32_t w = c.load(pic.c_str(), nullptr, parent_, 1, 2, 50);
    ASSERT_GT(w, 0);
    const VXWindowInfo info = Info(w);
    EXPECT_STREQ(info.class_name, "STATIC");
    EXPECT_EQ(info.style, c.style);
    EXPECT_EQ(info.ex_style, c.exStyle);
    EXPECT_EQ(info.width, 50);
    EXPECT_EQ(info.height, 37);
    ExpectBitmapSize(static_cast<int32_t>(info.bitmap), 50, 37);
    VXDeleteBitmap(info.bitmap);
  }
}

// The 20 x 10 picture is stretched to the button's requested 64 x 32.
TEST_F(WindowExports, BitmapButtonIsStretchedToItsSize) {
  const std::string pic = Image(20, 10);
  const int32_t b = VXCreateBitmapButton(pic.c_str(), nullptr, parent_, 5, 6, 64, 32);
  ASSERT_GT(b, 0);
  const VXWindowInfo info = Info(b);
  EXPECT_STREQ(info.class_name, "BUTTON");
  EXPECT_EQ(info.style, 0x50000080u);
  EXPECT_EQ(info.ex_style, 0u);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 32);
  const int32_t bmp = VXGetButtonBitmapHandle(static_cast<VXHWND>(b));
  ExpectBitmapSize(bmp, 64, 32);
  VXDeleteBitmap(static_cast<VXHBITMAP>(bmp));

  // 0 x 0: a button of no size showing the picture at its own size.
  const int32_t z = VXCreateBitmapButton(pic.c_str(), nullptr, parent_, 0, 0, 0, 0);
  // A 0 x 0 request creates a zero-width button, but the bitmap keeps the picture's own 20 x 10.
  EXPECT_EQ(Info(z).width, 0);
  const int32_t zb = VXGetButtonBitmapHandle(static_cast<VXHWND>(z));
  ExpectBitmapSize(zb, 20, 10);
  VXDeleteBitmap(static_cast<VXHBITMAP>(zb));
}

// The parent window is not a button, handle 0 is not a window, and 0x7FFFFFF0 is an unused handle.
// All three answer 0, not -1.
TEST_F(WindowExports, QueriesOnControlsWithoutPictureAnswerZero) {
  EXPECT_EQ(VXGetButtonBitmapHandle(parent_), 0);
  EXPECT_EQ(VXGetStaticBitmapHandle(0), 0);
  EXPECT_EQ(VXGetStaticBitmapHandle(0x7FFFFFF0u), 0);
}

// With parent 0 or 12345 (not a window), creation returns 0 rather than -1. The bitmap loaded for
// the control must still be released, which the unchanged live count shows.
TEST_F(WindowExports, ChildWithoutValidParentIsNotCreated) {
  const int before = VXLiveBitmapCount();
  EXPECT_EQ(VXLoadImage(Image(4, 4).c_str(), nullptr, 0, 0, 0), 0);
  EXPECT_EQ(VXCreateBitmapButton(Image(4, 4).c_str(), nullptr, 12345, 0, 0, 4, 4), 0);
  EXPECT_EQ(VXLiveBitmapCount(), before);  // the loaded bitmap was not leaked
}

// The message text is the upper-cased name between \r separators, whatever the reason for refusing
// it. The cases are a .png name holding BMP bytes, a missing file, an empty name, a null pointer
// (expected like the empty name) and a directory.
TEST_F(WindowExports, RefusedNamesShowTheExactMessageAndFail) {
  const std::string jpeg = files_.File("Foto.png");  // a BMP's bytes: the name decides
  WriteFile(jpeg, velbix::test::MakeGradientBmp(2, 2));
  const std::string missing = files_.File("gone.bmp");
  const std::string dotDir = files_.File("a.b");
  struct Case {
    std::string name;
    bool nullPointer;
  };
  for (const Case& c : {Case{jpeg, false}, Case{missing, false}, Case{"", false}, Case{"", true},
                        Case{files_.Path(), false}}) {
    // Resetting before each call lets count == 1 mean exactly one message for this call.
    message_ = {};
    const char* arg = c.nullPointer ? nullptr : c.name.c_str();
    EXPECT_EQ(VXGetDimensions(arg, nullptr), -1) << c.name;
    ASSERT_EQ(message_.count, 1) << c.name;
    // Only a–z are upper-cased, so digits, '/' and any byte above 0x7F stay as they are in the
    // expected text.
    std::string upper = c.name;
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    EXPECT_EQ(message_.raw, "Nicht unterst\xFC" "tztes Dateiformat \r" + upper + "\rBild kann nicht geladen werden");
    EXPECT_EQ(message_.caption, "Fehler");
  }
  // Every creating export checks the same way.
  message_ = {};
  EXPECT_EQ(VXLoadImage(jpeg.c_str(), nullptr, parent_, 0, 0), -1);
  EXPECT_EQ(VXCreateBitmapButton(jpeg.c_str(), nullptr, parent_, 0, 0, 1, 1), -1);
  EXPECT_EQ(VXLoadImageX(jpeg.c_str(), nullptr, 0, 0), -1);
  EXPECT_EQ(VXLoadZoomedImageX(jpeg.c_str(), nullptr, 100), -1);
  EXPECT_EQ(VXLoadRaisedZoomedImage(jpeg.c_str(), nullptr, parent_, 0, 0, 100), -1);
  // Each of the five refusals above adds exactly one message.
  EXPECT_EQ(message_.count, 5);
}

// The extension check ignores case, so .BMP is accepted with no message.
TEST_F(WindowExports, UpperCaseExtensionsAreAccepted) {
  const std::string path = files_.File("SHOT.BMP");
  WriteFile(path, velbix::test::MakeGradientBmp(9, 8));
  EXPECT_EQ(VXGetDimensions(path.c_str(), nullptr), 9 + 65536 * 8);
  EXPECT_EQ(message_.count, 0);
}

// Both names pass the name check, since no message is raised, but neither decodes. Each export
// returns -1, no message appears and no bitmap is leaked.
TEST_F(WindowExports, UndecodableFilesFailWithoutMessageOrLeftovers) {
  const std::string damaged = files_.File("bad.bmp");
  WriteFile(damaged, {'B', 'M', 1, 2, 3});
  const std::string rle = files_.File("pic.rle");
  WriteFile(rle, velbix::test::MakeGradientBmp(2, 2));
  for (const std::string& f : {damaged, rle}) {
    EXPECT_EQ(VXGetDimensions(f.c_str(), nullptr), -1) << f;
    EXPECT_EQ(VXLoadImageX(f.c_str(), nullptr, 0, 0), -1) << f;
    EXPECT_EQ(VXLoadImage(f.c_str(), nullptr, parent_, 0, 0), -1) << f;
    EXPECT_EQ(VXCreateBitmapButton(f.c_str(), nullptr, parent_, 0, 0, 5, 5), -1) << f;
  }
  EXPECT_EQ(message_.count, 0);
  EXPECT_EQ(VXLiveBitmapCount(), bitmaps_);
}

TEST_F(WindowExports, NoTemporaryDirectoryFails) {
  // Pointing TMPDIR at a missing directory makes even a valid picture fail, because loading goes
  // through a temporary BMP.
  setenv("TMPDIR", files_.File("does-not-exist").c_str(), 1);
  EXPECT_EQ(VXGetDimensions(Image(3, 3).c_str(), nullptr), -1);
  EXPECT_EQ(VXLoadImageX(Image(3, 3).c_str(), nullptr, 0, 0), -1);
  setenv("TMPDIR", temp_.Path().c_str(), 1);
}

}  // namespace
