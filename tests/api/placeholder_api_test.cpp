/*
 * Checks that the binary links against the library: a null path gives -1.
 */
#include <gtest/gtest.h>
#include "velbix.h"
TEST(ApiPlaceholder, Links) { EXPECT_EQ(VXGetDimensions(nullptr, nullptr), -1); }
