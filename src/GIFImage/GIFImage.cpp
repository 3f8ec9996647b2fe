// Unit start and the ".gif" branch of the load dispatcher.
#include "GIFImage/GIFImage.h"

#include <exception>
#include <mutex>

#include "GIFImage/GIFContainer.h"
#include "GIFImage/GIFRender.h"
#include "formats/format_table.h"
#include "imaging/TBitmap.h"
#include "imaging/byte_source.h"
#include "imaging/errors.h"
#include "imaging/stream.h"

namespace velbix {

void GIFUnitStart(int screenBitsPerPixel) {
  // The first call decides, also when several threads start the unit at once.
  static std::once_flag once;
  std::call_once(once, [screenBitsPerPixel] {
    // Screens of 256 colours or fewer get dithered frames (with the default
    // rendering options).
    SetDitherOnPaletteScreens(screenBitsPerPixel <= 8);
  });
}

void LoadGIFStream(TBitmap& bitmap, TStream& stream) {
  TByteSource source(stream);
  LoadGIF(bitmap, source);
}

void LoadGIF(TBitmap& bitmap, TByteSource& source) {
  TByteSourceStream stream(source);
  TGIFImage image;
  image.Transparent = false;
  image.KeepOnlyFirstFrame = true;  // only the first frame is shown
  // A new bitmap can take a picture made while the first frame is decoded:
  // its rows become colours as they are finished, with no pass over the
  // whole frame afterwards. The picture is handed over only once the whole
  // file has loaded, so a failure leaves the bitmap as it was.
  TBitmap picture;
  if (bitmap.Empty() && !bitmap.HasPalette()) image.FirstFramePicture24 = &picture;
  try {
    image.LoadFromStream(stream);
  } catch (const EPictureTooLarge&) {
    throw;  // says what is wrong better than a generic loading error
  } catch (const std::exception&) {
    // The file's own reads included: whatever stopped the load is one error.
    throw EGraphicFormat("GIF loading error");
  }
  if (image.FirstFramePainted()) {
    picture.IgnorePalette = bitmap.IgnorePalette;
    bitmap = std::move(picture);
    return;
  }
  // Size, then 24 bits. A new bitmap gets its format first, which gives the
  // same picture without a device-format copy of the screen in between.
  if (bitmap.Empty()) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  bitmap.SetSize(image.Width(), image.Height());
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  // Rendering errors pass as they are.
  // The usual case goes straight into the caller's rows in one pass.
  if (DrawDisplayPicture24(image, bitmap)) return;
  if (const TBitmap* picture = image.DisplayBitmap()) bitmap.Draw(0, 0, *picture);
}

namespace {
// Bits per index of a colour table of `colours` entries.
int BitsFor(int colours) {
  int bits = 1;
  while ((1 << bits) < colours && bits < 8) ++bits;
  return bits;
}
}  // namespace

void DescribeGIF(TByteSource& source, TFileFacts& facts) {
  TByteSourceStream stream(source);
  TGIFImage image;
  image.SkipImageData = true;
  TGIFHeader& header = image.Header();
  header.LoadFromStream(stream);
  facts.width = header.Width();
  facts.height = header.Height();
  facts.compression = "LZW";
  const std::uint8_t flags = header.Descriptor()[4];
  const bool global = (flags & 0x80) != 0;
  facts.paletteEntries = global ? 2 << (flags & 7) : 0;
  facts.bitsPerPixel = global ? (flags & 7) + 1 : 0;
  facts.detail = header.Version();
  try {
    image.Images().LoadFromStream(stream);
    facts.frames = image.FrameCount();
  } catch (const std::exception&) {
    facts.frames = 0;  // the blocks could not be walked: the count is unknown
  }
  if (image.FrameCount() == 0) return;
  const TGIFSubImage& first = *image.Frame(0);
  facts.width = first.Width();
  facts.height = first.Height();
  if (facts.width != header.Width() || facts.height != header.Height())
    facts.detail += ", screen " + std::to_string(header.Width()) + " x " + std::to_string(header.Height());
  if (first.HasLocalColorMap()) {
    facts.paletteEntries = first.ColorMap().Count();
    facts.bitsPerPixel = BitsFor(facts.paletteEntries);
    facts.detail += ", local palette";
  }
}

}  // namespace velbix
