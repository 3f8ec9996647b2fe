#include "formats/Bmp2Tiff.h"
#include "formats/tiff_directory.h"

#include <algorithm>
#include <vector>

#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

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

// 24-bit rows of the file (red, green, blue) from the bitmap's rows.
void WriteRgbRows(const TBitmap& bitmap, int bits, std::uint8_t* out) {
  const std::uint32_t width = static_cast<std::uint32_t>(bitmap.Width());
  std::vector<std::uint8_t> bgra;
  ResizeBuffer(bgra, std::uint64_t{width} * 4);
  const TPixelFormat format = bitmap.PixelFormat();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* line = bitmap.ScanLine(y);
    std::uint8_t* d = out + std::size_t{static_cast<std::uint32_t>(y)} * 3 * width;
    if (bits == 24) {
      for (std::uint32_t x = 0; x < width; ++x, d += 3, line += 3) {
        d[0] = line[2];
        d[1] = line[1];
        d[2] = line[0];
      }
    } else if (bits == 32) {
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
}

}  // namespace

void WriteTiffStream(TStream& stream, const TBitmap& bitmap) {
  if (bitmap.Empty()) return;
  const DibInfo dib = DescribeBitmap(bitmap);
  const std::uint32_t width = static_cast<std::uint32_t>(bitmap.Width());
  const std::uint32_t height = static_cast<std::uint32_t>(bitmap.Height());
  // Black and white, 16 or 256 colours through a colour map, or RGB: 24
  // and 32 bits, and 15/16-bit pictures through their 24-bit colours.
  const bool bilevel = dib.bits == 1;
  const bool palette = dib.bits == 4 || dib.bits == 8;
  const std::uint32_t colours = palette ? (dib.bits == 4 ? 16 : 256) : 0;
  tiff::StripPicture picture;
  picture.width = dib.bits == 4 ? width / 4 * 4 : width;
  picture.height = height;
  std::uint32_t rowBytes = 3 * width;
  if (bilevel)
    rowBytes = (width + 7) / 8;
  else if (palette)
    rowBytes = dib.bits == 4 ? picture.width / 2 : width;
  const std::size_t pixelBytes = CheckedProduct(rowBytes, height);
  picture.pixelBytes = static_cast<std::uint32_t>(pixelBytes);
  picture.bitsPerSample = bilevel || palette ? static_cast<std::uint32_t>(dib.bits) : 8;
  picture.samples = bilevel || palette ? 1 : 3;
  picture.photometric = palette ? 3 : 2;
  if (bilevel) {
    // Without a colour map the file can only say which bit value is black.
    // The usual black-then-white table gives black-is-zero; a table whose
    // first colour is the lighter one is written white-is-zero so that the
    // picture does not come back inverted.
    const auto light = [](const TPaletteEntry& e) { return 299 * e.peRed + 587 * e.peGreen + 114 * e.peBlue; };
    picture.photometric = light(dib.colours[0]) > light(dib.colours[1]) ? 0 : 1;
  }
  picture.colours = colours;
  picture.softwareLength = kSoftwareLength;

  // Black and white: rows, resolutions, name. Colour map: map,
  // resolutions, name, rows. RGB: resolutions, sample widths, name, rows.
  tiff::FileLayout layout;
  if (bilevel) picture.pixels = layout.Place(pixelBytes);
  if (palette) picture.colourMap = layout.Place(std::uint64_t{6} * colours);
  picture.xResolution = layout.Place(8);
  picture.yResolution = layout.Place(8);
  if (!bilevel && !palette) picture.bitsPerSampleAt = layout.Place(6);
  picture.software = layout.Place(kSoftwareLength);
  if (!bilevel) picture.pixels = layout.Place(pixelBytes);
  const tiff::Directory directory = tiff::PictureDirectory(picture);
  const std::uint32_t ifd = layout.Place(directory.Size());

  ByteBuffer out;
  out.reserve(CheckedProduct(1, layout.End()));
  tiff::ByteWriter f(out);
  tiff::AppendHeader(f, ifd);
  const auto rows = [&] {
    for (std::uint32_t y = 0; y < height; ++y) f.Bytes(bitmap.ScanLine(static_cast<int>(y)), rowBytes);
  };
  if (bilevel) rows();
  if (palette)
    for (int plane = 0; plane < 3; ++plane)
      for (std::uint32_t i = 0; i < colours; ++i) {
        const TPaletteEntry& e = dib.colours[i];
        f.U16((plane == 0 ? e.peRed : plane == 1 ? e.peGreen : e.peBlue) * 256u);
      }
  tiff::AppendResolution(f);
  tiff::AppendResolution(f);
  if (!bilevel && !palette) f.U16(8), f.U16(8), f.U16(8);
  f.Bytes(kSoftware, kSoftwareLength);
  if (palette) rows();
  if (!bilevel && !palette) {
    out.resize(out.size() + pixelBytes);
    WriteRgbRows(bitmap, dib.bits, out.data() + picture.pixels);
  }
  directory.AppendTo(f);
  // An empty memory stream takes the finished file over instead of a copy.
  if (stream.AdoptBytes(out)) return;
  stream.WriteBuffer(out.data(), out.size());
}

void SaveBitmapAsTiff(const std::string& fileName, const TBitmap& bitmap) {
  TMemoryStream stream;
  WriteTiffStream(stream, bitmap);
  // An empty bitmap still leaves an (empty) file behind.
  stream.SaveToFile(fileName);
}

}  // namespace velbix
