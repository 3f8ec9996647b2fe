#include "formats/Bmp2Tiff.h"
#include "formats/tiff_bytes.h"

#include <algorithm>
#include <vector>

#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

enum : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

constexpr char kSoftware[] = "Zintra kit";
constexpr std::uint32_t kSoftwareLength = 10;

// The bitmap as a device-independent picture: bits per pixel and, for
// palette pictures, a colour table of 2^bits entries (missing ones black).
struct DibInfo {
  int bits = 0;
  TPalette colours;
};

DibInfo DescribeBitmap(const TBitmap& bitmap) {
  DibInfo info;
  info.bits = bitmap.BitsPerPixel();
  if (info.bits <= 8) {
    info.colours = bitmap.EffectivePalette();
    info.colours.resize(std::size_t{1} << info.bits);
  }
  return info;
}

// The file grows in its own buffer.
class FileBuilder : public TiffByteWriter {
 public:
  FileBuilder() : TiffByteWriter(out) {}
  std::uint32_t Pos() const { return static_cast<std::uint32_t>(out.size()); }
  void Resolution() {
    U32(877), U32(10);
  }
  ByteBuffer out;
};

}  // namespace

void WriteTiffStream(TStream& stream, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  const DibInfo dib = DescribeBitmap(bitmap);
  const std::uint32_t width = static_cast<std::uint32_t>(bitmap.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(bitmap.Height());
  FileBuilder f;
  f.Bytes("II", 2);
  f.U16(42);
  f.U32(0);  // directory offset, filled in at the end

  if (dib.bits == 1) {
    const std::uint32_t rowBytes = (width + 7) / 8;
    const std::size_t pixelBytes = CheckedProduct(rowBytes, height);
    f.out.reserve(CheckedProduct(1, 8 + std::uint64_t{pixelBytes} + 26 + 2 + 14 * 12 + 4));
    for (std::uint32_t y = 0; y < height; ++y) f.Bytes(bitmap.ScanLine(static_cast<int>(y)), rowBytes);
    const std::uint32_t xres = f.Pos();
    f.Resolution();
    const std::uint32_t yres = f.Pos();
    f.Resolution();
    const std::uint32_t software = f.Pos();
    f.Bytes(kSoftware, kSoftwareLength);
    // Without a colour map the file can only say which bit value is black.
    // The usual black-then-white table gives black-is-zero; a table whose
    // first colour is the lighter one is written white-is-zero so that the
    // picture does not come back inverted.
    const auto light = [](const TPaletteEntry& e) { return 299 * e.peRed + 587 * e.peGreen + 114 * e.peBlue; };
    const std::uint32_t photometric = light(dib.colours[0]) > light(dib.colours[1]) ? 0 : 1;
    const std::uint32_t ifd = f.Pos();
    f.U16(14);
    f.Entry(254, kLong, 1, 0);
    f.Entry(256, kShort, 1, width);
    f.Entry(257, kShort, 1, height);
    f.Entry(258, kShort, 1, 1);
    f.Entry(259, kShort, 1, 1);
    f.Entry(262, kShort, 1, photometric);
    f.Entry(273, kLong, 1, 8);
    f.Entry(277, kShort, 1, 1);
    f.Entry(278, kLong, 1, height);
    f.Entry(279, kLong, 1, static_cast<std::uint32_t>(pixelBytes));
    f.Entry(282, kRational, 1, xres);
    f.Entry(283, kRational, 1, yres);
    f.Entry(296, kShort, 1, 2);
    f.Entry(305, kAscii, kSoftwareLength, software);
    f.U32(0);
    PutU32LE(f.out.data() + 4, ifd);
  } else if (dib.bits == 4 || dib.bits == 8) {
    const std::uint32_t n = dib.bits == 4 ? 16 : 256;
    const std::uint32_t writtenWidth = dib.bits == 4 ? width / 4 * 4 : width;
    const std::uint32_t rowBytes = dib.bits == 4 ? writtenWidth / 2 : width;
    const std::size_t pixelBytes = CheckedProduct(rowBytes, height);
    f.out.reserve(CheckedProduct(1, 8 + 6 * n + 26 + std::uint64_t{pixelBytes} + 2 + 15 * 12 + 4));
    for (int plane = 0; plane < 3; ++plane)
      for (std::uint32_t i = 0; i < n; ++i) {
        const TPaletteEntry& e = dib.colours[i];
        f.U16((plane == 0 ? e.peRed : plane == 1 ? e.peGreen : e.peBlue) * 256u);
      }
    const std::uint32_t xres = f.Pos();
    f.Resolution();
    const std::uint32_t yres = f.Pos();
    f.Resolution();
    const std::uint32_t software = f.Pos();
    f.Bytes(kSoftware, kSoftwareLength);
    const std::uint32_t data = f.Pos();
    for (std::uint32_t y = 0; y < height; ++y) f.Bytes(bitmap.ScanLine(static_cast<int>(y)), rowBytes);
    const std::uint32_t ifd = f.Pos();
    f.U16(15);
    f.Entry(254, kLong, 1, 0);
    f.Entry(256, kShort, 1, writtenWidth);
    f.Entry(257, kShort, 1, height);
    f.Entry(258, kShort, 1, static_cast<std::uint32_t>(dib.bits));
    f.Entry(259, kShort, 1, 1);
    f.Entry(262, kShort, 1, 3);
    f.Entry(273, kLong, 1, data);
    f.Entry(277, kShort, 1, 1);
    f.Entry(278, kLong, 1, height);
    f.Entry(279, kLong, 1, static_cast<std::uint32_t>(pixelBytes));
    f.Entry(282, kRational, 1, xres);
    f.Entry(283, kRational, 1, yres);
    f.Entry(296, kShort, 1, 2);
    f.Entry(305, kAscii, kSoftwareLength, software);
    f.Entry(320, kShort, 3 * n, 8);
    f.U32(0);
    PutU32LE(f.out.data() + 4, ifd);
  } else {
    // 24 and 32 bits, and 15/16-bit pictures through their 24-bit colours.
    const std::size_t pixelBytes = CheckedProduct(CheckedProduct(3, width), height);
    f.out.reserve(CheckedProduct(1, 40 + std::uint64_t{pixelBytes} + 2 + 15 * 12 + 4));
    f.Resolution();
    f.Resolution();
    f.U16(8), f.U16(8), f.U16(8);
    f.Bytes(kSoftware, kSoftwareLength);
    f.out.resize(40 + pixelBytes);
    std::vector<std::uint8_t> bgra;
    ResizeBuffer(bgra, std::uint64_t{width} * 4);
    const TPixelFormat format = bitmap.PixelFormat();
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* line = bitmap.ScanLine(static_cast<int>(y));
      std::uint8_t* d = f.out.data() + 40 + std::size_t{y} * 3 * width;
      if (dib.bits == 24) {
        for (std::uint32_t x = 0; x < width; ++x, d += 3, line += 3) {
          d[0] = line[2];
          d[1] = line[1];
          d[2] = line[0];
        }
      } else if (dib.bits == 32) {
        for (std::uint32_t x = 0; x < width; ++x, d += 3, line += 4) {
          d[0] = line[2];
          d[1] = line[1];
          d[2] = line[0];
        }
      } else {
        DecodeRowToBGRA(line, format, bitmap.EffectivePalette(), static_cast<int>(width), bgra.data());
        for (std::uint32_t x = 0; x < width; ++x, d += 3) {
          d[0] = bgra[4 * x + 2];
          d[1] = bgra[4 * x + 1];
          d[2] = bgra[4 * x];
        }
      }
    }
    const std::uint32_t ifd = f.Pos();
    f.U16(15);
    f.Entry(254, kLong, 1, 0);
    f.Entry(256, kShort, 1, width);
    f.Entry(257, kShort, 1, height);
    f.Entry(258, kShort, 3, 24);
    f.Entry(259, kShort, 1, 1);
    f.Entry(262, kShort, 1, 2);
    f.Entry(273, kLong, 1, 40);
    f.Entry(277, kShort, 1, 3);
    f.Entry(278, kLong, 1, height);
    f.Entry(279, kLong, 1, static_cast<std::uint32_t>(pixelBytes));
    f.Entry(282, kRational, 1, 8);
    f.Entry(283, kRational, 1, 16);
    f.Entry(284, kShort, 1, 1);
    f.Entry(296, kShort, 1, 2);
    f.Entry(305, kAscii, kSoftwareLength, 30);
    f.U32(0);
    PutU32LE(f.out.data() + 4, ifd);
  }
  // An empty memory stream takes the finished file over instead of a copy.
  if (stream.AdoptBytes(f.out)) return;
  stream.WriteBuffer(f.out.data(), f.out.size());
}

void SaveBitmapAsTiff(const std::string& fileName, const TBitmap& bitmap) {
  TMemoryStream stream;
  WriteTiffStream(stream, bitmap);
  // An empty bitmap still leaves an (empty) file behind.
  stream.SaveToFile(fileName);
}

}  // namespace velbix
