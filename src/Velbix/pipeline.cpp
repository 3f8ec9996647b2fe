/*
 * Checks a file name against the format table, reports a refused name through the host's message
 * route, and decodes an accepted file into a bitmap. The round trip goes further: it writes the
 * decoded bitmap as a file in the temporary folder and hands that path to a callback, whose result
 * it returns. EnsureLibraryStarted must run before any of this, and Guarded in the header does
 * that for each export. Scratch files come from the window system's temporary folder and are
 * removed when their objects go.
 */
#include "Velbix/pipeline.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "GIFImage/GIFImage.h"
#include "Velbix/host_settings.h"
#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/stream.h"
#include "imaging/text.h"

namespace velbix {

// If the setup throws, std::call_once leaves the flag unset, so the next export tries again.
void EnsureLibraryStarted() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetMetafileLoader(&platform::LoadMetafileFromBytes);
    // Measured once; every unit with a default for palette screens reads it.
    const int screen = platform::ScreenBitsPerPixel();
    SetScreenColourDepth(screen);
    GIFUnitStart(screen);
  });
}

bool IsSupportedImageFile(const std::string& name) {
  // The existence test comes first, so a missing file whose extension is accepted is refused as
  // well.
  if (!FileExists(name)) return false;
  const TImageFormat* format = FormatOfFile(name);
  return format && format->accepted;
}

std::string UnsupportedFormatText(const std::string& name) {
  return std::string("Nicht unterst\xFCtztes Dateiformat ") + '\r' + UpperAscii(name) + '\r' +
         "Bild kann nicht geladen werden";
}

void ReportUnsupportedFormat(const std::string& name) {
  DeliverMessage(UnsupportedFormatText(name), "Fehler");
}

std::string TemporaryFolder() {
  char dir[256] = {};
  // GetTempPathA returns the length it needs when the buffer is too small, so a result above 255
  // means the path did not fit; 0 means the call failed.
  const platform::DWORD len = platform::GetTempPathA(255, dir);
  if (len == 0 || len > 255) throw EInOutError("No directory for temporary files");
  return dir;
}

TempFile::TempFile() {
  char name[platform::MAX_PATH + 1] = {};
  // Passing 0 as the unique number makes the call create the file, so it exists until the
  // destructor deletes it.
  if (platform::GetTempFileNameA(TemporaryFolder().c_str(), "~VBX", 0, name) == 0)
    throw EInOutError("No temporary file name");
  path_ = name;
}

TempFile::~TempFile() { platform::DeleteFileA(path_.c_str()); }

ScratchFile::ScratchFile() : unnamed_(TemporaryFolder()) {
  // The named file is made only when the platform gives no unnamed one, and Path() picks whichever
  // exists.
  if (!unnamed_.Valid()) named_.emplace();
}

bool LoadCheckedFile(const char* fileName, TBitmap& bitmap) {
  const std::string name = NameArg(fileName);
  if (!IsSupportedImageFile(name)) {
    ReportUnsupportedFormat(name);
    return false;
  }
  if (!FileExists(name)) return false;  // vanished after the check
  LoadGraphicFile(bitmap, name);
  return true;
}

std::int32_t BmpRoundTrip(const char* fileName, const std::function<std::int32_t(const std::string&)>& useTemp) {
  const std::string name = NameArg(fileName);
  if (!IsSupportedImageFile(name)) {
    ReportUnsupportedFormat(name);
    return kFailed;
  }
  if (!FileExists(name)) return kFailed;
  // The decoded picture's pixels, once written, become most of the pixels
  // read back: fewer fresh pages for the second picture.
  const TPixelRecycling recycle;
  // The scratch file is made before decoding, so a missing temporary folder throws before any
  // decoding work is done, and the file outlives the callback.
  const ScratchFile temp;
  {
    TBitmap bitmap;
    LoadGraphicFile(bitmap, name);
    // Nothing decoded (".rle", an empty picture): there is no picture to hand
    // out, and the window system could make nothing of a header-less file.
    if (bitmap.Empty()) return kFailed;
    bitmap.SaveToFile(temp.Path());
  }
  return useTemp(temp.Path());
}

void ReadBmpSize(const std::string& path, std::int32_t& width, std::int32_t& height) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) throw EInOutError("Cannot open file \"" + path + "\"");
  std::uint8_t head[26];
  // A file shorter than the 26 header bytes throws, with code 100.
  if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) throw EInOutError("Read beyond end of file", 100);
  // The casts keep a negative stored height negative.
  width = static_cast<std::int32_t>(GetU32LE(head + 18));
  height = static_cast<std::int32_t>(GetU32LE(head + 22));
}

std::int32_t ZoomSide(std::int32_t side, std::int32_t percent) {
  // The 64-bit product cannot overflow: 40000 * 150000 = 6e9, divided by 100 gives 60000000.
  // Division truncates, so 333 at 50 percent gives 166.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(side) * percent / 100);
}

}  // namespace velbix
