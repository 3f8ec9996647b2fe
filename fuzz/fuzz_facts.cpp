// The header facts `velbix info` shows, on arbitrary bytes: after the byte
// that picks memory or a file (as for every target), one byte picks the
// format whose reader describes the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace {

const std::vector<const velbix::TImageFormat*>& Described() {
  static const std::vector<const velbix::TImageFormat*> rows = [] {
    std::vector<const velbix::TImageFormat*> r;
    for (const velbix::TImageFormat& f : velbix::ImageFormats())
      if (f.describe) r.push_back(&f);
    return r;
  }();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velbix;
  fuzz::Setup();
  fuzz::Input input = fuzz::SplitInput(data, size);
  if (input.size == 0 || Described().empty()) return 0;
  const TImageFormat& format = *Described()[input.data[0] % Described().size()];
  ++input.data;
  --input.size;
  const std::string extension(format.extension);
  TFileFacts facts;
  try {
    if (input.source == fuzz::Source::Memory) {
      DescribeGraphicFromMemory(facts, extension, input.data, input.size);
    } else {
      const std::string& path = fuzz::ScratchFile(extension);
      WriteWholeFile(path, input.data, input.size);
      DescribeGraphicFile(facts, path, extension);
    }
  } catch (const Exception&) {
  }
  return 0;
}
