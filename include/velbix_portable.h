/*
 * Velbix on Linux: what a host needs in place of the Win32 window system.
 * Windows and bitmap handles are 32-bit values of the library's own table.
 * The calls for the host's settings (VXSetMessageHandler, VXSetMaxPixels,
 * VXGetVersion) are in velbix.h: they are the same on both faces.
 */
#ifndef VELBIX_PORTABLE_H
#define VELBIX_PORTABLE_H

#include "velbix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A top-level window that can parent the controls; 0 on failure. */
VXEXPORT VXHWND VXCreateParentWindow(int32_t width, int32_t height);
/* Destroys a window and its children (their bitmaps stay the host's). */
VXEXPORT int32_t VXDestroyWindow(VXHWND window);

typedef struct VXWindowInfo {
  char class_name[32];  /* "STATIC", "BUTTON" or "VelbixHost" */
  uint32_t style;
  uint32_t ex_style;
  VXHWND parent;
  int32_t x, y, width, height;
  VXHBITMAP bitmap;     /* the bitmap the control shows, 0 when none */
} VXWindowInfo;
/* Fills `info`; 1, or 0 when `window` is no window. */
VXEXPORT int32_t VXGetWindowInfo(VXHWND window, VXWindowInfo* info);

/* A bitmap handle from 32-bit pixels (blue, green, red, x per pixel, rows top
 * first, `width * 4` bytes each), or with `bits_per_pixel` 1, 4, 8, 24 or 32
 * and a palette of `palette_count` entries (blue, green, red, x) for 1 to 8
 * bits; rows padded to 4 bytes, top first. 0 on failure. */
VXEXPORT VXHBITMAP VXCreateBitmap(int32_t width, int32_t height, int32_t bits_per_pixel, const void* pixels,
                                  const uint8_t* palette, int32_t palette_count);
/* Size of a bitmap handle; 1, or 0 when `bitmap` is no bitmap. */
VXEXPORT int32_t VXGetBitmapSize(VXHBITMAP bitmap, int32_t* width, int32_t* height);
/* Copies the pixels as 32 bits (B, G, R, 0), rows top first, into `out`
 * (`width * height * 4` bytes). 1, or 0 on failure. */
VXEXPORT int32_t VXGetBitmapPixels(VXHBITMAP bitmap, void* out, uint32_t out_size);
/* 1 when deleted, 0 when `bitmap` is no bitmap. */
VXEXPORT int32_t VXDeleteBitmap(VXHBITMAP bitmap);
/* Number of live bitmap handles and windows (for leak checks). */
VXEXPORT int32_t VXLiveBitmapCount(void);
VXEXPORT int32_t VXLiveWindowCount(void);

#ifdef __cplusplus
}
#endif

#endif /* VELBIX_PORTABLE_H */
