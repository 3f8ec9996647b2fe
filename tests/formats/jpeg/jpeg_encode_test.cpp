// Encoding through TJPEGImage, checked against libjpeg's own encoder (cjpeg)
// and read back by an independent decoder (djpeg).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_jpeg.h"
#include "imaging/stream.h"
#include "jpeg_test_support.h"
#include "test_util.h"

namespace velbix::test::jpeg {
namespace {

std::vector<std::uint8_t> Encoded(const TBitmap& picture, int quality, bool grey = false, bool progressive = false) {
  TJPEGImage jpeg;
  jpeg.SetCompressionQuality(static_cast<std::uint8_t>(quality));
  jpeg.SetGrayscale(grey);
  jpeg.SetProgressiveEncoding(progressive);
  jpeg.Assign(picture);
  return jpeg.Data();
}

// The encoder makes the same requests of libjpeg as cjpeg with the matching
// switches (its defaults, quality with baseline forced, grey-scale colour
// space, simple progression), so the files are identical byte for byte. This
// also pins the channel order: the bitmap's blue-green-red reaches libjpeg as
// red, green, blue.
TEST(JpegEncode, WritesWhatLibjpegWritesForTheSameSettings) {
  ScratchDir dir;
  const TBitmap picture = TestPicture(77, 53);
  struct Case {
    int quality;
    bool grey, progressive;
    const char* cjpeg;
    int sof, components;
  };
  for (const Case& c : {Case{90, false, false, "-quality 90 -baseline", 0xC0, 3},
                        Case{1, false, false, "-quality 1 -baseline", 0xC0, 3},
                        Case{0, false, false, "-quality 1 -baseline", 0xC0, 3},  // 0 acts as 1
                        Case{100, false, false, "-quality 100 -baseline", 0xC0, 3},
                        Case{101, false, false, "-quality 100 -baseline", 0xC0, 3},  // above 100 acts as 100
                        Case{255, false, false, "-quality 100 -baseline", 0xC0, 3},
                        Case{75, true, false, "-quality 75 -baseline -grayscale", 0xC0, 1},
                        Case{60, false, true, "-quality 60 -baseline -progressive", 0xC2, 3},
                        Case{95, true, true, "-quality 95 -baseline -grayscale -progressive", 0xC2, 1}}) {
    SCOPED_TRACE(c.cjpeg);
    const std::vector<std::uint8_t> ours = Encoded(picture, c.quality, c.grey, c.progressive);
    EXPECT_EQ(ours, Cjpeg(picture, c.cjpeg, dir));
    // And an independent reader agrees on what the file is.
    const std::string path = dir.File("ours.jpg");
    WriteFile(path, ours);
    const JpegFacts facts = DescribeWithDjpeg(path);
    EXPECT_EQ(facts.sof, c.sof);
    EXPECT_EQ(facts.components, c.components);
    if (c.progressive) {
      EXPECT_GT(facts.scans, 1);
    }
    const Pnm back = Djpeg("", path);
    EXPECT_EQ(back.width, 77);
    EXPECT_EQ(back.height, 53);
  }
}

// Palette and 32-bit bitmaps are encoded as their 24-bit picture; the
// caller's bitmap stays as it was.
TEST(JpegEncode, OtherPixelFormatsAreEncodedAsTheir24BitPicture) {
  TBitmap eight = TestPicture(40, 30);
  eight.SetPixelFormat(TPixelFormat::pf8bit);
  TBitmap as24;
  as24.Assign(eight);
  as24.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(Encoded(eight, 80), Encoded(as24, 80));
  EXPECT_EQ(eight.PixelFormat(), TPixelFormat::pf8bit);

  TBitmap device = TestPicture(40, 30);
  device.SetPixelFormat(TPixelFormat::pfDevice);
  EXPECT_EQ(Encoded(device, 80), Encoded(TestPicture(40, 30), 80));
}

TEST(JpegEncode, AnEmptyBitmapWritesAnEmptyFile) {
  ScratchDir dir;
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 10}, std::pair{10, 0}}) {
    TBitmap empty;
    empty.SetPixelFormat(TPixelFormat::pf24bit);
    empty.SetSize(w, h);
    TJPEGImage jpeg;
    jpeg.Assign(empty);
    const std::string path = dir.File("empty.jpg");
    WriteFile(path, {1, 2, 3});  // replaced
    jpeg.SaveToFile(path);
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(ReadFile(path).empty());
  }
  TJPEGImage nothing;  // never given a picture
  TMemoryStream s;
  nothing.SaveToStream(s);
  EXPECT_EQ(s.Size(), 0);
}

// Encoding settings changed after a save take effect on the next save; the
// bytes of a loaded file are written back unchanged whatever the settings.
TEST(JpegEncode, SettingsApplyToTheNextSaveButLoadedBytesStay) {
  const TBitmap picture = TestPicture(50, 40);
  TJPEGImage jpeg;
  jpeg.Assign(picture);
  const std::vector<std::uint8_t> at90 = jpeg.Data();
  EXPECT_EQ(at90, Encoded(picture, 90));
  jpeg.SetCompressionQuality(30);
  EXPECT_EQ(jpeg.Data(), Encoded(picture, 30));
  jpeg.SetProgressiveEncoding(true);
  EXPECT_EQ(jpeg.Data(), Encoded(picture, 30, false, true));
  jpeg.SetGrayscale(true);
  EXPECT_EQ(jpeg.Data(), Encoded(picture, 30, true, true));

  const std::vector<std::uint8_t> file = ReadFile(Sample("jpg_progressive_xor.jpg"));
  TJPEGImage loaded;
  loaded.LoadFromBytes(file);
  loaded.SetCompressionQuality(10);
  loaded.SetGrayscale(true);
  loaded.Bitmap();
  TMemoryStream s;
  loaded.SaveToStream(s);
  EXPECT_EQ(std::vector<std::uint8_t>(s.Memory(), s.Memory() + s.Size()), file);
}

// The save dispatcher writes ".jpg" and ".jpeg" at quality 90 with the
// defaults: a baseline colour file.
TEST(JpegEncode, SaveDispatcherWritesQuality90Colour) {
  ScratchDir dir;
  const TBitmap picture = TestPicture(33, 22);
  for (const char* name : {"out.jpg", "OUT.JPEG"}) {
    const std::string path = dir.File(name);
    SaveGraphicFile(picture, path);
    EXPECT_EQ(ReadFile(path), Cjpeg(picture, "-quality 90", dir)) << name;
  }
}

}  // namespace
}  // namespace velbix::test::jpeg
