// The Photo CD reader on arbitrary bytes. Its picture is always the base
// image of 768 x 512 pixels, above the budget of the other targets: this one
// allows exactly that picture, or every input would be refused unread.
#include <cstdint>

#include "formats/gfx_pcd.h"
#include "fuzz_common.h"
#include "imaging/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::Setup();
  static const bool budget = [] {
    velbix::SetMaxPixels(std::uint64_t{velbix::TPCDFile::kBaseWidth} * velbix::TPCDFile::kBaseHeight);
    return true;
  }();
  (void)budget;
  velbix::fuzz::LoadThroughDispatcher(data, size, ".pcd");
  return 0;
}
