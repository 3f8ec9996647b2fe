// Small stateless helpers shared by the format units: byte-order swaps, the
// horizontal-differencing predictor and the colour-space conversions of
// separated (CMYK) and CIE L*a*b* pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbix {

// An 8-bit red, green, blue triple.
struct TRGBTriple {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};

// Bytes 0, 1, 2, 3 become 3, 2, 1, 0.
constexpr std::uint32_t SwapLong(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Exchanges the two bytes of each of `count` consecutive 16-bit values.
void SwapShorts(std::uint16_t* values, std::size_t count);

// Undoes horizontal differencing on one row in place: every byte from
// `stride` onwards becomes the running sum (modulo 256) of the bytes in its
// sample position. `pixelsMinusOne` counts the pixels after the first; the
// row must hold (pixelsMinusOne + 1) * stride bytes. The sums are bytewise
// whatever the sample width.
void UndoPredictor(std::uint8_t* row, std::size_t pixelsMinusOne, std::size_t stride);

// Separated ink to RGB: each channel is 255 - X - K + round(X * K / 255).
inline TRGBTriple CMYKToRGB(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
  // round(X * K / 255) as a 32-bit multiply-then-divide that rounds halves
  // away from zero (for these non-negative operands).
  auto channel = [k](unsigned x) {
    const unsigned product = (x * k * 2u + 255u) / 510u;
    return static_cast<std::uint8_t>(255u + product - x - k);
  };
  return {channel(c), channel(m), channel(y)};
}

// CIE L*a*b* (L 0..255 standing for 0..100, a and b signed) to RGB; double
// precision, no white-point scaling, no gamma, ties rounded to even, clamped.
TRGBTriple LabToRGB(std::uint8_t l, std::int8_t a, std::int8_t b);

}  // namespace velbix
