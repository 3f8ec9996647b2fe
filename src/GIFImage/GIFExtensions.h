// Extension blocks: the extension loop of a frame, the two registries that map
// a label and an application identifier to the class that reads the block, and
// the extension classes themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GIFImage/GIFBase.h"

namespace velbix {

class TGIFSubImage;
class TGIFExtension;

// A class reference: what the registries hold and ChooseClass answers.
// Every extension class has exactly one of these; comparing the pointers
// compares the classes. nullptr means "no class".
struct TGIFExtensionClassInfo;
using TGIFExtensionClass = const TGIFExtensionClassInfo*;

struct TGIFExtensionClassInfo {
  const char* Name;
  // Class-level operation; `self` is the class being asked.
  TGIFExtensionClass (*ChooseClass)(TGIFExtensionClass self, TStream& stream);
  // The class's constructor, for the given frame.
  std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage& frame);
};

using TGIFLines = std::vector<std::string>;

// Reads a data sub-block chain of text: one line per sub-block, each up to
// its first 0x00 byte.
void ReadTextBlocks(TGIFLines& lines, TStream& stream);

class TGIFExtension : public TGIFItem {
 public:
  explicit TGIFExtension(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;  // "TGIFExtension": answers itself

  TGIFSubImage& SubImage() const { return *frame_; }
  virtual std::uint8_t Label() const = 0;
  virtual TGIFExtensionClass ClassType() const = 0;
  // Reads the introducer and the label.
  void LoadFromStream(TStream& stream) override;

 private:
  TGIFSubImage* frame_;
};

class TGIFGraphicControlExtension : public TGIFExtension {
 public:
  explicit TGIFGraphicControlExtension(TGIFSubImage& frame);
  ~TGIFGraphicControlExtension() override;
  static const TGIFExtensionClassInfo ClassInfo;

  std::uint8_t Label() const override { return 0xF9; }
  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  void LoadFromStream(TStream& stream) override;

  // Block size, packed flags, delay (2 bytes), transparent index, terminator.
  const std::array<std::uint8_t, 6>& Record() const { return record_; }
  bool Transparent() const { return (record_[1] & 1) != 0; }
  std::uint8_t TransparentColorIndex() const { return record_[4]; }
  bool UserInput() const { return (record_[1] & 2) != 0; }
  int Disposal() const { return (record_[1] >> 2) & 7; }
  std::uint16_t Delay() const { return GetU16LE(record_.data() + 2); }

 private:
  std::array<std::uint8_t, 6> record_{4, 0, 0, 0, 0, 0};
};

class TGIFTextExtension : public TGIFExtension {
 public:
  explicit TGIFTextExtension(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;

  std::uint8_t Label() const override { return 0x01; }
  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  void LoadFromStream(TStream& stream) override;

  // Block size, grid left, top, width, height (2 bytes each), cell width,
  // cell height, foreground and background colour index.
  const std::array<std::uint8_t, 13>& Record() const { return record_; }
  std::uint16_t Left() const { return GetU16LE(record_.data() + 1); }
  std::uint16_t Top() const { return GetU16LE(record_.data() + 3); }
  std::uint16_t GridWidth() const { return GetU16LE(record_.data() + 5); }
  std::uint16_t GridHeight() const { return GetU16LE(record_.data() + 7); }
  std::uint8_t CharWidth() const { return record_[9]; }
  std::uint8_t CharHeight() const { return record_[10]; }
  std::uint8_t ForegroundColorIndex() const { return record_[11]; }
  std::uint8_t BackgroundColorIndex() const { return record_[12]; }
  const TGIFLines& Text() const { return lines_; }

 private:
  std::array<std::uint8_t, 13> record_{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  TGIFLines lines_;
};

class TGIFCommentExtension : public TGIFExtension {
 public:
  explicit TGIFCommentExtension(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;

  std::uint8_t Label() const override { return 0xFE; }
  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  void LoadFromStream(TStream& stream) override;
  const TGIFLines& Comment() const { return lines_; }

 private:
  TGIFLines lines_;
};

using TGIFApplicationIdentifier = std::array<std::uint8_t, 11>;

class TGIFApplicationExtension : public TGIFExtension {
 public:
  explicit TGIFApplicationExtension(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;

  std::uint8_t Label() const override { return 0xFF; }
  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  void LoadFromStream(TStream& stream) override;

  // 8 bytes of name, 3 of authentication code.
  const TGIFApplicationIdentifier& Identifier() const { return identifier_; }
  std::string IdentifierText() const { return std::string(identifier_.begin(), identifier_.end()); }

  // Shared by this class and its descendants.
  static TGIFExtensionClass ChooseClass(TGIFExtensionClass self, TStream& stream);

 protected:
  // Reads the data sub-blocks that follow the identifier. This class knows
  // no layout for them, so it refuses them.
  virtual void LoadData(TStream& stream);
  TGIFApplicationIdentifier identifier_{};
};

// One raw data sub-block.
struct TGIFBlock {
  std::vector<std::uint8_t> Data;
  int Size() const { return static_cast<int>(Data.size()); }
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
 public:
  explicit TGIFUnknownAppExtension(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;

  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  const std::vector<TGIFBlock>& Blocks() const { return blocks_; }

 protected:
  void LoadData(TStream& stream) override;

 private:
  std::vector<TGIFBlock> blocks_;
};

// The looping extension ("NETSCAPE2.0", also read for "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
 public:
  explicit TGIFAppExtNSLoop(TGIFSubImage& frame);
  static const TGIFExtensionClassInfo ClassInfo;

  TGIFExtensionClass ClassType() const override { return &ClassInfo; }
  std::uint16_t Loops() const { return loops_; }
  std::uint32_t BufferSize() const { return bufferSize_; }

 protected:
  void LoadData(TStream& stream) override;

 private:
  std::uint16_t loops_ = 0;
  std::uint32_t bufferSize_ = 0;
};

// The extensions in front of one frame's image, in stream order.
class TGIFExtensionList : public TGIFList {
 public:
  explicit TGIFExtensionList(TGIFSubImage& frame);
  TGIFExtension* Extension(int index) const { return static_cast<TGIFExtension*>(Item(index)); }
  // The extension loop: stops in front of the first byte that does not
  // introduce an extension.
  void LoadFromStream(TStream& stream) override;

 private:
  TGIFSubImage* frame_;
};

// Registry look-ups (searched from the most recent registration back). The
// registries are constant tables: safe from any number of threads at once.
TGIFExtensionClass FindExtension(std::uint8_t label);
TGIFExtensionClass FindAppExtension(const TGIFApplicationIdentifier& identifier);

// Picks the class for the extension whose label is next in the stream (the
// stream stands just after the introducer and is left there).
TGIFExtensionClass ChooseExtensionClass(TStream& stream);

}  // namespace velbix
