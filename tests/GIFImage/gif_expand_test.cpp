// Colour indices to 24-bit rows: every way of expanding (64 pixels at a time
// where the processor allows, stores past the caches, bytewise) gives each
// pixel its table colour as blue, green, red and writes nothing outside the
// row, whatever the row's length and its place in memory. Expanders are made
// at every instruction-set level the processor offers (the level caps which
// way an expander takes); the kernel tests say which levels were skipped.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "GIFImage/GIFRender.h"
#include "imaging/simd.h"

namespace velbix::giftest {
namespace {

TEST(GIFExpandIndices, EveryWayGivesTheTableColoursAndStaysInTheRow) {
  std::mt19937 rng(7);
  std::uint32_t lut[256];
  for (std::uint32_t& c : lut) c = rng() & 0xFFFFFF;
  // One expander per offered level, made while the level is capped there,
  // and one kept off the vector way whatever the level.
  std::vector<TIndexExpander> expanders;
  std::vector<std::string> names;
  for (const SimdLevel level : {SimdLevel::Scalar, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512Vbmi}) {
    if (!SimdLevelSupported(level)) continue;
    const TScopedSimdLevel cap(level);
    expanders.emplace_back(lut);
    names.emplace_back(SimdLevelName(level));
  }
  expanders.emplace_back(lut, false);
  names.emplace_back("no vector");
  const int ways = 2 + 2 * static_cast<int>(expanders.size());
  constexpr std::size_t kGuard = 80;
  constexpr std::uint8_t kUntouched = 0xA5;
  int failures = 0;
  // Lengths around the blocks of 8 and 64 pixels; every start within a
  // 64-byte line.
  for (const int count : {0, 1, 7, 8, 9, 63, 64, 65, 191, 192, 193, 255, 256, 257, 448, 1001}) {
    std::vector<std::uint8_t> in(static_cast<std::size_t>(count));
    for (std::uint8_t& v : in) v = static_cast<std::uint8_t>(rng());
    if (count > 2) in[0] = 0, in[1] = 127, in[2] = 255;  // both halves of the table and its edges
    for (std::size_t offset = 0; offset < 64; offset += count > 300 ? 4 : 1) {
      for (int way = 0; way < ways; ++way) {
        std::vector<std::uint8_t> buffer(3 * in.size() + 2 * kGuard + 64, kUntouched);
        // A 64-byte aligned base, then the offset.
        std::uint8_t* base = buffer.data() + kGuard;
        base += (64 - reinterpret_cast<std::uintptr_t>(base) % 64) % 64;
        std::uint8_t* out = base + offset;
        std::string name;
        if (way == 0) {
          ExpandIndices(in.data(), count, lut, out);
          name = "bytewise";
        } else if (way == 1) {
          ExpandIndicesStreaming(in.data(), count, lut, out);
          name = "bytewise streaming";
        } else {
          const auto e = static_cast<std::size_t>((way - 2) / 2);
          const bool streaming = way % 2 != 0;
          expanders[e].Row(in.data(), count, out, streaming);
          name = names[e] + (streaming ? " expander streaming" : " expander");
        }
        EndStreamingStores();
        bool same = true;
        for (int x = 0; x < count && same; ++x) {
          const std::uint32_t c = lut[in[static_cast<std::size_t>(x)]];
          same = out[3 * x] == (c & 0xFF) && out[3 * x + 1] == ((c >> 8) & 0xFF) && out[3 * x + 2] == (c >> 16);
        }
        for (std::uint8_t* p = buffer.data(); p < out && same; ++p) same = *p == kUntouched;
        for (std::uint8_t* p = out + 3 * in.size(); p < buffer.data() + buffer.size() && same; ++p)
          same = *p == kUntouched;
        if (!same) {
          ADD_FAILURE() << name << ", " << count << " pixels at offset " << offset;
          if (++failures == 5) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velbix::giftest
