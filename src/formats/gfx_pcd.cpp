#include "formats/gfx_pcd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/format_table.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

constexpr double kLuma = 1.407488;
constexpr double kRedV = 1.3230336;
constexpr double kGreenU = -0.3954176;
constexpr double kGreenV = -0.67392;
constexpr double kBlueU = 2.0360448;

// Round to nearest, ties to even (the default floating-point rounding mode).
inline std::uint8_t ToByte(double sum) {
  const long v = std::lrint(sum);
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The chroma terms of one 2 x 2 block. The sums below keep the order
// luma + C1 term + C2 term (a zero term adds nothing), so the table-driven
// decoder and YCCToRGB give bit-identical results.
struct Chroma {
  double red, greenU, greenV, blue;
  Chroma(int c1, int c2) {
    const int u = c1 - 156, v = c2 - 137;
    red = kRedV * v;
    greenU = kGreenU * u;
    greenV = kGreenV * v;
    blue = kBlueU * u;
  }
};

inline void Convert(double luma, const Chroma& c, std::uint8_t* bgr) {
  bgr[0] = ToByte(luma + c.blue);
  bgr[1] = ToByte((luma + c.greenU) + c.greenV);
  bgr[2] = ToByte(luma + c.red);
}

struct LumaTable {
  double v[256];
  LumaTable() {
    for (int i = 0; i < 256; ++i) v[i] = kLuma * i;
  }
};

}  // namespace

TBGRPixel YCCToRGB(std::uint8_t y, std::uint8_t c1, std::uint8_t c2) {
  std::uint8_t bgr[3];
  Convert(kLuma * y, Chroma(c1, c2), bgr);
  return {bgr[0], bgr[1], bgr[2]};
}

void TPCDFile::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  LoadFromSource(source);
}

void TPCDFile::ReadImage(TStream& stream) {
  TByteSource source(stream);
  LoadFromSource(source);
}

void TPCDFile::Describe(TByteSource& source, TFileFacts& facts) {
  // The base image's layout is fixed: an empty file is no image pack.
  if (source.Size() == 0) throw EGraphicFormat("Not a Photo CD image pack");
  facts.width = kBaseWidth;
  facts.height = kBaseHeight;
  facts.bitsPerPixel = 24;  // luma and two half-resolution chroma planes of 8 bits
  facts.compression = "none";
  facts.detail = "base image, YCC";
}

void TPCDFile::LoadFromSource(TByteSource& source) {
  // A pack too short to hold the attribute byte is taken as landscape, the
  // base image's own orientation.
  ByteBuffer scratch;
  const auto attribute = source.BytesAt(kAttributeOffset, 1, scratch);
  const bool landscape = attribute.empty() || (attribute[0] & 0x3F) == 8;
  constexpr int w = kBaseWidth;
  constexpr int h = kBaseHeight;
  constexpr std::size_t groupBytes = 3 * static_cast<std::size_t>(w);

  // A file object reused for another pack keeps its picture when the
  // orientation matches: every pixel is written below, so nothing needs
  // clearing and no fresh memory is touched.
  const int width = landscape ? w : h;
  const int height = landscape ? h : w;
  if (Bitmap.PixelFormat() != TPixelFormat::pf24bit || Bitmap.Width() != width || Bitmap.Height() != height) {
    Bitmap.Clear();
    Bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    Bitmap.SetSize(width, height);
  }
  std::uint8_t* bits = Bitmap.RowsForOverwrite(0, Bitmap.Height());
  const std::size_t rowBytes = Bitmap.RowBytes();
  static const LumaTable luma;

  auto decodeGroup = [&](int k, int count, const std::uint8_t* y1) {
    const std::uint8_t* y2 = y1 + w;
    const std::uint8_t* c1 = y1 + 2 * w;
    const std::uint8_t* c2 = c1 + w / 2;
    if (landscape) {
      std::uint8_t* row1 = bits + rowBytes * (2 * static_cast<std::size_t>(k));
      std::uint8_t* row2 = row1 + rowBytes;
      for (int x = 0; x < count; x += 2) {
        const Chroma c(c1[x >> 1], c2[x >> 1]);
        Convert(luma.v[y1[x]], c, row1 + 3 * x);
        Convert(luma.v[y2[x]], c, row2 + 3 * x);
        if (x + 1 == count) break;
        Convert(luma.v[y1[x + 1]], c, row1 + 3 * x + 3);
        Convert(luma.v[y2[x + 1]], c, row2 + 3 * x + 3);
      }
    } else {
      // Stored column x becomes row w - 1 - x; the pair becomes columns 2k, 2k + 1.
      std::uint8_t* column = bits + 6 * static_cast<std::size_t>(k);
      for (int x = 0; x < count; ++x) {
        const Chroma c(c1[x >> 1], c2[x >> 1]);
        std::uint8_t* px = column + rowBytes * static_cast<std::size_t>(w - 1 - x);
        Convert(luma.v[y1[x]], c, px);
        Convert(luma.v[y2[x]], c, px + 3);
      }
    }
  };
  // Groups [0, whole) are in the pack; group `whole` (when there is one)
  // may hold its first `columns` columns: a pixel is decoded as far as its
  // chroma, the last bytes of a group, is present. Only what no group
  // reaches is cleared to black, so a whole pack costs one pass over the rows.
  source.Seek(kBaseImageOffset);
  int whole = 0;
  for (; whole < h / 2; ++whole) {
    const std::size_t rest = source.Ensure(groupBytes);
    if (rest < groupBytes) break;
    decodeGroup(whole, w, source.Data());
    source.Advance(groupBytes);
  }
  if (whole == h / 2) return;
  const std::size_t rest = source.Available();
  const std::size_t c2Start = 2 * static_cast<std::size_t>(w) + w / 2;
  const int columns = rest > c2Start ? static_cast<int>(std::min<std::size_t>(w, 2 * (rest - c2Start))) : 0;
  if (columns > 0) decodeGroup(whole, columns, source.Data());

  // The rest is black. Every byte of the rows belongs to a pixel (their
  // widths leave no padding).
  if (landscape) {
    std::uint8_t* row1 = bits + rowBytes * (2 * static_cast<std::size_t>(whole));
    std::memset(row1 + 3 * static_cast<std::size_t>(columns), 0, rowBytes - 3 * static_cast<std::size_t>(columns));
    std::memset(row1 + rowBytes + 3 * static_cast<std::size_t>(columns), 0,
                rowBytes - 3 * static_cast<std::size_t>(columns));
    std::memset(row1 + 2 * rowBytes, 0, rowBytes * static_cast<std::size_t>(h - 2 * (whole + 1)));
  } else {
    const std::size_t done = 6 * static_cast<std::size_t>(whole);
    for (int x = 0; x < w; ++x) {
      std::uint8_t* row = bits + rowBytes * static_cast<std::size_t>(w - 1 - x);
      const std::size_t from = x < columns ? done + 6 : done;
      std::memset(row + from, 0, rowBytes - from);
    }
  }
}

}  // namespace velbix
