// What an image file says about itself, before any decoding: the format, the
// stored depth, the compression, the palette and, for GIF, the frames. The
// facts come from the readers' own header parsing (the format table's
// describe entries).
#pragma once

#include <string>

#include "formats/format_table.h"

namespace velbix::cli {

struct FileFacts : TFileFacts {
  std::string format = "unknown";  // "BMP", "JPEG", "GIF", ...
  bool known = false;              // false when the header could not be read
};

// Reads the header of `path`; the format is the format table's row for the
// lower-case `extension`, as the readers choose it. Never throws: an
// unreadable header leaves `known` false.
FileFacts ReadFileFacts(const std::string& path, const std::string& extension);

}  // namespace velbix::cli
