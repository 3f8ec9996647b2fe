// The ".jpg" branch of the load dispatcher on arbitrary bytes; then the same
// bytes through the decoder settings the branch never uses (chosen by the last
// byte), and the decoded picture back through the encoder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/gfx_jpeg.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".jpg");
  const velbix::fuzz::Input input = velbix::fuzz::SplitInput(data, size);
  if (input.size == 0) return 0;
  const std::uint8_t pick = input.data[input.size - 1];
  try {
    velbix::TJPEGImage jpeg;
    jpeg.LoadFromBytes(std::vector<std::uint8_t>(input.data, input.data + input.size));
    jpeg.SetScale(static_cast<velbix::TJPEGScale>(pick & 3));
    jpeg.SetGrayscale((pick & 4) != 0);
    jpeg.SetPixelFormat((pick & 8) ? velbix::TJPEGPixelFormat::jf8Bit : velbix::TJPEGPixelFormat::jf24Bit);
    jpeg.SetPerformance((pick & 16) ? velbix::TJPEGPerformance::jpBestSpeed : velbix::TJPEGPerformance::jpBestQuality);
    jpeg.SetSmoothing((pick & 32) == 0);
    // The dispatcher's budget check, for the decoder settings it never uses.
    velbix::CheckPictureSize(jpeg.Width(), jpeg.Height());
    const velbix::TBitmap& picture = jpeg.Bitmap();
    if ((pick & 64) && picture.Width() <= 512 && picture.Height() <= 512) {
      velbix::TJPEGImage out;
      out.SetProgressiveEncoding((pick & 128) != 0);
      out.SetGrayscale((pick & 4) != 0);
      out.SetCompressionQuality(pick);
      out.Assign(picture);
      out.Data();
    }
  } catch (const velbix::Exception&) {
  }
  return 0;
}
