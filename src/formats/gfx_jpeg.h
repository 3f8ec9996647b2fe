// JPEG coding through libjpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix {

class TStream;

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
class TJPEGImage {
 public:
  TJPEGImage();
  ~TJPEGImage();

  // Decoding settings; changing one to a different value discards a decoded bitmap.
  TJPEGScale Scale() const { return scale_; }
  void SetScale(TJPEGScale v);
  bool Smoothing() const { return smoothing_; }
  void SetSmoothing(bool v);
  bool Grayscale() const { return grayscale_; }
  void SetGrayscale(bool v);
  TJPEGPixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TJPEGPixelFormat v);
  TJPEGPerformance Performance() const { return performance_; }
  void SetPerformance(TJPEGPerformance v);
  bool ProgressiveDisplay() const { return progressive_display_; }
  void SetProgressiveDisplay(bool v) { progressive_display_ = v; }
  // Encoding settings.
  std::uint8_t CompressionQuality() const { return quality_; }
  void SetCompressionQuality(std::uint8_t v) { quality_ = v; }
  bool ProgressiveEncoding() const { return progressive_encoding_; }
  void SetProgressiveEncoding(bool v) { progressive_encoding_ = v; }

  // Reads the whole file and its header (a 0-byte file reads no header: size 0 x 0).
  void LoadFromFile(const std::string& path);
  void LoadFromBytes(std::vector<std::uint8_t> bytes);
  // Output size at the current scale.
  int Width() const;
  int Height() const;

  // Decodes on first use and keeps the result until a decoding setting changes.
  const TBitmap& Bitmap();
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

// The ".jpg" branch of the load dispatcher.
void LoadJPEGFile(TBitmap& bitmap, const std::string& path);

}  // namespace velbix
