// Generated pictures for the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix::bench {

// A photo-like 24-bit picture: smooth gradients with some texture.
inline TBitmap PhotoLike(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(width, height);
  // The noise comes from a linear congruential generator with a fixed seed, so every call with the
  // same size yields identical pixels and the benchmarks compare like with like.
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Bits 16 to 19 of the state give 0..15, shifted to -8..7; for example, 3 gives n = -5.
      const int n = static_cast<int>((noise >> 16) & 15) - 8;
      // r is the distance from the point (width/2, height/3), so the first byte of each pixel
      // forms rings around it through sin(r/40).
      const double r = std::sqrt(double(x - width / 2) * (x - width / 2) + double(y - height / 3) * (y - height / 3));
      // The clamp keeps 128 ± 100 ± 8 within 0..255.
      row[3 * x] = static_cast<std::uint8_t>(std::clamp(128 + int(100 * std::sin(r / 40.0)) + n, 0, 255));
      // The second byte ramps across the row; for example, width 2400 and x 1200 give
      // 1200*255/2400 = 127.
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(x * 255 / width + n, 0, 255));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(y * 255 / height + n, 0, 255));
    }
  }
  return b;
}

// Encodes as BMP at 24 bits or, for 8, quantised to a 6x6x6 cube palette.
inline std::vector<std::uint8_t> EncodeBmp(TBitmap picture, int bits) {
  // Eight bits uses a 216-entry palette at levels 0, 51, ..., 255 on each axis; any other value
  // saves in the picture's current format.
  if (bits == 8) {
    TPalette cube;
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          cube.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51), 0});
    picture.SetPalette(cube);
    picture.SetPixelFormat(TPixelFormat::pf8bit);
  }
  TMemoryStream s;
  picture.SaveToStream(s);
  return s.Release();
}

inline void ReportPixels(benchmark::State& state, std::int64_t pixels) {
  // kIsRate divides the total (pixels per iteration times iterations) by elapsed time, so the
  // counter reads as pixels per second.
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

}  // namespace velbix::bench
