#include "formats/gfx_compression.h"
#include "formats/pixel_kernels.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace velbix {

namespace {

// Runs are at most 128 bytes: fixed-size 16-byte moves (overlapping at the
// end of a run) beat a general copy's start-up cost by far. Nothing outside
// [d, d + n) is written and nothing outside [s, s + n) is read.
__attribute__((always_inline)) inline void CopyRun(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n >= 64) {
    std::size_t i = 0;
    for (; i + 64 < n; i += 64) std::memcpy(d + i, s + i, 64);
    std::memcpy(d + n - 64, s + n - 64, 64);
  } else if (n >= 32) {
    std::uint8_t a[32], b[32];
    std::memcpy(a, s, 32);
    std::memcpy(b, s + n - 32, 32);
    std::memcpy(d, a, 32);
    std::memcpy(d + n - 32, b, 32);
  } else if (n >= 16) {
    std::uint8_t a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + n - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + n - 16, b, 16);
  } else if (n >= 8) {
    std::uint8_t a[8], b[8];
    std::memcpy(a, s, 8);
    std::memcpy(b, s + n - 8, 8);
    std::memcpy(d, a, 8);
    std::memcpy(d + n - 8, b, 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

__attribute__((always_inline)) inline void FillRun(std::uint8_t* d, std::uint8_t v, std::size_t n) {
  if (n >= 32) {
    std::uint8_t block[32];
    std::memset(block, v, 32);
    std::size_t i = 0;
    for (; i + 32 < n; i += 32) std::memcpy(d + i, block, 32);
    std::memcpy(d + n - 32, block, 32);
  } else if (n >= 16) {
    std::uint8_t block[16];
    std::memset(block, v, 16);
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(d + i, block, 16);
    std::memcpy(d + n - 16, block, 16);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = v;
  }
}

// The expansion state, kept in locals: the output is bytes, which may alias
// anything, so state read through `this` would be reloaded after every store.
struct TRunState {
  const std::uint8_t* src;
  std::size_t count;
  std::size_t in;
  std::size_t literal;  // bytes of an open literal run still to copy
  std::size_t repeat;   // copies of `value` still to write
  std::uint8_t value;
};

// A run to write: `n` bytes from `s`, or `n` copies of `value` when `s` is
// null.
struct TRun {
  const std::uint8_t* s;
  std::uint8_t value;
  std::size_t n;
};

// The next run, cut to `room` (> 0) bytes; what is cut off stays open in
// `st` for the next call. False once the source is used up.
__attribute__((always_inline)) inline bool NextRun(TRunState& st, std::size_t room, TRun& run) {
  for (;;) {
    if (st.literal != 0) {
      const std::size_t n = std::min(st.literal, room);
      run = {st.src + st.in, 0, n};
      st.in += n, st.literal -= n;
      return true;
    }
    if (st.repeat != 0) {
      const std::size_t n = std::min(st.repeat, room);
      run = {nullptr, st.value, n};
      st.repeat -= n;
      return true;
    }
    if (st.in >= st.count) return false;
    const int header = static_cast<std::int8_t>(st.src[st.in++]);
    if (header >= 0) {
      // A literal run is cut where the source ends.
      st.literal = std::min(static_cast<std::size_t>(header) + 1, st.count - st.in);
    } else if (header != -128) {
      if (st.in >= st.count) return false;
      st.repeat = static_cast<std::size_t>(1 - header);
      st.value = st.src[st.in++];
    }
  }
}

// Writes the runs, in order, through `output`: Copy(dest, at, source, n)
// for a literal run and Fill(dest, at, value, n) for a replicate run.
template <class Output>
__attribute__((always_inline)) inline std::size_t ExpandRuns(TRunState& state, std::uint8_t* dest,
                                                             std::size_t capacity, Output output) {
  TRunState st = state;
  std::size_t out = 0;
  TRun run;
  while (out < capacity && NextRun(st, capacity - out, run)) {
    if (run.s)
      output.Copy(dest, out, run.s, run.n);
    else
      output.Fill(dest, out, run.value, run.n);
    out += run.n;
  }
  state = st;
  return out;
}

struct TStraightOutput {
  __attribute__((always_inline)) void Copy(std::uint8_t* dest, std::size_t at, const std::uint8_t* s, std::size_t n) {
    CopyRun(dest + at, s, n);
  }
  __attribute__((always_inline)) void Fill(std::uint8_t* dest, std::size_t at, std::uint8_t v, std::size_t n) {
    FillRun(dest + at, v, n);
  }
};

std::size_t ExpandRunsPlain(TRunState& state, std::uint8_t* dest, std::size_t capacity) {
  return ExpandRuns(state, dest, capacity, TStraightOutput{});
}

// Byte q of the expanded data belongs at Partner(q) of a row of 3-byte
// pixels whose first and third bytes are exchanged.
constexpr std::size_t Partner(std::size_t q) { return q - q % 3 + 2 - q % 3; }

// Byte by byte: each expanded byte goes straight to its exchanged place.
struct TSwappedOutputPlain {
  void Copy(std::uint8_t* dest, std::size_t at, const std::uint8_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dest[Partner(at + i)] = s[i];
  }
  void Fill(std::uint8_t* dest, std::size_t at, std::uint8_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dest[Partner(at + i)] = v;
  }
};

std::size_t ExpandRunsSwappedPlain(TRunState& state, std::uint8_t* dest, std::size_t capacity) {
  return ExpandRuns(state, dest, capacity, TSwappedOutputPlain{});
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop where the fixed-size moves become 32-byte ones.
__attribute__((target("avx2"))) std::size_t ExpandRunsAvx2(TRunState& state, std::uint8_t* dest,
                                                           std::size_t capacity) {
  return ExpandRuns(state, dest, capacity, TStraightOutput{});
}

alignas(64) constexpr std::uint8_t kPixelSwap[64] = {
    2,  1,  0,  5,  4,  3,  8,  7,  6,  11, 10, 9,  14, 13, 12, 17, 16, 15, 20, 19, 18, 23,
    22, 21, 26, 25, 24, 29, 28, 27, 32, 31, 30, 35, 34, 33, 38, 37, 36, 41, 40, 39, 44, 43,
    42, 47, 46, 45, 50, 49, 48, 53, 52, 51, 56, 55, 54, 59, 58, 57, 62, 61, 60, 63};

// The 63 lanes of a block's 21 pixels.
constexpr std::uint64_t kPixelLanes = ~std::uint64_t{0} >> 1;

// Lanes [lo, hi) set; 0 <= lo <= hi <= 64.
inline std::uint64_t LaneRange(std::size_t lo, std::size_t hi) {
  const std::uint64_t below = hi >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1;
  return below & ~((std::uint64_t{1} << lo) - 1);
}

// The exchanged expansion a pixel at a time, in blocks of 21 pixels (one
// byte permutation of 64 expanded bytes). Literal runs with room around
// them go through a vector of the expanded bytes not written yet: each block
// stored is whole. Other runs write the pixels they complete, with loads and
// stores kept to bytes that exist, and carry the one or two bytes left of
// an unfinished pixel. Output goes strictly in order, so a block may write
// scratch past the pixels it completes, which later runs overwrite; nothing
// is written past the capacity.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t ExpandRunsSwappedVbmi(TRunState& state,
                                                                                          std::uint8_t* dest,
                                                                                          std::size_t capacity) {
  TRunState st = state;
  const __m512i order = _mm512_load_si512(kPixelSwap);
  std::uint32_t carry = 0;  // expanded bytes [out - out % 3, out), low byte first
  std::size_t out = 0;
  for (;;) {
    // Literal runs whose bytes have 64 more after them in the source and
    // that fit the row.
    const auto wholeLiteral = [&] {
      if (st.count - st.in < 66) return false;
      const std::uint8_t header = st.src[st.in];
      return header < 0x80 && std::size_t{header} + 1 <= capacity - out && st.count - st.in >= std::size_t{header} + 66;
    };
    if (st.literal == 0 && st.repeat == 0 && st.in >= 63 && out < capacity && wholeLiteral()) {
      // Lanes [0, p) of `pending` (p < 63) are expanded bytes [out - p, out);
      // the load that fills the other lanes starts p bytes before the run,
      // inside the source.
      std::size_t p = out % 3;
      __m512i pending = _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(carry)));
      do {
        const std::size_t n = std::size_t{st.src[st.in]} + 1;
        const std::uint8_t* const s = st.src + st.in + 1;
        // Lane j of the block at b is expanded byte b + j, which for
        // b + j >= out is s[b + j - out].
        std::size_t b = out - p, ready = p + n;
        __m512i bytes = _mm512_mask_blend_epi8((__mmask64{1} << p) - 1, _mm512_loadu_si512(s - p), pending);
        while (ready >= 63) {
          _mm512_mask_storeu_epi8(dest + b, kPixelLanes, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, bytes));
          b += 63, ready -= 63;
          bytes = _mm512_loadu_si512(s + (b - out));
        }
        pending = bytes;
        p = ready;
        st.in += 1 + n;
        out += n;
      } while (out < capacity && wholeLiteral());
      // Write the whole pixels of what is pending and carry the rest.
      const std::size_t whole = p - p % 3;
      _mm512_mask_storeu_epi8(dest + out - p, LaneRange(0, whole),
                              _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, pending));
      carry = 0;
      if (p % 3 != 0) {
        alignas(64) std::uint8_t lanes[64];
        _mm512_store_si512(lanes, pending);
        carry = p % 3 == 1 ? lanes[whole] : lanes[whole] | lanes[whole + 1] << 8;
      }
    }
    TRun run;
    if (out >= capacity || !NextRun(st, capacity - out, run)) break;
    // Any other run, with loads and stores kept to the bytes that exist.
    const std::size_t at = out, end = at + run.n;
    const std::size_t first = at - at % 3, done = end - end % 3;
    const __m512i fill = _mm512_set1_epi8(static_cast<char>(run.value));
    __m512i bytes =
        _mm512_mask_blend_epi8(LaneRange(0, at - first), fill, _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(carry))));
    for (std::size_t b = first; b < done; b += 63) {
      if (run.s) {
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(run.s) + b - at;  // below run.s at first
        bytes = _mm512_mask_loadu_epi8(bytes, LaneRange(b == first ? at - first : 0, std::min<std::size_t>(end - b, 64)),
                                       reinterpret_cast<const void*>(base));
      }
      const __m512i pixels = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, order, bytes);
      if (b + 64 <= capacity)
        _mm512_storeu_si512(dest + b, pixels);
      else
        _mm512_mask_storeu_epi8(dest + b, LaneRange(0, capacity - b), pixels);
      bytes = fill;
    }
    // Carry what is left of an unfinished pixel.
    if (done < at) {
      // A short run inside one pixel.
      for (std::size_t q = at; q < end; ++q)
        carry |= std::uint32_t{run.s ? run.s[q - at] : run.value} << (8 * (q - first));
    } else {
      carry = 0;
      for (std::size_t q = done; q < end; ++q)
        carry |= std::uint32_t{run.s ? run.s[q - at] : run.value} << (8 * (q - done));
    }
    out = end;
  }
  // The bytes of a last, unfinished pixel go to their places.
  const std::size_t first = out - out % 3;
  for (std::size_t q = first; q < out; ++q) dest[Partner(q)] = static_cast<std::uint8_t>(carry >> (8 * (q - first)));
  state = st;
  return out;
}
#endif

}  // namespace

std::size_t TPackBitsDecoder::Expand(std::uint8_t* dest, std::size_t capacity, bool swapped) {
  TRunState state{src_, count_, in_, literal_, repeat_, value_};
#if defined(__x86_64__) || defined(__i386__)
  const SimdLevel level = ActiveSimdLevel();
  const std::size_t out = swapped ? (level >= SimdLevel::Avx512Vbmi ? ExpandRunsSwappedVbmi(state, dest, capacity)
                                                                    : ExpandRunsSwappedPlain(state, dest, capacity))
                                  : (level >= SimdLevel::Avx2 ? ExpandRunsAvx2(state, dest, capacity)
                                                              : ExpandRunsPlain(state, dest, capacity));
#else
  const std::size_t out =
      swapped ? ExpandRunsSwappedPlain(state, dest, capacity) : ExpandRunsPlain(state, dest, capacity);
#endif
  in_ = state.in;
  literal_ = state.literal;
  repeat_ = state.repeat;
  value_ = state.value;
  if (swapped) {
    // Places whose byte the data does not supply become zeros.
    for (std::size_t p = out >= 2 ? out - 2 : 0; p < capacity; ++p)
      if (Partner(p) >= out) dest[p] = 0;
  }
  return out;
}

std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity) {
  TPackBitsDecoder decoder(source, sourceCount);
  return decoder.Read(dest, destCapacity);
}

}  // namespace velbix

// ---- LZW --------------------------------------------------------------------

#include <zlib.h>

#include <memory>

#ifdef VELBIX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace velbix {

namespace {

constexpr unsigned kLZWClear = 256;
constexpr unsigned kLZWEnd = 257;
constexpr unsigned kLZWFirst = 258;
constexpr unsigned kLZWTableSize = 4096;

// Writes the first eight bytes of a string (byte i in bits 8i..8i+7).
inline void StoreHead(std::uint8_t* d, std::uint64_t head) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  head = __builtin_bswap64(head);
#endif
  std::memcpy(d, &head, 8);
}

}  // namespace

// Every string of the table is a stretch of the output already written: the
// string of a new entry is the previous code's string followed by the first
// byte of the current one, and those bytes stand next to each other in the
// output. An entry is therefore an (offset, length) pair, and a long string
// expands with one copy from earlier output instead of a walk down a chain
// of prefixes. An entry also keeps its string's first eight bytes: strings
// that short (nearly all of them in busy pictures) are written from the
// table with one store, never read back from output stored moments before.
bool DecodeLZW(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest, std::size_t destCapacity,
               std::size_t& written) {
  written = 0;
  // The old variant's first code (a clear code) has its bits in the other
  // order; its streams are not this format.
  if (sourceCount >= 2 && source[0] == 0 && (source[1] & 1)) return false;
  struct Entry {
    std::uint64_t head;  // the first eight bytes (fewer: zeros follow)
    std::uint32_t pos;
    std::uint32_t len;
  };
  Entry table[kLZWTableSize];
  for (unsigned c = 0; c < 256; ++c) table[c] = {c, 0, 1};
  std::uint64_t bits = 0;  // pending input bits, most significant first
  unsigned have = 0;
  std::size_t in = 0;
  unsigned width = 9;
  unsigned next = kLZWFirst;
  std::size_t out = 0;
  bool havePrev = false;
  std::uint64_t prevHead = 0;
  std::uint32_t prevPos = 0, prevLen = 0;
  while (out < destCapacity) {
    if (have >= width) {
      // Enough bits for this code.
    } else if (in + 8 <= sourceCount) {
      // Eight bytes at once: the bits past `have` hold the bytes from `in`
      // on, and a later refill puts the same bytes in the same places.
      std::uint64_t word;
      std::memcpy(&word, source + in, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word = __builtin_bswap64(word);
#endif
      bits |= word >> have;
      in += (63 - have) >> 3;
      have |= 56;
    } else {
      while (have <= 56 && in < sourceCount) {
        bits |= std::uint64_t{source[in++]} << (56 - have);
        have += 8;
      }
      if (have < width) break;  // the data ends without an end code
    }
    const unsigned code = static_cast<unsigned>(bits >> (64 - width));
    bits <<= width;
    have -= width;
    if (code - kLZWClear < 2) {
      if (code == kLZWEnd) break;
      width = 9;
      next = kLZWFirst;
      havePrev = false;
      continue;
    }
    const std::size_t room = destCapacity - out;
    std::uint8_t* d = dest + out;
    std::uint32_t len;
    std::uint64_t head;
    // After a clear code `next` is kLZWFirst: only single bytes are below it.
    if (code < next) {
      const Entry e = table[code];
      len = e.len;
      head = e.head;
      if (len <= 8 && room >= 8) {
        StoreHead(d, head);  // the bytes past the string are written over later
      } else if (len <= 8) {
        for (std::size_t i = 0; i < std::min<std::size_t>(len, room); ++i)
          d[i] = static_cast<std::uint8_t>(head >> (8 * i));
      } else if (len + 16 <= room) {
        // Whole 16-byte moves may run past the string: those bytes lie at or
        // after `d` and are written over by what follows.
        // Each move loads before it stores: source and destination may be
        // closer than 16 bytes.
        const std::uint8_t* s = dest + e.pos;
        for (std::uint32_t i = 0; i < len; i += 16) {
          std::uint8_t t[16];
          std::memcpy(t, s + i, 16);
          std::memcpy(d + i, t, 16);
        }
      } else {
        std::memcpy(d, dest + e.pos, std::min<std::size_t>(len, room));
      }
    } else if (code == next && havePrev) {
      // The string of the code being defined: the previous string and its own
      // first byte.
      len = prevLen + 1;
      head = prevLen < 8 ? prevHead | (prevHead & 0xFF) << (8 * prevLen) : prevHead;
      if (len <= 8 && room >= 8) {
        StoreHead(d, head);
      } else {
        const std::size_t n = std::min<std::size_t>(prevLen, room);
        std::memmove(d, dest + prevPos, n);
        if (prevLen < room) d[prevLen] = static_cast<std::uint8_t>(prevHead);
      }
    } else {
      return false;
    }
    if (havePrev && next < kLZWTableSize) {
      const std::uint64_t first = head & 0xFF;
      table[next++] = {prevLen < 8 ? prevHead | first << (8 * prevLen) : prevHead, prevPos, prevLen + 1};
      if (next + 1 >= (1u << width) && width < 12) ++width;
    }
    havePrev = true;
    prevHead = head;
    prevPos = static_cast<std::uint32_t>(out);
    prevLen = len;
    if (len >= room) {
      out = destCapacity;
      break;
    }
    out += len;
  }
  written = out;
  return true;
}

namespace {

// Set by tests on their own thread to run the streaming inflate alone.
thread_local bool zlibInflateOnly = false;

// The streaming inflate: stops as soon as the destination is full, so
// whatever follows the bytes needed (more data, a damaged tail, a wrong
// check value) does not matter.
bool InflateStreaming(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                      std::size_t destCapacity, std::size_t& written) {
  written = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  bool ok = true;
  std::size_t in = 0;
  // zlib counts in 32-bit units; feed larger buffers in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (written < destCapacity) {
    if (z.avail_in == 0 && in < sourceCount) {
      const std::size_t n = std::min(sourceCount - in, kPiece);
      z.next_in = const_cast<Bytef*>(source + in);
      z.avail_in = static_cast<uInt>(n);
      in += n;
    }
    const std::size_t n = std::min(destCapacity - written, kPiece);
    z.next_out = dest + written;
    z.avail_out = static_cast<uInt>(n);
    const int r = inflate(&z, Z_NO_FLUSH);
    written += n - z.avail_out;
    if (r == Z_STREAM_END) break;
    if (r == Z_BUF_ERROR && z.avail_in == 0 && in >= sourceCount) break;  // the data ends early
    if (r != Z_OK && r != Z_BUF_ERROR) {
      ok = written >= destCapacity;
      break;
    }
  }
  inflateEnd(&z);
  return ok;
}

#ifdef VELBIX_HAVE_LIBDEFLATE
struct TDecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using TDecompressor = std::unique_ptr<libdeflate_decompressor, TDecompressorFree>;
#endif

}  // namespace

void ForceZlibInflate(bool on) { zlibInflateOnly = on; }

bool DecodeDeflate(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest, std::size_t destCapacity,
                   std::size_t& written) {
#ifdef VELBIX_HAVE_LIBDEFLATE
  // The whole stream in one call when it ends where the destination does
  // or before. A stream holding more than the destination takes, or one
  // that is damaged somewhere, goes through the streaming inflate instead:
  // it keeps what comes before the damage and ignores what lies past the
  // bytes needed.
  if (!zlibInflateOnly && destCapacity != 0) {
    if (TDecompressor d{libdeflate_alloc_decompressor()}) {
      std::size_t taken = 0, produced = 0;
      const libdeflate_result r =
          libdeflate_zlib_decompress_ex(d.get(), source, sourceCount, dest, destCapacity, &taken, &produced);
      if (r == LIBDEFLATE_SUCCESS) {
        written = produced;
        return true;
      }
    }
  }
#endif
  return InflateStreaming(source, sourceCount, dest, destCapacity, written);
}

}  // namespace velbix
