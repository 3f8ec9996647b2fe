/*
 * Tests the pipeline's helpers and its load dispatcher directly, each test with its own scratch
 * folder where files are needed. Extension lookup, the supported-file check and the refusal text
 * depend only on a name, though the check also needs the file to exist. Zoom is plain arithmetic,
 * temporary files are judged by their names and lifetime, and loading by what a target bitmap
 * keeps when a file is skipped or fails.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Velbix/pipeline.h"
#include "formats/gfx_files.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "imaging/TBitmap.h"
#include "test_util.h"

namespace velbix {
namespace {

// Only a backslash or a colon after the last dot cancels the extension: "dir.d/file" keeps
// ".d/file", while "x.y:z" has none.
TEST(ExtensionRule, TailFromLastDotUnlessASeparatorFollows) {
  struct Case {
    const char* name;
    const char* ext;
  };
  for (const Case& c : {Case{"photo.JPG", ".jpg"}, Case{"C:\\Bilder\\Foto.JPG", ".jpg"}, Case{"a.tar.Gif", ".gif"},
                        Case{"C:\\a.b\\file", ""}, Case{"C:file", ""}, Case{"x.y:z", ""}, Case{"dir.d/file", ".d/file"},
                        Case{"noext", ""}, Case{"trailing.", "."}, Case{".BMP", ".bmp"},
                        Case{"caf\xC9.\xC9X", ".\xC9x"} /* only ASCII letters are lower-cased */}) {
    EXPECT_EQ(LowerExtension(c.name), c.ext) << c.name;
  }
}

TEST(SupportedFiles, ElevenExtensionsOfExistingFiles) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    bool supported;
  };
  for (const Case& c : {Case{"a.bmp", true}, Case{"a.RLE", true}, Case{"a.Jpg", true}, Case{"a.gif", true},
                        Case{"a.pcx", true}, Case{"a.tga", true}, Case{"a.wmf", true}, Case{"a.pcd", true},
                        Case{"a.TIF", true}, Case{"a.jpeg", true}, Case{"a.TIFF", true}, Case{"a.png", false},
                        Case{"a", false}}) {
    const std::string path = dir.File(c.name);
    // The single byte of content shows the check looks only at the extension and at existence, not
    // at picture data.
    test::WriteFile(path, {1});
    EXPECT_EQ(IsSupportedImageFile(path), c.supported) << c.name;
  }
  // A supported extension is not enough: a name with no file behind it, or an empty path, is
  // refused.
  EXPECT_FALSE(IsSupportedImageFile(dir.File("missing.bmp")));
  EXPECT_FALSE(IsSupportedImageFile(""));
}

TEST(UnsupportedMessage, ExactBytes) {
  // The path comes back with ASCII letters upper-cased and other bytes unchanged, between lines
  // ended by "\r".
  EXPECT_EQ(UnsupportedFormatText("c:\\x\\f\xFC.jpeg"),
            std::string("Nicht unterst\xFCtztes Dateiformat \rC:\\X\\F\xFC.JPEG\rBild kann nicht geladen werden"));
  EXPECT_EQ(UnsupportedFormatText(""), std::string("Nicht unterst\xFCtztes Dateiformat \r\rBild kann nicht geladen werden"));
}

TEST(Zoom, ExactProductTruncatedTowardZero) {
  struct Case {
    std::int32_t side, percent, zoomed;
  };
  // The product needs more than 32 bits before the division: 1000000 * 200000 / 100 = 2000000000,
  // and 99 * -50 / 100 = -49.5 truncates to -49.
  for (const Case& c : {Case{29, 100, 29}, Case{101, 50, 50}, Case{75, 50, 37}, Case{640, 50, 320}, Case{7, 0, 0},
                        Case{3, 33, 0}, Case{99, -50, -49}, Case{1000000, 200000, 2000000000},
                        Case{57, 100, 57}, Case{0x7FFF, 100, 0x7FFF}}) {
    EXPECT_EQ(ZoomSide(c.side, c.percent), c.zoomed) << c.side << " @ " << c.percent;
  }
}

TEST(TempFiles, NamedFromThePrefixAndRemovedWithTheirOwner) {
  test::ScratchDir dir;
  // TMPDIR puts each temporary name directly in the scratch folder, so stripping the folder and
  // one separator leaves the bare name.
  setenv("TMPDIR", dir.Path().c_str(), 1);
  std::string kept;
  {
    TempFile a, b;
    EXPECT_NE(a.Path(), b.Path());
    const std::string name = a.Path().substr(dir.Path().size() + 1);
    EXPECT_EQ(name.substr(0, 3), "~VB");
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), name.size() - 4) << name;
    EXPECT_TRUE(FileExists(a.Path()));  // made, empty, by the window system
    EXPECT_TRUE(test::ReadFile(a.Path()).empty());
    kept = a.Path();
  }
  // Leaving the scope destroyed both owners, and with them their files.
  EXPECT_FALSE(FileExists(kept));
  unsetenv("TMPDIR");
}

TEST(LoadDispatcher, UnknownExtensionsAndMissingFilesLeaveTheBitmapAlone) {
  test::ScratchDir dir;
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(2, 3);
  // Each name is skipped although its content is a valid BMP: ".rle" is not loaded here, and
  // "x.bmp.old" ends in ".old".
  for (const char* name : {"x.rle", "x.png", "x.bmp.old"}) {
    test::WriteFile(dir.File(name), test::MakeGradientBmp(5, 5));
    LoadGraphicFile(b, dir.File(name));
    EXPECT_EQ(b.Width(), 2) << name;
  }
  LoadGraphicFile(b, dir.File("missing.bmp"));
  EXPECT_EQ(b.Width(), 2);
  test::WriteFile(dir.File("X.BMP"), test::MakeGradientBmp(5, 4));
  LoadGraphicFile(b, dir.File("X.BMP"));
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 4);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(LoadDispatcher, DamagedBmpRaisesAndLeavesTheBitmapUnchanged) {
  test::ScratchDir dir;
  test::WriteFile(dir.File("bad.bmp"), {'B', 'M', 0, 0});
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf8bit);
  b.SetSize(3, 3);
  // A four-byte file with only the BMP signature throws, and the bitmap keeps its earlier size and
  // format.
  EXPECT_THROW(LoadGraphicFile(b, dir.File("bad.bmp")), Exception);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
}

}  // namespace
}  // namespace velbix
