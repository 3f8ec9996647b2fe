#include "Velbix/save_ops.h"

#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "effects/gfx_effects.h"
#include "formats/Bmp2Tiff.h"
#include "formats/PCX.h"
#include "formats/Targa.h"
#include "formats/gfx_files.h"
#include "formats/gfx_jpeg.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "platform/win32api.h"

namespace velbix {

namespace {

// Where a name's folder ends: on Windows also at '\' and at a drive's ':'.
constexpr const char* kSeparators =
    std::filesystem::path::preferred_separator == '\\' ? "\\/:" : "/";

// The folder part of a name, separator included ("" for the current folder).
std::string FolderOf(const std::string& name) {
  const std::size_t cut = name.find_last_of(kSeparators);
  return cut == std::string::npos ? std::string(".") : name.substr(0, cut + 1);
}

void MoveIntoPlace(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return;
  // Some C runtimes refuse to rename onto an existing file.
  if (FileExists(to) && std::remove(to.c_str()) == 0 && std::rename(from.c_str(), to.c_str()) == 0) return;
  throw EInOutError("Cannot write \"" + to + "\"");
}

bool IsOneOf(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

}  // namespace

DestinationFile::DestinationFile(const std::string& destination) : destination_(destination) {
  const std::string folder = FolderOf(destination);
  // The reserved name is created exclusively, so no other writer (of ours or
  // anyone's temporary-name scheme) gets it; the working name is derived from
  // it. A stranger's file of that working name makes us reserve again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[platform::MAX_PATH + 1] = {};
    if (platform::GetTempFileNameA(folder.c_str(), "~VBX", 0, name) == 0) break;
    std::string reserved = name;
    std::string work = reserved + "~" + ExtractExtension(destination);
    if (!FileExists(work)) {
      reserved_ = std::move(reserved);
      work_ = std::move(work);
      return;
    }
    std::remove(reserved.c_str());
  }
  throw EInOutError("Cannot create a temporary file beside \"" + destination + "\"");
}

DestinationFile::~DestinationFile() {
  if (FileExists(work_)) std::remove(work_.c_str());
  std::remove(reserved_.c_str());
}

void DestinationFile::Commit() {
  if (!FileExists(work_)) return;  // the writer wrote nothing
  MoveIntoPlace(work_, destination_);
}

bool ConversionWrites(const std::string& destination) {
  return IsOneOf(LowerExtension(destination), {".bmp", ".jpg", ".jpeg", ".pcx", ".tif", ".tga"});
}

void WriteConvertedFile(const TBitmap& bitmap, const std::string& destination) {
  // Nothing to write: no temporary file either, so an unwritable folder does
  // not turn "nothing written" into a failure.
  if (!ConversionWrites(destination)) return;
  DestinationFile target(destination);
  SaveGraphicFile(bitmap, target.Path());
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
