// The one place that decides which instruction-set variant of a kernel runs.
// Every layer that has kernels of its own (the format readers, the GIF
// renderer) asks here instead of looking at the processor itself, so that one
// test hook caps them all.
#pragma once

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
// Kernels that choose once for many rows (a GIF frame's index expander)
// choose when they are made.
void ForceSimdLevel(SimdLevel level);
void ResetSimdLevel();
// Readable name of a level ("scalar", "SSSE3", "AVX2", "AVX-512 VBMI").
const char* SimdLevelName(SimdLevel level);

// Caps the level while it lives (ForceSimdLevel), then goes back to the
// detected level: each variant of a kernel in a test.
class TScopedSimdLevel {
 public:
  explicit TScopedSimdLevel(SimdLevel level) { ForceSimdLevel(level); }
  ~TScopedSimdLevel() { ResetSimdLevel(); }
  TScopedSimdLevel(const TScopedSimdLevel&) = delete;
  TScopedSimdLevel& operator=(const TScopedSimdLevel&) = delete;
};

}  // namespace velbix
