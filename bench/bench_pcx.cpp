// PCX decoding beside ImageMagick on the same files, and PCX encoding.
//
// ImageMagick is used in-process through its MagickWand library, loaded at
// run time so that the benchmark builds without its development files; the
// peer benchmarks report an error when the library is not installed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench_util.h"
#include "formats/gfx_pcx.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace {

using velbix::TBitmap;
using velbix::TMemoryStream;
using velbix::TPalette;
using velbix::TPCXFile;
using velbix::TPixelFormat;

// Every benchmark here reports the same 3,840,000 pixels, whatever the depth.
constexpr int kWidth = 2400;
constexpr int kHeight = 1600;

// Saves through the library's own PCX writer into a memory stream and hands back that stream's
// bytes.
std::vector<std::uint8_t> EncodePcx(const TBitmap& picture) {
  TPCXFile pcx;
  pcx.SetBitmap(picture);
  TMemoryStream s;
  pcx.SaveToStream(s);
  return s.Release();
}

const TBitmap& Photo24() {
  static const TBitmap picture = velbix::bench::PhotoLike(kWidth, kHeight);
  return picture;
}

// Returns a copy of the photo converted to the given format. For 8 bits a palette is set first,
// for the conversion to map onto.
TBitmap Reduced(TPixelFormat format) {
  TBitmap b;
  b.Assign(Photo24());
  if (format == TPixelFormat::pf8bit) {
    TPalette cube;
    // Six levels per channel in steps of 51 (0, 51, ..., 255) give 6 x 6 x 6 = 216 entries, a
    // uniform colour cube.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int bl = 0; bl < 6; ++bl)
          cube.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(bl * 51), 0});
    b.SetPalette(cube);
  }
  b.SetPixelFormat(format);
  return b;
}

// Each file is encoded once, on the first call, before its benchmark's loop starts.
const std::vector<std::uint8_t>& Pcx24() {
  static const std::vector<std::uint8_t> file = EncodePcx(Photo24());
  return file;
}
const std::vector<std::uint8_t>& Pcx8() {
  static const std::vector<std::uint8_t> file = EncodePcx(Reduced(TPixelFormat::pf8bit));
  return file;
}
const std::vector<std::uint8_t>& Pcx4() {
  static const std::vector<std::uint8_t> file = EncodePcx(Reduced(TPixelFormat::pf4bit));
  return file;
}

// The few MagickWand entry points the peer benchmark needs.
struct MagickWandApi {
  using Genesis = void (*)();
  using NewWand = void* (*)();
  using DestroyWand = void* (*)(void*);
  using ClearWand = void (*)(void*);
  using ReadBlob = unsigned int (*)(void*, const void*, std::size_t);
  using SetFormat = unsigned int (*)(void*, const char*);

  // Set only after every symbol has resolved and the library has been initialised; DecodeMagick
  // checks it before using any pointer.
  bool loaded = false;
  NewWand newWand = nullptr;
  DestroyWand destroyWand = nullptr;
  ClearWand clearWand = nullptr;
  ReadBlob readBlob = nullptr;
  SetFormat setFormat = nullptr;

  MagickWandApi() {
    void* lib = nullptr;
    // Tries the library names in order and keeps the first that opens. RTLD_NOW resolves its
    // symbols at once, and RTLD_LOCAL keeps them out of the global namespace.
    for (const char* name : {"libMagickWand-6.Q16.so.6", "libMagickWand-7.Q16HDRI.so.10", "libMagickWand-6.Q16HDRI.so.6"})
      if ((lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    // With no library found, loaded stays false and the pointers stay null.
    if (!lib) return;
    auto genesis = reinterpret_cast<Genesis>(::dlsym(lib, "MagickWandGenesis"));
    newWand = reinterpret_cast<NewWand>(::dlsym(lib, "NewMagickWand"));
    destroyWand = reinterpret_cast<DestroyWand>(::dlsym(lib, "DestroyMagickWand"));
    clearWand = reinterpret_cast<ClearWand>(::dlsym(lib, "ClearMagickWand"));
    readBlob = reinterpret_cast<ReadBlob>(::dlsym(lib, "MagickReadImageBlob"));
    setFormat = reinterpret_cast<SetFormat>(::dlsym(lib, "MagickSetFormat"));
    // If any symbol is missing, loaded stays false and the peer benchmarks report an error.
    if (!genesis || !newWand || !destroyWand || !clearWand || !readBlob || !setFormat) return;
    // MagickWandGenesis must run before any other MagickWand call.
    genesis();
    loaded = true;
  }
};

// One load and initialisation for the whole program, shared by every peer benchmark.
const MagickWandApi& Magick() {
  static const MagickWandApi api;
  return api;
}

void DecodeVelbix(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  for (auto _ : state) {
    TMemoryStream s = TMemoryStream::View(file.data(), file.size());
    TPCXFile pcx;
    pcx.LoadFromStream(s);
    benchmark::DoNotOptimize(pcx.Bitmap.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void DecodeMagick(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  const MagickWandApi& api = Magick();
  if (!api.loaded) {
    state.SkipWithError("ImageMagick's MagickWand library is not installed");
    return;
  }
  // The wand is made once, outside the loop, so only clearing and reading are timed.
  void* wand = api.newWand();
  for (auto _ : state) {
    // Clearing drops the image read in the last pass. MagickReadImageBlob adds to the wand's
    // images, so without this the wand would hold one more picture each pass.
    api.clearWand(wand);
    // Names the format outright rather than leaving ImageMagick to identify the blob.
    api.setFormat(wand, "PCX");
    // A zero return marks the run as failed and ends the loop.
    if (!api.readBlob(wand, file.data(), file.size())) {
      state.SkipWithError("ImageMagick could not read the file");
      break;
    }
  }
  api.destroyWand(wand);
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void EncodeVelbix(benchmark::State& state, const TBitmap& picture) {
  // The bitmap is handed over once, so the loop times only the writing of the file.
  TPCXFile pcx;
  pcx.SetBitmap(picture);
  for (auto _ : state) {
    // A new stream each pass, so every save starts from an empty buffer.
    TMemoryStream s;
    pcx.SaveToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void BM_PCX_Decode24_velbix(benchmark::State& s) { DecodeVelbix(s, Pcx24()); }
void BM_PCX_Decode24_peer(benchmark::State& s) { DecodeMagick(s, Pcx24()); }
void BM_PCX_Decode8_velbix(benchmark::State& s) { DecodeVelbix(s, Pcx8()); }
void BM_PCX_Decode8_peer(benchmark::State& s) { DecodeMagick(s, Pcx8()); }
void BM_PCX_Decode16Colour_velbix(benchmark::State& s) { DecodeVelbix(s, Pcx4()); }
void BM_PCX_Decode16Colour_peer(benchmark::State& s) { DecodeMagick(s, Pcx4()); }
void BM_PCX_Encode24_velbix(benchmark::State& s) { EncodeVelbix(s, Photo24()); }

BENCHMARK(BM_PCX_Decode24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Decode24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Decode8_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Decode8_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Decode16Colour_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Decode16Colour_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PCX_Encode24_velbix)->Unit(benchmark::kMillisecond);

}  // namespace
