// Photo CD file object: the 768 x 512 base image of an image pack.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TBitmap.h"

namespace velbix {

class TByteSource;
class TStream;
struct TFileFacts;

// One pixel in the bitmap's byte order.
struct TBGRPixel {
  std::uint8_t Blue = 0;
  std::uint8_t Green = 0;
  std::uint8_t Red = 0;
  friend bool operator==(const TBGRPixel&, const TBGRPixel&) = default;
};

// PhotoYCC to RGB: y = Y, u = C1 - 156, v = C2 - 137; each channel is the
// double-precision sum 1.407488 y + (chroma terms), rounded to nearest with
// ties to even and clamped to 0..255.
TBGRPixel YCCToRGB(std::uint8_t y, std::uint8_t c1, std::uint8_t c2);

class TPCDFile {
 public:
  static constexpr int kBaseWidth = 768;
  static constexpr int kBaseHeight = 512;
  static constexpr std::int64_t kBaseImageOffset = 196608;
  static constexpr std::int64_t kAttributeOffset = 72;

  TBitmap Bitmap;

  // Decodes the base image of the pack into a 24-bit Bitmap: 768 x 512 for
  // landscape pictures, 512 x 768 (turned upright) for portrait ones. Pixels
  // the data does not reach are black. Offsets count from the pack's first
  // byte; bytes in memory are used in place, a file is read a block at a
  // time, and nothing behind the base image is read.
  void LoadFromSource(TByteSource& source);
  // The same from the file `path` and from the stream's bytes.
  void LoadFromFile(const std::string& path);
  void ReadImage(TStream& stream);
  // What the pack holds before decoding: the base image's fixed layout;
  // EGraphicFormat for an empty file.
  void Describe(TByteSource& source, TFileFacts& facts);
};

}  // namespace velbix
