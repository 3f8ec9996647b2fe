// Every instruction-set variant of the run-time-selected kernels (red/blue
// exchange, predictor with exchange, aligned copy, PackBits expansion plain
// and exchanged) against the scalar one on the same inputs: lengths around
// the vector widths, tails, odd alignments, in place, and PackBits streams
// taken in pieces cut at every place. Variants the processor cannot run are
// skipped with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/gfx_compression.h"
#include "formats/pixel_kernels.h"

namespace velbix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

constexpr std::uint8_t kGuard = 0xA5;
// Room left before and after each output, filled with kGuard: a kernel that
// stores outside its row shows up as a changed guard byte.
constexpr std::size_t kRoom = 80;

// Pixel counts: every count up to past two 21-pixel blocks and the loop
// bounds of the 5-, 4- and 21-pixel groups, then longer rows with tails.
std::vector<std::size_t> PixelCounts() {
  std::vector<std::size_t> n;
  for (std::size_t i = 0; i <= 90; ++i) n.push_back(i);
  for (std::size_t i : {125u, 126u, 127u, 128u, 129u, 210u, 211u, 255u, 256u, 257u, 1000u, 1001u, 1023u})
    n.push_back(i);
  return n;
}

class SimdVariant : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!SimdLevelSupported(GetParam()))
      GTEST_SKIP() << SimdLevelName(GetParam()) << " is not offered by this processor (best: "
                   << SimdLevelName(DetectedSimdLevel()) << ")";
  }
};

// A row kernel taking (source, destination, pixels).
using RowKernel = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// Runs `kernel` on `pixels` pixels of `input` at source offset `so` and
// destination offset `dOff` (or in place) under level `level`; returns the
// whole destination buffer, guards included.
Bytes RunRow(RowKernel kernel, SimdLevel level, const Bytes& input, std::size_t pixels, std::size_t so,
             std::size_t dOff, bool inPlace) {
  TScopedSimdLevel cap(level);
  const std::size_t bytes = 3 * pixels;
  if (inPlace) {
    Bytes buf(kRoom + so + bytes + kRoom, kGuard);
    std::memcpy(buf.data() + kRoom + so, input.data(), bytes);
    kernel(buf.data() + kRoom + so, buf.data() + kRoom + so, pixels);
    return buf;
  }
  // Source bytes around the row differ from the guards, so that a kernel
  // carrying them into the destination shows up too.
  Bytes src(so + bytes + kRoom, static_cast<std::uint8_t>(~kGuard));
  std::memcpy(src.data() + so, input.data(), bytes);
  Bytes dst(kRoom + dOff + bytes + kRoom, kGuard);
  kernel(src.data() + so, dst.data() + kRoom + dOff, pixels);
  return dst;
}

void ExpectGuards(const Bytes& buf, std::size_t from, std::size_t to, const std::string& where) {
  for (std::size_t i = 0; i < buf.size(); ++i)
    if (i < from || i >= to) {
      ASSERT_EQ(buf[i], kGuard) << where << ": byte " << i << " outside the row [" << from << ", " << to
                                << ") was written";
    }
}

// The row kernels of the TIFF reader, each variant against scalar.
void CompareRowKernel(RowKernel kernel, SimdLevel level, unsigned seed) {
  const Bytes input = Random(3 * 1100, seed);
  for (const bool inPlace : {false, true})
    for (std::size_t pixels : PixelCounts())
      for (std::size_t so : {0u, 1u, 7u})
        for (std::size_t dOff : {0u, 3u, 13u}) {
          if (inPlace && dOff != 0) continue;
          const std::string where = std::string(SimdLevelName(level)) + (inPlace ? " in place" : "") +
                                    ", pixels " + std::to_string(pixels) + ", source offset " + std::to_string(so) +
                                    ", destination offset " + std::to_string(dOff);
          const Bytes want = RunRow(kernel, SimdLevel::Scalar, input, pixels, so, dOff, inPlace);
          const Bytes got = RunRow(kernel, level, input, pixels, so, dOff, inPlace);
          ASSERT_EQ(got, want) << where;
          const std::size_t from = kRoom + (inPlace ? so : dOff);
          ExpectGuards(got, from, from + 3 * pixels, where);
        }
}

TEST_P(SimdVariant, SwapRedBlueMatchesScalar) { CompareRowKernel(SwapRedBlue, GetParam(), 1); }

TEST_P(SimdVariant, UndoPredictorSwapMatchesScalar) { CompareRowKernel(UndoPredictorSwap, GetParam(), 2); }

TEST_P(SimdVariant, CopyBytesMatchesMemcpy) {
  TScopedSimdLevel cap(GetParam());
  const Bytes input = Random(4200, 3);
  // Lengths around the 128-byte block and destinations at every place of a
  // 32-byte line, sources misaligned against them.
  for (std::size_t n : {0u, 1u, 31u, 127u, 128u, 129u, 159u, 160u, 255u, 256u, 257u, 1000u, 4096u})
    for (std::size_t dOff = 0; dOff < 32; ++dOff)
      for (std::size_t so : {0u, 5u}) {
        Bytes dst(kRoom + dOff + n + kRoom + 32, kGuard);
        // The guards start on a 32-byte line so that dOff really is the
        // destination's place within one.
        std::uint8_t* base = dst.data() + (32 - reinterpret_cast<std::uintptr_t>(dst.data()) % 32) % 32;
        const std::size_t lead = static_cast<std::size_t>(base - dst.data());
        CopyBytes(base + kRoom + dOff, input.data() + so, n);
        const std::string where = std::string(SimdLevelName(GetParam())) + ", " + std::to_string(n) +
                                  " bytes, destination at " + std::to_string(dOff) + " mod 32";
        ASSERT_EQ(std::memcmp(base + kRoom + dOff, input.data() + so, n), 0) << where;
        ExpectGuards(dst, lead + kRoom + dOff, lead + kRoom + dOff + n, where);
      }
}

// ---- PackBits ------------------------------------------------------------------

// A PackBits stream of runs drawn at random: literal runs of every length up
// to 128 (long ones often, so that vector paths see whole blocks), replicate
// runs of 2 to 128, and the no-op header -128 now and then.
Bytes PackBitsStream(std::size_t runs, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes s;
  for (std::size_t r = 0; r < runs; ++r) {
    const unsigned kind = rng() % 8;
    if (kind == 0) {
      s.push_back(0x80);
    } else if (kind <= 4) {
      const std::size_t n = kind <= 2 ? 100 + rng() % 29 : 1 + rng() % 128;
      s.push_back(static_cast<std::uint8_t>(n - 1));
      for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      const std::size_t n = 2 + rng() % 127;
      s.push_back(static_cast<std::uint8_t>(257 - n));
      s.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  return s;
}

// The bytes the stream expands to, from its definition.
Bytes Expanded(const Bytes& s) {
  Bytes out;
  for (std::size_t i = 0; i < s.size();) {
    const int h = static_cast<std::int8_t>(s[i++]);
    if (h >= 0) {
      for (int k = 0; k <= h && i < s.size(); ++k) out.push_back(s[i++]);
    } else if (h != -128) {
      if (i >= s.size()) break;
      out.insert(out.end(), static_cast<std::size_t>(1 - h), s[i++]);
    }
  }
  return out;
}

struct Streams {
  std::vector<std::pair<std::string, Bytes>> list;
  Streams() {
    for (unsigned seed = 1; seed <= 4; ++seed) list.push_back({"random " + std::to_string(seed), PackBitsStream(40, seed)});
    // Cut inside a literal run, and a replicate header without its value.
    Bytes cut = PackBitsStream(30, 9);
    cut.push_back(127);
    for (int i = 0; i < 90; ++i) cut.push_back(static_cast<std::uint8_t>(i * 7));
    list.push_back({"literal cut by the end", cut});
    Bytes lone = PackBitsStream(30, 10);
    lone.push_back(0xF0);
    list.push_back({"replicate header at the end", lone});
    // Only long literal runs: the whole-block path of the exchanged expansion.
    Bytes lit;
    std::mt19937 rng(11);
    for (int r = 0; r < 30; ++r) {
      lit.push_back(127);
      for (int i = 0; i < 128; ++i) lit.push_back(static_cast<std::uint8_t>(rng()));
    }
    list.push_back({"long literals", lit});
  }
};

// The stream read in two pieces, the first `first` bytes long, then the
// rest with `extra` bytes of room more than the data fills.
Bytes ReadInTwo(const Bytes& stream, std::size_t total, std::size_t first, std::size_t extra, bool swapped,
                std::size_t* firstGot, std::size_t* secondGot) {
  Bytes out(kRoom + total + extra + kRoom, kGuard);
  TPackBitsDecoder decoder(stream.data(), stream.size());
  std::uint8_t* d = out.data() + kRoom;
  *firstGot = swapped ? decoder.ReadSwapped(d, first) : decoder.Read(d, first);
  const std::size_t rest = total + extra - first;
  *secondGot = swapped ? decoder.ReadSwapped(d + first, rest) : decoder.Read(d + first, rest);
  return out;
}

TEST_P(SimdVariant, PackBitsCutAtEveryPlaceMatchesScalar) {
  const SimdLevel level = GetParam();
  for (const auto& [name, stream] : Streams().list) {
    const Bytes whole = Expanded(stream);
    const std::size_t total = whole.size();
    for (const bool swapped : {false, true}) {
      // Exchanged reads take whole pixels: room for the data rounded up to
      // whole pixels, plus a pixel that the data does not reach.
      const std::size_t extra = swapped ? (3 - total % 3) % 3 + 3 : 5;
      for (std::size_t first = 0; first <= total; first += swapped ? 3 : 1) {
        const std::string where = std::string(SimdLevelName(level)) + (swapped ? " exchanged" : " plain") + ", " +
                                  name + ", first piece " + std::to_string(first) + " of " + std::to_string(total);
        std::size_t wantA, wantB, gotA, gotB;
        Bytes want, got;
        {
          TScopedSimdLevel cap(SimdLevel::Scalar);
          want = ReadInTwo(stream, total, first, extra, swapped, &wantA, &wantB);
        }
        {
          TScopedSimdLevel cap(level);
          got = ReadInTwo(stream, total, first, extra, swapped, &gotA, &gotB);
        }
        ASSERT_EQ(gotA, wantA) << where;
        ASSERT_EQ(gotB, wantB) << where;
        ASSERT_EQ(got, want) << where;
        ExpectGuards(got, kRoom, kRoom + total + extra, where);
        if (level == SimdLevel::Scalar) {
          // The scalar expansion itself against the stream's definition.
          ASSERT_EQ(wantA + wantB, total) << where;
          for (std::size_t q = 0; q < total; ++q) {
            const std::size_t place = swapped ? q - q % 3 + 2 - q % 3 : q;
            ASSERT_EQ(want[kRoom + place], whole[q]) << where << ", expanded byte " << q;
          }
        }
      }
    }
  }
}

// Rows of every pixel count from 1 to 70 taken one after the other, as the
// TIFF reader takes them, until the data runs out.
TEST_P(SimdVariant, PackBitsExchangedRowsMatchScalar) {
  const SimdLevel level = GetParam();
  const Bytes stream = PackBitsStream(60, 21);
  const std::size_t total = Expanded(stream).size();
  for (std::size_t width = 1; width <= 70; ++width) {
    const std::size_t row = 3 * width, rows = total / row + 2;
    const auto decode = [&](SimdLevel l) {
      TScopedSimdLevel cap(l);
      Bytes out(rows * row + kRoom, kGuard);
      TPackBitsDecoder decoder(stream.data(), stream.size());
      std::size_t sum = 0;
      for (std::size_t y = 0; y < rows; ++y) sum += decoder.ReadSwapped(out.data() + y * row, row);
      EXPECT_EQ(sum, total) << SimdLevelName(l) << ", width " << width;
      return out;
    };
    const Bytes want = decode(SimdLevel::Scalar);
    const Bytes got = decode(level);
    ASSERT_EQ(got, want) << SimdLevelName(level) << ", width " << width;
    ExpectGuards(got, 0, rows * row, SimdLevelName(level));
  }
}

// The scalar row kernels against their definitions; the variants are held
// to the scalar ones above.
TEST(SimdKernels, ScalarRowKernelsFollowTheirDefinition) {
  TScopedSimdLevel cap(SimdLevel::Scalar);
  const Bytes s = Random(3 * 50, 4);
  Bytes d(s.size());
  SwapRedBlue(s.data(), d.data(), 50);
  for (std::size_t x = 0; x < 50; ++x) {
    EXPECT_EQ(d[3 * x], s[3 * x + 2]);
    EXPECT_EQ(d[3 * x + 1], s[3 * x + 1]);
    EXPECT_EQ(d[3 * x + 2], s[3 * x]);
  }
  UndoPredictorSwap(s.data(), d.data(), 50);
  std::uint8_t sum[3] = {0, 0, 0};
  for (std::size_t x = 0; x < 50; ++x) {
    for (int c = 0; c < 3; ++c) sum[c] = static_cast<std::uint8_t>(sum[c] + s[3 * x + c]);
    EXPECT_EQ(d[3 * x], sum[2]) << x;
    EXPECT_EQ(d[3 * x + 1], sum[1]) << x;
    EXPECT_EQ(d[3 * x + 2], sum[0]) << x;
  }
}

TEST(SimdKernels, ForcingCapsTheLevelAndResetRestoresIt) {
  const SimdLevel best = DetectedSimdLevel();
  {
    TScopedSimdLevel cap(SimdLevel::Scalar);
    EXPECT_EQ(ActiveSimdLevel(), SimdLevel::Scalar);
  }
  EXPECT_EQ(ActiveSimdLevel(), best);
  // A level above the processor's is taken as the processor's.
  ForceSimdLevel(SimdLevel::Avx512Vbmi);
  EXPECT_EQ(ActiveSimdLevel(), best);
  ResetSimdLevel();
}

INSTANTIATE_TEST_SUITE_P(Levels, SimdVariant,
                         ::testing::Values(SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2,
                                           SimdLevel::Avx512Vbmi),
                         [](const ::testing::TestParamInfo<SimdLevel>& info) {
                           switch (info.param) {
                             case SimdLevel::Scalar:
                               return std::string("Scalar");
                             case SimdLevel::Ssse3:
                               return std::string("Ssse3");
                             case SimdLevel::Avx2:
                               return std::string("Avx2");
                             case SimdLevel::Avx512Vbmi:
                               return std::string("Avx512Vbmi");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace velbix
