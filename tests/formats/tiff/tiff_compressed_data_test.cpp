// LZW and Deflate expansion, and the reader on compressed, tiled and planar
// data that lies: truncated chunks, chunk tables too short or too long for
// the file, pictures far larger than their data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/gfx_compression.h"
#include "formats/gfx_tiff.h"
#include "imaging/errors.h"
#include "tiff_test_support.h"

namespace velbix {
namespace {

using namespace tifftest;
using Bytes = std::vector<std::uint8_t>;

// Codes of the given widths, most significant bit first.
Bytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
  // Appends each code to the accumulator and emits whole bytes from its top while at least 8 bits
  // are pending. Bits above the pending ones are dropped by the shifts and byte casts. For
  // example, {256, 9} emits 0x80 and leaves one bit pending.
  Bytes out;
  std::uint32_t acc = 0;
  unsigned n = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | code;
    n += width;
    while (n >= 8) out.push_back(static_cast<std::uint8_t>(acc >> (n -= 8)));
  }
  // Leftover bits are padded with zeros on the right to fill the last byte.
  if (n) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
  return out;
}

// Decodes into a buffer of exactly capacity bytes and keeps only what was written. A failed decode
// returns "<bad>" whatever was written, and the flag, when given, receives the verdict.
std::string LZW(const Bytes& data, std::size_t capacity, bool* ok = nullptr) {
  std::string out(capacity, '\0');
  std::size_t written = 0;
  const bool good = DecodeLZW(data.data(), data.size(), reinterpret_cast<std::uint8_t*>(out.data()), capacity, written);
  if (ok) *ok = good;
  out.resize(written);
  return good ? out : "<bad>";
}

TEST(TiffLZW, CodesExpandToTheirStrings) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, unsigned>> codes;
    std::size_t capacity;
    std::string want;
  } cases[] = {
      // 258 is defined by the code that uses it: "A" + "A".
      {"code defined by its own use", {{256, 9}, {'A', 9}, {258, 9}, {257, 9}}, 16, "AAA"},
      {"earlier entries", {{256, 9}, {'a', 9}, {'b', 9}, {258, 9}, {260, 9}, {257, 9}}, 16, "abababa"},
      {"no end code", {{256, 9}, {'x', 9}, {'y', 9}}, 16, "xy"},
      {"clear in the middle resets the table", {{256, 9}, {'p', 9}, {256, 9}, {'q', 9}, {258, 9}, {257, 9}}, 16,
       "pqqq"},
      {"cut at the capacity", {{256, 9}, {'A', 9}, {258, 9}, {259, 9}, {257, 9}}, 4, "AAAA"},
      {"a code that names nothing", {{256, 9}, {'A', 9}, {300, 9}}, 16, "<bad>"},
      {"a table code right after a clear", {{256, 9}, {258, 9}}, 16, "<bad>"},
  };
  // 256 is the clear code and 257 the end code, so the first table entry after a clear is 258. In
  // "cut at the capacity" the decoder produces A, AA and AAA but keeps only the first 4 bytes, and
  // the decode still succeeds.
  for (const Case& c : cases) EXPECT_EQ(LZW(PackCodes(c.codes), c.capacity), c.want) << c.what;
}

TEST(TiffLZW, TheOldBitReversedVariantIsRefused) {
  bool ok = true;
  // Only the verdict is checked here; the decoded bytes are ignored.
  LZW(Bytes{0x00, 0x01, 0x23, 0x45}, 16, &ok);
  EXPECT_FALSE(ok);
}

TEST(TiffDeflate, WholeCutAndDamagedStreams) {
  Bytes data(5000);
  // 5000 bytes of (i*i/7) mod 256, varied enough that the stream does not shrink to almost
  // nothing.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * i / 7);
  const Bytes z = Zlib(data);
  Bytes out(data.size());
  std::size_t written = 0;
  ASSERT_TRUE(DecodeDeflate(z.data(), z.size(), out.data(), out.size(), written));
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(out, data);
  // Cut short: what is there, no error (the reader refuses the short chunk).
  ASSERT_TRUE(DecodeDeflate(z.data(), z.size() / 2, out.data(), out.size(), written));
  EXPECT_LT(written, data.size());
  // A damaged header is an error.
  Bytes bad = z;
  // Flipping every bit of the first byte makes the zlib header invalid.
  bad[0] ^= 0xFF;
  EXPECT_FALSE(DecodeDeflate(bad.data(), bad.size(), out.data(), out.size(), written));
}

// A one-strip grey picture with the given compression and strip bytes.
TiffBuilder Grey(std::uint32_t w, std::uint32_t h, std::uint32_t compression, const Bytes& strip) {
  return Simple(false, w, h, 1, 8, 1, strip, compression);
}

TEST(TiffCompressedStrips, DataThatDoesNotFillThePictureIsRefused) {
  Bytes grey(40 * 30);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i % 251);
  TTIFFFile whole;
  Load(whole, Grey(40, 30, 8, Zlib(grey)).Build());
  // The red channel of pixel (7, 29) sits at RGB offset 3 x (40 x 29 + 7) and must equal grey
  // source byte 40 x 29 + 7.
  EXPECT_EQ(RGBOf(whole.Bitmap)[3 * 40 * 29 + 3 * 7], grey[40 * 29 + 7]);

  const Bytes z = Zlib(grey);
  // Half the compressed stream cannot decode to the 40 x 30 bytes the picture needs.
  const Bytes half(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"Deflate cut in half", Grey(40, 30, 8, half).Build()},
      {"Deflate under the other code, cut", Grey(40, 30, 32946, half).Build()},
      {"LZW ending at once", Grey(40, 30, 5, PackCodes({{256, 9}, {'A', 9}, {257, 9}})).Build()},
      // A picture of 16 million pixels from a few bytes: refused before any
      // row is decoded.
      {"huge picture, two bytes of LZW", Grey(4000, 4000, 5, Bytes{0x80, 0x00}).Build()},
      {"huge picture, ten bytes of Deflate", Grey(4000, 4000, 8, Zlib(Bytes(10, 0))).Build()},
      {"strip outside the file", Grey(40, 30, 5, {}).Field(273, LONG, {100000}).Build()},
      {"not JPEG data", Grey(40, 30, 7, grey).Build()},
  };
  for (const Case& c : cases) {
    TTIFFFile f;
    // Any Exception is accepted here, since only the refusal matters, not its kind.
    EXPECT_THROW(Load(f, c.file), Exception) << c.what;
  }
}

TEST(TiffCompressedStrips, WhatCannotBeShownIsRefusedWithItsReason) {
  const Bytes px(12, 7);
  struct Case {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"old-style JPEG", Grey(4, 3, 6, px).Build(), "TIFF: Unsupported compression scheme"},
      {"fax", Grey(4, 3, 4, px).Build(), "TIFF: Unsupported compression scheme"},
      {"floating-point predictor", Grey(4, 3, 5, px).Field(317, SHORT, {3}).Build(), "TIFF: Unsupported predictor"},
      {"predictor on 4-bit samples", Simple(false, 4, 3, 1, 4, 1, px).Field(317, SHORT, {2}).Build(),
       "TIFF: Unsupported predictor"},
      {"signed samples", Grey(4, 3, 1, px).Field(339, SHORT, {2}).Build(), "TIFF: Unsupported Bits Per Sample"},
      {"RGB of 8, 8 and 16 bits", Simple(false, 2, 2, 3, 8, 2, px).Field(258, SHORT, {8, 8, 16}).Build(),
       "TIFF: Unsupported Bits Per Sample"},
      {"RGB of 4 bits", Simple(false, 4, 3, 3, 4, 2, px).Build(), "TIFF: Unsupported Bits Per Sample"},
      {"YCbCr in LZW", Simple(false, 2, 2, 3, 8, 6, px, 5).Build(), "TIFF: Unsupported photometric interpretation"},
      {"two samples in Deflate", Simple(false, 3, 2, 2, 8, 1, px, 8).Build(), "TIFF: Unsupported sample layout"},
      {"CMYK in JPEG", Simple(false, 1, 3, 4, 8, 5, px, 7).Build(), "TIFF: Unsupported photometric interpretation"},
      {"tiles of no width",
       Grey(4, 3, 1, px).Field(322, SHORT, {0}).Field(323, SHORT, {16}).Field(324, LONG, {8}).Build(),
       "TIFF: Illegal image dimensions"},
  };
  // Each file must raise EGraphicFormat with exactly the listed message. Any other exception type
  // is not caught here and fails the test.
  for (const Case& c : cases) {
    TTIFFFile f;
    try {
      Load(f, c.file);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EGraphicFormat& e) {
      EXPECT_STREQ(e.what(), c.error) << c.what;
    }
  }
}

TEST(TiffTiles, TablesTheFileCannotHoldCostNothing) {
  const Bytes px(16 * 16, 9);
  // Six tiles needed, one given: refused.
  TiffBuilder few = Grey(48, 32, 1, px);
  // 48 x 32 in 16 x 16 tiles needs 3 x 2 = 6 offsets and 6 counts, but only one of each is given.
  few.Field(322, SHORT, {16}).Field(323, SHORT, {16}).Field(324, LONG, {8}).Field(325, LONG, {256});
  TTIFFFile a;
  EXPECT_THROW(Load(a, few.Build()), EGraphicFormat);
  // A table of 200 million offsets in a file of a few hundred bytes.
  TiffBuilder many = Grey(48, 32, 1, px);
  // Raw writes tags 324 and 325 with a count of 200 million and an offset of 8. At 4 bytes per
  // LONG, each table would need 800 million bytes, far more than the file, and the reader must
  // throw EReadError.
  many.Field(322, SHORT, {16}).Field(323, SHORT, {16}).Raw(324, LONG, 200000000, 8).Raw(325, LONG, 200000000, 8);
  TTIFFFile b;
  EXPECT_THROW(Load(b, many.Build()), EReadError);
}

TEST(TiffTiles, TilesAndPlanesLandInTheirPlaces) {
  // 3 x 2 pixels of RGB in two planes... as three planes of 16 x 16 tiles;
  // every tile sample says which plane and tile it comes from.
  TiffBuilder b(true);
  std::vector<std::uint32_t> offsets, counts;
  for (unsigned plane = 0; plane < 3; ++plane)
    for (unsigned tile = 0; tile < 2; ++tile) {
      // Every sample of a tile is 100 x plane + 10 x tile + 1, so plane 0, tile 0 is 1 and plane
      // 2, tile 1 is 211. Tiles are added plane by plane, which is the order of the offset table.
      offsets.push_back(b.Data(Bytes(16 * 16, static_cast<std::uint8_t>(100 * plane + 10 * tile + 1))));
      counts.push_back(256);
    }
  // 20 x 10 in 16 x 16 tiles is two tiles across and one down. Planar configuration 2 gives each
  // sample its own plane, so there are six tiles in all.
  b.Field(256, SHORT, {20}).Field(257, SHORT, {10}).Field(258, SHORT, {8, 8, 8}).Field(259, SHORT, {1});
  b.Field(262, SHORT, {2}).Field(277, SHORT, {3}).Field(284, SHORT, {2});
  b.Field(322, SHORT, {16}).Field(323, SHORT, {16}).Field(324, LONG, offsets).Field(325, LONG, counts);
  TTIFFFile f;
  Load(f, b.Build());
  ASSERT_EQ(f.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  // Pixels (0, 0) and (15, 9) lie in tile 0 and take one sample from each plane: 1, 101, 201.
  // Pixels (16, 0) and (19, 9) lie in tile 1 and take 11, 111, 211.
  EXPECT_EQ(f.Bitmap.Pixel(0, 0), RGBColor(1, 101, 201));
  EXPECT_EQ(f.Bitmap.Pixel(15, 9), RGBColor(1, 101, 201));
  EXPECT_EQ(f.Bitmap.Pixel(16, 0), RGBColor(11, 111, 211));
  EXPECT_EQ(f.Bitmap.Pixel(19, 9), RGBColor(11, 111, 211));
}

}  // namespace
}  // namespace velbix
