// The whole exports on a large file, temporary BMP round trip included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "bench_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace {

// A temporary directory holding the source BMP and the copy that the save benchmark writes.
// mkdtemp replaces the XXXXXX in tmpl in place.
struct Files {
  std::string dir;
  std::string bmp;
  std::string out;
  Files() {
    char tmpl[] = "/tmp/velbix-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    bmp = dir + "/photo.bmp";
    out = dir + "/copy.bmp";
    velbix::bench::PhotoLike(2400, 1600).SaveToFile(bmp);
  }
  ~Files() {
    ::unlink(bmp.c_str());
    ::unlink(out.c_str());
    ::rmdir(dir.c_str());
  }
};

// Made on first use and destroyed at program exit, so one set of files serves all three benchmarks
// and is removed afterwards.
const Files& F() {
  static Files files;
  return files;
}

void BM_Export_GetDimensions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(VXGetDimensions(F().bmp.c_str(), nullptr));
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

void BM_Export_LoadImageX(benchmark::State& state) {
  for (auto _ : state) {
    const int32_t h = VXLoadImageX(F().bmp.c_str(), nullptr, 0, 0);
    // Each loaded bitmap is freed inside the loop, so memory does not grow with the iteration
    // count.
    VXDeleteBitmap(static_cast<VXHBITMAP>(h));
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

void BM_Export_SaveImageX_Bmp(benchmark::State& state) {
  // Each pass reads photo.bmp and overwrites copy.bmp.
  for (auto _ : state) benchmark::DoNotOptimize(VXSaveImageX(F().bmp.c_str(), F().out.c_str(), nullptr));
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

BENCHMARK(BM_Export_GetDimensions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_LoadImageX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_SaveImageX_Bmp)->Unit(benchmark::kMillisecond);

}  // namespace
