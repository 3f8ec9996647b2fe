// What the saving exports and the velbix tool's convert, save and effect
// commands share: writing a destination safely, the bitmap-handle writers and
// the effect selection.
#pragma once

#include <cstdint>
#include <string>

#include "formats/format_table.h"
#include "platform/file_replace.h"

namespace velbix {

class TBitmap;

// A destination written through a temporary that takes its place only when
// complete: an existing destination is untouched until then, and nothing is
// left when a writer fails (see platform/file_replace.h: links, permissions
// and owners of a replaced file are kept). Writers write to Path(); Commit()
// puts the file in place.
using DestinationFile = platform::ReplacementFile;

// True when the conversion writes something for this destination name: the
// format table has a writer for its extension (any letter case).
bool ConversionWrites(const std::string& destination);
// Writes `bitmap` in the format the destination's extension selects, through a
// DestinationFile; ".gif" and unknown extensions write nothing.
void WriteConvertedFile(const TBitmap& bitmap, const std::string& destination);

// JPEG settings of the bitmap-handle save.
using HandleJpegSettings = JpegSaveSettings;
// True when the bitmap-handle save writes something for this destination
// name: the format table has a stand-alone writer for its extension.
bool HandleSaveWrites(const std::string& destination);
// Converts `bitmap` to 24 bits and writes it as the destination's extension
// selects with the format table's stand-alone writer (JPEG with `jpeg`).
void WriteHandleFormats(TBitmap& bitmap, const std::string& destination, const HandleJpegSettings& jpeg);

enum class EffectKind { GrayScale, Negativ, Spray, Gamma, Fisheye };
// Runs an effect with its integer argument (ignored by grey scale and
// negative; the gamma exponent and the fish-eye amount as real numbers).
void RunEffect(EffectKind kind, std::int32_t argument, TBitmap& source, TBitmap& dest);

}  // namespace velbix
