// The TIFF branch of the load dispatcher on arbitrary bytes; whatever
// decodes is written back through both TIFF writers and read again.
#include <cstddef>
#include <cstdint>

#include "formats/Bmp2Tiff.h"
#include "formats/gfx_tiff.h"
#include "fuzz_common.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velbix::fuzz::LoadThroughDispatcher(data, size, ".tif");
  try {
    velbix::TTIFFFile file;
    velbix::TMemoryStream in = velbix::TMemoryStream::View(data, size);
    file.LoadFromStream(in);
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
  return 0;
}
