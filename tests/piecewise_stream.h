// A stream over bytes in memory that hands them out only through Read (and
// takes them only through Write), as a file stream would: it offers no view
// of its bytes, so readers and writers take their copying paths with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/stream.h"

namespace velbix::test {

class PiecewiseStream : public TStream {
 public:
  PiecewiseStream() = default;
  explicit PiecewiseStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, bytes_.size() - std::min(pos_, bytes_.size()));
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
    if (count) std::memcpy(bytes_.data() + pos_, buffer, count);
    pos_ += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                              : origin == SeekOrigin::Current ? static_cast<std::int64_t>(pos_)
                                                              : static_cast<std::int64_t>(bytes_.size());
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(pos_);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace velbix::test
