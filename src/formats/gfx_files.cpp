/*
 * Looks up an image format entry by the extension of a name, then hands a byte source (from a file
 * or from memory) to that entry's read or describe function, or the bitmap and path to its write
 * function. An absent entry or function makes loads and saves do nothing and describes return
 * false. Loading by path also skips absent files and can reword file-system errors.
 */
#include "formats/gfx_files.h"

#include "formats/format_table.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace velbix {

void LoadGraphicFile(TBitmap& bitmap, const std::string& path) { LoadGraphicFile(bitmap, path, path); }

void LoadGraphicFile(TBitmap& bitmap, const std::string& path, const std::string& formatName) {
  // A missing file leaves the bitmap as it was instead of raising.
  if (!FileExists(path)) return;
  const TImageFormat* format = FormatOfFile(formatName);
  if (!format || !format->read) return;
  try {
    TByteSource source = TByteSource::File(path);
    format->read(bitmap, source);
  } catch (const EInOutError&) {
    // A file the system would not open or read: some formats word it their own way.
    if (format->unreadable.empty()) throw;
    // Only the format's own text survives; the original error is dropped.
    throw EGraphicFormat(std::string(format->unreadable));
  }
}

void LoadGraphicFromMemory(TBitmap& bitmap, const std::string& extension, const std::uint8_t* data,
                           std::size_t size) {
  // Lowercased first, so any letter case finds the same entry as its lower-case form.
  const TImageFormat* format = FindImageFormat(LowerAscii(extension));
  if (!format || !format->read) return;
  TByteSource source = TByteSource::Memory({data, size});
  format->read(bitmap, source);
}

bool DescribeGraphicFile(TFileFacts& facts, const std::string& path, const std::string& formatName) {
  const TImageFormat* format = FormatOfFile(formatName);
  if (!format || !format->describe) return false;
  // No existence check here, unlike loading; opening is left to TByteSource::File.
  TByteSource source = TByteSource::File(path);
  format->describe(source, facts);
  return true;
}

bool DescribeGraphicFromMemory(TFileFacts& facts, const std::string& extension, const std::uint8_t* data,
                               std::size_t size) {
  const TImageFormat* format = FindImageFormat(LowerAscii(extension));
  if (!format || !format->describe) return false;
  TByteSource source = TByteSource::Memory({data, size});
  format->describe(source, facts);
  return true;
}

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path) { SaveGraphicFile(bitmap, path, path); }

void SaveGraphicFile(const TBitmap& bitmap, const std::string& path, const std::string& formatName) {
  // ".gif" and anything else without a writer: nothing is written.
  const TImageFormat* format = FormatOfFile(formatName);
  if (format && format->write) format->write(bitmap, path);
}

}  // namespace velbix
