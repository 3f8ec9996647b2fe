// Choosing a reader or writer by file extension: the dispatchers over the
// format table (formats/format_table.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/format_table.h"
#include "imaging/text.h"

namespace velbix {

class TBitmap;

// Fills `bitmap` from an image file, choosing the reader by extension. A
// missing file or an extension outside the table leaves the bitmap unchanged.
// Reader errors leave as exceptions.
void LoadGraphicFile(TBitmap& bitmap, const std::string& path);
// The same, with the reader chosen by the extension of `formatName` (a file
// whose name does not say its format: standard input's copy, a file the tool
// recognised by its content).
void LoadGraphicFile(TBitmap& bitmap, const std::string& path, const std::string& formatName);

// Fills `bitmap` from the bytes of an image file whose extension (".bmp",
// ".gif", ... in any letter case) chooses the reader, as LoadGraphicFile would
// from a file holding those bytes; no file is written. The exports keep using
// paths: this entry is for code that already holds the bytes (the fuzz
// targets).
void LoadGraphicFromMemory(TBitmap& bitmap, const std::string& extension, const std::uint8_t* data,
                           std::size_t size);

// Reads what the header of an image file says (TFileFacts) with the reader's
// own header parsing, choosing the reader by the extension of `formatName`;
// no picture is made and the picture budget plays no part. Returns false when
// no reader describes the format; format and file errors leave as exceptions.
bool DescribeGraphicFile(TFileFacts& facts, const std::string& path, const std::string& formatName);
// The same for a file's bytes in memory.
bool DescribeGraphicFromMemory(TFileFacts& facts, const std::string& extension, const std::uint8_t* data,
                               std::size_t size);

// Writes `bitmap` to a file, choosing the writer by extension. ".gif" and
// unknown extensions write nothing. Writer errors leave as exceptions.
void SaveGraphicFile(const TBitmap& bitmap, const std::string& path);
// The same, with the writer chosen by the extension of `formatName` while the
// file written is `path` (a temporary that takes the destination's place).
void SaveGraphicFile(const TBitmap& bitmap, const std::string& path, const std::string& formatName);

}  // namespace velbix
