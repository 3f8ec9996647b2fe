// Row-level pixel conversion shared by the bitmap, the BMP codec and the
// platform layer. Every format is converted through blue-green-red-x rows.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "imaging/TBitmap.h"

namespace velbix {

inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
// 5- and 6-bit components widened to 8 bits by repeating their top bits.
inline std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
inline std::uint8_t Expand6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// Nearest-palette-colour lookups with a cache (pictures repeat their colours).
class NearestCache {
 public:
  explicit NearestCache(const TPalette& palette) : palette_(&palette) {}
  std::uint8_t Lookup(std::uint8_t r, std::uint8_t g, std::uint8_t b);

 private:
  const TPalette* palette_;
  std::unordered_map<std::uint32_t, std::uint8_t> cache_;
};

// Decodes `width` pixels of a row in `format` to 4 bytes each (B, G, R, 0).
void DecodeRowToBGRA(const std::uint8_t* src, TPixelFormat format, const TPalette& palette, int width,
                     std::uint8_t* out);
// Encodes `width` BGRA pixels into a row in `format`, starting at pixel dstX.
void EncodeBGRAToRow(const std::uint8_t* bgra, TPixelFormat format, NearestCache& nearest, int width, int dstX,
                     std::uint8_t* dst);

}  // namespace velbix
