// The GIF reader (container, extensions, LZW decoding, rendering) on
// arbitrary bytes, through the load dispatcher.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".gif");
  return 0;
}
