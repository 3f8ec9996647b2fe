#include "formats/gfx_files.h"

#include "formats/format_table.h"
#include "imaging/stream.h"

namespace velbix {

void LoadGraphicFile(TBitmap& bitmap, const std::string& path) { LoadGraphicFile(bitmap, path, path); }

void LoadGraphicFile(TBitmap& bitmap, const std::string& path, const std::string& formatName) {
  if (!FileExists(path)) return;
  const TImageFormat* format = FormatOfFile(formatName);
  if (!format || !format->read) return;
  if (format->readFile) {
    format->readFile(bitmap, path);
    return;
  }
  TMemoryStream file;
  file.LoadFromFile(path);
  format->read(bitmap, file.ContiguousBytes());
}

void LoadGraphicFromMemory(TBitmap& bitmap, const std::string& extension, const std::uint8_t* data,
                           std::size_t size) {
  const TImageFormat* format = FindImageFormat(LowerAscii(extension));
  if (format && format->read) format->read(bitmap, {data, size});
}

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path) { SaveGraphicFile(bitmap, path, path); }

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path, const std::string& formatName) {
  // ".gif" and anything else without a writer: nothing is written.
  const TImageFormat* format = FormatOfFile(formatName);
  if (format && format->write) format->write(bitmap, path);
}

}  // namespace velbix
