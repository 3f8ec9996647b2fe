#include "fuzz_common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Velbix/pipeline.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace velbix::fuzz {

void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/velbix-fuzz-XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  const std::string path = dir + "/input" + extension;
  WriteWholeFile(path, data, size);
  EnsureLibraryStarted();
  try {
    TBitmap bitmap;
    LoadGraphicFile(bitmap, path);
    if (!bitmap.Empty()) {
      TMemoryStream out;
      bitmap.SaveToStream(out);  // the pipeline's next step, on whatever was decoded
    }
  } catch (const velbix::Exception&) {
  }
  ::unlink(path.c_str());
}

}  // namespace velbix::fuzz
