// The GIF reader (container, extensions, LZW decoding, rendering) on
// arbitrary bytes: through the load dispatcher, and once more with the
// dithering renderer, which a true-colour screen never selects.
#include <cstdint>

#include "GIFImage/GIFContainer.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace {

void RenderDithered(const std::uint8_t* data, std::size_t size) {
  try {
    velbix::TMemoryStream stream = velbix::TMemoryStream::View(data, size);
    velbix::TGIFImage image;
    image.RenderOptions = velbix::kRenderDither;
    image.KeepOnlyFirstFrame = true;
    image.LoadFromStream(stream);
    if (image.Empty()) return;
    image.DisplayBitmap();
  } catch (const velbix::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".gif");
  const velbix::fuzz::Input input = velbix::fuzz::SplitInput(data, size);
  RenderDithered(input.data, input.size);
  return 0;
}
