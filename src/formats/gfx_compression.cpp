#include "formats/gfx_compression.h"

#include <algorithm>
#include <cstring>

namespace velbix {

namespace {

// Runs are at most 128 bytes: fixed-size 16-byte moves (overlapping at the
// end of a run) beat a general copy's start-up cost by far. Nothing outside
// [d, d + n) is written and nothing outside [s, s + n) is read.
inline void CopyRun(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::uint8_t a[8], b[8];
    std::memcpy(a, s, 8);
    std::memcpy(b, s + n - 8, 8);
    std::memcpy(d, a, 8);
    std::memcpy(d + n - 8, b, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

inline void FillRun(std::uint8_t* d, std::uint8_t v, std::size_t n) {
  if (n >= 16) {
    std::uint8_t block[16];
    std::memset(block, v, 16);
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(d + i, block, 16);
    std::memcpy(d + n - 16, block, 16);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = v;
  }
}

}  // namespace

std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (in < sourceCount && out < destCapacity) {
    const int header = static_cast<std::int8_t>(source[in++]);
    if (header >= 0) {
      // A literal run may end early at either end; what is there is copied.
      const std::size_t n = std::min({static_cast<std::size_t>(header) + 1, sourceCount - in, destCapacity - out});
      CopyRun(dest + out, source + in, n);
      in += static_cast<std::size_t>(header) + 1;
      out += n;
    } else if (header != -128) {
      if (in >= sourceCount) break;
      const std::size_t n = std::min(static_cast<std::size_t>(1 - header), destCapacity - out);
      FillRun(dest + out, source[in++], n);
      out += n;
    }
  }
  return out;
}

}  // namespace velbix
