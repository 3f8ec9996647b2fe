// TIFF file object: reads the first image of a TIFF file (strips or tiles,
// chunky or planar samples of 1 to 32 bits, uncompressed, PackBits, LZW,
// Deflate or JPEG, horizontal differencing) into a raster bitmap, and writes
// bitmaps as uncompressed single-strip TIFF files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"

namespace velbix {

class TStream;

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

  // Decodes the file into Bitmap, reading its parts as they are needed
  // (never the whole file at once).
  void LoadFromFile(const std::string& path);
  // Decodes the TIFF data that starts at the beginning of `stream`.
  void LoadFromStream(TStream& stream);
  void ReadImage(TStream& stream);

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
  void ReadTagArray(std::uint16_t tag, TStream& stream, std::vector<std::uint32_t>& values) const;
  // Motorola files: converts the entries as read to host order.
  void SwapEntries();

  void ChoosePixelKind(TStream& stream);
  void BuildPalette(TStream& stream, std::uint32_t colorMapOffset, std::uint8_t photometric,
                    std::uint8_t bitsPerPixel);
  // Strips of 8-bit colour samples and of 1, 4, 8 or 16-bit indices: each
  // strip is expanded by its compression, then converted by the converter
  // of its kind of row.
  void DecodeStrips(TStream& stream);
  // Tiles, planes, samples wider than 8 bits in colour pictures, 2-bit
  // samples, bit-reversed bytes and the predictor on wide samples: every
  // chunk is unpacked into one byte per sample, then the whole picture is
  // converted.
  void DecodeChunks(TStream& stream);

  TTIFFPixelKind PixelKind() const { return pixelKind_; }
  bool BigEndian() const { return bigEndian_; }
  const std::vector<TIFDEntry>& Entries() const { return entries_; }
  const std::array<std::uint16_t, 3 * 256>& ColorMap() const { return colorMap_; }

 private:
  const TIFDEntry* FindEntry(std::uint16_t tag) const;
  void ReadStripTable(TStream& stream, const TIFDEntry* entry, std::vector<std::uint32_t>& table) const;
  // Refuses what the pixels could not be shown correctly from.
  void CheckSupported() const;
  bool NeedsChunkDecoder() const;
  // The bytes of strip or tile j as stored (clamped to the file), pointing
  // into the stream's memory or into `holder`.
  const std::uint8_t* ChunkBytes(TStream& stream, std::size_t j, std::size_t& count,
                                 std::vector<std::uint8_t>& holder) const;
  // The bytes of uncompressed strip j, `size` of them, where the stream
  // holds them whole in memory and no predictor changes them; else null.
  const std::uint8_t* StripInFile(TStream& stream, std::size_t j, std::size_t size) const;
  // Strip j as its compression expands it into `size` bytes of rows of
  // `rowSize` bytes; bytes the file does not supply read as zeros.
  void ExpandStrip(TStream& stream, std::size_t j, std::uint8_t* dest, std::size_t size, std::size_t rowSize,
                   std::vector<std::uint8_t>& holder) const;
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
  std::int64_t start_ = 0;
  std::vector<TIFDEntry> entries_;
};

}  // namespace velbix
