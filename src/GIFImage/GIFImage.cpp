// Unit start and the ".gif" branch of the load dispatcher.
#include "GIFImage/GIFImage.h"

#include <exception>
#include <mutex>

#include "GIFImage/GIFContainer.h"
#include "GIFImage/GIFRender.h"
#include "imaging/TBitmap.h"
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

void LoadGIFFile(TBitmap& bitmap, const std::string& path) {
  TMemoryStream stream;
  try {
    stream.LoadFromFile(path);
  } catch (const std::exception&) {
    throw EGraphicFormat("GIF loading error");
  }
  LoadGIFStream(bitmap, stream);
}

void LoadGIFStream(TBitmap& bitmap, TStream& stream) {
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

}  // namespace velbix
