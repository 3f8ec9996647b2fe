/*
 * Shared GIF helpers: exact reads that raise GIFException, a read-only stream that keeps its own
 * position over a byte source, a rounding MulDiv, and the item and list bases, whose warnings go
 * to the owning image's ReportWarning when there is an image.
 */
#include "GIFImage/GIFBase.h"

#include <algorithm>
#include <limits>

#include "GIFImage/GIFContainer.h"
#include "imaging/byte_source.h"

namespace velbix {

void ReadExact(TStream& stream, void* buffer, std::size_t count) {
  if (count != 0 && stream.Read(buffer, count) != count) throw GIFException("Premature end of data");
}

TByteSourceStream::TByteSourceStream(TByteSource& source)
    : source_(source), pos_(static_cast<std::int64_t>(source.Offset())) {}

// Reads at the stream's own position, so several streams or readers can share one source.
std::size_t TByteSourceStream::Read(void* buffer, std::size_t count) {
  const std::uint64_t at = static_cast<std::uint64_t>(pos_);
  if (at >= source_.Size()) return 0;
  // The source is moved only when its offset differs from this stream's, so back-to-back reads
  // need no seek.
  if (source_.Offset() != at) source_.Seek(at);
  const std::size_t n = source_.Read(buffer, count);
  pos_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TByteSourceStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TByteSourceStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = pos_;
  if (origin == SeekOrigin::End) base = Size();
  // Clamped at 0, so a seek before the start lands on the start; a position past the end is kept,
  // and Read then returns 0.
  pos_ = std::max<std::int64_t>(base + offset, 0);
  return pos_;
}

std::int64_t TByteSourceStream::Size() const { return static_cast<std::int64_t>(source_.Size()); }

std::span<const std::uint8_t> TByteSourceStream::ContiguousBytes() const { return source_.InMemory(); }

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const std::uint64_t num = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  const std::uint64_t den = c < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(c))
                                  : static_cast<std::uint64_t>(c);
  // Rounds the magnitude by adding half the divisor, then restores the sign: 7 * 1 / 2 gives (7 +
  // 1) / 2 = 4, and -7 * 1 / 2 gives -4.
  const std::uint64_t q = (num + den / 2) / den;  // halves away from zero
  // A negative quotient may be one larger in magnitude than INT_MAX, so INT_MIN still fits.
  if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int>(0 - static_cast<std::int64_t>(q)) : static_cast<int>(q);
}

void TGIFItem::Warning(int severity, const std::string& message) {
  if (image_) image_->ReportWarning(this, severity, message);
}

TGIFList::~TGIFList() { Clear(); }

void TGIFList::Delete(int index) {
  const auto at = items_.begin() + static_cast<std::ptrdiff_t>(index);
  // The item leaves the vector before it is destroyed, so its destructor sees the list without it.
  std::unique_ptr<TGIFItem> item = std::move(items_.at(static_cast<std::size_t>(index)));
  items_.erase(at);
  item.reset();
}

void TGIFList::Clear() {
  // In list order; each release may reach back into its owner.
  for (auto& item : items_) item.reset();
  items_.clear();
}

void TGIFList::Warning(int severity, const std::string& message) {
  if (image_) image_->ReportWarning(this, severity, message);
}

}  // namespace velbix
