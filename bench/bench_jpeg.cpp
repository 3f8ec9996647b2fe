// JPEG decoding through TJPEGImage into a TBitmap beside plain libjpeg
// decoding the same bytes into a buffer; encoding likewise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench_util.h"
#include "formats/gfx_jpeg.h"
#include "imaging/TBitmap.h"

namespace {

using velbix::TBitmap;
using velbix::TJPEGImage;

// 2400 x 1800 = 4,320,000 pixels, the figure every benchmark here reports per iteration.
constexpr int kWidth = 2400;
constexpr int kHeight = 1800;

// Shared by the two encoder benchmarks and by ColourJpeg; made once on the first call.
const TBitmap& Picture() {
  static const TBitmap picture = velbix::bench::PhotoLike(kWidth, kHeight);
  return picture;
}

// A 4.3-megapixel colour photo-like JPEG, quality 90, 4:2:0.
const std::vector<std::uint8_t>& ColourJpeg() {
  // Encoded once with TJPEGImage, so both decoders read identical bytes.
  static const std::vector<std::uint8_t> file = [] {
    TJPEGImage jpeg;
    jpeg.Assign(Picture());
    return jpeg.Data();
  }();
  return file;
}

void BM_JPEG_Decode_velbix(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = ColourJpeg();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(file);
    // Takes the decoded picture out of the image, so the loop measures decoding all the way into a
    // TBitmap.
    TBitmap b = jpeg.ReleaseBitmap();
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

// Plain libjpeg from the same bytes into a packed buffer, with setup and teardown inside the loop
// like the TJPEGImage run.
void BM_JPEG_Decode_peer(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = ColourJpeg();
  for (auto _ : state) {
    jpeg_decompress_struct ci{};
    jpeg_error_mgr err{};
    // With libjpeg's standard error manager an error exits the process, so no setjmp recovery is
    // set up here.
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&ci, TRUE);
    jpeg_start_decompress(&ci);
    // Bytes per output row; with 3 components that is 2400 x 3 = 7,200.
    const std::size_t stride = static_cast<std::size_t>(ci.output_width) * ci.output_components;
    std::vector<JSAMPLE> pixels(stride * ci.output_height);
    while (ci.output_scanline < ci.output_height) {
      // output_scanline counts the rows already read, so it is also the index of the next row in
      // the buffer.
      JSAMPROW row = pixels.data() + stride * ci.output_scanline;
      jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    benchmark::DoNotOptimize(pixels.data());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void BM_JPEG_Encode_velbix(benchmark::State& state) {
  const TBitmap& picture = Picture();
  for (auto _ : state) {
    TJPEGImage jpeg;
    jpeg.Assign(picture);
    benchmark::DoNotOptimize(jpeg.Data().data());
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

void BM_JPEG_Encode_peer(benchmark::State& state) {
  const TBitmap& picture = Picture();
  // libjpeg's usual input: packed RGB rows.
  std::vector<JSAMPLE> rgb(static_cast<std::size_t>(kWidth) * 3 * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = picture.ScanLine(y);
    // TBitmap rows hold blue, green, red, so c = 0 takes byte 2 (red) and c = 2 takes byte 0. The
    // reordering stays outside the timed loop.
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 3; ++c) rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c] = row[3 * x + 2 - c];
  }
  for (auto _ : state) {
    jpeg_compress_struct ci{};
    jpeg_error_mgr err{};
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and grows it as needed; it is released with free
    // after the compressor is destroyed.
    jpeg_mem_dest(&ci, &out, &size);
    ci.image_width = kWidth;
    ci.image_height = kHeight;
    ci.input_components = 3;
    ci.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after the four fields above.
    jpeg_set_defaults(&ci);
    // Quality 90, as in the file TJPEGImage made; TRUE keeps the quantisation tables to baseline
    // values.
    jpeg_set_quality(&ci, 90, TRUE);
    jpeg_start_compress(&ci, TRUE);
    while (ci.next_scanline < ci.image_height) {
      JSAMPROW row = rgb.data() + static_cast<std::size_t>(ci.next_scanline) * kWidth * 3;
      jpeg_write_scanlines(&ci, &row, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  velbix::bench::ReportPixels(state, std::int64_t{kWidth} * kHeight);
}

BENCHMARK(BM_JPEG_Decode_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_Decode_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_Encode_velbix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_Encode_peer)->Unit(benchmark::kMillisecond);

}  // namespace
