#include "fuzz_common.h"

#include <string>

#include "Velbix/pipeline.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "platform/portable/portable_state.h"

namespace velbix::fuzz {

void Setup() {
  static const bool done = [] {
    EnsureLibraryStarted();
    SetMetafileLoader(&platform::LoadMetafileFromBytes);
    SetMaxPixels(kFuzzMaxPixels);
    return true;
  }();
  (void)done;
}

void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension, NextStep next) {
  Setup();
  try {
    TBitmap bitmap;
    LoadGraphicFromMemory(bitmap, extension, data, size);
    if (next == NextStep::WriteBmp && !bitmap.Empty()) {
      // The pipeline's next step, on whatever was decoded. One stream for
      // all inputs: cleared, it keeps its capacity, so an input's cost is
      // the writer's and not fresh pages for its whole output every time.
      static TMemoryStream out;
      out.Clear();
      bitmap.SaveToStream(out);
    }
  } catch (const velbix::Exception&) {
  }
}

}  // namespace velbix::fuzz
