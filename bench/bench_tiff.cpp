// TIFF strip decoding beside libtiff (TIFFReadEncodedStrip into one buffer):
// the same in-memory files, uncompressed, PackBits, LZW and Deflate (both
// with the horizontal predictor, as tools write them by default), RGB and
// palette.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "bench_util.h"
#include "formats/gfx_tiff.h"
#include "imaging/stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// 2400 x 1600 = 3,840,000 pixels in every file.
constexpr int kWidth = 2400;
constexpr int kHeight = 1600;

// Pixels with flat stretches between textured ones, so that PackBits finds
// both replicate and literal runs, as in scanned documents and posters.
Bytes Samples(int spp) {
  // spp is the number of samples per pixel: 3 for RGB, 1 for palette indices.
  Bytes px(static_cast<std::size_t>(kWidth) * kHeight * spp);
  // A linear congruential generator that advances once per pixel, whether or not the pixel is
  // flat.
  std::uint32_t noise = 99;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Blocks of 64 x 48 pixels, two of every three flat. At x = 64, y = 0 the sum is 1, so flat;
      // at x = 130, y = 50 it is 2 + 1 = 3, so textured.
      const bool flat = ((x / 64) + (y / 48)) % 3 != 0;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kWidth + x) * spp];
      // A flat sample depends only on its block and s; for example, s = 0 in block (1, 0) gives
      // 37. A textured sample takes 8 bits of the generator, starting at bit 8 + 4s.
      for (int s = 0; s < spp; ++s)
        p[s] = flat ? static_cast<std::uint8_t>((x / 64 * 37 + y / 48 * 11 + s * 80) & 0xFF)
                    : static_cast<std::uint8_t>((noise >> (8 + 4 * s)) & 0xFF);
    }
  return px;
}

// Writes the picture with libtiff (32 rows per strip) and returns the file's bytes.
Bytes MakeTiff(int spp, std::uint16_t compression) {
  // mkstemp makes a unique empty file; its descriptor is closed so that libtiff can reopen the
  // file by name.
  char name[] = "/tmp/velbix-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  // Files are made while File's statics initialise, where there is no error path, so any failure
  // aborts.
  if (fd < 0) std::abort();
  ::close(fd);
  TIFF* t = TIFFOpen(name, "w");
  if (!t) std::abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  // 32 rows per strip give 1600 / 32 = 50 strips.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
  // The horizontal predictor stores each sample as its difference from the one to its left, which
  // the LZW and Deflate readers must undo.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (spp == 3) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    std::vector<std::uint16_t> r(256), g(256), b(256);
    // Colour map entries are 16-bit, and i * 257 maps 0..255 onto 0..65535 (255 gives 65535). Red
    // rises with the index, green falls and blue stays at mid level.
    for (int i = 0; i < 256; ++i) r[i] = static_cast<std::uint16_t>(i * 257), g[i] = static_cast<std::uint16_t>((255 - i) * 257), b[i] = 0x8080;
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  const Bytes px = Samples(spp);
  const std::size_t rowBytes = static_cast<std::size_t>(kWidth) * spp;
  // Rows are written in order from 0, as libtiff requires when writing compressed scanlines.
  for (int y = 0; y < kHeight; ++y)
    if (TIFFWriteScanline(t, const_cast<std::uint8_t*>(&px[y * rowBytes]), y, 0) < 0) std::abort();
  // TIFFClose flushes the last strip and the directory before the bytes are read back.
  TIFFClose(t);
  const Bytes file = velbix::ReadWholeFile(name);
  std::remove(name);
  return file;
}

// All eight files are made on the first call, whichever one is asked for. Any compression other
// than the three named cases falls to the Deflate files.
const Bytes& File(int spp, std::uint16_t compression) {
  static const Bytes rgbNone = MakeTiff(3, COMPRESSION_NONE);
  static const Bytes rgbPack = MakeTiff(3, COMPRESSION_PACKBITS);
  static const Bytes palNone = MakeTiff(1, COMPRESSION_NONE);
  static const Bytes palPack = MakeTiff(1, COMPRESSION_PACKBITS);
  static const Bytes rgbLzw = MakeTiff(3, COMPRESSION_LZW);
  static const Bytes rgbZip = MakeTiff(3, COMPRESSION_ADOBE_DEFLATE);
  static const Bytes palLzw = MakeTiff(1, COMPRESSION_LZW);
  static const Bytes palZip = MakeTiff(1, COMPRESSION_ADOBE_DEFLATE);
  switch (compression) {
    case COMPRESSION_NONE: return spp == 3 ? rgbNone : palNone;
    case COMPRESSION_PACKBITS: return spp == 3 ? rgbPack : palPack;
    case COMPRESSION_LZW: return spp == 3 ? rgbLzw : palLzw;
    default: return spp == 3 ? rgbZip : palZip;
  }
}

// libtiff reading from memory, with the file "mapped" as TIFFOpen maps files.
struct MemFile {
  // Points into the cached file, which outlives every reader.
  const Bytes* data;
  // The current offset; a seek can move it past the end.
  toff_t pos = 0;
};
// Copies up to n of the remaining bytes and returns the count; at or past the end it returns 0.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemFile*>(h);
  const toff_t left = m->pos < m->data->size() ? m->data->size() - m->pos : 0;
  const tmsize_t k = static_cast<tmsize_t>(std::min<toff_t>(left, static_cast<toff_t>(n)));
  std::memcpy(buf, m->data->data() + m->pos, static_cast<std::size_t>(k));
  m->pos += static_cast<toff_t>(k);
  return k;
}
// Returning -1 reports every write as failed, since the handle is opened for reading only.
tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return -1; }
// Handles SEEK_SET, SEEK_CUR and, for any other value, an offset from the end, then returns the
// new position.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemFile*>(h);
  if (whence == SEEK_SET) m->pos = off;
  else if (whence == SEEK_CUR) m->pos += off;
  else m->pos = m->data->size() + off;
  return m->pos;
}
// Nothing to release, since the bytes belong to the cache.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data->size(); }
// Offering the whole buffer as a mapping lets libtiff read strips in place rather than through
// MemRead; returning 1 reports success.
int MemMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<MemFile*>(h);
  *base = const_cast<std::uint8_t*>(m->data->data());
  *size = m->data->size();
  return 1;
}
// MemMap allocated nothing, so there is nothing to undo.
void MemUnmap(thandle_t, void*, toff_t) {}

void DecodeVelbix(benchmark::State& state, int spp, std::uint16_t compression) {
  const Bytes& file = File(spp, compression);
  for (auto _ : state) {
    velbix::TMemoryStream s = velbix::TMemoryStream::View(file.data(), file.size());
    velbix::TTIFFFile f;
    f.LoadFromStream(s);
    // Using the last row's pointer keeps the decode from being optimised away.
    benchmark::DoNotOptimize(f.Bitmap.ScanLine(kHeight - 1));
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void DecodeLibtiff(benchmark::State& state, int spp, std::uint16_t compression) {
  const Bytes& file = File(spp, compression);
  // A null handler silences libtiff's warnings, so they do not print inside the timed loop.
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    MemFile m{&file};
    // Opens over MemFile with the callbacks above; mode "r" leaves memory mapping on, so MemMap is
    // used.
    TIFF* t = TIFFClientOpen("mem", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (!t) state.SkipWithError("libtiff could not open the file");
    // The decoded size of a full strip: 2400 x 3 x 32 = 230,400 bytes for RGB and 76,800 for
    // palette.
    const tmsize_t stripSize = TIFFStripSize(t);
    // 11,520,000 bytes for RGB and 3,840,000 for palette.
    const std::size_t total = static_cast<std::size_t>(kWidth) * kHeight * spp;
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[total]);
    std::size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      // The size limit never exceeds the room left in the buffer; the 50 full strips fill it
      // exactly.
      const tmsize_t n = TIFFReadEncodedStrip(t, s, out.get() + at, std::min<tmsize_t>(stripSize, total - at));
      if (n < 0) state.SkipWithError("libtiff failed on a strip");
      // at sums the decoded bytes, so it is also where the next strip goes.
      at += static_cast<std::size_t>(n);
    }
    // A short total means some strip decoded fewer rows than the picture needs.
    if (at != total) state.SkipWithError("libtiff decoded fewer bytes than the picture holds");
    benchmark::DoNotOptimize(out.get());
    TIFFClose(t);
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void BM_TIFF_DecodeRGB_velbix(benchmark::State& s) { DecodeVelbix(s, 3, COMPRESSION_NONE); }
void BM_TIFF_DecodeRGB_peer(benchmark::State& s) { DecodeLibtiff(s, 3, COMPRESSION_NONE); }
void BM_TIFF_DecodeRGBPackBits_velbix(benchmark::State& s) { DecodeVelbix(s, 3, COMPRESSION_PACKBITS); }
void BM_TIFF_DecodeRGBPackBits_peer(benchmark::State& s) { DecodeLibtiff(s, 3, COMPRESSION_PACKBITS); }
void BM_TIFF_DecodePalette_velbix(benchmark::State& s) { DecodeVelbix(s, 1, COMPRESSION_NONE); }
void BM_TIFF_DecodePalette_peer(benchmark::State& s) { DecodeLibtiff(s, 1, COMPRESSION_NONE); }
void BM_TIFF_DecodePalettePackBits_velbix(benchmark::State& s) { DecodeVelbix(s, 1, COMPRESSION_PACKBITS); }
void BM_TIFF_DecodePalettePackBits_peer(benchmark::State& s) { DecodeLibtiff(s, 1, COMPRESSION_PACKBITS); }

void BM_TIFF_DecodeRGBLZW_velbix(benchmark::State& s) { DecodeVelbix(s, 3, COMPRESSION_LZW); }
void BM_TIFF_DecodeRGBLZW_peer(benchmark::State& s) { DecodeLibtiff(s, 3, COMPRESSION_LZW); }
void BM_TIFF_DecodeRGBDeflate_velbix(benchmark::State& s) { DecodeVelbix(s, 3, COMPRESSION_ADOBE_DEFLATE); }
void BM_TIFF_DecodeRGBDeflate_peer(benchmark::State& s) { DecodeLibtiff(s, 3, COMPRESSION_ADOBE_DEFLATE); }
void BM_TIFF_DecodePaletteLZW_velbix(benchmark::State& s) { DecodeVelbix(s, 1, COMPRESSION_LZW); }
void BM_TIFF_DecodePaletteLZW_peer(benchmark::State& s) { DecodeLibtiff(s, 1, COMPRESSION_LZW); }
void BM_TIFF_DecodePaletteDeflate_velbix(benchmark::State& s) { DecodeVelbix(s, 1, COMPRESSION_ADOBE_DEFLATE); }
void BM_TIFF_DecodePaletteDeflate_peer(benchmark::State& s) { DecodeLibtiff(s, 1, COMPRESSION_ADOBE_DEFLATE); }

BENCHMARK(BM_TIFF_DecodeRGB_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGB_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBPackBits_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBPackBits_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePalette_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePalette_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePalettePackBits_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePalettePackBits_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBLZW_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBLZW_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBDeflate_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodeRGBDeflate_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePaletteLZW_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePaletteLZW_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePaletteDeflate_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFF_DecodePaletteDeflate_peer)->Unit(benchmark::kMillisecond);

}  // namespace
