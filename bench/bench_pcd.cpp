// Photo CD base-image decoding beside ImageMagick's command-line tool on the
// same file (the tool's time includes its start-up; it is the peer a user
// would otherwise reach for).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "formats/gfx_pcd.h"
#include "imaging/stream.h"

namespace {

using velbix::TMemoryStream;
using velbix::TPCDFile;

constexpr std::size_t kBase = 196608;

// A landscape pack with textured luma and chroma; it carries the signature
// the tool checks (our reader does not look at it).
const std::vector<std::uint8_t>& Pack() {
  static const std::vector<std::uint8_t> pack = [] {
    std::vector<std::uint8_t> p(kBase + 768 * 512 * 3 / 2, 0);
    const char sig[] = "PCD_IPI";
    std::copy(sig, sig + 7, p.begin() + 0x800);
    p[72] = 0x08;
    std::uint32_t noise = 99;
    for (std::size_t i = kBase; i < p.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      p[i] = static_cast<std::uint8_t>(96 + ((i / 7) % 64) + ((noise >> 16) & 31));
    }
    return p;
  }();
  return pack;
}

// The pack on disk for the file-based runs; removed when the program ends.
class PackOnDisk {
 public:
  PackOnDisk() {
    char tmpl[] = "/tmp/velbix-bench-XXXXXX";
    if (const char* dir = ::mkdtemp(tmpl)) {
      dir_ = dir;
      file_ = dir_ + "/base.pcd";
      velbix::WriteWholeFile(file_, Pack().data(), Pack().size());
    }
  }
  ~PackOnDisk() {
    if (dir_.empty()) return;
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& File() const { return file_; }

 private:
  std::string dir_, file_;
};

const std::string& PackFile() {
  static const PackOnDisk pack;
  return pack.File();
}

void BM_PCD_Decode_velbix(benchmark::State& state) {
  const std::vector<std::uint8_t>& pack = Pack();
  for (auto _ : state) {
    TMemoryStream s = TMemoryStream::View(pack.data(), pack.size());
    TPCDFile f;
    f.ReadImage(s);
    benchmark::DoNotOptimize(f.Bitmap.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, 768 * 512);
}

void BM_PCD_DecodeFile_velbix(benchmark::State& state) {
  const std::string& file = PackFile();
  for (auto _ : state) {
    TPCDFile f;
    f.LoadFromFile(file);
    benchmark::DoNotOptimize(f.Bitmap.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, 768 * 512);
}

void BM_PCD_DecodeFile_peer(benchmark::State& state) {
  const std::string command = "convert '" + PackFile() + "' ppm:/dev/null 2>/dev/null";
  if (std::system("convert -version >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is not available");
    return;
  }
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert could not decode the file");
      break;
    }
  }
  velbix::bench::ReportPixels(state, 768 * 512);
}

}  // namespace

BENCHMARK(BM_PCD_Decode_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCD_DecodeFile_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCD_DecodeFile_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
