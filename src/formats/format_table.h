// The formats the library knows, in one table: which extension selects which
// reader and writers. The load and save dispatchers, the loading exports' name
// check, the bitmap-handle save and the velbix tool all read it; adding a
// format is one row here plus the format's own unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbix {

class TBitmap;
class TByteSource;

enum class TFormatId { Bmp, Rle, Jpeg, Gif, Pcx, Tga, Wmf, Pcd, Tiff };

// JPEG settings of the bitmap-handle save (the conversion always writes
// quality 90 with a new encoder's defaults).
struct JpegSaveSettings {
  bool grayscale = false;
  bool smoothing = true;
  bool progressive = false;
  std::uint8_t quality = 90;
};

// Decodes a file's bytes from `source` into `bitmap`, replacing its content.
// The same entry serves a file opened by name and bytes already in memory.
// Format errors leave as exceptions; a failing reader leaves the bitmap as
// its format's rules say (most leave it unchanged).
using ReadFn = void (*)(TBitmap& bitmap, TByteSource& source);
// What a file says about itself in its header, before any decoding.
struct TFileFacts {
  int width = 0, height = 0;       // as the header states them (0: not stated)
  int bitsPerPixel = 0;            // stored bits per pixel, all samples (0: vector or unknown)
  std::string compression = "unknown";
  int paletteEntries = 0;          // colours in the file's own palette
  int frames = 0;                  // frames of a format that holds several; 0 for the others
  std::string detail;              // a little more where it helps ("progressive", "top-down", ...)
};
// Reads the header from `source` into `facts` with the reader's own header
// parsing; no picture is made and the picture budget plays no part. Format
// errors leave as exceptions (the facts are then unknown).
using DescribeFn = void (*)(TByteSource& source, TFileFacts& facts);

// Writes `bitmap` (left unchanged) to the file `path`, replacing it.
using WriteFileFn = void (*)(const TBitmap& bitmap, const std::string& path);
// The bitmap-handle save's writer: `bitmap` is 24-bit already.
using WriteStandaloneFn = void (*)(const TBitmap& bitmap, const std::string& path, const JpegSaveSettings& jpeg);

// One way a format's files begin: `bytes` at `offset` from the start.
struct TSignature {
  std::uint16_t offset = 0;
  std::string_view bytes;  // empty: no signature
};

struct TImageFormat {
  std::string_view extension;  // lower case, dot included: what the extension rule gives
  std::string_view name;       // the format's name for people ("BMP", "Photo CD")
  TFormatId id;
  bool accepted;               // passes the loading exports' name check
  ReadFn read;                 // nullptr: nothing reads it (the bitmap is left as it is)
  // What a file of the format that cannot be opened or read is reported as
  // (an EGraphicFormat text); empty: the system's own error.
  std::string_view unreadable;
  DescribeFn describe;         // nullptr: nothing describes the header
  WriteFileFn write;           // the conversion's writer; nullptr: nothing is written
  WriteStandaloneFn writeStandalone;  // the bitmap-handle save's writer; nullptr: nothing is written
  // Where the extension stands in the lists of writable extensions the tool
  // prints (1 first; 0 for none): the lists keep the order users know.
  std::uint8_t writeListed;
  std::uint8_t standaloneListed;
  // What the bitmap-handle save writes, where the tool's help says more
  // than the extension ("24-bit"); empty otherwise.
  std::string_view standaloneNote;
  // How the format's files begin, for telling a file by its content where
  // its name says nothing or says another format (the tool does; the exports
  // go by the name): any one of them is enough. None for a format without a
  // reliable mark, and none on a second row of a format (the first row of the
  // format carries them).
  std::array<TSignature, 3> signatures{};
};

// Every row, the load dispatcher's order first (the rows never share an
// extension, so the order changes no choice).
std::span<const TImageFormat> ImageFormats();
// The row of a lower-case extension (".tif"); nullptr for none.
const TImageFormat* FindImageFormat(std::string_view lowerExtension);
// The row a file name selects by the extension rule; nullptr for none.
const TImageFormat* FormatOfFile(const std::string& name);

// The first readable row one of whose signatures `head` (the first bytes of
// a file) starts with; nullptr for none. kSignatureBytes of the head are
// enough for every row.
inline constexpr std::size_t kSignatureBytes = 4096;
const TImageFormat* FormatOfContent(std::span<const std::uint8_t> head);

// The rows with a place in a listing field (&TImageFormat::writeListed or
// &TImageFormat::standaloneListed), in the order it gives.
std::vector<const TImageFormat*> ListedFormats(std::uint8_t TImageFormat::*listed);

// The extensions for messages, separated by single spaces: the readable
// ones in table order, the writable ones of the conversion and of the
// bitmap-handle save in the order of their listing fields.
std::string ReadableExtensions();
std::string WritableExtensions();
std::string StandaloneWritableExtensions();

}  // namespace velbix
