// BMP decoding beside stb_image, and memcpy bandwidth as the ceiling for
// uncompressed readers.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cstring>
#include <vector>

#include "bench_util.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace {

using velbix::TBitmap;
using velbix::TMemoryStream;

// Built on the first call only, as a function-local static. Each benchmark below evaluates Bmp24()
// before entering its helper, so making and encoding the photo stays outside the timed loop.
const std::vector<std::uint8_t>& Bmp24() {
  static const std::vector<std::uint8_t> file = velbix::bench::EncodeBmp(velbix::bench::PhotoLike(2400, 1600), 24);
  return file;
}
// The same picture at depth 8, so both decoders also meet a palette file.
const std::vector<std::uint8_t>& Bmp8() {
  static const std::vector<std::uint8_t> file = velbix::bench::EncodeBmp(velbix::bench::PhotoLike(2400, 1600), 8);
  return file;
}

void DecodeVelbix(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  for (auto _ : state) {
    // A fresh stream and bitmap each pass make every decode start at the file's first byte with an
    // empty picture.
    TMemoryStream s = TMemoryStream::View(file.data(), file.size());
    TBitmap b;
    b.LoadFromStream(s);
    // Using a row pointer keeps the compiler from dropping the decode as dead work.
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

void DecodeStb(benchmark::State& state, const std::vector<std::uint8_t>& file, int channels) {
  for (auto _ : state) {
    int w, h, n;
    // Asking for 3 channels makes stb_image expand the 8-bit file to RGB as well.
    unsigned char* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, channels);
    benchmark::DoNotOptimize(p);
    stbi_image_free(p);
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

void BM_BMP_Decode24_velbix(benchmark::State& s) { DecodeVelbix(s, Bmp24()); }
void BM_BMP_Decode24_peer(benchmark::State& s) { DecodeStb(s, Bmp24(), 3); }
void BM_BMP_Decode8_velbix(benchmark::State& s) { DecodeVelbix(s, Bmp8()); }
void BM_BMP_Decode8_peer(benchmark::State& s) { DecodeStb(s, Bmp8(), 3); }

// The bandwidth ceiling: copying the 24-bit file's pixel bytes once.
void BM_Memcpy_Bmp24(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = Bmp24();
  std::vector<std::uint8_t> out(file.size());
  for (auto _ : state) {
    // Copies the whole encoded file in one call, header included.
    std::memcpy(out.data(), file.data(), file.size());
    benchmark::DoNotOptimize(out.data());
    // ClobberMemory makes the copy count as visible to memory, so it is not folded away across
    // iterations.
    benchmark::ClobberMemory();
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

BENCHMARK(BM_BMP_Decode24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMP_Decode24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMP_Decode8_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMP_Decode8_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy_Bmp24)->Unit(benchmark::kMillisecond);

}  // namespace
