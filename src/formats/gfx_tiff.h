// TIFF file object: reads the first image of a TIFF file (strips or tiles,
// chunky or planar samples of 1 to 32 bits, uncompressed, PackBits, LZW,
// Deflate or JPEG, horizontal differencing) into a raster bitmap, and writes
// bitmaps as uncompressed single-strip TIFF files.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix {

class TByteSource;
struct TFileFacts;

// One 12-byte directory entry. Value holds the 4-byte value field as a
// number in host order (byte-swapped for Motorola files as the field type
// asks); Raw keeps the field's bytes as stored, for values packed inline.
struct TIFDEntry {
  std::uint16_t Tag = 0;
  std::uint16_t FieldType = 0;
  std::uint32_t Count = 0;
  std::uint32_t Value = 0;
  std::array<std::uint8_t, 4> Raw{};
};

// How the pixels of a row are turned into bitmap pixels (reading), or which
// layout a written file gets (writing: RGB or one of the palette kinds).
enum class TTIFFPixelKind { RGB, CMYK, RGBExtra, Lab, YCbCr, Palette8, Palette1, Palette4, None };

class TTIFFFile {
 public:
  TTIFFFile() = default;
  virtual ~TTIFFFile() = default;
  TTIFFFile(const TTIFFFile&) = delete;
  TTIFFFile& operator=(const TTIFFFile&) = delete;

  TBitmap Bitmap;

  // Decodes the TIFF data of `source` (offsets in the file count from the
  // source's offset 0) into Bitmap, reading its parts as they are needed:
  // the header, the directory and its tables, then each strip or tile as it
  // is decoded. Bytes in memory are used in place; a file is never read
  // whole, and large strips go straight from it into the picture.
  void LoadFromSource(TByteSource& source);
  // The same on the file `path`.
  void LoadFromFile(const std::string& path);
  // The same on the TIFF data that starts at the beginning of `stream`.
  void LoadFromStream(TStream& stream);
  // Reads the header and the first directory's entries (what the field
  // lookups below answer from) and nothing more; no picture is made.
  void ReadDirectory(TByteSource& source);

  // Bitmap becomes a copy of `bitmap`; chooses the layout of the next save.
  void SetBitmap(const TBitmap& bitmap);
  // Writes the whole file from the stream's current position (the start of
  // the file: offsets in the file count from there).
  void SaveToStream(TStream& stream);
  // Encodes into memory, then writes the file in one piece.
  void SaveToFile(const std::string& path);

  // Field lookups on the first directory; the first entry with the tag wins.
  // Value of a one-value field, narrowed by type (BYTE 8 bits, SHORT 16);
  // otherwise the raw 32-bit field. Absent: 0.
  std::uint32_t TagValue(std::uint16_t tag) const;
  // Count of the field, narrowed by type (BYTE/ASCII/SBYTE 8 bits,
  // SHORT/SSHORT 16). Absent: 1.
  std::uint32_t TagCount(std::uint16_t tag) const;
  // Reads all values of a field. Absent: `values` is left as it is.
  void ReadTagArray(std::uint16_t tag, TByteSource& source, std::vector<std::uint32_t>& values) const;
  // Motorola files: converts the entries as read to host order.
  void SwapEntries();

  TTIFFPixelKind PixelKind() const { return pixelKind_; }
  bool BigEndian() const { return bigEndian_; }
  const std::vector<TIFDEntry>& Entries() const { return entries_; }
  const std::array<std::uint16_t, 3 * 256>& ColorMap() const { return colorMap_; }

 private:
  const TIFDEntry* FindEntry(std::uint16_t tag) const;
  void ReadStripTable(TByteSource& source, const TIFDEntry* entry, std::vector<std::uint32_t>& table) const;
  void ChoosePixelKind(TByteSource& source);
  void BuildPalette(TByteSource& source, std::uint32_t colorMapOffset, std::uint8_t photometric,
                    std::uint8_t bitsPerPixel);
  // Refuses what the pixels could not be shown correctly from.
  void CheckSupported() const;
  bool NeedsChunkDecoder() const;
  // Strips of 8-bit colour samples and of 1, 4, 8 or 16-bit indices: each
  // strip is expanded by its compression, then converted by the converter
  // of its kind of row.
  void DecodeStrips(TByteSource& source);
  // Tiles, planes, samples wider than 8 bits in colour pictures, 2-bit
  // samples, bit-reversed bytes and the predictor on wide samples: every
  // chunk is unpacked into one byte per sample, then the whole picture is
  // converted.
  void DecodeChunks(TByteSource& source);

  // Strip and tile data, each chunk read as it is decoded: in place where
  // the source holds the bytes in memory, else read on its own into a
  // holder reused from chunk to chunk (as large as the largest chunk, as
  // the chunk's own buffer would be), or for a large uncompressed run
  // straight into the picture.
  // The `count` bytes at `offset` copied to `dest`; returns how many the
  // data has.
  std::size_t CopyChunkAt(TByteSource& source, std::uint64_t offset, std::uint8_t* dest, std::size_t count,
                          ByteBuffer& holder) const;
  // The bytes of strip or tile j as stored (clamped to the data), in place
  // or in `holder`; empty for none.
  std::span<const std::uint8_t> ChunkBytes(TByteSource& source, std::size_t j, ByteBuffer& holder) const;
  // The bytes of uncompressed strip j, `size` of them, where the data holds
  // them whole and no predictor changes them, in place or in `holder`; null
  // otherwise and for a strip of a file a block long or more (that one is
  // read straight where it goes). Valid until `holder` or the source is
  // used again.
  const std::uint8_t* StripInView(TByteSource& source, std::size_t j, std::size_t size, ByteBuffer& holder) const;
  // Strip j as its compression expands it into `size` bytes of rows of
  // `rowSize` bytes; bytes the file does not supply read as zeros.
  void ExpandStrip(TByteSource& source, std::size_t j, std::uint8_t* dest, std::size_t size, std::size_t rowSize,
                   ByteBuffer& holder) const;
  // Expands LZW, Deflate or JPEG data into exactly `capacity` bytes holding
  // `rows` rows of `width` pixels with `components` samples; data that does
  // not fill them is refused.
  void ExpandChunk(const std::uint8_t* data, std::size_t count, std::uint8_t* dest, std::size_t capacity,
                   std::size_t width, std::size_t rows, std::size_t components) const;

  // Header as read (or as it will be written).
  std::uint16_t byteOrder_ = 0;
  std::uint16_t version_ = 0;
  std::uint32_t ifdOffset_ = 0;

  std::uint8_t bitsPerPixel_ = 0;
  std::uint8_t photometric_ = 0;
  std::uint8_t samplesPerPixel_ = 1;
  std::uint8_t extraSamples_ = 0;
  std::vector<std::uint32_t> rowsPerStrip_;
  std::vector<std::uint32_t> bitsPerSample_;
  std::vector<std::uint32_t> stripByteCounts_;
  std::vector<std::uint32_t> stripOffsets_;
  std::uint32_t colorMapOffset_ = 0;
  std::uint32_t stripCount_ = 0;
  std::uint32_t stripOffsetsValue_ = 0;
  std::uint32_t stripByteCountsValue_ = 0;
  bool haveByteCounts_ = false;
  std::uint16_t compression_ = 0;
  std::uint16_t predictor_ = 0;
  std::uint16_t planar_ = 1;
  std::uint16_t fillOrder_ = 1;
  bool sampleFormatOk_ = true;
  bool tiled_ = false;
  std::uint32_t tileWidth_ = 0;
  std::uint32_t tileLength_ = 0;
  std::vector<std::uint8_t> jpegTables_;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  TTIFFPixelKind pixelKind_ = TTIFFPixelKind::None;
  bool bigEndian_ = false;
  std::array<std::uint16_t, 3 * 256> colorMap_{};
  std::vector<TIFDEntry> entries_;
};

// The ".tif" row's reader: the file object's picture, moved into `bitmap`
// once the whole file has decoded (a failure leaves the bitmap as it was).
void LoadTIFF(TBitmap& bitmap, TByteSource& source);

// The ".tif" row's header facts, from the first directory as the reader
// reads it: size, bits per pixel (all samples), the compression by name, the
// colour map's entries and the photometric interpretation by name. A header
// or directory that cannot be read raises as in loading.
void DescribeTIFF(TByteSource& source, TFileFacts& facts);

}  // namespace velbix
