// The TGA reader on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".tga");
  return 0;
}
