#include "formats/gfx_jpeg.h"

#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h wants FILE and size_t declared first
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "formats/format_table.h"
#include "formats/jpeg_error_manager.h"
#include "formats/jpeg_memory_source.h"
#include "imaging/byte_source.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace velbix {

EJPEG::EJPEG(int code) : Exception("JPEG-Fehlernr. " + std::to_string(code)), code_(code) {}

namespace {

constexpr int kQuantisedColours = 236;

using jpegsupport::ErrorManager;
using jpegsupport::InitErrorManager;
using jpegsupport::RunGuarded;

// A libjpeg decompression object; destroyed on every path.
class Decompressor {
 public:
  // Reads the `size` bytes at `data`, held in memory.
  Decompressor(const std::uint8_t* data, std::size_t size) {
    InitMemorySource(source_.pub, data, size);
    Create();
  }
  // Reads from `source`, from its position on, as libjpeg asks for bytes.
  explicit Decompressor(TByteSource& source) {
    InitByteSource(source_, source);
    Create();
  }
  ~Decompressor() { jpeg_destroy_decompress(&info_); }  // harmless on a half-made object
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct& Info() { return info_; }
  // The start-of-frame marker of the header read (0 before that).
  int FrameMarker() const { return err_.frameMarker; }

  // Runs libjpeg calls; a libjpeg error becomes EJPEG, a byte source whose
  // read failed raises the read's own error.
  template <typename Step>
  void Run(Step step) {
    if (RunGuarded(err_, step)) return;
    if (source_.failure) std::rethrow_exception(source_.failure);
    throw EJPEG(err_.code);
  }

 private:
  void Create() {
    info_.err = InitErrorManager(err_);
    InitScanLimit(progress_);
    try {
      Run([this] {
        jpeg_create_decompress(&info_);
        // Everything libjpeg allocates for one picture (coefficient buffers of
        // progressive files, quantiser tables) within the library's buffer limit.
        info_.mem->max_memory_to_use = static_cast<long>(kMaxBufferBytes);
        info_.src = &source_.pub;
        info_.progress = &progress_;
      });
    } catch (...) {
      jpeg_destroy_decompress(&info_);
      throw;
    }
  }

  ErrorManager err_{};
  jpeg_decompress_struct info_{};
  JpegByteSource source_{};
  jpeg_progress_mgr progress_{};
};

// ---- destination: a growing malloc'd buffer -------------------------------

struct MemoryDestination {
  jpeg_destination_mgr pub;  // first member: libjpeg hands back a pointer to it
  unsigned char* buffer;
  std::size_t capacity;
  std::size_t size;
};

constexpr std::size_t kFirstOutputBlock = 64 * 1024;

void InitDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  d->buffer = static_cast<unsigned char*>(std::malloc(kFirstOutputBlock));
  if (!d->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  d->capacity = kFirstOutputBlock;
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = d->capacity;
}

// libjpeg calls this when the whole buffer is full.
boolean GrowDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  const std::size_t grown = d->capacity * 2;
  if (grown > kMaxBufferBytes) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  auto* bigger = static_cast<unsigned char*>(std::realloc(d->buffer, grown));
  if (!bigger) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  d->buffer = bigger;
  d->pub.next_output_byte = bigger + d->capacity;
  d->pub.free_in_buffer = grown - d->capacity;
  d->capacity = grown;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  MemoryDestination* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
  d->size = d->capacity - d->pub.free_in_buffer;
}

// A libjpeg compression object writing to memory; destroyed on every path.
class Compressor {
 public:
  Compressor() {
    info_.err = InitErrorManager(err_);
    dest_.pub.init_destination = &InitDestination;
    dest_.pub.empty_output_buffer = &GrowDestination;
    dest_.pub.term_destination = &TermDestination;
    try {
      Run([this] {
        jpeg_create_compress(&info_);
        info_.mem->max_memory_to_use = static_cast<long>(kMaxBufferBytes);
        info_.dest = &dest_.pub;
      });
    } catch (...) {
      jpeg_destroy_compress(&info_);
      throw;
    }
  }
  ~Compressor() {
    jpeg_destroy_compress(&info_);
    std::free(dest_.buffer);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  jpeg_compress_struct& Info() { return info_; }
  std::vector<std::uint8_t> Bytes() const { return {dest_.buffer, dest_.buffer + dest_.size}; }

  template <typename Step>
  void Run(Step step) {
    if (!RunGuarded(err_, step)) throw EJPEG(err_.code);
  }

 private:
  ErrorManager err_{};
  jpeg_compress_struct info_{};
  MemoryDestination dest_{};
};

// ---- decoding -------------------------------------------------------------

struct DecodeOptions {
  int scale_denom = 1;
  bool smoothing = true;
  bool grayscale = false;
  bool eight_bit = false;
  bool best_speed = false;
};

// CMYK as Adobe applications store it in JPEG files (inverted: 255 = no ink).
inline std::uint8_t InkTimesBlack(unsigned ink, unsigned k) { return static_cast<std::uint8_t>((ink * k + 127) / 255); }

void CmykRowToBGR(const JSAMPLE* cmyk, std::uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    bgr[0] = InkTimesBlack(cmyk[2], cmyk[3]);
    bgr[1] = InkTimesBlack(cmyk[1], cmyk[3]);
    bgr[2] = InkTimesBlack(cmyk[0], cmyk[3]);
  }
}

#ifdef JCS_EXTENSIONS
constexpr J_COLOR_SPACE kBgr = JCS_EXT_BGR;
#else
constexpr J_COLOR_SPACE kBgr = JCS_RGB;  // rows are swapped after reading
void SwapRedBlue(std::uint8_t* row, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, row += 3) std::swap(row[0], row[2]);
}
#endif

// libjpeg's colour map as palette entries, in map order.
TPalette PaletteFromColourMap(const jpeg_decompress_struct& ci) {
  TPalette map(static_cast<std::size_t>(ci.actual_number_of_colors));
  for (std::size_t i = 0; i < map.size(); ++i) {
    TPaletteEntry& e = map[i];
    switch (ci.out_color_components) {
      case 1:
        e.peRed = e.peGreen = e.peBlue = ci.colormap[0][i];
        break;
      case 3:
        e.peRed = ci.colormap[0][i];
        e.peGreen = ci.colormap[1][i];
        e.peBlue = ci.colormap[2][i];
        break;
      default: {  // CMYK
        const JSAMPLE cmyk[4] = {ci.colormap[0][i], ci.colormap[1][i], ci.colormap[2][i], ci.colormap[3][i]};
        std::uint8_t bgr[3];
        CmykRowToBGR(cmyk, bgr, 1);
        e.peRed = bgr[2];
        e.peGreen = bgr[1];
        e.peBlue = bgr[0];
      }
    }
  }
  return map;
}

// The quantiser's map may hold colours no pixel ended up with (a one-pass
// map covers the whole colour cube); the palette keeps only the used ones,
// in map order, and the pixels are renumbered to match.
void SetUsedPalette(TBitmap& bitmap, const TPalette& map) {
  const int width = bitmap.Width();
  std::array<bool, 256> used{};
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) used[row[x]] = true;
  }
  TPalette palette;
  std::array<std::uint8_t, 256> renumber{};
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (!used[i]) continue;
    renumber[i] = static_cast<std::uint8_t>(palette.size());
    palette.push_back(map[i]);
  }
  if (palette.size() != map.size()) {
    for (int y = 0; y < bitmap.Height(); ++y) {
      std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < width; ++x) row[x] = renumber[row[x]];
    }
  }
  bitmap.SetPalette(std::move(palette));
}

// Decodes the picture of `d`, which has read the header and nothing more.
TBitmap Decode(Decompressor& d, const DecodeOptions& o) {
  jpeg_decompress_struct& ci = d.Info();

  ci.scale_num = 1;
  ci.scale_denom = static_cast<unsigned>(o.scale_denom);
  ci.do_block_smoothing = o.smoothing ? TRUE : FALSE;
  if (o.grayscale) ci.out_color_space = JCS_GRAYSCALE;
  // A single-component file asks for grey output by itself.
  if (o.eight_bit || ci.out_color_space == JCS_GRAYSCALE) {
    ci.quantize_colors = TRUE;
    ci.desired_number_of_colors = kQuantisedColours;
  }
  if (o.best_speed) {
    ci.dct_method = JDCT_IFAST;
    ci.two_pass_quantize = FALSE;
    ci.dither_mode = JDITHER_ORDERED;
  }
  const bool quantised = ci.quantize_colors;
  const bool cmyk = !quantised && ci.out_color_space == JCS_CMYK;
  // The bitmap's byte order straight from libjpeg when it can: no pass over the pixels.
  if (!quantised && ci.out_color_space == JCS_RGB) ci.out_color_space = kBgr;
  d.Run([&] { jpeg_calc_output_dimensions(&ci); });

  // What libjpeg hands out must be something a bitmap row can take: colour
  // indices, or BGR/RGB/CMYK samples. Files of other colour spaces are refused.
  const J_COLOR_SPACE space = ci.out_color_space;
  bool supported = cmyk;
  if (quantised) supported = space == JCS_GRAYSCALE || space == JCS_RGB || space == JCS_CMYK;
  else if (!cmyk) supported = ci.out_color_components == 3 && (space == JCS_RGB || space == kBgr);
  if (!supported) throw EJPEG(JERR_CONVERSION_NOTIMPL);

  const JDIMENSION width = ci.output_width;
  const JDIMENSION height = ci.output_height;
  const TPixelFormat format = quantised ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  // A small file that claims a huge picture fails here, before libjpeg does
  // any work; libjpeg's own buffers fail against max_memory_to_use when it
  // starts, before the bitmap is made.
  CheckedProduct(RowBytesFor(width, BitsPerPixelOf(format)), height);
  d.Run([&] { jpeg_start_decompress(&ci); });
  TPalette map;
  if (quantised) map = PaletteFromColourMap(ci);

  TBitmap bitmap;
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(static_cast<int>(width), static_cast<int>(height));
  std::vector<JSAMPROW> rows;
  ResizeBuffer(rows, height);
  // libjpeg (or the CMYK conversion) writes every pixel of every row: the
  // rows are not painted white first.
  for (JDIMENSION y = 0; y < height; ++y) rows[y] = bitmap.RowForPixels(static_cast<int>(y));
  std::vector<JSAMPLE> cmykRow;
  if (cmyk) ResizeBuffer(cmykRow, CheckedProduct(width, 4));

  JSAMPROW* rowArray = rows.data();
  JSAMPROW cmykLine = cmykRow.data();
  d.Run([&] {
    while (ci.output_scanline < height) {
      const JDIMENSION first = ci.output_scanline;
      JDIMENSION got;
      if (cmyk) {
        got = jpeg_read_scanlines(&ci, &cmykLine, 1);
        if (got == 1) CmykRowToBGR(cmykLine, rowArray[first], width);
      } else {
        got = jpeg_read_scanlines(&ci, rowArray + first, height - first);
#ifndef JCS_EXTENSIONS
        if (!quantised)
          for (JDIMENSION y = first; y < first + got; ++y) SwapRedBlue(rowArray[y], width);
#endif
      }
      // Only a suspending source returns no rows; ours never suspends.
      if (got == 0) ERREXIT(&ci, JERR_INPUT_EOF);
    }
    jpeg_finish_decompress(&ci);
  });

  if (quantised) SetUsedPalette(bitmap, map);
  return bitmap;
}

struct OutputSizes {
  std::array<int, 4> width{};
  std::array<int, 4> height{};
};

// Reads the header of `data` for its output sizes. Returns the decompressor,
// stopped after the header: the first decoding goes on from there (the
// output parameters set here are all set again by Decode).
std::unique_ptr<Decompressor> ReadOutputSizes(const std::vector<std::uint8_t>& data, OutputSizes& sizes) {
  auto reader = std::make_unique<Decompressor>(data.data(), data.size());
  Decompressor& d = *reader;
  jpeg_decompress_struct& ci = d.Info();
  d.Run([&] {
    jpeg_read_header(&ci, TRUE);
    for (int i = 0; i < 4; ++i) {
      ci.scale_num = 1;
      ci.scale_denom = 1u << i;
      jpeg_calc_output_dimensions(&ci);
      sizes.width[i] = static_cast<int>(ci.output_width);
      sizes.height[i] = static_cast<int>(ci.output_height);
    }
  });
  return reader;
}

// ---- encoding -------------------------------------------------------------

std::vector<std::uint8_t> Encode(const TBitmap& source, int quality, bool grayscale, bool progressive) {
  if (source.Empty()) return {};
  const TBitmap* picture = &source;
  TBitmap copy;
  if (source.PixelFormat() != TPixelFormat::pf24bit) {
    copy.Assign(source);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    picture = &copy;
  }
  const JDIMENSION width = static_cast<JDIMENSION>(picture->Width());
  const JDIMENSION height = static_cast<JDIMENSION>(picture->Height());
  std::vector<JSAMPROW> rows;
  ResizeBuffer(rows, height);
  // libjpeg only reads the rows it is given.
  for (JDIMENSION y = 0; y < height; ++y) rows[y] = const_cast<JSAMPROW>(picture->ScanLine(static_cast<int>(y)));
#ifndef JCS_EXTENSIONS
  std::vector<JSAMPLE> rgbRow;
  ResizeBuffer(rgbRow, CheckedProduct(width, 3));
  JSAMPROW rgbLine = rgbRow.data();
#endif

  Compressor c;
  jpeg_compress_struct& ci = c.Info();
  JSAMPROW* rowArray = rows.data();
  c.Run([&] {
    ci.image_width = width;
    ci.image_height = height;
    ci.input_components = 3;
#ifdef JCS_EXTENSIONS
    ci.in_color_space = JCS_EXT_BGR;
#else
    ci.in_color_space = JCS_RGB;
#endif
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, quality, TRUE);
    if (grayscale) jpeg_set_colorspace(&ci, JCS_GRAYSCALE);
    if (progressive) jpeg_simple_progression(&ci);
    jpeg_start_compress(&ci, TRUE);
    while (ci.next_scanline < height) {
#ifdef JCS_EXTENSIONS
      jpeg_write_scanlines(&ci, rowArray + ci.next_scanline, height - ci.next_scanline);
#else
      const JSAMPLE* bgr = rowArray[ci.next_scanline];
      for (JDIMENSION x = 0; x < width; ++x) {
        rgbLine[3 * x] = bgr[3 * x + 2];
        rgbLine[3 * x + 1] = bgr[3 * x + 1];
        rgbLine[3 * x + 2] = bgr[3 * x];
      }
      jpeg_write_scanlines(&ci, &rgbLine, 1);
#endif
    }
    jpeg_finish_compress(&ci);
  });
  return c.Bytes();
}

int ScaleIndex(TJPEGScale s) {
  switch (s) {
    case TJPEGScale::jsHalf: return 1;
    case TJPEGScale::jsQuarter: return 2;
    case TJPEGScale::jsEighth: return 3;
    default: return 0;
  }
}

}  // namespace

// ---- TJPEGImage -----------------------------------------------------------

struct TJPEGImage::Impl {
  std::vector<std::uint8_t> data;  // JPEG bytes; empty = none
  bool encoded = false;            // `data` was encoded from `bitmap` here
  OutputSizes sizes;               // of `data`, per scale
  // A decompressor of `data` that has read the header and nothing more,
  // until the first decoding takes it.
  std::unique_ptr<Decompressor> after_header;
  TBitmap bitmap;
  bool has_bitmap = false;

  // Bytes from a file: `bitmap`, if any, was decoded from them and can be
  // made again.
  bool HoldsLoadedBytes() const { return !data.empty() && !encoded; }
};

TJPEGImage::TJPEGImage() : impl_(std::make_unique<Impl>()) {
  // A new object decodes to 8 bits on a screen of 256 colours or fewer.
  if (ScreenColourDepth() <= 8) pixel_format_ = TJPEGPixelFormat::jf8Bit;
}

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::DiscardBitmap() {
  if (impl_->HoldsLoadedBytes()) {
    impl_->bitmap.Clear();
    impl_->has_bitmap = false;
  }
}

void TJPEGImage::DiscardEncoded() {
  if (impl_->encoded) {
    impl_->data.clear();
    impl_->encoded = false;
  }
}

void TJPEGImage::SetScale(TJPEGScale v) {
  if (v == scale_) return;
  scale_ = v;
  DiscardBitmap();
}

void TJPEGImage::SetSmoothing(bool v) {
  if (v == smoothing_) return;
  smoothing_ = v;
  DiscardBitmap();
}

void TJPEGImage::SetGrayscale(bool v) {
  if (v == grayscale_) return;
  grayscale_ = v;
  DiscardBitmap();
  DiscardEncoded();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat v) {
  if (v == pixel_format_) return;
  pixel_format_ = v;
  DiscardBitmap();
}

void TJPEGImage::SetPerformance(TJPEGPerformance v) {
  if (v == performance_) return;
  performance_ = v;
  DiscardBitmap();
}

void TJPEGImage::SetCompressionQuality(std::uint8_t v) {
  if (v == quality_) return;
  quality_ = v;
  DiscardEncoded();
}

void TJPEGImage::SetProgressiveEncoding(bool v) {
  if (v == progressive_encoding_) return;
  progressive_encoding_ = v;
  DiscardEncoded();
}

void TJPEGImage::LoadFromFile(const std::string& path) { LoadFromBytes(ReadWholeFile(path)); }

void TJPEGImage::LoadFromBytes(std::vector<std::uint8_t> bytes) {
  // Nothing of an earlier picture survives, not even when this header fails.
  impl_ = std::make_unique<Impl>();
  if (bytes.empty()) return;  // no header to read: 0 x 0
  OutputSizes sizes;
  std::unique_ptr<Decompressor> reader = ReadOutputSizes(bytes, sizes);
  impl_->sizes = sizes;
  // The reader keeps pointing into the bytes: moving the vector keeps its buffer.
  impl_->data = std::move(bytes);
  impl_->after_header = std::move(reader);
}

int TJPEGImage::Width() const {
  if (impl_->HoldsLoadedBytes()) return impl_->sizes.width[ScaleIndex(scale_)];
  return impl_->has_bitmap ? impl_->bitmap.Width() : 0;
}

int TJPEGImage::Height() const {
  if (impl_->HoldsLoadedBytes()) return impl_->sizes.height[ScaleIndex(scale_)];
  return impl_->has_bitmap ? impl_->bitmap.Height() : 0;
}

const TBitmap& TJPEGImage::Bitmap() {
  if (!impl_->has_bitmap && !impl_->data.empty()) {
    DecodeOptions o;
    o.scale_denom = 1 << ScaleIndex(scale_);
    o.smoothing = smoothing_;
    o.grayscale = grayscale_;
    o.eight_bit = pixel_format_ == TJPEGPixelFormat::jf8Bit;
    o.best_speed = performance_ == TJPEGPerformance::jpBestSpeed;
    // The decompressor that read the header at loading goes on from there;
    // a later decoding reads the header again.
    std::unique_ptr<Decompressor> d = std::move(impl_->after_header);
    if (!d) {
      d = std::make_unique<Decompressor>(impl_->data.data(), impl_->data.size());
      jpeg_decompress_struct& header = d->Info();
      d->Run([&] { jpeg_read_header(&header, TRUE); });
    }
    impl_->bitmap = Decode(*d, o);
    impl_->has_bitmap = true;
  }
  return impl_->bitmap;
}

TBitmap TJPEGImage::ReleaseBitmap() {
  Bitmap();
  impl_->has_bitmap = false;
  return std::move(impl_->bitmap);
}

void TJPEGImage::Assign(const TBitmap& bitmap) {
  auto next = std::make_unique<Impl>();
  next->bitmap.Assign(bitmap);
  next->has_bitmap = true;
  impl_ = std::move(next);
}

const std::vector<std::uint8_t>& TJPEGImage::Data() {
  if (impl_->data.empty() && impl_->has_bitmap) {
    impl_->data = Encode(impl_->bitmap, quality_, grayscale_, progressive_encoding_);
    impl_->encoded = !impl_->data.empty();
  }
  return impl_->data;
}

void TJPEGImage::SaveToFile(const std::string& path) {
  const std::vector<std::uint8_t>& bytes = Data();
  WriteWholeFile(path, bytes.data(), bytes.size());
}

void TJPEGImage::SaveToStream(TStream& stream) {
  const std::vector<std::uint8_t>& bytes = Data();
  stream.WriteBuffer(bytes.data(), bytes.size());
}

// ---- the ".jpg" row of the format table -------------------------------------

namespace {
void MakeOnePixel(TBitmap& bitmap) {
  bitmap.SetWidth(1);
  bitmap.SetHeight(1);
}
}  // namespace

void LoadJPEG(TBitmap& bitmap, TByteSource& source) {
  try {
    if (source.AtEnd()) {  // no header to read
      MakeOnePixel(bitmap);
      return;
    }
    Decompressor d(source);
    jpeg_decompress_struct& ci = d.Info();
    d.Run([&] { jpeg_read_header(&ci, TRUE); });
    // Judged from the header, before libjpeg allocates or decodes anything.
    CheckPictureSize(ci.image_width, ci.image_height);
    // 24 bits (grey files: 8), full size, smoothed, best quality: whatever
    // the screen, files load alike. The picture is moved, not copied, into
    // the caller's bitmap (pixel format and palette included).
    bitmap = Decode(d, DecodeOptions{});
  } catch (const EPictureTooLarge&) {
    MakeOnePixel(bitmap);
    throw;  // the budget's own message says more than a loading error
  } catch (...) {
    // Whatever went wrong (libjpeg, the file system, memory) is reported as
    // one format error; the cause is dropped.
    MakeOnePixel(bitmap);
    throw EGraphicFormat("JPEG loading error");
  }
}

void DescribeJPEG(TByteSource& source, TFileFacts& facts) {
  Decompressor d(source);
  jpeg_decompress_struct& ci = d.Info();
  d.Run([&] { jpeg_read_header(&ci, TRUE); });
  facts.width = static_cast<int>(ci.image_width);
  facts.height = static_cast<int>(ci.image_height);
  facts.bitsPerPixel = ci.data_precision * ci.num_components;
  constexpr int kExtendedHuffman = 0xC1, kExtendedArithmetic = 0xC9;  // the SOF1 and SOF9 markers
  const int marker = d.FrameMarker();
  const bool extended = marker == kExtendedHuffman || marker == kExtendedArithmetic;
  facts.compression = std::string("JPEG ") + (ci.progressive_mode ? "progressive" : extended ? "extended" : "baseline") +
                      (ci.arith_code ? ", arithmetic" : "");
  facts.paletteEntries = 0;
  facts.frames = 0;
  switch (ci.num_components) {
    case 1: facts.detail = "grey"; break;
    case 3: facts.detail = "YCbCr"; break;
    case 4: facts.detail = "CMYK"; break;
    default: facts.detail.clear(); break;
  }
}

}  // namespace velbix
