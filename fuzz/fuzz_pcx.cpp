// The PCX reader on arbitrary bytes, through the load dispatcher; and every
// small picture that decodes is written again and must read back to the same
// colours.
#include <cstdlib>
#include <cstring>

#include "formats/gfx_pcx.h"
#include "fuzz_common.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace {

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  using namespace velbix;
  TPCXFile pcx;
  try {
    TMemoryStream in = TMemoryStream::View(data, size);
    pcx.LoadFromStream(in);
  } catch (const Exception&) {
    return;
  }
  const TBitmap& first = pcx.Bitmap;
  if (first.Empty() || static_cast<std::int64_t>(first.Width()) * first.Height() > 1 << 16) return;
  TMemoryStream written;
  try {
    pcx.SaveToStream(written);
  } catch (const EGraphicFormat&) {
    return;  // a size the header cannot hold
  }
  TPCXFile back;
  back.LoadFromStream(written);
  if (back.Bitmap.Width() != first.Width() || back.Bitmap.Height() != first.Height()) std::abort();
  // Both as 24-bit copies, row by row; a row that differs there is compared
  // colour by colour, which decides.
  TBitmap a, b;
  a.Assign(first);
  a.SetPixelFormat(TPixelFormat::pf24bit);
  b.Assign(back.Bitmap);
  b.SetPixelFormat(TPixelFormat::pf24bit);
  const std::size_t rowPixelBytes = 3 * static_cast<std::size_t>(first.Width());
  for (int y = 0; y < first.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowPixelBytes) == 0) continue;
    for (int x = 0; x < first.Width(); ++x)
      if (back.Bitmap.Pixel(x, y) != first.Pixel(x, y)) std::abort();
  }
}

// Pictures the header makes huge are sized (and filled) before any data is
// read; that path is plain allocation, covered by the unit tests, and would
// slow the search down to a crawl.
bool HugePicture(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return false;
  auto u16 = [&](std::size_t at) { return static_cast<std::int64_t>(data[at] | (data[at + 1] << 8)); };
  const std::int64_t width = u16(8) - u16(4) + 1;
  const std::int64_t height = u16(10) - u16(6) + 1;
  return width > 0 && height > 0 && width * height > (std::int64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (HugePicture(data, size)) return 0;
  velbix::fuzz::LoadThroughDispatcher(data, size, ".pcx");
  RoundTrip(data, size);
  return 0;
}
