// What a load through the dispatcher gave, by file name or from memory: a
// picture, or the error's kind and message. Readers that read a file in
// parts must give what the same bytes in memory give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "bitmap_compare.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

namespace velbix::test {

struct LoadOutcome {
  std::string error;
  TBitmap picture;
};

template <typename Load>
LoadOutcome RunLoad(Load load) {
  LoadOutcome o;
  try {
    load(o.picture);
  } catch (const std::exception& e) {
    o.error = std::string(typeid(e).name()) + ": " + e.what();
  }
  return o;
}

inline LoadOutcome LoadByName(const std::string& path) {
  return RunLoad([&](TBitmap& b) { LoadGraphicFile(b, path); });
}

inline LoadOutcome LoadByBytes(const std::vector<std::uint8_t>& bytes, const std::string& extension) {
  return RunLoad([&](TBitmap& b) { LoadGraphicFromMemory(b, extension, bytes.data(), bytes.size()); });
}

inline void ExpectSameOutcome(const LoadOutcome& named, const LoadOutcome& inMemory) {
  EXPECT_EQ(named.error, inMemory.error);
  if (named.error.empty() && inMemory.error.empty()) ExpectSamePicture(named.picture, inMemory.picture);
}

}  // namespace velbix::test
