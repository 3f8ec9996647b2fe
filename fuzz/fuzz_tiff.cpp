// The TIFF reader on arbitrary bytes, through the load dispatcher's ".tif"
// entry; whatever decodes is written back through both TIFF writers and read
// again. Pictures of the largest declared sizes (up to the 1 GiB buffer
// limit) are decoded once only, to keep the run fast.
#include <cstddef>
#include <cstdint>

#include "formats/Bmp2Tiff.h"
#include "formats/gfx_tiff.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::Setup();  // the budget holds from the first input on
  bool small = true;
  velbix::TTIFFFile file;
  try {
    velbix::TMemoryStream in = velbix::TMemoryStream::View(data, size);
    file.LoadFromStream(in);
  } catch (const velbix::Exception&) {
  }
  small = static_cast<std::uint64_t>(file.Bitmap.Width()) * static_cast<std::uint64_t>(file.Bitmap.Height()) <=
          (std::uint64_t{1} << 22);
  if (!small) return 0;
  try {
    velbix::TTIFFFile writer;
    writer.SetBitmap(file.Bitmap);
    velbix::TMemoryStream out;
    writer.SaveToStream(out);
    velbix::TTIFFFile again;
    again.LoadFromStream(out);
    velbix::TMemoryStream standAlone;
    velbix::WriteTiffStream(standAlone, file.Bitmap);
  } catch (const velbix::Exception&) {
  }
  velbix::fuzz::LoadThroughDispatcher(data, size, ".tif");
  return 0;
}
