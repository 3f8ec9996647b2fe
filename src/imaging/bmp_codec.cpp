// Windows BMP reading (every published variant) and writing for TBitmap.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/TBitmap.h"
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

void TBitmap::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  const std::int64_t avail = stream.Size() - start;
  if (avail < 14 + 12) Invalid();
  // Memory streams are read in place; other streams are read into a buffer once.
  std::vector<std::uint8_t> buf;
  const std::uint8_t* d;
  if (const auto mem = stream.ContiguousBytes(); !mem.empty()) {
    d = mem.data() + start;
    stream.Seek(0, SeekOrigin::End);
  } else {
    ResizeBuffer(buf, static_cast<std::uint64_t>(avail));
    stream.ReadBuffer(buf.data(), buf.size());
    d = buf.data();
  }
  const std::size_t n = static_cast<std::size_t>(avail);

  if (d[0] != 'B' || d[1] != 'M') Invalid();
  const std::uint32_t offBits = GetU32LE(d + 10);
  const std::uint32_t hdrSize = GetU32LE(d + 14);
  if (hdrSize < 12 || 14 + static_cast<std::uint64_t>(hdrSize) > n) Invalid();
  const std::uint8_t* h = d + 14;

  std::int64_t width, height;
  int bits;
  std::uint32_t compression = BI_RGB, clrUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};
  bool core = hdrSize == 12;
  if (core) {
    width = GetU16LE(h + 4);
    height = static_cast<std::int16_t>(GetU16LE(h + 6));
    bits = GetU16LE(h + 10);
  } else {
    if (hdrSize < 16) Invalid();
    width = static_cast<std::int32_t>(GetU32LE(h + 4));
    height = static_cast<std::int32_t>(GetU32LE(h + 8));
    bits = GetU16LE(h + 14);
    if (hdrSize >= 20) compression = GetU32LE(h + 16);
    if (hdrSize >= 36) clrUsed = GetU32LE(h + 32);
    if (hdrSize >= 52) {
      masks[0] = GetU32LE(h + 40);
      masks[1] = GetU32LE(h + 44);
      masks[2] = GetU32LE(h + 48);
    }
    if (hdrSize >= 56) masks[3] = GetU32LE(h + 52);
    // OS/2 2.x headers (sizes 16..64 other than the Windows ones) use other
    // compression codes; only uncompressed data is taken from them.
    const bool os2v2 = hdrSize == 64 || (hdrSize > 12 && hdrSize < 40) ;
    if (os2v2 && compression != BI_RGB) Invalid();
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) Invalid();
  CheckPictureSize(width, height);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  if (compression == BI_RLE8 && bits != 8) Invalid();
  if (compression == BI_RLE4 && bits != 4) Invalid();
  const bool bitfields = compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS;
  if (bitfields && bits != 16 && bits != 32) Invalid();
  if (compression > BI_BITFIELDS && compression != BI_ALPHABITFIELDS) Invalid();

  std::size_t pos = 14 + hdrSize;
  if (bitfields && hdrSize == 40) {  // masks follow the header
    const int count = compression == BI_ALPHABITFIELDS ? 4 : 3;
    if (pos + 4u * count > n) Invalid();
    for (int i = 0; i < count; ++i) masks[i] = GetU32LE(d + pos + 4 * i);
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
    std::uint32_t count = clrUsed == 0 ? (1u << bits) : std::min<std::uint32_t>(clrUsed, 256);
    const std::size_t entry = core ? 3 : 4;
    // A table cut short by the pixel offset or the file keeps what is there.
    std::size_t tableEnd = n;
    if (offBits >= pos && offBits <= n) tableEnd = offBits;
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, (tableEnd - std::min(tableEnd, pos)) / entry));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = d + pos + i * entry;
      palette.push_back({e[2], e[1], e[0], 0});
    }
    pos += count * entry;
    if (palette.empty()) palette = DefaultPalette(bits == 1 ? TPixelFormat::pf1bit : bits == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit);
  }
  if (offBits >= 14 + hdrSize && offBits < n) pos = offBits;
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

  TBitmap result;
  result.SetPalette(palette);
  result.format_ = format;
  result.Reallocate(static_cast<int>(width), static_cast<int>(height), format, false);
  const int w = static_cast<int>(width), hgt = static_cast<int>(height);
  // Every branch below writes all pixels of a row: only its padding is
  // painted white first, not the whole row.
  auto dstRow = [&](int fileRow) { return result.RowForPixels(topDown ? fileRow : hgt - 1 - fileRow); };

  if (rle) {
    std::vector<std::uint8_t> idx;
    ResizeBuffer(idx, CheckedProduct(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(hgt)));
    DecodeRle(d + pos, n - pos, compression == BI_RLE4, w, hgt, idx.data());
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
    for (int row = 0; row < hgt; ++row) {
      const std::uint8_t* in = d + pos + static_cast<std::size_t>(row) * srcRow;
      std::uint8_t* out = dstRow(row);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = GetU16LE(in + 2 * x);
        out[3 * x] = b.Get(v);
        out[3 * x + 1] = g.Get(v);
        out[3 * x + 2] = r.Get(v);
      }
    }
  } else if (bits == 32 && (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF)) {
    const MaskField r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    for (int row = 0; row < hgt; ++row) {
      const std::uint8_t* in = d + pos + static_cast<std::size_t>(row) * srcRow;
      std::uint8_t* out = dstRow(row);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = GetU32LE(in + 4 * x);
        out[4 * x] = b.Get(v);
        out[4 * x + 1] = g.Get(v);
        out[4 * x + 2] = r.Get(v);
        out[4 * x + 3] = a.Get(v);
      }
    }
  } else {
    // Same depth: the file's rows are the bitmap's rows, padding included.
    for (int row = 0; row < hgt; ++row) {
      const int target = topDown ? row : hgt - 1 - row;
      std::memcpy(result.RowsForOverwrite(target, 1), d + pos + static_cast<std::size_t>(row) * srcRow, srcRow);
    }
  }
  *this = std::move(result);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool TBitmap::LoadPlainFile(const std::string& path, const TPixelFormat* target) {
  // The common files (Windows headers, uncompressed, 1/4/8/24/32 bits) are
  // read row by row straight into the pixels: no file-sized buffer and no
  // second copy. Anything else, and anything odd, goes the general way,
  // which also gives the errors; so does a file this cannot open.
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long fileSize = std::ftell(f.get());
  if (fileSize < 54) return false;
  std::rewind(f.get());
  std::uint8_t head[14 + 124 + 256 * 4];
  const std::size_t headBytes = std::min<std::size_t>(sizeof head, static_cast<std::size_t>(fileSize));
  if (std::fread(head, 1, headBytes, f.get()) != headBytes) return false;
  const std::uint64_t n = static_cast<std::uint64_t>(fileSize);

  if (head[0] != 'B' || head[1] != 'M') return false;
  const std::uint32_t offBits = GetU32LE(head + 10);
  const std::uint32_t hdrSize = GetU32LE(head + 14);
  if (hdrSize != 40 && hdrSize != 108 && hdrSize != 124) return false;
  const std::uint8_t* h = head + 14;
  const std::int64_t width = static_cast<std::int32_t>(GetU32LE(h + 4));
  std::int64_t height = static_cast<std::int32_t>(GetU32LE(h + 8));
  const int bits = GetU16LE(h + 14);
  const std::uint32_t compression = GetU32LE(h + 16);
  const std::uint32_t clrUsed = GetU32LE(h + 32);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (compression != BI_RGB || width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  // The pixels must start past the header and table, within what was read of
  // the head, and the file must hold every row.
  std::size_t pos = 14 + hdrSize;
  if (offBits < pos || offBits > headBytes || offBits >= n) return false;
  const std::uint64_t srcRow = RowBytesFor(width, bits);
  if (srcRow == 0 || (n - offBits) / srcRow < static_cast<std::uint64_t>(height)) return false;
  CheckPictureSize(width, height);

  TPalette palette;
  if (bits <= 8) {
    // As the general reader: the table ends at the pixels.
    std::uint32_t count = clrUsed == 0 ? (1u << bits) : std::min<std::uint32_t>(clrUsed, 256);
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, (offBits - pos) / 4));
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = head + pos + 4 * i;
      palette.push_back({e[2], e[1], e[0], 0});
    }
    if (palette.empty())
      palette = DefaultPalette(bits == 1 ? TPixelFormat::pf1bit : bits == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit);
  }
  const TPixelFormat format = bits == 1   ? TPixelFormat::pf1bit
                              : bits == 4 ? TPixelFormat::pf4bit
                              : bits == 8 ? TPixelFormat::pf8bit
                              : bits == 24 ? TPixelFormat::pf24bit
                                           : TPixelFormat::pf32bit;
  // A caller that wants 32-bit pixels gets 24-bit rows widened as they are
  // read, and 32-bit rows as they are: no picture of the file's own depth
  // first. Other depths are read as they are and converted by the caller.
  const int targetBits = target ? BitsPerPixelOf(*target) : 0;
  const bool widen = bits == 24 && targetBits == 32;
  const TPixelFormat made = widen || (bits == 32 && targetBits == 32) ? *target : format;
  TBitmap result;
  result.SetPalette(palette);
  result.format_ = made;
  result.Reallocate(static_cast<int>(width), static_cast<int>(height), made, false);
  const int hgt = static_cast<int>(height);
  if (std::fseek(f.get(), static_cast<long>(offBits), SEEK_SET) != 0)
    throw EInOutError("Cannot read file \"" + path + "\"", errno);
  const auto rowBytes = static_cast<std::size_t>(srcRow);
  if (widen) {
    // Rows are read in blocks of about 256 KiB, which stay in the cache, and
    // widened into their place. The block is not cleared first: every byte
    // of it that is used was read.
    const int blockRows = static_cast<int>(std::clamp<std::size_t>((std::size_t{1} << 18) / rowBytes, 1, hgt));
    ByteBuffer block;
    const std::size_t blockBytes = CheckedProduct(rowBytes, static_cast<std::uint64_t>(blockRows));
    try {
      block.resize(blockBytes);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
    const int w = static_cast<int>(width);
    for (int row = 0; row < hgt; row += blockRows) {
      const int n = std::min(blockRows, hgt - row);
      const std::size_t bytes = rowBytes * static_cast<std::size_t>(n);
      if (std::fread(block.data(), 1, bytes, f.get()) != bytes)
        throw EInOutError("Cannot read file \"" + path + "\"", errno);
      for (int i = 0; i < n; ++i) {
        const int fileRow = row + i;
        WidenBgrRow(block.data() + static_cast<std::size_t>(i) * rowBytes,
                    result.RowsForOverwrite(topDown ? fileRow : hgt - 1 - fileRow, 1), w);
      }
    }
    *this = std::move(result);
    return true;
  }
  // The file's rows are the bitmap's rows, padding included.
  if (topDown) {
    if (std::fread(result.RowsForOverwrite(0, hgt), 1, rowBytes * hgt, f.get()) != rowBytes * hgt)
      throw EInOutError("Cannot read file \"" + path + "\"", errno);
  } else {
    for (int row = 0; row < hgt; ++row)
      if (std::fread(result.RowsForOverwrite(hgt - 1 - row, 1), 1, rowBytes, f.get()) != rowBytes)
        throw EInOutError("Cannot read file \"" + path + "\"", errno);
  }
  *this = std::move(result);
  return true;
}

void TBitmap::LoadFromFile(const std::string& path) {
  if (LoadPlainFile(path)) return;
  TMemoryStream s;
  s.LoadFromFile(path);
  LoadFromStream(s);
}

void TBitmap::LoadFromFile(const std::string& path, TPixelFormat format) {
  if (!LoadPlainFile(path, &format)) {
    TMemoryStream s;
    s.LoadFromFile(path);
    LoadFromStream(s);
  }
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
