// The GIF reader (container, extensions, LZW decoding, rendering) on
// arbitrary bytes: through the load dispatcher, and once more with the
// dithering renderer, which a true-colour screen never selects.
#include <cstdint>

#include "GIFImage/GIFContainer.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace {

// Screens and frames of more than 16 M pixels only make the runs slow
// (allocating and filling is all that happens with them in addition); their
// limits are unit-tested. Frames are found by any 0x2C byte that could start
// an image descriptor, which skips a few harmless inputs too.
bool Huge(const std::uint8_t* data, std::size_t size) {
  auto area = [&](std::size_t at) {
    const std::uint64_t w = data[at] | (data[at + 1] << 8);
    const std::uint64_t h = data[at + 2] | (data[at + 3] << 8);
    return w * h;
  };
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 24;
  for (std::size_t at : {std::size_t{6}, std::size_t{10}})
    if (size >= at + 4 && area(at) > kLimit) return true;
  for (std::size_t i = 0; i + 9 <= size; ++i)
    if (data[i] == 0x2C && area(i + 5) > kLimit) return true;
  return false;
}

void RenderDithered(const std::uint8_t* data, std::size_t size) {
  try {
    velbix::TMemoryStream stream = velbix::TMemoryStream::View(data, size);
    velbix::TGIFImage image;
    image.RenderOptions = velbix::kRenderDither;
    image.LoadFromStream(stream);
    // Dithering works pixel by pixel; the frames it is run on stay small.
    if (image.Empty() || static_cast<std::int64_t>(image.Frame(0)->Width()) * image.Frame(0)->Height() > (1 << 22)) return;
    image.DisplayBitmap();
  } catch (const velbix::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (Huge(data, size)) return -1;  // not added to the corpus
  velbix::fuzz::LoadThroughDispatcher(data, size, ".gif");
  RenderDithered(data, size);
  return 0;
}
