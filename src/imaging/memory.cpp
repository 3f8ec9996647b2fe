/*
 * Keeps the process-wide picture budget in one atomic, set on first use from the environment or
 * the default, and checks picture sizes against it.
 */
#include "imaging/memory.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace velbix {

namespace {

std::uint64_t ParsePositive(const char* text) {
  // Null, empty, non-digit or overflowing text all give 0, which the callers take as "not set", so
  // both "0" and "12a" fall back to the default.
  if (!text || !*text) return 0;
  std::uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::atomic<std::uint64_t>& Budget() {
  // Built on the first call to MaxPixels or SetMaxPixels, from whatever DefaultMaxPixels reads at
  // that moment.
  static std::atomic<std::uint64_t> budget{DefaultMaxPixels()};
  return budget;
}

}  // namespace

std::uint64_t DefaultMaxPixels() {
  static const std::uint64_t fromEnvironment = ParsePositive(std::getenv("VELBIX_MAX_PIXELS"));
  return fromEnvironment != 0 ? fromEnvironment : kDefaultMaxPixels;
}

std::uint64_t MaxPixels() { return Budget().load(std::memory_order_relaxed); }

std::uint64_t SetMaxPixels(std::uint64_t pixels) {
  return Budget().exchange(pixels != 0 ? pixels : DefaultMaxPixels(), std::memory_order_relaxed);
}

void CheckPixelCount(std::uint64_t pixels) {
  const std::uint64_t budget = MaxPixels();
  // A count equal to the budget passes; only a larger one throws.
  if (pixels > budget)
    throw EPictureTooLarge("Picture too large: " + std::to_string(pixels) + " pixels exceed the limit of " +
                           std::to_string(budget) + " pixels (VELBIX_MAX_PIXELS)");
}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
  // A side of zero or less returns at once, so such sizes are left to the caller and are not
  // checked here.
  if (width <= 0 || height <= 0) return;
  // Sides come from 32-bit fields at most, so the product cannot overflow.
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  const std::uint64_t budget = MaxPixels();
  if (w * h > budget)
    throw EPictureTooLarge("Picture too large: " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels exceed the limit of " + std::to_string(budget) + " pixels (VELBIX_MAX_PIXELS)");
}

}  // namespace velbix
