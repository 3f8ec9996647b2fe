// TIFF tags and field types, as the reader and both writers name them, and
// the writers' directory builder: the file is laid out front to back (header,
// value blocks, pixel rows, directory), each block's offset follows from the
// sizes before it, and the directory entries point at those offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/stream.h"

namespace velbix::tiff {

// Field types.
enum : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
};

// Tags.
enum : std::uint16_t {
  kTagNewSubfileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfig = 284,
  kTagResolutionUnit = 296,
  kTagSoftware = 305,
  kTagPredictor = 317,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagTileOffsets = 324,
  kTagTileByteCounts = 325,
  kTagExtraSamples = 338,
  kTagSampleFormat = 339,
  kTagJPEGTables = 347,
};

// Compression schemes.
enum : std::uint16_t {
  kCompressionNone = 1,
  kCompressionCcittRle = 2,
  kCompressionCcittFax3 = 3,
  kCompressionCcittFax4 = 4,
  kCompressionLzw = 5,
  kCompressionOldJpeg = 6,
  kCompressionJpeg = 7,
  kCompressionDeflate = 8,
  kCompressionPackBits = 32773,
  kCompressionDeflateOld = 32946,  // Deflate under its first, unofficial number
};

// Little-endian values appended to a byte buffer.
class ByteWriter {
 public:
  explicit ByteWriter(ByteBuffer& out) : out_(out) {}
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
  std::size_t Size() const { return out_.size(); }

 private:
  ByteBuffer& out_;
};

// Offsets of the blocks of a file written front to back, starting after
// the 8-byte header. Offsets past 4 GiB cannot be written: the writers
// check the file's size before they lay it out.
class FileLayout {
 public:
  // The offset of a block of `size` bytes placed after the last one.
  std::uint32_t Place(std::uint64_t size) {
    const std::uint64_t at = end_;
    end_ += size;
    return static_cast<std::uint32_t>(at);
  }
  std::uint64_t End() const { return end_; }

 private:
  std::uint64_t end_ = 8;
};

// One image file directory, entries in the order added (the writers add them
// in ascending tag order, as readers expect). Every value is held in the
// entry itself: a number, or the offset of a block placed with FileLayout.
class Directory {
 public:
  Directory& Add(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    entries_.push_back({tag, type, count, value});
    return *this;
  }
  // Bytes the directory takes: entry count, entries, next-directory offset.
  std::size_t Size() const { return 2 + 12 * entries_.size() + 4; }
  // Appends the directory; it is the file's only one (next offset zero).
  void AppendTo(ByteWriter& w) const {
    w.U16(static_cast<std::uint32_t>(entries_.size()));
    for (const Entry& e : entries_) {
      w.U16(e.tag);
      w.U16(e.type);
      w.U32(e.count);
      w.U32(e.value);
    }
    w.U32(0);
  }

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  std::vector<Entry> entries_;
};

// The little-endian header pointing at the directory.
inline void AppendHeader(ByteWriter& w, std::uint32_t directoryOffset) {
  w.Bytes("II", 2);
  w.U16(42);
  w.U32(directoryOffset);
}

// Both writers give 877/10 pixels per inch (a rational of two longs).
inline void AppendResolution(ByteWriter& w) {
  w.U32(877);
  w.U32(10);
}

// An uncompressed picture in one strip, as both writers describe it.
struct StripPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 8;
  std::uint32_t samples = 1;        // 1 (indices) or 3 (RGB)
  std::uint32_t photometric = 0;
  std::uint32_t pixels = 0;         // offset of the rows
  std::uint32_t pixelBytes = 0;
  std::uint32_t xResolution = 0;    // offsets of the two rationals
  std::uint32_t yResolution = 0;
  std::uint32_t bitsPerSampleAt = 0;  // RGB: offset of the three sample widths
  std::uint32_t software = 0;       // offset and length of the name
  std::uint32_t softwareLength = 0;
  std::uint32_t colours = 0;        // colour map entries per component (0: none)
  std::uint32_t colourMap = 0;      // offset of the colour map
};

// Its directory: the usual fields in tag order, the planar configuration
// for RGB and the colour map where there is one.
inline Directory PictureDirectory(const StripPicture& p) {
  const bool rgb = p.samples == 3;
  Directory d;
  d.Add(kTagNewSubfileType, kLong, 1, 0)
      .Add(kTagImageWidth, kShort, 1, p.width)
      .Add(kTagImageLength, kShort, 1, p.height)
      .Add(kTagBitsPerSample, kShort, p.samples, rgb ? p.bitsPerSampleAt : p.bitsPerSample)
      .Add(kTagCompression, kShort, 1, kCompressionNone)
      .Add(kTagPhotometric, kShort, 1, p.photometric)
      .Add(kTagStripOffsets, kLong, 1, p.pixels)
      .Add(kTagSamplesPerPixel, kShort, 1, p.samples)
      .Add(kTagRowsPerStrip, kLong, 1, p.height)
      .Add(kTagStripByteCounts, kLong, 1, p.pixelBytes)
      .Add(kTagXResolution, kRational, 1, p.xResolution)
      .Add(kTagYResolution, kRational, 1, p.yResolution);
  if (rgb) d.Add(kTagPlanarConfig, kShort, 1, 1);
  d.Add(kTagResolutionUnit, kShort, 1, 2).Add(kTagSoftware, kAscii, p.softwareLength, p.software);
  if (p.colours != 0) d.Add(kTagColorMap, kShort, 3 * p.colours, p.colourMap);
  return d;
}

}  // namespace velbix::tiff
