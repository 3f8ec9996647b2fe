// Buffer limits and the picture budget.
//
// The library was designed for a 32-bit process: a single pixel or data
// buffer that such a process could not hold fails with EOutOfMemory instead of
// exhausting the machine's memory on a tiny file that lies about its size.
//
// The picture budget bounds a whole load, not one buffer: a picture whose
// width x height exceeds it is refused (EPictureTooLarge) where its size is
// first known, before anything picture-sized is allocated or decoded. Every
// raster bitmap checks it when it is sized, so no reader can get past it; the
// readers check it earlier wherever the header alone tells the size. The
// default is 2^27 pixels; VELBIX_MAX_PIXELS in the environment (a positive
// decimal number, read once) or SetMaxPixels changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "imaging/errors.h"

namespace velbix {

inline constexpr std::uint64_t kMaxBufferBytes = std::uint64_t{1} << 30;  // 1 GiB
inline constexpr std::uint64_t kDefaultMaxPixels = std::uint64_t{1} << 27;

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
template <typename T, typename A>
void ResizeBuffer(std::vector<T, A>& v, std::uint64_t count) {
  CheckedProduct(count, sizeof(T));
  try {
    v.resize(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

// The picture budget in pixels now in force.
std::uint64_t MaxPixels();
// Sets the budget for the whole process; 0 restores the default (the
// environment's value, else kDefaultMaxPixels). Returns the previous budget.
std::uint64_t SetMaxPixels(std::uint64_t pixels);
// The budget the process starts with: VELBIX_MAX_PIXELS when it holds a
// positive decimal number, else kDefaultMaxPixels.
std::uint64_t DefaultMaxPixels();

// Sets the budget for as long as it lives, then puts the earlier one back
// (tests of the per-buffer limit, fuzzing with a small budget).
class ScopedMaxPixels {
 public:
  explicit ScopedMaxPixels(std::uint64_t pixels) : previous_(SetMaxPixels(pixels)) {}
  ~ScopedMaxPixels() { SetMaxPixels(previous_); }
  ScopedMaxPixels(const ScopedMaxPixels&) = delete;
  ScopedMaxPixels& operator=(const ScopedMaxPixels&) = delete;

 private:
  std::uint64_t previous_;
};

// Throws EPictureTooLarge when a picture of width x height pixels (negative
// sides count as 0) exceeds the budget.
void CheckPictureSize(std::int64_t width, std::int64_t height);
// The same for a pixel count that is already known (frames of one picture
// counted together).
void CheckPixelCount(std::uint64_t pixels);

}  // namespace velbix
