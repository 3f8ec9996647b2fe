// PCX file object: reads run-length encoded PCX files of version 5 into a
// bitmap and writes bitmaps as such files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix {

class TByteSource;
struct TFileFacts;

// The 128-byte file header, field by field (all 16-bit fields little-endian
// in the file). The 54 filler bytes at the end are not kept.
struct TPCXHeader {
  std::uint8_t Manufacturer = 0;
  std::uint8_t Version = 0;
  std::uint8_t Encoding = 0;
  std::uint8_t BitsPerPixel = 0;
  std::uint16_t Xmin = 0;
  std::uint16_t Ymin = 0;
  std::uint16_t Xmax = 0;
  std::uint16_t Ymax = 0;
  std::uint16_t HDpi = 0;
  std::uint16_t VDpi = 0;
  std::array<std::uint8_t, 48> Colormap{};  // 16 x (red, green, blue)
  std::uint8_t Reserved = 0;
  std::uint8_t NPlanes = 0;
  std::uint16_t BytesPerLine = 0;
  std::uint16_t PaletteInfo = 0;
  std::uint16_t HscreenSize = 0;
  std::uint16_t VscreenSize = 0;
};

inline constexpr std::size_t kPCXHeaderSize = 128;

// How the pixel data of a file is laid out.
enum TPCXLayout : int {
  pcxPlanar = 0,     // 1 bit per pixel in 1 to 4 planes: monochrome, 8 or 16 colours
  pcx256 = 1,        // one 8-bit plane with the 256-colour palette at the end
  pcxTrueColor = 2,  // 8-bit red, green and blue planes (a fourth, alpha, plane is skipped)
};

class TPCXFile {
 public:
  // The picture: filled by the loads, written by SaveToFile/SaveToStream.
  TBitmap Bitmap;

  // Decodes the file from its first byte into Bitmap: bytes in memory in
  // place, a file a block at a time (never whole), the 256-colour palette
  // from the file's end on its own. A version other than 5 raises
  // EGraphicFormat "Invalid PCX Version (Ver.5 needed)"; a failure while the
  // pixel data is decoded raises EGraphicFormat "PCX Error".
  void LoadFromSource(TByteSource& source);
  // The same from the file `path` and from the stream's bytes.
  void LoadFromFile(const std::string& path);
  void LoadFromStream(TStream& stream);
  // What the header says, as the reader takes it (nothing is decoded and
  // Bitmap is not touched); EGraphicFormat for a header the reader refuses.
  void Describe(TByteSource& source, TFileFacts& facts);

  // Bitmap becomes a copy of `bitmap` (sharing its pixels until either writes).
  void SetBitmap(const TBitmap& bitmap);
  // Encodes line by line straight to the file; a size the header cannot
  // hold raises EGraphicFormat and creates no file.
  void SaveToFile(const std::string& path);
  // Writes the file from the stream's start.
  void SaveToStream(TStream& stream);

  // Reading steps. ReadHeaderFields fills Header() from the file's first 128
  // bytes (a short file's missing fields are zero) and returns how many
  // there were; ReadHeader also gives Bitmap the header's format and size
  // and leaves the source at the pixel data, which the other steps decode.
  std::size_t ReadHeaderFields(TByteSource& source);
  void ReadHeader(TByteSource& source);
  void Read256(TByteSource& source);
  void ReadTrueColor(TByteSource& source);
  void ReadPlanar16(TByteSource& source);
  // Decodes one scan line (all planes) from [src, end) into the line buffer
  // and advances src. Returns false when the data ends inside the line;
  // LineLength() then tells how many bytes of the line were decoded.
  bool DecodeLine(const std::uint8_t*& src, const std::uint8_t* end);
  const std::uint8_t* LineBuffer() const { return line_.data(); }
  std::size_t LineLength() const { return line_length_; }

  // Writing steps (they write Bitmap).
  void PrepareHeader();
  void WriteHeader(TStream& stream);
  // Run-length encodes one plane of `length` bytes into `out`, which must
  // hold 2 * length bytes; returns the number of bytes written. Runs never
  // go past the end of the plane.
  static std::size_t EncodePlane(const std::uint8_t* plane, std::size_t length, std::uint8_t* out);

  const TPCXHeader& Header() const { return header_; }
  int Layout() const { return layout_; }

 private:
  void PrepareHeaderFor(const TBitmap& bitmap);
  void WriteHeaderFor(TStream& stream, const TBitmap& bitmap);
  void WritePixels(TStream& stream, const TBitmap& bitmap);
  void Decode(const std::uint8_t* data, std::size_t size);
  void PrepareLineBuffer(std::size_t minimum);

  TPCXHeader header_;
  int layout_ = pcxPlanar;
  std::vector<std::uint8_t> line_;
  std::size_t line_length_ = 0;
};

}  // namespace velbix
