// Decoders for the compressed strip data of the format readers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbix {

// Expands PackBits data: reads at most `sourceCount` bytes of `source` and
// writes at most `destCapacity` bytes to `dest`. A run that would cross
// either end is cut there. Destination bytes past the output are left as
// they were. Returns the number of bytes written.
std::size_t DecodePackBits(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest,
                           std::size_t destCapacity);

// The same expansion in pieces: each Read continues where the last one
// stopped, in the middle of a run if need be, so that a caller can take the
// output one row at a time.
class TPackBitsDecoder {
 public:
  TPackBitsDecoder(const std::uint8_t* source, std::size_t sourceCount) : src_(source), count_(sourceCount) {}
  // Writes up to `capacity` bytes; returns how many (fewer only when the
  // source is used up).
  std::size_t Read(std::uint8_t* dest, std::size_t capacity) { return Expand(dest, capacity, false); }

  // Read for rows of 3-byte pixels stored with their first and third bytes
  // exchanged (RGB data into BGR rows): `dest` starts a pixel and
  // `capacity` is a whole number of pixels. Returns how many bytes of the
  // expanded data were taken, like Read; the places of the bytes the
  // source does not supply are set to zero.
  std::size_t ReadSwapped(std::uint8_t* dest, std::size_t capacity) { return Expand(dest, capacity, true); }

 private:
  std::size_t Expand(std::uint8_t* dest, std::size_t capacity, bool swapped);

  const std::uint8_t* src_;
  std::size_t count_;
  std::size_t in_ = 0;
  // The run being written: literal bytes still to copy, or copies of
  // `value_` still to write.
  std::size_t literal_ = 0;
  std::size_t repeat_ = 0;
  std::uint8_t value_ = 0;
};

}  // namespace velbix

namespace velbix {

// Expands TIFF LZW data (codes most significant bit first, 9 to 12 bits, the
// code width growing one code early) into at most `destCapacity` bytes.
// `written` receives the number of bytes produced; decoding stops at the
// end-of-information code, at the end of the source or when the destination
// is full. Returns false for data that is not such a stream (a code that
// names no table entry, or the old bit-reversed variant).
bool DecodeLZW(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest, std::size_t destCapacity,
               std::size_t& written);

// Inflates a zlib stream into at most `destCapacity` bytes; `written` as for
// DecodeLZW. Returns false for damaged data (output already complete
// counts as success whatever follows).
// Whole streams that fit the destination inflate in one call where the
// build has the one-shot inflater; anything else, and every stream in
// builds without it, goes through zlib's streaming inflate, with the same
// results.
bool DecodeDeflate(const std::uint8_t* source, std::size_t sourceCount, std::uint8_t* dest, std::size_t destCapacity,
                   std::size_t& written);

// For tests: while on, DecodeDeflate on the calling thread uses only the
// streaming inflate.
void ForceZlibInflate(bool on);

// The most bytes `sourceCount` bytes of LZW or Deflate data can expand to:
// a chunk that claims more cannot be whole, and is refused before anything
// is allocated for it.
inline std::uint64_t MaxLZWOutput(std::uint64_t sourceCount) { return sourceCount * 8 / 9 * 4096 + 4096; }
inline std::uint64_t MaxDeflateOutput(std::uint64_t sourceCount) { return sourceCount * 1040 + 1024; }

}  // namespace velbix
