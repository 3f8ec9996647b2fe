// A PCX file loaded by its name is read a block at a time (the 256-colour
// palette from the end on its own), never whole: every file must load to
// what its bytes in memory load to, wherever a line or the file's end falls
// against the blocks, also when it is cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "load_outcome.h"
#include "formats/gfx_files.h"
#include "formats/gfx_pcx.h"
#include "formats/pcx/pcx_test_util.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "test_util.h"

namespace velbix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::pcx::AppendPalette;
using test::pcx::Fields;
using test::pcx::MakePcx;

using Outcome = test::LoadOutcome;

// Through the load dispatcher, both ways: by file name and from memory.
Outcome ByName(const std::string& path) { return test::LoadByName(path); }
Outcome ByBytes(const Bytes& bytes) { return test::LoadByBytes(bytes, ".pcx"); }
using test::ExpectSameOutcome;

// Loads `file` both ways, whole and cut after each of `cuts` bytes (those
// past its end are skipped); returns what the whole file gave by name.
Outcome LoadBothWays(const test::ScratchDir& dir, const Bytes& file, const std::vector<std::size_t>& cuts) {
  const std::string path = dir.File("picture.pcx");
  test::WriteFile(path, file);
  Outcome whole = ByName(path);
  ExpectSameOutcome(whole, ByBytes(file));
  for (const std::size_t size : cuts) {
    if (size >= file.size()) continue;
    SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(file.size()) + " bytes");
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    const std::string cutPath = dir.File("cut.pcx");
    test::WriteFile(cutPath, cut);
    ExpectSameOutcome(ByName(cutPath), ByBytes(cut));
  }
  return whole;
}

// Where a cut says something: inside the header, at the data's start,
// around the first block's end, halfway, at the palette and at the end.
std::vector<std::size_t> CutsOf(std::size_t size) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  return {60, 128, 129, kBlock - 1, kBlock + 128, kBlock + 129, size / 2, size - 769, size - 768, size - 1};
}

struct Lcg {
  std::uint32_t s;
  std::uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

// Run-length encodes `count` bytes that it makes up as it goes (mostly
// single bytes, some of them 0xC0 and above, now and then a short run),
// appending the encoded bytes to `file` and the decoded ones to `plain`.
void EncodeMadeUp(Lcg& rng, std::size_t count, Bytes& file, Bytes& plain) {
  std::size_t done = 0;
  while (done < count) {
    const auto value = static_cast<std::uint8_t>(rng.Next());
    std::size_t n = rng.Next() % 8 == 0 ? 1 + rng.Next() % 15 : 1;
    n = std::min(n, count - done);
    if (n > 1 || value >= 0xC0) file.push_back(static_cast<std::uint8_t>(0xC0 + n));
    file.push_back(value);
    plain.insert(plain.end(), n, value);
    done += n;
  }
}

TEST(PcxFileLoad, SamplesLoadByNameAsFromTheirBytes) {
  test::ScratchDir dir;
  for (const char* name : {"pcx_pal8_stripes.pcx", "pcx_rgb24_rings.pcx"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = test::ReadFile(test::Sample(name));
    const Outcome whole = LoadBothWays(dir, bytes, {60, 129, bytes.size() / 3, bytes.size() / 2, bytes.size() - 769,
                                                    bytes.size() - 1});
    EXPECT_EQ(whole.error, "");
    EXPECT_FALSE(whole.picture.Empty());
  }
}

TEST(PcxFileLoad, TrueColourOfSeveralBlocks) {
  test::ScratchDir dir;
  constexpr int kWidth = 2001, kHeight = 600;  // about 3.6 MB of pixels, 2.6 MB stored
  Bytes file = MakePcx({.planes = 3, .bytesPerLine = kWidth, .xmax = kWidth - 1, .ymax = kHeight - 1}, {});
  Bytes plain;
  Lcg rng{7};
  for (int y = 0; y < kHeight; ++y)
    for (int plane = 0; plane < 3; ++plane) EncodeMadeUp(rng, kWidth, file, plain);
  ASSERT_GT(file.size(), std::size_t{2} << 20);

  const Outcome whole = LoadBothWays(dir, file, CutsOf(file.size()));
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(whole.picture.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = whole.picture.ScanLine(y);
    const std::uint8_t* line = plain.data() + std::size_t{3} * kWidth * y;
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(row[3 * x + 2], line[x]) << x << "," << y;
      ASSERT_EQ(row[3 * x + 1], line[kWidth + x]) << x << "," << y;
      ASSERT_EQ(row[3 * x], line[2 * kWidth + x]) << x << "," << y;
    }
  }
}

TEST(PcxFileLoad, PaletteAtTheEndOfALargeFile) {
  test::ScratchDir dir;
  constexpr int kWidth = 4000, kHeight = 500;
  Bytes file = MakePcx({.bits = 8, .planes = 1, .bytesPerLine = kWidth, .xmax = kWidth - 1, .ymax = kHeight - 1}, {});
  Bytes plain;
  Lcg rng{11};
  for (int y = 0; y < kHeight; ++y) EncodeMadeUp(rng, kWidth, file, plain);
  const auto colour = [](int i) {
    return TPaletteEntry{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(3 * i), static_cast<std::uint8_t>(255 - i), 0};
  };
  AppendPalette(file, colour);
  ASSERT_GT(file.size(), std::size_t{1} << 20);

  const Outcome whole = LoadBothWays(dir, file, CutsOf(file.size()));
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(whole.picture.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(whole.picture.Palette().size(), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(whole.picture.Palette()[i], colour(i)) << i;
  for (int y = 0; y < kHeight; ++y)
    ASSERT_EQ(0, std::memcmp(whole.picture.ScanLine(y), plain.data() + std::size_t{kWidth} * y, kWidth)) << y;
}

TEST(PcxFileLoad, SixteenColourPlanesOfSeveralBlocks) {
  test::ScratchDir dir;
  constexpr int kBytesPerLine = 1000, kHeight = 400;  // 8000 pixels across, four 1-bit planes
  Bytes file = MakePcx({.bits = 1, .planes = 4, .bytesPerLine = kBytesPerLine, .xmax = 8 * kBytesPerLine - 1,
                        .ymax = kHeight - 1},
                       {});
  Bytes plain;
  Lcg rng{13};
  for (int y = 0; y < kHeight; ++y)
    for (int plane = 0; plane < 4; ++plane) EncodeMadeUp(rng, kBytesPerLine, file, plain);
  ASSERT_GT(file.size(), std::size_t{1} << 20);
  const Outcome whole = LoadBothWays(dir, file, CutsOf(file.size()));
  ASSERT_EQ(whole.error, "");
  // Pixel 8 * k + i of a line takes bit 7 - i of byte k from each plane.
  for (int y = 0; y < kHeight; y += 37)
    for (int x = 0; x < 8 * kBytesPerLine; x += 29) {
      int index = 0;
      for (int plane = 0; plane < 4; ++plane) {
        const std::uint8_t b = plain[(std::size_t{4} * y + plane) * kBytesPerLine + x / 8];
        index |= ((b >> (7 - x % 8)) & 1) << plane;
      }
      const std::uint8_t packed = whole.picture.ScanLine(y)[x / 2];
      ASSERT_EQ(x % 2 ? packed & 0x0F : packed >> 4, index) << x << "," << y;
    }
}

// Runs of no bytes add nothing to a line, so a line can take any amount of
// data: one that takes more than a block still decodes, and the lines after
// it too.
TEST(PcxFileLoad, ALineLongerThanABlock) {
  test::ScratchDir dir;
  Bytes file = MakePcx({.bits = 8, .planes = 1, .bytesPerLine = 4, .xmax = 3, .ymax = 2}, {1, 2, 3, 4});
  for (int i = 0; i < 700000; ++i) file.insert(file.end(), {0xC0, 0x55});
  file.insert(file.end(), {5, 6, 0xC2, 7});
  file.insert(file.end(), {8, 9, 10, 11});
  const Outcome whole = LoadBothWays(dir, file, CutsOf(file.size()));
  ASSERT_EQ(whole.error, "");
  const std::vector<std::vector<int>> rows = {{1, 2, 3, 4}, {5, 6, 7, 7}, {8, 9, 10, 11}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(test::pcx::Index8(whole.picture, x, y), rows[y][x]) << x << "," << y;
}

}  // namespace
}  // namespace velbix
