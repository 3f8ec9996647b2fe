// Decoding through TJPEGImage, checked against libjpeg's own decoder (djpeg)
// with the same settings.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <jerror.h>
}

#include "formats/gfx_jpeg.h"
#include "imaging/errors.h"
#include "jpeg_test_support.h"
#include "test_util.h"

namespace velbix::test::jpeg {
namespace {

struct Setting {
  const char* name;
  std::function<void(TJPEGImage&)> apply;
  const char* djpeg;  // the same request to djpeg
  // ... for a single-component file, which is always quantised (with
  // ordered dithering at best speed).
  const char* djpegGrey;
};

const std::vector<Setting>& Settings() {
  static const std::vector<Setting> all = {
      {"defaults", [](TJPEGImage&) {}, "", "-colors 236"},
      {"half", [](TJPEGImage& j) { j.SetScale(TJPEGScale::jsHalf); }, "-scale 1/2", "-colors 236 -scale 1/2"},
      {"quarter", [](TJPEGImage& j) { j.SetScale(TJPEGScale::jsQuarter); }, "-scale 1/4", "-colors 236 -scale 1/4"},
      {"eighth", [](TJPEGImage& j) { j.SetScale(TJPEGScale::jsEighth); }, "-scale 1/8", "-colors 236 -scale 1/8"},
      {"grey output", [](TJPEGImage& j) { j.SetGrayscale(true); }, "-grayscale -colors 236", "-colors 236"},
      {"8-bit", [](TJPEGImage& j) { j.SetPixelFormat(TJPEGPixelFormat::jf8Bit); }, "-colors 236", "-colors 236"},
      {"best speed", [](TJPEGImage& j) { j.SetPerformance(TJPEGPerformance::jpBestSpeed); }, "-dct fast",
       "-colors 236 -dct fast -dither ordered"},
      {"8-bit best speed",
       [](TJPEGImage& j) {
         j.SetPixelFormat(TJPEGPixelFormat::jf8Bit);
         j.SetPerformance(TJPEGPerformance::jpBestSpeed);
       },
       "-colors 236 -dct fast -onepass -dither ordered", "-colors 236 -dct fast -dither ordered"},
      {"grey quarter best speed",
       [](TJPEGImage& j) {
         j.SetGrayscale(true);
         j.SetScale(TJPEGScale::jsQuarter);
         j.SetPerformance(TJPEGPerformance::jpBestSpeed);
       },
       "-grayscale -colors 236 -scale 1/4 -dct fast -onepass -dither ordered",
       "-colors 236 -scale 1/4 -dct fast -dither ordered"},
  };
  return all;
}

class JpegDecode : public ::testing::Test {
 protected:
  // Writes bytes made in the test to a file djpeg can read.
  std::string Keep(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string path = dir_.File(name);
    WriteFile(path, bytes);
    return path;
  }
  ScratchDir dir_;
};

// Every setting gives what libjpeg gives for the same request: size, pixel
// format, and the colour of every pixel. Quantised pictures keep at most 236
// palette entries, each used by some pixel (grey for single-channel output).
TEST_F(JpegDecode, EverySettingDecodesLikeLibjpeg) {
  const std::vector<std::string> files = {
      Sample("jpg_colour_wheel.jpg"),
      Sample("jpg_444_rings.jpg"),
      Sample("jpg_progressive_xor.jpg"),
      Sample("jpg_grey_rings.jpg"),
      Keep(Cjpeg(TestPicture(203, 97), "-quality 80 -restart 2", dir_), "restart.jpg"),
      Keep(Cjpeg(TestPicture(64, 40), "-arithmetic", dir_), "arithmetic.jpg"),
  };
  for (const std::string& file : files) {
    const bool greyFile = file.find("grey") != std::string::npos;
    for (const Setting& s : Settings()) {
      SCOPED_TRACE(file + ", " + s.name);
      const std::string args = greyFile ? s.djpegGrey : s.djpeg;
      const Pnm want = Djpeg(args, file);
      ASSERT_GT(want.width, 0);
      TJPEGImage jpeg;
      jpeg.LoadFromFile(file);
      s.apply(jpeg);
      EXPECT_EQ(jpeg.Width(), want.width);
      EXPECT_EQ(jpeg.Height(), want.height);
      const TBitmap& b = jpeg.Bitmap();
      EXPECT_TRUE(SamePixels(b, want));

      const bool quantised = args.find("-colors") != std::string::npos;
      if (!quantised) {
        EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
        continue;
      }
      ASSERT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
      ASSERT_GE(b.Palette().size(), 1u);
      EXPECT_LE(b.Palette().size(), 236u);
      std::set<int> used;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) used.insert(b.ScanLine(y)[x]);
      EXPECT_EQ(used.size(), b.Palette().size()) << "palette entries without pixels, or pixels without entries";
      EXPECT_LT(*used.rbegin(), static_cast<int>(b.Palette().size()));
      if (want.channels == 1) {
        for (const TPaletteEntry& e : b.Palette()) EXPECT_TRUE(e.peRed == e.peGreen && e.peGreen == e.peBlue);
      }
    }
  }
}

// CMYK files (as Adobe applications write them, inverted) come out as RGB,
// the way djpeg converts them.
TEST_F(JpegDecode, CmykFilesDecodeToRgbLikeLibjpeg) {
  const std::string file = Keep(LibjpegEncode(45, 31, 4, JCS_CMYK), "cmyk.jpg");
  TJPEGImage jpeg;
  jpeg.LoadFromFile(file);
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(SamePixels(jpeg.Bitmap(), Djpeg("", file)));

  // Quantised: the palette is in RGB. Dithering moves single pixels far from
  // their colour but keeps the picture's mean colour.
  TJPEGImage eight;
  eight.LoadFromFile(file);
  eight.SetPixelFormat(TJPEGPixelFormat::jf8Bit);
  const TBitmap& q = eight.Bitmap();
  ASSERT_EQ(q.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_LE(q.Palette().size(), 236u);
  const TBitmap& full = jpeg.Bitmap();
  double sums[2][3] = {};
  for (int y = 0; y < q.Height(); ++y) {
    for (int x = 0; x < q.Width(); ++x) {
      const TColor c[2] = {q.Pixel(x, y), full.Pixel(x, y)};
      for (int i = 0; i < 2; ++i) {
        sums[i][0] += RedOf(c[i]);
        sums[i][1] += GreenOf(c[i]);
        sums[i][2] += BlueOf(c[i]);
      }
    }
  }
  const double n = double(q.Width()) * q.Height();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(sums[0][k] / n, sums[1][k] / n, 8.0) << "channel " << k;
}

// A progressive file that ends after its first scan lacks all AC data: block
// smoothing (on by default, as in djpeg) guesses it; off, the blocks are flat.
TEST_F(JpegDecode, SmoothingFillsInMissingProgressiveData) {
  std::vector<std::uint8_t> j = Cjpeg(TestPicture(96, 64), "-progressive -quality 90", dir_);
  const std::size_t firstData = FirstScanData(j);
  // The second scan's header: the first SOS after the first scan's data.
  std::size_t cut = firstData;
  while (cut + 1 < j.size() && !(j[cut] == 0xFF && j[cut + 1] == 0xDA)) ++cut;
  ASSERT_LT(cut + 1, j.size());
  j.resize(cut);
  const std::string file = Keep(j, "dc-only.jpg");

  TJPEGImage smooth;
  smooth.LoadFromFile(file);
  EXPECT_TRUE(SamePixels(smooth.Bitmap(), Djpeg("", file)));

  TJPEGImage flat;
  flat.LoadFromFile(file);
  flat.SetSmoothing(false);
  const TBitmap& f = flat.Bitmap();
  int differing = 0;
  for (int y = 0; y < f.Height(); ++y)
    for (int x = 0; x < f.Width(); ++x) differing += f.Pixel(x, y) != smooth.Bitmap().Pixel(x, y);
  EXPECT_GT(differing, f.Width() * f.Height() / 4);
}

// Changing a decoding setting takes effect on the next use; an assigned
// bitmap is the picture itself and survives any setting.
TEST_F(JpegDecode, ChangedSettingsDecodeAgainButAssignedPicturesStay) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Sample("jpg_colour_wheel.jpg"));
  ASSERT_EQ(jpeg.Bitmap().Width(), 80);
  jpeg.SetScale(TJPEGScale::jsHalf);
  EXPECT_EQ(jpeg.Width(), 40);
  EXPECT_EQ(jpeg.Bitmap().Width(), 40);
  jpeg.SetGrayscale(true);
  EXPECT_EQ(jpeg.Bitmap().PixelFormat(), TPixelFormat::pf8bit);
  jpeg.SetGrayscale(false);
  jpeg.SetScale(TJPEGScale::jsFullSize);
  EXPECT_TRUE(SamePixels(jpeg.Bitmap(), Djpeg("", Sample("jpg_colour_wheel.jpg"))));

  const TBitmap picture = TestPicture(30, 20);
  TJPEGImage held;
  held.Assign(picture);
  held.SetScale(TJPEGScale::jsEighth);
  held.SetGrayscale(true);
  held.SetPixelFormat(TJPEGPixelFormat::jf8Bit);
  EXPECT_EQ(held.Width(), 30);
  EXPECT_EQ(held.Height(), 20);
  ASSERT_EQ(held.Bitmap().Width(), 30);
  EXPECT_EQ(held.Bitmap().Pixel(7, 3), picture.Pixel(7, 3));
  EXPECT_FALSE(held.Data().empty());
}

// Bytes of a valid file, with one thing broken.
struct Damage {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> apply;
  int code;  // libjpeg's message code
};

TEST_F(JpegDecode, DamagedFilesRaiseLibjpegsError) {
  const std::vector<std::uint8_t> good = Cjpeg(TestPicture(64, 48), "-quality 85", dir_);
  const std::vector<Damage> cases = {
      {"no start-of-image", [](auto& j) { j[1] = 0xD9; }, JERR_NO_SOI},
      {"not a JPEG at all", [](auto& j) { j.assign({'B', 'M', 1, 2, 3, 4}); }, JERR_NO_SOI},
      {"quantisation table number out of range", [](auto& j) { j[FindSegment(j, 0xDB) + 4] = 0x07; },
       JERR_DQT_INDEX},
      {"Huffman code counts overflow", [](auto& j) { j[FindSegment(j, 0xC4) + 5] = 0xFF; }, JERR_BAD_HUFF_TABLE},
      {"12-bit samples", [](auto& j) { j[FindSegment(j, 0xC0) + 4] = 12; }, JERR_BAD_PRECISION},
      {"zero width", [](auto& j) { j[FindSegment(j, 0xC0) + 7] = j[FindSegment(j, 0xC0) + 8] = 0; },
       JERR_EMPTY_IMAGE},
      {"unknown component in the scan", [](auto& j) { j[FindSegment(j, 0xDA) + 5] = 0x47; }, JERR_BAD_COMPONENT_ID},
      {"cut inside the frame header", [](auto& j) { j.resize(FindSegment(j, 0xC0) + 9); }, JERR_BAD_LENGTH},
      {"cut before the scan", [](auto& j) { j.resize(FindSegment(j, 0xDA)); }, JERR_SOF_NO_SOS},
      {"only the start marker", [](auto& j) { j.resize(2); }, JERR_NO_IMAGE},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> j = good;
    c.apply(j);
    TJPEGImage jpeg;
    try {
      jpeg.LoadFromBytes(j);
      jpeg.Bitmap();
      ADD_FAILURE() << "decoded without an error";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(std::string(e.what()), "JPEG-Fehlernr. " + std::to_string(c.code));
    }
  }
}

// A file cut inside its compressed data decodes as far as libjpeg gets; the
// warning about the early end is no error.
TEST_F(JpegDecode, FilesCutInsideTheDataDecodeLikeLibjpeg) {
  for (const char* args : {"-quality 85", "-progressive -quality 85"}) {
    SCOPED_TRACE(args);
    std::vector<std::uint8_t> j = Cjpeg(TestPicture(120, 90), args, dir_);
    j.resize(FirstScanData(j) + (j.size() - FirstScanData(j)) / 2);
    const std::string file = Keep(j, "cut.jpg");
    TJPEGImage jpeg;
    jpeg.LoadFromFile(file);
    EXPECT_TRUE(SamePixels(jpeg.Bitmap(), Djpeg("", file)));
  }
}

// The frame header's size drives every allocation: a tiny file that claims a
// huge picture fails with an error instead of taking the machine's memory.
TEST_F(JpegDecode, HugeClaimedSizesFailCleanly) {
  auto claim = [](std::vector<std::uint8_t> j, int w, int h) {
    const std::size_t sof = FindSegment(j, 0xC0) != static_cast<std::size_t>(-1) ? FindSegment(j, 0xC0)
                                                                                    : FindSegment(j, 0xC2);
    j[sof + 5] = static_cast<std::uint8_t>(h >> 8);
    j[sof + 6] = static_cast<std::uint8_t>(h);
    j[sof + 7] = static_cast<std::uint8_t>(w >> 8);
    j[sof + 8] = static_cast<std::uint8_t>(w);
    return j;
  };
  // 65500 x 65500 at 24 bits: the bitmap alone would be 12 GB.
  TJPEGImage big;
  big.LoadFromBytes(claim(Cjpeg(TestPicture(16, 16), "", dir_), 65500, 65500));
  EXPECT_EQ(big.Width(), 65500);
  EXPECT_THROW(big.Bitmap(), EOutOfMemory);

  // 32000 x 32000 grey and progressive: the 8-bit bitmap would fit below
  // 1 GiB, but libjpeg's coefficient buffer (2 bytes a pixel) would not.
  TJPEGImage progressive;
  progressive.LoadFromBytes(claim(Cjpeg(TestPicture(16, 16), "-grayscale -progressive", dir_), 32000, 32000));
  EXPECT_THROW(progressive.Bitmap(), EJPEG);
}

// Layouts a bitmap row cannot take (two or five components of no known
// colour space) are refused instead of being written past the rows.
TEST_F(JpegDecode, UnknownComponentLayoutsAreRefused) {
  for (int components : {2, 5}) {
    SCOPED_TRACE(components);
    TJPEGImage jpeg;
    // More than four components only fit in separate scans: a progressive file.
    jpeg.LoadFromBytes(LibjpegEncode(20, 10, components, JCS_UNKNOWN, components > 4));
    EXPECT_EQ(jpeg.Width(), 20);
    try {
      jpeg.Bitmap();
      ADD_FAILURE() << "decoded";
    } catch (const EJPEG& e) {
      EXPECT_EQ(e.Code(), JERR_CONVERSION_NOTIMPL);
    }
  }
}

// Every decoder walks the whole picture once per scan; thousands of empty
// scans in a few kilobytes would keep it busy for minutes. Such files are
// refused; ordinary progressive files have a handful of scans.
TEST_F(JpegDecode, AbsurdNumbersOfScansAreRefused) {
  std::vector<std::uint8_t> j = Cjpeg(TestPicture(32, 32), "-progressive -grayscale", dir_);
  ASSERT_EQ(DescribeWithDjpeg(Keep(j, "p.jpg")).scans, 6);
  // Repeat the last scan (header and data, up to EOI) 600 times: libjpeg only
  // warns about the odd progression.
  std::size_t last = j.size() - 2;
  while (!(j[last] == 0xFF && j[last + 1] == 0xDA)) --last;
  const std::vector<std::uint8_t> scan(j.begin() + static_cast<std::ptrdiff_t>(last), j.end() - 2);
  std::vector<std::uint8_t> many(j.begin(), j.end() - 2);
  for (int i = 0; i < 600; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.push_back(0xFF);
  many.push_back(0xD9);
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(many);
  EXPECT_THROW(jpeg.Bitmap(), EJPEG);

  // Within the limit the repeated scans are harmless.
  std::vector<std::uint8_t> some(j.begin(), j.end() - 2);
  for (int i = 0; i < 50; ++i) some.insert(some.end(), scan.begin(), scan.end());
  some.push_back(0xFF);
  some.push_back(0xD9);
  TJPEGImage fine;
  fine.LoadFromBytes(some);
  EXPECT_TRUE(SamePixels(fine.Bitmap(), Djpeg("-colors 236", Keep(some, "some.jpg"))));
}

TEST_F(JpegDecode, NoBytesMeanNoPicture) {
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Sample("jpg_empty.jpg"));
  EXPECT_EQ(jpeg.Width(), 0);
  EXPECT_EQ(jpeg.Height(), 0);
  EXPECT_TRUE(jpeg.Bitmap().Empty());
  EXPECT_TRUE(jpeg.Data().empty());
}

}  // namespace
}  // namespace velbix::test::jpeg
