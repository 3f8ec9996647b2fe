// The TIFF reader's general decoder: strips or tiles, chunky or planar
// samples, LZW, Deflate and JPEG data, samples of 1 to 32 bits.
#include <algorithm>
#include <cstring>
#include <new>

#include "formats/gfx_compression.h"
#include "formats/gfx_tiff.h"
#include "formats/gfx_tiff_jpeg.h"
#include "formats/tiff_directory.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/gfx_basedef.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace velbix {

using namespace tiff;  // compression schemes

namespace {

// Text of every refusal raised in this file for strip or tile data that is missing, short or
// cannot be expanded.
const char* const kErrData = "TIFF: Damaged strip or tile data";

// Mirrors the bit order of a byte by swapping nibbles, then bit pairs, then single bits: 0x01
// becomes 0x80 and 0xC2 becomes 0x43. Files with fill order 2 pass through it, so the unpacker
// below always reads bits most significant first.
std::uint8_t ReverseBits(std::uint8_t b) {
  b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Horizontal differencing on samples of `bytes` bytes (1, 2 or 4) in the
// file's byte order: each sample is the sum of the differences before it in
// its own position of the pixel.
void UndoPredictorWide(std::uint8_t* row, std::size_t samples, std::size_t stride, std::size_t bytes, bool bigEndian) {
  // One-byte samples need no byte order: each adds the sample `stride` places before it, wrapping
  // at 256. With stride 3, the row 10,20,30,5,5,5 becomes 10,20,30,15,25,35.
  if (bytes == 1) {
    for (std::size_t i = stride; i < samples; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - stride]);
    return;
  }
  // Reads sample i in the file's byte order; any width other than 2 is read as 4 bytes.
  const auto get = [&](std::size_t i) -> std::uint32_t {
    const std::uint8_t* p = row + i * bytes;
    if (bytes == 2) return bigEndian ? GetU16BE(p) : GetU16LE(p);
    return bigEndian ? GetU32BE(p) : GetU32LE(p);
  };
  // Writes back in the same byte order; a 16-bit sum keeps only its low 16 bits, so it wraps like
  // the file's own arithmetic.
  const auto put = [&](std::size_t i, std::uint32_t v) {
    std::uint8_t* p = row + i * bytes;
    if (bytes == 2) {
      if (bigEndian)
        p[0] = static_cast<std::uint8_t>(v >> 8), p[1] = static_cast<std::uint8_t>(v);
      else
        PutU16LE(p, static_cast<std::uint16_t>(v));
    } else if (bigEndian) {
      for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
    } else {
      PutU32LE(p, v);
    }
  };
  // Going left to right matters: sample i - stride is already restored when sample i is summed, so
  // each sample gets the running sum of its position.
  for (std::size_t i = stride; i < samples; ++i) put(i, get(i) + get(i - stride));
}

}  // namespace

// Clamps chunk j to what the source holds. An offset past the end gives nothing. Without a byte
// count for j, everything from the offset to the end is used. A declared count beyond the end is
// cut: with size 1000, offset 900 and a declared 300, 100 bytes are returned.
std::span<const std::uint8_t> TTIFFFile::ChunkBytes(TByteSource& source, std::size_t j, ByteBuffer& holder) const {
  const std::uint64_t dataSize = source.Size();
  const std::uint64_t offset = stripOffsets_[j];
  const std::uint64_t available = offset < dataSize ? dataSize - offset : 0;
  const std::uint64_t declared = haveByteCounts_ && j < stripByteCounts_.size() ? stripByteCounts_[j] : available;
  const std::size_t count = static_cast<std::size_t>(std::min(declared, available));
  // Empty means no data: expansion refuses it, while stored and PackBits chunks read as zeros.
  if (count == 0) return {};
  return source.BytesAt(offset, count, holder);
}

void TTIFFFile::ExpandChunk(const std::uint8_t* data, std::size_t count, std::uint8_t* dest, std::size_t capacity,
                            std::size_t width, std::size_t rows, std::size_t components) const {
  // A chunk with no output is accepted even with no data.
  if (capacity == 0) return;
  // Every other chunk must supply some bytes.
  if (count == 0) throw EGraphicFormat(kErrData);
  std::size_t written = 0;
  bool ok = false;
  switch (compression_) {
    case kCompressionLzw:
      // A chunk that could not hold its rows even at the best possible ratio
      // is refused before any work is spent on it.
      if (capacity > MaxLZWOutput(count)) throw EGraphicFormat(kErrData);
      ok = DecodeLZW(data, count, dest, capacity, written);
      break;
    case kCompressionDeflate:
    case kCompressionDeflateOld:
      if (capacity > MaxDeflateOutput(count)) throw EGraphicFormat(kErrData);
      ok = DecodeDeflate(data, count, dest, capacity, written);
      break;
    case kCompressionJpeg: {
      // One sample is grey, photometric 6 is YCbCr, anything else RGB. The JPEG decoder writes
      // straight into `dest` and does its own checks, so the byte count test below is not reached.
      const TTIFFJpegColour colour = samplesPerPixel_ == 1  ? TTIFFJpegColour::Grey
                                     : photometric_ == 6    ? TTIFFJpegColour::YCbCr
                                                            : TTIFFJpegColour::RGB;
      DecodeTiffJpeg(jpegTables_.data(), jpegTables_.size(), data, count, colour, width, rows, components, dest);
      return;
    }
    // Any other scheme leaves `ok` false and is refused below.
    default:
      break;
  }
  // Short output is refused as well, because the chunk buffer is not cleared and bytes past
  // `written` would hold whatever was there.
  if (!ok || written < capacity) throw EGraphicFormat(kErrData);
}

void TTIFFFile::DecodeChunks(TByteSource& source) {
  // JPEG YCbCr data comes out of the decoder already as RGB, so it is converted as RGB.
  const TTIFFPixelKind kind =
      compression_ == kCompressionJpeg && pixelKind_ == TTIFFPixelKind::YCbCr ? TTIFFPixelKind::RGB : pixelKind_;
  const std::uint64_t width = width_;
  const std::uint64_t height = height_;
  const std::uint64_t spp = samplesPerPixel_;
  // Only the first sample's width is used; with no table, samples are 1 bit.
  const std::uint32_t bits = bitsPerSample_.empty() ? 1 : bitsPerSample_[0];
  // With planar layout 2, each sample has its own series of chunks with one sample per pixel;
  // otherwise every chunk carries all samples.
  const std::uint64_t planes = planar_ == 2 ? spp : 1;
  const std::uint64_t perChunk = planes > 1 ? 1 : spp;

  // Strips span the full width. Rows per strip that is 0 or absent gives one strip for the whole
  // height.
  std::uint64_t chunkW = width, chunkH = height;
  if (tiled_) {
    chunkW = tileWidth_;
    chunkH = tileLength_;
  } else if (!rowsPerStrip_.empty() && rowsPerStrip_[0] != 0) {
    chunkH = std::min<std::uint64_t>(rowsPerStrip_[0], height);
  }
  // Ceiling division: width 100 with 64-wide tiles gives 2 across. Chunks are numbered plane by
  // plane, row by row within a plane.
  const std::uint64_t across = (width + chunkW - 1) / chunkW;
  const std::uint64_t down = (height + chunkH - 1) / chunkH;
  const std::uint64_t perPlane = across * down;
  // Every chunk needs an offset entry before any decoding starts.
  if (stripOffsets_.size() < perPlane * planes) throw EGraphicFormat(kErrData);
  // Chunk rows are padded to whole bytes: 10 one-bit samples take 2 bytes.
  const std::uint64_t chunkRowBits = chunkW * bits * perChunk;
  const std::size_t chunkRowBytes = CheckedProduct((chunkRowBits + 7) / 8, 1);

  // The whole picture as one byte per sample: indices for one-sample
  // pictures, the most significant byte of each colour sample otherwise.
  std::vector<std::uint8_t> work;
  ResizeBuffer(work, CheckedProduct(CheckedProduct(width, height), spp));
  // Every byte of a chunk's buffer is written before it is read (the
  // expansion fills it or refuses it; stored and PackBits data are padded
  // with zeros), so it is not cleared first: a tile declared far wider than
  // the picture costs nothing until its data is expanded.
  ByteBuffer chunk;
  ByteBuffer holder;
  std::vector<std::uint8_t> reversed;
  // Samples of 8, 16 or 32 bits keep only their most significant byte. That byte comes first in
  // Motorola files and last in Intel ones. Sub-byte samples keep their `bits` low bits.
  const std::size_t sampleBytes = bits >= 8 ? bits / 8 : 1;
  const std::size_t high = bigEndian_ ? 0 : sampleBytes - 1;
  const std::uint32_t mask = bits >= 8 ? 0xFFu : (1u << bits) - 1;

  for (std::uint64_t plane = 0; plane < planes; ++plane)
    for (std::uint64_t cy = 0; cy < down; ++cy)
      for (std::uint64_t cx = 0; cx < across; ++cx) {
        const std::size_t j = static_cast<std::size_t>(plane * perPlane + cy * across + cx);
        const std::uint64_t top = cy * chunkH, left = cx * chunkW;
        // Edge chunks are clipped to the picture. With height 100 and 64-row chunks, the second
        // row of chunks has 36 rows. The rows still keep the full chunk width in bytes.
        const std::uint64_t rows = std::min(chunkH, height - top);
        const std::uint64_t cols = std::min(chunkW, width - left);
        const std::size_t need = CheckedProduct(chunkRowBytes, rows);
        const std::span<const std::uint8_t> stored = ChunkBytes(source, j, holder);
        const std::uint8_t* data = stored.data();
        const std::size_t count = stored.size();
        // A copy is made because the stored bytes may be the source's own memory, which is
        // read-only here.
        if (fillOrder_ == 2 && count > 0) {
          ResizeBuffer(reversed, count);
          for (std::size_t i = 0; i < count; ++i) reversed[i] = ReverseBits(data[i]);
          data = reversed.data();
        }
        // The buffer only grows, so a later smaller chunk reuses it.
        if (chunk.size() < need) {
          CheckBufferSize(need);
          try {
            chunk.resize(need);
          } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
          }
        }
        std::uint8_t* buf = chunk.data();
        if (compression_ == kCompressionNone || compression_ == kCompressionPackBits) {
          // As for strips: bytes the file does not supply read as zeros.
          std::size_t got = 0;
          if (compression_ == kCompressionNone) {
            got = std::min(count, need);
            if (got) std::memcpy(buf, data, got);
          } else if (count) {
            got = DecodePackBits(data, count, buf, need);
          }
          std::memset(buf + got, 0, need - got);
        } else {
          ExpandChunk(data, count, buf, need, static_cast<std::size_t>(chunkW), static_cast<std::size_t>(rows),
                      static_cast<std::size_t>(perChunk));
        }
        for (std::uint64_t r = 0; r < rows; ++r) {
          std::uint8_t* src = buf + r * chunkRowBytes;
          // The predictor runs over the whole chunk row, including columns past the picture's
          // edge. Differences start at the chunk's left edge, so they are undone before clipping.
          if (predictor_ == 2)
            UndoPredictorWide(src, static_cast<std::size_t>(chunkW * perChunk), static_cast<std::size_t>(perChunk),
                              sampleBytes, bigEndian_);
          // Adding `plane` selects the sample's slot within each pixel when the picture is planar.
          std::uint8_t* dst = work.data() + ((top + r) * width + left) * spp + plane;
          const std::size_t n = static_cast<std::size_t>(cols * perChunk);
          if (bits == 8 && planes == 1) {
            std::memcpy(dst, src, n);
          } else if (bits >= 8) {
            // For 16-bit Intel data the stored bytes 34 12 give `high` 1, so 0x12 is kept.
            const std::size_t step = planes > 1 ? static_cast<std::size_t>(spp) : 1;
            for (std::size_t i = 0; i < n; ++i) dst[i * step] = src[i * sampleBytes + high];
          } else {
            // Sub-byte samples are read most significant first. For 2-bit samples, i = 5 starts at
            // bit 10: byte 1, shifted right by 8 - 2 - 2 = 4.
            for (std::size_t i = 0; i < n; ++i) {
              const std::size_t bit = i * bits;
              dst[i] = static_cast<std::uint8_t>((src[bit / 8] >> (8 - bits - bit % 8)) & mask);
            }
          }
        }
      }

  // Converts the one-byte-per-sample picture into the bitmap's rows. One-bit indices are packed
  // high bit first and 4-bit indices high nibble first. Colour is stored blue, green, red, and
  // Lab's a and b are signed.
  const std::size_t w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* s = work.data() + y * w * spp;
    std::uint8_t* line = Bitmap.ScanLine(static_cast<int>(y));
    switch (kind) {
      case TTIFFPixelKind::Palette1:
        std::memset(line, 0, (w + 7) / 8);
        for (std::size_t x = 0; x < w; ++x) line[x / 8] |= static_cast<std::uint8_t>((s[x] & 1) << (7 - x % 8));
        break;
      case TTIFFPixelKind::Palette4:
        std::memset(line, 0, (w + 1) / 2);
        for (std::size_t x = 0; x < w; ++x) line[x / 2] |= static_cast<std::uint8_t>((s[x] & 15) << (x % 2 ? 0 : 4));
        break;
      case TTIFFPixelKind::Palette8:
        std::memcpy(line, s, w);
        break;
      case TTIFFPixelKind::RGB:
        for (std::size_t x = 0; x < w; ++x, s += spp) {
          line[3 * x] = s[2];
          line[3 * x + 1] = s[1];
          line[3 * x + 2] = s[0];
        }
        break;
      case TTIFFPixelKind::CMYK:
        for (std::size_t x = 0; x < w; ++x, s += spp) {
          const TRGBTriple c = CMYKToRGB(s[0], s[1], s[2], s[3]);
          line[3 * x] = c.Blue;
          line[3 * x + 1] = c.Green;
          line[3 * x + 2] = c.Red;
        }
        break;
      case TTIFFPixelKind::Lab:
        for (std::size_t x = 0; x < w; ++x, s += spp) {
          const TRGBTriple c = LabToRGB(s[0], static_cast<std::int8_t>(s[1]), static_cast<std::int8_t>(s[2]));
          line[3 * x] = c.Blue;
          line[3 * x + 1] = c.Green;
          line[3 * x + 2] = c.Red;
        }
        break;
      default:
        return;  // refused before decoding
    }
  }
}

}  // namespace velbix
