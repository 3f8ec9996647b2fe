// GIF reading: container, extension blocks, LZW decoding and rendering of the
// first frame.
#pragma once

#include <string>

namespace velbix {

class TBitmap;
class TStream;

// Unit start: takes the screen's bits per pixel (decides dithering on
// palette screens). Safe to call more than once and from several threads at
// once; the first call counts.
void GIFUnitStart(int screenBitsPerPixel);

// The ".gif" branch of the load dispatcher.
void LoadGIFFile(TBitmap& bitmap, const std::string& path);
// The same branch on a stream holding the file's bytes.
void LoadGIFStream(TBitmap& bitmap, TStream& stream);

}  // namespace velbix
