#include "Velbix/save_ops.h"

#include <initializer_list>

#include "effects/gfx_effects.h"
#include "formats/Bmp2Tiff.h"
#include "formats/PCX.h"
#include "formats/Targa.h"
#include "formats/gfx_files.h"
#include "formats/gfx_jpeg.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix {

namespace {

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

}  // namespace

bool ConversionWrites(const std::string& destination) {
  return IsOneOf(LowerExtension(destination), {".bmp", ".jpg", ".jpeg", ".pcx", ".tif", ".tga"});
}

void WriteConvertedFile(const TBitmap& bitmap, const std::string& destination) {
  // Nothing to write: no temporary file either, so an unwritable folder does
  // not turn "nothing written" into a failure.
  if (!ConversionWrites(destination)) return;
  DestinationFile target(destination);
  SaveGraphicFile(bitmap, target.Path(), destination);
  target.Commit();
}

bool HandleSaveWrites(const std::string& destination) {
  return IsOneOf(LowerExtension(destination), {".bmp", ".jpg", ".tga", ".pcx", ".tif"});
}

void WriteHandleFormats(TBitmap& bitmap, const std::string& destination, const HandleJpegSettings& settings) {
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  if (!HandleSaveWrites(destination)) return;
  TBitmap work;
  work.Assign(bitmap);
  const std::string ext = LowerExtension(destination);
  DestinationFile target(destination);
  if (ext == ".bmp") {
    work.SaveToFile(target.Path());
  } else if (ext == ".jpg") {
    TJPEGImage jpeg;
    jpeg.SetPixelFormat(TJPEGPixelFormat::jf24Bit);
    jpeg.SetScale(TJPEGScale::jsFullSize);
    jpeg.SetSmoothing(settings.smoothing);
    jpeg.SetProgressiveEncoding(settings.progressive);
    jpeg.SetGrayscale(settings.grayscale);
    jpeg.SetCompressionQuality(settings.quality);
    jpeg.Assign(bitmap);
    jpeg.SaveToFile(target.Path());
  } else if (ext == ".tga") {
    SaveTarga(target.Path(), work, 2);
  } else if (ext == ".pcx") {
    SavePCX(target.Path(), work, 4);
  } else if (ext == ".tif") {
    SaveBitmapAsTiff(target.Path(), work);
  }
  target.Commit();
}

void RunEffect(EffectKind kind, std::int32_t argument, TBitmap& source, TBitmap& dest) {
  switch (kind) {
    case EffectKind::GrayScale: GrayScale(source, dest); return;
    case EffectKind::Negativ: Negativ(source, dest); return;
    case EffectKind::Spray: Spray(source, dest, argument); return;
    case EffectKind::Gamma: Gamma(source, dest, static_cast<double>(argument)); return;
    case EffectKind::Fisheye: Fisheye(source, dest, static_cast<double>(argument)); return;
  }
}

}  // namespace velbix
