// The file layout of Windows metafiles, shared by both metafile players (GDI
// on Windows, our own player on the portable build) so that both accept the
// same files and report the same size for them.
//
// Accepted: placeable metafiles (22-byte header with key, bounding box and
// units per inch; the checksum is not enforced because the fields it guards
// are checked one by one) and plain metafiles, whose size is taken from their
// first SetWindowExt. Anything else, or a record chain that runs past the end
// of the file, is a damaged file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/errors.h"
#include "imaging/stream.h"

namespace velbix::platform::wmf {

inline constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr std::size_t kPlaceableBytes = 22;
inline constexpr std::size_t kHeaderBytes = 18;
// More records than any real drawing has; every one costs time to play.
inline constexpr std::size_t kMaxRecords = std::size_t{1} << 21;
// Plain metafiles carry no physical size: one logical unit becomes one pixel,
// but the longer side is brought down to this so that a file drawn in
// thousands of units still gives a picture of a sensible size.
inline constexpr int kMaxPlainSide = 4096;

inline constexpr std::uint16_t kSetWindowOrg = 0x020B;
inline constexpr std::uint16_t kSetWindowExt = 0x020C;

[[noreturn]] inline void Damaged(const char* why) { throw EInvalidGraphic(std::string("Invalid metafile: ") + why); }

// Where the parts of a metafile lie in the file and how big it is drawn.
struct Layout {
  std::size_t header = 0;       // offset of the 18-byte standard header
  std::size_t recordsEnd = 0;   // offset just past the last record before EOF
  std::size_t recordCount = 0;  // records before EOF
  std::uint32_t maxRecordWords = 0;
  std::uint16_t objects = 0;    // size of the object table
  bool placeable = false;
  // The logical rectangle that maps onto the whole picture before the
  // records set a window of their own.
  std::int32_t frameX = 0, frameY = 0, frameWidth = 1, frameHeight = 1;
  int width = 0, height = 0;  // in pixels
};

// a * b / c rounded half away from zero; c > 0, a >= 0, b >= 0.
inline std::int64_t MulDivRound(std::int64_t a, std::int64_t b, std::int64_t c) { return (a * b + c / 2) / c; }

// Walks the header and the record chain of `data`. Throws EInvalidGraphic
// when the bytes are not a metafile or the chain is damaged.
inline Layout ReadLayout(const std::uint8_t* data, std::size_t size, int pixelsPerInchX, int pixelsPerInchY) {
  Layout out;
  std::size_t pos = 0;
  std::int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
  std::uint16_t inch = 0;
  if (size >= 4 && GetU32LE(data) == kPlaceableKey) {
    if (size < kPlaceableBytes + kHeaderBytes) Damaged("file too short");
    out.placeable = true;
    bboxLeft = static_cast<std::int16_t>(GetU16LE(data + 6));
    bboxTop = static_cast<std::int16_t>(GetU16LE(data + 8));
    bboxRight = static_cast<std::int16_t>(GetU16LE(data + 10));
    bboxBottom = static_cast<std::int16_t>(GetU16LE(data + 12));
    inch = GetU16LE(data + 14);
    if (inch == 0) Damaged("no units per inch");
    if (bboxLeft == bboxRight || bboxTop == bboxBottom) Damaged("empty bounding box");
    pos = kPlaceableBytes;
  }
  if (size - pos < kHeaderBytes) Damaged("file too short");
  const std::uint8_t* h = data + pos;
  const std::uint16_t type = GetU16LE(h), headerWords = GetU16LE(h + 2), version = GetU16LE(h + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
    Damaged("no metafile header");
  out.header = pos;
  out.objects = GetU16LE(h + 10);

  bool haveOrg = false, haveExt = false;
  std::int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;
  pos += kHeaderBytes;
  out.recordsEnd = pos;
  // Bytes after the EOF record, or fewer than a record header at the very
  // end, are padding some writers leave; a record that claims more bytes
  // than remain is damage.
  while (size - pos >= 6) {
    const std::uint32_t words = GetU32LE(data + pos);
    const std::uint16_t function = GetU16LE(data + pos + 4);
    if (function == 0) break;
    if (words < 3 || words > (size - pos) / 2) Damaged("record runs past the end of the file");
    if (++out.recordCount > kMaxRecords) Damaged("too many records");
    if (words > out.maxRecordWords) out.maxRecordWords = words;
    const std::uint8_t* p = data + pos + 6;
    if (function == kSetWindowOrg && words >= 5 && !haveOrg) {
      orgY = static_cast<std::int16_t>(GetU16LE(p));
      orgX = static_cast<std::int16_t>(GetU16LE(p + 2));
      haveOrg = true;
    } else if (function == kSetWindowExt && words >= 5 && !haveExt) {
      extY = static_cast<std::int16_t>(GetU16LE(p));
      extX = static_cast<std::int16_t>(GetU16LE(p + 2));
      haveExt = true;
    }
    pos += static_cast<std::size_t>(words) * 2;
    out.recordsEnd = pos;
  }

  if (out.placeable) {
    out.frameX = bboxLeft;
    out.frameY = bboxTop;
    out.frameWidth = bboxRight - bboxLeft;
    out.frameHeight = bboxBottom - bboxTop;
    const std::int64_t w = MulDivRound(std::abs(out.frameWidth), pixelsPerInchX, inch);
    const std::int64_t hgt = MulDivRound(std::abs(out.frameHeight), pixelsPerInchY, inch);
    out.width = static_cast<int>(w < 1 ? 1 : w);
    out.height = static_cast<int>(hgt < 1 ? 1 : hgt);
  } else {
    if (!haveExt || extX == 0 || extY == 0) Damaged("no window extent to take the size from");
    out.frameX = orgX;
    out.frameY = orgY;
    out.frameWidth = extX;
    out.frameHeight = extY;
    std::int64_t w = std::abs(extX), hgt = std::abs(extY);
    const std::int64_t longer = w > hgt ? w : hgt;
    if (longer > kMaxPlainSide) {
      w = MulDivRound(w, kMaxPlainSide, longer);
      hgt = MulDivRound(hgt, kMaxPlainSide, longer);
    }
    out.width = static_cast<int>(w < 1 ? 1 : w);
    out.height = static_cast<int>(hgt < 1 ? 1 : hgt);
  }
  return out;
}

}  // namespace velbix::platform::wmf
