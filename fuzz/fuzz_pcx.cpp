// The PCX reader on arbitrary bytes, through the load dispatcher, and the
// pipeline's next step (the picture written as BMP), as every target does;
// then the decoded picture is written as PCX again and must read back to the
// same colours. The input is decoded once, for both.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/gfx_files.h"
#include "formats/gfx_pcx.h"
#include "fuzz_common.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace {

void RoundTrip(const velbix::TBitmap& first) {
  using namespace velbix;
  // Lines are written and read one by one, each on its own: a few thousand
  // of them show what tens of thousands would, at a fraction of the cost.
  if (first.Empty() || first.Height() > 4096 || static_cast<std::int64_t>(first.Width()) * first.Height() > 1 << 16)
    return;
  // One stream for all inputs: cleared, it keeps its room.
  static TMemoryStream written;
  written.Clear();
  TPCXFile pcx;
  pcx.SetBitmap(first);  // shares the pixels: no copy
  try {
    pcx.SaveToStream(written);
  } catch (const EGraphicFormat&) {
    return;  // a size the header cannot hold
  }
  written.SetPosition(0);
  TPCXFile back;
  back.LoadFromStream(written);
  const TBitmap& again = back.Bitmap;
  if (again.Width() != first.Width() || again.Height() != first.Height()) std::abort();
  // The written file keeps the pixel format and nearly always the palette:
  // then the rows' pixel bits are compared as they are (the bits past the
  // last pixel of a 1- or 4-bit row excepted). A row that differs there, or
  // any row of a picture read back otherwise (a header of no known layout
  // gives a white device picture, written in true colour), is compared as
  // colours, which decides.
  const bool sameMeaning = again.PixelFormat() == first.PixelFormat() &&
                           again.EffectivePalette() == first.EffectivePalette();
  const std::size_t bits = static_cast<std::size_t>(first.Width()) * first.BitsPerPixel();
  const std::size_t whole = bits / 8;
  const auto lastMask = static_cast<std::uint8_t>(0xFF00 >> (bits % 8));
  static std::vector<std::uint8_t> colours[2];
  for (auto& c : colours) c.resize(4 * static_cast<std::size_t>(first.Width()));
  for (int y = 0; y < first.Height(); ++y) {
    const std::uint8_t* a = first.ScanLine(y);
    const std::uint8_t* b = again.ScanLine(y);
    if (sameMeaning && std::memcmp(a, b, whole) == 0 && (bits % 8 == 0 || ((a[whole] ^ b[whole]) & lastMask) == 0))
      continue;
    DecodeRowToBGRA(a, first.PixelFormat(), first.EffectivePalette(), first.Width(), colours[0].data());
    DecodeRowToBGRA(b, again.PixelFormat(), again.EffectivePalette(), again.Width(), colours[1].data());
    for (auto& c : colours)
      for (std::size_t i = 3; i < c.size(); i += 4) c[i] = 0;  // blue, green and red decide
    if (colours[0] != colours[1]) std::abort();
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
  using namespace velbix;
  const fuzz::Input input = fuzz::SplitInput(data, size);
  if (HugePicture(input.data, input.size)) return 0;
  fuzz::Setup();
  // A quarter of the other targets' budget: PCX time goes to tall pictures
  // of a few pixels per line, and the paths are the same at this size.
  static const bool budget = [] {
    SetMaxPixels(std::uint64_t{1} << 14);
    return true;
  }();
  (void)budget;
  TBitmap bitmap;
  try {
    fuzz::LoadInput(bitmap, input, ".pcx");
  } catch (const Exception&) {
    return 0;
  }
  if (bitmap.Empty()) return 0;
  static TMemoryStream bmp;
  bmp.Clear();
  bitmap.SaveToStream(bmp);
  RoundTrip(bitmap);
  return 0;
}
