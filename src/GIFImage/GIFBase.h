// Pieces every part of the GIF unit shares: the unit's exception, exact
// reads, the item and list bases of the object tree, warnings and progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/errors.h"
#include "imaging/stream.h"

namespace velbix {

class TByteSource;
class TGIFImage;

// Raised by every check of the GIF unit; carries the message text only.
class GIFException : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

// Severity of every warning the unit reports.
inline constexpr int kGIFWarningSeverity = 1;

// Optional warning sink: sender (the object that noticed), severity, text.
using TGIFWarningHandler = std::function<void(const void* sender, int severity, const std::string& message)>;

enum class TProgressStage { psStarting, psRunning, psEnding };
// Optional progress sink: sender, stage, percent done, text.
using TGIFProgressEvent =
    std::function<void(const void* sender, TProgressStage stage, int percent, const std::string& message)>;

// Reads exactly `count` bytes or raises GIFException "Premature end of data".
void ReadExact(TStream& stream, void* buffer, std::size_t count);

// Reads one byte; false when the stream has none left.
inline bool ReadOneByte(TStream& stream, std::uint8_t& value) { return stream.Read(&value, 1) == 1; }

// A read-only stream over a byte source, for the unit's readers, which take
// their bytes through the stream interface: positions are the source's
// offsets, and every read comes from the source's view (bytes in memory in
// place, a file a block at a time). A position past the end reads nothing,
// as in a memory stream. The source must outlive the stream.
class TByteSourceStream : public TStream {
 public:
  explicit TByteSourceStream(TByteSource& source);
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;  // writes nothing
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() const override;
  std::span<const std::uint8_t> ContiguousBytes() const override;

 private:
  TByteSource& source_;
  std::int64_t pos_ = 0;
};

// Win32's MulDiv: a * b / c rounded to the nearest integer (halves away from
// zero) with a 64-bit intermediate; -1 when c is 0 or the result does not fit.
int MulDiv(int a, int b, int c);

// One piece of a GIF stream, owned by an image.
class TGIFItem {
 public:
  explicit TGIFItem(TGIFImage* image) : image_(image) {}
  virtual ~TGIFItem() = default;
  TGIFItem(const TGIFItem&) = delete;
  TGIFItem& operator=(const TGIFItem&) = delete;

  TGIFImage* Image() const { return image_; }
  // Forwards to the owner image's ReportWarning.
  virtual void Warning(int severity, const std::string& message);
  virtual void LoadFromStream(TStream& stream) = 0;

 private:
  TGIFImage* image_;
};

// An owned list of items, in stream order.
class TGIFList {
 public:
  explicit TGIFList(TGIFImage* image) : image_(image) {}
  virtual ~TGIFList();
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;

  TGIFImage* Image() const { return image_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TGIFItem* Item(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  void Add(std::unique_ptr<TGIFItem> item) { items_.push_back(std::move(item)); }
  // Releases the item.
  void Delete(int index);
  // Releases every item, first to last.
  void Clear();

  virtual void Warning(int severity, const std::string& message);
  virtual void LoadFromStream(TStream& stream) = 0;

 private:
  TGIFImage* image_;
  std::vector<std::unique_ptr<TGIFItem>> items_;
};

}  // namespace velbix
