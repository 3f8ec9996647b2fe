// Loading by file name reads a file a block at a time; loading from memory
// reads the bytes in place. Both must give the same picture, or the same
// error, also for files many blocks long and for files cut short anywhere.
// The large files are written by independent encoders (ImageMagick, netpbm,
// libtiff's tiffcp, libjpeg's cjpeg) from a computed picture; the pictures
// are checked against that source, or for JPEG against libjpeg's djpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_test_support.h"
#include "imaging/TBitmap.h"
#include "imaging/byte_source.h"
#include "load_outcome.h"
#include "test_util.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Noise with a little structure: nothing compresses it much, so the files
// are several blocks long.
jpeg::Pnm NoisePicture(int width, int height, int channels) {
  jpeg::Pnm p{width, height, channels, {}};
  p.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  std::uint32_t state = 2024;
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    p.pixels[i] = static_cast<std::uint8_t>((state >> 24) ^ (i / channels % width));
  }
  return p;
}

void WritePnm(const jpeg::Pnm& p, const std::string& path) {
  const std::string head =
      std::string(p.channels == 3 ? "P6\n" : "P5\n") + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  Bytes bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), p.pixels.begin(), p.pixels.end());
  WriteFile(path, bytes);
}

struct LargeFile {
  std::string name;
  std::string make;  // the shell command, from IN (the source picture) to OUT
  bool grey;         // from the grey source (GIF), else the colour one
  bool lossless;     // else compared with djpeg's decoding
};

class FileAndMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"convert-im6.q16", "tiffcp", "cjpeg", "djpeg", "pamtogif"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed: the large files cannot be made";
    WritePnm(colour_, dir_.File("colour.ppm"));
    WritePnm(grey_, dir_.File("grey.pgm"));
    // One uncompressed strip of the whole picture, the base of the TIFF variants.
    ASSERT_EQ(Shell("convert-im6.q16 " + dir_.File("colour.ppm") + " -compress None -define tiff:rows-per-strip=" +
                  std::to_string(colour_.height) + " " + dir_.File("base.tif")),
              0);
  }

  // Width 2001: rows of 6003 bytes, not the bitmap's padded rows.
  const jpeg::Pnm colour_ = NoisePicture(2001, 1500, 3);
  const jpeg::Pnm grey_ = NoisePicture(1800, 1400, 1);
  ScratchDir dir_;
};

TEST_F(FileAndMemory, LargeFilesAndTheirCutsLoadAlikeBothWays) {
  const std::string strip = dir_.File("base.tif");
  const LargeFile files[] = {
      {"one_strip.tif", "cp " + strip + " OUT", false, true},
      {"many_strips.tif", "tiffcp -c none -r 7 " + strip + " OUT", false, true},
      {"lzw_strips.tif", "tiffcp -c lzw -r 16 " + strip + " OUT", false, true},
      {"deflate_one_strip.tif", "tiffcp -c zip -r 1500 " + strip + " OUT", false, true},
      {"tiled.tif", "tiffcp -c none -t -w 128 -l 128 " + strip + " OUT", false, true},
      {"tiled_lzw.tif", "tiffcp -c lzw -t -w 256 -l 256 " + strip + " OUT", false, true},
      {"baseline.jpg", "cjpeg -quality 98 -sample 1x1 -outfile OUT IN", false, false},
      {"progressive.jpg", "cjpeg -quality 98 -sample 1x1 -progressive -outfile OUT IN", false, false},
      {"grey.gif", "{ pamtogif IN > OUT; }", true, true},
  };
  for (const LargeFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir_.File(f.name);
    std::string command = f.make;
    command.replace(command.find("OUT"), 3, path);
    if (const std::size_t in = command.find("IN"); in != std::string::npos)
      command.replace(in, 2, dir_.File(f.grey ? "grey.pgm" : "colour.ppm"));
    ASSERT_EQ(Shell(command), 0) << command;
    const Bytes bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 2 * TByteSource::kBlock) << "the file must take several blocks";

    const std::string extension = f.name.substr(f.name.rfind('.'));
    const LoadOutcome named = LoadByName(path);
    ASSERT_EQ(named.error, "");
    const jpeg::Pnm& source = f.grey ? grey_ : colour_;
    if (f.lossless)
      EXPECT_TRUE(jpeg::SamePixels(named.picture, source));
    else
      EXPECT_TRUE(jpeg::SamePixels(named.picture, jpeg::Djpeg("", path)));
    ExpectSameOutcome(named, LoadByBytes(bytes, extension));

    // Cut inside the header, inside the first block, just past it, in the
    // middle and one byte short.
    for (const std::size_t size : {std::size_t{40}, TByteSource::kBlock - 3, TByteSource::kBlock + 5, bytes.size() / 2,
                                   bytes.size() - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const std::string cutPath = dir_.File("cut" + extension);
      WriteFile(cutPath, cut);
      ExpectSameOutcome(LoadByName(cutPath), LoadByBytes(cut, extension));
    }
  }
}

// The small samples of every format of this kind, whole and cut at every
// eighth of their length.
TEST(FileAndMemorySamples, SamplesAndTheirCutsLoadAlikeBothWays) {
  ScratchDir dir;
  for (const char* name : {"jpg_colour_wheel.jpg", "jpg_grey_rings.jpg", "jpg_progressive_xor.jpg", "jpg_444_rings.jpg",
                           "jpg_empty.jpg", "gif_stripes.gif", "gif_two_frames.gif", "gif_interlaced_rings.gif",
                           "gif_offset_transparent.gif", "tif_rgb_wheel.tif", "tif_packbits_be_xor.tif"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = ReadFile(Sample(name));
    const std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    ExpectSameOutcome(LoadByName(Sample(name)), LoadByBytes(bytes, extension));
    for (std::size_t eighth = 1; eighth < 8; ++eighth) {
      const std::size_t size = bytes.size() * eighth / 8;
      SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const std::string path = dir.File("cut" + extension);
      WriteFile(path, cut);
      ExpectSameOutcome(LoadByName(path), LoadByBytes(cut, extension));
    }
  }
}

}  // namespace
}  // namespace velbix::test
