// Pixel effects: grey scale, negative, spray, gamma and fish-eye.
//
// Every effect reads a source bitmap and writes a destination bitmap of the
// same size, both 24 bits per pixel (blue, green, red). The source is only
// touched to convert it to 24 bits when it is not; source and destination may
// be the same object.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/errors.h"

namespace velbix {

class TBitmap;

// An argument an effect cannot work with (a negative spray amount, a gamma of
// 0 or below, a fish-eye amount of 0).
class EEffectArgument : public Exception {
 public:
  using Exception::Exception;
};

// Called before each destination row with (0, 100, percent done), the percent
// being row / height * 100 rounded to the nearest integer, halves to even.
using TEffectProgress = std::function<void(int minimum, int maximum, int position)>;

// Converts `source` to 24 bits when it is not, and makes `dest` a white 24-bit
// picture of the source's size.
void PrepareEffectBitmaps(TBitmap& source, TBitmap& dest);

// (max(r, g, b) + min(r, g, b)) div 2.
int Lightness(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// 255 * (v / 255)^g rounded half up, v clamped to 0..255; the result is 0..255.
std::uint8_t GammaValue(int v, double g);

// The process-wide random generator the spray draws from: a 32-bit linear
// congruential generator whose state is 0 when the library is loaded and is
// never reseeded. Random(n) advances it once and yields 0 .. n - 1 (0 for n = 0).
std::uint32_t Random(std::uint32_t n);
// The generator's current state (for callers that must predict a spray).
std::uint32_t RandomState();

// Every pixel becomes the grey of its Lightness.
void GrayScale(TBitmap& source, TBitmap& dest, const TEffectProgress& progress = nullptr);
// Every component c becomes 255 - c.
void Negativ(TBitmap& source, TBitmap& dest, const TEffectProgress& progress = nullptr);
// Every pixel takes a random source pixel at most `amount` - 1 rows and columns
// away (three draws per pixel); positions outside the picture stay white.
// Amounts 0 and 1 copy the picture. A negative amount throws EEffectArgument.
void Spray(TBitmap& source, TBitmap& dest, std::int32_t amount, const TEffectProgress& progress = nullptr);
// Every component passes through a 256-entry table of GammaValue(i, exponent).
// An exponent of 0 or below (or NaN) throws EEffectArgument.
void Gamma(TBitmap& source, TBitmap& dest, double exponent, const TEffectProgress& progress = nullptr);
// Fish-eye distortion about the centre with the radius width * amount; source
// positions outside the picture give black. An amount of 0 (no radius) throws
// EEffectArgument.
void Fisheye(TBitmap& source, TBitmap& dest, double amount, const TEffectProgress& progress = nullptr);

}  // namespace velbix
