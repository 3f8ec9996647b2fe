#include "GIFImage/GIFBase.h"

#include <limits>
#include <new>

#include "GIFImage/GIFContainer.h"
#include "imaging/memory.h"

namespace velbix {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void TLargeBytesDelete::operator()(std::uint8_t* p) const noexcept {
  if (aligned)
    ::operator delete[](p, std::align_val_t{kHugePage});
  else
    delete[] p;
}

TLargeBytes AllocateLargeBytes(std::size_t size) {
#if defined(VELBIX_ADDRESS_CHECKED)
  constexpr bool kExact = true;  // no slack past the end for an overrun to hide in
#else
  constexpr bool kExact = false;
#endif
  if (kExact || size < 2 * kHugePage) {
    std::uint8_t* p = new (std::nothrow) std::uint8_t[size];
    if (!p) throw EOutOfMemory();
    return TLargeBytes(p);
  }
  // Rounded up to whole huge pages: the last one is backed whole, though
  // only its first part is used.
  const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  auto* p = static_cast<std::uint8_t*>(::operator new[](rounded, std::align_val_t{kHugePage}, std::nothrow));
  if (!p) throw EOutOfMemory();
  AdviseLargeBlock(p, rounded);
  return TLargeBytes(p, TLargeBytesDelete{true});
}

void ReadExact(TStream& stream, void* buffer, std::size_t count) {
  if (count != 0 && stream.Read(buffer, count) != count) throw GIFException("Premature end of data");
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const std::uint64_t num = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
  const std::uint64_t den = c < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(c))
                                  : static_cast<std::uint64_t>(c);
  const std::uint64_t q = (num + den / 2) / den;  // halves away from zero
  if (q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int>(0 - static_cast<std::int64_t>(q)) : static_cast<int>(q);
}

void TGIFItem::Warning(int severity, const std::string& message) {
  if (image_) image_->ReportWarning(this, severity, message);
}

TGIFList::~TGIFList() { Clear(); }

void TGIFList::Delete(int index) {
  const auto at = items_.begin() + static_cast<std::ptrdiff_t>(index);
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
