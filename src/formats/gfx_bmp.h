// BMP files in the format table: the picture itself is read by TBitmap
// (imaging); this describes a file's header for people.
#pragma once

namespace velbix {

class TByteSource;
struct TFileFacts;

// What the headers of the BMP file at the source's position say, as the
// reader takes them (nothing is decoded, the picture budget plays no part);
// EInvalidGraphic for headers the reader refuses.
void DescribeBmp(TByteSource& source, TFileFacts& facts);

}  // namespace velbix
