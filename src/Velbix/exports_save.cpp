// Conversion and bitmap-handle saving exports (being built).
#include "Velbix/pipeline.h"
#include "Velbix/velbix_exports.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

using namespace velbix;

extern "C" {

VELBIX_EXPORT int32_t VXAPI VXSaveImageX(const char* source, const char* destination, const char*) {
  return Guarded([&] {
    TBitmap bitmap;
    if (!LoadCheckedFile(source, bitmap)) return kFailed;
    SaveGraphicFile(bitmap, NameArg(destination));
    return 1;
  });
}

VELBIX_EXPORT int32_t VXAPI VXSaveDCImageX(const char*, const char*, VXHBITMAP, int32_t, int32_t, int32_t, int32_t) {
  return kFailed;
}
VELBIX_EXPORT int32_t VXAPI VXGrayScale(int32_t, const char*, VXHBITMAP) { return kFailed; }
VELBIX_EXPORT int32_t VXAPI VXSpray(int32_t, const char*, VXHBITMAP, int32_t) { return kFailed; }
VELBIX_EXPORT int32_t VXAPI VXNegativ(int32_t, const char*, VXHBITMAP) { return kFailed; }
VELBIX_EXPORT int32_t VXAPI VXGamma(int32_t, const char*, VXHBITMAP, int32_t) { return kFailed; }
VELBIX_EXPORT int32_t VXAPI VXFisheye(int32_t, const char*, VXHBITMAP, int32_t) { return kFailed; }

}  // extern "C"
