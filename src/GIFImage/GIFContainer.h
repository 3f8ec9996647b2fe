// The GIF object tree: image, header, frames, colour tables, trailer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GIFImage/GIFBase.h"
#include "GIFImage/GIFExtensions.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix {

class TGIFHeader;
class TGIFSubImage;

// A colour table: red, green, blue byte triples.
class TGIFColorMap {
 public:
  TGIFColorMap() = default;
  virtual ~TGIFColorMap() = default;
  TGIFColorMap(const TGIFColorMap&) = delete;
  TGIFColorMap& operator=(const TGIFColorMap&) = delete;

  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  bool Sorted() const { return sorted_; }
  // Entry i as (red, green, blue); i must be below Count().
  const std::uint8_t* Entry(int index) const { return data_.data() + 3 * static_cast<std::size_t>(index); }
  TPalette ToPalette(std::uint8_t flags) const;

  // Releases the entries.
  void Clear();
  // Clears, then reads `count` entries (ReadExact).
  void LoadFromStream(TStream& stream, int count);

 protected:
  virtual void Changed() = 0;

 private:
  void SetCapacity(int count);

  std::vector<std::uint8_t> data_;
  int count_ = 0;
  int capacity_ = 0;
  bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
 public:
  explicit TGIFGlobalColorMap(TGIFHeader& header) : header_(&header) {}

 protected:
  void Changed() override;  // the image's cached palette is stale

 private:
  TGIFHeader* header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
 public:
  explicit TGIFLocalColorMap(TGIFSubImage& frame) : frame_(&frame) {}

 protected:
  void Changed() override;  // the frame's cached palette is stale

 private:
  TGIFSubImage* frame_;
};

// Logical screen descriptor (its 7 bytes as read) and the global colour table.
class TGIFHeader : public TGIFItem {
 public:
  explicit TGIFHeader(TGIFImage* image);

  const std::array<std::uint8_t, 7>& Descriptor() const { return descriptor_; }
  std::uint16_t Width() const { return GetU16LE(descriptor_.data()); }
  std::uint16_t Height() const { return GetU16LE(descriptor_.data() + 2); }
  void SetSize(std::uint16_t width, std::uint16_t height);
  // The three characters after "GIF" in the signature ("87a", "89a").
  std::string Version() const { return std::string(version_.begin(), version_.end()); }
  std::uint8_t BackgroundColorIndex() const { return descriptor_[5]; }
  std::uint8_t AspectRatio() const { return descriptor_[6]; }
  TGIFColorMap& ColorMap() { return colorMap_; }
  const TGIFColorMap& ColorMap() const { return colorMap_; }

  // Signature (4 leading bytes tolerated), screen descriptor, global table.
  void LoadFromStream(TStream& stream) override;

 private:
  std::array<char, 3> version_{};
  std::array<std::uint8_t, 7> descriptor_{};
  TGIFGlobalColorMap colorMap_;
};

// One frame: image descriptor (10 bytes as read), local colour table,
// extensions, pixels (one colour index per byte, rows top to bottom).
class TGIFSubImage : public TGIFItem {
 public:
  explicit TGIFSubImage(TGIFImage* image);
  ~TGIFSubImage() override;

  const std::array<std::uint8_t, 10>& Descriptor() const { return descriptor_; }
  int Left() const { return GetU16LE(descriptor_.data() + 1); }
  int Top() const { return GetU16LE(descriptor_.data() + 3); }
  int Width() const { return GetU16LE(descriptor_.data() + 5); }
  int Height() const { return GetU16LE(descriptor_.data() + 7); }
  bool Interlaced() const { return (descriptor_[9] & 0x40) != 0; }
  bool HasLocalColorMap() const { return (descriptor_[9] & 0x80) != 0; }

  TGIFColorMap& ColorMap() { return colorMap_; }
  const TGIFColorMap& ColorMap() const { return colorMap_; }
  // The local table if it has entries, else the global one if it has, else
  // the (empty) local one.
  const TGIFColorMap& EffectiveColorMap() const;
  TGIFExtensionList& Extensions() { return extensions_; }
  const TGIFExtensionList& Extensions() const { return extensions_; }

  // The stored pixels: the whole frame, or for a frame reaching past the
  // logical screen only its part on the screen (its first StoredWidth()
  // columns and StoredHeight() rows); Data() holds rows of StoredWidth()
  // bytes.
  const std::uint8_t* Data() const { return pixels_.data(); }
  std::size_t DataSize() const { return dataSize_; }
  int StoredWidth() const { return storedWidth_; }
  int StoredHeight() const { return storedHeight_; }
  bool Empty() const { return pixels_.empty() || dataSize_ == 0 || storedWidth_ == 0 || storedHeight_ == 0; }

  bool Transparent() const { return transparent_; }
  // The first graphic control extension read for this frame, if any.
  TGIFGraphicControlExtension* GraphicControlExtension() const { return gce_; }

  // Extensions, then (unless the block sequence ends first) the image.
  void LoadFromStream(TStream& stream) override;

  // Rendering (cached): the frame's bitmap (nullptr when the frame is
  // empty) and palette.
  const TBitmap* RenderFrame();
  TPalette Palette();

 private:
  friend class TGIFGraphicControlExtension;
  friend class TGIFLocalColorMap;
  friend void DecodePixels(TGIFSubImage& frame, TStream& stream);
  friend class TGIFImageList;

  void Clear();
  void ReleasePixels();
  void AllocatePixels(std::size_t size);
  // Reads past the image data without decoding it.
  void SkipImageData(TStream& stream);
  std::unique_ptr<TBitmap> RenderPlain();
  std::unique_ptr<TBitmap> RenderDithered();
  void Progress(TProgressStage stage, int percent);

  std::array<std::uint8_t, 10> descriptor_{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TGIFLocalColorMap colorMap_;
  ByteBuffer pixels_;
  std::size_t dataSize_ = 0;
  int storedWidth_ = 0;
  int storedHeight_ = 0;
  bool transparent_ = false;
  TGIFGraphicControlExtension* gce_ = nullptr;
  std::unique_ptr<TBitmap> bitmap_;
  TPalette palette_;  // empty: none cached
  // Declared last: its extensions reach back into the fields above when
  // they are released.
  TGIFExtensionList extensions_;
};

class TGIFImageList : public TGIFList {
 public:
  explicit TGIFImageList(TGIFImage* image) : TGIFList(image) {}
  TGIFSubImage* SubImage(int index) const { return static_cast<TGIFSubImage*>(Item(index)); }
  // The block loop.
  void LoadFromStream(TStream& stream) override;
};

class TGIFTrailer : public TGIFItem {
 public:
  using TGIFItem::TGIFItem;
  // Warns unless the next byte, if any, is the trailer.
  void LoadFromStream(TStream& stream) override;
};

// Default rendering options; only bits 9 (dither) and 10 (dither only on
// palette screens) are read.
inline constexpr std::uint16_t kDefaultRenderOptions = 0x060F;
inline constexpr std::uint16_t kRenderDither = 0x0200;
inline constexpr std::uint16_t kRenderAutoDither = 0x0400;

// Whether frames are dithered for the given options and screen kind.
bool UseDitheringFor(std::uint16_t renderOptions, bool ditherOnPaletteScreens);
// Set once when the unit starts: the screen has 8 bits per pixel or less.
bool DitherOnPaletteScreens();
void SetDitherOnPaletteScreens(bool value);

// A GIF image: header, frames and the first frame's display picture.
class TGIFImage {
 public:
  TGIFImage();
  virtual ~TGIFImage();
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // The logical screen.
  int Width() const { return header_.Width(); }
  int Height() const { return header_.Height(); }
  bool Empty() const { return images_.Count() == 0; }
  int FrameCount() const { return images_.Count(); }
  TGIFSubImage* Frame(int index) const { return images_.SubImage(index); }
  TGIFImageList& Images() { return images_; }
  TGIFHeader& Header() { return header_; }
  const TGIFHeader& Header() const { return header_; }

  // Replaces the whole content. On failure the stream goes back to where
  // loading began; frames read completely before the failure stay.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& path);

  // Rendering: the palette (empty when there is none) and the picture to draw
  // (nullptr without frames), both cached.
  TPalette Palette();
  void SetPalette(TPalette palette);
  const TBitmap* DisplayBitmap();
  bool UseDithering() const;

  virtual void ReportWarning(const void* sender, int severity, const std::string& message);
  void Progress(const void* sender, TProgressStage stage, int percent, const std::string& message);

  // Only the first frame is ever shown: a loader that wants the picture
  // alone sets this, and the later frames are then decoded (their data is
  // still checked) but not stored, at a cost that follows their data rather
  // than their claimed size. Every kept frame is cut to the logical screen
  // while it is decoded (see DecodePixels).
  bool KeepOnlyFirstFrame = false;
  // A reader of the file's structure alone sets this: the header, the
  // frames' descriptors, colour tables and extensions are read, the image
  // data is skipped undecoded (no frame stores pixels), and the picture
  // budget plays no part.
  bool SkipImageData = false;
  // Pixels of the frames kept so far in this load; together they stay within
  // the picture budget.
  std::uint64_t KeptFramePixels() const { return keptFramePixels_; }
  // A loader that wants the display picture in 24 bits may hand a bitmap
  // here before loading. Where the first frame covers the screen and is shown
  // undithered in the colours of a table, its rows become colours in this
  // bitmap while they are decoded (the bitmap is given the format and the
  // screen's size then), and FirstFramePainted() says so after the load: the
  // bitmap is then what DrawDisplayPicture24 would give. Otherwise nothing of
  // the bitmap is touched. The frame keeps its indices either way.
  TBitmap* FirstFramePicture24 = nullptr;
  bool FirstFramePainted() const { return firstFramePainted_; }

  std::uint16_t RenderOptions = kDefaultRenderOptions;
  TGIFWarningHandler WarningHandler;
  TGIFProgressEvent OnProgress;
  // The platform graphic's transparency switch; nothing here reads it.
  bool Transparent = false;

 private:
  friend class TGIFGlobalColorMap;
  friend void DecodePixels(TGIFSubImage& frame, TStream& stream);

  void Clear();

  TGIFImageList images_;
  TGIFHeader header_;
  TPalette palette_;  // empty: none cached
  std::unique_ptr<TBitmap> bitmap_;
  bool paletteGuard_ = false;
  std::uint64_t keptFramePixels_ = 0;
  bool firstFramePainted_ = false;
  // The LZW decoder's tables, made by the first frame of a load and reused
  // by the others; released when the load ends.
  std::unique_ptr<unsigned char[]> decoderRoom_;
};

// Fills the frame's pixel buffer from the image data at the stream position.
// A frame reaching past the logical screen (other than one of the screen's
// size) stores only its part on the screen; its descriptor stays as read.
void DecodePixels(TGIFSubImage& frame, TStream& stream);

}  // namespace velbix
