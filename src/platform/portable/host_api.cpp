// The host-side calls of velbix_portable.h.
#include <cstring>

#include "imaging/TBitmap.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "platform/portable/portable_state.h"
#include "velbix_portable.h"

using namespace velbix;
using namespace velbix::platform;

extern "C" {

// Every entry point catches all exceptions and answers 0, because a C++ exception must not cross
// into a C caller; 0 is the failure value for the handles and for the int32_t results alike.
VXEXPORT VXHWND VXCreateParentWindow(int32_t width, int32_t height) {
  try {
    return PortableCreateParent(width, height);
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXDestroyWindow(VXHWND window) {
  try {
    return PortableDestroyWindow(window) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXGetWindowInfo(VXHWND window, VXWindowInfo* info) {
  try {
    return PortableWindowInfo(window, info) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

VXEXPORT VXHBITMAP VXCreateBitmap(int32_t width, int32_t height, int32_t bits_per_pixel, const void* pixels,
                                  const uint8_t* palette, int32_t palette_count) {
  try {
    // A non-positive size, null pixels, a depth other than 1, 4, 8, 24 or 32, or a bad palette
    // gives 0 and creates no bitmap.
    if (width <= 0 || height <= 0 || !pixels) return 0;
    TPixelFormat format;
    switch (bits_per_pixel) {
      case 1: format = TPixelFormat::pf1bit; break;
      case 4: format = TPixelFormat::pf4bit; break;
      case 8: format = TPixelFormat::pf8bit; break;
      case 24: format = TPixelFormat::pf24bit; break;
      case 32: format = TPixelFormat::pf32bit; break;
      default: return 0;
    }
    TBitmap bitmap;
    if (bits_per_pixel <= 8) {
      // Depths up to 8 need 1 to 2^bits entries (up to 16 for 4 bits) of 4 bytes each, read as
      // blue, green, red and an ignored fourth byte.
      if (!palette || palette_count <= 0 || palette_count > (1 << bits_per_pixel)) return 0;
      TPalette pal;
      for (int i = 0; i < palette_count; ++i)
        pal.push_back({palette[4 * i + 2], palette[4 * i + 1], palette[4 * i], 0});
      bitmap.SetPalette(pal);
    }
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    // 32-bit input rows are width * 4 bytes, like the padded rows of the other depths.
    const std::size_t rowBytes = bitmap.RowBytes();
    const auto* src = static_cast<const std::uint8_t*>(pixels);
    // The input is read as height rows of RowBytes bytes each, one after another, so the caller's
    // buffer must hold height * RowBytes bytes.
    for (int y = 0; y < height; ++y) std::memcpy(bitmap.ScanLine(y), src + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return PortableAddBitmap(std::move(bitmap));
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXGetBitmapSize(VXHBITMAP bitmap, int32_t* width, int32_t* height) {
  try {
    return PortableWithBitmap(bitmap, [&](const TBitmap& b) {
             if (width) *width = b.Width();
             if (height) *height = b.Height();
           })
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXGetBitmapPixels(VXHBITMAP bitmap, void* out, uint32_t out_size) {
  try {
    bool ok = false;
    PortableWithBitmap(bitmap, [&](const TBitmap& b) {
      // The output is always 4 bytes per pixel in unpadded rows. The size is computed in 64 bits
      // so that it cannot wrap. A null or short buffer (under 20000 bytes for 100 x 50) leaves ok
      // false and writes nothing.
      const std::uint64_t need = static_cast<std::uint64_t>(b.Width()) * b.Height() * 4;
      if (!out || need > out_size) return;
      auto* dst = static_cast<std::uint8_t*>(out);
      for (int y = 0; y < b.Height(); ++y)
        DecodeRowToBGRA(b.ScanLine(y), b.PixelFormat(), b.EffectivePalette(), b.Width(),
                        dst + static_cast<std::size_t>(y) * b.Width() * 4);
      ok = true;
    });
    return ok ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXDeleteBitmap(VXHBITMAP bitmap) {
  try {
    return DeleteObject(bitmap) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

VXEXPORT int32_t VXLiveBitmapCount(void) { return PortableLiveBitmaps(); }
VXEXPORT int32_t VXLiveWindowCount(void) { return PortableLiveWindows(); }

}  // extern "C"
