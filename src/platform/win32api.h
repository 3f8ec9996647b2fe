// The few window-system operations the exports need, declared once with the
// Win32 names and values. Handles travel as 32-bit values on both faces: the
// Win32 implementation (win32/) forwards to the real API, the portable one
// (portable/) keeps windows and bitmaps in a table of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velbix {
class TBitmap;
class TMetafile;
}

namespace velbix::platform {

using HWND = std::uint32_t;
using HBITMAP = std::uint32_t;
using HANDLE = std::uint32_t;
using HINSTANCE = std::uint32_t;
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = std::int32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD SS_BITMAP = 0x0000000E;
inline constexpr DWORD SS_SUNKEN = 0x00001000;
inline constexpr DWORD BS_BITMAP = 0x00000080;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_STYLE = -16;
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT LR_LOADFROMFILE = 0x10;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT MAX_PATH = 260;

// Temporary files.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
UINT GetTempFileNameA(const char* pathName, const char* prefix, UINT unique, char* tempFileName);
BOOL DeleteFileA(const char* fileName);

// Windows.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, std::uint32_t menu, HINSTANCE instance, void* param);
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The library's own module handle (0 on the portable build).
HINSTANCE ModuleHandle();

// Bitmap handles.
HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags);
BOOL DeleteObject(HBITMAP object);

// The screen's bits per pixel, taken once on first use.
int ScreenBitsPerPixel();

// Lets `bitmap` take the picture of a bitmap handle and ownership of it: the
// handle is destroyed when the bitmap lets go of it. Throws on an invalid handle.
void AdoptBitmapHandle(TBitmap& bitmap, HBITMAP handle);

// The platform's metafile player (see imaging/TMetafile.h). Throws
// EInvalidGraphic or EInOutError when the file is no metafile it can play.
std::unique_ptr<TMetafile> LoadMetafile(const std::string& path);
// The same for a metafile's bytes (what the load dispatcher hands over).
std::unique_ptr<TMetafile> LoadMetafileFromBytes(std::vector<std::uint8_t> bytes);

}  // namespace velbix::platform
