// Windows metafiles on Windows: GDI plays them. We check the file's layout
// ourselves first (the same rules as the portable player, so both builds accept
// the same files and agree on their size), then hand GDI a cleaned-up copy
// (see CopyForGdi): GDI trusts the counts inside records, a hostile file must
// not make it read past them.
// The contract's names must be declared before <windows.h> turns some of them
// into macros.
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
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "platform/metafile_format.h"

namespace velbix::platform {

namespace {

struct MetafileDeleter {
  void operator()(::HMETAFILE handle) const { ::DeleteMetaFile(handle); }
};
using MetafileHandle = std::unique_ptr<std::remove_pointer_t<::HMETAFILE>, MetafileDeleter>;

struct DcDeleter {
  void operator()(::HDC dc) const { ::DeleteDC(dc); }
};
using DcHandle = std::unique_ptr<std::remove_pointer_t<::HDC>, DcDeleter>;

struct ObjectDeleter {
  void operator()(::HBITMAP object) const { ::DeleteObject(object); }
};
using BitmapObject = std::unique_ptr<std::remove_pointer_t<::HBITMAP>, ObjectDeleter>;

// The screen's logical pixels per inch, which is what "screen pixels" means
// for a placeable metafile's physical size.
void ScreenPixelsPerInch(int& x, int& y) {
  ::HDC screen = ::GetDC(nullptr);
  x = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  y = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  if (x <= 0) x = 96;
  if (y <= 0) y = 96;
}

class TGdiMetafile final : public TMetafile {
 public:
  TGdiMetafile(MetafileHandle handle, const wmf::Layout& layout) : handle_(std::move(handle)), layout_(layout) {}

  int Width() const override { return layout_.width; }
  int Height() const override { return layout_.height; }

  void Draw(TBitmap& target) const override {
    if (target.Empty()) return;
    const int w = target.Width(), h = target.Height();
    const bool direct = target.BitsPerPixel() == 32;
    // GDI draws on a 32-bit DIB section holding the target's pixels; other
    // formats go through a 32-bit copy and are converted back.
    TBitmap copy;
    TBitmap& canvas = direct ? target : copy;
    if (!direct) {
      copy.Assign(target);
      copy.SetPixelFormat(TPixelFormat::pf32bit);
    }

    ::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, like our rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    DcHandle dc(::CreateCompatibleDC(nullptr));
    if (!dc) throw EOutOfMemory();
    BitmapObject dib(::CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) throw EOutOfMemory();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;  // == canvas.RowBytes() at 32 bits
    auto* dibBytes = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < h; ++y) std::memcpy(dibBytes + rowBytes * y, canvas.ScanLine(y), rowBytes);

    ::HGDIOBJ old = ::SelectObject(dc.get(), dib.get());
    // The picture's frame maps onto (0, 0)-(width, height); the records may
    // set a window of their own, which then maps onto the same rectangle.
    ::SetMapMode(dc.get(), MM_ANISOTROPIC);
    ::SetWindowOrgEx(dc.get(), layout_.frameX, layout_.frameY, nullptr);
    ::SetWindowExtEx(dc.get(), layout_.frameWidth, layout_.frameHeight, nullptr);
    ::SetViewportOrgEx(dc.get(), 0, 0, nullptr);
    ::SetViewportExtEx(dc.get(), layout_.width, layout_.height, nullptr);
    ::PlayMetaFile(dc.get(), handle_.get());
    ::GdiFlush();
    ::SelectObject(dc.get(), old);

    for (int y = 0; y < h; ++y) std::memcpy(canvas.ScanLine(y), dibBytes + rowBytes * y, rowBytes);
    if (!direct) target.Draw(0, 0, copy);
  }

 private:
  MetafileHandle handle_;
  wmf::Layout layout_;
};

}  // namespace

std::unique_ptr<TMetafile> LoadMetafile(const std::string& path) {
  const std::vector<std::uint8_t> file = ReadWholeFile(path);
  int ppiX, ppiY;
  ScreenPixelsPerInch(ppiX, ppiY);
  const wmf::Layout layout = wmf::ReadLayout(file.data(), file.size(), ppiX, ppiY);

  // GDI reads records by their function's layout; it gets a copy in which
  // no record promises more than it holds.
  const std::vector<std::uint8_t> mf = wmf::CopyForGdi(file.data(), layout);
  MetafileHandle handle(::SetMetaFileBitsEx(static_cast<::UINT>(mf.size()), mf.data()));
  if (!handle) throw EInvalidGraphic("Invalid metafile: refused by GDI");
  return std::make_unique<TGdiMetafile>(std::move(handle), layout);
}

}  // namespace velbix::platform
