// Effect exports: apply an effect to a bitmap handle and write a 24-bit BMP.
#include "Velbix/pipeline.h"
#include "Velbix/save_ops.h"
#include "Velbix/velbix_exports.h"
#include "imaging/TBitmap.h"

namespace velbix {
namespace {

// 1 on success; -1 when the handle is invalid, the argument unusable or the
// file cannot be written. The handle is destroyed on every path and a failed
// call leaves no file behind.
std::int32_t EffectExport(EffectKind kind, const char* fileName, VXHBITMAP handle, std::int32_t argument) {
  return Guarded([&] {
    TBitmap adopted;
    platform::AdoptBitmapHandle(adopted, ToHandle(handle));
    adopted.SetPixelFormat(TPixelFormat::pf24bit);
    TBitmap source;
    source.Assign(adopted);
    TBitmap dest;
    dest.SetPixelFormat(TPixelFormat::pf24bit);
    RunEffect(kind, argument, source, dest);
    // A BMP file whatever the name's extension.
    DestinationFile target(NameArg(fileName));
    dest.SaveToFile(target.Path());
    target.Commit();
    return 1;
  });
}

}  // namespace
}  // namespace velbix

using namespace velbix;

extern "C" {

VELBIX_EXPORT int32_t VXAPI VXGrayScale(int32_t /*reserved*/, const char* file, VXHBITMAP bitmap) {
  return EffectExport(EffectKind::GrayScale, file, bitmap, 0);
}
VELBIX_EXPORT int32_t VXAPI VXSpray(int32_t /*reserved*/, const char* file, VXHBITMAP bitmap, int32_t amount) {
  return EffectExport(EffectKind::Spray, file, bitmap, amount);
}
VELBIX_EXPORT int32_t VXAPI VXNegativ(int32_t /*reserved*/, const char* file, VXHBITMAP bitmap) {
  return EffectExport(EffectKind::Negativ, file, bitmap, 0);
}
VELBIX_EXPORT int32_t VXAPI VXGamma(int32_t /*reserved*/, const char* file, VXHBITMAP bitmap, int32_t gamma) {
  return EffectExport(EffectKind::Gamma, file, bitmap, gamma);
}
VELBIX_EXPORT int32_t VXAPI VXFisheye(int32_t /*reserved*/, const char* file, VXHBITMAP bitmap, int32_t amount) {
  return EffectExport(EffectKind::Fisheye, file, bitmap, amount);
}

}  // extern "C"
