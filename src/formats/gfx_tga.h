// TGA file object: reads colour-mapped, true-colour and grey Targa files
// (uncompressed and run-length encoded) and writes uncompressed ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TStream;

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

  // Reads the file and decodes it into Bitmap; the pixel data of a large
  // file is read a block at a time, never held whole.
  void LoadFromFile(const std::string& path);
  // Decodes the TGA data of `stream` (from its start) into Bitmap.
  void LoadFromStream(TStream& stream);
  // Reads the header, skips the image ID, checks the header ("Not supported or
  // invalid TGA-File"), sizes Bitmap and reads the colour map into its palette.
  void ReadHeader(TStream& stream);
  // Decodes the pixel data that follows the colour map into Bitmap.
  void ReadImage(TStream& stream);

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
  // Decodes every row from `source`; `refill`, when given, runs before each
  // line and moves more of the data into view.
  void DecodeRows(LineSource& source, const std::function<void(LineSource&)>& refill);
  void ReadLine(LineSource& source, std::uint8_t* line);

  TTGAHeader header_;
};

}  // namespace velbix
