// Row kernels with several instruction-set variants; which one runs is
// decided in imaging/simd.h (ActiveSimdLevel, ForceSimdLevel).
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/simd.h"

namespace velbix {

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
