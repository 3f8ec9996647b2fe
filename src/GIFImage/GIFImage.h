// GIF reading: container, extension blocks, LZW decoding and rendering of the
// first frame.
#pragma once


namespace velbix {

class TBitmap;
class TByteSource;
class TStream;
struct TFileFacts;

// Unit start: takes the screen's bits per pixel (decides dithering on
// palette screens). Safe to call more than once and from several threads at
// once; the first call counts.
void GIFUnitStart(int screenBitsPerPixel);

// The ".gif" row's reader: the first frame on the logical screen, 24-bit,
// read from `source` from its position on (bytes in memory in place, a file
// a block at a time). A file that cannot be read or decoded raises
// EGraphicFormat "GIF loading error" and leaves the bitmap as it was; a
// picture beyond the budget raises EPictureTooLarge.
void LoadGIF(TBitmap& bitmap, TByteSource& source);
// The same on the stream's bytes from its position on.
void LoadGIFStream(TBitmap& bitmap, TStream& stream);
// The ".gif" row's header facts: the version, the first frame's size (the
// logical screen's in `detail` where it differs), its colour table (the
// global one unless the frame has its own) and the number of frames, from
// a walk over the blocks that decodes no image data. A header that cannot be
// read raises; blocks that cannot be walked leave the frame count 0.
void DescribeGIF(TByteSource& source, TFileFacts& facts);

}  // namespace velbix
