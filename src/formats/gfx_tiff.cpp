#include "formats/gfx_tiff.h"
#include "formats/tiff_directory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "formats/format_table.h"
#include "formats/gfx_compression.h"
#include "formats/pixel_kernels.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/gfx_basedef.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

using namespace tiff;  // tags and field types

namespace {

const char* const kErrVersion = "TIFF: Unsupported version";
const char* const kErrDimensions = "TIFF: Illegal image dimensions";
const char* const kErrBitsPerSample = "TIFF: Unsupported Bits Per Sample";
const char* const kErrPhotometric = "TIFF: Unsupported photometric interpretation";
const char* const kErrCompression = "TIFF: Unsupported compression scheme";
const char* const kErrPredictor = "TIFF: Unsupported predictor";
const char* const kErrLayout = "TIFF: Unsupported sample layout";

constexpr std::uint16_t Swap16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

// Bytes of one array element. Types outside the integer ones are taken as
// 32-bit numbers: they never describe anything this reader uses.
std::size_t ElementSize(std::uint16_t type) {
  switch (type) {
    case kByte:
    case kAscii:
    case kSByte:
    case kUndefined:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    default:
      return 4;
  }
}

std::uint32_t ElementAt(const std::uint8_t* p, std::size_t size, bool bigEndian) {
  if (size == 1) return p[0];
  if (size == 2) return bigEndian ? GetU16BE(p) : GetU16LE(p);
  return bigEndian ? GetU32BE(p) : GetU32LE(p);
}

// The `count` bytes at `offset`, exactly, or EReadError.
std::span<const std::uint8_t> ExactBytesAt(TByteSource& source, std::uint64_t offset, std::size_t count,
                                           ByteBuffer& scratch) {
  const std::span<const std::uint8_t> bytes = source.BytesAt(offset, count, scratch);
  if (bytes.size() != count) throw EReadError();
  return bytes;
}

}  // namespace

// ---- reading ----------------------------------------------------------------

void TTIFFFile::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  LoadFromSource(source);
}

void TTIFFFile::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  TByteSource source(stream);
  LoadFromSource(source);
}

const TIFDEntry* TTIFFFile::FindEntry(std::uint16_t tag) const {
  for (const TIFDEntry& e : entries_)
    if (e.Tag == tag) return &e;
  return nullptr;
}

std::uint32_t TTIFFFile::TagValue(std::uint16_t tag) const {
  const TIFDEntry* e = FindEntry(tag);
  if (!e) return 0;
  if (e->Count == 1) {
    if (e->FieldType == kByte) return e->Value & 0xFFu;
    if (e->FieldType == kShort || e->FieldType == kSShort) return e->Value & 0xFFFFu;
  }
  return e->Value;
}

std::uint32_t TTIFFFile::TagCount(std::uint16_t tag) const {
  const TIFDEntry* e = FindEntry(tag);
  if (!e) return 1;
  switch (e->FieldType) {
    case kByte:
    case kAscii:
    case kSByte:
      return e->Count & 0xFFu;
    case kShort:
    case kSShort:
      return e->Count & 0xFFFFu;
    default:
      return e->Count;
  }
}

void TTIFFFile::ReadTagArray(std::uint16_t tag, TByteSource& source, std::vector<std::uint32_t>& values) const {
  const TIFDEntry* e = FindEntry(tag);
  if (!e) return;
  if (e->Count == 1) {
    values.assign(1, e->Value);
    return;
  }
  const std::size_t elem = ElementSize(e->FieldType);
  const std::uint64_t bytes = static_cast<std::uint64_t>(e->Count) * elem;
  if (bytes <= 4) {
    // Values that fit the field are stored in it, not behind an offset.
    values.resize(e->Count);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = ElementAt(e->Raw.data() + i * elem, elem, bigEndian_);
    return;
  }
  // A truncated array is no error; only the elements the data holds are kept,
  // so a lying count cannot make us allocate more than the file could fill.
  const std::uint64_t size = source.Size();
  const std::uint64_t at = e->Value;
  const std::uint64_t available = at < size ? size - at : 0;
  ByteBuffer scratch;
  const std::span<const std::uint8_t> raw =
      source.BytesAt(at, static_cast<std::size_t>(std::min(bytes, available)), scratch);
  values.resize(raw.size() / elem);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = ElementAt(raw.data() + i * elem, elem, bigEndian_);
}

void TTIFFFile::SwapEntries() {
  for (TIFDEntry& e : entries_) {
    e.Tag = Swap16(e.Tag);
    e.FieldType = Swap16(e.FieldType);
    e.Count = SwapLong(e.Count);
    const bool isShort = e.FieldType == kShort || e.FieldType == kSShort;
    if (isShort && e.Count <= 1) {
      // The 16-bit value stands left-justified in the field.
      e.Value = (e.Value & 0xFFFF0000u) | Swap16(static_cast<std::uint16_t>(e.Value));
    } else if (isShort || e.FieldType == kLong || e.FieldType == kSLong) {
      e.Value = SwapLong(e.Value);
    }
  }
}

void TTIFFFile::ReadStripTable(TByteSource& source, const TIFDEntry* entry, std::vector<std::uint32_t>& table) const {
  if (!entry) {
    ResizeBuffer(table, stripCount_);
    std::fill(table.begin(), table.end(), 0u);
    return;
  }
  const std::size_t elem = (entry->FieldType == kShort || entry->FieldType == kSShort) ? 2 : 4;
  const std::uint64_t bytes = static_cast<std::uint64_t>(stripCount_) * elem;
  // The table must be there whole; check before allocating for it.
  const std::uint64_t at = entry->Value;
  if (bytes > 4 && at + bytes > source.Size()) throw EReadError();
  ResizeBuffer(table, stripCount_);
  if (bytes <= 4) {
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = ElementAt(entry->Raw.data() + i * elem, elem, bigEndian_);
    return;
  }
  ByteBuffer scratch;
  const std::uint8_t* raw = ExactBytesAt(source, at, static_cast<std::size_t>(bytes), scratch).data();
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = ElementAt(raw + i * elem, elem, bigEndian_);
}

void LoadTIFF(TBitmap& bitmap, TByteSource& source) {
  TTIFFFile file;
  file.LoadFromSource(source);
  bitmap = std::move(file.Bitmap);
}

void TTIFFFile::ReadDirectory(TByteSource& source) {
  entries_.clear();
  colorMapOffset_ = 0;

  ByteBuffer scratch;
  const std::uint8_t* header = ExactBytesAt(source, 0, 8, scratch).data();
  byteOrder_ = GetU16LE(header);
  bigEndian_ = header[0] == 0x4D && header[1] == 0x4D;
  version_ = bigEndian_ ? GetU16BE(header + 2) : GetU16LE(header + 2);
  ifdOffset_ = bigEndian_ ? GetU32BE(header + 4) : GetU32LE(header + 4);
  if (version_ != 42) throw EGraphicFormat(kErrVersion);

  const std::uint8_t* countBytes = ExactBytesAt(source, ifdOffset_, 2, scratch).data();
  const std::uint16_t count = bigEndian_ ? GetU16BE(countBytes) : GetU16LE(countBytes);
  // ExactBytesAt refuses a count the file cannot hold before a buffer of
  // that size is made.
  const std::uint8_t* block = ExactBytesAt(source, std::uint64_t{ifdOffset_} + 2, std::size_t{count} * 12, scratch).data();
  entries_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = block + 12 * i;
    TIFDEntry& e = entries_[i];
    e.Tag = GetU16LE(p);
    e.FieldType = GetU16LE(p + 2);
    e.Count = GetU32LE(p + 4);
    e.Value = GetU32LE(p + 8);
    std::memcpy(e.Raw.data(), p + 8, 4);
  }
  if (bigEndian_) SwapEntries();
}

void TTIFFFile::LoadFromSource(TByteSource& source) {
  ReadDirectory(source);

  predictor_ = static_cast<std::uint16_t>(TagValue(kTagPredictor));
  photometric_ = static_cast<std::uint8_t>(TagValue(kTagPhotometric));
  samplesPerPixel_ = static_cast<std::uint8_t>(TagValue(kTagSamplesPerPixel));
  if (samplesPerPixel_ == 0) samplesPerPixel_ = 1;
  extraSamples_ = static_cast<std::uint8_t>(TagValue(kTagExtraSamples));
  compression_ = static_cast<std::uint16_t>(TagValue(kTagCompression));
  planar_ = static_cast<std::uint16_t>(TagValue(kTagPlanarConfig));
  fillOrder_ = static_cast<std::uint16_t>(TagValue(kTagFillOrder));
  // Tiles take the place of strips: their tables are read the same way.
  tiled_ = FindEntry(kTagTileWidth) && FindEntry(kTagTileOffsets);
  const std::uint16_t offsetsTag = tiled_ ? kTagTileOffsets : kTagStripOffsets;
  const std::uint16_t countsTag = tiled_ ? kTagTileByteCounts : kTagStripByteCounts;
  if (tiled_) {
    tileWidth_ = TagValue(kTagTileWidth);
    tileLength_ = TagValue(kTagTileLength);
  }
  stripOffsetsValue_ = TagValue(offsetsTag);
  stripCount_ = TagCount(offsetsTag);
  stripByteCountsValue_ = TagValue(countsTag);
  haveByteCounts_ = FindEntry(countsTag) != nullptr;
  {
    // Only unsigned integer samples are shown; floating point and signed
    // samples are refused rather than shown as garbage.
    std::vector<std::uint32_t> formats;
    ReadTagArray(kTagSampleFormat, source, formats);
    sampleFormatOk_ = std::all_of(formats.begin(), formats.end(), [](std::uint32_t f) { return f == 1; });
  }
  if (compression_ == kCompressionJpeg && FindEntry(kTagJPEGTables)) {
    const TIFDEntry* e = FindEntry(kTagJPEGTables);
    if (e->Count > 4) {
      const std::uint64_t at = e->Value;
      const std::uint64_t size = source.Size();
      const std::uint64_t n = at < size ? std::min<std::uint64_t>(e->Count, size - at) : 0;
      ByteBuffer scratch;
      const std::span<const std::uint8_t> tables = source.BytesAt(at, static_cast<std::size_t>(n), scratch);
      jpegTables_.assign(tables.begin(), tables.end());
    }
  }
  if (FindEntry(kTagBitsPerSample))
    ReadTagArray(kTagBitsPerSample, source, bitsPerSample_);
  else
    bitsPerSample_.assign(1, 1);
  ReadTagArray(kTagRowsPerStrip, source, rowsPerStrip_);
  width_ = static_cast<std::uint16_t>(TagValue(kTagImageWidth));
  height_ = static_cast<std::uint16_t>(TagValue(kTagImageLength));
  colorMapOffset_ = TagValue(kTagColorMap);

  if (height_ == 0 || width_ == 0) throw EGraphicFormat(kErrDimensions);
  // A picture over the budget is refused before its tables, palette or pixels
  // cost anything.
  CheckPictureSize(width_, height_);

  // A field with no values falls back to the default of one bit.
  const std::uint32_t firstBits = bitsPerSample_.empty() ? 1 : bitsPerSample_[0];
  bitsPerPixel_ = static_cast<std::uint8_t>(firstBits * samplesPerPixel_);

  if (stripCount_ > 1) {
    ReadStripTable(source, FindEntry(offsetsTag), stripOffsets_);
    ReadStripTable(source, FindEntry(countsTag), stripByteCounts_);
  } else if (stripCount_ == 1) {
    rowsPerStrip_.assign(1, height_);
    stripOffsets_.assign(1, stripOffsetsValue_);
    stripByteCounts_.assign(1, stripByteCountsValue_);
  } else {
    stripOffsets_.clear();
    stripByteCounts_.clear();
  }

  ChoosePixelKind(source);
  // One allocation (and one white row made) for the new size, not one per side.
  Bitmap.SetSize(width_, height_);

  CheckSupported();
  if (NeedsChunkDecoder())
    DecodeChunks(source);
  else
    DecodeStrips(source);
}

bool TTIFFFile::NeedsChunkDecoder() const {
  const std::uint32_t bits = bitsPerSample_.empty() ? 1 : bitsPerSample_[0];
  const bool plainBits = samplesPerPixel_ == 1 ? (bits == 1 || bits == 4 || bits == 8 || bits == 16) : bits == 8;
  return tiled_ || (planar_ == 2 && samplesPerPixel_ > 1) || fillOrder_ == 2 || !plainBits ||
         (predictor_ == 2 && bits != 8);
}

void TTIFFFile::CheckSupported() const {
  const std::uint16_t c = compression_;
  const bool legacyCompression = c == kCompressionNone || c == kCompressionPackBits;
  if (!legacyCompression && c != kCompressionLzw && c != kCompressionDeflate && c != kCompressionDeflateOld &&
      c != kCompressionJpeg)
    throw EGraphicFormat(kErrCompression);
  if (!sampleFormatOk_) throw EGraphicFormat(kErrBitsPerSample);
  const std::uint32_t bits = bitsPerSample_.empty() ? 1 : bitsPerSample_[0];
  // Samples of different widths in one pixel are not shown.
  if (samplesPerPixel_ > 1 && bitsPerSample_.size() >= samplesPerPixel_ &&
      !std::all_of(bitsPerSample_.begin(), bitsPerSample_.begin() + samplesPerPixel_,
                   [bits](std::uint32_t b) { return b == bits; }))
    throw EGraphicFormat(kErrBitsPerSample);
  if (predictor_ > 2 || (predictor_ == 2 && bits < 8)) throw EGraphicFormat(kErrPredictor);
  if (tiled_ && (tileWidth_ == 0 || tileLength_ == 0)) throw EGraphicFormat(kErrDimensions);
  const TTIFFPixelKind kind = pixelKind_;
  if (c == kCompressionJpeg) {
    const bool grey = samplesPerPixel_ == 1 && photometric_ <= 1;
    const bool colour = samplesPerPixel_ == 3 && (kind == TTIFFPixelKind::RGB || kind == TTIFFPixelKind::YCbCr);
    if (!grey && !colour) throw EGraphicFormat(kErrPhotometric);
    if (bits != 8 || planar_ == 2) throw EGraphicFormat(kErrLayout);
    return;
  }
  // Pictures that the uncompressed and PackBits strips have always loaded
  // blank keep doing so; in every other layout they are refused.
  if (!legacyCompression || NeedsChunkDecoder()) {
    if (kind == TTIFFPixelKind::YCbCr) throw EGraphicFormat(kErrPhotometric);
    if (kind == TTIFFPixelKind::None || kind == TTIFFPixelKind::RGBExtra) throw EGraphicFormat(kErrLayout);
  }
}

void TTIFFFile::ChoosePixelKind(TByteSource& source) {
  pixelKind_ = TTIFFPixelKind::None;
  const std::uint32_t bits = bitsPerSample_.empty() ? 1 : bitsPerSample_[0];
  TPixelFormat format = TPixelFormat::pfDevice;
  TTIFFPixelKind kind = TTIFFPixelKind::None;
  switch (samplesPerPixel_) {
    case 1:
      if (bits == 1) {
        format = TPixelFormat::pf1bit;
        kind = TTIFFPixelKind::Palette1;
      } else if (bits == 4) {
        format = TPixelFormat::pf4bit;
        kind = TTIFFPixelKind::Palette4;
      } else if (bits == 2) {
        // Two-bit indices are widened to four bits.
        format = TPixelFormat::pf4bit;
        kind = TTIFFPixelKind::Palette4;
      } else if (bits == 8 || bits == 16) {
        format = TPixelFormat::pf8bit;
        kind = TTIFFPixelKind::Palette8;
      } else {
        throw EGraphicFormat(kErrBitsPerSample);
      }
      break;
    case 3:
    case 4:
      // Colour samples are shown from their most significant byte; other
      // widths are not shown at all.
      if (bits != 8 && bits != 16 && bits != 32) throw EGraphicFormat(kErrBitsPerSample);
      break;
    default:
      break;
  }
  switch (samplesPerPixel_) {
    case 1:
      break;
    case 3:
      if (photometric_ == 2) {
        format = extraSamples_ > 0 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
        kind = extraSamples_ > 0 ? TTIFFPixelKind::RGBExtra : TTIFFPixelKind::RGB;
      } else if (photometric_ == 6) {
        format = TPixelFormat::pf24bit;
        kind = TTIFFPixelKind::YCbCr;
      } else if (photometric_ == 8) {
        format = TPixelFormat::pf24bit;
        kind = TTIFFPixelKind::Lab;
      } else {
        throw EGraphicFormat(kErrPhotometric);
      }
      break;
    case 4:
      if (photometric_ == 2) {
        format = TPixelFormat::pf24bit;
        kind = TTIFFPixelKind::RGB;
      } else if (photometric_ == 5) {
        format = TPixelFormat::pf24bit;
        kind = TTIFFPixelKind::CMYK;
      } else {
        throw EGraphicFormat(kErrPhotometric);
      }
      break;
    default:
      break;
  }
  Bitmap.SetPixelFormat(format);
  pixelKind_ = kind;
  if (samplesPerPixel_ == 1) BuildPalette(source, colorMapOffset_, photometric_, bitsPerPixel_);
}

void TTIFFFile::BuildPalette(TByteSource& source, std::uint32_t colorMapOffset, std::uint8_t photometric,
                             std::uint8_t bitsPerPixel) {
  const std::size_t n = bitsPerPixel == 1 ? 2 : bitsPerPixel == 2 ? 4 : bitsPerPixel == 4 ? 16 : 256;
  colorMap_.fill(0);
  if (colorMapOffset != 0 && photometric == 3) {
    ByteBuffer scratch;
    const std::uint8_t* raw = ExactBytesAt(source, colorMapOffset, n * 3 * 2, scratch).data();
    for (std::size_t plane = 0; plane < 3; ++plane)
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = raw + 2 * (plane * n + i);
        colorMap_[plane * 256 + i] = bigEndian_ ? GetU16BE(p) : GetU16LE(p);
      }
  }
  TPalette palette(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t r = 0, g = 0, b = 0;
    const auto grey = [&](unsigned v) { r = g = b = static_cast<std::uint8_t>(v); };
    switch (photometric) {
      case 0:
        grey(n == 2 ? (i == 0 ? 255 : 0) : n == 4 ? 255 - 85 * i : n == 16 ? 240 - 16 * i : 255 - i);
        break;
      case 1:
        grey(n == 2 ? (i == 0 ? 0 : 255) : n == 4 ? 85 * i : n == 16 ? 16 * i : i);
        break;
      case 3:
        r = static_cast<std::uint8_t>(colorMap_[i] >> 8);
        g = static_cast<std::uint8_t>(colorMap_[256 + i] >> 8);
        b = static_cast<std::uint8_t>(colorMap_[512 + i] >> 8);
        break;
      default:
        if (n == 2) grey(static_cast<unsigned>(i));
        break;
    }
    palette[i] = {r, g, b, 0};
  }
  Bitmap.SetPalette(std::move(palette));
  Bitmap.IgnorePalette = false;
}

namespace {

// What one row of a strip holds, for the pictures DecodeStrips converts:
// 8-bit samples of three or four colours, palette or grey indices of 1, 4
// or 8 bits, or 16-bit grey.
enum class StripRows { Rgb, Rgbx, RgbExtra, Cmyk, Lab, Indices, Grey16 };

// Turns strip rows of one kind into bitmap rows. A strip row is `rowSize`
// bytes for `width` pixels.
struct RowConverter {
  StripRows rows;
  std::size_t width;
  std::size_t rowSize;
  bool predictor;               // horizontal differencing over 8-bit samples
  std::size_t predictorStride;  // samples per pixel, as the differencing counts them
  std::size_t significant;      // Grey16: the byte of a sample that is kept

  // Where the strip's rows are the bitmap's rows byte for byte (24-bit RGB,
  // indices), a strip is expanded straight into the bitmap and converted
  // there.
  bool InBitmap(std::size_t bitmapRowBytes) const {
    return bitmapRowBytes == rowSize && (rows == StripRows::Rgb || rows == StripRows::Indices);
  }

  // Converts rows that stand in the bitmap already (InBitmap).
  void ConvertInPlace(std::uint8_t* first, std::size_t count) const {
    for (std::size_t r = 0; r < count; ++r) {
      std::uint8_t* line = first + r * rowSize;
      if (rows == StripRows::Rgb) {
        if (predictor)
          UndoPredictorSwap(line, line, width);
        else
          SwapRedBlue(line, line, width);
      } else if (predictor) {
        UndoPredictor(line, width - 1, 1);
      }
    }
  }

  // Undoes the predictor in a strip row, where the conversion does not do
  // it on the way (RGB sums its differences as it exchanges them).
  void PrepareRow(std::uint8_t* s) const {
    if (predictor && rows != StripRows::Rgb) UndoPredictor(s, width - 1, predictorStride);
  }

  // One strip row into every pixel of bitmap row `line`.
  void Convert(const std::uint8_t* s, std::uint8_t* line) const {
    switch (rows) {
      case StripRows::Rgb:
        if (predictor)
          UndoPredictorSwap(s, line, width);
        else
          SwapRedBlue(s, line, width);
        break;
      case StripRows::Rgbx:
        for (std::size_t x = 0; x < width; ++x, s += 4, line += 3) line[0] = s[2], line[1] = s[1], line[2] = s[0];
        break;
      case StripRows::RgbExtra:
        for (std::size_t x = 0; x < width; ++x, s += 4, line += 4)
          line[0] = s[2], line[1] = s[1], line[2] = s[0], line[3] = s[3];
        break;
      case StripRows::Cmyk:
        for (std::size_t x = 0; x < width; ++x, s += 4, line += 3) {
          const TRGBTriple c = CMYKToRGB(s[0], s[1], s[2], s[3]);
          line[0] = c.Blue, line[1] = c.Green, line[2] = c.Red;
        }
        break;
      case StripRows::Lab:
        for (std::size_t x = 0; x < width; ++x, s += 3, line += 3) {
          const TRGBTriple c = LabToRGB(s[0], static_cast<std::int8_t>(s[1]), static_cast<std::int8_t>(s[2]));
          line[0] = c.Blue, line[1] = c.Green, line[2] = c.Red;
        }
        break;
      case StripRows::Indices:
        std::memcpy(line, s, rowSize);
        break;
      case StripRows::Grey16:
        for (std::size_t x = 0; x < width; ++x) line[x] = s[2 * x + significant];
        break;
    }
  }
};

}  // namespace

const std::uint8_t* TTIFFFile::StripInView(TByteSource& source, std::size_t j, std::size_t size,
                                           ByteBuffer& holder) const {
  if (compression_ != kCompressionNone || predictor_ == 2) return nullptr;
  const std::uint64_t dataSize = source.Size();
  const std::uint64_t offset = stripOffsets_[j];
  if (offset > dataSize || dataSize - offset < size) return nullptr;
  // A large strip of a file is read straight into the picture (or the strip
  // buffer) instead.
  if (source.InMemory().empty() && size >= TByteSource::kBlock) return nullptr;
  return source.BytesAt(offset, size, holder).data();
}

std::size_t TTIFFFile::CopyChunkAt(TByteSource& source, std::uint64_t offset, std::uint8_t* dest, std::size_t count,
                                   ByteBuffer& holder) const {
  if (count >= TByteSource::kBlock) {
    // Straight from a file into the caller's memory.
    source.Seek(offset);
    return source.Read(dest, count);
  }
  const std::span<const std::uint8_t> bytes = source.BytesAt(offset, count, holder);
  CopyBytes(dest, bytes.data(), bytes.size());
  return bytes.size();
}

void TTIFFFile::ExpandStrip(TByteSource& source, std::size_t j, std::uint8_t* dest, std::size_t size,
                            std::size_t rowSize, ByteBuffer& holder) const {
  std::size_t filled = 0;
  if (compression_ == kCompressionNone) {
    // Uncompressed: the bytes as stored, as far as the file holds them.
    const std::uint64_t dataSize = source.Size();
    const std::uint64_t offset = stripOffsets_[j];
    const std::uint64_t available = offset < dataSize ? dataSize - offset : 0;
    filled = static_cast<std::size_t>(std::min<std::uint64_t>(available, size));
    if (filled) filled = CopyChunkAt(source, offset, dest, filled, holder);
  } else {
    const std::span<const std::uint8_t> data = ChunkBytes(source, j, holder);
    if (compression_ == kCompressionPackBits) {
      filled = DecodePackBits(data.data(), data.size(), dest, size);
    } else {
      // The other compressions fill the strip whole or refuse it.
      ExpandChunk(data.data(), data.size(), dest, size, width_, size / rowSize, samplesPerPixel_);
      filled = size;
    }
  }
  // Bytes the file does not supply read as zeros.
  if (filled < size) std::memset(dest + filled, 0, size - filled);
}

void TTIFFFile::DecodeStrips(TByteSource& source) {
  // libjpeg turns YCbCr into RGB itself.
  const TTIFFPixelKind kind =
      compression_ == kCompressionJpeg && pixelKind_ == TTIFFPixelKind::YCbCr ? TTIFFPixelKind::RGB : pixelKind_;
  // Nothing is converted for these: the picture keeps the white of a new bitmap.
  if (kind == TTIFFPixelKind::YCbCr || kind == TTIFFPixelKind::None) return;
  if (stripOffsets_.empty()) return;
  const std::uint64_t width = width_;
  const std::uint64_t height = height_;
  // A three-sample RGB file that declares extra samples is read as colour
  // plus one extra sample per pixel, and its rows are sized for four samples.
  const std::uint64_t pixelBits = kind == TTIFFPixelKind::RGBExtra
                                      ? std::uint64_t{bitsPerSample_.empty() ? 1 : bitsPerSample_[0]} * 4
                                      : std::uint64_t{bitsPerPixel_};
  const std::uint64_t rowSize = (pixelBits * width + 7) / 8;
  if (rowSize == 0) return;

  RowConverter convert{};
  switch (kind) {
    case TTIFFPixelKind::RGB: convert.rows = samplesPerPixel_ == 4 ? StripRows::Rgbx : StripRows::Rgb; break;
    case TTIFFPixelKind::RGBExtra: convert.rows = StripRows::RgbExtra; break;
    case TTIFFPixelKind::CMYK: convert.rows = StripRows::Cmyk; break;
    case TTIFFPixelKind::Lab: convert.rows = StripRows::Lab; break;
    default:  // palette kinds
      convert.rows = kind == TTIFFPixelKind::Palette8 && bitsPerPixel_ == 16 ? StripRows::Grey16 : StripRows::Indices;
      break;
  }
  convert.width = static_cast<std::size_t>(width);
  convert.rowSize = static_cast<std::size_t>(rowSize);
  convert.predictor = predictor_ == 2;
  convert.predictorStride = samplesPerPixel_ == 3 ? 3 : samplesPerPixel_ == 4 ? 4 : 1;
  // 16-bit samples keep their most significant byte.
  convert.significant = bigEndian_ ? 0 : 1;

  const std::size_t stride = Bitmap.RowBytes();
  const bool inBitmap = convert.InBitmap(stride);
  // PackBits RGB expands with red and blue exchanged as it writes each
  // bitmap row, once.
  const bool packBitsSwapped =
      compression_ == kCompressionPackBits && convert.rows == StripRows::Rgb && !convert.predictor;
  ByteBuffer scratch;  // strip buffer
  ByteBuffer packed;   // stored bytes the source does not show in place

  // Without RowsPerStrip the strips share the rows evenly.
  const std::uint64_t evenRows = (height + stripOffsets_.size() - 1) / stripOffsets_.size();
  std::uint64_t row = 0;
  for (std::size_t j = 0; j < stripOffsets_.size() && row < height; ++j) {
    std::uint64_t rows = rowsPerStrip_.empty() ? evenRows : rowsPerStrip_[std::min(j, rowsPerStrip_.size() - 1)];
    // Rows past the picture would never be shown; do not allocate for them.
    rows = std::min(rows, height - row);
    const std::size_t stripSize = CheckedProduct(rows, rowSize);
    if (stripSize == 0) continue;
    const int first = static_cast<int>(row);
    row += rows;
    // Three routes: PackBits RGB straight into the rows; strips whose rows
    // are the bitmap's rows expanded there and converted in place; the rest
    // converted row by row from the file's bytes or from a strip buffer.
    if (packBitsSwapped) {
      const std::span<const std::uint8_t> data = ChunkBytes(source, j, packed);
      TPackBitsDecoder decoder(data.data(), data.size());
      std::uint8_t* dest = Bitmap.RowsForOverwrite(first, static_cast<int>(rows));
      if (stride == rowSize) {
        decoder.ReadSwapped(dest, stripSize);
      } else {
        for (std::uint64_t r = 0; r < rows; ++r) {
          decoder.ReadSwapped(dest + r * stride, convert.rowSize);
          std::memset(dest + r * stride + rowSize, 0xFF, stride - rowSize);  // padding as a white row has it
        }
      }
    } else if (inBitmap) {
      std::uint8_t* dest = Bitmap.RowsForOverwrite(first, static_cast<int>(rows));
      const std::uint8_t* inFile = convert.rows == StripRows::Rgb ? StripInView(source, j, stripSize, packed) : nullptr;
      if (inFile) {
        SwapRedBlue(inFile, dest, rows * width);  // one pass over the file's bytes
      } else {
        ExpandStrip(source, j, dest, stripSize, convert.rowSize, packed);
        convert.ConvertInPlace(dest, rows);
      }
    } else {
      // Uncompressed strips are converted from the file's bytes.
      const std::uint8_t* strip = StripInView(source, j, stripSize, packed);
      std::uint8_t* writable = nullptr;
      if (!strip) {
        if (scratch.size() < stripSize) ResizeBuffer(scratch, stripSize);
        ExpandStrip(source, j, scratch.data(), stripSize, convert.rowSize, packed);
        strip = writable = scratch.data();
      }
      for (std::uint64_t r = 0; r < rows; ++r) {
        if (writable) convert.PrepareRow(writable + r * rowSize);
        convert.Convert(strip + r * rowSize, Bitmap.RowForPixels(first + static_cast<int>(r)));
      }
    }
  }
}

// ---- the header's facts -----------------------------------------------------

namespace {

std::string CompressionName(std::uint32_t compression) {
  switch (compression) {
    case kCompressionNone: return "none";
    case kCompressionCcittRle: return "CCITT RLE";
    case kCompressionCcittFax3: return "CCITT fax 3";
    case kCompressionCcittFax4: return "CCITT fax 4";
    case kCompressionLzw: return "LZW";
    case kCompressionOldJpeg:
    case kCompressionJpeg: return "JPEG";
    case kCompressionDeflate:
    case kCompressionDeflateOld: return "Deflate";
    case kCompressionPackBits: return "PackBits";
    default: return "unknown (" + std::to_string(compression) + ")";
  }
}

// Photometric interpretations by number (0 to 8).
constexpr const char* kPhotometricNames[] = {"white is zero", "black is zero", "RGB", "palette", "transparency mask",
                                             "CMYK", "YCbCr", "", "CIE L*a*b*"};

}  // namespace

void DescribeTIFF(TByteSource& source, TFileFacts& facts) {
  TTIFFFile file;
  file.ReadDirectory(source);
  const auto has = [&](std::uint16_t tag) {
    return std::any_of(file.Entries().begin(), file.Entries().end(), [tag](const TIFDEntry& e) { return e.Tag == tag; });
  };
  facts.width = static_cast<int>(file.TagValue(kTagImageWidth));
  facts.height = static_cast<int>(file.TagValue(kTagImageLength));
  const int samples = has(kTagSamplesPerPixel) ? static_cast<int>(file.TagValue(kTagSamplesPerPixel)) : 1;
  // One width for every sample, or one per sample: their sum.
  std::vector<std::uint32_t> bits;
  file.ReadTagArray(kTagBitsPerSample, source, bits);
  // Summed wide: a damaged directory may claim any widths (the sum is capped).
  std::uint64_t total = 0;
  if (bits.size() > 1) {
    for (const std::uint32_t b : bits) total += b;
  } else {
    const std::uint64_t each = has(kTagBitsPerSample) ? file.TagValue(kTagBitsPerSample) : 1;
    total = each * static_cast<std::uint32_t>(samples);
  }
  facts.bitsPerPixel = static_cast<int>(std::min<std::uint64_t>(total, std::numeric_limits<int>::max()));
  facts.compression = CompressionName(has(kTagCompression) ? file.TagValue(kTagCompression) : std::uint32_t{kCompressionNone});
  facts.paletteEntries = 0;
  for (const TIFDEntry& e : file.Entries())
    if (e.Tag == kTagColorMap) {
      facts.paletteEntries = static_cast<int>(e.Count / 3);  // three values per entry
      break;
    }
  facts.frames = 0;
  facts.detail.clear();
  if (has(kTagPhotometric)) {
    const std::uint32_t photometric = file.TagValue(kTagPhotometric);
    if (photometric < std::size(kPhotometricNames)) facts.detail = kPhotometricNames[photometric];
  }
}

// ---- writing ----------------------------------------------------------------

void TTIFFFile::SetBitmap(const TBitmap& bitmap) {
  Bitmap.Assign(bitmap);
  byteOrder_ = 0x4949;
  version_ = 42;
  ifdOffset_ = 0;
  switch (Bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit: pixelKind_ = TTIFFPixelKind::Palette1; break;
    case TPixelFormat::pf4bit: pixelKind_ = TTIFFPixelKind::Palette4; break;
    case TPixelFormat::pf8bit: pixelKind_ = TTIFFPixelKind::Palette8; break;
    default: pixelKind_ = TTIFFPixelKind::RGB; break;
  }
  compression_ = kCompressionNone;
}

void TTIFFFile::SaveToStream(TStream& stream) {
  const std::uint32_t width = static_cast<std::uint32_t>(std::max(Bitmap.Width(), 0));
  const std::uint32_t height = static_cast<std::uint32_t>(std::max(Bitmap.Height(), 0));
  const bool palette = pixelKind_ == TTIFFPixelKind::Palette1 || pixelKind_ == TTIFFPixelKind::Palette4 ||
                       pixelKind_ == TTIFFPixelKind::Palette8;
  std::uint32_t bits = 8, n = 0, writtenWidth = width, bytesPerRow = 3 * width;
  if (pixelKind_ == TTIFFPixelKind::Palette1) {
    bits = 1, n = 2, writtenWidth = width / 8 * 8, bytesPerRow = writtenWidth / 8;
  } else if (pixelKind_ == TTIFFPixelKind::Palette4) {
    bits = 4, n = 16, writtenWidth = width / 4 * 4, bytesPerRow = writtenWidth / 2;
  } else if (pixelKind_ == TTIFFPixelKind::Palette8) {
    n = 256, bytesPerRow = width;
  }
  const std::size_t pixelBytes = CheckedProduct(bytesPerRow, height);
  constexpr char kSoftware[] = "QUARN-STUDIO";
  constexpr std::uint32_t kSoftwareLength = 12;
  // Head (two resolutions, the sample widths or a spare long, the name, the
  // colour map), rows, directory.
  tiff::FileLayout layout;
  tiff::StripPicture picture;
  picture.width = writtenWidth;
  picture.height = height;
  picture.bitsPerSample = bits;
  picture.samples = palette ? 1 : 3;
  // One-bit files are palette files too: the two-entry colour map keeps
  // their colours exact whatever the bitmap's palette is.
  picture.photometric = palette ? 3 : 2;
  picture.xResolution = layout.Place(8);
  picture.yResolution = layout.Place(8);
  picture.bitsPerSampleAt = layout.Place(palette ? 4 : 6);
  picture.software = layout.Place(kSoftwareLength);
  picture.softwareLength = kSoftwareLength;
  picture.colours = n;
  picture.colourMap = layout.Place(std::uint64_t{6} * n);
  const std::uint64_t headSize = layout.End();
  picture.pixels = layout.Place(pixelBytes);
  picture.pixelBytes = static_cast<std::uint32_t>(pixelBytes);
  const tiff::Directory directory = tiff::PictureDirectory(picture);
  // The file goes out in three pieces (head, rows, directory), so it never
  // has to exist whole in memory: the directory's place is known up front.
  ifdOffset_ = layout.Place(directory.Size());
  const std::uint64_t fileSize = layout.End();
  CheckBufferSize(fileSize);
  stream.ReserveAhead(fileSize);

  ByteBuffer head;
  head.reserve(headSize);
  tiff::ByteWriter w(head);
  tiff::AppendHeader(w, ifdOffset_);
  tiff::AppendResolution(w);
  tiff::AppendResolution(w);
  if (palette) {
    w.U32(0);
  } else {
    w.U16(8), w.U16(8), w.U16(8);
  }
  w.Bytes(kSoftware, kSoftwareLength);

  if (palette) {
    // The palette the pixels are shown with; entries it lacks are black.
    const TPalette& pal = Bitmap.EffectivePalette();
    const std::uint32_t scale = bits == 8 ? 256 : 257;
    for (int plane = 0; plane < 3; ++plane)
      for (std::uint32_t i = 0; i < n; ++i) {
        const TPaletteEntry e = i < pal.size() ? pal[i] : TPaletteEntry{};
        const std::uint8_t c = plane == 0 ? e.peRed : plane == 1 ? e.peGreen : e.peBlue;
        w.U16(c * scale);
      }
  }
  stream.WriteBuffer(head.data(), head.size());

  // Rows are read through the const side: a picture shared with the
  // caller's bitmap is not copied for writing.
  const TBitmap& source = Bitmap;
  if (palette) {
    for (std::uint32_t y = 0; y < height; ++y) stream.WriteBuffer(source.ScanLine(static_cast<int>(y)), bytesPerRow);
  } else if (bytesPerRow != 0) {
    // Rows are turned into RGB a block at a time, in a buffer that stays in
    // the cache.
    const std::uint32_t blockRows = std::max<std::uint32_t>(1, (256u << 10) / bytesPerRow);
    ByteBuffer block(std::size_t{std::min(blockRows, height)} * bytesPerRow);
    std::vector<std::uint8_t> bgra;
    if (Bitmap.PixelFormat() != TPixelFormat::pf24bit) ResizeBuffer(bgra, std::uint64_t{width} * 4);
    for (std::uint32_t first = 0; first < height; first += blockRows) {
      const std::uint32_t rows = std::min(blockRows, height - first);
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint8_t* line = source.ScanLine(static_cast<int>(first + r));
        std::uint8_t* d = block.data() + std::size_t{r} * bytesPerRow;
        if (Bitmap.PixelFormat() == TPixelFormat::pf24bit) {
          SwapRedBlue(line, d, width);
        } else {
          DecodeRowToBGRA(line, Bitmap.PixelFormat(), Bitmap.EffectivePalette(), static_cast<int>(width), bgra.data());
          for (std::uint32_t x = 0; x < width; ++x) {
            d[3 * x] = bgra[4 * x + 2];
            d[3 * x + 1] = bgra[4 * x + 1];
            d[3 * x + 2] = bgra[4 * x];
          }
        }
      }
      stream.WriteBuffer(block.data(), std::size_t{rows} * bytesPerRow);
    }
  }

  ByteBuffer ifd;
  ifd.reserve(directory.Size());
  tiff::ByteWriter t(ifd);
  directory.AppendTo(t);
  stream.WriteBuffer(ifd.data(), ifd.size());
}

void TTIFFFile::SaveToFile(const std::string& path) {
  // Straight to the file: no file-sized buffer.
  TFileWriteStream stream(path);
  SaveToStream(stream);
  stream.Close();
}

}  // namespace velbix
