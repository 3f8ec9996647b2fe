// Windows BMP reading (every published variant) and writing for TBitmap.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/bmp_header.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

#if __has_include(<sys/uio.h>) && __has_include(<unistd.h>)
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#define VELBIX_GATHER_WRITES 1
#else
#define VELBIX_GATHER_WRITES 0
#endif

namespace velbix {

namespace {

constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

[[noreturn]] void Invalid() { throw EInvalidGraphic("Bitmap image is not valid"); }

struct MaskField {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit MaskField(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  std::uint8_t Get(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint32_t c = (v & mask) >> shift;
    if (bits >= 8) return static_cast<std::uint8_t>(c >> (bits - 8));
    // Widen by repeating the top bits.
    std::uint32_t out = 0;
    int have = 0;
    while (have < 8) {
      out = (out << bits) | c;
      have += bits;
    }
    return static_cast<std::uint8_t>(out >> (have - 8));
  }
};

// Decodes run-length data into an index buffer of width x height (row 0 =
// first row in the file, i.e. bottom for bottom-up files). Pixels the data
// does not reach stay 0, as Windows leaves them.
void DecodeRle(const std::uint8_t* p, std::size_t n, bool rle4, int width, int height, std::uint8_t* idx) {
  std::size_t i = 0;
  int x = 0, y = 0;
  auto put = [&](unsigned v) {
    if (x < width && y < height) idx[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(v);
    ++x;
  };
  while (i + 1 < n && y < height) {
    const unsigned count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (unsigned k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? (value & 15) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return;
    } else if (value == 2) {  // delta
      if (i + 1 >= n) return;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a word
      const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
      if (i + bytes > n) return;
      for (unsigned k = 0; k < value; ++k) put(rle4 ? ((k & 1) ? (p[i + k / 2] & 15) : (p[i + k / 2] >> 4)) : p[i + k]);
      i += (bytes + 1) & ~std::size_t{1};
    }
  }
}

}  // namespace

TBmpHeader ReadBmpHeader(TByteSource& source) {
  const std::uint64_t start = source.Offset();
  const std::uint64_t n = source.Remaining();
  if (n < 14 + 12) Invalid();
  // The file header and as much of the info header as any field is read from.
  std::uint8_t d[14 + 56] = {};
  ByteBuffer scratch;
  const auto head = source.BytesAt(start, sizeof d, scratch);
  std::memcpy(d, head.data(), head.size());

  TBmpHeader hd;
  if (d[0] != 'B' || d[1] != 'M') Invalid();
  hd.offBits = GetU32LE(d + 10);
  hd.hdrSize = GetU32LE(d + 14);
  if (hd.hdrSize < 12 || 14 + static_cast<std::uint64_t>(hd.hdrSize) > n) Invalid();
  const std::uint8_t* h = d + 14;
  hd.core = hd.hdrSize == 12;
  if (hd.core) {
    hd.width = GetU16LE(h + 4);
    hd.height = static_cast<std::int16_t>(GetU16LE(h + 6));
    hd.bits = GetU16LE(h + 10);
  } else {
    if (hd.hdrSize < 16) Invalid();
    hd.width = static_cast<std::int32_t>(GetU32LE(h + 4));
    hd.height = static_cast<std::int32_t>(GetU32LE(h + 8));
    hd.bits = GetU16LE(h + 14);
    if (hd.hdrSize >= 20) hd.compression = GetU32LE(h + 16);
    if (hd.hdrSize >= 36) hd.clrUsed = GetU32LE(h + 32);
    if (hd.hdrSize >= 52) {
      hd.masks[0] = GetU32LE(h + 40);
      hd.masks[1] = GetU32LE(h + 44);
      hd.masks[2] = GetU32LE(h + 48);
    }
    if (hd.hdrSize >= 56) hd.masks[3] = GetU32LE(h + 52);
    // OS/2 2.x headers (sizes 16..64 other than the Windows ones) use other
    // compression codes; only uncompressed data is taken from them.
    const bool os2v2 = hd.hdrSize == 64 || (hd.hdrSize > 12 && hd.hdrSize < 40);
    if (os2v2 && hd.compression != BI_RGB) Invalid();
  }
  hd.topDown = hd.height < 0;
  if (hd.topDown) hd.height = -hd.height;
  if (hd.width <= 0 || hd.height <= 0 || hd.width > 0x7FFFFFFF || hd.height > 0x7FFFFFFF) Invalid();
  return hd;
}

void CheckBmpLayout(const TBmpHeader& hd) {
  const int bits = hd.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  if (hd.compression == BI_RLE8 && bits != 8) Invalid();
  if (hd.compression == BI_RLE4 && bits != 4) Invalid();
  const bool bitfields = hd.compression == BI_BITFIELDS || hd.compression == BI_ALPHABITFIELDS;
  if (bitfields && bits != 16 && bits != 32) Invalid();
  if (hd.compression > BI_BITFIELDS && hd.compression != BI_ALPHABITFIELDS) Invalid();
}

namespace {

// Calls row(fileRow, bytes) for each of `rows` stored rows of `rowBytes`
// from `offset` on, a block of rows at a time: in place for bytes in memory,
// else read into a block of about 256 KiB, which stays in the cache. A
// source that ends first is a read error.
template <typename RowFn>
void ForEachStoredRow(TByteSource& source, std::uint64_t offset, std::size_t rowBytes, int rows, RowFn row) {
  const int blockRows = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 18) / rowBytes, 1, rows));
  ByteBuffer block;
  for (int first = 0; first < rows; first += blockRows) {
    const int n = std::min(blockRows, rows - first);
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(n);
    const auto data = source.BytesAt(offset, bytes, block);
    if (data.size() != bytes) throw EReadError();
    for (int i = 0; i < n; ++i) row(first + i, data.data() + rowBytes * static_cast<std::size_t>(i));
    offset += bytes;
  }
}

// Rows stored bottom-up in a file: runs of rows of at least a block go
// straight from the file into the picture's memory, where the run's rows
// belong (in the file's order), and are then turned over in place: no
// buffer between file and rows.
template <typename RowsFn>
void ReadRowsTurnedOver(TByteSource& source, std::size_t rowBytes, int rows, RowsFn rowsForOverwrite) {
  const int run = static_cast<int>(std::clamp<std::size_t>((TByteSource::kBlock + rowBytes - 1) / rowBytes, 1, rows));
  ByteBuffer spare(rowBytes);
  for (int done = 0; done < rows;) {
    int n = std::min(run, rows - done);
    if (rows - done - n < run) n = rows - done;  // the last run takes the rest: no read below a block
    std::uint8_t* first = rowsForOverwrite(rows - done - n, n);
    source.ReadExact(first, rowBytes * static_cast<std::size_t>(n));
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
      std::uint8_t* a = first + rowBytes * static_cast<std::size_t>(i);
      std::uint8_t* b = first + rowBytes * static_cast<std::size_t>(j);
      std::memcpy(spare.data(), a, rowBytes);
      std::memcpy(a, b, rowBytes);
      std::memcpy(b, spare.data(), rowBytes);
    }
    done += n;
  }
}

}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
  // The stream is left at its end, as it was when its bytes were taken whole.
  TByteSource source(stream);
  try {
    LoadBmp(source, nullptr);
  } catch (...) {
    stream.Seek(0, SeekOrigin::End);
    throw;
  }
  stream.Seek(0, SeekOrigin::End);
}

void TBitmap::LoadFromSource(TByteSource& source) { LoadBmp(source, nullptr); }

void TBitmap::LoadBmp(TByteSource& source, const TPixelFormat* target) {
  // Offsets in the file count from its first byte, where the source stands now.
  const std::uint64_t start = source.Offset();
  const std::uint64_t n = source.Remaining();
  TBmpHeader hd = ReadBmpHeader(source);
  CheckPictureSize(hd.width, hd.height);
  CheckBmpLayout(hd);
  const std::int64_t width = hd.width, height = hd.height;
  const int bits = hd.bits;
  const std::uint32_t compression = hd.compression;
  const bool topDown = hd.topDown;
  std::uint32_t* const masks = hd.masks;
  const bool bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;

  ByteBuffer scratch;
  std::uint64_t pos = 14 + std::uint64_t{hd.hdrSize};
  if (bitfields && hd.hdrSize == 40) {  // masks follow the header
    const int count = compression == BI_ALPHABITFIELDS ? 4 : 3;
    if (pos + 4u * count > n) Invalid();
    const auto m = source.BytesAt(start + pos, 4u * count, scratch);
    for (int i = 0; i < count; ++i) masks[i] = GetU32LE(m.data() + 4 * i);
    pos += 4u * count;
  }
  if (!bitfields) {
    masks[3] = 0;
    if (bits == 16) {
      masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (bits >= 24) {
      masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
    }
  }

  TPalette palette;
  if (bits <= 8) {
    std::uint32_t count = hd.clrUsed == 0 ? (1u << bits) : std::min<std::uint32_t>(hd.clrUsed, 256);
    const std::size_t entry = hd.core ? 3 : 4;
    // A table cut short by the pixel offset or the file keeps what is there.
    std::uint64_t tableEnd = n;
    if (hd.offBits >= pos && hd.offBits <= n) tableEnd = hd.offBits;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, (tableEnd - std::min(tableEnd, pos)) / entry));
    const auto table = source.BytesAt(start + pos, count * entry, scratch);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = table.data() + i * entry;
      palette.push_back({e[2], e[1], e[0], 0});
    }
    pos += count * entry;
    if (palette.empty()) palette = DefaultPalette(bits == 1 ? TPixelFormat::pf1bit : bits == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit);
  }
  if (hd.offBits >= 14 + hd.hdrSize && hd.offBits < n) pos = hd.offBits;
  if (pos > n) Invalid();

  TPixelFormat format;
  if (bits == 1) format = TPixelFormat::pf1bit;
  else if (bits == 4) format = TPixelFormat::pf4bit;
  else if (bits == 8) format = TPixelFormat::pf8bit;
  else if (bits == 24) format = TPixelFormat::pf24bit;
  else if (bits == 16) {
    if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F) format = TPixelFormat::pf15bit;
    else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x1F) format = TPixelFormat::pf16bit;
    else format = TPixelFormat::pf24bit;
  } else {
    format = TPixelFormat::pf32bit;
  }

  const std::size_t srcRow = RowBytesFor(width, bits);
  const bool rle = compression == BI_RLE4 || compression == BI_RLE8;
  // Reject before allocating when the data cannot possibly fill the picture's
  // rows: a short uncompressed file is damaged, not a huge picture.
  if (!rle && CheckedProduct(srcRow, static_cast<std::uint64_t>(height)) > n - pos) Invalid();
  const bool maskedRows = !rle && ((format == TPixelFormat::pf24bit && bits == 16) ||
                                   (bits == 32 && (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF)));
  // A caller that wants 32-bit pixels gets 24-bit rows widened as they are
  // read, and 32-bit rows as they are: no picture of the file's own depth
  // first. Other depths are read as they are and converted by the caller.
  const int targetBits = target ? BitsPerPixelOf(*target) : 0;
  const bool copiedRows = !rle && !maskedRows;
  const bool widen = copiedRows && bits == 24 && targetBits == 32;
  const TPixelFormat made = copiedRows && (widen || (bits == 32 && targetBits == 32)) ? *target : format;

  TBitmap result;
  result.SetPalette(palette);
  result.format_ = made;
  result.Reallocate(static_cast<int>(width), static_cast<int>(height), made, false);
  const int w = static_cast<int>(width), hgt = static_cast<int>(height);
  // Every branch below writes all pixels of a row: only its padding is
  // painted white first, not the whole row.
  auto dstRow = [&](int fileRow) { return result.RowForPixels(topDown ? fileRow : hgt - 1 - fileRow); };
  source.Seek(start + pos);

  if (rle) {
    // The run-length data in one piece: in place for memory.
    const auto data = source.Rest(scratch);
    std::vector<std::uint8_t> idx;
    ResizeBuffer(idx, CheckedProduct(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(hgt)));
    DecodeRle(data.data(), data.size(), compression == BI_RLE4, w, hgt, idx.data());
    for (int r = 0; r < hgt; ++r) {
      std::uint8_t* out = dstRow(r);
      const std::uint8_t* in = idx.data() + static_cast<std::size_t>(r) * w;
      if (bits == 8) {
        std::memcpy(out, in, static_cast<std::size_t>(w));
      } else {
        std::memset(out, 0, result.RowBytes());
        for (int x = 0; x < w; ++x) out[x >> 1] |= static_cast<std::uint8_t>((in[x] & 15) << ((x & 1) ? 0 : 4));
      }
    }
  } else if (format == TPixelFormat::pf24bit && bits == 16) {
    const MaskField r(masks[0]), g(masks[1]), b(masks[2]);
    ForEachStoredRow(source, start + pos, srcRow, hgt, [&](int row, const std::uint8_t* in) {
      std::uint8_t* out = dstRow(row);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = GetU16LE(in + 2 * x);
        out[3 * x] = b.Get(v);
        out[3 * x + 1] = g.Get(v);
        out[3 * x + 2] = r.Get(v);
      }
    });
  } else if (maskedRows) {
    const MaskField r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    ForEachStoredRow(source, start + pos, srcRow, hgt, [&](int row, const std::uint8_t* in) {
      std::uint8_t* out = dstRow(row);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = GetU32LE(in + 4 * x);
        out[4 * x] = b.Get(v);
        out[4 * x + 1] = g.Get(v);
        out[4 * x + 2] = r.Get(v);
        out[4 * x + 3] = a.Get(v);
      }
    });
  } else if (widen) {
    ForEachStoredRow(source, start + pos, srcRow, hgt, [&](int row, const std::uint8_t* in) {
      WidenBgrRow(in, result.RowsForOverwrite(topDown ? row : hgt - 1 - row, 1), w);
    });
  } else if (topDown) {
    // The file's rows are the bitmap's rows, padding included, in the same
    // order: one read (straight from a file) fills them all.
    source.ReadExact(result.RowsForOverwrite(0, hgt), srcRow * static_cast<std::size_t>(hgt));
  } else if (!source.InMemory().empty()) {
    for (int row = 0; row < hgt; ++row) source.ReadExact(result.RowsForOverwrite(hgt - 1 - row, 1), srcRow);
  } else {
    ReadRowsTurnedOver(source, srcRow, hgt, [&](int first, int count) { return result.RowsForOverwrite(first, count); });
  }
  *this = std::move(result);
}

void TBitmap::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  LoadBmp(source, nullptr);
}

void TBitmap::LoadFromFile(const std::string& path, TPixelFormat format) {
  TByteSource source = TByteSource::File(path);
  LoadBmp(source, &format);
  SetPixelFormat(format);
}

std::vector<std::uint8_t> TBitmap::BmpFileHead() const {
  const int bits = BitsPerPixel();
  const bool bitfields = format_ == TPixelFormat::pf16bit || (format_ == TPixelFormat::pfDevice && bits == 16);
  const TPalette& pal = bits <= 8 ? EffectivePalette() : palette_;
  const std::size_t colours = bits <= 8 ? std::min<std::size_t>(pal.size(), std::size_t{1} << bits) : 0;
  const std::size_t tableBytes = bitfields ? 12 : colours * 4;
  const std::size_t imageBytes = row_bytes_ * static_cast<std::size_t>(height_);
  const std::uint64_t fileSize = 14 + 40 + tableBytes + static_cast<std::uint64_t>(imageBytes);

  std::vector<std::uint8_t> head(14 + 40 + tableBytes, 0);
  std::uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  PutU32LE(p + 2, static_cast<std::uint32_t>(fileSize));
  PutU32LE(p + 10, static_cast<std::uint32_t>(14 + 40 + tableBytes));
  std::uint8_t* ih = p + 14;
  PutU32LE(ih, 40);
  PutU32LE(ih + 4, static_cast<std::uint32_t>(width_));
  PutU32LE(ih + 8, static_cast<std::uint32_t>(height_));
  PutU16LE(ih + 12, 1);
  PutU16LE(ih + 14, static_cast<std::uint16_t>(bits));
  PutU32LE(ih + 16, bitfields ? BI_BITFIELDS : BI_RGB);
  PutU32LE(ih + 20, static_cast<std::uint32_t>(imageBytes));
  PutU32LE(ih + 32, static_cast<std::uint32_t>(colours));
  std::uint8_t* t = ih + 40;
  if (bitfields) {
    PutU32LE(t, 0xF800);
    PutU32LE(t + 4, 0x07E0);
    PutU32LE(t + 8, 0x001F);
  } else {
    for (std::size_t i = 0; i < colours; ++i) {
      t[4 * i] = pal[i].peBlue;
      t[4 * i + 1] = pal[i].peGreen;
      t[4 * i + 2] = pal[i].peRed;
      t[4 * i + 3] = 0;
    }
  }
  return head;
}

void TBitmap::SaveToStream(TStream& stream) const {
  if (Empty()) return;  // an empty bitmap writes nothing
  const std::vector<std::uint8_t> head = BmpFileHead();
  stream.ReserveAhead(head.size() + row_bytes_ * static_cast<std::uint64_t>(height_));
  stream.WriteBuffer(head.data(), head.size());
  for (int r = height_ - 1; r >= 0; --r) stream.WriteBuffer(ScanLine(r), row_bytes_);
}

#if VELBIX_GATHER_WRITES
namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all of `parts`, however the system splits the work.
bool WriteAll(int fd, std::vector<iovec>& parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
    const ssize_t done = ::writev(fd, parts.data() + first, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (done == 0) return false;
    auto left = static_cast<std::size_t>(done);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left != 0) {
      parts[first].iov_base = static_cast<std::uint8_t*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

}  // namespace
#endif

void TBitmap::SaveToFile(const std::string& path) const {
#if VELBIX_GATHER_WRITES
  // The head, then the rows bottom-up straight from the pixels, gathered
  // into a few calls: no buffer in between and no copy but the system's.
  // A file that is already empty (a fresh temporary one) is not truncated:
  // on some file systems a truncation to nothing makes the close push the
  // whole file out to the disk, which a file that lives for a moment never
  // needs.
  FdCloser f;
  f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (f.fd < 0) throw EInOutError("Cannot create file \"" + path + "\"", errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(f.fd, 0) != 0))
    throw EInOutError("Cannot create file \"" + path + "\"", errno);
  if (!Empty()) {
    const std::vector<std::uint8_t> head = BmpFileHead();
    const std::uint8_t* bits = Bits();  // rows still to be painted white are painted now
    // At most one call's worth of rows described at a time: a tall, narrow
    // picture must not need a description larger than its pixels.
    const std::size_t batch = std::min<std::size_t>(IOV_MAX, static_cast<std::size_t>(height_) + 1);
    std::vector<iovec> parts;
    parts.reserve(batch);
    parts.push_back({const_cast<std::uint8_t*>(head.data()), head.size()});
    for (int r = height_ - 1; r >= 0; --r) {
      parts.push_back({const_cast<std::uint8_t*>(bits + row_bytes_ * static_cast<std::size_t>(r)), row_bytes_});
      if (parts.size() == batch || r == 0) {
        if (!WriteAll(f.fd, parts)) throw EInOutError("Cannot write file \"" + path + "\"", errno);
        parts.clear();
      }
    }
  }
  const int fd = std::exchange(f.fd, -1);
  if (::close(fd) != 0) throw EInOutError("Cannot write file \"" + path + "\"", errno);
#else
  // Straight to the file, row by row: no file-sized buffer in between.
  TFileWriteStream s(path);
  SaveToStream(s);
  s.Close();
#endif
}

}  // namespace velbix
