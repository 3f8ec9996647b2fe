// Helpers of the TGA tests: TGA files built byte by byte, decoding through the
// file object, and running the independent tools (PIL, ImageMagick).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/gfx_tga.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"
#include "test_util.h"

namespace velbix::test {

// Header fields of a hand-made TGA file.
struct TgaFields {
  std::uint8_t mapType = 0;
  std::uint8_t type = 2;
  std::uint16_t mapStart = 0;
  std::uint16_t mapLength = 0;
  std::uint8_t mapBits = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t depth = 24;
  std::uint8_t descriptor = 0x20;
  std::vector<std::uint8_t> id;
  std::vector<std::uint8_t> map;   // colour map bytes as stored
  std::vector<std::uint8_t> data;  // pixel data as stored
};

inline std::vector<std::uint8_t> MakeTga(const TgaFields& s) {
  std::vector<std::uint8_t> v(18, 0);
  v[0] = static_cast<std::uint8_t>(s.id.size());
  v[1] = s.mapType;
  v[2] = s.type;
  Put16(v, 3, s.mapStart);
  Put16(v, 5, s.mapLength);
  v[7] = s.mapBits;
  Put16(v, 12, s.width);
  Put16(v, 14, s.height);
  v[16] = s.depth;
  v[17] = s.descriptor;
  v.insert(v.end(), s.id.begin(), s.id.end());
  v.insert(v.end(), s.map.begin(), s.map.end());
  v.insert(v.end(), s.data.begin(), s.data.end());
  return v;
}

// Decodes TGA bytes through the file object's stream entry.
inline void DecodeTga(const std::vector<std::uint8_t>& bytes, TTGAFile& file) {
  TMemoryStream stream = TMemoryStream::View(bytes.data(), bytes.size());
  file.LoadFromStream(stream);
}

// Row `y` of a palette bitmap as indices, or of a 24-bit bitmap as B,G,R bytes.
inline std::vector<std::uint8_t> RowBytes(const TBitmap& b, int y) {
  const std::size_t n = static_cast<std::size_t>(b.Width()) * (b.BitsPerPixel() / 8);
  const std::uint8_t* r = b.ScanLine(y);
  return {r, r + n};
}

// Runs a shell command; true when it exited with 0.
inline bool RunTool(const std::string& command) { return std::system(command.c_str()) == 0; }

inline bool HavePil() { return RunTool("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1"); }
inline bool HaveConvert() { return RunTool("convert -version >/dev/null 2>&1"); }

// A binary PPM (P6, maxval 255) as width, height and R,G,B bytes.
struct Ppm {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    return RGBColor(p[0], p[1], p[2]);
  }
};

inline bool ReadPpm(const std::string& path, Ppm& out) {
  const std::vector<std::uint8_t> v = ReadFile(path);
  std::size_t i = 0;
  auto token = [&]() {
    while (i < v.size() && (std::isspace(v[i]) || v[i] == '#')) {
      if (v[i] == '#')
        while (i < v.size() && v[i] != '\n') ++i;
      else
        ++i;
    }
    std::string t;
    while (i < v.size() && !std::isspace(v[i])) t += static_cast<char>(v[i++]);
    return t;
  };
  if (token() != "P6") return false;
  out.width = std::stoi(token());
  out.height = std::stoi(token());
  if (token() != "255") return false;
  ++i;  // the single whitespace byte before the raster
  const std::size_t n = 3 * static_cast<std::size_t>(out.width) * out.height;
  if (v.size() < i + n) return false;
  out.rgb.assign(v.begin() + static_cast<std::ptrdiff_t>(i), v.begin() + static_cast<std::ptrdiff_t>(i + n));
  return true;
}

// Every pixel of `b` against `expected(x, y)` (0x00BBGGRR); reports the first
// mismatch only.
template <typename Fn>
::testing::AssertionResult PixelsAre(const TBitmap& b, int width, int height, Fn expected) {
  if (b.Width() != width || b.Height() != height)
    return ::testing::AssertionFailure() << "size " << b.Width() << "x" << b.Height() << ", expected " << width
                                         << "x" << height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const TColor got = b.Pixel(x, y), want = expected(x, y);
      if (got != want) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pixel (%d,%d): got %06X, expected %06X (0xBBGGRR)", x, y,
                      static_cast<unsigned>(got), static_cast<unsigned>(want));
        return ::testing::AssertionFailure() << buf;
      }
    }
  return ::testing::AssertionSuccess();
}

}  // namespace velbix::test
