#include "GIFImage/GIFRender.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#endif

#include "GIFImage/GIFContainer.h"
#include "imaging/memory.h"
#include "imaging/simd.h"

namespace velbix {

TPalette CubePalette() {
  TPalette palette;
  palette.reserve(216);
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        palette.push_back({static_cast<std::uint8_t>(r * 51), static_cast<std::uint8_t>(g * 51),
                           static_cast<std::uint8_t>(b * 51), 0});
  return palette;
}

// ---- TDIBWriter -------------------------------------------------------------------

TDIBWriter::TDIBWriter(TBitmap& bitmap, TPixelFormat format, int width, int height, TPalette palette)
    : bitmap_(&bitmap), format_(format), width_(width), height_(height), palette_(std::move(palette)) {}

void TDIBWriter::Build() {
  const int bits = BitsPerPixelOf(format_);
  TPalette table = std::move(palette_);
  table.resize(std::size_t{1} << std::min(bits, 8), TPaletteEntry{});
  for (TPaletteEntry& e : table) e.peFlags = 0;
  auto dib = std::make_unique<TBitmap>();
  dib->SetPalette(std::move(table));
  dib->SetPixelFormat(format_);
  try {
    dib->SetSize(width_, height_);
  } catch (const EPictureTooLarge&) {
    throw;
  } catch (const EOutOfMemory&) {
    throw EOutOfMemory("Failed to allocate memory for GIF DIB");
  }
  dib_ = std::move(dib);
}

std::uint8_t* TDIBWriter::RowAddress(int row) {
  if (!dib_) Build();
  return dib_->ScanLine(row);
}

void TDIBWriter::HandOver() {
  if (!dib_) return;
  *bitmap_ = std::move(*dib_);
  dib_.reset();
}

// ---- colour lookup and dithering -----------------------------------------------------

std::uint8_t TNetscapeColorLookup::Lookup(int red, int green, int blue, int& chosenRed, int& chosenGreen,
                                          int& chosenBlue) const {
  const int r = (red + 3) / 51, g = (green + 3) / 51, b = (blue + 3) / 51;
  chosenRed = r * 51;
  chosenGreen = g * 51;
  chosenBlue = b * 51;
  return static_cast<std::uint8_t>(36 * r + 6 * g + b);
}

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int width, const TColorLookup& lookup)
    : TDitherEngine(width, lookup), cube_(dynamic_cast<const TNetscapeColorLookup*>(&lookup)) {
  for (Channel& c : channels_) c.errors.assign(static_cast<std::size_t>(width) + 2, 0);
}

std::uint8_t TFloydSteinbergDitherer::Dither(int red, int green, int blue) {
  const int input[3] = {red, green, blue};
  int wanted[3];
  // The error rows are read through their first element: the cursor stays
  // within them by construction (width + 2 entries), and this runs per pixel.
  for (int i = 0; i < 3; ++i) {
    Channel& c = channels_[i];
    const int a = std::clamp(input[i] + (c.errors.data()[cursor_] + c.carried + 8) / 16, 0, 255);
    c.carried = a;
    wanted[i] = a;
  }
  int chosen[3];
  // The colour cube, the usual lookup, is called directly (no virtual call
  // per pixel).
  const std::uint8_t index =
      cube_ ? cube_->TNetscapeColorLookup::Lookup(wanted[0], wanted[1], wanted[2], chosen[0], chosen[1], chosen[2])
            : lookup_->Lookup(wanted[0], wanted[1], wanted[2], chosen[0], chosen[1], chosen[2]);
  column_ += direction_;
  for (int i = 0; i < 3; ++i) {
    Channel& c = channels_[i];
    const int e = wanted[i] - chosen[i];
    if (e == 0) {
      c.carried = 0;
      continue;
    }
    c.errors.data()[cursor_] = c.belowBehind + 3 * e;
    c.belowBehind = c.below + 5 * e;
    c.below = e;
    c.carried = 7 * e;
  }
  cursor_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(cursor_) + direction_);
  return index;
}

void TFloydSteinbergDitherer::NextLine() {
  for (Channel& c : channels_) {
    c.errors[cursor_] = c.belowBehind;
    c.carried = c.below = c.belowBehind = 0;
  }
  direction_ = -direction_;
  column_ = direction_ > 0 ? 0 : width_ - 1;
  cursor_ = direction_ > 0 ? 0 : static_cast<std::size_t>(width_) + 1;
}

// ---- frame rendering -------------------------------------------------------------------

namespace {

// Big frames start as 1-bit bitmaps; the hand-over gives the final format.
std::unique_ptr<TBitmap> NewFrameBitmap(int width, int height) {
  auto bitmap = std::make_unique<TBitmap>();
  if (static_cast<std::int64_t>(width) * height > 500000) bitmap->SetPixelFormat(TPixelFormat::pf1bit);
  return bitmap;
}

constexpr const char* kNoColorTable = "No global or local color table defined";

}  // namespace

TPalette TGIFSubImage::Palette() {
  if (bitmap_ && bitmap_->HasPalette()) return bitmap_->Palette();
  if (!palette_.empty()) return palette_;
  TGIFImage* image = Image();
  if (image && image->UseDithering()) {
    palette_ = CubePalette();
    return palette_;
  }
  if (colorMap_.Count() > 0) {
    palette_ = colorMap_.ToPalette(kPaletteNoCollapse);
    return palette_;
  }
  return image ? image->Palette() : TPalette{};
}

const TBitmap* TGIFSubImage::RenderFrame() {
  if (bitmap_) return bitmap_.get();
  if (Empty()) return nullptr;
  Progress(TProgressStage::psStarting, 0);
  try {
    TGIFImage* image = Image();
    bitmap_ = image && image->UseDithering() ? RenderDithered() : RenderPlain();
  } catch (...) {
    Progress(TProgressStage::psEnding, 0);
    throw;
  }
  Progress(TProgressStage::psEnding, 100);
  return bitmap_.get();
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain() {
  const int width = StoredWidth(), height = StoredHeight();  // the part on the screen
  std::unique_ptr<TBitmap> bitmap = NewFrameBitmap(width, height);
  TDIBWriter writer(*bitmap, TPixelFormat::pf8bit, width, height, Palette());
  const bool report = Image() && Image()->OnProgress;
  for (int r = 0; r < height; ++r) {
    if (report && r % 32 == 0) Progress(TProgressStage::psRunning, MulDiv(r, 100, height));
    std::memcpy(writer.RowAddress(r), pixels_.data() + static_cast<std::size_t>(r) * width, static_cast<std::size_t>(width));
  }
  writer.HandOver();
  return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered() {
  const int width = StoredWidth(), height = StoredHeight();
  std::unique_ptr<TBitmap> bitmap = NewFrameBitmap(width, height);
  TPalette palette = Palette();
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(width, lookup);
  TDIBWriter writer(*bitmap, TPixelFormat::pf8bit, width, height, std::move(palette));

  const TGIFColorMap& map = EffectiveColorMap();
  if (map.Count() == 0) throw GIFException(kNoColorTable);
  // Colours by index; indices beyond the table are black.
  int colors[256][3] = {};
  for (int i = 0; i < map.Count(); ++i)
    for (int c = 0; c < 3; ++c) colors[i][c] = map.Entry(i)[c];

  const bool transparent = transparent_ && gce_;
  const int t = transparent ? gce_->TransparentColorIndex() : -1;
  std::uint8_t substitute = 0;
  if (transparent) {
    const int* rgb = colors[t];
    substitute = static_cast<std::uint8_t>((MulDiv(36, rgb[0], 51) + MulDiv(6, rgb[1], 51) + rgb[2] / 51 + 1) & 0xFF);
  }

  const bool report = Image() && Image()->OnProgress;
  for (int r = 0; r < height; ++r) {
    if (report && r % 32 == 0) Progress(TProgressStage::psRunning, MulDiv(r, 100, height));
    std::uint8_t* out = writer.RowAddress(r);
    const std::uint8_t* in = pixels_.data() + static_cast<std::size_t>(r) * width;
    if (transparent) std::memset(out, substitute, static_cast<std::size_t>(width));
    for (int x = ditherer.Column(); x >= 0 && x < width; x = ditherer.Column()) {
      const int index = in[x];
      if (index == t) {
        ditherer.Skip();
      } else {
        out[x] = ditherer.Dither(colors[index][0], colors[index][1], colors[index][2]);
      }
    }
    ditherer.NextLine();
  }
  writer.HandOver();
  return bitmap;
}

// ---- image palette and display picture -----------------------------------------------

TPalette TGIFImage::Palette() {
  if (paletteGuard_) throw GIFException(kNoColorTable);
  paletteGuard_ = true;
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{paletteGuard_};

  if (bitmap_ && bitmap_->HasPalette()) return bitmap_->Palette();
  if (!palette_.empty()) return palette_;
  if (UseDithering()) {
    palette_ = CubePalette();
    return palette_;
  }
  if (header_.ColorMap().Count() > 0) {
    palette_ = header_.ColorMap().ToPalette(kPaletteNoCollapse);
    return palette_;
  }
  if (!Empty()) return Frame(0)->Palette();
  return {};
}

const TBitmap* TGIFImage::DisplayBitmap() {
  if (Empty()) return nullptr;
  if (bitmap_) return bitmap_.get();
  bitmap_ = std::make_unique<TBitmap>();
  TGIFSubImage* frame = Frame(0);
  if (frame->Width() == Width() && frame->Height() == Height()) {
    // Covers the screen: shown at (0, 0) whatever its position says.
    if (const TBitmap* rendered = frame->RenderFrame()) bitmap_->Assign(*rendered);
    return bitmap_.get();
  }
  bitmap_->SetPalette(Palette());
  bitmap_->SetSize(Width(), Height());
  if (const TBitmap* rendered = frame->RenderFrame()) bitmap_->Draw(frame->Left(), frame->Top(), *rendered);
  return bitmap_.get();
}

// ---- straight to 24 bits ------------------------------------------------------------

// The bytes are little-endian in memory on every machine the library is
// built for.
void ExpandIndices(const std::uint8_t* in, int count, const std::uint32_t* lut, std::uint8_t* out) {
  if (count <= 0) return;
  int x = 0;
  // Eight pixels as three 8-byte stores; at least the last pixel is left
  // for the bytewise store below.
  for (; x + 8 < count; x += 8) {
    const std::uint8_t* i = in + x;
    const std::uint64_t p0 = lut[i[0]], p1 = lut[i[1]], p2 = lut[i[2]], p3 = lut[i[3]];
    const std::uint64_t p4 = lut[i[4]], p5 = lut[i[5]], p6 = lut[i[6]], p7 = lut[i[7]];
    const std::uint64_t q[3] = {p0 | (p1 << 24) | (p2 << 48), (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56),
                                (p5 >> 8) | (p6 << 16) | (p7 << 40)};
    std::memcpy(out + 3 * static_cast<std::size_t>(x), q, 24);
  }
  for (; x + 1 < count; ++x) std::memcpy(out + 3 * static_cast<std::size_t>(x), &lut[in[x]], 4);
  const std::uint32_t c = lut[in[x]];
  std::uint8_t* o = out + 3 * static_cast<std::size_t>(x);
  o[0] = static_cast<std::uint8_t>(c);
  o[1] = static_cast<std::uint8_t>(c >> 8);
  o[2] = static_cast<std::uint8_t>(c >> 16);
}

void ExpandIndicesStreaming(const std::uint8_t* in, int count, const std::uint32_t* lut, std::uint8_t* out) {
#if defined(__x86_64__) || defined(_M_X64)
  if (count <= 0) return;
  int x = 0;
  // Up to where the rows' 8-byte stores are aligned (a row starts at a
  // multiple of 4): bytewise, as below.
  while (x < count && (reinterpret_cast<std::uintptr_t>(out + 3 * static_cast<std::size_t>(x)) & 7) != 0) {
    const std::uint32_t c = lut[in[x]];
    std::uint8_t* o = out + 3 * static_cast<std::size_t>(x);
    o[0] = static_cast<std::uint8_t>(c);
    o[1] = static_cast<std::uint8_t>(c >> 8);
    o[2] = static_cast<std::uint8_t>(c >> 16);
    ++x;
  }
  for (; x + 8 <= count; x += 8) {
    const std::uint8_t* i = in + x;
    const std::uint64_t p0 = lut[i[0]], p1 = lut[i[1]], p2 = lut[i[2]], p3 = lut[i[3]];
    const std::uint64_t p4 = lut[i[4]], p5 = lut[i[5]], p6 = lut[i[6]], p7 = lut[i[7]];
    auto* o = reinterpret_cast<long long*>(out + 3 * static_cast<std::size_t>(x));
    _mm_stream_si64(o, static_cast<long long>(p0 | (p1 << 24) | (p2 << 48)));
    _mm_stream_si64(o + 1, static_cast<long long>((p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56)));
    _mm_stream_si64(o + 2, static_cast<long long>((p5 >> 8) | (p6 << 16) | (p7 << 40)));
  }
  if (x < count) ExpandIndices(in + x, count - x, lut, out + 3 * static_cast<std::size_t>(x));
#else
  ExpandIndices(in, count, lut, out);
#endif
}

// ---- 64 pixels at a time where the processor can look bytes up in registers ----

// Not on Windows: there the compilers do not align the stack for spilled
// 64-byte registers.
#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define VELBIX_GIF_BYTE_LOOKUP 1
#endif

namespace {

#ifdef VELBIX_GIF_BYTE_LOOKUP

// Byte lookups in registers need AVX-512 VBMI (and the level not capped below it).
bool HasByteLookup() { return ActiveSimdLevel() >= SimdLevel::Avx512Vbmi; }

// Where each byte of three 64-byte stores of blue, green, red comes from:
// `blueGreen` picks from the blue (below 64) and green (64 and up) values of
// 64 pixels, `red` from their red values, and `redBytes` marks the red bytes.
struct TInterleave {
  alignas(64) std::uint8_t blueGreen[3][64];
  alignas(64) std::uint8_t red[3][64];
  std::uint64_t redBytes[3];
};

constexpr TInterleave MakeInterleave() {
  TInterleave t{};
  for (int c = 0; c < 3; ++c) {
    t.redBytes[c] = 0;
    for (int j = 0; j < 64; ++j) {
      const int byte = 64 * c + j, pixel = byte / 3, channel = byte % 3;
      t.blueGreen[c][j] = static_cast<std::uint8_t>(channel == 1 ? 64 + pixel : pixel);
      t.red[c][j] = static_cast<std::uint8_t>(pixel);
      if (channel == 2) t.redBytes[c] |= std::uint64_t{1} << j;
    }
  }
  return t;
}

constexpr TInterleave kInterleave = MakeInterleave();

// `blocks` runs of 64 indices to 192 bytes each; `planes` holds the blue,
// green and red values of the 256 indices one after the other. Streaming
// stores need `out` on a 64-byte boundary.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ExpandBlocks(const std::uint8_t* in, int blocks,
                                                                        const std::uint8_t* planes,
                                                                        std::uint8_t* out, bool streaming) {
  __m512i table[3][4];
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 4; ++q) table[c][q] = _mm512_loadu_si512(planes + 256 * c + 64 * q);
  __m512i blueGreen[3], red[3];
  for (int c = 0; c < 3; ++c) {
    blueGreen[c] = _mm512_loadu_si512(kInterleave.blueGreen[c]);
    red[c] = _mm512_loadu_si512(kInterleave.red[c]);
  }
  for (int k = 0; k < blocks; ++k) {
    const __m512i index = _mm512_loadu_si512(in + 64 * static_cast<std::size_t>(k));
    const __mmask64 upper = _mm512_movepi8_mask(index);  // indices of 128 and up
    __m512i value[3];
    for (int c = 0; c < 3; ++c)
      value[c] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[c][0], index, table[c][1]),
                                        _mm512_permutex2var_epi8(table[c][2], index, table[c][3]));
    std::uint8_t* o = out + 192 * static_cast<std::size_t>(k);
    for (int c = 0; c < 3; ++c) {
      // The red bytes: a permutation of value[2], written as a two-table
      // permutation of it with itself (the one-table form trips a false
      // "may be used uninitialized" in the compiler's own header).
      const __m512i reds = _mm512_permutex2var_epi8(value[2], red[c], value[2]);
      const __m512i bytes = _mm512_mask_blend_epi8(kInterleave.redBytes[c],
                                                   _mm512_permutex2var_epi8(value[0], blueGreen[c], value[1]), reds);
      if (streaming)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(o + 64 * c), bytes);
      else
        _mm512_storeu_si512(o + 64 * c, bytes);
    }
  }
}

#endif

}  // namespace

TIndexExpander::TIndexExpander(const std::uint32_t* lut, bool allowVector) {
  std::memcpy(lut_, lut, sizeof lut_);
  for (int i = 0; i < 256; ++i) {
    planes_[i] = static_cast<std::uint8_t>(lut[i]);
    planes_[256 + i] = static_cast<std::uint8_t>(lut[i] >> 8);
    planes_[512 + i] = static_cast<std::uint8_t>(lut[i] >> 16);
  }
#ifdef VELBIX_GIF_BYTE_LOOKUP
  vector_ = allowVector && HasByteLookup();
#else
  (void)allowVector;
#endif
}

void TIndexExpander::Row(const std::uint8_t* in, int count, std::uint8_t* out, bool streaming) const {
#ifdef VELBIX_GIF_BYTE_LOOKUP
  if (vector_ && count >= 192) {
    int x = 0;
    if (streaming) {  // up to the first pixel that starts on a 64-byte boundary
      while ((reinterpret_cast<std::uintptr_t>(out + 3 * static_cast<std::size_t>(x)) & 63) != 0) ++x;
      ExpandIndices(in, x, lut_, out);
    }
    const int blocks = (count - x) / 64;
    ExpandBlocks(in + x, blocks, planes_, out + 3 * static_cast<std::size_t>(x), streaming);
    x += 64 * blocks;
    ExpandIndices(in + x, count - x, lut_, out + 3 * static_cast<std::size_t>(x));
    return;
  }
#endif
  if (streaming)
    ExpandIndicesStreaming(in, count, lut_, out);
  else
    ExpandIndices(in, count, lut_, out);
}

void EndStreamingStores() {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_sfence();
#endif
}

bool DrawDisplayPicture24(TGIFImage& image, TBitmap& target) {
  if (image.Empty() || image.UseDithering()) return false;
  if (target.PixelFormat() != TPixelFormat::pf24bit || target.Width() != image.Width() ||
      target.Height() != image.Height())
    return false;
  TGIFSubImage* frame = image.Frame(0);
  const bool covers = frame->Width() == image.Width() && frame->Height() == image.Height();
  // A smaller frame is first drawn on a device-format picture; below 24 bits
  // that rounds its colours, which only the general path reproduces.
  if (!covers && DeviceBitsPerPixel() < 24) return false;
  // The same palette queries, in the same order, as the general path: a GIF
  // without colour tables fails here with the same error.
  if (!covers) (void)image.Palette();
  if (target.Empty()) return true;
  if (frame->Empty()) {
    if (covers) return true;  // nothing drawn: the bitmap keeps what it holds
  }
  std::uint32_t lut[256] = {};
  if (!frame->Empty()) {
    const TPalette palette = frame->Palette();
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
      lut[i] = (static_cast<std::uint32_t>(palette[i].peRed) << 16) |
               (static_cast<std::uint32_t>(palette[i].peGreen) << 8) | palette[i].peBlue;
  }
  const TIndexExpander expander(lut);
  const int width = target.Width(), height = target.Height();
  const std::uint8_t* pixels = frame->Data();
  const int frameWidth = frame->StoredWidth();  // the part on the screen
  if (covers) {
    for (int r = 0; r < height; ++r)
      expander.Row(pixels + static_cast<std::size_t>(r) * frameWidth, width, target.RowForPixels(r), false);
    return true;
  }
  // The frame at its place, cut at the screen's edges; white around it.
  const bool drawn = !frame->Empty();
  const int left = frame->Left(), top = frame->Top();
  const int x0 = std::clamp(left, 0, width), x1 = std::clamp(left + frameWidth, 0, width);
  const int y0 = std::clamp(top, 0, height), y1 = std::clamp(top + frame->StoredHeight(), 0, height);
  for (int r = 0; r < height; ++r) {
    const bool outside = !drawn || r < y0 || r >= y1 || x0 >= x1;
    // A row that still reads as new white stays so, unpainted: a small frame
    // on a huge screen costs the frame, not the screen.
    if (outside && target.RowStillUnpainted(r)) continue;
    std::uint8_t* row = target.RowForPixels(r);
    if (outside) {
      std::memset(row, 0xFF, 3 * static_cast<std::size_t>(width));
      continue;
    }
    std::memset(row, 0xFF, 3 * static_cast<std::size_t>(x0));
    expander.Row(pixels + static_cast<std::size_t>(r - top) * frameWidth + (x0 - left), x1 - x0, row + 3 * x0, false);
    std::memset(row + 3 * x1, 0xFF, 3 * static_cast<std::size_t>(width - x1));
  }
  return true;
}

}  // namespace velbix
