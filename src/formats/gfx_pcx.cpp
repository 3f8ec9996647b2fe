#include "formats/gfx_pcx.h"

#include <algorithm>
#include <cstring>

#include "formats/format_table.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"

namespace velbix {

namespace {

constexpr std::uint8_t kPaletteMarker = 12;
constexpr std::size_t kPaletteBlockSize = 1 + 256 * 3;  // marker + 256 x (red, green, blue)
// A run that starts on the last byte of a plane may carry up to 62 bytes past it.
constexpr std::size_t kMaxRunExcess = 62;
// Room to store every run as one fixed-size fill without a length check.
constexpr std::size_t kRunSlack = 64;

// The 256-colour palette sits behind the marker byte at the very end of the
// file; it is read from there on its own.
void ReadPalette256(TBitmap& bitmap, TByteSource& source) {
  const std::uint64_t size = source.Size();
  if (size < kPaletteBlockSize) return;
  ByteBuffer scratch;
  const auto b = source.BytesAt(size - kPaletteBlockSize, kPaletteBlockSize, scratch);
  if (b.size() < kPaletteBlockSize) return;  // the file ended early: no palette
  if (b[0] != kPaletteMarker) return;
  const std::uint8_t* p = b.data() + 1;
  TPalette palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0};
  bitmap.SetPalette(std::move(palette));
  bitmap.IgnorePalette = false;
}

TPalette HeaderPalette(const TPCXHeader& h, std::size_t used) {
  TPalette palette(16);
  for (std::size_t i = 0; i < 16; ++i)
    palette[i] = {h.Colormap[3 * i], h.Colormap[3 * i + 1], h.Colormap[3 * i + 2], 0};
  // Some writers leave the header palette empty (all zeros) for monochrome
  // and 16-colour pictures; taken literally that gives one flat colour.
  const bool flat = std::all_of(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(used),
                                [&](const TPaletteEntry& e) { return e == palette[0]; });
  if (flat) {
    if (used == 2) return DefaultPalette(TPixelFormat::pf1bit);
    return DefaultPalette(TPixelFormat::pf4bit);
  }
  if (used == 2) palette.resize(2);
  return palette;
}

// The most data one line takes when every stored byte adds to it: each
// byte of each plane stored as a run of one.
std::size_t MostLineBytes(const TPCXHeader& h) { return 2 * std::size_t{h.BytesPerLine} * h.NPlanes; }

// Decodes the next line from the source's view, which holds the most a line
// takes when every stored byte adds to it (or the rest of the file). A line
// that runs out of view while more data follows (runs that add nothing can
// make a line any length) is decoded again from its start with more in view.
bool NextLine(TPCXFile& pcx, TByteSource& data, std::size_t lineBytes) {
  data.Ensure(lineBytes);
  const std::uint8_t* p = data.Data();
  bool whole = pcx.DecodeLine(p, data.End());
  while (!whole && data.Available() < data.Remaining()) {
    data.Ensure(2 * data.Available() + TByteSource::kBlock);
    p = data.Data();
    whole = pcx.DecodeLine(p, data.End());
  }
  data.MoveTo(p);
  return whole;
}

// spread[b] holds the eight bits of b (most significant first) in its eight
// bytes, byte i being pixel i.
struct BitSpread {
  std::uint64_t v[256];
  constexpr BitSpread() : v() {
    for (int b = 0; b < 256; ++b) {
      std::uint64_t s = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i)) s |= std::uint64_t{1} << (8 * i);
      v[b] = s;
    }
  }
};
constexpr BitSpread kSpread;

// The palette written with a bitmap: palette formats use the colours their
// pixels mean (the default palette when none is set).
const TPalette& WrittenPalette(const TBitmap& bitmap) {
  return bitmap.BitsPerPixel() <= 8 ? bitmap.EffectivePalette() : bitmap.Palette();
}

bool WritableFormat(TPixelFormat f) {
  return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit ||
         f == TPixelFormat::pf24bit;
}

void CheckWritableSize(const TBitmap& bitmap) {
  // The header holds the edges and the line length in 16 bits; an empty
  // picture has no edges at all.
  if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EGraphicFormat("Invalid PCX image size");
}

void WriteEncodedPlanes(TStream& stream, const std::uint8_t* planes, std::size_t planeCount,
                        std::size_t bytesPerLine, std::vector<std::uint8_t>& out) {
  std::size_t length = 0;
  for (std::size_t k = 0; k < planeCount; ++k)
    length += TPCXFile::EncodePlane(planes + k * bytesPerLine, bytesPerLine, out.data() + length);
  stream.WriteBuffer(out.data(), length);
}

}  // namespace

// ---- reading ----------------------------------------------------------------

void TPCXFile::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  LoadFromSource(source);
}

void TPCXFile::LoadFromStream(TStream& stream) {
  TByteSource source(stream);
  LoadFromSource(source);
}

void TPCXFile::LoadFromSource(TByteSource& source) {
  ReadHeader(source);
  if (header_.Version != 5) throw EGraphicFormat("Invalid PCX Version (Ver.5 needed)");
  try {
    switch (layout_) {
      case pcxPlanar: ReadPlanar16(source); break;
      case pcx256: Read256(source); break;
      case pcxTrueColor: ReadTrueColor(source); break;
      default: break;
    }
  } catch (...) {
    throw EGraphicFormat("PCX Error");
  }
}

std::size_t TPCXFile::ReadHeaderFields(TByteSource& source) {
  // A short file reads as far as it goes; the missing fields are zero. The
  // header is read on its own: a failure to read the pixel data behind it
  // is the decoder's (see LoadFromSource).
  std::uint8_t h[kPCXHeaderSize] = {};
  ByteBuffer scratch;
  const auto head = source.BytesAt(0, kPCXHeaderSize, scratch);
  const std::size_t got = head.size();
  if (got) std::memcpy(h, head.data(), got);
  header_.Manufacturer = h[0];
  header_.Version = h[1];
  header_.Encoding = h[2];
  header_.BitsPerPixel = h[3];
  header_.Xmin = GetU16LE(h + 4);
  header_.Ymin = GetU16LE(h + 6);
  header_.Xmax = GetU16LE(h + 8);
  header_.Ymax = GetU16LE(h + 10);
  header_.HDpi = GetU16LE(h + 12);
  header_.VDpi = GetU16LE(h + 14);
  std::memcpy(header_.Colormap.data(), h + 16, 48);
  header_.Reserved = h[64];
  header_.NPlanes = h[65];
  header_.BytesPerLine = GetU16LE(h + 66);
  header_.PaletteInfo = GetU16LE(h + 68);
  header_.HscreenSize = GetU16LE(h + 70);
  header_.VscreenSize = GetU16LE(h + 72);
  return got;
}

void TPCXFile::ReadHeader(TByteSource& source) {
  ReadHeaderFields(source);
  // The pixel data follows the header (a file that ends before has none).
  source.Seek(kPCXHeaderSize);

  const int width = static_cast<int>(header_.Xmax) - static_cast<int>(header_.Xmin) + 1;
  const int height = static_cast<int>(header_.Ymax) - static_cast<int>(header_.Ymin) + 1;
  const int bits = header_.BitsPerPixel;
  const int planes = header_.NPlanes;
  // The format goes first so that a fresh bitmap is sized once, in its final format.
  if (bits == 8 && (planes == 3 || planes == 4)) {
    layout_ = pcxTrueColor;
    Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  } else if (bits == 1 && planes >= 2 && planes <= 4) {
    layout_ = pcxPlanar;
    Bitmap.SetPixelFormat(TPixelFormat::pf4bit);
  } else if (bits == 1 && planes == 1) {
    layout_ = pcxPlanar;
    Bitmap.SetPixelFormat(TPixelFormat::pf1bit);
  } else if (bits == 8 && planes == 1) {
    layout_ = pcx256;
    Bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  }
  Bitmap.SetSize(width, height);
}

void TPCXFile::Describe(TByteSource& source, TFileFacts& facts) {
  // The header as the reader takes it: a whole one, of the version it reads.
  if (ReadHeaderFields(source) < kPCXHeaderSize || header_.Manufacturer != 10) throw EGraphicFormat("PCX Error");
  if (header_.Version != 5) throw EGraphicFormat("Invalid PCX Version (Ver.5 needed)");
  const int bits = header_.BitsPerPixel;
  const int planes = header_.NPlanes;
  facts.width = static_cast<int>(header_.Xmax) - static_cast<int>(header_.Xmin) + 1;
  facts.height = static_cast<int>(header_.Ymax) - static_cast<int>(header_.Ymin) + 1;
  facts.bitsPerPixel = bits * planes;
  facts.compression = header_.Encoding == 1 ? "RLE" : "none";
  facts.detail = std::to_string(planes) + (planes == 1 ? " plane" : " planes");
  facts.paletteEntries = 0;
  if (bits == 8 && planes == 1) {
    // The 256-colour palette follows the data, behind its marker byte.
    const std::uint64_t size = source.Size();
    ByteBuffer scratch;
    if (size > kPCXHeaderSize + kPaletteBlockSize) {
      const auto marker = source.BytesAt(size - kPaletteBlockSize, 1, scratch);
      if (marker.size() == 1 && marker[0] == kPaletteMarker) facts.paletteEntries = 256;
    }
  } else if (facts.bitsPerPixel <= 4) {
    facts.paletteEntries = 1 << facts.bitsPerPixel;  // in the header
  }
}

void TPCXFile::PrepareLineBuffer(std::size_t minimum) {
  const std::size_t planeRoom = static_cast<std::size_t>(header_.BytesPerLine) + kMaxRunExcess;
  const std::size_t size = std::max(planeRoom * header_.NPlanes, minimum) + kRunSlack;
  if (line_.size() < size) ResizeBuffer(line_, size);
}

bool TPCXFile::DecodeLine(const std::uint8_t*& src, const std::uint8_t* end) {
  PrepareLineBuffer(0);
  const std::size_t bytesPerLine = header_.BytesPerLine;
  const int planes = header_.NPlanes;
  std::uint8_t* const out = line_.data();
  std::size_t pos = 0;
  bool whole = true;
  // A local cursor: the byte stores below could otherwise alias the caller's.
  const std::uint8_t* s = src;
  // The write position runs on across planes while each plane counts its own
  // bytes: a run that overshoots its plane spills into the next one.
  for (int plane = 0; plane < planes && whole; ++plane) {
    std::size_t count = 0;
    while (count < bytesPerLine) {
      if (s >= end) {
        whole = false;
        break;
      }
      const std::uint8_t b = *s++;
      if (b < 0xC0) {
        out[pos++] = b;
        ++count;
        continue;
      }
      if (s >= end) {
        whole = false;
        break;
      }
      const std::uint8_t value = *s++;
      const std::size_t n = b & 0x3F;
      // A fixed-size fill is cheaper than a counted one; the buffer has the slack.
      std::memset(out + pos, value, kRunSlack);
      pos += n;
      count += n;
    }
  }
  src = s;
  line_length_ = pos;
  std::memset(out + pos, 0, line_.size() - pos);
  return whole;
}

void TPCXFile::Read256(TByteSource& source) {
  if (header_.BitsPerPixel != 8 || header_.NPlanes != 1) return;
  ReadPalette256(Bitmap, source);
  if (Bitmap.Empty()) return;
  const std::size_t width = static_cast<std::size_t>(Bitmap.Width());
  PrepareLineBuffer(width);
  const std::size_t lineBytes = MostLineBytes(header_);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const bool whole = NextLine(*this, source, lineBytes);
    // A whole line gives all its pixels, one cut short only those it decoded.
    const std::size_t n = whole ? width : std::min(width, line_length_);
    // A row given all its pixels is not painted white first.
    std::memcpy(n == width ? Bitmap.RowForPixels(y) : Bitmap.ScanLine(y), line_.data(), n);
    if (!whole) break;
  }
}

void TPCXFile::ReadTrueColor(TByteSource& source) {
  if (header_.BitsPerPixel != 8 || (header_.NPlanes != 3 && header_.NPlanes != 4) || Bitmap.Empty()) return;
  const std::size_t bpl = header_.BytesPerLine;
  const std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(Bitmap.Width()), bpl);
  PrepareLineBuffer(0);
  const std::size_t lineBytes = MostLineBytes(header_);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const bool whole = NextLine(*this, source, lineBytes);
    std::size_t n = width;
    if (!whole) n = line_length_ > 2 * bpl ? std::min(width, line_length_ - 2 * bpl) : 0;
    const std::uint8_t* red = line_.data();
    const std::uint8_t* green = red + bpl;
    const std::uint8_t* blue = green + bpl;
    std::uint8_t* row = n == static_cast<std::size_t>(Bitmap.Width()) ? Bitmap.RowForPixels(y) : Bitmap.ScanLine(y);
    for (std::size_t j = 0; j < n; ++j) {
      row[3 * j] = blue[j];
      row[3 * j + 1] = green[j];
      row[3 * j + 2] = red[j];
    }
    if (!whole) break;
  }
}

void TPCXFile::ReadPlanar16(TByteSource& source) {
  const int planes = header_.NPlanes;
  if (header_.BitsPerPixel != 1 || planes < 1 || planes > 4) return;
  Bitmap.SetPalette(HeaderPalette(header_, std::size_t{1} << planes));
  Bitmap.IgnorePalette = false;
  if (Bitmap.Empty()) return;

  const std::size_t bpl = header_.BytesPerLine;
  const std::size_t width = std::min<std::size_t>(static_cast<std::size_t>(Bitmap.Width()), bpl * 8);
  const std::size_t lastPlane = (static_cast<std::size_t>(planes) - 1) * bpl;
  PrepareLineBuffer(0);
  std::vector<std::uint8_t> indices;
  if (planes > 1) ResizeBuffer(indices, bpl * 8 + 8);
  const std::size_t lineBytes = MostLineBytes(header_);
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const bool whole = NextLine(*this, source, lineBytes);
    std::size_t n = width;
    if (!whole) n = line_length_ > lastPlane ? std::min(width, (line_length_ - lastPlane) * 8) : 0;
    // A row given all its pixels is not painted white first; the bits past
    // its last pixel are then zero, as in a white row.
    const bool full = n == static_cast<std::size_t>(Bitmap.Width());
    std::uint8_t* row = full ? Bitmap.RowForPixels(y) : Bitmap.ScanLine(y);
    if (planes == 1) {
      std::memcpy(row, line_.data(), n / 8);
      if (n % 8) {
        const auto keep = static_cast<std::uint8_t>(0xFF >> (n % 8));
        const std::uint8_t rest = full ? 0 : row[n / 8] & keep;
        row[n / 8] = static_cast<std::uint8_t>((line_[n / 8] & ~keep) | rest);
      }
    } else {
      // Gather the plane bits of eight pixels at a time, then pack two per byte.
      const std::size_t groups = (n + 7) / 8;
      for (std::size_t g = 0; g < groups; ++g) {
        std::uint64_t acc = 0;
        for (int k = 0; k < planes; ++k) acc |= kSpread.v[line_[k * bpl + g]] << k;
        for (int i = 0; i < 8; ++i) indices[8 * g + i] = static_cast<std::uint8_t>(acc >> (8 * i));
      }
      for (std::size_t j = 0; j + 1 < n; j += 2)
        row[j / 2] = static_cast<std::uint8_t>((indices[j] << 4) | indices[j + 1]);
      if (n % 2) row[n / 2] = static_cast<std::uint8_t>((indices[n - 1] << 4) | (full ? 0 : row[n / 2] & 0x0F));
    }
    if (!whole) break;
  }
}

// ---- writing ----------------------------------------------------------------

void TPCXFile::SetBitmap(const TBitmap& bitmap) { Bitmap.Assign(bitmap); }

void TPCXFile::SaveToFile(const std::string& path) {
  // Refused sizes create no file.
  CheckWritableSize(Bitmap);
  // The encoded lines go straight to the file: no file-sized buffer.
  TFileWriteStream stream(path);
  SaveToStream(stream);
  stream.Close();
}

void TPCXFile::SaveToStream(TStream& stream) {
  CheckWritableSize(Bitmap);
  stream.SetPosition(0);
  if (WritableFormat(Bitmap.PixelFormat())) {
    WriteHeaderFor(stream, Bitmap);
    WritePixels(stream, Bitmap);
    return;
  }
  // High-colour and device pictures have no PCX layout of their own.
  TBitmap trueColor;
  trueColor.Assign(Bitmap);
  trueColor.SetPixelFormat(TPixelFormat::pf24bit);
  WriteHeaderFor(stream, trueColor);
  WritePixels(stream, trueColor);
}

void TPCXFile::PrepareHeader() { PrepareHeaderFor(Bitmap); }

void TPCXFile::PrepareHeaderFor(const TBitmap& bitmap) {
  const auto width = static_cast<std::uint16_t>(bitmap.Width());
  const auto height = static_cast<std::uint16_t>(bitmap.Height());
  header_.Manufacturer = 10;
  header_.Version = 5;
  header_.Encoding = 1;
  header_.Xmin = 0;
  header_.Ymin = 0;
  header_.Xmax = static_cast<std::uint16_t>(width - 1);
  header_.Ymax = static_cast<std::uint16_t>(height - 1);
  header_.HDpi = width;
  header_.VDpi = height;
  const TPalette& palette = WrittenPalette(bitmap);
  header_.Colormap.fill(0);
  for (std::size_t i = 0; i < 16 && i < palette.size(); ++i) {
    header_.Colormap[3 * i] = palette[i].peRed;
    header_.Colormap[3 * i + 1] = palette[i].peGreen;
    header_.Colormap[3 * i + 2] = palette[i].peBlue;
  }
  header_.Reserved = 0;
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit:
      header_.NPlanes = 1;
      header_.BitsPerPixel = 1;
      header_.BytesPerLine = static_cast<std::uint16_t>((bitmap.Width() + 7) / 8);
      layout_ = pcxPlanar;
      break;
    case TPixelFormat::pf4bit:
      header_.NPlanes = 4;
      header_.BitsPerPixel = 1;
      header_.BytesPerLine = static_cast<std::uint16_t>((bitmap.Width() + 7) / 8);
      layout_ = pcxPlanar;
      break;
    case TPixelFormat::pf8bit:
      header_.NPlanes = 1;
      header_.BitsPerPixel = 8;
      header_.BytesPerLine = width;
      layout_ = pcx256;
      break;
    default:  // everything else is written in true colour
      header_.NPlanes = 3;
      header_.BitsPerPixel = 8;
      header_.BytesPerLine = width;
      layout_ = pcxTrueColor;
      break;
  }
  header_.PaletteInfo = 1;
  header_.HscreenSize = 0;
  header_.VscreenSize = 0;
}

void TPCXFile::WriteHeader(TStream& stream) { WriteHeaderFor(stream, Bitmap); }

void TPCXFile::WriteHeaderFor(TStream& stream, const TBitmap& bitmap) {
  PrepareHeaderFor(bitmap);
  std::uint8_t h[kPCXHeaderSize] = {};
  h[0] = header_.Manufacturer;
  h[1] = header_.Version;
  h[2] = header_.Encoding;
  h[3] = header_.BitsPerPixel;
  PutU16LE(h + 4, header_.Xmin);
  PutU16LE(h + 6, header_.Ymin);
  PutU16LE(h + 8, header_.Xmax);
  PutU16LE(h + 10, header_.Ymax);
  PutU16LE(h + 12, header_.HDpi);
  PutU16LE(h + 14, header_.VDpi);
  std::memcpy(h + 16, header_.Colormap.data(), 48);
  h[64] = header_.Reserved;
  h[65] = header_.NPlanes;
  PutU16LE(h + 66, header_.BytesPerLine);
  PutU16LE(h + 68, header_.PaletteInfo);
  PutU16LE(h + 70, header_.HscreenSize);
  PutU16LE(h + 72, header_.VscreenSize);
  stream.WriteBuffer(h, sizeof h);
  stream.SetPosition(kPCXHeaderSize);
}

std::size_t TPCXFile::EncodePlane(const std::uint8_t* plane, std::size_t length, std::uint8_t* out) {
  std::uint8_t* o = out;
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t v = plane[i];
    std::size_t n = 1;
    while (n < 63 && i + n < length && plane[i + n] == v) ++n;
    if (n > 1 || v >= 0xC0) *o++ = static_cast<std::uint8_t>(0xC0 + n);
    *o++ = v;
    i += n;
  }
  return static_cast<std::size_t>(o - out);
}

void TPCXFile::WritePixels(TStream& stream, const TBitmap& bitmap) {
  CheckWritableSize(bitmap);
  stream.SetPosition(kPCXHeaderSize);
  const auto width = static_cast<std::size_t>(bitmap.Width());
  const TPixelFormat format = bitmap.PixelFormat();
  const std::size_t planeCount = format == TPixelFormat::pf24bit ? 3 : format == TPixelFormat::pf4bit ? 4 : 1;
  const std::size_t bpl = (format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit) ? (width + 7) / 8 : width;
  std::vector<std::uint8_t> planes;
  std::vector<std::uint8_t> out;
  ResizeBuffer(planes, planeCount * bpl);
  ResizeBuffer(out, 2 * planeCount * bpl);

  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    switch (format) {
      case TPixelFormat::pf8bit:
        std::memcpy(planes.data(), row, width);
        break;
      case TPixelFormat::pf24bit: {
        std::uint8_t* red = planes.data();
        std::uint8_t* green = red + bpl;
        std::uint8_t* blue = green + bpl;
        for (std::size_t j = 0; j < width; ++j) {
          blue[j] = row[3 * j];
          green[j] = row[3 * j + 1];
          red[j] = row[3 * j + 2];
        }
        break;
      }
      case TPixelFormat::pf1bit:
        std::memcpy(planes.data(), row, bpl);
        if (width % 8) planes[bpl - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
        break;
      case TPixelFormat::pf4bit: {
        std::fill(planes.begin(), planes.end(), std::uint8_t{0});
        for (std::size_t j = 0; j < width; ++j) {
          const unsigned index = (j & 1) ? (row[j / 2] & 0x0F) : (row[j / 2] >> 4);
          const auto bit = static_cast<std::uint8_t>(0x80 >> (j & 7));
          for (std::size_t k = 0; k < 4; ++k)
            if (index & (1u << k)) planes[k * bpl + j / 8] |= bit;
        }
        break;
      }
      default:
        return;
    }
    WriteEncodedPlanes(stream, planes.data(), planeCount, bpl, out);
  }

  stream.WriteByte(kPaletteMarker);
  if (format == TPixelFormat::pf8bit) {
    const TPalette& palette = WrittenPalette(bitmap);
    std::uint8_t block[256 * 3] = {};
    for (std::size_t i = 0; i < 256 && i < palette.size(); ++i) {
      block[3 * i] = palette[i].peRed;
      block[3 * i + 1] = palette[i].peGreen;
      block[3 * i + 2] = palette[i].peBlue;
    }
    stream.WriteBuffer(block, sizeof block);
  }
}

}  // namespace velbix
