// TGA decoding, uncompressed and run-length encoded, beside stb_image on the
// same bytes.
#define STB_IMAGE_IMPLEMENTATION
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cstring>
#include <vector>

#include "bench_util.h"
#include "formats/gfx_tga.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace {

using velbix::TBitmap;
using velbix::TMemoryStream;
using velbix::TTGAFile;

// 2400 x 1600 pixels; Header writes both values into the file's 16-bit fields.
constexpr int kWidth = 2400, kHeight = 1600;

// A photo with its lowest bits dropped, so that a run-length coder finds the
// mix of short runs and literal stretches that real pictures give it.
TBitmap Picture() {
  TBitmap b = velbix::bench::PhotoLike(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    // Masking with 0xF0 drops each sample to the bottom of its 16-value band. For example 0x37 and
    // 0x3C both become 0x30, so neighbouring pixels often match.
    for (int i = 0; i < 3 * kWidth; ++i) row[i] &= 0xF0;
  }
  return b;
}

// Builds the 18-byte TGA header: byte 2 is the image type, bytes 12 and 14 hold width and height
// little-endian, byte 16 holds bits per pixel, and 0x20 in the descriptor byte stores rows top to
// bottom.
std::vector<std::uint8_t> Header(std::uint8_t type, std::uint8_t depth) {
  std::vector<std::uint8_t> h(18, 0);
  h[2] = type;
  velbix::PutU16LE(h.data() + 12, kWidth);
  velbix::PutU16LE(h.data() + 14, kHeight);
  h[16] = depth;
  h[17] = 0x20;
  return h;
}

// The uncompressed file, written by the library's own TGA writer.
const std::vector<std::uint8_t>& Raw24() {
  static const std::vector<std::uint8_t> file = [] {
    TTGAFile f;
    f.SetBitmap(Picture());
    TMemoryStream s;
    f.SaveToStream(s);
    return s.Release();
  }();
  return file;
}

// Per line: run packets for two or more equal pixels, raw packets otherwise.
const std::vector<std::uint8_t>& Rle(int depth) {
  // The run-length files are coded here by hand, so they do not come from the library's own
  // writer.
  auto encode = [](int depth) {
    const TBitmap pic = Picture();
    const int bpp = depth / 8;
    // Image type 10 is run-length encoded true colour.
    std::vector<std::uint8_t> out = Header(10, static_cast<std::uint8_t>(depth));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(kWidth) * bpp);
    for (int y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = pic.ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        // Pixels are copied in the bitmap's byte order, blue, green, red, which is also the order
        // TGA stores.
        std::memcpy(&line[static_cast<std::size_t>(x) * bpp], row + 3 * x, 3);
        // Alpha takes x's low byte, so neighbouring pixels never match in the 32-bit file and
        // every packet there is raw.
        if (bpp == 4) line[static_cast<std::size_t>(x) * 4 + 3] = static_cast<std::uint8_t>(x);
      }
      auto px = [&](int x) { return &line[static_cast<std::size_t>(x) * bpp]; };
      // Compares the colour bytes, and the alpha byte too at 32 bits.
      auto same = [&](int a, int b) { return std::memcmp(px(a), px(b), 3) == 0 && (bpp == 3 || *(px(a) + 3) == *(px(b) + 3)); };
      int x = 0;
      while (x < kWidth) {
        int run = 1;
        while (x + run < kWidth && run < 128 && same(x, x + run)) ++run;
        // A run packet covers at most 128 pixels: a header of 0x80 | (run - 1) and then one pixel.
        // For example, 5 equal pixels give a header of 0x84.
        if (run >= 2) {
          out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
          out.insert(out.end(), px(x), px(x) + bpp);
          x += run;
          continue;
        }
        // A literal stretch stops just before a pair of equal pixels, so that pair can open a run.
        // For A B C C it takes A and B, and C C follows as a run packet.
        int n = 1;
        while (x + n < kWidth && n < 128 && !(x + n + 1 < kWidth && same(x + n, x + n + 1))) ++n;
        // The raw header holds the count minus one (at most 127), followed by the pixels
        // themselves.
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), px(x), px(x) + static_cast<std::size_t>(n) * bpp);
        x += n;
      }
    }
    return out;
  };
  // Both files are built on the first call, whichever depth was asked for.
  static const std::vector<std::uint8_t> rle24 = encode(24);
  static const std::vector<std::uint8_t> rle32 = encode(32);
  return depth == 24 ? rle24 : rle32;
}

void DecodeVelbix(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  for (auto _ : state) {
    TMemoryStream s = TMemoryStream::View(file.data(), file.size());
    TTGAFile f;
    f.LoadFromStream(s);
    benchmark::DoNotOptimize(f.Bitmap.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
  // Reports the encoded size in megabytes, so each file's compression can be read beside its
  // timing.
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
}

void DecodeStb(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  for (auto _ : state) {
    int w, h, n;
    // A request of 0 channels asks for the file's own count, 3 or 4 here.
    unsigned char* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 0);
    if (!p) state.SkipWithError("stb_image could not decode the file");
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void BM_TGA_DecodeRaw24_velbix(benchmark::State& s) { DecodeVelbix(s, Raw24()); }
void BM_TGA_DecodeRaw24_peer(benchmark::State& s) { DecodeStb(s, Raw24()); }
void BM_TGA_DecodeRle24_velbix(benchmark::State& s) { DecodeVelbix(s, Rle(24)); }
void BM_TGA_DecodeRle24_peer(benchmark::State& s) { DecodeStb(s, Rle(24)); }
void BM_TGA_DecodeRle32_velbix(benchmark::State& s) { DecodeVelbix(s, Rle(32)); }
void BM_TGA_DecodeRle32_peer(benchmark::State& s) { DecodeStb(s, Rle(32)); }

}  // namespace

BENCHMARK(BM_TGA_DecodeRaw24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_DecodeRaw24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_DecodeRle24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_DecodeRle24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_DecodeRle32_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_DecodeRle32_peer)->Unit(benchmark::kMillisecond);
