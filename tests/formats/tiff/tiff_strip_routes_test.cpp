// Every kind of strip row the strip decoder converts (RGB of three and four
// samples, RGB with an extra sample, 16-bit grey, grey and palette indices,
// CMYK, L*a*b*) comes out the same whichever way its strips reach the
// converter: uncompressed from the file's bytes in memory or through a
// stream that only reads, PackBits, LZW or Deflate; rows that fill the
// bitmap's rows exactly or are padded there; the predictor on or off; the
// last strip cut short by the end of the file (missing bytes read as zero).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "imaging/gfx_basedef.h"
#include "imaging/stream.h"
#include "piecewise_stream.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// A stream that only hands out its bytes through Read.
using ReadOnlyStream = test::PiecewiseStream;

// PackBits with runs of repeated bytes and literal stretches, so that both
// kinds of run cross row and pixel boundaries. `ends` receives, after each
// run, the length of the packed data and of the data it expands to.
Bytes PackBits(const Bytes& data, std::vector<std::pair<std::size_t, std::size_t>>* ends = nullptr) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(data[i]);
      i += run;
    } else {
      const std::size_t n = std::min<std::size_t>(data.size() - i, 7);
      out.push_back(static_cast<std::uint8_t>(n - 1));
      out.insert(out.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
      i += n;
    }
    if (ends) ends->emplace_back(out.size(), i);
  }
  return out;
}

Bytes Compress(std::uint32_t compression, const Bytes& strip) {
  switch (compression) {
    case 32773: return PackBits(strip);
    case 5: return LiteralLZW(strip);
    case 8: return Zlib(strip);
    default: return strip;
  }
}

struct Kind {
  const char* name;
  std::uint32_t spp, bits, photometric;
  bool extraSample;      // ExtraSamples on three samples: rows of four bytes a pixel
  std::size_t pixelBytes;  // bytes of a pixel in the strip
  bool predictable;      // 8-bit samples: the predictor applies
};

const Kind kKinds[] = {
    {"RGB", 3, 8, 2, false, 3, true},      {"RGB of four samples", 4, 8, 2, false, 4, true},
    {"RGB and extra", 3, 8, 2, true, 4, false}, {"CMYK", 4, 8, 5, false, 4, true},
    {"L*a*b*", 3, 8, 8, false, 3, true},    {"grey", 1, 8, 1, false, 1, true},
    {"16-bit grey", 1, 16, 1, false, 2, false}, {"4-bit grey", 1, 4, 1, false, 0, false},
    {"bilevel", 1, 1, 0, false, 0, false},
};

std::size_t RowBytes(const Kind& k, std::size_t width) {
  if (k.pixelBytes == 0) return (width * k.bits + 7) / 8;
  return width * k.pixelBytes;
}

// Colour of every pixel from the strip rows as decompressed (predictor
// already undone), as the reader must show them.
Bytes Expected(const Kind& k, bool bigEndian, const Bytes& rows, std::size_t width, std::size_t height) {
  Bytes out;
  const std::size_t rowBytes = RowBytes(k, width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* s = rows.data() + y * rowBytes;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = s + x * k.pixelBytes;
      if (k.photometric == 2) {
        out.insert(out.end(), {p[0], p[1], p[2]});
      } else if (k.photometric == 5) {
        const TRGBTriple c = CMYKToRGB(p[0], p[1], p[2], p[3]);
        out.insert(out.end(), {c.Red, c.Green, c.Blue});
      } else if (k.photometric == 8) {
        const TRGBTriple c = LabToRGB(p[0], static_cast<std::int8_t>(p[1]), static_cast<std::int8_t>(p[2]));
        out.insert(out.end(), {c.Red, c.Green, c.Blue});
      } else {
        std::uint8_t v = 0;
        if (k.bits == 16) v = p[bigEndian ? 0 : 1];
        if (k.bits == 8) v = p[0];
        if (k.bits == 4) v = static_cast<std::uint8_t>(16 * ((s[x / 2] >> (x % 2 ? 0 : 4)) & 15));
        if (k.bits == 1) v = (s[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // white is zero
        out.insert(out.end(), {v, v, v});
      }
    }
  }
  return out;
}

// Rows of bytes with long runs and noise, different for every case.
Bytes Samples(std::size_t n, std::uint32_t seed) {
  Bytes d(n);
  std::uint32_t noise = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < n; ++i) {
    noise = noise * 1103515245u + 12345u;
    d[i] = (i / 11) % 3 == 0 ? static_cast<std::uint8_t>(i / 33) : static_cast<std::uint8_t>(noise >> 17);
  }
  return d;
}

// Horizontal differencing of every row (what a predicted file stores).
Bytes Differenced(const Bytes& rows, std::size_t rowBytes, std::size_t stride) {
  Bytes out = rows;
  for (std::size_t r = 0; r < rows.size(); r += rowBytes)
    for (std::size_t i = rowBytes; i-- > stride;)
      out[r + i] = static_cast<std::uint8_t>(rows[r + i] - rows[r + i - stride]);
  return out;
}

// Running sums again, over rows as the reader sees them (zeros included).
Bytes Summed(const Bytes& diff, std::size_t rowBytes, std::size_t stride) {
  Bytes out = diff;
  for (std::size_t r = 0; r < out.size(); r += rowBytes)
    for (std::size_t i = stride; i < rowBytes; ++i) out[r + i] = static_cast<std::uint8_t>(out[r + i] + out[r + i - stride]);
  return out;
}

struct Built {
  Bytes file;
  Bytes shown;  // the strip rows the reader should convert, predictor undone
};

// The picture in strips of three rows (the last one shorter). `cut` ends the
// file inside the last strip's data (after whole runs, for PackBits).
Built Build(const Kind& k, bool be, std::uint32_t compression, bool predictor, std::size_t width, std::size_t height,
            bool cut, std::uint32_t seed) {
  const std::size_t rowBytes = RowBytes(k, width);
  const std::size_t stride = k.pixelBytes;
  const Bytes rows = Samples(rowBytes * height, seed);
  const Bytes stored = predictor ? Differenced(rows, rowBytes, stride) : rows;
  const std::size_t rowsPerStrip = 3;
  TiffBuilder b(be);
  std::vector<std::uint32_t> offsets, counts;
  Bytes last;  // the last strip's data, placed at the very end of the file
  for (std::size_t top = 0; top < height; top += rowsPerStrip) {
    const std::size_t n = std::min(rowsPerStrip, height - top);
    const Bytes packed = Compress(compression, Bytes(stored.begin() + static_cast<long>(top * rowBytes),
                                                     stored.begin() + static_cast<long>((top + n) * rowBytes)));
    counts.push_back(static_cast<std::uint32_t>(packed.size()));
    if (top + n < height) {
      offsets.push_back(b.Data(packed));
    } else {
      offsets.push_back(0);
      last = packed;
    }
  }
  b.Field(256, SHORT, {static_cast<std::uint32_t>(width)}).Field(257, SHORT, {static_cast<std::uint32_t>(height)});
  b.Field(258, SHORT, std::vector<std::uint32_t>(k.spp, k.bits)).Field(259, SHORT, {compression});
  b.Field(262, SHORT, {k.photometric}).Field(273, LONG, offsets).Field(277, SHORT, {k.spp});
  b.Field(278, LONG, {static_cast<std::uint32_t>(rowsPerStrip)}).Field(279, LONG, counts);
  if (k.extraSample) b.Field(338, SHORT, {2});
  if (predictor) b.Field(317, SHORT, {2});
  // Setting the offsets again stores a new table of the same size in the
  // body: the file then ends where the last strip starts.
  offsets.back() = static_cast<std::uint32_t>(b.Build().size() + 4 * offsets.size());
  b.Field(273, LONG, offsets);
  Bytes file = b.Build();
  EXPECT_EQ(file.size(), offsets.back());

  Bytes received = stored;  // what the reader gets: zeros past the cut
  std::size_t keepPacked = last.size();
  if (cut) {
    const std::size_t lastTop = (height - 1) / rowsPerStrip * rowsPerStrip;
    std::size_t keep = (height - lastTop) * rowBytes / 2;
    keepPacked = keep;
    if (compression == 32773) {
      std::vector<std::pair<std::size_t, std::size_t>> ends;
      PackBits(Bytes(stored.begin() + static_cast<long>(lastTop * rowBytes), stored.end()), &ends);
      std::tie(keepPacked, keep) = ends[ends.size() / 2];
    }
    std::fill(received.begin() + static_cast<long>(lastTop * rowBytes + keep), received.end(), 0);
  }
  file.insert(file.end(), last.begin(), last.begin() + static_cast<long>(keepPacked));
  return {file, predictor ? Summed(received, rowBytes, stride) : received};
}

Bytes Decode(const Bytes& file, bool inMemory) {
  TTIFFFile f;
  if (inMemory) {
    TMemoryStream s(file);
    f.LoadFromStream(s);
  } else {
    ReadOnlyStream s(file);
    f.LoadFromStream(s);
  }
  return RGBOf(f.Bitmap);
}

TEST(TiffStripRoutes, EveryKindOfRowThroughEveryRoute) {
  std::uint32_t seed = 0;
  for (const Kind& k : kKinds)
    for (const std::uint32_t compression : {1u, 32773u, 5u, 8u})
      for (const bool predictor : {false, true}) {
        if (predictor && !k.predictable) continue;
        // An extra sample on three-sample RGB is shown from uncompressed and
        // PackBits strips only; other compressions refuse the layout.
        if (k.extraSample && compression != 1 && compression != 32773) continue;
        // Widths whose rows fill the bitmap's rows exactly and widths whose
        // rows are padded there; more than one group of the SIMD kernels.
        for (const std::size_t width : {1u, 4u, 7u, 8u, 29u, 36u})
          for (const bool be : {false, true})
            for (const bool cut : {false, true}) {
              if (cut && compression != 1 && compression != 32773) continue;
              const std::size_t height = 7;
              SCOPED_TRACE(std::string(k.name) + ", compression " + std::to_string(compression) +
                           (predictor ? ", predictor" : "") + ", width " + std::to_string(width) +
                           (be ? ", Motorola" : ", Intel") + (cut ? ", cut" : ""));
              const Built built = Build(k, be, compression, predictor, width, height, cut, ++seed);
              const Bytes expected = Expected(k, be, built.shown, width, height);
              for (const bool inMemory : {true, false}) {
                try {
                  EXPECT_EQ(Decode(built.file, inMemory), expected) << (inMemory ? "from memory" : "through a stream");
                } catch (const Exception& e) {
                  ADD_FAILURE() << e.what();
                }
              }
            }
      }
}

}  // namespace
}  // namespace velbix
