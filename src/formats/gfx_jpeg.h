// JPEG coding through libjpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix {

class TByteSource;
class TStream;
struct TFileFacts;

// libjpeg errors: "JPEG-Fehlernr. %d" with libjpeg's message code.
class EJPEG : public Exception {
 public:
  explicit EJPEG(int code);
  int Code() const { return code_; }

 private:
  int code_;
};

enum class TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
enum class TJPEGPixelFormat { jf24Bit, jf8Bit };
enum class TJPEGPerformance { jpBestQuality, jpBestSpeed };

// Holds the bytes of a JPEG file, a raster bitmap, or both.
//
// Decoding: a colour file gives a 24-bit bitmap (blue, green, red); a grey
// file, grey-scale output or the 8-bit pixel format give an 8-bit bitmap whose
// palette holds only the colours the pixels use (at most 236). CMYK files are
// converted to RGB as Adobe-style inverted CMYK.
//
// Encoding: the kept bitmap is written as a 24-bit picture; an empty or
// missing bitmap encodes to no bytes at all.
class TJPEGImage {
 public:
  TJPEGImage();  // pixel format 8-bit when the device has 8 bits or fewer
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Decoding settings. Changing one to a different value discards a bitmap
  // that was decoded from the held bytes, so the next use decodes again. A
  // bitmap given with Assign is the picture itself and is never discarded.
  TJPEGScale Scale() const { return scale_; }
  void SetScale(TJPEGScale v);
  bool Smoothing() const { return smoothing_; }
  void SetSmoothing(bool v);
  bool Grayscale() const { return grayscale_; }  // also an encoding setting
  void SetGrayscale(bool v);
  TJPEGPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TJPEGPixelFormat v);
  TJPEGPerformance Performance() const { return performance_; }
  void SetPerformance(TJPEGPerformance v);
  // Stored only: decoding always delivers the final picture.
  bool ProgressiveDisplay() const { return progressive_display_; }
  void SetProgressiveDisplay(bool v) { progressive_display_ = v; }

  // Encoding settings. Changing one drops bytes that were encoded from the
  // kept bitmap, so the next save encodes with the new value; bytes loaded
  // from a file are kept as they are.
  std::uint8_t CompressionQuality() const { return quality_; }  // libjpeg limits it to 1..100
  void SetCompressionQuality(std::uint8_t v);
  bool ProgressiveEncoding() const { return progressive_encoding_; }
  void SetProgressiveEncoding(bool v);

  // Reads the whole file and its header (a 0-byte file reads no header: size
  // 0 x 0). A damaged header raises EJPEG and leaves the object empty.
  void LoadFromFile(const std::string& path);
  void LoadFromBytes(std::vector<std::uint8_t> bytes);
  // Output size at the current scale, as libjpeg computes it; the kept
  // bitmap's size when no bytes are held.
  int Width() const;
  int Height() const;

  // Decodes on first use and keeps the result until a decoding setting changes.
  const TBitmap& Bitmap();
  // Moves the decoded bitmap out (decoding first when needed); the object no
  // longer holds a bitmap afterwards.
  TBitmap ReleaseBitmap();
  // Keeps a copy of `bitmap` and forgets any JPEG bytes.
  void Assign(const TBitmap& bitmap);
  // Encodes when no JPEG bytes are held, then writes them (an empty bitmap: an empty file).
  void SaveToFile(const std::string& path);
  void SaveToStream(TStream& stream);
  // The JPEG bytes held (encoding first when needed).
  const std::vector<std::uint8_t>& Data();

 private:
  struct Impl;
  void DiscardBitmap();
  void DiscardEncoded();

  TJPEGScale scale_ = TJPEGScale::jsFullSize;
  bool smoothing_ = true;
  bool grayscale_ = false;
  TJPEGPixelFormat pixel_format_ = TJPEGPixelFormat::jf24Bit;
  TJPEGPerformance performance_ = TJPEGPerformance::jpBestQuality;
  bool progressive_display_ = false;
  std::uint8_t quality_ = 90;
  bool progressive_encoding_ = false;
  std::unique_ptr<Impl> impl_;
};

// The ".jpg" row's reader: decodes the file from `source` as libjpeg asks
// for its bytes (a file a block at a time, bytes in memory in place) into a
// 24-bit bitmap, or an 8-bit grey one for a one-component file. A source
// without bytes (an empty file) gives a 1 x 1 bitmap; a picture beyond the
// budget a 1 x 1 bitmap and EPictureTooLarge; any other failure, reading
// included, a 1 x 1 bitmap and EGraphicFormat "JPEG loading error".
void LoadJPEG(TBitmap& bitmap, TByteSource& source);
// The ".jpg" row's header facts, from libjpeg's reading of the header:
// size, bits, the coding ("JPEG baseline", "JPEG progressive, arithmetic",
// ...) and the components ("grey", "YCbCr", "CMYK"). libjpeg's errors raise
// EJPEG.
void DescribeJPEG(TByteSource& source, TFileFacts& facts);

}  // namespace velbix
