// Large TGA files are read from the file a block at a time: every kind of
// pixel data must decode as the same bytes do in memory, wherever a packet,
// a line or the file's end falls against the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/gfx_tga.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "tga_fixture.h"

namespace velbix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small deterministic generator: the same files on every machine.
struct Lcg {
  std::uint32_t s;
  std::uint8_t Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(s >> 24);
  }
};

// Run-length data of `pixels` pixels of `bytes` bytes each: packets of
// every length up to 128, raw and run, in a repeating mix.
Bytes RlePackets(std::size_t pixels, std::size_t bytes, std::uint32_t seed) {
  Bytes out;
  Lcg rng{seed};
  std::size_t done = 0;
  for (std::size_t k = 0; done < pixels; ++k) {
    const std::size_t count = 1 + (rng.Next() % 128);
    const bool run = (k % 3) == 1;
    out.push_back(static_cast<std::uint8_t>((run ? 0x80 : 0) | (count - 1)));
    for (std::size_t i = 0; i < (run ? 1 : count) * bytes; ++i) out.push_back(rng.Next());
    done += count;
  }
  return out;
}

// Raw packets, with a run of 128 pixels across every line end: a block can
// only end while a run is still repeating its pixel into the next line.
Bytes RunsAcrossLineEnds(std::size_t width, std::size_t height, std::size_t bytes, std::uint32_t seed) {
  Bytes out;
  Lcg rng{seed};
  for (std::size_t y = 0; y < height; ++y) {
    std::size_t raw = width - (y == 0 ? 64 : 128);
    while (raw > 0) {
      const std::size_t count = std::min<std::size_t>(raw, 1 + (rng.Next() % 128));
      out.push_back(static_cast<std::uint8_t>(count - 1));
      for (std::size_t i = 0; i < count * bytes; ++i) out.push_back(rng.Next());
      raw -= count;
    }
    out.push_back(0x80 | 127);
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(rng.Next());
  }
  return out;
}

Bytes RawPixels(std::size_t bytes, std::uint32_t seed) {
  Bytes out(bytes);
  Lcg rng{seed};
  for (auto& b : out) b = rng.Next();
  return out;
}

struct Case {
  std::string name;
  Bytes file;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, TgaFields f) { cases.push_back({std::move(name), MakeTga(f)}); };
  {
    TgaFields f;  // raw 24-bit, bottom-up, odd width
    f.width = 701, f.height = 600, f.descriptor = 0;
    f.data = RawPixels(701u * 600 * 3, 1);
    add("raw 24-bit bottom-up", f);
    f.descriptor = 0x30;  // top-down, right to left
    add("raw 24-bit top-down right-to-left", f);
    f.data.resize(f.data.size() * 9 / 10 + 7);
    add("raw 24-bit cut in the middle of a row", f);
  }
  {
    TgaFields f;  // run-length 24-bit: packets run on over line ends and blocks
    f.type = 10, f.width = 613, f.height = 1100;
    f.data = RlePackets(613u * 1100, 3, 2);
    add("run-length 24-bit", f);
    f.data.resize(f.data.size() - 1000);
    add("run-length 24-bit cut short", f);
  }
  {
    TgaFields f;  // runs repeating across every line end, and so across blocks
    f.type = 10, f.width = 700, f.height = 1500;
    f.data = RunsAcrossLineEnds(700, 1500, 3, 11);
    add("run-length 24-bit, runs across line ends", f);
  }
  {
    TgaFields f;  // run-length 32-bit and 16-bit
    f.type = 10, f.depth = 32, f.width = 1000, f.height = 500;
    f.data = RlePackets(1000u * 500, 4, 3);
    add("run-length 32-bit", f);
    f.depth = 16, f.width = 2000, f.height = 500;
    f.data = RlePackets(2000u * 500, 2, 4);
    add("run-length 16-bit", f);
  }
  {
    TgaFields f;  // run-length grey and colour-mapped, one byte per pixel
    f.type = 11, f.depth = 8, f.width = 3001, f.height = 700, f.descriptor = 0;
    f.data = RlePackets(3001u * 700, 1, 5);
    add("run-length grey", f);
    f.type = 9, f.mapType = 1, f.mapLength = 300, f.mapBits = 24;
    f.map = RawPixels(300 * 3, 6);
    add("run-length colour-mapped", f);
  }
  {
    TgaFields f;  // run-length 1-bit: packets count bytes up to the width
    f.type = 11, f.depth = 1, f.width = 4000, f.height = 500;
    f.data = RlePackets(4000u * 500, 1, 7);
    add("run-length 1-bit", f);
  }
  {
    TgaFields f;  // a colour map of wide entries longer than the head: the pixels follow it
    f.mapType = 1, f.type = 1, f.depth = 8, f.mapLength = 20000, f.mapBits = 40;
    f.map = RawPixels(20000u * 5, 8);
    f.width = 1500, f.height = 700;
    f.id = Bytes(200, 'i');
    f.data = RawPixels(1500u * 700, 9);
    add("long colour map of 40-bit entries", f);
  }
  return cases;
}

TEST(TgaLargeFile, DecodesAsTheSameBytesInMemory) {
  ScratchDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.file.size(), 1u << 20);  // large enough to be read in blocks
    const std::string path = dir.File("large.tga");
    WriteFile(path, c.file);
    TTGAFile fromMemory, fromFile;
    DecodeTga(c.file, fromMemory);
    fromFile.LoadFromFile(path);
    const TBitmap& a = fromMemory.Bitmap;
    const TBitmap& b = fromFile.Bitmap;
    ASSERT_EQ(b.Width(), a.Width());
    ASSERT_EQ(b.Height(), a.Height());
    ASSERT_EQ(b.PixelFormat(), a.PixelFormat());
    EXPECT_EQ(b.Palette(), a.Palette());
    for (int y = 0; y < a.Height(); ++y) ASSERT_EQ(RowBytes(b, y), RowBytes(a, y)) << "row " << y;
  }
}

TEST(TgaLargeFile, RefusedHeadersAndMissingFiles) {
  ScratchDir dir;
  TgaFields f;
  f.type = 4;  // no such image type
  f.width = 700, f.height = 600;
  f.data = RawPixels(700u * 600 * 3, 10);
  WriteFile(dir.File("bad.tga"), MakeTga(f));
  TTGAFile file;
  EXPECT_THROW(file.LoadFromFile(dir.File("bad.tga")), EGraphicFormat);
  EXPECT_THROW(file.LoadFromFile(dir.File("missing.tga")), EInOutError);
}

}  // namespace
}  // namespace velbix::test
