// Window-control, handle, zoom and dimension exports.
#include "Velbix/pipeline.h"
#include "Velbix/velbix_exports.h"

namespace velbix {
namespace {

using namespace platform;

constexpr DWORD kStaticPlain = WS_CHILD | WS_VISIBLE | SS_BITMAP;                  // 0x5000000E
constexpr DWORD kStaticSunken = WS_CHILD | WS_VISIBLE | SS_SUNKEN | SS_BITMAP;     // 0x5000100E
constexpr DWORD kStaticRaised = WS_CHILD | WS_VISIBLE | WS_THICKFRAME | SS_BITMAP;  // 0x5004000E
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_BITMAP;                       // 0x50000080
// With LR_LOADFROMFILE, LoadImageA treats the name as a file path rather than a resource name. A
// width or height of 0 keeps the picture's own size on that side; other values stretch the picture
// to them.
constexpr UINT kLoadFlags = LR_LOADFROMFILE | LR_DEFAULTSIZE;

HBITMAP LoadTempBitmap(const std::string& temp, int width, int height) {
  return LoadImageA(0, temp.c_str(), IMAGE_BITMAP, width, height, kLoadFlags);
}

// Creates the static control, loads the temporary BMP at the given size (0 =
// the picture's own) and gives it to the control, which takes its size.
std::int32_t ShowInStatic(const std::string& temp, HWND parent, int x, int y, DWORD style, bool clientEdge,
                          int width, int height) {
  // The control starts at 0 by 0 and is created before the bitmap is loaded, so a failed creation
  // can still release the bitmap.
  const HWND control = CreateWindowExA(0, "STATIC", "", style, x, y, 0, 0, parent, 0, ModuleHandle(), nullptr);
  const HBITMAP bitmap = LoadTempBitmap(temp, width, height);
  if (control == 0) {
    // Nobody would ever own the bitmap: give it back rather than leak it.
    if (bitmap) DeleteObject(bitmap);
    return 0;
  }
  // A read, OR and write keeps the extended styles the control already has and adds only the
  // client edge.
  if (clientEdge)
    SetWindowLongA(control, GWL_EXSTYLE, GetWindowLongA(control, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_CLIENTEDGE));
  // If the load failed, the bitmap is 0 and the control is still returned, showing no picture.
  SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap));
  // The window handle is passed back as the 32-bit result. Here 0 comes only from a failed
  // creation.
  return static_cast<std::int32_t>(control);
}

// A static control at the picture's own size.
std::int32_t StaticControl(const char* file, HWND parent, int x, int y, DWORD style, bool clientEdge) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) {
      return ShowInStatic(temp, parent, x, y, style, clientEdge, 0, 0);
    });
  });
}

// A static control at the zoomed size.
std::int32_t ZoomedControl(const char* file, HWND parent, int x, int y, int percent, DWORD style, bool clientEdge) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) {
      std::int32_t width, height;
      // The size is read from the temporary file, so the zoom works from the picture as written,
      // whatever the source format.
      ReadBmpSize(temp, width, height);
      // Each side is scaled on its own by ZoomSide, so the aspect ratio stays only as far as its
      // rounding allows.
      return ShowInStatic(temp, parent, x, y, style, clientEdge, ZoomSide(width, percent), ZoomSide(height, percent));
    });
  });
}

// Converts the exported window type into a platform window handle for the calls below.
HWND H(VXHWND w) { return ToHandle(w); }

}  // namespace
}  // namespace velbix

using namespace velbix;
using namespace velbix::platform;

extern "C" {

// The five static exports differ only in their style constant and whether the client edge is
// added. The "3D" variants add the edge to the same style.
VELBIX_EXPORT int32_t VXAPI VXLoadImage(const char* file, const char* /*reserved*/, VXHWND parent, int32_t x, int32_t y) {
  return StaticControl(file, H(parent), x, y, kStaticPlain, false);
}
VELBIX_EXPORT int32_t VXAPI VXLoadSunkenImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y) {
  return StaticControl(file, H(parent), x, y, kStaticSunken, false);
}
VELBIX_EXPORT int32_t VXAPI VXLoadSunken3DImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y) {
  return StaticControl(file, H(parent), x, y, kStaticSunken, true);
}
VELBIX_EXPORT int32_t VXAPI VXLoadRaisedImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y) {
  return StaticControl(file, H(parent), x, y, kStaticRaised, false);
}
VELBIX_EXPORT int32_t VXAPI VXLoadRaised3DImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y) {
  return StaticControl(file, H(parent), x, y, kStaticRaised, true);
}

// No window is made: the caller receives the raw bitmap handle and decides its fate. A width and
// height of 0 give the picture's own size.
VELBIX_EXPORT int32_t VXAPI VXLoadImageX(const char* file, const char*, int32_t width, int32_t height) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) {
      return static_cast<std::int32_t>(LoadTempBitmap(temp, width, height));
    });
  });
}

// STM_GETIMAGE reports the image the control currently shows, or 0 when it has none. The control
// keeps it, so this is a borrowed handle.
VELBIX_EXPORT int32_t VXAPI VXGetStaticBitmapHandle(VXHWND control) {
  return Guarded([&] { return static_cast<std::int32_t>(SendMessageA(H(control), STM_GETIMAGE, IMAGE_BITMAP, 0)); }, 0);
}

VELBIX_EXPORT int32_t VXAPI VXGetButtonBitmapHandle(VXHWND button) {
  return Guarded([&] { return static_cast<std::int32_t>(SendMessageA(H(button), BM_GETIMAGE, IMAGE_BITMAP, 0)); }, 0);
}

// Unlike the statics, the button is created at the requested size, and the bitmap is stretched to
// that same size.
VELBIX_EXPORT int32_t VXAPI VXCreateBitmapButton(const char* file, const char*, VXHWND parent, int32_t x, int32_t y,
                                                 int32_t width, int32_t height) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) -> std::int32_t {
      const platform::HWND button = CreateWindowExA(0, "BUTTON", "", kButton, x, y, width, height, H(parent), 0, ModuleHandle(), nullptr);
      const platform::HBITMAP bitmap = LoadTempBitmap(temp, width, height);
      if (button == 0) {
        if (bitmap) DeleteObject(bitmap);
        return 0;
      }
      // The BS_BITMAP style in kButton makes the button draw this image instead of text.
      SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, static_cast<platform::LPARAM>(bitmap));
      return static_cast<std::int32_t>(button);
    });
  });
}

// Same as VXLoadImage, but the control takes the zoomed size from the picture's dimensions.
VELBIX_EXPORT int32_t VXAPI VXLoadZoomedImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y,
                                              int32_t percent) {
  return ZoomedControl(file, H(parent), x, y, percent, kStaticPlain, false);
}
VELBIX_EXPORT int32_t VXAPI VXLoadSunkenZoomedImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y,
                                                    int32_t percent) {
  return ZoomedControl(file, H(parent), x, y, percent, kStaticPlain, true);
}
VELBIX_EXPORT int32_t VXAPI VXLoadRaisedZoomedImage(const char* file, const char*, VXHWND parent, int32_t x, int32_t y,
                                                    int32_t percent) {
  return ZoomedControl(file, H(parent), x, y, percent, kStaticRaised, false);
}

// The zoomed bitmap handle is returned without any control, as with VXLoadImageX.
VELBIX_EXPORT int32_t VXAPI VXLoadZoomedImageX(const char* file, const char*, int32_t percent) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) {
      std::int32_t width, height;
      ReadBmpSize(temp, width, height);
      return static_cast<std::int32_t>(LoadTempBitmap(temp, ZoomSide(width, percent), ZoomSide(height, percent)));
    });
  });
}

VELBIX_EXPORT int32_t VXAPI VXGetDimensions(const char* file, const char*) {
  return Guarded([&] {
    return BmpRoundTrip(file, [&](const std::string& temp) {
      std::int32_t width, height;
      ReadBmpSize(temp, width, height);
      // The width goes in the low 16 bits and the height in the high 16 bits, so 640 by 480 gives
      // 0x01E00280. Sides above 65535 lose their upper bits.
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(width) & 0xFFFFu) |
                                       ((static_cast<std::uint32_t>(height) & 0xFFFFu) << 16));
    });
  });
}

}  // extern "C"
