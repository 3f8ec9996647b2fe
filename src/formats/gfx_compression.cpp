#include "formats/gfx_compression.h"

#include <algorithm>
#include <cstring>

namespace velbix {

namespace {

// Runs are at most 128 bytes: fixed-size 16-byte moves (overlapping at the
// end of a run) beat a general copy's start-up cost by far. Nothing outside
// [d, d + n) is written and nothing outside [s, s + n) is read.
__attribute__((always_inline)) inline void CopyRun(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n >= 64) {
    std::size_t i = 0;
    for (; i + 64 < n; i += 64) std::memcpy(d + i, s + i, 64);
    std::memcpy(d + n - 64, s + n - 64, 64);
  } else if (n >= 32) {
    std::uint8_t a[32], b[32];
    std::memcpy(a, s, 32);
    std::memcpy(b, s + n - 32, 32);
    std::memcpy(d, a, 32);
    std::memcpy(d + n - 32, b, 32);
  } else if (n >= 16) {
    std::uint8_t a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + n - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + n - 16, b, 16);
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

__attribute__((always_inline)) inline void FillRun(std::uint8_t* d, std::uint8_t v, std::size_t n) {
  if (n >= 32) {
    std::uint8_t block[32];
    std::memset(block, v, 32);
    std::size_t i = 0;
    for (; i + 32 < n; i += 32) std::memcpy(d + i, block, 32);
    std::memcpy(d + n - 32, block, 32);
  } else if (n >= 16) {
    std::uint8_t block[16];
    std::memset(block, v, 16);
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(d + i, block, 16);
    std::memcpy(d + n - 16, block, 16);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = v;
  }
}

// The expansion loop, kept in locals: the output is bytes, which may alias
// anything, so state read through `this` would be reloaded after every store.
struct TRunState {
  const std::uint8_t* src;
  std::size_t count;
  std::size_t in;
  std::size_t literal;
  std::size_t repeat;
  std::uint8_t value;
};

__attribute__((always_inline)) inline std::size_t ExpandRuns(TRunState& state, std::uint8_t* dest,
                                                             std::size_t capacity) {
  const std::uint8_t* const src = state.src;
  const std::size_t count = state.count;
  std::size_t in = state.in;
  std::size_t literal = state.literal;
  std::size_t repeat = state.repeat;
  std::uint8_t value = state.value;
  std::size_t out = 0;
  // Finish the run an earlier Read left open.
  if (literal != 0) {
    const std::size_t n = std::min(literal, capacity);
    CopyRun(dest, src + in, n);
    in += n, literal -= n, out += n;
  } else if (repeat != 0) {
    const std::size_t n = std::min(repeat, capacity);
    FillRun(dest, value, n);
    repeat -= n, out += n;
  }
  while (out < capacity && in < count) {
    const int header = static_cast<std::int8_t>(src[in++]);
    if (header >= 0) {
      // A literal run is cut where the source ends.
      const std::size_t run = std::min(static_cast<std::size_t>(header) + 1, count - in);
      const std::size_t n = std::min(run, capacity - out);
      CopyRun(dest + out, src + in, n);
      in += n, out += n;
      literal = run - n;
    } else if (header != -128) {
      if (in >= count) break;
      const std::size_t run = static_cast<std::size_t>(1 - header);
      value = src[in++];
      const std::size_t n = std::min(run, capacity - out);
      FillRun(dest + out, value, n);
      out += n;
      repeat = run - n;
    }
  }
  state.in = in;
  state.literal = literal;
  state.repeat = repeat;
  state.value = value;
  return out;
}

std::size_t ExpandRunsPlain(TRunState& state, std::uint8_t* dest, std::size_t capacity) {
  return ExpandRuns(state, dest, capacity);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop where the fixed-size moves become 32-byte ones.
__attribute__((target("avx2"))) std::size_t ExpandRunsAvx2(TRunState& state, std::uint8_t* dest,
                                                           std::size_t capacity) {
  return ExpandRuns(state, dest, capacity);
}
#endif

}  // namespace

std::size_t TPackBitsDecoder::Read(std::uint8_t* dest, std::size_t capacity) {
  TRunState state{src_, count_, in_, literal_, repeat_, value_};
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const std::size_t out = avx2 ? ExpandRunsAvx2(state, dest, capacity) : ExpandRunsPlain(state, dest, capacity);
#else
  const std::size_t out = ExpandRunsPlain(state, dest, capacity);
#endif
  in_ = state.in;
  literal_ = state.literal;
  repeat_ = state.repeat;
  value_ = state.value;
  return out;
}

std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity) {
  TPackBitsDecoder decoder(source, sourceCount);
  return decoder.Read(dest, destCapacity);
}

}  // namespace velbix
