// The Windows metafile branch on arbitrary bytes: header and record checks,
// the object table, mapping, clipping, every drawing record and the packed
// bitmaps inside records, as the load dispatcher runs them. Every metafile
// becomes a picture of the same kind, so writing it as BMP would take the
// same way through the writer each time: the other targets cover that step.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".wmf", velbix::fuzz::NextStep::None);
  return 0;
}
