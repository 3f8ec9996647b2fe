#include "effects/gfx_effects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "imaging/TBitmap.h"

namespace velbix {

namespace {

// The generator's state lives for the whole process and may be drawn from by
// any number of threads at once. A caller takes all the draws it needs in one
// atomic step (ReserveDraws), so each call still gets consecutive values of
// the one sequence, as if the calls had run one after the other.
std::atomic<std::uint32_t> g_randomState{0};

constexpr std::uint32_t kRandomFactor = 134775813u;

inline std::uint32_t NextState(std::uint32_t s) { return s * kRandomFactor + 1u; }

// The state `count` steps after `s`, in O(log count) steps: one step is the
// affine map s -> m * s + c (mod 2^32), and a run of steps is its power.
std::uint32_t AdvanceState(std::uint32_t s, std::uint64_t count) {
  std::uint32_t m = kRandomFactor, c = 1u;  // 2^k steps
  std::uint32_t totalM = 1u, totalC = 0u;   // the steps taken so far
  for (; count != 0; count >>= 1) {
    if (count & 1u) {
      totalM *= m;
      totalC = totalC * m + c;
    }
    c *= m + 1u;
    m *= m;
  }
  return s * totalM + totalC;
}

// Takes the next `count` draws of the sequence for one caller and returns the
// state they start from; other threads draw after them.
std::uint32_t ReserveDraws(std::uint64_t count) {
  std::uint32_t s = g_randomState.load(std::memory_order_relaxed);
  while (!g_randomState.compare_exchange_weak(s, AdvanceState(s, count), std::memory_order_relaxed)) {
  }
  return s;
}

inline std::uint32_t Draw(std::uint32_t state, std::uint32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * n) >> 32);
}

// row / height * 100 to the nearest integer, halves to even, without the
// rounding noise of a floating-point quotient.
int ProgressPercent(int row, int height) {
  const std::int64_t num = std::int64_t{100} * row;
  const std::int64_t q = num / height;
  const std::int64_t twiceRem = 2 * (num % height);
  if (twiceRem > height || (twiceRem == height && (q & 1) != 0)) return static_cast<int>(q + 1);
  return static_cast<int>(q);
}

void Report(const TEffectProgress& progress, int row, int height) {
  if (progress) progress(0, 100, ProgressPercent(row, height));
}

// The address of every source row, gathered once so the pixel loops index
// rows directly.
std::vector<const std::uint8_t*> SourceRows(const TBitmap& source) {
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(std::max(source.Height(), 0)));
  for (int y = 0; y < source.Height(); ++y) rows[y] = source.Bits() + static_cast<std::size_t>(y) * source.RowBytes();
  return rows;
}

std::uint8_t* DestRow(TBitmap& dest, int y) { return dest.Bits() + static_cast<std::size_t>(y) * dest.RowBytes(); }

// Runs `effect` with a private copy of the source when the caller passed the
// same bitmap twice: the destination is resized before the source is read.
template <typename Effect>
void WithDistinctSource(TBitmap& source, TBitmap& dest, Effect&& effect) {
  if (&source != &dest) {
    effect(source, dest);
    return;
  }
  TBitmap copy;
  copy.Assign(source);
  effect(copy, dest);
}

// Every component at or above `threshold` is inverted, the others copied.
void Threshold(TBitmap& source, TBitmap& dest, int threshold, const TEffectProgress& progress) {
  PrepareEffectBitmaps(source, dest);
  const int width = source.Width(), height = source.Height();
  const std::size_t bytes = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    Report(progress, y, height);
    const std::uint8_t* s = source.Bits() + static_cast<std::size_t>(y) * source.RowBytes();
    std::uint8_t* d = DestRow(dest, y);
    for (std::size_t i = 0; i < bytes; ++i) d[i] = s[i] >= threshold ? static_cast<std::uint8_t>(255 - s[i]) : s[i];
  }
}

}  // namespace

void PrepareEffectBitmaps(TBitmap& source, TBitmap& dest) {
  if (source.PixelFormat() != TPixelFormat::pf24bit) source.SetPixelFormat(TPixelFormat::pf24bit);
  if (&dest == &source) return;
  // Start from nothing so that every pixel an effect does not write is white,
  // also when the caller hands in a destination that still holds a picture.
  dest.Clear();
  dest.SetPixelFormat(TPixelFormat::pf24bit);
  dest.SetSize(source.Width(), source.Height());
}

int Lightness(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

std::uint8_t GammaValue(int v, double g) {
  if (v > 255) v = 255;
  if (v <= 0) return 0;
  const double x = 255.0 * std::exp(g * std::log(v / 255.0)) + 0.5;
  if (x >= 255.0) return 255;
  if (!(x >= 0.0)) return 0;  // also a NaN from an infinite exponent
  return static_cast<std::uint8_t>(x);
}

std::uint32_t Random(std::uint32_t n) { return Draw(NextState(ReserveDraws(1)), n); }

std::uint32_t RandomState() { return g_randomState.load(std::memory_order_relaxed); }

void GrayScale(TBitmap& source, TBitmap& dest, const TEffectProgress& progress) {
  WithDistinctSource(source, dest, [&](TBitmap& src, TBitmap& dst) {
    PrepareEffectBitmaps(src, dst);
    const int width = src.Width(), height = src.Height();
    for (int y = 0; y < height; ++y) {
      Report(progress, y, height);
      const std::uint8_t* s = src.Bits() + static_cast<std::size_t>(y) * src.RowBytes();
      std::uint8_t* d = DestRow(dst, y);
      for (int x = 0; x < width; ++x, s += 3, d += 3) {
        const auto v = static_cast<std::uint8_t>(Lightness(s[2], s[1], s[0]));
        d[0] = d[1] = d[2] = v;
      }
    }
  });
}

void Negativ(TBitmap& source, TBitmap& dest, const TEffectProgress& progress) {
  WithDistinctSource(source, dest,
                     [&](TBitmap& src, TBitmap& dst) { Threshold(src, dst, 0, progress); });
}

void Spray(TBitmap& source, TBitmap& dest, std::int32_t amount, const TEffectProgress& progress) {
  if (amount < 0) throw EEffectArgument("Spray amount must not be negative");
  WithDistinctSource(source, dest, [&](TBitmap& src, TBitmap& dst) {
    PrepareEffectBitmaps(src, dst);
    const std::vector<const std::uint8_t*> rows = SourceRows(src);
    const std::int64_t width = src.Width(), height = src.Height();
    const auto a = static_cast<std::uint32_t>(amount);
    // Three draws per pixel, all taken up front: the sequence is the same as
    // drawing through Random() three times per pixel, and a spray running on
    // another thread meanwhile draws before or after this one, never between.
    std::uint32_t state = ReserveDraws(3 * static_cast<std::uint64_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y) {
      Report(progress, static_cast<int>(y), static_cast<int>(height));
      std::uint8_t* d = DestRow(dst, static_cast<int>(y));
      for (std::int64_t x = 0; x < width; ++x, d += 3) {
        state = NextState(state);
        const std::uint32_t r = Draw(state, a);
        state = NextState(state);
        const std::uint32_t p = Draw(state, 2 * r);
        state = NextState(state);
        const std::uint32_t q = Draw(state, 2 * r);
        const std::int64_t sx = x + r - static_cast<std::int64_t>(p);
        const std::int64_t sy = y + r - static_cast<std::int64_t>(q);
        if (sx < 0 || sx >= width || sy < 0 || sy >= height) continue;
        const std::uint8_t* s = rows[static_cast<std::size_t>(sy)] + sx * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  });
}

void Gamma(TBitmap& source, TBitmap& dest, double exponent, const TEffectProgress& progress) {
  // An exponent of 0 or below turns every component but 0 into 255 (or
  // brightens towards it): an almost white picture, never what was meant.
  if (!(exponent > 0.0)) throw EEffectArgument("Gamma must be above 0");
  std::array<std::uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) table[i] = GammaValue(i, exponent);
  WithDistinctSource(source, dest, [&](TBitmap& src, TBitmap& dst) {
    PrepareEffectBitmaps(src, dst);
    const std::vector<const std::uint8_t*> rows = SourceRows(src);
    const int height = src.Height();
    const std::size_t bytes = static_cast<std::size_t>(src.Width()) * 3;
    for (int y = 0; y < height; ++y) {
      Report(progress, y, height);
      const std::uint8_t* s = rows[y];
      std::uint8_t* d = DestRow(dst, y);
      for (std::size_t i = 0; i < bytes; ++i) d[i] = table[s[i]];
    }
  });
}

void Fisheye(TBitmap& source, TBitmap& dest, double amount, const TEffectProgress& progress) {
  // A radius of 0 would divide by zero for every pixel but the centre.
  if (amount == 0.0) throw EEffectArgument("Fish-eye amount must not be 0");
  WithDistinctSource(source, dest, [&](TBitmap& src, TBitmap& dst) {
    const int width = src.Width(), height = src.Height();
    const int cx = width / 2, cy = height / 2;
    const double radius = width * amount;
    PrepareEffectBitmaps(src, dst);
    const std::vector<const std::uint8_t*> rows = SourceRows(src);
    for (int y = 0; y < height; ++y) {
      Report(progress, y, height);
      std::uint8_t* d = DestRow(dst, y);
      for (int x = 0; x < width; ++x, d += 3) {
        const double dx = x - cx, dy = y - cy;
        double dist = std::sqrt(dx * dx + dy * dy);
        double sx = cx, sy = cy;
        if (dist != 0.0) {
          if (dist == radius) dist = dist + 1;
          const double s = (radius / 2) * (1 / (1 - dist / radius) - 1);
          sx = cx + dx * s / dist;
          sy = cy + dy * s / dist;
        }
        // Truncation toward zero keeps -1 < v < 0 at 0; anything outside
        // (including the huge values near the radius) is black.
        if (!(sx > -1.0 && sx < width && sy > -1.0 && sy < height)) {
          d[0] = d[1] = d[2] = 0;
          continue;
        }
        const std::uint8_t* s = rows[static_cast<int>(sy)] + static_cast<std::size_t>(static_cast<int>(sx)) * 3;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
    }
  });
}

}  // namespace velbix
