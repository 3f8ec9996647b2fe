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

std::size_t TPackBitsDecoder::Read(std::uint8_t* dest, std::size_t capacity) {
  std::size_t out = 0;
  // Finish the run an earlier Read left open.
  if (literal_ != 0) {
    const std::size_t n = std::min(literal_, capacity);
    CopyRun(dest, src_ + in_, n);
    in_ += n, literal_ -= n, out += n;
  } else if (repeat_ != 0) {
    const std::size_t n = std::min(repeat_, capacity);
    FillRun(dest, value_, n);
    repeat_ -= n, out += n;
  }
  while (out < capacity && in_ < count_) {
    const int header = static_cast<std::int8_t>(src_[in_++]);
    if (header >= 0) {
      // A literal run is cut where the source ends.
      const std::size_t run = std::min(static_cast<std::size_t>(header) + 1, count_ - in_);
      const std::size_t n = std::min(run, capacity - out);
      CopyRun(dest + out, src_ + in_, n);
      in_ += n, out += n;
      literal_ = run - n;
    } else if (header != -128) {
      if (in_ >= count_) break;
      const std::size_t run = static_cast<std::size_t>(1 - header);
      value_ = src_[in_++];
      const std::size_t n = std::min(run, capacity - out);
      FillRun(dest + out, value_, n);
      out += n;
      repeat_ = run - n;
    }
  }
  return out;
}

std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity) {
  TPackBitsDecoder decoder(source, sourceCount);
  return decoder.Read(dest, destCapacity);
}

}  // namespace velbix
