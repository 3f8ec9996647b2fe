// The headers of a Windows BMP file, as the BMP reader takes them: what the
// file says about its picture before any pixel is read.
#pragma once

#include <cstdint>

namespace velbix {

class TByteSource;

struct TBmpHeader {
  std::uint32_t offBits = 0;  // where the pixels start, from the file's first byte
  std::uint32_t hdrSize = 0;  // the info header's size (12: the OS/2 core header)
  bool core = false;          // OS/2 core header: 16-bit sizes, 3-byte colour table entries
  std::int64_t width = 0;
  std::int64_t height = 0;    // made positive; topDown says which way the rows go
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = 0;  // 0 for headers without the field
  std::uint32_t clrUsed = 0;      // 0 for headers without the field
  std::uint32_t masks[4] = {0, 0, 0, 0};  // the masks the info header holds (none: zero)
};

// Reads the file header and the info header from the source's position (the
// position is left where it may be); EInvalidGraphic "Bitmap image is not
// valid" for a file that is no BMP or whose sizes are impossible. The picture
// budget plays no part.
TBmpHeader ReadBmpHeader(TByteSource& source);
// The checks of depth and compression the reader makes before it decodes
// (the same error).
void CheckBmpLayout(const TBmpHeader& header);

}  // namespace velbix
