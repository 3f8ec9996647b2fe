// Comparing two decoded pictures in the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/TBitmap.h"

namespace velbix::test {

// Same size, pixel format, palette and row bytes.
inline void ExpectSamePicture(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  EXPECT_EQ(a.Palette(), b.Palette());
  for (int y = 0; y < a.Height(); ++y)
    ASSERT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowBytes())) << "row " << y;
}

}  // namespace velbix::test
