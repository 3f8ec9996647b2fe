// Row kernels with several instruction-set variants, and the one place that
// decides which variant runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbix {

// Instruction-set levels a kernel may be written for, in increasing order.
// A kernel runs its best variant at or below the active level.
enum class SimdLevel : int {
  Scalar = 0,
  Ssse3 = 1,
  Avx2 = 2,
  Avx512Vbmi = 3,  // AVX-512 F, BW and VBMI
};

// The best level the processor offers (Scalar off x86).
SimdLevel DetectedSimdLevel();
// Whether the processor can run `level`.
bool SimdLevelSupported(SimdLevel level);
// The level the kernels use now: the detected one, or a lower one set by
// ForceSimdLevel.
SimdLevel ActiveSimdLevel();
// Test hook: kernels use no level above `level` (a level above the detected
// one is taken as the detected one). ResetSimdLevel goes back to the
// detected level. Meant for tests; not for use while other threads decode.
void ForceSimdLevel(SimdLevel level);
void ResetSimdLevel();
// Readable name of a level ("scalar", "SSSE3", "AVX2", "AVX-512 VBMI").
const char* SimdLevelName(SimdLevel level);

// File order R, G, B to the bitmap's B, G, R (and back) for `n` 3-byte
// pixels: the first and third byte of every pixel exchanged. `s` and `d` may
// be the same row; otherwise they must not overlap.
void SwapRedBlue(const std::uint8_t* s, std::uint8_t* d, std::size_t n);

// Horizontal differencing undone on `n` RGB pixels while they are exchanged
// into BGR order: pixel x of `d` is the sum of the differences in pixels
// 0..x of `s`, red and blue swapped. `s` and `d` may be the same row.
void UndoPredictorSwap(const std::uint8_t* s, std::uint8_t* d, std::size_t n);

// memcpy of `n` bytes for the case where source and destination are
// misaligned against each other (strip data into bitmap rows).
void CopyBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n);

}  // namespace velbix
