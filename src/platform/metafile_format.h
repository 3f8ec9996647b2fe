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
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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
inline constexpr std::uint16_t kBitBlt = 0x0922;
inline constexpr std::uint16_t kStretchBlt = 0x0B23;

[[noreturn]] inline void Damaged(const char* why) { throw EInvalidGraphic(std::string("Invalid metafile: ") + why); }

// Where the parts of a metafile lie in the file and how big it is drawn.
struct Layout {
  std::size_t header = 0;       // offset of the 18-byte standard header
  std::size_t recordsEnd = 0;   // offset just past the last record before EOF
  std::size_t recordCount = 0;  // records before EOF
  std::uint32_t maxRecordWords = 0;
  std::uint16_t objects = 0;    // size of the object table
  bool placeable = false;
  // The window the device context starts with (mapping mode anisotropic,
  // the viewport at 0, 0 and as large as the picture): a placeable file's
  // bounding box, a plain file's first window origin and extent. The records'
  // own window records replace it as they come, as when Windows plays them.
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


// ---- the old device-dependent bitmap records -----------------------------------------

// BitBlt (0x0922) and StretchBlt (0x0B23) as files carry them, read the same
// way by both faces:
//  - without a source: the raster operation (two words) and the rectangles,
//    nine or eleven parameter words; the destination is the last four
//    (height, width, y, x from the first of them);
//  - with the bitmap written as Windows 3 writes it: a two-word operation,
//    the rectangles, then the bitmap's own header (type 0, width, height,
//    bytes per row, then planes and bits per pixel in one byte each) and
//    its rows;
//  - with the bitmap written as Windows 2 did (and as Wine's GDI still
//    reads it): BitBlt keeps only the operation's high word, and the
//    bitmap's header has no type word and whole words for planes and bits
//    per pixel.
// The two with a bitmap differ in the word where Windows 3 puts the type,
// always 0, and the older layout the bitmap's width or height. Rows run
// from the top, each a whole number of 16-bit words long (the bytes-per-row
// field is not used, as GDI does not use it). Drawn: one plane of 1 bit
// (0 takes the text colour, 1 the background colour), 24 or 32 bits per
// pixel (blue, green, red); other kinds depend on the device that wrote
// the file and are left out, and so are bitmaps of more pixels than this:
inline constexpr std::int64_t kMaxOldBitmapPixels = std::int64_t{1} << 26;

struct OldBlit {
  std::uint32_t rop = 0;
  std::int32_t xd = 0, yd = 0, wd = 0, hd = 0;  // destination, logical units
  std::int32_t xs = 0, ys = 0, ws = 0, hs = 0;  // source, pixels from the bitmap's top left
  bool hasBitmap = false;
  int width = 0, height = 0, bitsPixel = 0;
  std::size_t stride = 0;                     // bytes per row
  const std::uint8_t* bits = nullptr;         // height * stride bytes
};

// Reads an old bitmap record's `n` parameter words at p; false when it is
// damaged or holds a kind of bitmap that is not drawn.
inline bool ReadOldBlit(std::uint16_t function, const std::uint8_t* p, std::size_t n, OldBlit& out) {
  auto u = [&](std::size_t i) -> std::uint16_t { return i < n ? GetU16LE(p + 2 * i) : 0; };
  auto s = [&](std::size_t i) -> std::int32_t { return static_cast<std::int16_t>(u(i)); };
  const bool stretch = function == kStretchBlt;
  if (!stretch && function != kBitBlt) return false;
  out = OldBlit{};
  if (n == (stretch ? 11u : 9u)) {  // no source
    out.rop = u(0) | (static_cast<std::uint32_t>(u(1)) << 16);
    out.hd = s(n - 4);
    out.wd = s(n - 3);
    out.yd = s(n - 2);
    out.xd = s(n - 1);
    return true;
  }
  std::size_t header;  // first word of the bitmap's header
  bool windows3;
  if (stretch) {
    if (n < 15) return false;
    out.rop = u(0) | (static_cast<std::uint32_t>(u(1)) << 16);
    out.hs = s(2);
    out.ws = s(3);
    out.ys = s(4);
    out.xs = s(5);
    out.hd = s(6);
    out.wd = s(7);
    out.yd = s(8);
    out.xd = s(9);
    header = 10;
    windows3 = u(10) == 0;
  } else {
    if (n < 12) return false;
    windows3 = u(8) == 0;
    const std::size_t at = windows3 ? 2 : 1;  // after the operation
    out.rop = windows3 ? (u(0) | (static_cast<std::uint32_t>(u(1)) << 16)) : static_cast<std::uint32_t>(u(0)) << 16;
    out.ys = s(at);
    out.xs = s(at + 1);
    out.hd = out.hs = s(at + 2);
    out.wd = out.ws = s(at + 3);
    out.yd = s(at + 4);
    out.xd = s(at + 5);
    header = at + 6;
  }
  int planes, width, height;
  std::size_t first;  // first word of the rows
  if (windows3) {
    width = s(header + 1);
    height = s(header + 2);
    planes = u(header + 4) & 0xFF;
    out.bitsPixel = u(header + 4) >> 8;
    first = header + 5;
  } else {
    width = s(header);
    height = s(header + 1);
    planes = u(header + 3);
    out.bitsPixel = u(header + 4);
    first = header + 5;
  }
  if (planes != 1 || (out.bitsPixel != 1 && out.bitsPixel != 24 && out.bitsPixel != 32)) return false;
  if (width <= 0 || height <= 0 || first > n) return false;
  if (static_cast<std::int64_t>(width) * height > kMaxOldBitmapPixels) return false;
  out.width = width;
  out.height = height;
  out.stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(out.bitsPixel) + 15) / 16 * 2;
  if (out.stride * static_cast<std::size_t>(height) > 2 * (n - first)) return false;
  out.bits = p + 2 * first;
  out.hasBitmap = true;
  return true;
}

// ---- a copy GDI can play without reading past a record ------------------------------

// Parameter words a record of fixed size carries (0: variable or none).
inline std::size_t FixedParams(std::uint16_t function) {
  switch (function) {
    case 0x0102: case 0x0103: case 0x0104: case 0x0105: case 0x0106: case 0x0107: case 0x0108:
    case 0x0127: case 0x012A: case 0x012B: case 0x012C: case 0x012D: case 0x012E: case 0x0139:
    case 0x01F0: case 0x0234:
      return 1;
    case 0x0149: case 0x0201: case 0x0209: case 0x020A: case 0x020B: case 0x020C: case 0x020D: case 0x020E:
    case 0x020F: case 0x0211: case 0x0213: case 0x0214: case 0x0220: case 0x0228: case 0x0231:
      return 2;
    case 0x0410: case 0x0412: case 0x0415: case 0x0416: case 0x0418: case 0x0419: case 0x041B: case 0x041F:
    case 0x0429: case 0x02FC:
      return 4;
    case 0x02FA: case 0x0548:
      return 5;
    case 0x061C: case 0x061D:
      return 6;
    case 0x0817: case 0x081A: case 0x0830:
      return 8;
    case 0x02FB:
      return 25;  // the whole logical font with its 32-byte face name
    default:
      return 0;
  }
}

// True when the packed bitmap at p (n bytes) holds all the pixels its header promises.
inline bool PackedDibFits(const std::uint8_t* p, std::size_t n) {
  if (n < 12) return false;
  const std::uint32_t header = GetU32LE(p);
  std::int64_t width, height;
  std::uint32_t bits, compression = 0, colours = 0, sizeImage = 0;
  std::uint64_t entry = 4;
  if (header == 12) {
    width = GetU16LE(p + 4);
    height = static_cast<std::int16_t>(GetU16LE(p + 6));
    bits = GetU16LE(p + 10);
    entry = 3;
  } else {
    if (header < 40 || header > n) return false;
    width = static_cast<std::int32_t>(GetU32LE(p + 4));
    height = static_cast<std::int32_t>(GetU32LE(p + 8));
    bits = GetU16LE(p + 14);
    compression = GetU32LE(p + 16);
    sizeImage = GetU32LE(p + 20);
    colours = GetU32LE(p + 32);
  }
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (colours > 256) colours = 256;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  std::uint64_t need = header + colours * entry + (compression == 3 && header == 40 ? 12 : 0);
  if (compression == 1 || compression == 2) {  // run-length coded: the stated size must be there
    need += sizeImage;
    if (sizeImage == 0) return false;
  } else if (compression == 0 || compression == 3) {
    need += ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4 * static_cast<std::uint64_t>(height);
  } else {
    return false;
  }
  return need <= n;
}

// The records of the format. Others are left out on both faces (GDI would
// take some of them by their low byte alone).
inline bool KnownFunction(std::uint16_t function) {
  switch (function) {
    case 0x001E: case 0x0035: case 0x0037: case 0x00F7: case 0x0102: case 0x0103: case 0x0104: case 0x0105:
    case 0x0106: case 0x0107: case 0x0108: case 0x0127: case 0x012A: case 0x012B: case 0x012C: case 0x012D:
    case 0x012E: case 0x0139: case 0x0142: case 0x0149: case 0x01F0: case 0x01F9: case 0x0201: case 0x0209:
    case 0x020A: case 0x020B: case 0x020C: case 0x020D: case 0x020E: case 0x020F: case 0x0211: case 0x0213:
    case 0x0214: case 0x0220: case 0x0228: case 0x0231: case 0x0234: case 0x02FA: case 0x02FB: case 0x02FC:
    case 0x0324: case 0x0325: case 0x0410: case 0x0412: case 0x0415: case 0x0416: case 0x0418: case 0x0419:
    case 0x041B: case 0x041F: case 0x0429: case 0x0436: case 0x0521: case 0x0538: case 0x0548: case 0x061C:
    case 0x061D: case 0x06FF: case 0x0817: case 0x081A: case 0x0830: case 0x0922: case 0x0940: case 0x0A32:
    case 0x0B23: case 0x0B41: case 0x0D33: case 0x0F43:
      return true;
    default:
      return false;  // also escapes
  }
}

// True when the counts inside a variable-length record stay within it.
inline bool CountsFit(std::uint16_t function, const std::uint8_t* p, std::size_t n) {
  auto word = [&](std::size_t i) -> std::uint64_t { return i < n ? GetU16LE(p + 2 * i) : 0; };
  switch (function) {
    case 0x0324: case 0x0325:  // polygon, polyline
      return n >= 1 && 1 + 2 * word(0) <= n;
    case 0x0538: {  // poly-polygon
      const std::uint64_t polys = word(0);
      if (n < 1 || 1 + polys > n) return false;
      std::uint64_t points = 0;
      for (std::uint64_t i = 0; i < polys; ++i) points += word(1 + i);
      return 1 + polys + 2 * points <= n;
    }
    case 0x0521:  // text out
      return n >= 1 && 1 + (word(0) + 1) / 2 + 2 <= n;
    case 0x0A32: {  // extended text out
      if (n < 4) return false;
      const std::uint64_t rect = (word(3) & 6) ? 4 : 0;
      return 4 + rect + (word(2) + 1) / 2 <= n;
    }
    case 0x00F7: case 0x0037: case 0x0436:  // palettes
      return n >= 2 && 2 + 2 * word(1) <= n;
    case 0x0626:  // escape
      return n >= 2 && 2 + (word(1) + 1) / 2 <= n;
    case 0x06FF: {  // region
      if (n < 11) return false;
      std::uint64_t i = 11;
      for (std::uint64_t s = 0; s < word(5); ++s) {
        if (i >= n) return false;
        i += 3 + word(i) + 1;
      }
      return i <= n;
    }
    case 0x0F43: return n > 11 && PackedDibFits(p + 22, 2 * (n - 11));
    case 0x0B41: return n > 10 && PackedDibFits(p + 20, 2 * (n - 10));
    case 0x0D33: return n > 9 && PackedDibFits(p + 18, 2 * (n - 9));
    case 0x0142: return n > 2 && PackedDibFits(p + 4, 2 * (n - 2));
    case 0x0940: return n <= 9 || PackedDibFits(p + 16, 2 * (n - 8));
    case kBitBlt: case kStretchBlt: {
      OldBlit blit;
      return ReadOldBlit(function, p, n, blit);
    }
    default:
      return true;
  }
}

// The metafile as GDI should get it: a fresh header whose size fields match,
// the records up to the first EOF, every fixed-size record at least as long as
// GDI reads it (missing parameters are zero, as our own player takes them),
// records whose counts run past their end left out (creation records become an
// empty brush, so the object table keeps its order), unknown records, escapes
// and old bitmap records of a kind that is not drawn left out as our player
// leaves them out, and an EOF record.
inline std::vector<std::uint8_t> CopyForGdi(const std::uint8_t* data, const Layout& layout) {
  std::vector<std::uint8_t> out(data + layout.header, data + layout.header + kHeaderBytes);
  std::uint32_t maxWords = 3;
  auto emit = [&](std::uint16_t function, const std::uint8_t* params, std::size_t count, std::size_t padTo) {
    const std::size_t words = 3 + std::max(count, padTo);
    const std::size_t at = out.size();
    out.resize(at + 2 * words, 0);
    PutU32LE(out.data() + at, static_cast<std::uint32_t>(words));
    PutU16LE(out.data() + at + 4, function);
    if (count) std::copy(params, params + 2 * count, out.data() + at + 6);
    if (words > maxWords) maxWords = static_cast<std::uint32_t>(words);
  };
  static const std::uint8_t kNullBrush[8] = {1, 0, 0, 0, 0, 0, 0, 0};  // BS_NULL
  std::size_t pos = layout.header + kHeaderBytes;
  while (pos < layout.recordsEnd) {
    const std::uint32_t words = GetU32LE(data + pos);
    const std::uint16_t function = GetU16LE(data + pos + 4);
    const std::uint8_t* params = data + pos + 6;
    const std::size_t count = words - 3;
    pos += static_cast<std::size_t>(words) * 2;
    const bool creates = function == 0x00F7 || function == 0x06FF || function == 0x0142 || function == 0x01F9;
    if (!KnownFunction(function)) continue;
    if (function == 0x01F9 || !CountsFit(function, params, count)) {
      if (creates) emit(0x02FC, kNullBrush, 4, 0);
      continue;
    }
    emit(function, params, count, FixedParams(function));
  }
  emit(0, nullptr, 0, 0);
  PutU16LE(out.data(), 1);  // a memory metafile
  PutU16LE(out.data() + 4, 0x0300);
  PutU32LE(out.data() + 6, static_cast<std::uint32_t>(out.size() / 2));
  PutU32LE(out.data() + 12, maxWords);
  return out;
}

}  // namespace velbix::platform::wmf
