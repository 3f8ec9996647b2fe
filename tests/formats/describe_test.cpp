// The format table's header facts: what a JPEG, GIF or TIFF file says about
// itself, read by the format's own reader code without decoding a picture.
// The expected facts are the files' own (read with tiffinfo, djpeg -verbose
// and ImageMagick's identify); they are the same from a file and from memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/jpeg/jpeg_test_support.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "test_util.h"

namespace velbix::test {
namespace {

struct Facts {
  int width, height, bits;
  std::string compression;
  int palette, frames;
  std::string detail;
};

void ExpectFacts(const TFileFacts& got, const Facts& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.bitsPerPixel, want.bits);
  EXPECT_EQ(got.compression, want.compression);
  EXPECT_EQ(got.paletteEntries, want.palette);
  EXPECT_EQ(got.frames, want.frames);
  EXPECT_EQ(got.detail, want.detail);
}

// The row's describe entry on the file by name and on its bytes in memory.
void ExpectDescribed(const std::string& path, const Facts& want) {
  const TImageFormat* row = FormatOfFile(path);
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->describe, nullptr) << row->name;
  TFileFacts named;
  TByteSource file = TByteSource::File(path);
  row->describe(file, named);
  ExpectFacts(named, want);
  const std::vector<std::uint8_t> bytes = ReadFile(path);
  TFileFacts inMemory;
  TByteSource memory = TByteSource::Memory(bytes);
  row->describe(memory, inMemory);
  ExpectFacts(inMemory, want);
}

TEST(DescribeHeader, SampleFilesStateTheirOwnFacts) {
  struct Case {
    const char* file;
    Facts facts;
  } cases[] = {
      {"gif_stripes.gif", {64, 48, 4, "LZW", 16, 1, "87a"}},
      {"gif_two_frames.gif", {64, 48, 4, "LZW", 16, 2, "89a"}},
      {"gif_interlaced_rings.gif", {100, 80, 7, "LZW", 128, 1, "89a"}},
      // A 40 x 30 frame placed on a 64 x 48 screen.
      {"gif_offset_transparent.gif", {40, 30, 6, "LZW", 64, 1, "89a, screen 64 x 48"}},
      {"jpg_colour_wheel.jpg", {80, 60, 24, "JPEG baseline", 0, 0, "YCbCr"}},
      {"jpg_grey_rings.jpg", {100, 80, 8, "JPEG baseline", 0, 0, "grey"}},
      {"jpg_progressive_xor.jpg", {96, 64, 24, "JPEG progressive", 0, 0, "YCbCr"}},
      {"tif_rgb_wheel.tif", {80, 60, 24, "none", 0, 0, "RGB"}},
      {"tif_packbits_be_xor.tif", {96, 64, 24, "PackBits", 0, 0, "RGB"}},  // Motorola order
      {"tif_grey_miniswhite.tif", {100, 80, 8, "PackBits", 0, 0, "white is zero"}},
      {"tif_bilevel_rings.tif", {100, 80, 1, "none", 0, 0, "black is zero"}},
      {"tif_grey4_rings.tif", {50, 40, 4, "none", 0, 0, "black is zero"}},
      {"tif_palette_stripes.tif", {64, 48, 8, "none", 256, 0, "palette"}},
      {"tif_cmyk_wheel.tif", {80, 60, 32, "none", 0, 0, "CMYK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ExpectDescribed(Sample(c.file), c.facts);
  }
}

TEST(DescribeHeader, TiffCompressionsAndSampleWidths) {
  const std::string dir = std::string(VELBIX_TEST_DATA_DIR) + "/tiff/";
  struct Case {
    const char* file;
    Facts facts;
  } cases[] = {
      {"rgb8_lzw.tif", {48, 32, 24, "LZW", 0, 0, "RGB"}},
      {"rgb8_deflate.tif", {48, 32, 24, "Deflate", 0, 0, "RGB"}},
      {"rgb8_deflate_32946.tif", {48, 32, 24, "Deflate", 0, 0, "RGB"}},
      {"grey8_jpeg.tif", {48, 32, 8, "JPEG", 0, 0, "black is zero"}},
      {"rgb16.tif", {48, 32, 48, "none", 0, 0, "RGB"}},
      {"rgb8_tiled.tif", {48, 32, 24, "none", 0, 0, "RGB"}},
      // A file the reader refuses still has a header to describe.
      {"refused_g4.tif", {48, 32, 1, "CCITT fax 4", 0, 0, "black is zero"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ExpectDescribed(dir + c.file, c.facts);
  }
}

// The coding a JPEG file's frame marker names, as cjpeg writes them.
TEST(DescribeHeader, JpegCodingFromTheFrameMarker) {
  ScratchDir dir;
  struct Case {
    const char* cjpeg;
    int marker;  // what djpeg reports
    const char* compression;
  } cases[] = {
      {"-quality 90", 0xC0, "JPEG baseline"},
      {"-quality 2", 0xC1, "JPEG extended"},  // quantiser values above 255
      {"-progressive", 0xC2, "JPEG progressive"},
      {"-arithmetic", 0xC9, "JPEG extended, arithmetic"},
      {"-arithmetic -progressive", 0xCA, "JPEG progressive, arithmetic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cjpeg);
    const std::string path = dir.File("coded.jpg");
    WriteFile(path, jpeg::Cjpeg(jpeg::TestPicture(33, 21), c.cjpeg, dir));
    ASSERT_EQ(jpeg::DescribeWithDjpeg(path).sof, c.marker);
    ExpectDescribed(path, {33, 21, 24, c.compression, 0, 0, "YCbCr"});
  }
}

// Facts come from the header alone: a picture far beyond the budget is
// described, and no pixel is decoded.
TEST(DescribeHeader, NoPictureBudgetAndNoDecoding) {
  const ScopedMaxPixels tiny(16);
  ExpectDescribed(Sample("gif_interlaced_rings.gif"), {100, 80, 7, "LZW", 128, 1, "89a"});
  ExpectDescribed(Sample("jpg_colour_wheel.jpg"), {80, 60, 24, "JPEG baseline", 0, 0, "YCbCr"});
  ExpectDescribed(Sample("tif_rgb_wheel.tif"), {80, 60, 24, "none", 0, 0, "RGB"});
  // A GIF frame whose image data is not LZW at all: its blocks are still walked.
  std::vector<std::uint8_t> gif = ReadFile(Sample("gif_stripes.gif"));
  std::vector<std::uint8_t> frame = {0x2C, 0, 0, 0, 0, 4, 0, 3, 0, 0, 2, 3, 0xFF, 0xFF, 0xFF, 0};
  gif.insert(gif.end() - 1, frame.begin(), frame.end());  // before the trailer
  TFileFacts f;
  TByteSource source = TByteSource::Memory(gif);
  FindImageFormat(".gif")->describe(source, f);
  EXPECT_EQ(f.frames, 2);
}

// A directory that claims sample widths whose sum no int holds (found by
// fuzzing): the stored depth is capped, not overflowed.
TEST(DescribeHeader, ClaimedSampleWidthsBeyondAnIntAreCapped) {
  std::vector<std::uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    for (const std::uint32_t v : {std::uint32_t{tag}, std::uint32_t{type}}) {
      tif.push_back(static_cast<std::uint8_t>(v));
      tif.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (const std::uint32_t v : {count, value})
      for (int i = 0; i < 4; ++i) tif.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  entry(256, 3, 1, 4);   // width
  entry(257, 3, 1, 4);   // length
  entry(258, 4, 2, 50);  // two sample widths, as longs at offset 50
  for (int i = 0; i < 4; ++i) tif.push_back(0);  // no next directory
  tif.resize(50);
  for (const std::uint32_t b : {0x80000000u, 0x80000000u})
    for (int i = 0; i < 4; ++i) tif.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
  TFileFacts f;
  TByteSource source = TByteSource::Memory(tif);
  FindImageFormat(".tif")->describe(source, f);
  EXPECT_EQ(f.width, 4);
  EXPECT_EQ(f.bitsPerPixel, std::numeric_limits<int>::max());
}

TEST(DescribeHeader, HeadersThatCannotBeReadRaise) {
  struct Case {
    const char* extension;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {".jpg", {}},
      {".jpg", {0xFF, 0xD8, 0xFF}},
      {".gif", {'G', 'I', 'F', '8', '9', 'a', 1}},
      {".gif", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {".tif", {'I', 'I', 42, 0, 8, 0}},
      {".tif", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}},
      {".tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0}},  // two entries promised, none there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + ", " + std::to_string(c.bytes.size()) + " bytes");
    TFileFacts f;
    TByteSource source = TByteSource::Memory(c.bytes);
    EXPECT_THROW(FindImageFormat(c.extension)->describe(source, f), Exception);
  }
}

}  // namespace
}  // namespace velbix::test
