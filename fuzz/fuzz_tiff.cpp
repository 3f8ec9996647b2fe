// The TIFF reader on arbitrary bytes, through the load dispatcher's ".tif"
// entry, from memory or a file; whatever decodes is written back through both TIFF
// writers, read again, and saved as the pipeline's BMP. The harness's
// picture budget keeps every bitmap small: the reader refuses larger ones
// before it allocates for them. The input is decoded once: the dispatcher
// runs the same file object on the same bytes as a direct load would.
#include <cstddef>
#include <cstdint>

#include "formats/Bmp2Tiff.h"
#include "formats/gfx_files.h"
#include "formats/gfx_tiff.h"
#include "fuzz_common.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::Setup();  // the budget holds from the first input on
  velbix::TBitmap bitmap;
  try {
    velbix::fuzz::LoadInput(bitmap, velbix::fuzz::SplitInput(data, size), ".tif");
  } catch (const velbix::Exception&) {
  }
  if (bitmap.Empty()) return 0;
  try {
    velbix::TTIFFFile writer;
    writer.SetBitmap(bitmap);
    velbix::TMemoryStream out;
    writer.SaveToStream(out);
    velbix::TTIFFFile again;
    again.LoadFromStream(out);
    velbix::TMemoryStream standAlone;
    velbix::WriteTiffStream(standAlone, bitmap);
    // The pipeline's next step, as the harness takes it for every reader.
    static velbix::TMemoryStream bmp;
    bmp.Clear();
    bitmap.SaveToStream(bmp);
  } catch (const velbix::Exception&) {
  }
  return 0;
}
