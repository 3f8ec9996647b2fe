// VXSetMaxPixels: the host's say over the picture budget.
#include <gtest/gtest.h>

#include <string>

#include "velbix.h"
#include "velbix_portable.h"

namespace {

TEST(BudgetExport, RefusesAboveAndRestoresTheDefault) {
  const std::string path = std::string(VELBIX_TEST_DATA_DIR) + "/hostile/lying_bmp_rle8_ends.bmp";  // 2000 x 2000
  const std::int32_t packed = 2000 + 65536 * 2000;
  EXPECT_EQ(VXGetDimensions(path.c_str(), ""), packed);
  const uint32_t before = VXSetMaxPixels(3999999);
  EXPECT_EQ(VXGetDimensions(path.c_str(), ""), -1);
  EXPECT_EQ(static_cast<std::int32_t>(VXLoadImageX(path.c_str(), "", 0, 0)), -1);
  // A stretch beyond the budget is refused too, however small the file.
  EXPECT_EQ(VXSetMaxPixels(4000000), 3999999u);
  EXPECT_EQ(VXGetDimensions(path.c_str(), ""), packed);
  EXPECT_EQ(VXLoadImageX(path.c_str(), "", 4001, 1000), 0u);
  const VXHBITMAP h = VXLoadImageX(path.c_str(), "", 4000, 1000);
  EXPECT_NE(h, 0u);
  VXDeleteBitmap(h);
  EXPECT_EQ(VXSetMaxPixels(0), 4000000u);
  EXPECT_EQ(VXSetMaxPixels(before), 134217728u);  // the default, with no VELBIX_MAX_PIXELS set
}

}  // namespace
