/*
 * Velbix on Linux: what a host needs in place of the Win32 window system.
 * Windows and bitmap handles are 32-bit values of the library's own table.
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

/* The library's version, "MAJOR.MINOR.PATCH" (for example "1.0.0"): a static
 * string the host must not free. */
VXEXPORT const char* VXGetVersion(void);

/* The modal error message goes to this handler: `text` and `caption` in
 * UTF-8, `raw_text` the exact bytes (Windows-1252) with its length. The default
 * handler writes "caption: text" to standard error. Pass NULL to restore it. */
typedef void (*VXMessageHandler)(const char* text, const char* caption, const char* raw_text, uint32_t raw_length,
                                 void* user);
VXEXPORT void VXSetMessageHandler(VXMessageHandler handler, void* user);

/* The picture budget: a file whose picture exceeds this many pixels is
 * refused before anything large is allocated (the loading exports return -1).
 * Applies to the whole process. 0 restores the default: VELBIX_MAX_PIXELS from
 * the environment when it holds a positive number, else 2^27 (134217728).
 * Returns the budget in force before the call. */
VXEXPORT uint32_t VXSetMaxPixels(uint32_t max_pixels);

#ifdef __cplusplus
}
#endif

#endif /* VELBIX_PORTABLE_H */
