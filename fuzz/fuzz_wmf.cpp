// The Windows metafile branch on arbitrary bytes: header and record checks,
// the object table, mapping, clipping, every drawing record and the packed
// bitmaps inside records, as the load dispatcher runs them.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".wmf");
  return 0;
}
