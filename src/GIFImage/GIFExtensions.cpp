/*
 * Reads the extension blocks in front of one GIF frame. TGIFExtensionList::LoadFromStream walks
 * the introducer bytes. For each one, ChooseExtensionClass looks ahead at the label, and for
 * application extensions at the identifier, through two constant registries and the ChooseClass
 * hooks, then puts the stream back. The chosen class's Create builds an object for the frame, and
 * that object reads its whole block itself. A graphic control extension records itself in the
 * frame's gce_ and sets the frame's transparent_ flag, and it undoes both when destroyed;
 * application extensions read an identifier and pass the data sub-blocks to the virtual LoadData.
 */
#include "GIFImage/GIFExtensions.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "GIFImage/GIFContainer.h"

namespace velbix {

namespace {

// Fills the Create slot of a class info: builds a T bound to the frame, with the caller owning it.
template <typename T>
std::unique_ptr<TGIFExtension> Make(TGIFSubImage& frame) {
  return std::make_unique<T>(frame);
}

// ChooseClass for classes that know no more specific class: answering self ends the loop in
// ChooseExtensionClass and moves nothing in the stream.
TGIFExtensionClass AnswerSelf(TGIFExtensionClass self, TStream&) { return self; }

// Zero or negative counts do nothing, so the stream never moves backwards here.
void Skip(TStream& stream, std::int64_t count) {
  if (count > 0) stream.Seek(count, SeekOrigin::Current);
}

// Both registries are constant tables, fixed at compile time: there is
// nothing to build on first use and nothing to release, so any number of
// threads may look classes up at once. Later entries win, so look-ups run
// from the back.
struct ExtensionEntry {
  std::uint8_t label;
  TGIFExtensionClass cls;
};
struct AppExtensionEntry {
  TGIFApplicationIdentifier identifier;
  TGIFExtensionClass cls;
};

// An 11-byte identifier from its text (8 bytes of name, 3 of code).
constexpr TGIFApplicationIdentifier MakeIdentifier(const char (&text)[12]) {
  TGIFApplicationIdentifier id{};
  // Copies 11 characters; the string's terminating NUL at index 11 is left out.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(text[i]);
  return id;
}

// The extension introducer 0x21 is read by the list loop, so only the label after it is matched
// here.
constexpr std::array<ExtensionEntry, 4> kExtensionRegistry{{
    {0x01, &TGIFTextExtension::ClassInfo},
    {0xF9, &TGIFGraphicControlExtension::ClassInfo},
    {0xFE, &TGIFCommentExtension::ClassInfo},
    {0xFF, &TGIFApplicationExtension::ClassInfo},
}};

// Both identifiers give the looping class, whose LoadFromStream then overwrites identifier_ with
// the identifier actually read.
constexpr std::array<AppExtensionEntry, 2> kAppExtensionRegistry{{
    {MakeIdentifier("NETSCAPE2.0"), &TGIFAppExtNSLoop::ClassInfo},
    {MakeIdentifier("ANIMEXTS1.0"), &TGIFAppExtNSLoop::ClassInfo},
}};

}  // namespace

// An unregistered label gives nullptr, which makes the list loop throw "Unknown extension type".
TGIFExtensionClass FindExtension(std::uint8_t label) {
  for (auto it = kExtensionRegistry.rbegin(); it != kExtensionRegistry.rend(); ++it)
    if (it->label == label) return it->cls;
  return nullptr;
}

TGIFExtensionClass FindAppExtension(const TGIFApplicationIdentifier& identifier) {
  for (auto it = kAppExtensionRegistry.rbegin(); it != kAppExtensionRegistry.rend(); ++it)
    if (it->identifier == identifier) return it->cls;
  return nullptr;
}

// Usual trace: label 0xFF gives the application class, whose ChooseClass reads size 11 and
// "NETSCAPE2.0" and answers TGIFAppExtNSLoop; asked next, it reads the following sub-block size
// (3, neither 10 nor 11), rewinds and answers itself.
TGIFExtensionClass ChooseExtensionClass(TStream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t label;
  if (!ReadOneByte(stream, label)) return nullptr;
  TGIFExtensionClass cls = FindExtension(label);
  // A class may hand the choice on to a more specific one, which is asked in
  // turn from where the previous answer left the stream.
  while (cls) {
    const TGIFExtensionClass answer = cls->ChooseClass(cls, stream);
    if (answer == cls) break;
    cls = answer;
  }
  // Whatever the ChooseClass calls read, the stream ends just after the introducer again.
  stream.SetPosition(start);
  return cls;
}

// Stops at a zero size byte or at the end of the stream; 255 bytes hold any sub-block, since the
// size is one byte.
void ReadTextBlocks(TGIFLines& lines, TStream& stream) {
  lines.clear();
  std::uint8_t size;
  std::uint8_t block[255];
  while (ReadOneByte(stream, size) && size != 0) {
    ReadExact(stream, block, size);
    // Bytes from the first 0x00 on are dropped: a 5-byte block "ab\0cd" gives the line "ab".
    const auto* end = std::find(block, block + size, std::uint8_t{0});
    lines.emplace_back(reinterpret_cast<const char*>(block), static_cast<std::size_t>(end - block));
  }
}

// ---- TGIFExtension ------------------------------------------------------------

const TGIFExtensionClassInfo TGIFExtension::ClassInfo = {"TGIFExtension", &AnswerSelf, nullptr};

// Keeps a pointer to the frame, so the frame must outlive the extension.
TGIFExtension::TGIFExtension(TGIFSubImage& frame) : TGIFItem(frame.Image()), frame_(&frame) {}

// The list steps back onto the 0x21 introducer before calling, so these two bytes are the
// introducer and the label.
void TGIFExtension::LoadFromStream(TStream& stream) {
  std::uint8_t introducer[2];
  ReadExact(stream, introducer, 2);
}

// ---- graphic control ------------------------------------------------------------

const TGIFExtensionClassInfo TGIFGraphicControlExtension::ClassInfo = {
    "TGIFGraphicControlExtension", &AnswerSelf, &Make<TGIFGraphicControlExtension>};

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage& frame) : TGIFExtension(frame) {
  // Only the first graphic control extension of a frame becomes its gce_; later ones are kept in
  // the list but not linked.
  if (!frame.gce_) frame.gce_ = this;
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension() {
  TGIFSubImage& frame = SubImage();
  // Clears the frame's transparency whenever this block marked it, even when another block is the
  // frame's gce_.
  if (Transparent()) frame.transparent_ = false;
  if (frame.gce_ == this) frame.gce_ = nullptr;
}

void TGIFGraphicControlExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  // Always 6 bytes, whatever the block-size byte says.
  if (stream.Read(record_.data(), record_.size()) != record_.size()) {
    Warning(kGIFWarningSeverity, "Premature end of data");
    return;
  }
  // Bit 0 of the packed flags; after a short read the warning path returns before this, so the
  // frame is not marked.
  if (Transparent()) SubImage().transparent_ = true;
}

// ---- text and comment ---------------------------------------------------------

const TGIFExtensionClassInfo TGIFTextExtension::ClassInfo = {"TGIFTextExtension", &AnswerSelf,
                                                             &Make<TGIFTextExtension>};

TGIFTextExtension::TGIFTextExtension(TGIFSubImage& frame) : TGIFExtension(frame) {}

void TGIFTextExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  // The 13-byte record (size byte, grid, cells, colours) comes before the text sub-blocks.
  ReadExact(stream, record_.data(), record_.size());
  ReadTextBlocks(lines_, stream);
}

const TGIFExtensionClassInfo TGIFCommentExtension::ClassInfo = {"TGIFCommentExtension", &AnswerSelf,
                                                                &Make<TGIFCommentExtension>};

TGIFCommentExtension::TGIFCommentExtension(TGIFSubImage& frame) : TGIFExtension(frame) {}

void TGIFCommentExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  ReadTextBlocks(lines_, stream);
}

// ---- application extensions ------------------------------------------------------

const TGIFExtensionClassInfo TGIFApplicationExtension::ClassInfo = {
    "TGIFApplicationExtension", &TGIFApplicationExtension::ChooseClass, &Make<TGIFApplicationExtension>};

TGIFApplicationExtension::TGIFApplicationExtension(TGIFSubImage& frame) : TGIFExtension(frame) {}

// Size 10 answers the unknown class whatever the ten bytes are; size 11 asks the registry. Neither
// case rewinds here, because ChooseExtensionClass restores the position at the end.
TGIFExtensionClass TGIFApplicationExtension::ChooseClass(TGIFExtensionClass self, TStream& stream) {
  const std::int64_t start = stream.Position();
  std::uint8_t size;
  if (!ReadOneByte(stream, size)) return nullptr;
  if (size == 10) {
    std::uint8_t id[10];
    if (stream.Read(id, 10) == 10) return &TGIFUnknownAppExtension::ClassInfo;
    return nullptr;
  }
  if (size == 11) {
    TGIFApplicationIdentifier id;
    if (stream.Read(id.data(), id.size()) == id.size()) {
      const TGIFExtensionClass registered = FindAppExtension(id);
      return registered ? registered : &TGIFUnknownAppExtension::ClassInfo;
    }
  }
  // Any other size, or a short identifier read, leaves the stream where it was and keeps this
  // class.
  stream.SetPosition(start);
  return self;
}

void TGIFApplicationExtension::LoadFromStream(TStream& stream) {
  TGIFExtension::LoadFromStream(stream);
  std::uint8_t size;
  ReadExact(stream, &size, 1);
  // A block size of 10 is accepted as a short identifier; sizes below 10 throw, and sizes above 11
  // have their surplus skipped.
  if (size == 10) {
    // Ten bytes of identifier; the eleventh position takes the first byte of
    // what follows, which is read again as the first sub-block size.
    identifier_.fill(0);
    ReadExact(stream, identifier_.data(), identifier_.size());
    stream.Seek(-1, SeekOrigin::Current);
  } else if (size < 11) {
    throw GIFException("Unsupported Application Extension block size");
  } else {
    ReadExact(stream, identifier_.data(), identifier_.size());
    Skip(stream, size - 11);
  }
  // Dispatches to the subclass that ChooseClass picked; the stream stands on the first data
  // sub-block size.
  LoadData(stream);
}

void TGIFApplicationExtension::LoadData(TStream&) {
  // Only reached for block sizes above 11: no layout is known for those.
  throw GIFException("Unsupported Application Extension block size");
}

const TGIFExtensionClassInfo TGIFUnknownAppExtension::ClassInfo = {
    "TGIFUnknownAppExtension", &TGIFApplicationExtension::ChooseClass, &Make<TGIFUnknownAppExtension>};

TGIFUnknownAppExtension::TGIFUnknownAppExtension(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {}

// Keeps every sub-block raw until the zero terminator; the end of the stream also ends the loop,
// without error.
void TGIFUnknownAppExtension::LoadData(TStream& stream) {
  blocks_.clear();
  std::uint8_t size;
  while (ReadOneByte(stream, size) && size != 0) {
    TGIFBlock block;
    block.Data.assign(size, 0);
    ReadExact(stream, block.Data.data(), size);
    blocks_.push_back(std::move(block));
  }
}

const TGIFExtensionClassInfo TGIFAppExtNSLoop::ClassInfo = {"TGIFAppExtNSLoop", &TGIFApplicationExtension::ChooseClass,
                                                            &Make<TGIFAppExtNSLoop>};

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage& frame) : TGIFApplicationExtension(frame) {
  identifier_ = MakeIdentifier("NETSCAPE2.0");
}

// Each sub-block starts with an id whose low three bits select the field. For example, size 3, id
// 1 and bytes 0x05 0x00 give loops_ 5 with nothing left to skip; unknown ids skip the whole
// sub-block.
void TGIFAppExtNSLoop::LoadData(TStream& stream) {
  std::uint8_t size;
  while (ReadOneByte(stream, size) && size != 0) {
    std::uint8_t id;
    if (!ReadOneByte(stream, id)) throw GIFException("Premature end of data");
    int rest = size - 1;
    if ((id & 7) == 1) {
      if (rest < 2) throw GIFException("Invalid GIF data");
      std::uint8_t b[2];
      ReadExact(stream, b, 2);
      loops_ = GetU16LE(b);
      rest -= 2;
    } else if ((id & 7) == 2) {
      if (rest < 4) throw GIFException("Invalid GIF data");
      std::uint8_t b[4];
      ReadExact(stream, b, 4);
      bufferSize_ = GetU32LE(b);
      rest -= 4;
    }
    Skip(stream, rest);
  }
}

// ---- the extension loop ----------------------------------------------------------

TGIFExtensionList::TGIFExtensionList(TGIFSubImage& frame) : TGIFList(frame.Image()), frame_(&frame) {}

// 0x2C (image descriptor) and 0x3B (trailer) end the loop; the byte is stepped back so the caller
// reads it again.
void TGIFExtensionList::LoadFromStream(TStream& stream) {
  std::uint8_t b;
  if (!ReadOneByte(stream, b)) return;
  for (;;) {
    if (b == 0x2C || b == 0x3B) {
      stream.Seek(-1, SeekOrigin::Current);
      return;
    }
    if (b != 0x21) {
      Warning(kGIFWarningSeverity, "Invalid extension introducer");
      stream.Seek(-1, SeekOrigin::Current);
      return;
    }
    const TGIFExtensionClass cls = ChooseExtensionClass(stream);
    if (!cls || !cls->Create) throw GIFException("Unknown extension type");
    // ChooseExtensionClass leaves the stream after the introducer; stepping back lets the
    // extension read the introducer and label itself.
    stream.Seek(-1, SeekOrigin::Current);
    std::unique_ptr<TGIFExtension> extension = cls->Create(*frame_);
    extension->LoadFromStream(stream);  // on failure the extension is released on the way out
    Add(std::move(extension));
    // The end of the stream after a block ends the loop without a warning.
    if (!ReadOneByte(stream, b)) return;
  }
}

}  // namespace velbix
