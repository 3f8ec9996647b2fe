// RGB TIFF files through the reader at every instruction-set level the
// processor offers: plain strips, PackBits strips (expanded straight into
// exchanged rows) and horizontally predicted Deflate strips, at widths
// around the kernels' group sizes, each giving exactly the pixels written.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/gfx_tiff.h"
#include "formats/pixel_kernels.h"
#include "formats/tiff/tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// Rows of noise, of one repeated pixel, and of a ramp: literal and
// replicate runs both.
Bytes Picture(std::uint32_t w, std::uint32_t h) {
  // Every row is w pixels of three bytes. Rows cycle through three kinds: y%3==0 is noise, 1 is
  // one repeated pixel and 2 is a ramp, so h = 6 gives two rows of each kind.
  Bytes p;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) {
        // The repeated pixel is always 40,110,180. Ramp bytes are x*3+c truncated to a byte, so x
        // = 2 gives 6,7,8, and wider rows wrap past 255.
        if (y % 3 == 1)
          p.push_back(static_cast<std::uint8_t>(40 + 70 * c));
        else if (y % 3 == 2)
          p.push_back(static_cast<std::uint8_t>(x * 3 + c));
        else
          p.push_back(static_cast<std::uint8_t>((x * 131 + y * 71 + c * 29) ^ (x >> 2)));
      }
  return p;
}

// Replicate runs of 3 to 128 equal bytes get the header 257-run: a run of 3 writes 254 and then
// the byte. Everything else goes out as literal runs with the header n-1.
Bytes PackBits(const Bytes& d) {
  Bytes out;
  std::size_t i = 0;
  while (i < d.size()) {
    std::size_t run = 1;
    while (i + run < d.size() && run < 128 && d[i + run] == d[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(d[i]);
      i += run;
      continue;
    }
    std::size_t n = 0;
    // The literal stops before three equal bytes or at 128. n is at least 1 here, because run < 3
    // means no triple starts at i. Example: 5,6,6,6 encodes as 0,5 then 254,6.
    while (i + n < d.size() && n < 128 && !(i + n + 2 < d.size() && d[i + n] == d[i + n + 1] && d[i + n] == d[i + n + 2]))
      ++n;
    out.push_back(static_cast<std::uint8_t>(n - 1));
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return out;
}

// Horizontal differencing per row: each byte minus the same channel one pixel left, with the first
// pixel kept. Reading from d, never out, keeps every difference against the original bytes.
// Example: (10,20,30),(15,18,40) becomes 10,20,30,5,254,10. For w = 1 the inner loop does nothing.
Bytes Predicted(const Bytes& d, std::uint32_t w) {
  Bytes out(d);
  const std::size_t row = 3 * std::size_t{w};
  for (std::size_t r = 0; r < d.size(); r += row)
    for (std::size_t i = row - 1; i >= 3; --i) out[r + i] = static_cast<std::uint8_t>(d[r + i] - d[r + i - 3]);
  return out;
}

Bytes Zlib(const Bytes& data) {
  // n goes in as the buffer size and comes back as the compressed length, which the resize keeps.
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 6), Z_OK);
  out.resize(n);
  return out;
}

TEST(TiffKernelLevels, EveryOfferedLevelReadsTheSamePixels) {
  struct Layout {
    const char* name;
    std::uint32_t compression;
    bool predictor;
  };
  // These are the TIFF compression codes for none, PackBits and Deflate.
  const Layout layouts[] = {{"plain", 1, false}, {"PackBits", 32773, false}, {"predicted Deflate", 8, true}};
  const SimdLevel levels[] = {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512Vbmi};
  for (const Layout& l : layouts)
    for (std::uint32_t w : {1u, 4u, 5u, 6u, 11u, 21u, 22u, 43u, 64u, 129u}) {
      const std::uint32_t h = 6;
      const Bytes pixels = Picture(w, h);
      // Prediction comes before compression, so the reader must decompress first and then undo the
      // prediction.
      Bytes data = l.predictor ? Predicted(pixels, w) : pixels;
      if (l.compression == 32773) data = PackBits(data);
      if (l.compression == 8) data = Zlib(data);
      TiffBuilder b = Simple(false, w, h, 3, 8, 2, data, l.compression);
      // Tag 317 is Predictor, and 2 selects horizontal differencing.
      if (l.predictor) b.Field(317, SHORT, {2});
      const Bytes file = b.Build();
      for (SimdLevel level : levels) {
        if (!SimdLevelSupported(level)) continue;  // the kernel tests say which levels were skipped
        SCOPED_TRACE(std::string(l.name) + ", width " + std::to_string(w) + ", " + SimdLevelName(level));
        TTIFFFile tiff;
        {
          // The level applies only inside these braces, so only Load runs under it.
          const TScopedSimdLevel cap(level);
          Load(tiff, file);
        }
        ASSERT_EQ(tiff.Bitmap.Width(), static_cast<int>(w));
        ASSERT_EQ(tiff.Bitmap.Height(), static_cast<int>(h));
        // The result must equal the original pixels, before prediction and compression.
        EXPECT_EQ(RGBOf(tiff.Bitmap), pixels);
      }
    }
}

}  // namespace
}  // namespace velbix
