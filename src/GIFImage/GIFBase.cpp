#include "GIFImage/GIFBase.h"

#include <limits>

#include "GIFImage/GIFContainer.h"

namespace velbix {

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
