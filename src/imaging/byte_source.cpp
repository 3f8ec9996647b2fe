/*
 * Presents caller memory or a stream as one source of bytes addressed by offset. A memory source
 * reads the caller's bytes where they lie. A stream source reads through window_, a buffer whose
 * first byte stands at windowOffset_, with p_ and end_ bounding the bytes in view. Read and
 * ReadExact consume from the view, Ensure refills it, and BytesAt and Rest return spans without
 * moving the position. After construction ReadStream is the only code that reads or repositions
 * the stream, and it shrinks size_ when the stream ends early.
 */
#include "imaging/byte_source.h"

#include <algorithm>
#include <cstring>

#include "imaging/errors.h"
#include "imaging/memory.h"

namespace velbix {

// Only pointers are kept, so the bytes must outlive the source.
TByteSource TByteSource::Memory(std::span<const std::uint8_t> bytes) {
  TByteSource s;
  s.base_ = bytes.data();
  s.size_ = bytes.size();
  s.p_ = s.base_;
  s.end_ = s.base_ + bytes.size();
  return s;
}

// The stream's address is unchanged when the unique_ptr moves into owned_, so stream_ stays valid.
TByteSource TByteSource::File(const std::string& path) {
  auto file = std::make_unique<TFileReadStream>(path);
  TByteSource s(*file);
  s.owned_ = std::move(file);
  return s;
}

// A negative size or position counts as 0, and a position past the end counts as the end: position
// 120 in a 100-byte stream leaves nothing remaining.
TByteSource::TByteSource(TStream& stream) {
  const std::int64_t size = std::max<std::int64_t>(stream.Size(), 0);
  const std::uint64_t pos = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(stream.Position(), 0)),
                                                    static_cast<std::uint64_t>(size));
  size_ = static_cast<std::uint64_t>(size);
  // Contiguous memory is used in place, and its length replaces the reported size.
  if (const auto memory = stream.ContiguousBytes(); !memory.empty()) {
    base_ = memory.data();
    size_ = memory.size();
    p_ = base_ + std::min<std::uint64_t>(pos, size_);
    end_ = base_ + size_;
    return;
  }
  stream_ = &stream;
  streamPos_ = pos;
  // The window is still empty, so Offset() reports pos until the first fill.
  windowOffset_ = pos;
}

TByteSource::TByteSource(TByteSource&& other) noexcept { *this = std::move(other); }

TByteSource& TByteSource::operator=(TByteSource&& other) noexcept {
  if (this == &other) return *this;
  // The view points into the window, whose block moves with it.
  const std::size_t at = other.stream_ ? static_cast<std::size_t>(other.p_ - other.window_.data()) : 0;
  const std::size_t shown = other.stream_ ? static_cast<std::size_t>(other.end_ - other.window_.data()) : 0;
  owned_ = std::move(other.owned_);
  stream_ = other.stream_;
  base_ = other.base_;
  size_ = other.size_;
  window_ = std::move(other.window_);
  windowOffset_ = other.windowOffset_;
  streamPos_ = other.streamPos_;
  // The offsets taken before the move are applied again to the window's data pointer after the
  // move.
  if (stream_) {
    p_ = window_.data() + at;
    end_ = window_.data() + shown;
  } else {
    p_ = other.p_;
    end_ = other.end_;
  }
  // The moved-from source is left empty: Offset and Remaining give 0 and InMemory gives nothing.
  other.stream_ = nullptr;
  other.base_ = other.p_ = other.end_ = nullptr;
  other.size_ = 0;
  return *this;
}

TByteSource::~TByteSource() = default;

std::uint64_t TByteSource::Offset() const {
  if (!stream_) return static_cast<std::uint64_t>(p_ - base_);
  return windowOffset_ + static_cast<std::uint64_t>(p_ - window_.data());
}

std::uint64_t TByteSource::Remaining() const {
  const std::uint64_t at = Offset();
  // An offset beyond size_ yields 0 instead of wrapping; this can happen once ReadStream has
  // shrunk size_.
  return at < size_ ? size_ - at : 0;
}

std::span<const std::uint8_t> TByteSource::InMemory() const {
  if (stream_ || !base_) return {};
  return {base_, static_cast<std::size_t>(size_)};
}

std::size_t TByteSource::ReadStream(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (offset >= size_ || n == 0) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  // The stream is repositioned only when this read does not continue the previous one.
  if (streamPos_ != offset) stream_->SetPosition(static_cast<std::int64_t>(offset));
  std::size_t got = 0;
  while (got < n) {
    const std::size_t r = stream_->Read(out + got, n - got);
    if (r == 0) break;
    got += r;
  }
  streamPos_ = offset + got;
  if (got < n) size_ = offset + got;  // the stream ended early: so does the source
  return got;
}

// Returns the bytes now in view, which is fewer than want only at the end of the source.
std::size_t TByteSource::Ensure(std::size_t want) {
  const std::size_t have = Available();
  if (!stream_ || have >= want) return have;
  const std::uint64_t at = Offset();
  const std::uint64_t left = at < size_ ? size_ - at : 0;
  if (have >= left) return have;  // the view reaches the end already
  // The window keeps what is in view and takes at least a block more.
  const std::uint64_t goal = std::min<std::uint64_t>(std::max<std::uint64_t>(want, kBlock), left);
  // The window only grows; the bytes still in view move to the start of the larger buffer.
  if (goal > window_.size()) {
    ByteBuffer larger;
    ResizeBuffer(larger, goal);
    if (have) std::memcpy(larger.data(), p_, have);
    window_.swap(larger);
  } else if (have && p_ != window_.data()) {
    std::memmove(window_.data(), p_, have);
  }
  windowOffset_ = at;
  const std::size_t got = ReadStream(at + have, window_.data() + have, static_cast<std::size_t>(goal) - have);
  p_ = window_.data();
  end_ = p_ + have + got;
  return Available();
}

void TByteSource::Seek(std::uint64_t offset) {
  if (!stream_) {
    p_ = base_ + std::min<std::uint64_t>(offset, size_);
    return;
  }
  // A target inside the view, or at its end, only moves p_. Any other target empties the view, and
  // nothing is read until the next Ensure.
  const std::uint64_t shownEnd = windowOffset_ + static_cast<std::uint64_t>(end_ - window_.data());
  if (offset >= windowOffset_ && offset <= shownEnd) {
    p_ = window_.data() + (offset - windowOffset_);
    return;
  }
  windowOffset_ = std::min<std::uint64_t>(offset, size_);
  p_ = end_ = window_.data();
}

std::size_t TByteSource::Read(void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = std::min(n, Available());
  if (done) std::memcpy(out, p_, done);
  p_ += done;
  // A memory source has nothing beyond its view, so a short count means the end.
  if (done == n || !stream_) return done;
  const std::uint64_t at = Offset();
  if (n - done >= kBlock) {
    // Large reads go straight into the caller's memory; the window moves past them.
    const std::size_t got = ReadStream(at, out + done, n - done);
    // The view is empty and starts just after the bytes delivered: at 100, reading 300 KB that all
    // arrive leaves windowOffset_ at 100 + 300 KB.
    windowOffset_ = at + got;
    p_ = end_ = window_.data();
    return done + got;
  }
  Ensure(n - done);
  const std::size_t more = std::min(n - done, Available());
  if (more) std::memcpy(out + done, p_, more);
  p_ += more;
  return done + more;
}

void TByteSource::ReadExact(void* buffer, std::size_t n) {
  // Throws EReadError when the source ends first.
  if (Read(buffer, n) != n) throw EReadError();
}

std::span<const std::uint8_t> TByteSource::BytesAt(std::uint64_t offset, std::size_t n, ByteBuffer& scratch) {
  // The length is clipped to the end, so the span can be shorter than n.
  if (offset >= size_) return {};
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  if (!stream_) return {base_ + offset, n};
  const std::uint64_t shownEnd = windowOffset_ + static_cast<std::uint64_t>(end_ - window_.data());
  // Bytes wholly inside the view come back in place, without a copy.
  if (offset >= windowOffset_ && offset + n <= shownEnd)
    return {window_.data() + (offset - windowOffset_), n};
  ResizeBuffer(scratch, n);
  // A stream that ends early gives a shorter span.
  const std::size_t got = ReadStream(offset, scratch.data(), n);
  return {scratch.data(), got};
}

std::span<const std::uint8_t> TByteSource::Rest(ByteBuffer& scratch) {
  const std::uint64_t left = Remaining();
  // The size is checked before any buffer is sized for the remaining bytes.
  CheckBufferSize(left);
  return BytesAt(Offset(), static_cast<std::size_t>(left), scratch);
}

}  // namespace velbix
