#include "formats/gfx_tga.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "formats/format_table.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

constexpr char kInvalidTGA[] = "Not supported or invalid TGA-File";

bool IsSupportedImageType(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool PassesDepthCheck(std::uint8_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

bool IsRunLength(std::uint8_t type) { return type >= 9; }

// How one stored pixel becomes bytes of the bitmap's row.
enum class PixelKind {
  Byte,       // 1 byte -> 1 byte: palette index, grey level or 8 packed 1-bit pixels
  Rgb555,     // 16-bit word x-5-5-5 -> blue, green, red (component * 8)
  GreyAlpha,  // grey byte then alpha byte (16-bit grey images) -> grey in all three channels
  Bgr,        // blue, green, red -> the same
  Bgra,       // blue, green, red, alpha -> alpha dropped
};

template <PixelKind K>
struct Pixel;

template <>
struct Pixel<PixelKind::Byte> {
  static constexpr int kIn = 1, kOut = 1;
  static void Put(const std::uint8_t* s, std::uint8_t* d) { d[0] = s[0]; }
};
template <>
struct Pixel<PixelKind::Rgb555> {
  static constexpr int kIn = 2, kOut = 3;
  static void Put(const std::uint8_t* s, std::uint8_t* d) {
    const unsigned w = static_cast<unsigned>(s[0]) | (static_cast<unsigned>(s[1]) << 8);
    d[0] = static_cast<std::uint8_t>((w & 31) << 3);
    d[1] = static_cast<std::uint8_t>(((w >> 5) & 31) << 3);
    d[2] = static_cast<std::uint8_t>(((w >> 10) & 31) << 3);
  }
};
template <>
struct Pixel<PixelKind::GreyAlpha> {
  static constexpr int kIn = 2, kOut = 3;
  static void Put(const std::uint8_t* s, std::uint8_t* d) { d[0] = d[1] = d[2] = s[0]; }
};
template <>
struct Pixel<PixelKind::Bgr> {
  static constexpr int kIn = 3, kOut = 3;
  static void Put(const std::uint8_t* s, std::uint8_t* d) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};
template <>
struct Pixel<PixelKind::Bgra> {
  static constexpr int kIn = 4, kOut = 3;
  static void Put(const std::uint8_t* s, std::uint8_t* d) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
};

template <PixelKind K>
void ConvertRun(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  using P = Pixel<K>;
  if (count == 0) return;
  if constexpr (P::kIn == P::kOut) {
    std::memcpy(dst, src, count * P::kIn);
  } else {
    for (std::size_t i = 0; i < count; ++i) P::Put(src + i * P::kIn, dst + i * P::kOut);
  }
}

template <PixelKind K>
void FillRun(const std::uint8_t* src, std::uint8_t* dst, std::size_t count) {
  using P = Pixel<K>;
  if (count == 0) return;
  if constexpr (P::kOut == 1) {
    std::memset(dst, src[0], count);
  } else {
    std::uint8_t one[P::kOut];
    P::Put(src, one);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dst + i * P::kOut, one, P::kOut);
  }
}

// Stored pixels of one line: `units` are consumed from the file, the first
// `store` of them land in the row (they differ only for run-length 1-bit lines,
// whose packets count bytes up to the image width). Missing data leaves zeros.
template <PixelKind K>
void DecodeRawLine(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* dst, std::size_t units) {
  using P = Pixel<K>;
  const std::size_t avail = static_cast<std::size_t>(end - p);
  const std::size_t n = std::min(units, avail / P::kIn);
  ConvertRun<K>(p, dst, n);
  if (n < units) {
    std::memset(dst + n * P::kOut, 0, (units - n) * P::kOut);
    p = end;
  } else {
    p += units * P::kIn;
  }
}

// What is left of a run-length packet when a line is full. TGA packets may run
// over the end of a line; the rest belongs to the start of the next one.
struct RlePending {
  std::size_t left = 0;        // pixels of the packet not yet placed
  bool run = false;            // run packet: `pixel` repeats; raw: the pixels follow at the read position
  bool cut = false;            // raw packet whose pixels the file ends inside of
  std::uint8_t pixel[4] = {};  // the run's stored pixel (kept here: the data it came from moves on)
};

// One line of `units` stored pixels, the first `store` of which land in the
// row (they differ only for run-length 1-bit lines, whose packets count bytes up
// to the image width). A packet that reaches past the line leaves its rest in
// `pending` for the next line; the caller drops whatever is pending after the
// last line. Missing data leaves zeros.
template <PixelKind K>
void DecodeRleLine(RlePending& pending, const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* dst,
                   std::size_t units, std::size_t store) {
  using P = Pixel<K>;
  std::size_t x = 0;        // pixels of this line placed so far
  std::size_t written = 0;  // pixels of the row filled from the left
  while (x < units) {
    if (pending.left == 0) {
      if (p >= end) break;
      const unsigned h = *p++;
      const std::size_t count = (h & 0x7F) + 1;
      if (h & 0x80) {
        if (static_cast<std::size_t>(end - p) < P::kIn) {
          p = end;
          break;
        }
        pending.left = count;
        pending.run = true;
        pending.cut = false;
        std::memcpy(pending.pixel, p, P::kIn);
        p += P::kIn;
      } else {
        const std::size_t present = std::min(count, static_cast<std::size_t>(end - p) / P::kIn);
        if (present == 0) {
          p = end;
          break;
        }
        pending.left = present;
        pending.run = false;
        pending.cut = present < count;
      }
    }
    const std::size_t take = std::min(pending.left, units - x);
    const std::size_t n = x < store ? std::min(take, store - x) : 0;
    if (pending.run) {
      FillRun<K>(pending.pixel, dst + x * P::kOut, n);
    } else {
      ConvertRun<K>(p, dst + x * P::kOut, n);
      p += take * P::kIn;
    }
    if (n != 0) written = x + n;
    x += take;
    pending.left -= take;
    // A raw packet the file ends inside of: nothing follows its last pixel.
    if (pending.left == 0 && pending.cut) p = end;
  }
  if (written < store) std::memset(dst + written * P::kOut, 0, (store - written) * P::kOut);
}

void MirrorLine(std::uint8_t* line, int width, int bytesPerPixel) {
  if (bytesPerPixel == 1) {
    std::reverse(line, line + width);
    return;
  }
  std::uint8_t* a = line;
  std::uint8_t* b = line + static_cast<std::size_t>(width - 1) * 3;
  for (; a < b; a += 3, b -= 3) std::swap_ranges(a, a + 3, b);
}

void MirrorBits(std::uint8_t* line, int width, std::vector<std::uint8_t>& scratch) {
  // Byte by byte: reverse the bytes and the bits within each, then shift the
  // whole line left by the padding bits that ended up in front.
  static const auto kReversed = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (v & (1 << b)) r |= 0x80 >> b;
      t[v] = static_cast<std::uint8_t>(r);
    }
    return t;
  }();
  const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
  const int pad = static_cast<int>(bytes * 8 - static_cast<std::size_t>(width));
  scratch.assign(line, line + bytes);
  for (std::size_t i = 0; i < bytes; ++i) line[i] = kReversed[scratch[bytes - 1 - i]];
  if (pad != 0) {
    for (std::size_t i = 0; i + 1 < bytes; ++i)
      line[i] = static_cast<std::uint8_t>((line[i] << pad) | (line[i + 1] >> (8 - pad)));
    line[bytes - 1] = static_cast<std::uint8_t>(line[bytes - 1] << pad);
  }
}

TPaletteEntry ColorMapEntry(const std::uint8_t* e, int entryBits) {
  TPaletteEntry pe;
  if (entryBits == 15 || entryBits == 16) {
    const unsigned w = GetU16LE(e);
    pe.peRed = static_cast<std::uint8_t>(((w >> 10) & 31) * 8);
    pe.peGreen = static_cast<std::uint8_t>(((w >> 5) & 31) * 8);
    pe.peBlue = static_cast<std::uint8_t>((w & 31) * 8);
  } else if (entryBits == 24 || entryBits == 32) {
    pe.peBlue = e[0];
    pe.peGreen = e[1];
    pe.peRed = e[2];
  }
  return pe;
}

}  // namespace

// The pixel data in view (the source's view, taken before each line) and
// what a line needs from it.
struct TTGAFile::LineSource {
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;
  PixelKind kind = PixelKind::Byte;
  bool rle = false;
  std::size_t units = 0;  // stored pixels per line
  std::size_t store = 0;  // of which land in the row
  RlePending pending;     // the packet a run-length line ended inside of
};

void TTGAFile::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  LoadFromSource(source);
}

void TTGAFile::LoadFromStream(TStream& stream) {
  TByteSource source(stream);
  LoadFromSource(source);
}

void TTGAFile::LoadFromSource(TByteSource& source) {
  ReadHeader(source);
  ReadImage(source);
}

void TTGAFile::ReadHeaderFields(TByteSource& source) {
  source.Seek(0);
  std::uint8_t h[kTGAHeaderSize];
  if (source.Read(h, sizeof h) != sizeof h) throw EGraphicFormat(kInvalidTGA);
  TTGAHeader hd;
  hd.IDLength = h[0];
  hd.ColorMapType = h[1];
  hd.ImageType = h[2];
  hd.ColorMapStart = GetU16LE(h + 3);
  hd.ColorMapLength = GetU16LE(h + 5);
  hd.ColorMapEntrySize = h[7];
  hd.XOrigin = GetU16LE(h + 8);
  hd.YOrigin = GetU16LE(h + 10);
  hd.Width = GetU16LE(h + 12);
  hd.Height = GetU16LE(h + 14);
  hd.PixelDepth = h[16];
  hd.ImageDescriptor = h[17];
  header_ = hd;
  source.Skip(hd.IDLength);

  // Nothing decodes 4-bit pixels, so they are refused like any unknown depth
  // instead of giving a sized but empty picture.
  if (!IsSupportedImageType(hd.ImageType) || !PassesDepthCheck(hd.PixelDepth) || hd.PixelDepth == 4)
    throw EGraphicFormat(kInvalidTGA);
}

void TTGAFile::ReadHeader(TByteSource& source) {
  ReadHeaderFields(source);
  const TTGAHeader& hd = header_;

  TPixelFormat format = TPixelFormat::pf24bit;
  if (hd.PixelDepth == 1) format = TPixelFormat::pf1bit;
  if (hd.PixelDepth == 8) format = TPixelFormat::pf8bit;

  // The colour map is always passed over, whatever its entry size, so that the
  // pixel data is found; only 8-bit bitmaps take it as their palette.
  TPalette palette;
  if (hd.ColorMapType != 0) {
    const int entryBytes = (hd.ColorMapEntrySize + 7) / 8;
    std::vector<std::uint8_t> map(static_cast<std::size_t>(hd.ColorMapLength) * entryBytes);
    const std::size_t got = map.empty() ? 0 : source.Read(map.data(), map.size());
    palette.assign(256, TPaletteEntry{});
    for (int i = 0; i < hd.ColorMapLength; ++i) {
      const int index = hd.ColorMapStart + i;
      if (index > 255) break;
      if (static_cast<std::size_t>(i + 1) * entryBytes > got) break;  // the file ended inside the map
      palette[index] = ColorMapEntry(map.data() + static_cast<std::size_t>(i) * entryBytes, hd.ColorMapEntrySize);
    }
  }
  if (hd.PixelDepth == 8 && hd.ColorMapType == 0) {
    palette.resize(256);
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      palette[i] = {v, v, v, 0};
    }
  } else if (hd.PixelDepth == 1) {
    palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  }

  Bitmap.Clear();
  Bitmap.SetPixelFormat(format);
  if (format != TPixelFormat::pf24bit) {
    Bitmap.SetPalette(std::move(palette));
    Bitmap.IgnorePalette = false;
  }
  Bitmap.SetSize(hd.Width, hd.Height);
}

void TTGAFile::Describe(TByteSource& source, TFileFacts& facts) {
  ReadHeaderFields(source);
  const TTGAHeader& hd = header_;
  facts.width = hd.Width;
  facts.height = hd.Height;
  facts.bitsPerPixel = hd.PixelDepth;
  facts.compression = IsRunLength(hd.ImageType) ? "RLE" : "none";
  const int kind = hd.ImageType % 8;
  facts.detail = kind == 1 ? "colour-mapped" : kind == 2 ? "true colour" : "grey";
  facts.paletteEntries = hd.ColorMapType == 1 ? hd.ColorMapLength : 0;
}

void TTGAFile::ReadImage(TByteSource& source) {
  const TTGAHeader& hd = header_;
  if (!IsSupportedImageType(hd.ImageType) || Bitmap.Empty()) return;
  LineSource src;
  if (!PrepareSource(src)) return;
  DecodeRows(src, source);
}

bool TTGAFile::PrepareSource(LineSource& src) const {
  const TTGAHeader& hd = header_;
  src.rle = IsRunLength(hd.ImageType);
  const std::size_t width = hd.Width;
  src.units = width;
  src.store = width;
  switch (hd.PixelDepth) {
    case 1:
      src.kind = PixelKind::Byte;
      src.store = (width + 7) / 8;
      if (!src.rle) src.units = src.store;
      break;
    case 8: src.kind = PixelKind::Byte; break;
    // A 16-bit grey image holds a grey byte and an alpha byte per pixel.
    case 16: src.kind = (hd.ImageType == 3 || hd.ImageType == 11) ? PixelKind::GreyAlpha : PixelKind::Rgb555; break;
    case 24: src.kind = PixelKind::Bgr; break;
    case 32: src.kind = PixelKind::Bgra; break;
    default: return false;
  }
  return true;
}

void TTGAFile::DecodeRows(LineSource& src, TByteSource& source) {
  const TTGAHeader& hd = header_;
  const std::size_t width = hd.Width;
  const int height = Bitmap.Height();
  const bool topDown = (hd.ImageDescriptor & 0x20) != 0;
  const bool rightToLeft = (hd.ImageDescriptor & 0x10) != 0;
  const int bytesPerPixel = hd.PixelDepth == 8 ? 1 : 3;
  // Before every line the view holds the most a line can read (every pixel
  // its own packet) plus a whole raw packet, or the rest of the file: so the
  // view's end is the file's end wherever the decoder can see it.
  const std::size_t kIn = src.kind == PixelKind::Byte ? 1 : src.kind == PixelKind::Bgr ? 3 : src.kind == PixelKind::Bgra ? 4 : 2;
  const std::size_t ahead = (src.units + 130) * (kIn + 1);
  std::vector<std::uint8_t> scratch;
  for (int i = 0; i < height; ++i) {
    // Every line fills all pixels of its row (missing data as zeros): the row
    // is not painted white first.
    std::uint8_t* line = Bitmap.RowForPixels(topDown ? i : height - 1 - i);
    source.Ensure(ahead);
    src.p = source.Data();
    src.end = source.End();
    ReadLine(src, line);
    source.MoveTo(src.p);
    if (rightToLeft && width > 1) {
      if (hd.PixelDepth == 1) MirrorBits(line, static_cast<int>(width), scratch);
      else MirrorLine(line, static_cast<int>(width), bytesPerPixel);
    }
  }
}

void TTGAFile::ReadLine(LineSource& s, std::uint8_t* line) {
  if (!s.rle) {
    switch (s.kind) {
      case PixelKind::Byte: return DecodeRawLine<PixelKind::Byte>(s.p, s.end, line, s.units);
      case PixelKind::Rgb555: return DecodeRawLine<PixelKind::Rgb555>(s.p, s.end, line, s.units);
      case PixelKind::GreyAlpha: return DecodeRawLine<PixelKind::GreyAlpha>(s.p, s.end, line, s.units);
      case PixelKind::Bgr: return DecodeRawLine<PixelKind::Bgr>(s.p, s.end, line, s.units);
      case PixelKind::Bgra: return DecodeRawLine<PixelKind::Bgra>(s.p, s.end, line, s.units);
    }
    return;
  }
  switch (s.kind) {
    case PixelKind::Byte: return DecodeRleLine<PixelKind::Byte>(s.pending, s.p, s.end, line, s.units, s.store);
    case PixelKind::Rgb555: return DecodeRleLine<PixelKind::Rgb555>(s.pending, s.p, s.end, line, s.units, s.store);
    case PixelKind::GreyAlpha:
      return DecodeRleLine<PixelKind::GreyAlpha>(s.pending, s.p, s.end, line, s.units, s.store);
    case PixelKind::Bgr: return DecodeRleLine<PixelKind::Bgr>(s.pending, s.p, s.end, line, s.units, s.store);
    case PixelKind::Bgra: return DecodeRleLine<PixelKind::Bgra>(s.pending, s.p, s.end, line, s.units, s.store);
  }
}

// ---- writing -------------------------------------------------------------------

namespace {

// Palette bitmaps of any depth are written colour-mapped; everything else as
// 24-bit true colour.
bool WritesColorMapped(const TBitmap& b) { return b.BitsPerPixel() <= 8; }

void CheckWritableSize(const TBitmap& b) {
  // The header holds 16-bit sizes; a larger bitmap cannot be described.
  if (b.Width() > 0xFFFF || b.Height() > 0xFFFF) throw EGraphicFormat("Image too large for TGA-File");
}

void PutHeader(std::uint8_t* h, const TTGAHeader& hd) {
  h[0] = hd.IDLength;
  h[1] = hd.ColorMapType;
  h[2] = hd.ImageType;
  PutU16LE(h + 3, hd.ColorMapStart);
  PutU16LE(h + 5, hd.ColorMapLength);
  h[7] = hd.ColorMapEntrySize;
  PutU16LE(h + 8, hd.XOrigin);
  PutU16LE(h + 10, hd.YOrigin);
  PutU16LE(h + 12, hd.Width);
  PutU16LE(h + 14, hd.Height);
  h[16] = hd.PixelDepth;
  h[17] = hd.ImageDescriptor;
}

}  // namespace

// The bitmaps share their pixels until one of them writes (the writer only reads).
void TTGAFile::SetBitmap(const TBitmap& bitmap) { Bitmap.Assign(bitmap); }

void TTGAFile::SaveToFile(const std::string& path) {
  // Refused sizes create no file.
  CheckWritableSize(Bitmap);
  // Header and rows go straight to the file: no file-sized buffer.
  TFileWriteStream stream(path);
  SaveToStream(stream);
  stream.Close();
}

void TTGAFile::SaveToStream(TStream& stream) {
  stream.SetPosition(0);
  // Room for header, ID, colour map and pixels at once: a picture-sized
  // stream grown piece by piece would be copied over and over.
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(Bitmap.Width(), 0)) *
                               static_cast<std::uint64_t>(std::max(Bitmap.Height(), 0)) * 3;
  stream.ReserveAhead(std::min<std::uint64_t>(18 + 256 + 3 * 256 + pixels, kMaxBufferBytes));
  WriteHeader(stream);
  WriteImage(stream);
}

void TTGAFile::PrepareHeader() {
  CheckWritableSize(Bitmap);
  header_.IDLength = static_cast<std::uint8_t>(kTGAFileImageIDSize);
  header_.XOrigin = 0;
  header_.YOrigin = 0;
  header_.Width = static_cast<std::uint16_t>(Bitmap.Width());
  header_.Height = static_cast<std::uint16_t>(Bitmap.Height());
  header_.ImageDescriptor = 0x20;
}

void TTGAFile::WriteHeader(TStream& stream) {
  PrepareHeader();
  const bool mapped = WritesColorMapped(Bitmap);
  header_.ColorMapType = mapped ? 1 : 0;
  header_.ImageType = mapped ? 1 : 2;
  header_.ColorMapStart = 0;
  header_.ColorMapLength = mapped ? 256 : 0;
  header_.ColorMapEntrySize = 24;
  header_.PixelDepth = mapped ? 8 : 24;

  std::uint8_t h[kTGAHeaderSize];
  PutHeader(h, header_);
  stream.SetPosition(0);
  stream.WriteBuffer(h, sizeof h);
  stream.WriteBuffer(kTGAFileImageID, kTGAFileImageIDSize);
  if (mapped) {
    // Entries the bitmap's palette does not have are written as zeros.
    std::uint8_t map[256 * 3] = {};
    const TPalette& pal = Bitmap.EffectivePalette();
    for (std::size_t i = 0; i < pal.size() && i < 256; ++i) {
      map[3 * i] = pal[i].peBlue;
      map[3 * i + 1] = pal[i].peGreen;
      map[3 * i + 2] = pal[i].peRed;
    }
    stream.WriteBuffer(map, sizeof map);
  }
}

void TTGAFile::WriteImage(TStream& stream) {
  // Read through a constant view: pixels shared with the caller's bitmap stay shared.
  const TBitmap& picture = Bitmap;
  const int width = picture.Width();
  const int height = picture.Height();
  if (width <= 0 || height <= 0) return;
  const TPixelFormat format = picture.PixelFormat();
  const std::size_t w = static_cast<std::size_t>(width);
  if (format == TPixelFormat::pf8bit || format == TPixelFormat::pf24bit) {
    const std::size_t rowBytes = format == TPixelFormat::pf8bit ? w : w * 3;
    for (int y = 0; y < height; ++y) stream.WriteBuffer(picture.ScanLine(y), rowBytes);
    return;
  }
  std::vector<std::uint8_t> out;
  if (WritesColorMapped(picture)) {
    // 1- and 4-bit indices widened to one byte each.
    ResizeBuffer(out, w);
    const int bits = picture.BitsPerPixel();
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = picture.ScanLine(y);
      for (std::size_t x = 0; x < w; ++x) {
        if (bits == 1) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        else out[x] = (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
      }
      stream.WriteBuffer(out.data(), w);
    }
    return;
  }
  std::vector<std::uint8_t> bgra;
  ResizeBuffer(bgra, CheckedProduct(w, 4));
  ResizeBuffer(out, CheckedProduct(w, 3));
  const TPalette& pal = picture.EffectivePalette();
  for (int y = 0; y < height; ++y) {
    DecodeRowToBGRA(picture.ScanLine(y), format, pal, width, bgra.data());
    for (std::size_t x = 0; x < w; ++x) {
      out[3 * x] = bgra[4 * x];
      out[3 * x + 1] = bgra[4 * x + 1];
      out[3 * x + 2] = bgra[4 * x + 2];
    }
    stream.WriteBuffer(out.data(), out.size());
  }
}

}  // namespace velbix
