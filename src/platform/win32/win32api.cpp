// The platform contract on real Windows: thin forwarders to the ANSI Win32
// calls. Handles cross the contract as 32-bit values (Velbix.dll is a 32-bit
// DLL, so no bits are lost) and become HWND/HBITMAP again here.
// The contract's names and constants must be declared before <windows.h>
// turns the same names into macros; after it, both spell the same values.
#include "platform/win32api.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "platform/message.h"
#include "platform/win32/module.h"

// Window and bitmap handles travel through the exports as 32-bit values. On
// 64-bit Windows only their low 32 bits are significant (that is how 32- and
// 64-bit processes share them), and the system widens them by sign extension.

namespace velbix::platform {

namespace {

template <typename H>
H ToNative(std::uint32_t value) {
  return reinterpret_cast<H>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value)));
}

template <typename H>
std::uint32_t FromNative(H handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

#ifdef _WIN64
// A module is mapped at an address, which on 64-bit Windows need not fit in
// the contract's 32-bit values; the library's own module travels as a token
// that only this file turns back into the real handle.
constexpr std::uint32_t kOwnModuleToken = 1;
::HINSTANCE NativeInstance(HINSTANCE instance) {
  return instance == kOwnModuleToken ? win32::OwnModule() : ToNative<::HINSTANCE>(instance);
}
#else
::HINSTANCE NativeInstance(HINSTANCE instance) { return ToNative<::HINSTANCE>(instance); }
#endif

}  // namespace

DWORD GetTempPathA(DWORD bufferLength, char* buffer) { return ::GetTempPathA(bufferLength, buffer); }

UINT GetTempFileNameA(const char* pathName, const char* prefix, UINT unique, char* tempFileName) {
  return ::GetTempFileNameA(pathName, prefix, unique, tempFileName);
}

BOOL DeleteFileA(const char* fileName) { return ::DeleteFileA(fileName); }

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, std::uint32_t menu, HINSTANCE instance, void* param) {
  return FromNative(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                      ToNative<::HWND>(parent), ToNative<::HMENU>(menu),
                                      NativeInstance(instance), param));
}

LONG GetWindowLongA(HWND window, int index) { return ::GetWindowLongA(ToNative<::HWND>(window), index); }

LONG SetWindowLongA(HWND window, int index, LONG value) {
  return ::SetWindowLongA(ToNative<::HWND>(window), index, value);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return static_cast<LRESULT>(::SendMessageA(ToNative<::HWND>(window), message, wParam, lParam));
}

#ifdef _WIN64
HINSTANCE ModuleHandle() { return kOwnModuleToken; }
#else
HINSTANCE ModuleHandle() { return FromNative(win32::OwnModule()); }
#endif

HANDLE LoadImageA(HINSTANCE instance, const char* name, UINT type, int width, int height, UINT flags) {
  return FromNative(::LoadImageA(NativeInstance(instance), name, type, width, height, flags));
}

BOOL DeleteObject(HBITMAP object) { return ::DeleteObject(ToNative<::HGDIOBJ>(object)); }

void ShowErrorMessage(const std::string& text, const std::string& caption) {
  // No owner window: the box is centred on the screen. Task-modal keeps the
  // host's other top-level windows from taking input while it is shown.
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

std::string MessageTextUtf8(const std::string& text) {
  // Read in the ANSI code page, as MessageBoxA reads it: the handler gets the
  // text the box would show.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, w.data(), wide);
  for (wchar_t& c : w)
    if (c == L'\r') c = L'\n';
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

int ScreenBitsPerPixel() {
  // Asked on first use, never from DllMain: the window system must not be
  // touched under the loader lock.
  static const int bits = [] {
    ::HDC screen = ::GetDC(nullptr);
    if (!screen) return 32;
    const int b = ::GetDeviceCaps(screen, BITSPIXEL) * ::GetDeviceCaps(screen, PLANES);
    ::ReleaseDC(nullptr, screen);
    return b > 0 ? b : 32;
  }();
  return bits;
}

namespace {

// A memory DC for GetDIBits; released on every path.
class MemoryDC {
 public:
  MemoryDC() : dc_(::CreateCompatibleDC(nullptr)) {
    if (!dc_) throw EOutOfMemory("No device context for reading the bitmap");
  }
  ~MemoryDC() { ::DeleteDC(dc_); }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  ::HDC Get() const { return dc_; }

 private:
  ::HDC dc_;
};

// BITMAPINFO with room for a full colour table or three bit-field masks.
struct BitmapInfo {
  BITMAPINFOHEADER header{};
  RGBQUAD colors[256]{};
  BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// What the pixels are fetched as, chosen from what the handle holds so that
// palette bitmaps keep their indices and colour table.
struct FetchPlan {
  TPixelFormat format;
  WORD bits;
  DWORD compression;
  DWORD masks[3];
};

FetchPlan PlanFor(const BITMAP& bm, const DIBSECTION* dib) {
  const int depth = bm.bmBitsPixel * bm.bmPlanes;
  if (!dib) {
    // A device-dependent bitmap: monochrome ones are 1-bit; any other depth is
    // read as 32-bit and becomes a device-format bitmap.
    if (depth == 1) return {TPixelFormat::pf1bit, 1, BI_RGB, {}};
    const TPixelFormat device = DeviceBitsPerPixel() == 32 ? TPixelFormat::pfDevice : TPixelFormat::pf32bit;
    return {device, 32, BI_RGB, {}};
  }
  switch (dib->dsBmih.biBitCount) {
    case 1: return {TPixelFormat::pf1bit, 1, BI_RGB, {}};
    case 4: return {TPixelFormat::pf4bit, 4, BI_RGB, {}};
    case 8: return {TPixelFormat::pf8bit, 8, BI_RGB, {}};
    case 16:
      if (dib->dsBmih.biCompression == BI_BITFIELDS && dib->dsBitfields[0] == 0xF800 &&
          dib->dsBitfields[1] == 0x07E0 && dib->dsBitfields[2] == 0x001F)
        return {TPixelFormat::pf16bit, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}};
      // 5-5-5 and any other masks: the system converts to 5-5-5.
      return {TPixelFormat::pf15bit, 16, BI_RGB, {}};
    case 24: return {TPixelFormat::pf24bit, 24, BI_RGB, {}};
    default: return {TPixelFormat::pf32bit, 32, BI_RGB, {}};
  }
}

// Reads every pixel of `handle` into `bitmap`. Throws when the handle cannot
// be read (for example while it is selected into a device context).
void ReadBitmapHandle(TBitmap& bitmap, ::HBITMAP handle) {
  // A DIB section answers with the whole DIBSECTION, any other bitmap with
  // its BITMAP only (the first member).
  DIBSECTION dib{};
  const int got = ::GetObjectA(handle, sizeof dib, &dib);
  if (got < static_cast<int>(sizeof(BITMAP))) throw EInvalidGraphic("Invalid bitmap handle");
  const bool isDib = got == static_cast<int>(sizeof dib);
  const BITMAP bm = dib.dsBm;
  if (bm.bmWidth <= 0 || bm.bmHeight <= 0) throw EInvalidGraphic("Invalid bitmap handle");

  const FetchPlan plan = PlanFor(bm, isDib ? &dib : nullptr);
  // Bounds the copy before anything is allocated: a handle can be larger than
  // the library accepts for one picture.
  CheckBufferSize(CheckedProduct(RowBytesFor(bm.bmWidth, plan.bits), static_cast<std::uint64_t>(bm.bmHeight)));

  BitmapInfo info;
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = bm.bmWidth;
  info.header.biHeight = -bm.bmHeight;  // top-down, like our rows
  info.header.biPlanes = 1;
  info.header.biBitCount = plan.bits;
  info.header.biCompression = plan.compression;
  if (plan.compression == BI_BITFIELDS) std::memcpy(info.colors, plan.masks, sizeof plan.masks);

  bitmap.Clear();
  bitmap.SetPixelFormat(plan.format);
  bitmap.SetSize(bm.bmWidth, bm.bmHeight);
  if (bitmap.RowBytes() != RowBytesFor(bm.bmWidth, plan.bits))
    throw EInvalidGraphic("Unexpected row layout for the bitmap handle");

  MemoryDC dc;
  const int lines = ::GetDIBits(dc.Get(), handle, 0, static_cast<UINT>(bm.bmHeight), bitmap.Bits(), info.Get(),
                                DIB_RGB_COLORS);
  if (lines != bm.bmHeight) throw EInvalidGraphic("The bitmap handle could not be read");

  if (plan.bits <= 8) {
    // GetDIBits filled the colour table: the section's own for a DIB section,
    // black and white for a monochrome bitmap.
    std::size_t count = std::size_t{1} << plan.bits;
    if (isDib && dib.dsBmih.biClrUsed != 0 && dib.dsBmih.biClrUsed < count) count = dib.dsBmih.biClrUsed;
    TPalette palette(count);
    for (std::size_t i = 0; i < count; ++i) {
      palette[i].peRed = info.colors[i].rgbRed;
      palette[i].peGreen = info.colors[i].rgbGreen;
      palette[i].peBlue = info.colors[i].rgbBlue;
    }
    bitmap.SetPalette(std::move(palette));
  }
}

}  // namespace

void AdoptBitmapHandle(TBitmap& bitmap, HBITMAP handle) {
  const auto native = ToNative<::HBITMAP>(handle);
  // Only bitmaps are ever deleted: a stray pen or brush handle stays the host's.
  if (handle == 0 || ::GetObjectType(native) != OBJ_BITMAP) throw EInvalidGraphic("Invalid bitmap handle");
  // The handle is ours from here on, on the failure path as well.
  struct Owner {
    ::HBITMAP h;
    ~Owner() {
      if (h) ::DeleteObject(h);
    }
  } owner{native};
  ReadBitmapHandle(bitmap, native);
  owner.h = nullptr;
  bitmap.AdoptHandle(handle, [](std::uint32_t h) { ::DeleteObject(ToNative<::HGDIOBJ>(h)); });
}

}  // namespace velbix::platform
