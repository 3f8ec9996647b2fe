// The two TIFF writers' common hand: little-endian values and directory
// entries appended to a byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/stream.h"

namespace velbix {

class TiffByteWriter {
 public:
  explicit TiffByteWriter(ByteBuffer& out) : out_(out) {}
  void U16(std::uint32_t v) {
    std::uint8_t b[2];
    PutU16LE(b, static_cast<std::uint16_t>(v));
    Bytes(b, 2);
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4];
    PutU32LE(b, v);
    Bytes(b, 4);
  }
  void Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  // One directory entry; the value field holds the number as a 32-bit value.
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    U32(value);
  }
  std::size_t Size() const { return out_.size(); }

 private:
  ByteBuffer& out_;
};

}  // namespace velbix
