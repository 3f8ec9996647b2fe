// Writers beside the peers' writers, same picture, same run: BMP and TGA
// beside stb_image_write, TIFF beside libtiff (both into memory).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstring>
#include <vector>

#include "bench_util.h"
#include "formats/gfx_tga.h"
#include "formats/gfx_tiff.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace {

using velbix::TBitmap;
using velbix::TMemoryStream;

// 2400 x 1600 is 3,840,000 pixels, or 11,520,000 bytes at three bytes each.
constexpr int kW = 2400, kH = 1600;

const TBitmap& Picture() {
  // Built on the first call and then shared by every benchmark, so each writer encodes the same
  // pixels.
  static const TBitmap picture = velbix::bench::PhotoLike(kW, kH);
  return picture;
}

// The same pixels as top-down RGB, as the peers take them.
const std::vector<std::uint8_t>& Rgb() {
  // Built once by this lambda. Each pixel's first and third bytes are swapped; for example,
  // scanline bytes (10,20,30) become (30,20,10).
  static const std::vector<std::uint8_t> rgb = [] {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) {
      const std::uint8_t* s = Picture().ScanLine(y);
      // Row y lands at offset y*7200, in ScanLine order, with no padding between rows.
      std::uint8_t* d = v.data() + static_cast<std::size_t>(y) * kW * 3;
      for (int x = 0; x < kW; ++x) {
        d[3 * x] = s[3 * x + 2];
        d[3 * x + 1] = s[3 * x + 1];
        d[3 * x + 2] = s[3 * x];
      }
    }
    return v;
  }();
  return rgb;
}

// Output callback for stb_image_write: context is the vector passed beside it, and each chunk is
// appended to it.
void Collect(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* b = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), b, b + size);
}

void BM_BMP_Encode24_velbix(benchmark::State& state) {
  for (auto _ : state) {
    TMemoryStream s;
    Picture().SaveToStream(s);
    // Keeps the encoded bytes live so the compiler cannot drop the encode as unused.
    benchmark::DoNotOptimize(s.Memory());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

void BM_BMP_Encode24_peer(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh vector each iteration, so buffer growth is timed just as the fresh TMemoryStream's
    // is.
    std::vector<std::uint8_t> out;
    stbi_write_bmp_to_func(&Collect, &out, kW, kH, 3, Rgb().data());
    benchmark::DoNotOptimize(out.data());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

void BM_TGA_Encode24_velbix(benchmark::State& state) {
  for (auto _ : state) {
    velbix::TTGAFile file;
    file.SetBitmap(Picture());
    TMemoryStream s;
    file.SaveToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

void BM_TGA_Encode24_peer(benchmark::State& state) {
  // stb's global switch: 0 makes it write uncompressed TGA.
  stbi_write_tga_with_rle = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    stbi_write_tga_to_func(&Collect, &out, kW, kH, 3, Rgb().data());
    benchmark::DoNotOptimize(out.data());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

void BM_TIFF_Encode24_velbix(benchmark::State& state) {
  for (auto _ : state) {
    velbix::TTIFFFile file;
    file.SetBitmap(Picture());
    TMemoryStream s;
    file.SaveToStream(s);
    benchmark::DoNotOptimize(s.Memory());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

// libtiff writing into memory through its client interface.
struct MemFile {
  std::vector<std::uint8_t> bytes;
  // Offset of the next write or read; MemSeek moves it, and it may pass the end of bytes.
  toff_t pos = 0;
};
// The file is opened only for writing here, so a read returns no bytes.
tsize_t MemRead(thandle_t, tdata_t, tsize_t) { return 0; }
tsize_t MemWrite(thandle_t h, tdata_t data, tsize_t size) {
  auto* m = static_cast<MemFile*>(h);
  // Grows only when a write reaches past the end. For example, pos 100 and size 8 on 50 bytes
  // resize to 108, with the gap zero-filled; a write after a seek back overwrites in place.
  if (m->pos + size > m->bytes.size()) m->bytes.resize(m->pos + size);
  std::memcpy(m->bytes.data() + m->pos, data, static_cast<std::size_t>(size));
  m->pos += size;
  return size;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  if (whence == SEEK_SET) m->pos = off;
  if (whence == SEEK_CUR) m->pos += off;
  // SEEK_END counts from the current size of bytes.
  if (whence == SEEK_END) m->pos = m->bytes.size() + off;
  return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Returning 0 reports that the file cannot be mapped.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

void BM_TIFF_Encode24_peer(benchmark::State& state) {
  for (auto _ : state) {
    MemFile m;
    // Room for the pixel bytes plus 4096 more for the header and directory.
    m.bytes.reserve(Rgb().size() + 4096);
    TIFF* tif = TIFFClientOpen("mem", "w", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds all kH rows, so the single write of strip 0, with all 11,520,000 bytes,
    // stores the whole picture.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kH);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(Rgb().data()), static_cast<tmsize_t>(Rgb().size()));
    // The directory is written out through MemWrite and MemSeek at close, so bytes are complete
    // only after this call.
    TIFFClose(tif);
    benchmark::DoNotOptimize(m.bytes.data());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kW} * kH);
}

// Times are reported in milliseconds.
BENCHMARK(BM_BMP_Encode24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BMP_Encode24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_Encode24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TGA_Encode24_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_Encode24_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_Encode24_peer)->Unit(benchmark::kMillisecond);

}  // namespace
