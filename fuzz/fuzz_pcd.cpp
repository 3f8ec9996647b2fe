// The Photo CD reader on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".pcd");
  return 0;
}
