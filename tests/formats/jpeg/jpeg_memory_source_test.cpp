// The in-memory libjpeg source shared by the JPEG and TIFF-JPEG readers:
// skips inside the data, and what libjpeg is handed past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "formats/jpeg_memory_source.h"

namespace velbix {
namespace {

void NoOutput(j_common_ptr) {}

class MemorySource : public ::testing::Test {
 protected:
  void SetUp() override {
    info_.err = jpeg_std_error(&err_);
    err_.output_message = &NoOutput;
    jpeg_create_decompress(&info_);
    InitMemorySource(source_, data_.data(), data_.size());
    info_.src = &source_;
  }
  void TearDown() override { jpeg_destroy_decompress(&info_); }

  // libjpeg is at the fake end-of-image marker, warned once.
  void ExpectEndMarker() {
    ASSERT_EQ(source_.bytes_in_buffer, 2u);
    EXPECT_EQ(source_.next_input_byte[0], 0xFF);
    EXPECT_EQ(source_.next_input_byte[1], JPEG_EOI);
    EXPECT_EQ(err_.num_warnings, 1);
  }

  std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(10, 0x11);
  jpeg_error_mgr err_{};
  jpeg_decompress_struct info_{};
  jpeg_source_mgr source_{};
};

TEST_F(MemorySource, SkipsInsideTheDataMoveAlong) {
  struct Case {
    long skip;
    std::size_t left;
  };
  // Zero and negative skips do nothing; a skip to the very end leaves an
  // empty buffer, not the end marker.
  for (const Case c : {Case{0, 10}, Case{-5, 10}, Case{3, 7}, Case{7, 0}}) {
    source_.skip_input_data(&info_, c.skip);
    EXPECT_EQ(source_.bytes_in_buffer, c.left) << c.skip;
    EXPECT_EQ(source_.next_input_byte, data_.data() + (data_.size() - c.left)) << c.skip;
  }
  EXPECT_EQ(err_.num_warnings, 0);
}

TEST_F(MemorySource, SkipPastTheEndLandsOnAnEndMarker) {
  source_.skip_input_data(&info_, 4);
  source_.skip_input_data(&info_, 7);
  ExpectEndMarker();
}

TEST_F(MemorySource, ReadingPastTheEndGivesAnEndMarker) {
  source_.next_input_byte += data_.size();
  source_.bytes_in_buffer = 0;
  EXPECT_TRUE(source_.fill_input_buffer(&info_));
  ExpectEndMarker();
}

}  // namespace
}  // namespace velbix
