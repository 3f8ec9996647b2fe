// BMP, PCX, TGA and Photo CD files are read from one byte source whether
// they are loaded by name or from memory: a file must give by name what its
// bytes give in memory, whole and cut short anywhere, also when it is larger
// than the source's block and a file source reads it in several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_compare.h"
#include "formats/pcx/pcx_test_util.h"
#include "formats/tga/tga_fixture.h"
#include "imaging/TBitmap.h"
#include "imaging/byte_source.h"
#include "load_outcome.h"
#include "test_util.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kBlock = TByteSource::kBlock;

// The made-up pictures: channel k of pixel (x, y), from nothing but x and y.
std::uint8_t Channel(int x, int y, int k) {
  return static_cast<std::uint8_t>(x * (3 + k) + y * (5 + 2 * k) + ((x * y) >> (4 + k)));
}

// A 24-bit BMP of `width` x `height`; file row 0 is the top one when
// `topDown`, the bottom one otherwise (as the header's height says).
Bytes Bmp24(int width, int height, bool topDown) {
  Bytes v = MakeBmp(width, height, 24, {}, [&](int x, int y, std::uint8_t* row) {
    // MakeBmp stores rows bottom-up; a top-down file keeps the same bytes
    // and turns the picture over.
    const int shown = topDown ? height - 1 - y : y;
    for (int k = 0; k < 3; ++k) row[3 * x + k] = Channel(x, shown, k);
  });
  if (topDown) Put32(v, 22, static_cast<std::uint32_t>(-height));
  return v;
}

// A 16-bit BMP with 5-6-5 bit-field masks behind the 40-byte header.
Bytes Bmp565(int width, int height) {
  const std::size_t row = ((static_cast<std::size_t>(width) * 16 + 31) / 32) * 4;
  Bytes v = MakeBmp(width, height, 16, {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                    [](int x, int y, std::uint8_t* r) {
                      const unsigned w = ((Channel(x, y, 2) >> 3) << 11) | ((Channel(x, y, 1) >> 2) << 5) |
                                         (Channel(x, y, 0) >> 3);
                      r[2 * x] = static_cast<std::uint8_t>(w);
                      r[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
                    },
                    3);
  Put32(v, 46, 0);  // the masks are no colour table
  EXPECT_EQ(v.size(), 14 + 40 + 12 + row * height);
  return v;
}

// An 8-bit run-length BMP: each row runs of up to 7 pixels of one index.
Bytes BmpRle8(int width, int height) {
  Bytes quads;
  for (int i = 0; i < 256; ++i) quads.insert(quads.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 0});
  Bytes v = MakeBmp(1, 1, 8, quads, [](int, int, std::uint8_t* r) { r[0] = 0; }, 1);
  v.resize(14 + 40 + quads.size());
  Put32(v, 18, static_cast<std::uint32_t>(width));
  Put32(v, 22, static_cast<std::uint32_t>(height));
  for (int y = 0; y < height; ++y) {
    // File row y is picture row height - 1 - y.
    for (int x = 0; x < width;) {
      const int n = std::min(width - x, 1 + (x + y) % 7);
      v.push_back(static_cast<std::uint8_t>(n));
      v.push_back(Channel(x, height - 1 - y, 0));
      x += n;
    }
    v.insert(v.end(), {0, 0});
  }
  v.insert(v.end(), {0, 1});
  Put32(v, 2, static_cast<std::uint32_t>(v.size()));
  return v;
}

// A true-colour TGA, raw or run-length (packets that run over line ends).
Bytes Tga24(int width, int height, bool rle) {
  TgaFields f;
  f.type = rle ? 10 : 2;
  f.width = static_cast<std::uint16_t>(width);
  f.height = static_cast<std::uint16_t>(height);
  f.descriptor = 0;  // bottom-up: stored row y is picture row height - 1 - y
  std::vector<std::uint8_t> pixels;
  for (int y = height - 1; y >= 0; --y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k) pixels.push_back(Channel(x / (rle ? 5 : 1), y, k));
  if (!rle) {
    f.data = std::move(pixels);
    return MakeTga(f);
  }
  // Runs of equal pixels where the picture has them (five columns alike),
  // raw packets of single pixels elsewhere; neither stops at a line's end.
  const std::size_t count = pixels.size() / 3;
  for (std::size_t i = 0; i < count;) {
    std::size_t n = 1;
    while (n < 128 && i + n < count && std::equal(&pixels[3 * i], &pixels[3 * i] + 3, &pixels[3 * (i + n)])) ++n;
    if (n > 1) {
      f.data.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
      f.data.insert(f.data.end(), &pixels[3 * i], &pixels[3 * i] + 3);
    } else {
      f.data.push_back(0);
      f.data.insert(f.data.end(), &pixels[3 * i], &pixels[3 * i] + 3);
    }
    i += n;
  }
  return MakeTga(f);
}

// A 24-bit PCX (three planes), every byte stored as it comes (values from
// 0xC0 up as runs of one).
Bytes Pcx24(int width, int height) {
  Bytes data;
  for (int y = 0; y < height; ++y)
    for (int plane = 0; plane < 3; ++plane)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t b = Channel(x, y, 2 - plane);  // red, green, blue
        if (b >= 0xC0) data.push_back(0xC1);
        data.push_back(b);
      }
  return pcx::MakePcx({.planes = 3, .bytesPerLine = width, .xmax = width - 1, .ymax = height - 1}, data);
}

// The Photo CD sample with the higher resolutions a real pack has behind
// the base image (here filler, which the reader must not need).
Bytes PcdWithMore() {
  Bytes v = ReadFile(Sample("pcd_landscape_rings.pcd"));
  v.resize(v.size() + 2 * kBlock, 0x5A);
  return v;
}

struct LargeCase {
  std::string name;
  std::string extension;
  Bytes file;
  // Channel k (0 blue, 1 green, 2 red) of the decoded picture's pixel (x, y),
  // from what the file was made of; empty where that is not checked here.
  std::function<std::uint8_t(int, int, int)> expected;
};

std::vector<LargeCase> LargeCases() {
  const auto same = [](int x, int y, int k) { return Channel(x, y, k); };
  return {
      {"24-bit BMP, bottom-up", ".bmp", Bmp24(1200, 1000, false), same},
      {"24-bit BMP, top-down", ".bmp", Bmp24(1200, 1000, true), same},
      {"16-bit BMP, 5-6-5 masks", ".bmp", Bmp565(1001, 700),
       [](int x, int y, int k) {
         const std::uint8_t c = Channel(x, y, k);
         return k == 1 ? static_cast<std::uint8_t>((c & 0xFC) | (c >> 6)) : static_cast<std::uint8_t>((c & 0xF8) | (c >> 5));
       }},
      {"8-bit run-length BMP", ".bmp", BmpRle8(3000, 1500), nullptr},
      {"raw 24-bit TGA", ".tga", Tga24(1001, 700, false), same},
      {"run-length 24-bit TGA", ".tga", Tga24(1500, 1000, true),
       [](int x, int y, int k) { return Channel(x / 5, y, k); }},
      {"24-bit PCX", ".pcx", Pcx24(1200, 500), same},
      {"Photo CD pack with more behind its base image", ".pcd", PcdWithMore(), nullptr},
  };
}

// Where cutting a large file says something: in its header, around the
// first block's end, halfway and just before its end.
std::vector<std::size_t> CutsOf(std::size_t size) {
  return {20, 60, 200, kBlock - 1, kBlock, kBlock + 1, size / 2, size - 769, size - 1};
}

TEST(SourceLoads, LargeFilesLoadByNameAsFromTheirBytes) {
  ScratchDir dir;
  for (const LargeCase& c : LargeCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.file.size(), kBlock);  // a file source reads it in more than one block
    const std::string path = dir.File("large" + c.extension);
    WriteFile(path, c.file);
    const LoadOutcome named = LoadByName(path);
    ASSERT_EQ(named.error, "");
    ExpectSameOutcome(named, LoadByBytes(c.file, c.extension));
    if (c.expected) {
      const TBitmap& p = named.picture;
      for (int y = 0; y < p.Height(); y += 7)
        for (int x = 0; x < p.Width(); x += 3) {
          const TColor colour = p.Pixel(x, y);  // red in the low byte
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ((colour >> (8 * (2 - k))) & 0xFF, c.expected(x, y, k)) << x << "," << y << " channel " << k;
        }
    }
    for (const std::size_t size : CutsOf(c.file.size())) {
      SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(c.file.size()) + " bytes");
      const Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(size));
      const std::string cutPath = dir.File("cut" + c.extension);
      WriteFile(cutPath, cut);
      ExpectSameOutcome(LoadByName(cutPath), LoadByBytes(cut, c.extension));
    }
  }
}

TEST(SourceLoads, SamplesLoadByNameAsFromTheirBytes) {
  ScratchDir dir;
  for (const char* name : {"bmp_os2_xor.bmp", "bmp_pal1_rings.bmp", "bmp_pal8_stripes.bmp", "bmp_rgb24_wheel.bmp",
                           "bmp_rle8_stripes.bmp", "pcx_pal8_stripes.pcx", "pcx_rgb24_rings.pcx",
                           "tga_cmap_stripes.tga", "tga_grey_rings.tga", "tga_rgb16_xor.tga", "tga_rle_wheel.tga",
                           "pcd_landscape_rings.pcd"}) {
    SCOPED_TRACE(name);
    const std::string extension = std::string(name).substr(std::string(name).rfind('.'));
    const Bytes bytes = ReadFile(Sample(name));
    ASSERT_FALSE(bytes.empty());
    const LoadOutcome named = LoadByName(Sample(name));
    EXPECT_EQ(named.error, "");
    EXPECT_FALSE(named.picture.Empty());
    ExpectSameOutcome(named, LoadByBytes(bytes, extension));
    // Cut inside the header, inside the data and before the last byte.
    for (const std::size_t size : {std::size_t{10}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      SCOPED_TRACE("cut to " + std::to_string(size));
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const std::string cutPath = dir.File("cut" + extension);
      WriteFile(cutPath, cut);
      ExpectSameOutcome(LoadByName(cutPath), LoadByBytes(cut, extension));
    }
  }
}

TEST(SourceLoads, LargeBmpReadStraightIntoDevicePixels) {
  // By name with a 32-bit target, 24-bit rows are widened as they are read:
  // the same pixels as decoding the bytes and converting the picture.
  ScratchDir dir;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const Bytes file = Bmp24(1200, 1000, topDown);
    const std::string path = dir.File("wide.bmp");
    WriteFile(path, file);
    TBitmap device;
    device.LoadFromFile(path, TPixelFormat::pf32bit);
    LoadOutcome converted = LoadByBytes(file, ".bmp");
    ASSERT_EQ(converted.error, "");
    converted.picture.SetPixelFormat(TPixelFormat::pf32bit);
    ExpectSamePicture(device, converted.picture);
    EXPECT_EQ(device.ScanLine(999)[4 * 1199 + 1], Channel(1199, 999, 1));
  }
}

}  // namespace
}  // namespace velbix::test
