// PCX fixtures built byte by byte, independent of the library's writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/TBitmap.h"

namespace velbix::test::pcx {

struct Fields {
  int version = 5;
  int bits = 8;
  int planes = 1;
  int bytesPerLine = 0;
  int xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::array<std::uint8_t, 48> colormap{};
};

inline void PutLE16(std::vector<std::uint8_t>& v, std::size_t at, int x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}

// Header + the given (already encoded) pixel data.
inline std::vector<std::uint8_t> MakePcx(const Fields& s, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> v(128, 0);
  v[0] = 10;
  v[1] = static_cast<std::uint8_t>(s.version);
  v[2] = 1;
  v[3] = static_cast<std::uint8_t>(s.bits);
  PutLE16(v, 4, s.xmin);
  PutLE16(v, 6, s.ymin);
  PutLE16(v, 8, s.xmax);
  PutLE16(v, 10, s.ymax);
  std::copy(s.colormap.begin(), s.colormap.end(), v.begin() + 16);
  v[65] = static_cast<std::uint8_t>(s.planes);
  PutLE16(v, 66, s.bytesPerLine);
  PutLE16(v, 68, 1);
  const std::size_t head = v.size();
  v.resize(head + data.size());
  if (!data.empty()) std::memcpy(v.data() + head, data.data(), data.size());
  return v;
}

// Appends the marker 12 and a 256-entry palette whose entry i is colour(i).
template <typename ColourFn>
void AppendPalette(std::vector<std::uint8_t>& file, ColourFn colour) {
  file.push_back(12);
  for (int i = 0; i < 256; ++i) {
    const TPaletteEntry e = colour(i);
    file.push_back(e.peRed);
    file.push_back(e.peGreen);
    file.push_back(e.peBlue);
  }
}

// Bytes stored without runs: values of 0xC0 and above need a run of one.
inline std::vector<std::uint8_t> Literal(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : bytes) {
    if (b >= 0xC0) out.push_back(0xC1);
    out.push_back(b);
  }
  return out;
}

// Splits palette indices (< 2^planes) into 1-bit planes of bytesPerLine bytes each.
inline std::vector<std::uint8_t> BitPlanes(const std::vector<int>& indices, int planes, int bytesPerLine) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(planes * bytesPerLine), 0);
  for (std::size_t j = 0; j < indices.size(); ++j)
    for (int k = 0; k < planes; ++k)
      if (indices[j] & (1 << k)) out[k * bytesPerLine + j / 8] |= static_cast<std::uint8_t>(0x80 >> (j % 8));
  return out;
}

inline std::array<std::uint8_t, 48> Colormap(const std::vector<TPaletteEntry>& entries) {
  std::array<std::uint8_t, 48> m{};
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    m[3 * i] = entries[i].peRed;
    m[3 * i + 1] = entries[i].peGreen;
    m[3 * i + 2] = entries[i].peBlue;
  }
  return m;
}

// Palette index of an 8-bit pixel.
inline int Index8(const TBitmap& b, int x, int y) { return b.ScanLine(y)[x]; }

}  // namespace velbix::test::pcx
