// Buffer limits. The library was designed for a 32-bit process: a single pixel
// or data buffer that such a process could not hold fails with EOutOfMemory
// instead of exhausting the machine's memory on a tiny file that lies about
// its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "imaging/errors.h"

namespace velbix {

inline constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{1} << 30;  // 1 GiB

// Throws EOutOfMemory when `bytes` exceeds the limit.
inline void CheckBufferSize(std::uint64_t bytes) {
  if (bytes > kMaxBufferBytes) throw EOutOfMemory();
}

// a * b with the limit applied; never overflows.
inline std::size_t CheckedProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMaxBufferBytes / a) throw EOutOfMemory();
  CheckBufferSize(a * b);
  return static_cast<std::size_t>(a * b);
}

// Resizes a byte vector within the limit; allocation failures become EOutOfMemory.
template <typename T>
void ResizeBuffer(std::vector<T>& v, std::uint64_t count) {
  CheckedProduct(count, sizeof(T));
  try {
    v.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace velbix
