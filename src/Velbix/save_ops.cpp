/*
 * Selects writers from the format table by the destination's extension, with one writer for the
 * conversion and a stand-alone writer for the bitmap-handle save. Both write through a
 * DestinationFile and call Commit only after the writer returns, so a writer that throws leaves an
 * existing destination as it was. RunEffect maps an EffectKind to its effect function.
 */
#include "Velbix/save_ops.h"

#include "effects/gfx_effects.h"
#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix {

bool ConversionWrites(const std::string& destination) {
  const TImageFormat* format = FormatOfFile(destination);
  return format && format->write;
}

void WriteConvertedFile(const TBitmap& bitmap, const std::string& destination) {
  // Nothing to write: no temporary file either, so an unwritable folder does
  // not turn "nothing written" into a failure.
  if (!ConversionWrites(destination)) return;
  DestinationFile target(destination);
  SaveGraphicFile(bitmap, target.Path(), destination);
  // Commit is skipped when SaveGraphicFile throws.
  target.Commit();
}

bool HandleSaveWrites(const std::string& destination) {
  const TImageFormat* format = FormatOfFile(destination);
  return format && format->writeStandalone;
}

void WriteHandleFormats(TBitmap& bitmap, const std::string& destination, const HandleJpegSettings& settings) {
  // The conversion happens before the format check, so the caller's bitmap becomes 24-bit even
  // when nothing is written.
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  const TImageFormat* format = FormatOfFile(destination);
  if (!format || !format->writeStandalone) return;
  DestinationFile target(destination);
  format->writeStandalone(bitmap, target.Path(), settings);
  target.Commit();
}

void RunEffect(EffectKind kind, std::int32_t argument, TBitmap& source, TBitmap& dest) {
  // A value outside the five kinds matches no case and does nothing.
  switch (kind) {
    case EffectKind::GrayScale: GrayScale(source, dest); return;
    case EffectKind::Negativ: Negativ(source, dest); return;
    case EffectKind::Spray: Spray(source, dest, argument); return;
    // The argument becomes a double, and Gamma throws for 0 or below.
    case EffectKind::Gamma: Gamma(source, dest, static_cast<double>(argument)); return;
    case EffectKind::Fisheye: Fisheye(source, dest, static_cast<double>(argument)); return;
  }
}

}  // namespace velbix
