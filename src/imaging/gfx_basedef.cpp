/*
 * Byte-order and predictor helpers that work in place on the caller's buffer, and the L*a*b*
 * conversion, which turns L into a 0..100 lightness, takes a linear or a cubed branch and maps
 * each channel through ToByte.
 */
#include "imaging/gfx_basedef.h"

#include <algorithm>
#include <cmath>

namespace velbix {

void SwapShorts(std::uint16_t* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    values[i] = static_cast<std::uint16_t>((values[i] >> 8) | (values[i] << 8));
}

void UndoPredictor(std::uint8_t* row, std::size_t pixelsMinusOne, std::size_t stride) {
  const std::size_t end = pixelsMinusOne * stride;
  // With one byte per pixel, a running sum held in a register replaces reads back from the row:
  // bytes 5, 1, 255 become 5, 6, 5.
  if (stride == 1) {
    std::uint8_t acc = row[0];
    for (std::size_t i = 1; i <= end; ++i) row[i] = acc = static_cast<std::uint8_t>(acc + row[i]);
    return;
  }
  // Runs front to back, so each row[i] is already a sum when it is added: stride 3 and
  // pixelsMinusOne 2 update bytes 3..8 of a 9-byte row.
  for (std::size_t i = 0; i < end; ++i) row[i + stride] = static_cast<std::uint8_t>(row[i + stride] + row[i]);
}

namespace {

std::uint8_t ToByte(double v) {
  // 0.5 gives 127.5, which becomes 128.
  const double r = std::nearbyint(v * 255.0);  // the default rounding mode: ties to even
  return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

}  // namespace

TRGBTriple LabToRGB(std::uint8_t l, std::int8_t a, std::int8_t b) {
  const double lightness = l / 2.56;
  const double fy = (lightness + 16.0) / 116.0;
  double x, y, z;
  if (lightness < 7.9996) {
    y = lightness / 903.3;
    x = y + a / 3893.5;
    z = y - b / 1557.4;
  } else {
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    x = fx * fx * fx;
    y = fy * fy * fy;
    z = fz * fz * fz;
  }
  return {ToByte(2.998 * x - 1.458 * y - 0.541 * z), ToByte(-0.952 * x + 1.893 * y + 0.059 * z),
          ToByte(0.099 * x - 0.198 * y + 1.099 * z)};
}

}  // namespace velbix
