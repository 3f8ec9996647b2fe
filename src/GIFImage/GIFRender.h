// Turning a frame into a raster bitmap: the device-independent bitmap
// writer, the 216-colour cube and the Floyd-Steinberg ditherer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/TBitmap.h"

namespace velbix {

class TGIFImage;

// Puts the image's display picture straight into `target`, a 24-bit bitmap
// of the image's size, at (0, 0): the first frame's colour indices become
// colours in the same pass, and nothing else of the bitmap is painted first.
// The result is the same as drawing DisplayBitmap onto it. Returns false,
// having done nothing, where that picture needs the general path (dithered
// frames, a frame smaller than the screen on a device of fewer than 24 bits,
// a bitmap of another size or format).
bool DrawDisplayPicture24(TGIFImage& image, TBitmap& target);

// Colour indices to blue, green, red: `count` pixels of `in` to `out`,
// where `lut` holds each index's colour as 0x00RRGGBB. Stores never reach
// past the last pixel.
void ExpandIndices(const std::uint8_t* in, int count, const std::uint32_t* lut, std::uint8_t* out);

// The same with stores that bypass the cache where the machine has them,
// for pictures too big to stay in it; EndStreamingStores() orders them
// before anything else the thread stores.
void ExpandIndicesStreaming(const std::uint8_t* in, int count, const std::uint32_t* lut, std::uint8_t* out);
void EndStreamingStores();

// Colour indices to blue, green, red with one table for many rows: 64
// pixels at a time where the processor looks bytes up in registers, else as
// ExpandIndices (ExpandIndicesStreaming). `allowVector` false keeps to the
// latter everywhere.
class TIndexExpander {
 public:
  explicit TIndexExpander(const std::uint32_t* lut, bool allowVector = true);
  void Row(const std::uint8_t* in, int count, std::uint8_t* out, bool streaming) const;

 private:
  std::uint32_t lut_[256];
  alignas(64) std::uint8_t planes_[768];  // blue, green, red of each index
  bool vector_ = false;
};

// 216 entries; entry 36r + 6g + b is (51r, 51g, 51b), flags 0.
TPalette CubePalette();

// Palette entry flag that keeps the platform from merging entries.
inline constexpr std::uint8_t kPaletteNoCollapse = 4;

// Builds a palette bitmap row by row and hands it to a raster bitmap in one
// piece. The colour table has all 2^bits entries: the palette's, then black.
class TDIBWriter {
 public:
  TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, TPalette palette);
  TDIBWriter(const TDIBWriter&) = delete;
  TDIBWriter& operator=(const TDIBWriter&) = delete;

  // First byte of pixel row `row` (0 = top). The first call makes the pixel
  // storage (EOutOfMemory "Failed to allocate memory for GIF DIB" when it
  // cannot be had).
  std::uint8_t* RowAddress(int row);
  // Gives the finished bitmap to the raster bitmap (nothing when no row was
  // asked for).
  void HandOver();

 private:
  void Build();

  TBitmap* bitmap_;
  TPixelFormat format_;
  int width_;
  int height_;
  TPalette palette_;
  std::unique_ptr<TBitmap> dib_;
};

// Maps a colour to a palette index and the palette colour chosen.
class TColorLookup {
 public:
  explicit TColorLookup(int colors) : colors_(colors) {}
  virtual ~TColorLookup() = default;
  int Colors() const { return colors_; }
  virtual std::uint8_t Lookup(int red, int green, int blue, int& chosenRed, int& chosenGreen, int& chosenBlue) const = 0;

 private:
  int colors_;
};

// The 216-colour cube of CubePalette.
class TNetscapeColorLookup final : public TColorLookup {
 public:
  TNetscapeColorLookup() : TColorLookup(216) {}
  std::uint8_t Lookup(int red, int green, int blue, int& chosenRed, int& chosenGreen, int& chosenBlue) const override;
};

class TDitherEngine {
 public:
  TDitherEngine(int width, const TColorLookup& lookup) : lookup_(&lookup), width_(width) {}
  virtual ~TDitherEngine() = default;
  virtual std::uint8_t Dither(int red, int green, int blue) = 0;
  virtual void NextLine() = 0;
  // Moves past a pixel that is not dithered (the error rows stay put).
  void Skip() { column_ += direction_; }
  int Direction() const { return direction_; }
  int Column() const { return column_; }

 protected:
  const TColorLookup* lookup_;
  int width_;
  int direction_ = 1;
  int column_ = 0;
};

// Error diffusion with serpentine rows.
class TFloydSteinbergDitherer final : public TDitherEngine {
 public:
  TFloydSteinbergDitherer(int width, const TColorLookup& lookup);
  std::uint8_t Dither(int red, int green, int blue) override;
  void NextLine() override;

 private:
  struct Channel {
    std::vector<std::int32_t> errors;  // width + 2 entries
    std::int32_t carried = 0;
    std::int32_t below = 0;
    std::int32_t belowBehind = 0;
  };
  Channel channels_[3];
  std::size_t cursor_ = 0;  // shared by the three error rows
  const TNetscapeColorLookup* cube_;  // the lookup when it is the colour cube
};

}  // namespace velbix
