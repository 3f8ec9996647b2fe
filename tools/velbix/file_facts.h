// What an image file says about itself, before any decoding: the format, the
// stored depth, the compression, the palette and, for GIF, the frames.
#pragma once

#include <string>

namespace velbix::cli {

struct FileFacts {
  std::string format = "unknown";  // "BMP", "JPEG", "GIF", ...
  int width = 0, height = 0;       // as the header states them (0: not stated)
  int bitsPerPixel = 0;            // stored bits per pixel, all samples (0: vector or unknown)
  std::string compression = "unknown";
  int paletteEntries = 0;          // colours in the file's own palette
  int frames = 0;                  // GIF frames; 0 for the other formats
  std::string detail;              // a little more where it helps ("progressive", "top-down", ...)
  bool known = false;              // false when the header could not be read
};

// Reads the header of `path`; the format is the format table's row for the
// lower-case `extension`, as the readers choose it. Never throws: an
// unreadable header leaves `known` false.
FileFacts ReadFileFacts(const std::string& path, const std::string& extension);

}  // namespace velbix::cli
