/*
 * Reads a GIF stream into an object tree. The image loads the header (signature, screen
 * descriptor, global colour map), then the frame list reads blocks until the trailer byte, each
 * frame taking its extensions, descriptor, local colour map and pixel data, and last the trailer
 * is checked. A change to a colour map clears the cached palette of the image or frame that owns
 * it. A failed load puts the stream back where it began and rethrows. SkipImageData and
 * KeepOnlyFirstFrame on the image decide whether pixel data is decoded and kept.
 */
#include "GIFImage/GIFContainer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "imaging/byte_source.h"
#include "imaging/memory.h"

namespace velbix {

// ---- colour maps ----------------------------------------------------------------

void TGIFColorMap::SetCapacity(int count) {
  // Never shrinks. Grows to 16 entries, or to the count rounded up to a multiple of 32, capped at
  // 256: 17 gives 32, and 200 gives 224.
  if (count < capacity_) return;
  int capacity = count <= 16 ? 16 : ((count + 31) / 32) * 32;
  capacity = std::min(capacity, 256);
  data_.resize(3 * static_cast<std::size_t>(capacity));
  capacity_ = capacity;
}

void TGIFColorMap::Clear() {
  data_.clear();
  // The storage is released too, and capacity_ is reset to 0, so the next SetCapacity grows from
  // nothing.
  data_.shrink_to_fit();
  count_ = 0;
  capacity_ = 0;
  sorted_ = false;
  Changed();
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
  Clear();
  SetCapacity(count);
  // Only 3 * count bytes are read, which can be fewer than the capacity; each entry is three bytes
  // in file order.
  ReadExact(stream, data_.data(), 3 * static_cast<std::size_t>(count));
  count_ = count;
  Changed();
}

TPalette TGIFColorMap::ToPalette(std::uint8_t flags) const {
  TPalette palette(static_cast<std::size_t>(count_));
  for (int i = 0; i < count_; ++i) {
    const std::uint8_t* e = Entry(i);
    // Each entry's three bytes are copied in the order they lie in the map, and `flags` goes into
    // the fourth field of every entry.
    palette[static_cast<std::size_t>(i)] = {e[0], e[1], e[2], flags};
  }
  return palette;
}

void TGIFGlobalColorMap::Changed() {
  // A header with no image has no cached palette to drop.
  if (TGIFImage* image = header_->Image()) image->palette_.clear();
}

void TGIFLocalColorMap::Changed() { frame_->palette_.clear(); }

// ---- header ---------------------------------------------------------------------

TGIFHeader::TGIFHeader(TGIFImage* image) : TGIFItem(image), colorMap_(*this) {}

void TGIFHeader::SetSize(std::uint16_t width, std::uint16_t height) {
  PutU16LE(descriptor_.data(), width);
  PutU16LE(descriptor_.data() + 2, height);
}

namespace {
bool IsSignature(const std::uint8_t* b) {
  // The match ignores letter case, so "gif" passes as well as "GIF".
  auto upper = [](std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 32) : c; };
  return upper(b[0]) == 'G' && upper(b[1]) == 'I' && upper(b[2]) == 'F';
}
}  // namespace

void TGIFHeader::LoadFromStream(TStream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t sig[6];
  ReadExact(stream, sig, 6);
  if (!IsSignature(sig)) {
    // Some writers put four bytes of their own in front of the stream.
    stream.SetPosition(start);
    // Retries six bytes from start + 4. SetPosition comes first because the failed read has
    // already moved the position by six.
    stream.Seek(4, SeekOrigin::Current);
    ReadExact(stream, sig, 6);
    if (!IsSignature(sig)) throw GIFException("Invalid GIF signature");
  }
  // The version is the last three of the six signature bytes.
  std::copy(sig + 3, sig + 6, version_.begin());
  ReadExact(stream, descriptor_.data(), descriptor_.size());
  // The logical screen is the picture: refused before any frame is decoded.
  if (!Image() || !Image()->SkipImageData) CheckPictureSize(Width(), Height());
  // Bit 7 of the packed byte marks a global map, and its low three bits n give 2 << n entries: n =
  // 0 gives 2, n = 7 gives 256.
  if (descriptor_[4] & 0x80)
    colorMap_.LoadFromStream(stream, 2 << (descriptor_[4] & 7));
  else
    colorMap_.Clear();
}

// ---- frame ----------------------------------------------------------------------

TGIFSubImage::TGIFSubImage(TGIFImage* image) : TGIFItem(image), colorMap_(*this), extensions_(*this) {}

TGIFSubImage::~TGIFSubImage() { extensions_.Clear(); }

const TGIFColorMap& TGIFSubImage::EffectiveColorMap() const {
  if (colorMap_.Count() > 0) return colorMap_;
  // Falls back to the header's global map; when neither map has entries, the empty local map is
  // returned and callers see Count() 0.
  if (Image() && Image()->Header().ColorMap().Count() > 0) return Image()->Header().ColorMap();
  return colorMap_;
}

void TGIFSubImage::ReleasePixels() {
  pixels_ = ByteBuffer();
  dataSize_ = 0;
  storedWidth_ = storedHeight_ = 0;
}

void TGIFSubImage::AllocatePixels(std::size_t size) {
  ReleasePixels();
  if (size == 0) return;
  CheckBufferSize(size);
  // A frame of tens of megapixels would otherwise cost a page fault per
  // 4 KiB as the decoder first writes it.
  ResizeBuffer(pixels_, size);
  dataSize_ = size;
}

void TGIFSubImage::Clear() {
  extensions_.Clear();
  colorMap_.Clear();
  ReleasePixels();
  // Width and height live at descriptor offsets 5 and 7.
  PutU16LE(descriptor_.data() + 5, 0);
  PutU16LE(descriptor_.data() + 7, 0);
  transparent_ = false;
  gce_ = nullptr;
  bitmap_.reset();
}

void TGIFSubImage::LoadFromStream(TStream& stream) {
  Clear();
  extensions_.LoadFromStream(stream);

  std::uint8_t b;
  if (!ReadOneByte(stream, b)) return;  // extensions only
  // A trailer or a stray zero after the extensions means no image descriptor follows; the byte is
  // put back for the block loop.
  if (b == 0x3B || b == 0x00) {
    stream.Seek(-1, SeekOrigin::Current);
    return;
  }
  stream.Seek(-1, SeekOrigin::Current);
  ReadExact(stream, descriptor_.data(), descriptor_.size());  // the separator is not checked
  // A zero side makes the frame take the logical screen's size.
  if (Width() == 0 || Height() == 0) {
    TGIFImage* image = Image();
    PutU16LE(descriptor_.data() + 7, static_cast<std::uint16_t>(image ? image->Height() : 0));
    PutU16LE(descriptor_.data() + 5, static_cast<std::uint16_t>(image ? image->Width() : 0));
    Warning(kGIFWarningSeverity, "Image exceeds Logical Screen size");
  }
  // Byte 9 is the frame's packed field, read with the same 2 << n rule as the global map.
  if (HasLocalColorMap()) colorMap_.LoadFromStream(stream, 2 << (descriptor_[9] & 7));
  if (Image() && Image()->SkipImageData)
    SkipImageData(stream);
  else
    DecodePixels(*this, stream);
}

void TGIFSubImage::SkipImageData(TStream& stream) {
  // The code size and the sub-blocks, as the decoder takes them.
  std::uint8_t minCodeSize;
  if (!ReadOneByte(stream, minCodeSize)) return;
  // A start code size above 11 would make the first codes wider than the 12 bits GIF allows.
  if (minCodeSize > 11) throw GIFException("Invalid LZW code size");
  std::uint8_t size;
  while (ReadOneByte(stream, size) && size != 0) stream.Seek(size, SeekOrigin::Current);
}

void TGIFSubImage::Progress(TProgressStage stage, int percent) {
  if (TGIFImage* image = Image()) image->Progress(this, stage, percent, "Rendering...");
}

// ---- the block loop and the trailer -------------------------------------------------

void TGIFImageList::LoadFromStream(TStream& stream) {
  std::uint8_t b;
  for (;;) {
    // Zero bytes between blocks are skipped; running out of data ends the list without an error.
    do {
      if (!ReadOneByte(stream, b)) return;
    } while (b == 0x00);
    stream.Seek(-1, SeekOrigin::Current);
    // The trailer byte is put back so that TGIFTrailer reads it.
    if (b == 0x3B) return;  // left for the trailer check
    if (b != 0x21 && b != 0x2C) {
      Warning(kGIFWarningSeverity, "Unknown GIF block type");
      return;
    }
    auto frame = std::make_unique<TGIFSubImage>(Image());
    frame->LoadFromStream(stream);  // a frame that fails is released on the way out
    // Frames after the first keep their descriptor and extensions but lose their pixels; the first
    // frame always keeps its own.
    if (Count() > 0 && Image() && Image()->KeepOnlyFirstFrame) frame->ReleasePixels();
    Add(std::move(frame));
    if (TGIFImage* image = Image()) {
      const std::int64_t size = stream.Size();
      // Reports the read position as a percentage of the stream size, both capped to the int
      // range; a size of 0 or less reports 0.
      image->Progress(image, TProgressStage::psRunning,
                      size > 0 ? MulDiv(static_cast<int>(std::min<std::int64_t>(stream.Position(), 0x7FFFFFFF)), 100,
                                        static_cast<int>(std::min<std::int64_t>(size, 0x7FFFFFFF)))
                               : 0,
                      "Loading...");
    }
  }
}

void TGIFTrailer::LoadFromStream(TStream& stream) {
  std::uint8_t b;
  // Running out of data is accepted without a warning; only a byte other than 0x3B warns.
  if (ReadOneByte(stream, b) && b != 0x3B) Warning(kGIFWarningSeverity, "Invalid Image trailer");
}

// ---- image ----------------------------------------------------------------------

namespace {
// Written once by the unit start, read by every rendering thread.
std::atomic<bool> g_ditherOnPaletteScreens{false};
}

bool DitherOnPaletteScreens() { return g_ditherOnPaletteScreens.load(std::memory_order_relaxed); }

// Called once by the unit start.
void SetDitherOnPaletteScreens(bool value) { g_ditherOnPaletteScreens.store(value, std::memory_order_relaxed); }

// Dithering needs the dither bit. With auto-dither also set, the process-wide flag decides;
// without it, dithering is on.
bool UseDitheringFor(std::uint16_t renderOptions, bool ditherOnPaletteScreens) {
  if (!(renderOptions & kRenderDither)) return false;
  if (!(renderOptions & kRenderAutoDither)) return true;
  return ditherOnPaletteScreens;
}

TGIFImage::TGIFImage() : images_(this), header_(this) {}

TGIFImage::~TGIFImage() {
  // The frames are released first, in list order, then the bitmap.
  images_.Clear();
  bitmap_.reset();
}

bool TGIFImage::UseDithering() const { return UseDitheringFor(RenderOptions, DitherOnPaletteScreens()); }

void TGIFImage::ReportWarning(const void* sender, int severity, const std::string& message) {
  if (WarningHandler) WarningHandler(sender, severity, message);
}

void TGIFImage::Progress(const void* sender, TProgressStage stage, int percent, const std::string& message) {
  if (OnProgress) OnProgress(sender, stage, percent, message);
}

void TGIFImage::SetPalette(TPalette palette) { palette_ = std::move(palette); }

void TGIFImage::Clear() {
  keptFramePixels_ = 0;
  firstFramePainted_ = false;
  bitmap_.reset();
  images_.Clear();
  header_.ColorMap().Clear();
  header_.SetSize(0, 0);
  palette_.clear();
}

void TGIFImage::LoadFromStream(TStream& stream) {
  Progress(this, TProgressStage::psStarting, 0, "Loading...");
  Clear();
  // Recorded so that a failed load can return the stream to this position.
  const std::int64_t start = stream.Position();
  try {
    header_.LoadFromStream(stream);
    images_.LoadFromStream(stream);
    TGIFTrailer trailer(this);
    trailer.LoadFromStream(stream);
    // The decoder's scratch room is dropped after every load, whether it succeeds or fails.
    decoderRoom_.reset();
  } catch (...) {
    decoderRoom_.reset();
    // The stream goes back to where the load began before the error propagates, and listeners
    // still get an ending notice, at 0 percent.
    stream.SetPosition(start);
    Progress(this, TProgressStage::psEnding, 0, "Loading...");
    throw;
  }
  Progress(this, TProgressStage::psEnding, 100, "Loading...");
}

void TGIFImage::LoadFromFile(const std::string& path) {
  TByteSource source = TByteSource::File(path);
  TByteSourceStream stream(source);
  LoadFromStream(stream);
}

}  // namespace velbix
