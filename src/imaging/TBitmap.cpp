/*
 * Implements pixel-format helpers, row conversion through a common four-byte blue, green, red,
 * zero form, a reference-counted pixel buffer, and TBitmap's storage. Conversions between formats
 * decode a row with DecodeRowToBGRA and re-encode it with EncodeBGRAToRow, using a NearestCache
 * when the target holds palette indices. Reallocate marks new rows as pending and keeps one white
 * row in the bitmap's format. ScanLine, RowForPixels, RowsForOverwrite and PaintPendingRows settle
 * those rows before their memory is exposed. Assign shares the source's TPixelBuffer block, and
 * every writing path calls Unshare first so that it writes into a copy of its own.
 */
#include "imaging/TBitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

namespace {
// Read by every thread that makes a device-format bitmap.
std::atomic<int> g_device_bits{32};
}  // namespace

// A relaxed load is enough because only this integer is read; no other memory is published with
// it.
int DeviceBitsPerPixel() { return g_device_bits.load(std::memory_order_relaxed); }

namespace {
std::atomic<int> g_screen_bits{32};
}  // namespace

int ScreenColourDepth() { return g_screen_bits.load(std::memory_order_relaxed); }
// Zero or negative depths fall back to 32; for example, 0 is stored as 32 and 8 is stored as 8.
void SetScreenColourDepth(int bits) { g_screen_bits.store(bits > 0 ? bits : 32, std::memory_order_relaxed); }
// Only 16 and 24 are kept; any other value, such as 8 or 15, is stored as 32.
void SetDeviceBitsPerPixel(int bits) {
  // Palette screens still get a true-colour device format for our bitmaps:
  // the library's pixels are never limited by the screen.
  g_device_bits.store((bits == 16 || bits == 24) ? bits : 32, std::memory_order_relaxed);
}

// pf15bit answers 16 because each pixel occupies a 16-bit word with its top bit unused; pfDevice
// reads the global depth on every call.
int BitsPerPixelOf(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 16;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    case TPixelFormat::pfDevice: return DeviceBitsPerPixel();
  }
  // Reached only by values outside the listed enumerators.
  return 32;
}

// Bits are rounded up to whole 32-bit words; for example, 3 pixels at 24 bits are 72 bits, which
// is 3 words or 12 bytes, and 5 pixels at 1 bit make 4 bytes. The product is taken in 64-bit
// unsigned arithmetic, and a zero or negative width gives 0.
std::size_t RowBytesFor(std::int64_t width, int bits) {
  if (width <= 0) return 0;
  const std::uint64_t bitsTotal = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits);
  return static_cast<std::size_t>(((bitsTotal + 31) / 32) * 4);
}

// The palettes are function-local statics built once on first use, so the references stay valid
// for the life of the program; true-colour formats get the empty one.
const TPalette& DefaultPalette(TPixelFormat format) {
  static const TPalette mono = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  static const TPalette vga = [] {
    const std::uint8_t c[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                   {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                   {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                   {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    TPalette p;
    for (auto& e : c) p.push_back({e[0], e[1], e[2], 0});
    return p;
  }();
  // 8 bits: the 16 VGA colours, a 6x6x6 colour cube, then 24 greys.
  static const TPalette full = [] {
    TPalette p = vga;
    // The cube levels r * 51 run 0, 51, ..., 255, and the table ends with 16 + 216 + 24 = 256
    // entries, the largest palette a byte index can address.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          p.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                       static_cast<std::uint8_t>(b * 51), 0});
    for (int i = 0; i < 24; ++i) {
      // The greys run from 8 to 238 in steps of 10.
      const auto v = static_cast<std::uint8_t>(8 + i * 10);
      p.push_back({v, v, v, 0});
    }
    return p;
  }();
  static const TPalette none;
  switch (format) {
    case TPixelFormat::pf1bit: return mono;
    case TPixelFormat::pf4bit: return vga;
    case TPixelFormat::pf8bit: return full;
    default: return none;
  }
}

// Linear search by squared RGB distance; the strict comparison keeps the first of equal entries,
// and an empty palette returns 0. For example, (200,200,200) against the two-entry mono palette is
// 120000 from black and 9075 from white, so the result is 1.
int NearestPaletteIndex(const TPalette& palette, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  int best = 0;
  // The maximum possible distance is 3 * 255 * 255 = 195075, so the first entry always replaces
  // this starting value.
  int bestDist = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].peRed - r, dg = palette[i].peGreen - g, db = palette[i].peBlue - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

// ---- row conversion ---------------------------------------------------------

void DecodeRowToBGRA(const std::uint8_t* src, TPixelFormat format, const TPalette& pal, int width,
                     std::uint8_t* out) {
  // out receives 4 * width bytes in blue, green, red, zero order.
  const int bits = BitsPerPixelOf(format);
  auto fromIndex = [&](int x, unsigned idx) {
    std::uint8_t* o = out + 4 * x;
    // An index beyond the palette decodes as black, so a short or empty palette is never read past
    // its end.
    if (idx < pal.size()) {
      o[0] = pal[idx].peBlue;
      o[1] = pal[idx].peGreen;
      o[2] = pal[idx].peRed;
    } else {
      o[0] = o[1] = o[2] = 0;
    }
    o[3] = 0;
  };
  switch (format) {
    case TPixelFormat::pf1bit:
      // The leftmost pixel is in the high bit; for example, x = 10 reads byte 1 shifted by 5.
      for (int x = 0; x < width; ++x) fromIndex(x, (src[x >> 3] >> (7 - (x & 7))) & 1);
      return;
    case TPixelFormat::pf4bit:
      // Even pixels take the high nibble and odd pixels the low one.
      for (int x = 0; x < width; ++x) fromIndex(x, (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4));
      return;
    case TPixelFormat::pf8bit:
      for (int x = 0; x < width; ++x) fromIndex(x, src[x]);
      return;
    case TPixelFormat::pf15bit:
      for (int x = 0; x < width; ++x) {
        // The x555 fields are red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15 is
        // masked off.
        const unsigned w = GetU16(src + 2 * x);
        std::uint8_t* o = out + 4 * x;
        o[2] = Expand5((w >> 10) & 31);
        o[1] = Expand5((w >> 5) & 31);
        o[0] = Expand5(w & 31);
        o[3] = 0;
      }
      return;
    case TPixelFormat::pf16bit:
      for (int x = 0; x < width; ++x) {
        const unsigned w = GetU16(src + 2 * x);
        std::uint8_t* o = out + 4 * x;
        o[2] = Expand5((w >> 11) & 31);
        o[1] = Expand6((w >> 5) & 63);
        o[0] = Expand5(w & 31);
        o[3] = 0;
      }
      return;
    default:
      break;
  }
  // pf24bit, pf32bit and pfDevice reach this point, so the branch is chosen by depth and pfDevice
  // follows whatever the device depth is now; a 16-bit device row is read as 565.
  if (bits == 24) {
    for (int x = 0; x < width; ++x) {
      out[4 * x] = src[3 * x];
      out[4 * x + 1] = src[3 * x + 1];
      out[4 * x + 2] = src[3 * x + 2];
      out[4 * x + 3] = 0;
    }
  } else if (bits == 32) {
    // The fourth byte is copied as stored, not forced to zero.
    std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
  } else {  // 16-bit device
    DecodeRowToBGRA(src, TPixelFormat::pf16bit, pal, width, out);
  }
}

// The key packs the colour into 24 bits. The cache stops growing at 65536 entries, so a picture
// with many colours keeps memory bounded, and later misses are computed each time without being
// stored.
std::uint8_t NearestCache::Lookup(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t key = (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  // The result is narrowed to a byte, which holds for palettes of at most 256 entries as
  // SetPalette keeps them.
  const auto idx = static_cast<std::uint8_t>(NearestPaletteIndex(*palette_, r, g, b));
  if (cache_.size() < 65536) cache_.emplace(key, idx);
  return idx;
}

// Writes width pixels starting at pixel dstX of dst. The sub-byte formats clear and set only their
// own bits, so neighbouring pixels in the same byte survive, and the index is masked to 1 or 4
// bits.
void EncodeBGRAToRow(const std::uint8_t* bgra, TPixelFormat format, NearestCache& nearest, int width,
                     int dstX, std::uint8_t* dst) {
  const int bits = BitsPerPixelOf(format);
  switch (format) {
    case TPixelFormat::pf1bit:
      for (int i = 0; i < width; ++i) {
        const int x = dstX + i;
        const unsigned v = nearest.Lookup(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]) & 1;
        std::uint8_t& byte = dst[x >> 3];
        const int shift = 7 - (x & 7);
        byte = static_cast<std::uint8_t>((byte & ~(1u << shift)) | (v << shift));
      }
      return;
    case TPixelFormat::pf4bit:
      for (int i = 0; i < width; ++i) {
        const int x = dstX + i;
        const unsigned v = nearest.Lookup(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]) & 15;
        std::uint8_t& byte = dst[x >> 1];
        byte = (x & 1) ? static_cast<std::uint8_t>((byte & 0xF0) | v) : static_cast<std::uint8_t>((byte & 0x0F) | (v << 4));
      }
      return;
    case TPixelFormat::pf8bit:
      for (int i = 0; i < width; ++i) dst[dstX + i] = nearest.Lookup(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]);
      return;
    case TPixelFormat::pf15bit:
      for (int i = 0; i < width; ++i) {
        // Keeps the top 5 bits of each channel and leaves bit 15 zero; for example, red 255
        // becomes 31 << 10.
        const unsigned w = ((bgra[4 * i + 2] >> 3) << 10) | ((bgra[4 * i + 1] >> 3) << 5) | (bgra[4 * i] >> 3);
        PutU16(dst + 2 * (dstX + i), static_cast<std::uint16_t>(w));
      }
      return;
    case TPixelFormat::pf16bit:
      for (int i = 0; i < width; ++i) {
        // Green keeps 6 bits here, giving the 565 layout.
        const unsigned w = ((bgra[4 * i + 2] >> 3) << 11) | ((bgra[4 * i + 1] >> 2) << 5) | (bgra[4 * i] >> 3);
        PutU16(dst + 2 * (dstX + i), static_cast<std::uint16_t>(w));
      }
      return;
    default:
      break;
  }
  // The same depth dispatch as decoding, so pfDevice is written at the device's current depth.
  if (bits == 24) {
    std::uint8_t* d = dst + 3 * dstX;
    for (int i = 0; i < width; ++i) {
      d[3 * i] = bgra[4 * i];
      d[3 * i + 1] = bgra[4 * i + 1];
      d[3 * i + 2] = bgra[4 * i + 2];
    }
  } else if (bits == 32) {
    std::memcpy(dst + 4 * dstX, bgra, static_cast<std::size_t>(width) * 4);
  } else {
    EncodeBGRAToRow(bgra, TPixelFormat::pf16bit, nearest, width, dstX, dst);
  }
}

// ---- TBitmap ----------------------------------------------------------------

struct TPixelBuffer::TBlock {
  // Owns the allocation, which is freed when the last holder deletes the TBlock.
  std::shared_ptr<std::uint8_t[]> pixels;
  // Counts the TPixelBuffer objects pointing at this block; the creating buffer is the first.
  std::atomic<std::size_t> holders{1};
};

TPixelBuffer::TPixelBuffer(std::size_t size) {
  // The size limit is checked before anything is allocated. A size of 0 leaves the buffer with no
  // block, so Share, Shared and Release treat it as nothing.
  CheckBufferSize(size);
  if (size == 0) return;
  // If AllocatePixelBlock throws, the unique_ptr frees the block, and the members are set only
  // after the allocation has succeeded.
  std::unique_ptr<TBlock> block(new (std::nothrow) TBlock);
  if (!block) throw EOutOfMemory();
  block->pixels = AllocatePixelBlock(size);
  data_ = block->pixels.get();
  block_ = block.release();
  size_ = size;
}

void TPixelBuffer::Release() noexcept {
  if (!block_) return;
  // Release: what this holder did with the pixels comes before what the
  // holder left with them does next (Shared's acquire load); the last one
  // out also sees everything the others did before it frees the block.
  if (block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  // Resetting the fields makes a released or moved-from buffer inert, so a second Release does
  // nothing.
  block_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

TPixelBuffer TPixelBuffer::Share() const {
  TPixelBuffer other;
  // Sharing an empty buffer gives another empty buffer.
  if (!block_) return other;
  // A new holder only comes from an existing one: no ordering needed here.
  block_->holders.fetch_add(1, std::memory_order_relaxed);
  other.block_ = block_;
  other.data_ = data_;
  other.size_ = size_;
  return other;
}

bool TPixelBuffer::Shared() const {
  // Acquire: the last other holder may have let go on another thread; what
  // it did with the pixels comes before what this holder does with them now.
  return block_ && block_->holders.load(std::memory_order_acquire) > 1;
}

// Each 4-byte load takes the next pixel's first byte as well. The mask keeps the low three bytes
// of the little-endian word and zeroes the borrowed one. With width 1 the loop is skipped and the
// tail writes the single pixel.
void WidenBgrRow(const std::uint8_t* in, std::uint8_t* out, int width) {
  // Four bytes in, three kept: the last pixel is read bytewise so that
  // nothing past the row's pixels is read.
  int x = 0;
  for (; x + 1 < width; ++x) {
    std::uint32_t v;
    std::memcpy(&v, in + 3 * x, 4);
    v &= 0x00FFFFFFu;
    std::memcpy(out + 4 * x, &v, 4);
  }
  if (x < width) {
    out[4 * x] = in[3 * x];
    out[4 * x + 1] = in[3 * x + 1];
    out[4 * x + 2] = in[3 * x + 2];
    out[4 * x + 3] = 0;
  }
}

// The pixels are released by the TPixelBuffer destructor; only the adopted handle needs explicit
// release.
TBitmap::~TBitmap() { ReleaseHandle(); }

// Delegates to move assignment on default members; ReleaseHandle then finds no handle and does
// nothing.
TBitmap::TBitmap(TBitmap&& other) noexcept { *this = std::move(other); }

// Releases this bitmap's own handle first, then takes every member. The source's size fields are
// zeroed so it reads as Empty.
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    ReleaseHandle();
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    format_ = std::exchange(other.format_, TPixelFormat::pfDevice);
    row_bytes_ = std::exchange(other.row_bytes_, 0);
    pixels_ = std::move(other.pixels_);
    pending_ = std::move(other.pending_);
    pending_count_ = std::exchange(other.pending_count_, 0);
    white_row_ = std::move(other.white_row_);
    palette_ = std::move(other.palette_);
    IgnorePalette = other.IgnorePalette;
    handle_ = std::exchange(other.handle_, 0);
    release_ = std::move(other.release_);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly.
    other.release_ = nullptr;
  }
  return *this;
}

void TBitmap::ReleaseHandle() {
  if (handle_ != 0 && release_) {
    // The callback and handle are taken out before the call, so a callback that reaches this
    // bitmap again finds no handle and nothing is released twice. A handle without a callback is
    // simply forgotten.
    auto release = std::move(release_);
    const std::uint32_t h = std::exchange(handle_, 0);
    release_ = nullptr;
    release(h);
  }
  handle_ = 0;
}

void TBitmap::AdoptHandle(std::uint32_t handle, std::function<void(std::uint32_t)> release) {
  // Any previously adopted handle is released before the new one is stored.
  ReleaseHandle();
  handle_ = handle;
  release_ = std::move(release);
}

void TBitmap::Clear() {
  ReleaseHandle();
  width_ = height_ = 0;
  format_ = TPixelFormat::pfDevice;
  row_bytes_ = 0;
  // Dropping the buffer releases only this bitmap's hold on a block it may share with another.
  pixels_ = TPixelBuffer();
  pending_.clear();
  pending_count_ = 0;
  white_row_.clear();
  palette_.clear();
  IgnorePalette = false;
}

const TPalette& TBitmap::EffectivePalette() const {
  // Above 8 bits this returns the empty true-colour default.
  if (BitsPerPixel() > 8) return DefaultPalette(TPixelFormat::pf24bit);
  return palette_.empty() ? DefaultPalette(format_) : palette_;
}

void TBitmap::SetPalette(TPalette palette) {
  // Truncating to 256 keeps every index within a byte, matching NearestCache's byte results.
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
}

std::uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphic("Scan line index out of range");
  // Unsharing comes first so that the white is painted into this bitmap's own copy, and the
  // address is computed after any copy has moved the pixels.
  Unshare();
  if (pending_count_ != 0 && pending_[static_cast<std::size_t>(row)]) PaintRow(row);
  return pixels_.data() + static_cast<std::size_t>(row) * row_bytes_;
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_) throw EInvalidGraphic("Scan line index out of range");
  // No unsharing is needed here. A shared block never has pending rows, because Assign paints the
  // source's rows before sharing, and pending rows only arise later with a fresh buffer.
  if (pending_count_ != 0 && pending_[static_cast<std::size_t>(row)]) PaintRow(row);
  return pixels_.data() + static_cast<std::size_t>(row) * row_bytes_;
}

std::uint8_t* TBitmap::RowsForOverwrite(int first, int count) {
  // The count test avoids computing first + count; for example, height 10, first 8 and count 3
  // throws because 3 > 2.
  if (first < 0 || count < 1 || count > height_ - first) throw EInvalidGraphic("Scan line index out of range");
  Unshare();
  // Rows are only unmarked, not painted, so the caller must write every byte, padding included.
  for (int r = first; pending_count_ != 0 && r < first + count; ++r) {
    if (pending_[static_cast<std::size_t>(r)]) {
      pending_[static_cast<std::size_t>(r)] = 0;
      --pending_count_;
    }
  }
  return pixels_.data() + static_cast<std::size_t>(first) * row_bytes_;
}

std::uint8_t* TBitmap::RowForPixels(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphic("Scan line index out of range");
  Unshare();
  std::uint8_t* out = pixels_.data() + static_cast<std::size_t>(row) * row_bytes_;
  if (pending_count_ != 0 && pending_[static_cast<std::size_t>(row)]) {
    // Pixel bytes are left to the caller, and only the bytes after them come from the white row;
    // for example, width 3 at 4 bits uses 2 bytes, so bytes 2 and 3 of a 4-byte row are copied.
    const std::size_t used = (static_cast<std::size_t>(width_) * BitsPerPixel() + 7) / 8;
    if (row_bytes_ > used) std::memcpy(out + used, white_row_.data() + used, row_bytes_ - used);
    pending_[static_cast<std::size_t>(row)] = 0;
    --pending_count_;
  }
  return out;
}

void TBitmap::CopySharedPixels() {
  // Shared pixels have no rows pending: Assign paints them before sharing.
  TPixelBuffer own(pixels_.size());
  // The copy reads through the const view. Moving the copy into pixels_ then drops only this
  // holder's reference, and the other bitmap keeps the old block.
  std::memcpy(own.data(), std::as_const(pixels_).data(), own.size());
  pixels_ = std::move(own);
}

void TBitmap::PaintRow(int row) const {
  // Logically const: the row already reads as white; this only makes the
  // memory say so.
  if (row_bytes_ != 0) {
    auto* out = const_cast<std::uint8_t*>(pixels_.data()) + static_cast<std::size_t>(row) * row_bytes_;
    std::memcpy(out, white_row_.data(), row_bytes_);
  }
  pending_[static_cast<std::size_t>(row)] = 0;
  --pending_count_;
}

void TBitmap::PaintPendingRows() const {
  // The loop stops as soon as the count reaches zero, so a fully painted bitmap costs only that
  // check.
  for (int r = 0; pending_count_ != 0 && r < height_; ++r)
    if (pending_[static_cast<std::size_t>(r)]) PaintRow(r);
}

namespace {

// Fills `count` pixels from x of a row with one colour in the bitmap's format.
void FillRowSpan(std::uint8_t* row, TPixelFormat format, NearestCache& nearest, int x, int count, TColor color) {
  if (count <= 0) return;
  const int bits = BitsPerPixelOf(format);
  std::uint8_t px[4] = {BlueOf(color), GreenOf(color), RedOf(color), 0};
  // Byte-sized formats encode the colour once and then replicate the bytes; for example, pf24bit
  // copies 3 bytes per pixel. The 4-byte buffer fits the widest pixel.
  if (bits >= 8) {
    const int bpp = bits / 8;
    std::uint8_t one[4];
    EncodeBGRAToRow(px, format, nearest, 1, 0, one);
    std::uint8_t* d = row + static_cast<std::size_t>(x) * bpp;
    if (bpp == 1) {
      std::memset(d, one[0], static_cast<std::size_t>(count));
    } else {
      for (int i = 0; i < count; ++i) std::memcpy(d + static_cast<std::size_t>(i) * bpp, one, bpp);
    }
    return;
  }
  // Sub-byte formats are written pixel by pixel so that each write changes only its own bits.
  for (int i = 0; i < count; ++i) EncodeBGRAToRow(px, format, nearest, 1, x + i, row);
}

}  // namespace

void TBitmap::Reallocate(int width, int height, TPixelFormat format, bool keep) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Every reader sizes its bitmap here: the budget holds even where a reader
  // did not check it from its header.
  CheckPictureSize(width, height);
  const int bits = BitsPerPixelOf(format);
  const std::size_t rowBytes = RowBytesFor(width, bits);
  const std::size_t total = CheckedProduct(rowBytes, static_cast<std::uint64_t>(height));
  // Old pixels are kept only for the same format on a non-empty bitmap. Their pending rows are
  // painted first so that copied rows carry real white.
  keep = keep && format == format_ && !Empty();
  if (keep) PaintPendingRows();
  // Everything that can throw runs before the members are assigned at the end, so a failure leaves
  // the size, format and pixels unchanged.
  TPixelBuffer pixels(total);

  // One row of white in the new format (padding included: files see it).
  std::vector<std::uint8_t> white(rowBytes, 0);
  if (rowBytes > 0) {
    // For 24 and 32 bits every byte is set to 0xFF, padding included, and the fourth byte of each
    // 32-bit pixel is zeroed. 15- and 16-bit white is encoded by FillRowSpan, and palette formats
    // get the nearest entry, for example index 1 of the mono default.
    if (bits >= 24) {
      std::memset(white.data(), 0xFF, rowBytes);
      if (bits == 32)
        for (std::size_t i = 3; i < rowBytes; i += 4) white[i] = 0;
    } else {
      // The current palette is carried through the resize, so white is looked up in it.
      const TPalette& pal = palette_.empty() ? DefaultPalette(format) : palette_;
      NearestCache nearest(pal);
      FillRowSpan(white.data(), format, nearest, 0, width, clWhite);
    }
  }
  std::vector<std::uint8_t> pending(static_cast<std::size_t>(height), 1);
  int pendingCount = height;
  if (keep) {
    // The rows that keep old pixels are made now; the rest stay pending.
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    const std::size_t fullBytes = static_cast<std::size_t>(keepW) * bits / 8;
    // Whole bytes of old pixels are copied, and a trailing partial byte merges its high restBits
    // from the old row. For example, keepW = 5 at 1 bit gives mask 0xF8: five old bits and three
    // white bits.
    const int restBits = (keepW * bits) % 8;
    for (int r = 0; r < keepH; ++r) {
      const std::uint8_t* s = pixels_.data() + static_cast<std::size_t>(r) * row_bytes_;
      std::uint8_t* d = pixels.data() + static_cast<std::size_t>(r) * rowBytes;
      std::memcpy(d, white.data(), rowBytes);
      std::memcpy(d, s, fullBytes);
      if (restBits) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00 >> restBits);
        d[fullBytes] = static_cast<std::uint8_t>((s[fullBytes] & mask) | (d[fullBytes] & ~mask));
      }
      pending[static_cast<std::size_t>(r)] = 0;
    }
    pendingCount -= keepH;
  }
  // All members are committed together, with moves that cannot throw.
  width_ = width;
  height_ = height;
  format_ = format;
  row_bytes_ = rowBytes;
  pixels_ = std::move(pixels);
  pending_ = std::move(pending);
  pending_count_ = pendingCount;
  white_row_ = std::move(white);
}

void TBitmap::SetWidth(int width) { SetSize(width, height_); }
void TBitmap::SetHeight(int height) { SetSize(width_, height); }

void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Nothing is done when the size is unchanged and the buffer matches it; otherwise the old pixels
  // are kept in the same format.
  if (width == width_ && height == height_ && (pixels_.size() == row_bytes_ * height_)) return;
  Reallocate(width, height, format_, true);
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // The handle is released even when the format does not change.
  ReleaseHandle();
  if (format == format_) return;
  const int newBits = BitsPerPixelOf(format);
  const std::size_t rowBytes = RowBytesFor(width_, newBits);
  const std::size_t total = CheckedProduct(rowBytes, static_cast<std::uint64_t>(height_));
  TPixelBuffer pixels(total);

  // Pixels are decoded with the old effective palette. A palette target uses the existing palette
  // or the new format's default; for example, an unpaletted 1-bit white converted to 8 bits maps
  // to index 15, the first exact white.
  const TPalette& srcPal = EffectivePalette();
  TPalette dstPal;
  if (newBits <= 8) dstPal = palette_.empty() ? DefaultPalette(format) : palette_;
  NearestCache nearest(dstPal);
  std::vector<std::uint8_t> bgra;
  ResizeBuffer(bgra, static_cast<std::uint64_t>(width_) * 4);
  // 24 to 32 bits (what every bitmap handle is made of) in one pass.
  const bool widen = BitsPerPixelOf(format_) == 24 && newBits == 32;
  // And back (what a saved bitmap handle becomes), dropping the fourth byte.
  const bool narrow = BitsPerPixelOf(format_) == 32 && newBits == 24;
  auto convert = [&](const std::uint8_t* in, std::uint8_t* out) {
    if (widen) {
      WidenBgrRow(in, out, width_);
      return;
    }
    if (narrow) {
      // Four bytes stored per pixel, the fourth overwritten by the next
      // pixel; the last pixel bytewise, then the padding cleared.
      int x = 0;
      for (; x + 1 < width_; ++x) std::memcpy(out + 3 * x, in + 4 * x, 4);
      if (x < width_) std::memcpy(out + 3 * x, in + 4 * x, 3);
      const std::size_t used = 3 * static_cast<std::size_t>(width_);
      std::memset(out + used, 0, rowBytes - used);
      return;
    }
    // The row is zeroed first because the sub-byte encoders merge into the existing bits.
    std::memset(out, 0, rowBytes);  // padding and unused low bits stay defined
    DecodeRowToBGRA(in, format_, srcPal, width_, bgra.data());
    EncodeBGRAToRow(bgra.data(), format, nearest, width_, 0, out);
  };
  // Rows not painted yet stay so: their white is converted once, as a row.
  std::vector<std::uint8_t> white(rowBytes, 0);
  if (!white_row_.empty() && rowBytes > 0) convert(white_row_.data(), white.data());
  for (int r = 0; rowBytes != 0 && r < height_; ++r) {
    // Pending rows are skipped and stay pending; the height is unchanged, so pending_ still fits,
    // and their white comes from the converted white row.
    if (pending_count_ != 0 && pending_[static_cast<std::size_t>(r)]) continue;
    convert(pixels_.data() + static_cast<std::size_t>(r) * row_bytes_, pixels.data() + static_cast<std::size_t>(r) * rowBytes);
  }
  format_ = format;
  row_bytes_ = rowBytes;
  pixels_ = std::move(pixels);
  white_row_ = std::move(white);
  // After conversion to a true-colour format the palette no longer applies and is dropped.
  if (newBits > 8) palette_.clear();
}

void TBitmap::Assign(const TBitmap& source) {
  // Assigning a bitmap to itself does nothing.
  if (&source == this) return;
  ReleaseHandle();
  // Painting first means neither bitmap holds pending rows over the shared block. The source's
  // handle is not taken.
  source.PaintPendingRows();
  // Move-assigning the shared buffer drops this bitmap's hold on its previous block.
  pixels_ = source.pixels_.Share();
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  row_bytes_ = source.row_bytes_;
  pending_.assign(static_cast<std::size_t>(height_), 0);
  pending_count_ = 0;
  white_row_ = source.white_row_;
  palette_ = source.palette_;
  IgnorePalette = source.IgnorePalette;
}

TColor TBitmap::Pixel(int x, int y) const {
  // Out-of-range coordinates read as black instead of throwing.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  std::uint8_t bgra[4];
  const std::uint8_t* row = ScanLine(y);
  const int bits = BitsPerPixel();
  if (bits >= 8) {
    DecodeRowToBGRA(row + static_cast<std::size_t>(x) * (bits / 8), format_, EffectivePalette(), 1, bgra);
  } else {
    // Decode from the start of the containing byte.
    const int perByte = 8 / bits;
    std::uint8_t tmp[4 * 8];
    DecodeRowToBGRA(row + x / perByte, format_, EffectivePalette(), perByte, tmp);
    std::memcpy(bgra, tmp + 4 * (x % perByte), 4);
  }
  return RGBColor(bgra[2], bgra[1], bgra[0]);
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  // Out-of-range coordinates are ignored. ScanLine unshares the pixels and paints a pending row
  // before the write.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  NearestCache nearest(EffectivePalette());
  FillRowSpan(ScanLine(y), format_, nearest, x, 1, color);
}

void TBitmap::FillRect(int left, int top, int right, int bottom, TColor color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (left >= right || top >= bottom) return;
  // One cache serves every row of the fill.
  NearestCache nearest(EffectivePalette());
  for (int y = top; y < bottom; ++y) FillRowSpan(ScanLine(y), format_, nearest, left, right - left, color);
}

void TBitmap::Draw(int x, int y, const TBitmap& source) {
  // Drawing a bitmap onto itself does nothing.
  if (source.Empty() || Empty() || &source == this) return;
  const int sx0 = std::max(0, -x);
  const int sy0 = std::max(0, -y);
  const int dx0 = std::max(0, x);
  const int dy0 = std::max(0, y);
  // The source and destination are clipped together; for example, x = -3 with a source 10 wide
  // onto a destination 5 wide gives sx0 = 3, dx0 = 0 and w = 5.
  const int w = std::min(source.width_ - sx0, width_ - dx0);
  const int h = std::min(source.height_ - sy0, height_ - dy0);
  if (w <= 0 || h <= 0) return;

  const int srcBits = source.BitsPerPixel();
  const int dstBits = BitsPerPixel();
  // Raw byte copies are made only for equal byte-sized depths with the same palette at 8 bits.
  // pf15bit must match on both sides because 15- and 16-bit pixels share a depth but not a layout.
  const bool samePixels = srcBits == dstBits && srcBits >= 8 &&
                          (srcBits > 8 || source.EffectivePalette() == EffectivePalette()) &&
                          ((format_ == TPixelFormat::pf15bit) == (source.format_ == TPixelFormat::pf15bit));
  if (samePixels) {
    const int bpp = srcBits / 8;
    for (int r = 0; r < h; ++r)
      std::memcpy(ScanLine(dy0 + r) + static_cast<std::size_t>(dx0) * bpp,
                  source.ScanLine(sy0 + r) + static_cast<std::size_t>(sx0) * bpp, static_cast<std::size_t>(w) * bpp);
    return;
  }
  NearestCache nearest(EffectivePalette());
  std::vector<std::uint8_t> bgra;
  ResizeBuffer(bgra, static_cast<std::uint64_t>(source.width_) * 4);
  for (int r = 0; r < h; ++r) {
    // Decoding starts at the row start and covers sx0 + w pixels, which never exceeds the source
    // width the buffer was sized for; the encoder then writes w pixels at dx0.
    DecodeRowToBGRA(source.ScanLine(sy0 + r), source.format_, source.EffectivePalette(), sx0 + w, bgra.data());
    EncodeBGRAToRow(bgra.data() + 4 * sx0, format_, nearest, w, dx0, ScanLine(dy0 + r));
  }
}

}  // namespace velbix
