// The in-memory raster bitmap every reader fills, every writer reads and every
// effect transforms.
//
// Layout: rows padded to a multiple of 4 bytes, row 0 on top. 1/4/8-bit pixels
// are palette indices (leftmost pixel in the most significant bits);
// 15-bit pixels are x555 and 16-bit pixels 565 little-endian words; 24-bit
// pixels are blue, green, red; 32-bit and device pixels add a fourth byte
// (the device format is 32 bits per pixel unless the platform says otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/pixel_memory.h"  // TPixelRecycling, where the pixel blocks come from

namespace velbix {

class TByteSource;
class TStream;

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

// A logical palette entry (red, green, blue, flags), as in a Windows palette.
struct TPaletteEntry {
  std::uint8_t peRed = 0;
  std::uint8_t peGreen = 0;
  std::uint8_t peBlue = 0;
  std::uint8_t peFlags = 0;
  friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::vector<TPaletteEntry>;  // at most 256 entries

// A colour value laid out as a Windows COLORREF: 0x00BBGGRR.
using TColor = std::uint32_t;
constexpr TColor RGBColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr std::uint8_t RedOf(TColor c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint8_t GreenOf(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t BlueOf(TColor c) { return static_cast<std::uint8_t>(c >> 16); }
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0;

// Bits per pixel of a format; pfDevice answers the device's depth.
int BitsPerPixelOf(TPixelFormat format);
// Bytes of one row of `width` pixels at `bits` per pixel, padded to 4.
std::size_t RowBytesFor(std::int64_t width, int bits);

// The device's own pixel format depth (32 unless the platform sets 16 or 24).
int DeviceBitsPerPixel();
void SetDeviceBitsPerPixel(int bits);

// Bits per pixel of the host's screen, as the platform measured it when the
// library started (32 until then). Defaults meant for palette screens read
// it: whether GIF frames are dithered, a new JPEG object's pixel format.
int ScreenColourDepth();
void SetScreenColourDepth(int bits);

// Default palettes a palette-format bitmap gets when none was given.
const TPalette& DefaultPalette(TPixelFormat format);

// Pixel storage that is not cleared on allocation: every bitmap fills its new
// pixels itself (white, a copy or a conversion), so a clearing pass would be
// paid twice on every picture. Blocks come from AllocatePixelBlock. Several
// bitmaps may share one block (Share); a bitmap that writes into a shared
// block takes its own copy first.
class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  // Throws EOutOfMemory above the buffer limit or when the allocation fails.
  explicit TPixelBuffer(std::size_t size);
  ~TPixelBuffer() { Release(); }
  TPixelBuffer(const TPixelBuffer&) = delete;
  TPixelBuffer& operator=(const TPixelBuffer&) = delete;
  TPixelBuffer(TPixelBuffer&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  TPixelBuffer& operator=(TPixelBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      block_ = std::exchange(other.block_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Another buffer over the same block.
  TPixelBuffer Share() const;
  // True while another buffer holds the same block.
  bool Shared() const;

 private:
  // The block and the count of the buffers holding it.
  struct TBlock;
  void Release() noexcept;

  TBlock* block_ = nullptr;
  std::uint8_t* data_ = nullptr;  // the block's pixels
  std::size_t size_ = 0;
};

// 24-bit pixels (blue, green, red) to 32-bit ones with a zero fourth byte;
// reads nothing past the `width` pixels of `in`.
void WidenBgrRow(const std::uint8_t* in, std::uint8_t* out, int width);

class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  // Pixels that still fit remain; new area is white (the palette colour
  // nearest to white for palette formats). Negative values count as 0.
  void SetWidth(int width);
  void SetHeight(int height);
  void SetSize(int width, int height);

  TPixelFormat PixelFormat() const { return format_; }
  // Converts the existing pixels. Down-conversion to a palette format maps
  // every pixel to the nearest colour of the bitmap's palette (its default
  // palette when it has none). Releases an adopted handle.
  void SetPixelFormat(TPixelFormat format);
  int BitsPerPixel() const { return BitsPerPixelOf(format_); }
  std::size_t RowBytes() const { return row_bytes_; }

  // Address of the first byte of row `row` (0 = top). Valid until the next
  // change of size or format, or until another bitmap takes these pixels
  // with Assign (the two share them until one writes: a writer asks again).
  // Out-of-range rows throw EInvalidGraphic.
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;
  // Rows first .. first + count - 1 as one block (RowBytes() apart), for a
  // writer that fills every byte of them, padding included, before anything
  // reads them: they are not painted white first. Out-of-range rows throw.
  std::uint8_t* RowsForOverwrite(int first, int count);
  // Row `row` for a writer that fills every pixel of it but not its padding:
  // a row still to be painted white gets only its padding painted.
  std::uint8_t* RowForPixels(int row);
  // True while row `row` is new-bitmap white not yet painted into memory
  // (it reads as white, padding included, whenever it is used).
  bool RowStillUnpainted(int row) const {
    return row >= 0 && row < height_ && pending_count_ != 0 && pending_[static_cast<std::size_t>(row)];
  }
  // All rows at once (row 0 first, RowBytes() apart).
  std::uint8_t* Bits() {
    PaintPendingRows();
    Unshare();
    return pixels_.data();
  }
  const std::uint8_t* Bits() const {
    PaintPendingRows();
    return pixels_.data();
  }

  // The palette; empty means "none". Setting one keeps the pixel indices.
  const TPalette& Palette() const { return palette_; }
  void SetPalette(TPalette palette);
  bool HasPalette() const { return !palette_.empty(); }
  // The palette the pixels are interpreted with: the palette, or the format's
  // default when it has none (empty for true-colour formats).
  const TPalette& EffectivePalette() const;
  bool IgnorePalette = false;

  // Takes width, height, pixel format, palette and pixels of `source`. The
  // pixels are shared, not copied, until either bitmap writes into them, so
  // a copy made only to be read (a writer's, a file object's) costs nothing.
  void Assign(const TBitmap& source);

  // Colour of one pixel (0x00BBGGRR); slow, for tests and odd cases.
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  // Canvas: draws `source` with its top-left corner at (x, y), at its own size,
  // clipped to this bitmap, converting colours to this bitmap's format.
  void Draw(int x, int y, const TBitmap& source);
  // Canvas: fills [left, right) x [top, bottom), clipped.
  void FillRect(int left, int top, int right, int bottom, TColor color);

  // Windows BMP reading (all published variants) and writing. The file
  // starts at the stream's or the source's position.
  void LoadFromStream(TStream& stream);
  void LoadFromSource(TByteSource& source);
  void LoadFromFile(const std::string& path);
  // Reads the file and gives the picture `format`. The usual files whose
  // pixels widen from 24 to 32 bits, or already have the format's depth, are
  // read straight into pixels of that format, without a picture in between.
  void LoadFromFile(const std::string& path, TPixelFormat format);
  void SaveToStream(TStream& stream) const;
  void SaveToFile(const std::string& path) const;

  // Adopts a platform bitmap handle: `release` destroys it when the bitmap
  // lets go of it (next format change, Assign, release of the bitmap).
  void AdoptHandle(std::uint32_t handle, std::function<void(std::uint32_t)> release);
  std::uint32_t Handle() const { return handle_; }
  void ReleaseHandle();

  // Empties the bitmap (0 x 0, device format, no palette).
  void Clear();

 private:
  void Reallocate(int width, int height, TPixelFormat format, bool keep);
  // Gives the bitmap pixels of its own before it writes into shared ones.
  void Unshare() {
    if (pixels_.Shared()) CopySharedPixels();
  }
  void CopySharedPixels();
  // Decodes a BMP from the source into this bitmap. With a `target` of 32
  // bits, 24- and 32-bit rows that need no other conversion are read
  // straight into pixels of that format; other depths keep the file's.
  void LoadBmp(TByteSource& source, const TPixelFormat* target);
  // The file head (file and info headers, colour table or masks) of the BMP
  // this bitmap saves as.
  std::vector<std::uint8_t> BmpFileHead() const;

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  std::size_t row_bytes_ = 0;
  TPixelBuffer pixels_;
  // New rows are painted white when first touched rather than all at once:
  // a reader that fills every row then pays for the white while the row is in
  // the cache anyway, instead of in a separate pass over the whole picture.
  mutable std::vector<std::uint8_t> pending_;  // per row: 1 while still to be painted
  mutable int pending_count_ = 0;
  std::vector<std::uint8_t> white_row_;        // one row of white in the current format
  void PaintRow(int row) const;
  void PaintPendingRows() const;
  TPalette palette_;
  std::uint32_t handle_ = 0;
  std::function<void(std::uint32_t)> release_;
};

// Nearest palette index to a colour (squared distance; the first of equals wins).
int NearestPaletteIndex(const TPalette& palette, std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace velbix
