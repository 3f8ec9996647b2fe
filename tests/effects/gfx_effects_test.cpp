// The five pixel effects on small pictures built in the test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "effects/gfx_effects.h"
#include "imaging/TBitmap.h"

namespace velbix {
namespace {

// The defaulted == compares r, g and b member by member, so EXPECT_EQ can compare pixels directly.
struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// gtest uses this to print a failing Rgb as three numbers instead of raw bytes.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")"; }

// Builds a 24-bit picture whose colour comes from the callback. Each scan line stores blue, green
// and red in that order, so the channels are written reversed.
TBitmap Make24(int w, int h, Rgb (*colour)(int x, int y)) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      std::uint8_t* p = b.ScanLine(y) + 3 * x;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return b;
}

// Reads one pixel back, undoing the blue-green-red order used by Make24.
Rgb At(const TBitmap& b, int x, int y) {
  const std::uint8_t* p = b.ScanLine(y) + 3 * x;
  return {p[2], p[1], p[0]};
}

// Distinct colour for every pixel of pictures up to 256 x 256.
Rgb Coordinates(int x, int y) { return {77, static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)}; }
// The colour the destination is expected to show where no source pixel is taken.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The 8-bit palette source is converted to 24 bits in place. Pixel (2, 1), holding index 1,
// becomes {1, 2, 3}, and (0, 0) reads as entry 0. The destination is given the source's 3 x 2 size
// and format and filled white, replacing its old black 5 x 5.
TEST(EffectsPrepare, ConvertsSourceAndSizesAWhiteDestination) {
  TBitmap source;
  source.SetPalette({{200, 10, 20, 0}, {1, 2, 3, 0}});
  source.SetPixelFormat(TPixelFormat::pf8bit);
  source.SetSize(3, 2);
  source.ScanLine(1)[2] = 1;
  TBitmap dest;  // holds an old black picture of another size and format
  dest.SetPixelFormat(TPixelFormat::pf8bit);
  dest.SetSize(5, 5);
  dest.FillRect(0, 0, 5, 5, clBlack);

  PrepareEffectBitmaps(source, dest);

  EXPECT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(At(source, 2, 1), (Rgb{1, 2, 3}));
  EXPECT_EQ(At(source, 0, 0), (Rgb{200, 10, 20}));
  ASSERT_EQ(dest.PixelFormat(), TPixelFormat::pf24bit);
  ASSERT_EQ(dest.Width(), 3);
  ASSERT_EQ(dest.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(dest, x, y), kWhite);
}

// Lightness is (max + min) / 2, truncated: (255 + 0) / 2 = 127, (30 + 10) / 2 = 20, and (255 +
// 254) / 2 = 254.5 becomes 254.
TEST(EffectsGrayScale, UsesLightnessOfEveryPixel) {
  EXPECT_EQ(Lightness(255, 0, 0), 127);
  EXPECT_EQ(Lightness(10, 20, 30), 20);
  EXPECT_EQ(Lightness(255, 255, 254), 254);
  TBitmap source = Make24(3, 1, [](int x, int) {
    constexpr std::array<Rgb, 3> c = {Rgb{255, 0, 0}, Rgb{10, 20, 30}, Rgb{0, 255, 128}};
    return c[x];
  });
  TBitmap dest;
  GrayScale(source, dest);
  EXPECT_EQ(At(dest, 0, 0), (Rgb{127, 127, 127}));
  EXPECT_EQ(At(dest, 1, 0), (Rgb{20, 20, 20}));
  EXPECT_EQ(At(dest, 2, 0), (Rgb{127, 127, 127}));
}

// Each component becomes 255 - v, for example (1, 128, 127) → (254, 127, 128). Passing the same
// bitmap twice must also work.
TEST(EffectsNegativ, InvertsEveryComponentAlsoInPlace) {
  TBitmap source = Make24(3, 2, [](int x, int y) {
    if (x == 0) return Rgb{10, 20, 30};
    if (x == 1) return Rgb{0, 255, 0};
    return Rgb{static_cast<std::uint8_t>(y), 128, 127};
  });
  TBitmap dest;
  Negativ(source, dest);
  EXPECT_EQ(At(dest, 0, 0), (Rgb{245, 235, 225}));
  EXPECT_EQ(At(dest, 1, 1), (Rgb{255, 0, 255}));
  EXPECT_EQ(At(dest, 2, 1), (Rgb{254, 127, 128}));
  // The same bitmap as source and destination.
  Negativ(source, source);
  EXPECT_EQ(At(source, 0, 1), (Rgb{245, 235, 225}));
  EXPECT_EQ(At(source, 2, 0), (Rgb{255, 127, 128}));
}

TEST(EffectsGamma, TableValues) {
  // Every expected value equals 255 * (v / 255)^e rounded to nearest. For example 64 → 16.06 → 16,
  // 128 → 64.25 → 64 and 200 → 156.86 → 157.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(GammaValue(v, 1.0), v) << v;
  const std::vector<std::pair<int, int>> square = {{0, 0}, {1, 0}, {64, 16}, {128, 64}, {200, 157}, {255, 255}};
  for (const auto& [v, want] : square) EXPECT_EQ(GammaValue(v, 2.0), want) << v;
  EXPECT_EQ(GammaValue(0, 0.0), 0);
  for (int v = 1; v < 256; ++v) EXPECT_EQ(GammaValue(v, 0.0), 255) << v;
  // Out-of-range inputs are clamped; a negative exponent brightens to the top.
  EXPECT_EQ(GammaValue(1000, 2.0), 255);
  EXPECT_EQ(GammaValue(-5, 0.0), 0);
  EXPECT_EQ(GammaValue(10, -1.0), 255);
  EXPECT_EQ(GammaValue(128, 0.5), 181);  // sqrt(128/255)*255 = 180.66
}

// The same table is applied to every channel: (1, 64, 128) → (0, 16, 64).
TEST(EffectsGamma, MapsEveryComponentThroughTheTable) {
  TBitmap source = Make24(2, 1, [](int x, int) { return x == 0 ? Rgb{1, 64, 128} : Rgb{200, 255, 0}; });
  TBitmap dest;
  Gamma(source, dest, 2.0);
  EXPECT_EQ(At(dest, 0, 0), (Rgb{0, 16, 64}));
  EXPECT_EQ(At(dest, 1, 0), (Rgb{157, 255, 0}));
}

// An exponent of 0 or below would give an almost white picture: it is refused
// before the destination is touched, while any exponent above 0 is applied.
TEST(EffectsGamma, ExponentAtOrBelowZeroIsRefused) {
  // Neither -0.0 nor NaN is above zero, since a NaN comparison is false, so both are refused. The
  // destination's size and pixel are checked afterwards to be untouched.
  for (double exponent : {0.0, -0.0, -1.0, -1e-9, std::numeric_limits<double>::quiet_NaN()}) {
    TBitmap source = Make24(2, 1, [](int x, int) { return x == 0 ? Rgb{1, 64, 128} : Rgb{200, 255, 0}; });
    TBitmap dest = Make24(1, 1, [](int, int) { return Rgb{9, 8, 7}; });
    EXPECT_THROW(Gamma(source, dest, exponent), EEffectArgument) << exponent;
    EXPECT_EQ(dest.Width(), 1) << exponent;
    EXPECT_EQ(At(dest, 0, 0), (Rgb{9, 8, 7})) << exponent;
  }
  TBitmap source = Make24(1, 1, [](int, int) { return Rgb{128, 1, 255}; });
  TBitmap dest;
  Gamma(source, dest, 0.5);  // sqrt(128/255) * 255 = 180.66; sqrt(1/255) * 255 = 15.97
  EXPECT_EQ(At(dest, 0, 0), (Rgb{181, 16, 255}));
}

// The generator as a caller would reimplement it, to predict a spray.
struct Lcg {
  // The generator state, seeded from RandomState() so the test predicts the library's next draws.
  std::uint32_t s;
  // The state advances modulo 2^32 through unsigned wrap-around. The result is the high 32 bits of
  // s * n, so it lies in [0, n) and is 0 for n = 0 and for n = 1, yet the state still advances.
  std::uint32_t operator()(std::uint32_t n) {
    s = s * 134775813u + 1u;
    return static_cast<std::uint32_t>((std::uint64_t{s} * n) >> 32);
  }
};

// Includes n = 0, 1 and the largest n. The final state comparison shows Random advanced exactly
// once per call.
TEST(EffectsRandom, IsTheLinearCongruentialGenerator) {
  Lcg lcg{RandomState()};
  for (std::uint32_t n : {10u, 0u, 1u, 0xFFFFFFFFu, 7u, 256u}) EXPECT_EQ(Random(n), lcg(n)) << n;
  EXPECT_EQ(RandomState(), lcg.s);
}

// With an amount of 0 or 1, the first draw r is 0, and both offset draws, taken below 2r = 0, are
// also 0. Each pixel is therefore copied in place while the state still advances 7 * 5 * 3 = 105
// times.
TEST(EffectsSpray, AmountZeroAndOneCopyExactlyAndAdvanceThreeDrawsPerPixel) {
  for (int amount : {0, 1}) {
    TBitmap source = Make24(7, 5, &Coordinates);
    TBitmap dest;
    Lcg lcg{RandomState()};
    Spray(source, dest, amount);
    for (int i = 0; i < 7 * 5 * 3; ++i) lcg(1);
    EXPECT_EQ(RandomState(), lcg.s) << amount;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(At(dest, x, y), Coordinates(x, y)) << amount << " at " << x << "," << y;
  }
}

// Per pixel, in row order, r is drawn below A and p and q below 2r. The source is (x + r - p, y +
// r - q), so each offset lies in (-r, r] and never exceeds A. Out-of-picture sources must show
// white, not the prefilled black.
TEST(EffectsSpray, ScattersWithinTheAmountAndLeavesOutsidePositionsWhite) {
  constexpr int W = 23, H = 17, A = 6;
  TBitmap source = Make24(W, H, &Coordinates);
  TBitmap dest = Make24(W, H, [](int, int) { return kBlack; });  // must not show through
  Lcg lcg{RandomState()};
  Spray(source, dest, A);
  int moved = 0, white = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The draw order r, p, q must match the library's, or every later prediction drifts.
      const std::int64_t r = lcg(A), p = lcg(2 * r), q = lcg(2 * r);
      const std::int64_t sx = x + r - p, sy = y + r - q;
      const bool inside = sx >= 0 && sx < W && sy >= 0 && sy < H;
      const Rgb want = inside ? Coordinates(static_cast<int>(sx), static_cast<int>(sy)) : kWhite;
      ASSERT_EQ(At(dest, x, y), want) << x << "," << y;
      ASSERT_LE(std::abs(sx - x), A);
      moved += inside && (sx != x || sy != y);
      white += !inside;
    }
  // The picture really was scattered and reached past its edges.
  EXPECT_GT(moved, W * H / 2);
  EXPECT_GT(white, 0);
  EXPECT_EQ(RandomState(), lcg.s);
}

// The refusal happens before any draw, so the generator state is unchanged.
TEST(EffectsSpray, NegativeAmountIsRefusedWithoutDrawing) {
  TBitmap source = Make24(4, 4, &Coordinates);
  TBitmap dest;
  const std::uint32_t before = RandomState();
  EXPECT_THROW(Spray(source, dest, -1), EEffectArgument);
  EXPECT_EQ(RandomState(), before);
}

// Points on the lines through the centre (50, 50) move only along that line, so (60, 50) samples
// (55, 50), and the top-centre pixel maps to itself.
TEST(EffectsFisheye, HundredByHundredWithAmountOne) {
  TBitmap source = Make24(100, 100, &Coordinates);
  TBitmap dest;
  Fisheye(source, dest, 1.0);
  EXPECT_EQ(At(dest, 50, 50), Coordinates(50, 50));
  EXPECT_EQ(At(dest, 60, 50), Coordinates(55, 50));
  EXPECT_EQ(At(dest, 50, 0), Coordinates(50, 0));
  EXPECT_EQ(At(dest, 0, 0), kBlack);
  EXPECT_EQ(At(dest, 50, 60), Coordinates(50, 55));
  // Within half the radius the centre is magnified: (75, 50) has d = 25 = R/4
  // and s = 50 * (4/3 - 1) = 16.67.
  EXPECT_EQ(At(dest, 75, 50), Coordinates(66, 50));
}

TEST(EffectsFisheye, OddSizesUseIntegerCentreAndNegativeAmountsPinch) {
  TBitmap source = Make24(9, 7, &Coordinates);
  TBitmap dest;
  Fisheye(source, dest, -1.0);  // R = -9: s = 4.5 * d / (9 + d) < d
  EXPECT_EQ(At(dest, 4, 3), Coordinates(4, 3));  // centre (9 div 2, 7 div 2)
  // (8, 3): d = 4, s = 4.5 * 4 / 13 = 1.38 -> x = 4 + 1.38 = 5.38.
  EXPECT_EQ(At(dest, 8, 3), Coordinates(5, 3));
  // (0, 3): x = 4 - 1.38 = 2.62 -> 2.
  EXPECT_EQ(At(dest, 0, 3), Coordinates(2, 3));
}

// An amount of 0 is refused with the same exception type as the other effect argument errors.
TEST(EffectsFisheye, AmountZeroIsRefused) {
  TBitmap source = Make24(4, 4, &Coordinates);
  TBitmap dest;
  EXPECT_THROW(Fisheye(source, dest, 0.0), EEffectArgument);
}

// For 8 rows, the callback gets (0, 100, pos) before each row, with pos = 100 * row / 8 rounded
// half to even: 12.5 → 12, 37.5 → 38, 62.5 → 62, 87.5 → 88. 100 itself is never reported.
TEST(EffectsProgress, ReportsRoundedPercentBeforeEveryRow) {
  using Call = std::tuple<int, int, int>;
  const std::vector<int> want8 = {0, 12, 25, 38, 50, 62, 75, 88};  // halves to even
  // Every run uses a 2 x 8 source, so every effect must make exactly 8 progress calls.
  auto run = [](auto effect) {
    TBitmap source = Make24(2, 8, &Coordinates);
    TBitmap dest;
    std::vector<Call> calls;
    effect(source, dest, [&](int lo, int hi, int pos) { calls.emplace_back(lo, hi, pos); });
    return calls;
  };
  const std::vector<std::vector<Call>> all = {
      run([](TBitmap& s, TBitmap& d, const TEffectProgress& p) { GrayScale(s, d, p); }),
      run([](TBitmap& s, TBitmap& d, const TEffectProgress& p) { Negativ(s, d, p); }),
      run([](TBitmap& s, TBitmap& d, const TEffectProgress& p) { Spray(s, d, 3, p); }),
      run([](TBitmap& s, TBitmap& d, const TEffectProgress& p) { Gamma(s, d, 1.5, p); }),
      run([](TBitmap& s, TBitmap& d, const TEffectProgress& p) { Fisheye(s, d, 1.0, p); }),
  };
  for (const auto& calls : all) {
    ASSERT_EQ(calls.size(), want8.size());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], Call(0, 100, want8[i])) << i;
  }
}

}  // namespace
}  // namespace velbix
