// File conversion and bitmap-handle saving exports.
#include "Velbix/pipeline.h"
#include "Velbix/save_ops.h"
#include "Velbix/velbix_exports.h"
#include "imaging/TBitmap.h"

using namespace velbix;

extern "C" {

// 1 after the conversion (also when the destination selects no writer); -1 for
// a refused source (with the message), a source that decodes to no picture, or
// a reader or writer that fails. The destination is replaced only by a
// complete file.
VELBIX_EXPORT int32_t VXAPI VXSaveImageX(const char* source, const char* destination, const char* /*reserved*/) {
  return Guarded([&] {
    TBitmap bitmap;
    if (!LoadCheckedFile(source, bitmap)) return kFailed;
    if (bitmap.Empty()) return kFailed;  // ".rle": there is nothing to convert
    WriteConvertedFile(bitmap, NameArg(destination));
    return 1;
  });
}

// The handle is ours from the first instruction: the bitmap that adopts it
// destroys it on every path out, the failing ones included.
VELBIX_EXPORT int32_t VXAPI VXSaveDCImageX(const char* destination, const char* /*reserved*/, VXHBITMAP handle,
                                           int32_t grayscale, int32_t smoothing, int32_t progressive,
                                           int32_t quality) {
  return Guarded([&] {
    TBitmap bitmap;
    platform::AdoptBitmapHandle(bitmap, ToHandle(handle));
    // Only the low byte of each flag and of the quality counts.
    HandleJpegSettings jpeg;
    jpeg.grayscale = (grayscale & 0xFF) != 0;
    jpeg.smoothing = (smoothing & 0xFF) != 0;
    jpeg.progressive = (progressive & 0xFF) != 0;
    jpeg.quality = static_cast<std::uint8_t>(quality & 0xFF);
    WriteHandleFormats(bitmap, NameArg(destination), jpeg);
    return 1;
  });
}

}  // extern "C"
