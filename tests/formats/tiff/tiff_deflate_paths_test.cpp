// Deflate strips through both inflaters: the one-shot whole-stream inflate
// (where the build has it) and zlib's streaming inflate must give the same
// bytes and the same verdicts on whole, longer, shorter and damaged streams.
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

// Runs the calling thread's DecodeDeflate through zlib alone while alive.
class ZlibOnly {
 public:
  explicit ZlibOnly(bool on) { ForceZlibInflate(on); }
  ~ZlibOnly() { ForceZlibInflate(false); }
  ZlibOnly(const ZlibOnly&) = delete;
  ZlibOnly& operator=(const ZlibOnly&) = delete;
};

Bytes Sample(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * i / 7 + i * seed) ^ (i >> 5));
  return b;
}

// A zlib stream of `a` then `b`, flushed fully between them so that `b`
// starts a fresh block at byte `*split` of the stream.
Bytes TwoBlocks(const Bytes& a, const Bytes& b, std::size_t* split) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 6), Z_OK);
  Bytes out(compressBound(a.size() + b.size()) + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  z.next_in = const_cast<Bytef*>(a.data());
  z.avail_in = static_cast<uInt>(a.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  *split = z.total_out;
  z.next_in = const_cast<Bytef*>(b.data());
  z.avail_in = static_cast<uInt>(b.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct InflateCase {
  const char* what;
  Bytes stream;
  std::size_t capacity;
  bool ok;
  Bytes want;  // the bytes written
};

std::vector<InflateCase> InflateCases() {
  const Bytes first = Sample(3000, 3), second = Sample(2000, 11);
  const Bytes both = Concat(first, second);
  std::size_t split = 0;
  const Bytes two = TwoBlocks(first, second, &split);

  Bytes badCheck = two;
  badCheck.back() ^= 0x01;
  // Past the flush point: a final block of the reserved type.
  Bytes badTail = two;
  badTail[split] = 0xFF;
  Bytes badHeader = two;
  badHeader[0] ^= 0xFF;
  // The header asks for a preset dictionary.
  Bytes dictionary = two;
  dictionary[1] = static_cast<std::uint8_t>((dictionary[1] & 0xC0) | 0x20);
  dictionary[1] = static_cast<std::uint8_t>(dictionary[1] + (31 - (dictionary[0] * 256 + dictionary[1]) % 31) % 31);
  const Bytes cut(two.begin(), two.begin() + static_cast<long>(split));
  const Bytes noCheck(two.begin(), two.end() - 4);
  const Bytes firstOnly(both.begin(), both.begin() + static_cast<long>(first.size()));
  const Bytes someOfFirst(both.begin(), both.begin() + 1000);

  uLongf n = compressBound(0);
  Bytes empty(n);
  compress2(empty.data(), &n, nullptr, 0, 9);
  empty.resize(n);

  return {
      {"whole stream, room for exactly its bytes", two, both.size(), true, both},
      {"whole stream followed by other bytes", Concat(two, Bytes(40, 0xA5)), both.size(), true, both},
      {"stream longer than the room: its first bytes", two, first.size(), true, firstOnly},
      {"stream much longer than the room", two, 1000, true, someOfFirst},
      {"stream shorter than the room", two, both.size() + 100, true, both},
      {"empty stream", empty, 16, true, {}},
      {"cut at a block boundary", cut, both.size(), true, firstOnly},
      {"cut before the check value", noCheck, both.size(), true, both},
      {"wrong check value, room for exactly its bytes", badCheck, both.size(), true, both},
      {"wrong check value, room for more", badCheck, both.size() + 1, false, both},
      {"damage past the bytes needed", badTail, first.size(), true, firstOnly},
      {"damage before the room is full", badTail, both.size(), false, firstOnly},
      {"damaged header", badHeader, both.size(), false, {}},
      {"preset dictionary asked for", dictionary, both.size(), false, {}},
  };
}

class TiffDeflatePaths : public ::testing::TestWithParam<bool> {};

TEST_P(TiffDeflatePaths, StreamsGiveTheirBytesAndVerdicts) {
  const ZlibOnly zlibOnly(GetParam());
  for (const InflateCase& c : InflateCases()) {
    Bytes out(c.capacity + 8, 0xEE);
    std::size_t written = 12345;
    const bool ok = DecodeDeflate(c.stream.data(), c.stream.size(), out.data(), c.capacity, written);
    EXPECT_EQ(ok, c.ok) << c.what;
    ASSERT_EQ(written, c.want.size()) << c.what;
    EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), out.begin())) << c.what;
    // Nothing lands past the room.
    EXPECT_EQ(Bytes(out.end() - 8, out.end()), Bytes(8, 0xEE)) << c.what;
  }
}

// Two strips of 40 x 7 grey rows for a 40 x 10 picture, each strip's
// stream given by `make` from its rows.
template <typename Make>
Bytes TwoStrips(const Bytes& grey, std::uint32_t compression, Make make) {
  TiffBuilder b(false);
  const Bytes top(grey.begin(), grey.begin() + 40 * 7);
  const Bytes bottom(grey.begin() + 40 * 7, grey.end());
  const Bytes s0 = make(top, false), s1 = make(bottom, true);
  const std::uint32_t a0 = b.Data(s0), a1 = b.Data(s1);
  b.Field(256, SHORT, {40}).Field(257, SHORT, {10}).Field(258, SHORT, {8}).Field(259, SHORT, {compression});
  b.Field(262, SHORT, {1}).Field(273, LONG, {a0, a1}).Field(277, SHORT, {1}).Field(278, LONG, {7});
  b.Field(279, LONG, {static_cast<std::uint32_t>(s0.size()), static_cast<std::uint32_t>(s1.size())});
  return b.Build();
}

Bytes Zlib(const Bytes& data) {
  uLongf n = compressBound(data.size());
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), data.size(), 9), Z_OK);
  out.resize(n);
  return out;
}

TEST_P(TiffDeflatePaths, StripsLoadOrAreRefusedAlike) {
  const ZlibOnly zlibOnly(GetParam());
  const Bytes grey = Sample(40 * 10, 5);
  Bytes want;
  for (std::uint8_t v : grey) want.insert(want.end(), {v, v, v});

  struct Case {
    const char* what;
    Bytes (*last)(const Bytes& rows);  // the last strip's stream from its three rows
    bool loads;
  } cases[] = {
      {"plain strips", [](const Bytes& r) { return Zlib(r); }, true},
      // Writers that fill the last strip to the full strip height.
      {"last strip holds seven rows", [](const Bytes& r) { return Zlib(Concat(r, Bytes(40 * 4, 0x33))); }, true},
      {"wrong check value in a strip that ends exactly",
       [](const Bytes& r) {
         Bytes z = Zlib(r);
         z.back() ^= 0x40;
         return z;
       },
       true},
      {"last strip cut short",
       [](const Bytes& r) {
         const Bytes z = Zlib(r);
         return Bytes(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
       },
       false},
      {"last strip a row short", [](const Bytes& r) { return Zlib(Bytes(r.begin(), r.end() - 40)); }, false},
      {"wrong check value in a strip a row short",
       [](const Bytes& r) {
         Bytes z = Zlib(Bytes(r.begin(), r.end() - 40));
         z.back() ^= 0x40;
         return z;
       },
       false},
  };
  for (std::uint32_t compression : {8u, 32946u})
    for (const Case& c : cases) {
      const Bytes file = TwoStrips(grey, compression, [&](const Bytes& rows, bool last) {
        return last ? c.last(rows) : Zlib(rows);
      });
      TTIFFFile f;
      if (c.loads) {
        ASSERT_NO_THROW(Load(f, file)) << c.what << ", code " << compression;
        EXPECT_EQ(RGBOf(f.Bitmap), want) << c.what << ", code " << compression;
      } else {
        try {
          Load(f, file);
          ADD_FAILURE() << c.what << ", code " << compression << ": loaded";
        } catch (const EGraphicFormat& e) {
          EXPECT_STREQ(e.what(), "TIFF: Damaged strip or tile data") << c.what << ", code " << compression;
        }
      }
    }
}

// The Deflate files libtiff wrote load to the same pixels through either
// inflater (the one-shot results are checked against libtiff's decodes
// with the other fixtures).
TEST(TiffDeflatePathsFiles, BothInflatersGiveTheSamePictures) {
  for (const char* name : {"rgb8_deflate", "rgb8_deflate_32946", "rgb8_deflate_predictor", "rgb16_deflate_predictor",
                           "rgb8_tiled_planar_deflate"}) {
    const Bytes file = ReadBytes(std::string(VELBIX_TEST_DATA_DIR) + "/tiff/" + name + ".tif");
    ASSERT_FALSE(file.empty()) << name;
    TTIFFFile fast, zlib;
    Load(fast, file);
    {
      const ZlibOnly zlibOnly(true);
      Load(zlib, file);
    }
    ASSERT_GT(fast.Bitmap.Width(), 0) << name;
    EXPECT_EQ(RGBOf(zlib.Bitmap), RGBOf(fast.Bitmap)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Inflaters, TiffDeflatePaths, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ZlibOnly" : "Default"; });

}  // namespace
}  // namespace velbix
