// TGA file object: reads colour-mapped, true-colour and grey Targa files
// (uncompressed and run-length encoded) and writes uncompressed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TByteSource;
class TStream;
struct TFileFacts;

// The 18-byte file header, field by field (stored little-endian).
struct TTGAHeader {
  std::uint8_t IDLength = 0;
  std::uint8_t ColorMapType = 0;
  std::uint8_t ImageType = 0;
  std::uint16_t ColorMapStart = 0;
  std::uint16_t ColorMapLength = 0;
  std::uint8_t ColorMapEntrySize = 0;
  std::uint16_t XOrigin = 0;
  std::uint16_t YOrigin = 0;
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t PixelDepth = 0;
  std::uint8_t ImageDescriptor = 0;
};

inline constexpr std::size_t kTGAHeaderSize = 18;

// The image ID this file object writes into every file.
inline constexpr char kTGAFileImageID[] = "TARGA-File written by Pendralyth for Tovrak\x1A";
inline constexpr std::size_t kTGAFileImageIDSize = sizeof(kTGAFileImageID) - 1;  // 44

class TTGAFile {
 public:
  TBitmap Bitmap;

  // Decodes the file from its first byte into Bitmap: bytes in memory in
  // place, a file a block at a time (never held whole).
  void LoadFromSource(TByteSource& source);
  // The same from the file `path` and from the stream's bytes.
  void LoadFromFile(const std::string& path);
  void LoadFromStream(TStream& stream);
  // Reads the header into Header(), skips the image ID and checks the header
  // ("Not supported or invalid TGA-File"); Bitmap is not touched.
  void ReadHeaderFields(TByteSource& source);
  // The same, then reads the colour map into the palette and sizes Bitmap.
  void ReadHeader(TByteSource& source);
  // Decodes the pixel data that follows the colour map into Bitmap.
  void ReadImage(TByteSource& source);
  // What the header says, as the reader takes it (nothing is decoded and
  // Bitmap is not touched); EGraphicFormat for a header the reader refuses.
  void Describe(TByteSource& source, TFileFacts& facts);

  // Bitmap becomes a copy of `bitmap` (sharing its pixels until either writes).
  void SetBitmap(const TBitmap& bitmap);
  // Writes the file row by row, straight to it; a size the header cannot
  // hold raises EGraphicFormat and creates no file.
  void SaveToFile(const std::string& path);
  // Writes header, image ID, colour map and rows from the start of `stream`.
  void SaveToStream(TStream& stream);
  // Fills the fields every written file shares: ID length, origin, size and a
  // top-left origin descriptor.
  void PrepareHeader();
  // Writes the header, the image ID and (for palette bitmaps) the colour map.
  void WriteHeader(TStream& stream);
  // Writes the pixel rows, top row first, without padding.
  void WriteImage(TStream& stream);

  // The header as last read or written.
  const TTGAHeader& Header() const { return header_; }

 private:
  struct LineSource;
  // How the header's pixels are stored; false for a depth nothing decodes.
  bool PrepareSource(LineSource& source) const;
  // Decodes every row, taking the source's view before each line.
  void DecodeRows(LineSource& lines, TByteSource& source);
  void ReadLine(LineSource& source, std::uint8_t* line);

  TTGAHeader header_;
};

}  // namespace velbix
