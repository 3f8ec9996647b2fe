// GIF decoding beside giflib's DGifSlurp on the same files, made by giflib's
// encoder: one large photo-like frame, and an animation of many frames.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "GIFImage/GIFContainer.h"
#include "GIFImage/GIFImage.h"
#include "bench_util.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 256 colours: 8 levels of red and green, 4 of blue. With the picture's
// noise the indices change often, as in a quantised photograph; `dither`
// adds the noise a dithering quantiser leaves (short LZW strings).
Bytes QuantisedPhoto(int width, int height, int dither = 0) {
  const velbix::TBitmap photo = velbix::bench::PhotoLike(width, height);
  Bytes indices(static_cast<std::size_t>(width) * height);
  std::uint32_t noise = 99;
  auto jitter = [&](int v) {
    if (dither == 0) return v;
    noise = noise * 1103515245u + 12345u;
    return std::clamp(v + static_cast<int>((noise >> 16) % static_cast<unsigned>(2 * dither + 1)) - dither, 0, 255);
  };
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = photo.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      const int b = jitter(row[3 * x]), g = jitter(row[3 * x + 1]), r = jitter(row[3 * x + 2]);
      indices[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(((r >> 5) << 5) | ((g >> 5) << 2) | (b >> 6));
    }
  }
  return indices;
}

int Append(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Encodes frames of `width` x `height` with giflib (one global table).
Bytes EncodeWithGiflib(int width, int height, const std::vector<Bytes>& frames) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (!gif) throw std::runtime_error("EGifOpen");
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<GifByteType>((i >> 5) * 36), static_cast<GifByteType>(((i >> 2) & 7) * 36),
                  static_cast<GifByteType>((i & 3) * 85)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const Bytes& frame : frames) {
    const GifByteType gce[4] = {0x04, 10, 0, 0};  // disposal 1, 0.1 s
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y)
      EGifPutLine(gif, const_cast<GifByteType*>(frame.data() + static_cast<std::size_t>(y) * width), width);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

const Bytes& PhotoGif() {
  static const Bytes file = EncodeWithGiflib(2400, 1600, {QuantisedPhoto(2400, 1600)});
  return file;
}

const Bytes& DitheredPhotoGif() {
  static const Bytes file = EncodeWithGiflib(2400, 1600, {QuantisedPhoto(2400, 1600, 24)});
  return file;
}

const Bytes& AnimationGif() {
  static const Bytes file = [] {
    const Bytes big = QuantisedPhoto(640, 480);
    std::vector<Bytes> frames;
    for (int f = 0; f < 60; ++f) {
      // Each frame a shifted 320 x 240 window of the picture.
      Bytes frame(320 * 240);
      for (int y = 0; y < 240; ++y)
        std::memcpy(frame.data() + y * 320, big.data() + static_cast<std::size_t>(y + 4 * f) * 640 + 5 * f, 320);
      frames.push_back(std::move(frame));
    }
    return EncodeWithGiflib(320, 240, frames);
  }();
  return file;
}

void DecodeVelbix(benchmark::State& state, const Bytes& file, std::int64_t pixels) {
  for (auto _ : state) {
    velbix::TMemoryStream s = velbix::TMemoryStream::View(file.data(), file.size());
    velbix::TGIFImage image;
    image.LoadFromStream(s);
    benchmark::DoNotOptimize(image.Frame(0)->Data());
  }
  velbix::bench::ReportPixels(state, pixels);
  state.counters["bits/px"] = 8.0 * static_cast<double>(file.size()) / static_cast<double>(pixels);
}

struct MemoryReader {
  const Bytes* file;
  std::size_t pos = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->file->size() - r->pos);
  std::memcpy(out, r->file->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

void DecodeGiflib(benchmark::State& state, const Bytes& file, std::int64_t pixels) {
  for (auto _ : state) {
    MemoryReader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadMemory, &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib could not decode the file");
      return;
    }
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
    DGifCloseFile(gif, &error);
  }
  velbix::bench::ReportPixels(state, pixels);
}

// A 32 x 32 icon: what a load costs beside its few pixels (tables set up,
// buffers made and released).
const Bytes& IconGif() {
  static const Bytes file = EncodeWithGiflib(32, 32, {QuantisedPhoto(32, 32)});
  return file;
}

void BM_GIF_Photo_velbix(benchmark::State& s) { DecodeVelbix(s, PhotoGif(), 2400 * 1600); }
void BM_GIF_Icon_velbix(benchmark::State& s) { DecodeVelbix(s, IconGif(), 32 * 32); }
void BM_GIF_Icon_giflib(benchmark::State& s) { DecodeGiflib(s, IconGif(), 32 * 32); }
void BM_GIF_Photo_giflib(benchmark::State& s) { DecodeGiflib(s, PhotoGif(), 2400 * 1600); }
void BM_GIF_DitheredPhoto_velbix(benchmark::State& s) { DecodeVelbix(s, DitheredPhotoGif(), 2400 * 1600); }
void BM_GIF_DitheredPhoto_giflib(benchmark::State& s) { DecodeGiflib(s, DitheredPhotoGif(), 2400 * 1600); }
void BM_GIF_Frames_velbix(benchmark::State& s) { DecodeVelbix(s, AnimationGif(), 60 * 320 * 240); }
void BM_GIF_Frames_giflib(benchmark::State& s) { DecodeGiflib(s, AnimationGif(), 60 * 320 * 240); }

// The whole reader as the load branch uses it: decoding plus the display
// picture of the first frame.
void BM_GIF_Photo_velbix_display(benchmark::State& state) {
  const Bytes& file = PhotoGif();
  for (auto _ : state) {
    velbix::TMemoryStream s = velbix::TMemoryStream::View(file.data(), file.size());
    velbix::TGIFImage image;
    image.LoadFromStream(s);
    benchmark::DoNotOptimize(image.DisplayBitmap());
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

// The ".gif" branch from the file's bytes to the caller's 24-bit picture;
// beside BM_GIF_Photo_velbix (the decoding alone) it shows what turning the
// indices into colours adds.
void BM_GIF_Photo_velbix_picture24(benchmark::State& state) {
  const Bytes& file = PhotoGif();
  for (auto _ : state) {
    velbix::TMemoryStream s = velbix::TMemoryStream::View(file.data(), file.size());
    velbix::TBitmap picture;
    velbix::LoadGIFStream(picture, s);
    benchmark::DoNotOptimize(picture.Bits());
  }
  velbix::bench::ReportPixels(state, 2400 * 1600);
}

}  // namespace

BENCHMARK(BM_GIF_Photo_velbix_picture24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Photo_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Photo_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_DitheredPhoto_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_DitheredPhoto_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Frames_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Frames_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Photo_velbix_display)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Icon_velbix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GIF_Icon_giflib)->Unit(benchmark::kMicrosecond);
