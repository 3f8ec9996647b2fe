/*
 * A small Windows host of Velbix.dll: shows a picture file in a window.
 *
 *   viewer FILE            the picture at its own size, in a sunken 3D frame
 *   viewer FILE PERCENT    the picture zoomed by PERCENT (100 = own size)
 *
 * Any format the library reads will do (.bmp .jpg .gif .pcx .tga .wmf .pcd
 * .tif). Build with mingw-w64 against the import library:
 *
 *   i686-w64-mingw32-gcc -O2 -mwindows -Iinclude viewer.c Velbix.lib -o viewer.exe
 *   x86_64-w64-mingw32-gcc -O2 -mwindows -Iinclude viewer.c Velbix.lib -o viewer64.exe
 *
 * (each with the Velbix.lib of its own build) and keep Velbix.dll beside
 * viewer.exe (or on the PATH). Handles go to the library through VX_HANDLE()
 * and come back through VX_HWND() / VX_HBITMAP(), so the same source serves
 * the 32- and the 64-bit DLL.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "velbix.h"

#define MARGIN 8

static HWND g_picture; /* the static control the library made for us */

static LRESULT CALLBACK ViewerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    /* The control and the bitmap it shows are ours. The control never deletes
     * its bitmap, so take the bitmap back first, destroy the control, then
     * delete the bitmap. */
    if (g_picture) {
      HBITMAP bitmap = VX_HBITMAP(VXGetStaticBitmapHandle(VX_HANDLE(g_picture)));
      DestroyWindow(g_picture);
      g_picture = NULL;
      if (bitmap) DeleteObject(bitmap);
    }
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

/* A static control sizes its whole window to the bitmap, so a border (the
 * sunken, raised and 3D styles) would eat into the picture and the control
 * would squeeze it. Grow the window by the border so every pixel shows. */
static void ShowWholePicture(HWND control) {
  BITMAP bm;
  RECT r;
  HBITMAP bitmap = VX_HBITMAP(VXGetStaticBitmapHandle(VX_HANDLE(control)));
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm)) return;
  SetRect(&r, 0, 0, bm.bmWidth, bm.bmHeight);
  AdjustWindowRectEx(&r, (DWORD)GetWindowLongA(control, GWL_STYLE), FALSE, (DWORD)GetWindowLongA(control, GWL_EXSTYLE));
  SetWindowPos(control, NULL, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  WNDCLASSA wc;
  HWND window;
  RECT frame;
  MSG msg;
  int32_t control;
  const char* file;
  char title[MAX_PATH + 32];
  (void)previous;
  (void)commandLine;

  if (__argc < 2) {
    MessageBoxA(NULL, "Usage: viewer FILE [PERCENT]", "Velbix viewer", MB_OK | MB_ICONINFORMATION);
    return 2;
  }
  file = __argv[1];

  ZeroMemory(&wc, sizeof wc);
  wc.lpfnWndProc = ViewerProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(NULL, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  wc.lpszClassName = "VelbixViewer";
  RegisterClassA(&wc);

  snprintf(title, sizeof title, "Velbix viewer - %s", file);
  window = CreateWindowExA(0, "VelbixViewer", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 240,
                           NULL, NULL, instance, NULL);
  if (!window) return 1;

  /* The library makes the child control inside our window. On an unsupported
   * or missing file it has already told the user (a modal message) and
   * answers VX_FAILED; a file it cannot decode gives VX_FAILED silently. */
  if (__argc >= 3)
    control = VXLoadZoomedImage(file, NULL, VX_HANDLE(window), MARGIN, MARGIN, atoi(__argv[2]));
  else
    control = VXLoadSunken3DImage(file, NULL, VX_HANDLE(window), MARGIN, MARGIN);
  if (control == VX_FAILED || control == 0) {
    if (control == 0) MessageBoxA(window, "The picture could not be shown.", "Velbix viewer", MB_OK | MB_ICONERROR);
    DestroyWindow(window);
    return 1;
  }
  g_picture = VX_HWND(control);
  ShowWholePicture(g_picture);

  /* Fit the main window around the control. */
  GetWindowRect(g_picture, &frame);
  frame.right = frame.right - frame.left + 2 * MARGIN;
  frame.bottom = frame.bottom - frame.top + 2 * MARGIN;
  frame.left = frame.top = 0;
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  SetWindowPos(window, NULL, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  ShowWindow(window, show);
  UpdateWindow(window);
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}
