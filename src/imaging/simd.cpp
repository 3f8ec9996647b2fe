/*
 * Detects the processor's instruction-set level once and pairs it with an atomic cap that tests
 * can lower; kernels read the smaller of the two.
 */
#include "imaging/simd.h"

#include <algorithm>
#include <atomic>

namespace velbix {

namespace {

SimdLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  // The top level needs all three AVX-512 extensions: a processor with F and BW but without VBMI
  // drops to the AVX2 check.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    return SimdLevel::Avx512Vbmi;
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::Ssse3;
#endif
  return SimdLevel::Scalar;
}

// Highest level the kernels may use; the detected level unless a test lowered it.
std::atomic<int> levelCap{static_cast<int>(SimdLevel::Avx512Vbmi)};

}  // namespace

SimdLevel DetectedSimdLevel() {
  static const SimdLevel detected = Detect();
  return detected;
}

bool SimdLevelSupported(SimdLevel level) { return level <= DetectedSimdLevel(); }

SimdLevel ActiveSimdLevel() {
  const auto cap = static_cast<SimdLevel>(levelCap.load(std::memory_order_relaxed));
  // The cap starts at the highest level, so until ForceSimdLevel lowers it this is the detected
  // level; forcing Avx2 on an SSSE3-only processor still gives Ssse3.
  return std::min(cap, DetectedSimdLevel());
}

void ForceSimdLevel(SimdLevel level) { levelCap.store(static_cast<int>(level), std::memory_order_relaxed); }

void ResetSimdLevel() { ForceSimdLevel(SimdLevel::Avx512Vbmi); }

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar:
      return "scalar";
    case SimdLevel::Ssse3:
      return "SSSE3";
    case SimdLevel::Avx2:
      return "AVX2";
    case SimdLevel::Avx512Vbmi:
      return "AVX-512 VBMI";
  }
  return "?";
}

}  // namespace velbix
