// Header facts for 'velbix info', through the readers' own header parsing.
#include "file_facts.h"

#include <exception>

#include "formats/gfx_files.h"

namespace velbix::cli {

FileFacts ReadFileFacts(const std::string& path, const std::string& extension) {
  FileFacts f;
  const TImageFormat* format = FindImageFormat(extension);
  if (!format || !format->read) return f;
  f.format = std::string(format->name);
  try {
    TFileFacts& facts = f;
    f.known = DescribeGraphicFile(facts, path, extension);
  } catch (const std::exception&) {
    f = FileFacts{};
    f.format = std::string(format->name);
  }
  return f;
}

}  // namespace velbix::cli
