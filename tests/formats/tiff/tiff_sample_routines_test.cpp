// PackBits expansion, predictor undo, byte swaps and the two colour-space
// conversions the TIFF reader applies to strip data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "formats/gfx_compression.h"
#include "imaging/gfx_basedef.h"

namespace velbix {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PackBitsCase {
  const char* name;
  Bytes source;
  std::size_t capacity;
  Bytes expected;  // the whole destination afterwards (pre-filled with 0xEE)
};

// Each case expands into a destination of exactly `capacity` bytes followed by eight guard bytes.
// The first case shows the three header kinds: 0x02 copies the next three bytes, 0xFE repeats 0x44
// three times (257 - 0xFE), and 0x80 adds nothing, giving six bytes.
TEST(TiffPackBits, ExpandsRunsAndStopsAtEitherEnd) {
  const Bytes run128(128, 0x00);
  const std::vector<PackBitsCase> cases = {
      {"literal, replicate, no-op", {0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x80}, 6,
       {0x41, 0x42, 0x43, 0x44, 0x44, 0x44}},
      {"no-op at the very end writes nothing", {0x80}, 3, {0xEE, 0xEE, 0xEE}},
      {"literal run cut at the capacity", {0x03, 1, 2, 3, 4, 0xFF, 9}, 2, {1, 2}},
      {"replicate run cut at the capacity", {0x00, 7, 0x81, 5}, 4, {7, 5, 5, 5}},
      {"literal run cut at the source end", {0x05, 1, 2}, 4, {1, 2, 0xEE, 0xEE}},
      {"replicate header without its byte", {0x00, 3, 0xFD}, 3, {3, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    Bytes dest(c.capacity + 8, 0xEE);  // guard bytes after the capacity
    const std::size_t written = DecodePackBits(c.source.data(), c.source.size(), dest.data(), c.capacity);
    Bytes expectedWithGuard = c.expected;
    expectedWithGuard.resize(c.capacity + 8, 0xEE);
    EXPECT_EQ(dest, expectedWithGuard) << c.name;
    // The written count is taken as one past the last expected byte that is not 0xEE, so case data
    // never uses 0xEE as a real value. For example, {1, 2, 0xEE, 0xEE} gives 2.
    std::size_t produced = 0;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      if (c.expected[i] != 0xEE) produced = i + 1;
    EXPECT_EQ(written, produced) << c.name;
  }
  Bytes dest(200, 0xEE);
  // 0x81 is the longest replicate header, 257 - 0x81 = 128 copies. dest[128] checks that the run
  // stops there even with room to spare.
  const Bytes src = {0x81, 0x00};
  EXPECT_EQ(DecodePackBits(src.data(), src.size(), dest.data(), dest.size()), 128u);
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + 128), run128);
  EXPECT_EQ(dest[128], 0xEE);
}

// The same source is expanded once into a large buffer and then read in pieces of several sizes.
// The concatenated pieces must match the single expansion byte for byte.
TEST(TiffPackBits, PiecewiseReadsGiveTheSameBytesAsOneExpansion) {
  Bytes source;
  for (int i = 0; i < 40; ++i) {
    if (i % 3 == 0) {
      // For i = 0 the header is 0xFF, two copies; for i = 39 it is 0xD8, 41 copies.
      source.push_back(static_cast<std::uint8_t>(-(i % 127) - 1));  // replicate run of 2..128
      source.push_back(static_cast<std::uint8_t>(i));
    } else if (i % 3 == 1) {
      // A header of n is followed by n + 1 literal bytes: i = 1 gives header 3 and four bytes.
      source.push_back(static_cast<std::uint8_t>(i * 3 % 128));  // literal run of 1..128
      for (int k = 0; k <= i * 3 % 128; ++k) source.push_back(static_cast<std::uint8_t>(k * 7 + i));
    } else {
      source.push_back(0x80);
    }
  }
  // 0x10 announces 17 literal bytes but only one follows, so the expansion ends inside this run.
  source.push_back(0x10);  // a literal run the source cuts short
  source.push_back(0xAB);
  Bytes whole(4000, 0xEE);
  const std::size_t total = DecodePackBits(source.data(), source.size(), whole.data(), whole.size());
  ASSERT_GT(total, 1000u);
  for (std::size_t piece : {1u, 7u, 16u, 127u, 300u}) {
    TPackBitsDecoder decoder(source.data(), source.size());
    Bytes pieces;
    Bytes buf(piece);
    for (;;) {
      const std::size_t got = decoder.Read(buf.data(), piece);
      pieces.insert(pieces.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
      // A short read marks the end. When the total is a multiple of the piece size, one more read
      // returning 0 ends the loop.
      if (got < piece) break;
    }
    EXPECT_EQ(pieces, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(total))) << piece;
  }
}

// Random PackBits data: literal and replicate runs of every length, no-op
// headers, and optionally a last run the data cuts short.
Bytes RandomPackBits(std::mt19937& rng, std::size_t runs, bool cutShort) {
  Bytes source;
  for (std::size_t i = 0; i < runs; ++i) {
    // Kind 0 (one in 16) is a no-op header and kinds 1 to 3 are replicate runs. Kinds 4 to 9 are
    // literal runs of 121 to 128 bytes, and 10 to 15 are literal runs of any length.
    const unsigned kind = rng() % 16;
    if (kind == 0) {
      source.push_back(0x80);
    } else if (kind < 4) {
      source.push_back(static_cast<std::uint8_t>(-static_cast<int>(rng() % 127) - 1));
      source.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      // Mostly long literal runs, as photographs give.
      const std::size_t n = kind < 10 ? 128 - rng() % 8 : 1 + rng() % 128;
      source.push_back(static_cast<std::uint8_t>(n - 1));
      for (std::size_t k = 0; k < n; ++k) source.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  if (cutShort) {
    // 0x7F announces 128 literal bytes but at most 99 follow, so the last run is always cut short.
    source.push_back(0x7F);
    for (unsigned k = rng() % 100; k > 0; --k) source.push_back(static_cast<std::uint8_t>(rng()));
  }
  return source;
}

TEST(TiffPackBits, ExchangedReadsPutEveryByteAtItsPlaceInTheRow) {
  // Rows of 3-byte pixels with the first and third bytes exchanged: byte q
  // of the expansion belongs at q - q % 3 + 2 - q % 3.
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 300; ++trial) {
    const Bytes generated = RandomPackBits(rng, 1 + rng() % 200, trial % 3 == 0);
    const Bytes source = generated;  // exactly as large as its bytes: no slack to hide reads past the end
    // One trial in five uses rows of 3 to 90 bytes; the rest use rows of up to 9000 bytes.
    const std::size_t row = 3 * (1 + (trial % 5 == 0 ? rng() % 30 : rng() % 3000));
    // Each source byte expands to at most 64 bytes: a two-byte replicate header yields 128. The
    // buffer therefore always holds the full expansion.
    Bytes whole(source.size() * 64 + row, 0);
    const std::size_t total = DecodePackBits(source.data(), source.size(), whole.data(), whole.size());

    TPackBitsDecoder decoder(source.data(), source.size());
    for (std::size_t start = 0;; start += row) {
      Bytes dest(row + 64, 0xEE);  // bytes past the row must stay
      const std::size_t got = decoder.ReadSwapped(dest.data(), row);
      // Every row gets a full row of bytes except the last, which gets whatever the expansion has
      // left.
      ASSERT_EQ(got, std::min(row, total - start)) << trial;
      for (std::size_t p = 0; p < row; ++p) {
        // Places whose byte the data does not supply are zeros.
        const std::size_t q = p - p % 3 + 2 - p % 3;
        ASSERT_EQ(dest[p], q < got ? whole[start + q] : 0) << "trial " << trial << " row at " << start << " byte " << p;
      }
      ASSERT_EQ(Bytes(dest.begin() + static_cast<std::ptrdiff_t>(row), dest.end()), Bytes(64, 0xEE)) << trial;
      if (got < row) break;
    }
  }
}

TEST(TiffPredictor, SumsEachSamplePositionLeftToRight) {
  Bytes rgb = {10, 20, 30, 1, 2, 3, 1, 2, 3, 99};
  // In these calls the second argument counts the pixels after the first. Two pixels of three
  // samples cover nine bytes, and the tenth byte stays unchanged.
  UndoPredictor(rgb.data(), 2, 3);
  EXPECT_EQ(rgb, (Bytes{10, 20, 30, 11, 22, 33, 12, 24, 36, 99}));  // the byte after the row stays

  Bytes grey = {5, 1, 1, 1};
  UndoPredictor(grey.data(), 3, 1);
  EXPECT_EQ(grey, (Bytes{5, 6, 7, 8}));

  Bytes wrap = {250, 10};
  UndoPredictor(wrap.data(), 1, 1);
  // 250 + 10 wraps modulo 256 to 4.
  EXPECT_EQ(wrap, (Bytes{250, 4}));

  Bytes cmyk = {1, 2, 3, 4, 1, 1, 1, 1};
  UndoPredictor(cmyk.data(), 1, 4);
  // Each of the four ink channels sums with its own left neighbour only.
  EXPECT_EQ(cmyk, (Bytes{1, 2, 3, 4, 2, 3, 4, 5}));

  Bytes single = {7, 8, 9};
  UndoPredictor(single.data(), 0, 3);
  EXPECT_EQ(single, (Bytes{7, 8, 9}));
}

TEST(TiffByteSwaps, ReverseLongsAndExchangeShorts) {
  EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapLong(0x000000FFu), 0xFF000000u);
  std::uint16_t v[3] = {0x1234, 0xABCD, 0x00FF};
  // A count of 2 swaps only the first two shorts.
  SwapShorts(v, 2);
  EXPECT_EQ(v[0], 0x3412);
  EXPECT_EQ(v[1], 0xCDAB);
  EXPECT_EQ(v[2], 0x00FF);  // beyond the count
}

TEST(TiffCMYK, FollowsTheInkFormulaEverywhere) {
  EXPECT_EQ(CMYKToRGB(0, 0, 0, 0), (TRGBTriple{255, 255, 255}));
  EXPECT_EQ(CMYKToRGB(255, 0, 0, 0), (TRGBTriple{0, 255, 255}));
  // Red is 255 - 128 - 128 + round(16384 / 255) = 63, green is 255 - 64 - 128 + 32 = 95, and blue
  // is 255 - 128 = 127.
  EXPECT_EQ(CMYKToRGB(128, 64, 0, 128), (TRGBTriple{63, 95, 127}));
  for (int x = 0; x < 256; ++x) {
    // With full black the rounded term cancels the cyan: 255 - x - 255 + x = 0.
    EXPECT_EQ(CMYKToRGB(static_cast<std::uint8_t>(x), 0, 0, 255).Red, 0);
    for (int k = 0; k < 256; ++k) {
      const int expected = 255 - x - k + static_cast<int>(std::lround(x * k / 255.0));
      const auto got = CMYKToRGB(static_cast<std::uint8_t>(x), 0, 0, static_cast<std::uint8_t>(k));
      ASSERT_EQ(got.Red, expected) << x << " " << k;
      // Yellow and black give blue by the same formula as cyan and black give red.
      ASSERT_EQ(CMYKToRGB(0, 0, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(k)).Blue, expected);
    }
  }
}

TEST(TiffLab, MatchesTheConversionsWorkedOutByHand) {
  struct Case {
    int l, a, b;
    TRGBTriple rgb;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0}},          {255, 0, 0, {252, 252, 252}}, {128, 0, 0, {47, 47, 47}},
      {10, 0, 0, {1, 1, 1}},         {255, 127, 0, {255, 18, 255}}, {255, -128, 0, {0, 255, 238}},
  };
  // a and b travel as signed bytes, so 127 and -128 are the ends of their range.
  for (const auto& c : cases)
    EXPECT_EQ(LabToRGB(static_cast<std::uint8_t>(c.l), static_cast<std::int8_t>(c.a), static_cast<std::int8_t>(c.b)),
              c.rgb)
        << c.l << " " << c.a << " " << c.b;
}

}  // namespace
}  // namespace velbix
