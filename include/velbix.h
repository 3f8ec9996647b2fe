/*
 * Velbix - show, measure, convert and retouch raster images without knowing
 * their file formats.
 *
 * The 21 exports, and three calls for the host's settings. Every argument
 * and result of the 21 is 32 bits wide. File names are zero-terminated 8-bit
 * strings (the ANSI code page on Windows); a null pointer counts as the empty
 * name. The `reserved` arguments are ignored. Loading exports accept the
 * extensions .bmp .rle .jpg .gif .pcx .tga .wmf .pcd .tif (any letter case);
 * anything else, or a missing file, shows the error message (see
 * VXSetMessageHandler) and returns -1. A file that cannot be decoded returns -1.
 *
 * On Windows the functions are exports of Velbix.dll, by name and by ordinal
 * (1-21 the exports, 22-24 the settings), all VXAPI: __stdcall in the 32-bit
 * DLL (undecorated names; the message handler is __stdcall too), the one
 * calling convention of 64-bit Windows in the 64-bit DLL. Window and bitmap
 * handles stay 32-bit values there too (file names and the settings'
 * pointers are ordinary pointers): 64-bit Windows keeps every window and GDI
 * handle within 32 bits (that is how 32- and 64-bit processes share them).
 * Convert with VX_HANDLE() when passing one and VX_HWND() / VX_HBITMAP() when
 * receiving one; in the 32-bit DLL they change nothing. On Linux the exports come from libvelbix.so, and
 * window and bitmap handles are values of the portable layer (see
 * velbix_portable.h).
 */
#ifndef VELBIX_H
#define VELBIX_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#define VXAPI WINAPI
#ifdef _WIN64
typedef uint32_t VXHWND;
typedef uint32_t VXHBITMAP;
#define VX_HANDLE(h) ((uint32_t)(uintptr_t)(h))
#else
typedef HWND VXHWND;
typedef HBITMAP VXHBITMAP;
#define VX_HANDLE(h) (h)
#endif
/* A handle an export returned (an int32_t), as the system's handle type:
 * widened by sign extension, as Windows widens handles. */
#define VX_HWND(v) ((HWND)(intptr_t)(int32_t)(v))
#define VX_HBITMAP(v) ((HBITMAP)(intptr_t)(int32_t)(v))
#else
#define VXAPI
typedef uint32_t VXHWND;
typedef uint32_t VXHBITMAP;
#endif

#if defined(_WIN32)
#if defined(VELBIX_BUILDING)
#define VXEXPORT
#else
#define VXEXPORT __declspec(dllimport)
#endif
#else
#define VXEXPORT __attribute__((visibility("default")))
#endif

#define VELBIX_VERSION_MAJOR 1
#define VELBIX_VERSION_MINOR 0
#define VELBIX_VERSION_PATCH 0

/* The failure value: -1, all 32 bits set. */
#define VX_FAILED ((int32_t)-1)

#ifdef __cplusplus
extern "C" {
#endif

/* Window controls: a static control at (x, y) in `parent` showing the picture
 * at its own size (five border styles); the control's handle, or -1. */
VXEXPORT int32_t VXAPI VXLoadImage(const char* file, const char* reserved, VXHWND parent, int32_t x, int32_t y);
VXEXPORT int32_t VXAPI VXLoadSunkenImage(const char* file, const char* reserved, VXHWND parent, int32_t x, int32_t y);
VXEXPORT int32_t VXAPI VXLoadSunken3DImage(const char* file, const char* reserved, VXHWND parent, int32_t x, int32_t y);
VXEXPORT int32_t VXAPI VXLoadRaisedImage(const char* file, const char* reserved, VXHWND parent, int32_t x, int32_t y);
VXEXPORT int32_t VXAPI VXLoadRaised3DImage(const char* file, const char* reserved, VXHWND parent, int32_t x, int32_t y);

/* A new bitmap handle of the picture; a width or height of 0 keeps the
 * picture's own, any other value stretches to it. The host deletes it. */
VXEXPORT int32_t VXAPI VXLoadImageX(const char* file, const char* reserved, int32_t width, int32_t height);

/* The bitmap handle a control shows (0 when none). */
VXEXPORT int32_t VXAPI VXGetStaticBitmapHandle(VXHWND control);
VXEXPORT int32_t VXAPI VXGetButtonBitmapHandle(VXHWND button);

/* A push button showing the picture stretched to width x height; or -1. */
VXEXPORT int32_t VXAPI VXCreateBitmapButton(const char* file, const char* reserved, VXHWND parent, int32_t x,
                                            int32_t y, int32_t width, int32_t height);

/* Zoomed controls and handles: each side becomes side * percent / 100,
 * truncated. */
VXEXPORT int32_t VXAPI VXLoadZoomedImage(const char* file, const char* reserved, VXHWND parent, int32_t x,
                                         int32_t y, int32_t percent);
VXEXPORT int32_t VXAPI VXLoadSunkenZoomedImage(const char* file, const char* reserved, VXHWND parent, int32_t x,
                                               int32_t y, int32_t percent);
VXEXPORT int32_t VXAPI VXLoadRaisedZoomedImage(const char* file, const char* reserved, VXHWND parent, int32_t x,
                                               int32_t y, int32_t percent);
VXEXPORT int32_t VXAPI VXLoadZoomedImageX(const char* file, const char* reserved, int32_t percent);

/* Width in the low 16 bits, height in the high 16 bits; or -1. */
VXEXPORT int32_t VXAPI VXGetDimensions(const char* file, const char* reserved);

/* Converts `source` to `destination`, the format chosen by the destination's
 * extension (.bmp .jpg .jpeg .pcx .tif .tga; others write nothing). 1, or -1. */
VXEXPORT int32_t VXAPI VXSaveImageX(const char* source, const char* destination, const char* reserved);

/* Writes a bitmap handle (taken over and destroyed) as .bmp .jpg .tga .pcx or
 * .tif; the JPEG settings use the low byte of each flag. 1, or -1 when the
 * file cannot be written. */
VXEXPORT int32_t VXAPI VXSaveDCImageX(const char* destination, const char* reserved, VXHBITMAP bitmap,
                                      int32_t grayscale, int32_t smoothing, int32_t progressive, int32_t quality);

/* Effects: apply to a bitmap handle (taken over and destroyed) and write a
 * 24-bit BMP file. 1, or -1 on failure. */
VXEXPORT int32_t VXAPI VXGrayScale(int32_t reserved, const char* file, VXHBITMAP bitmap);
VXEXPORT int32_t VXAPI VXSpray(int32_t reserved, const char* file, VXHBITMAP bitmap, int32_t amount);
VXEXPORT int32_t VXAPI VXNegativ(int32_t reserved, const char* file, VXHBITMAP bitmap);
VXEXPORT int32_t VXAPI VXGamma(int32_t reserved, const char* file, VXHBITMAP bitmap, int32_t gamma);
VXEXPORT int32_t VXAPI VXFisheye(int32_t reserved, const char* file, VXHBITMAP bitmap, int32_t amount);

/* ---- The host's settings (ordinals 22-24), for the whole process ---------- */

/* The message for a refused file (an unsupported extension or a missing
 * file). Until the host calls VXSetMessageHandler it is the modal box
 * "Fehler" on Windows, which waits for the user, and the line
 * "Fehler: <text>" on standard error on Linux.
 *
 * With a handler, the handler gets the message instead, on the thread of the
 * export (possibly on several threads at once): `text` and `caption` in UTF-8
 * with lines separated by "\n", `raw_text` the exact bytes of the message (in
 * the ANSI code page: "Nicht unterst\xFCtztes Dateiformat", Windows-1252) and
 * their number; the strings live until the handler returns. On Windows the
 * UTF-8 text is what the box would show. `user` is passed back unchanged.
 *
 * With NULL there is no message at all: the export returns -1 at once. This
 * is for services, batch jobs and other hosts without a user to click "OK".
 * Once chosen, the default does not come back; a host that wants the box
 * again shows it from its own handler. */
typedef void(VXAPI* VXMessageHandler)(const char* text, const char* caption, const char* raw_text,
                                      uint32_t raw_length, void* user);
VXEXPORT void VXAPI VXSetMessageHandler(VXMessageHandler handler, void* user);

/* The picture budget: a file whose picture exceeds this many pixels is
 * refused before anything large is allocated (the exports return -1, without
 * a message). 0 restores the default: VELBIX_MAX_PIXELS from the environment
 * when it holds a positive number, else 2^27 (134217728). Returns the budget
 * in force before the call. */
VXEXPORT uint32_t VXAPI VXSetMaxPixels(uint32_t max_pixels);

/* The library's version, "MAJOR.MINOR.PATCH" (for example "1.0.0"): a static
 * string the host must not free. */
VXEXPORT const char* VXAPI VXGetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VELBIX_H */
