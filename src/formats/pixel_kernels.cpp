#include "formats/pixel_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELBIX_X86_KERNELS 1
#endif

namespace velbix {

namespace {

// ---- red/blue exchange ---------------------------------------------------------

void SwapRedBlueScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x, s += 3, d += 3) {
    const std::uint8_t r = s[0];
    d[1] = s[1];
    d[0] = s[2];
    d[2] = r;
  }
}

// Pixel x of `d` is the running sum of the differences in pixels 0..x of
// `s`, starting from (r, g, b), with red and blue exchanged.
void UndoPredictorSwapScalar(const std::uint8_t* s, std::uint8_t* d, std::size_t n, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
  for (std::size_t x = 0; x < n; ++x, s += 3, d += 3) {
    r = static_cast<std::uint8_t>(r + s[0]);
    g = static_cast<std::uint8_t>(g + s[1]);
    b = static_cast<std::uint8_t>(b + s[2]);
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

#ifdef VELBIX_X86_KERNELS
// Five pixels per 16-byte shuffle. Loads and stores stay inside the n pixels
// (a group is shuffled only while at least six pixels remain). The next group
// is loaded before the current one is stored, so that in-place use never
// reads back a store it overlaps.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t x = 0;
  if (n >= 6) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    for (; x + 11 <= n; x += 5, s += 15, d += 15) {
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 15));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, order));
      v = next;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, order));
    x += 5, s += 15, d += 15;
  }
  SwapRedBlueScalar(s, d, n - x);
}

// A byte permutation with every lane selected (the unmasked form leaves
// compilers warning about its undefined pass-through operand).
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i Permute(__m512i order,
                                                                                              __m512i v) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, v);
}

// Twenty-one pixels per 64-byte permutation. The 64th byte of each store is
// the unchanged first byte of the next group, written again by the next
// store. The next group is loaded before the current one is stored, so that
// in-place use never waits on a load overlapping the store just made. The
// last few pixels go through a masked load and store: nothing past the n
// pixels is touched.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapRedBlueVbmi(const std::uint8_t* s, std::uint8_t* d,
                                                                              std::size_t n) {
  alignas(64) std::uint8_t index[64];
  for (int i = 0; i < 63; ++i) index[i] = static_cast<std::uint8_t>(i - i % 3 + 2 - i % 3);
  index[63] = 63;
  const __m512i order = _mm512_load_si512(index);
  std::size_t x = 0;
  if (n >= 22) {
    __m512i v = _mm512_loadu_si512(s);
    for (; x + 43 <= n; x += 21, s += 63, d += 63) {
      const __m512i next = _mm512_loadu_si512(s + 63);
      _mm512_storeu_si512(d, Permute(order, v));
      v = next;
    }
    _mm512_storeu_si512(d, Permute(order, v));
    x += 21, s += 63, d += 63;
  }
  while (x < n) {
    const std::size_t count = std::min<std::size_t>(n - x, 21);
    const __mmask64 mask = (__mmask64{1} << (3 * count)) - 1;
    _mm512_mask_storeu_epi8(d, mask, Permute(order, _mm512_mask_loadu_epi8(_mm512_setzero_si512(), mask, s)));
    x += count, s += 3 * count, d += 3 * count;
  }
}

// Four pixels per step: the running sums inside the group come from two
// shifted additions, and the last pixel of the group, spread over all four
// places, carries into the next one. Every load of 16 bytes stays inside the
// n pixels and every store covers the group's 12 bytes only, so in-place use
// never reads a byte already converted.
__attribute__((target("ssse3"))) void UndoPredictorSwapSsse3(const std::uint8_t* s, std::uint8_t* d,
                                                              std::size_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  const __m128i spread = _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9);
  __m128i carry = _mm_setzero_si128();
  std::size_t x = 0;
  for (; x + 6 <= n; x += 4, s += 12, d += 12) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 3));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 6));
    v = _mm_add_epi8(v, carry);
    carry = _mm_shuffle_epi8(v, spread);
    const __m128i out = _mm_shuffle_epi8(v, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
    const int high = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
    std::memcpy(d + 8, &high, 4);
  }
  if (x == 0)
    UndoPredictorSwapScalar(s, d, n, 0, 0, 0);
  else
    UndoPredictorSwapScalar(s, d, n - x, d[-1], d[-2], d[-3]);
}

// Copies with stores lined up on 32-byte boundaries. Strips sit at any
// offset in a file, and the library copy slows down many times over on some
// processors when source and destination are misaligned against each other;
// unaligned loads with aligned stores do not.
__attribute__((target("avx2"))) void CopyBytesAvx2(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n < 128) {
    std::memcpy(d, s, n);
    return;
  }
  const std::size_t head = (32 - reinterpret_cast<std::uintptr_t>(d) % 32) % 32;
  std::memcpy(d, s, head);
  std::size_t i = head;
  for (; i + 128 <= n; i += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 96));
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 32), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 64), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(d + i + 96), e);
  }
  std::memcpy(d + i, s + i, n - i);
}
#endif

}  // namespace

void SwapRedBlue(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
#ifdef VELBIX_X86_KERNELS
  const SimdLevel level = ActiveSimdLevel();
  if (level >= SimdLevel::Avx512Vbmi) return SwapRedBlueVbmi(s, d, n);
  if (level >= SimdLevel::Ssse3) return SwapRedBlueSsse3(s, d, n);
#endif
  SwapRedBlueScalar(s, d, n);
}

void UndoPredictorSwap(const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
#ifdef VELBIX_X86_KERNELS
  if (ActiveSimdLevel() >= SimdLevel::Ssse3) return UndoPredictorSwapSsse3(s, d, n);
#endif
  UndoPredictorSwapScalar(s, d, n, 0, 0, 0);
}

void CopyBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
#ifdef VELBIX_X86_KERNELS
  if (ActiveSimdLevel() >= SimdLevel::Avx2) return CopyBytesAvx2(d, s, n);
#endif
  if (n != 0) std::memcpy(d, s, n);
}

}  // namespace velbix
