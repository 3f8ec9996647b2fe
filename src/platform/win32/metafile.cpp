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
#include <cstdlib>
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

// What one playback may cost: GDI is quick, but a file can ask it for pens
// and shapes millions of pixels wide, which take it minutes.
constexpr ::DWORD kPlayMilliseconds = 20000;
constexpr std::int64_t kMaxShapeSpan = std::int64_t{1} << 20;

struct PlayGuard {
  int maxPenWidth = 0;
  ::DWORD start = 0;
  bool refused = false;
};

bool StrokesOrFills(::WORD function) {
  switch (function) {
    case 0x0213: case 0x0324: case 0x0325: case 0x0538: case 0x0418: case 0x041B: case 0x061C:
    case 0x0817: case 0x081A: case 0x0830: case 0x0429:
      return true;
    default:
      return false;
  }
}

// Device size of the box of an ellipse-based record.
std::int64_t ShapeSpan(::HDC dc, const ::METARECORD* record) {
  ::POINT p[2] = {{static_cast<SHORT>(record->rdParm[3]), static_cast<SHORT>(record->rdParm[2])},
                {static_cast<SHORT>(record->rdParm[1]), static_cast<SHORT>(record->rdParm[0])}};
  if (record->rdFunction == 0x0817 || record->rdFunction == 0x081A || record->rdFunction == 0x0830 ||
      record->rdFunction == 0x061C) {
    const int first = record->rdFunction == 0x061C ? 2 : 4;  // the box follows the other points
    p[0] = {static_cast<SHORT>(record->rdParm[first + 3]), static_cast<SHORT>(record->rdParm[first + 2])};
    p[1] = {static_cast<SHORT>(record->rdParm[first + 1]), static_cast<SHORT>(record->rdParm[first])};
  }
  ::LPtoDP(dc, p, 2);
  return std::llabs(static_cast<std::int64_t>(p[1].x) - p[0].x) + std::llabs(static_cast<std::int64_t>(p[1].y) - p[0].y);
}

// BitBlt and StretchBlt records with a device-dependent bitmap, in either of
// the layouts files carry them in (see wmf::ReadOldBlit), played with the
// calls GDI makes for them: the bitmap selected into a memory context and
// blitted onto the picture. GDI itself reads only one of the layouts, and
// which one depends on the system.
void PlayOldBlit(::HDC dc, const ::METARECORD* record) {
  const auto* params = reinterpret_cast<const std::uint8_t*>(record->rdParm);
  wmf::OldBlit b;
  if (!wmf::ReadOldBlit(record->rdFunction, params, record->rdSize - 3, b)) return;
  if (!b.hasBitmap) {
    ::PatBlt(dc, b.xd, b.yd, b.wd, b.hd, b.rop);
    return;
  }
  BitmapObject bitmap;
  if (b.bitsPixel == 1) {
    // A monochrome bitmap: its colours come from the picture's text and background colours.
    bitmap.reset(::CreateBitmap(b.width, b.height, 1, 1, b.bits));
  } else {
    ::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = b.width;
    info.bmiHeader.biHeight = -b.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap.reset(::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return;
    auto* out = static_cast<std::uint8_t*>(bits);
    const std::size_t step = static_cast<std::size_t>(b.bitsPixel) / 8;
    for (int y = 0; y < b.height; ++y) {
      const std::uint8_t* row = b.bits + b.stride * static_cast<std::size_t>(y);
      for (int x = 0; x < b.width; ++x, out += 4) {
        std::memcpy(out, row + step * x, 3);
        out[3] = 0;
      }
    }
  }
  if (!bitmap) return;
  DcHandle source(::CreateCompatibleDC(dc));
  if (!source) return;
  const ::HGDIOBJ old = ::SelectObject(source.get(), bitmap.get());
  if (record->rdFunction == wmf::kBitBlt)
    ::BitBlt(dc, b.xd, b.yd, b.wd, b.hd, source.get(), b.xs, b.ys, b.rop);
  else
    ::StretchBlt(dc, b.xd, b.yd, b.wd, b.hd, source.get(), b.xs, b.ys, b.ws, b.hs, b.rop);
  ::SelectObject(source.get(), old);
}

int PlayGuarded(::HDC dc, ::HANDLETABLE* table, ::METARECORD* record, int objects, PlayGuard* guard) {
  if (::GetTickCount() - guard->start > kPlayMilliseconds) {
    guard->refused = true;
    return 0;
  }
  const ::WORD function = record->rdFunction;
  if (function == wmf::kBitBlt || function == wmf::kStretchBlt) {
    PlayOldBlit(dc, record);
    return 1;
  }
  if (function == 0x0418 || function == 0x061C || function == 0x0817 || function == 0x081A || function == 0x0830) {
    // The portable player refuses these too: outlines of millions of pixels.
    if (ShapeSpan(dc, record) > kMaxShapeSpan) {
      guard->refused = true;
      return 0;
    }
  }
  // A record GDI cannot play does not end the picture, as with PlayMetaFile.
  if (!StrokesOrFills(function)) {
    ::PlayMetaFileRecord(dc, table, record, static_cast<::UINT>(objects));
    return 1;
  }
  // A pen wider than the picture draws what a pen as wide as the picture
  // draws; GDI gets that one instead.
  const ::HPEN pen = static_cast<::HPEN>(::GetCurrentObject(dc, OBJ_PEN));
  ::LOGPEN logPen{};
  if (!pen || ::GetObjectA(pen, sizeof logPen, &logPen) != sizeof logPen || logPen.lopnStyle == PS_NULL) {
    ::PlayMetaFileRecord(dc, table, record, static_cast<::UINT>(objects));
    return 1;
  }
  ::POINT w[2] = {{0, 0}, {logPen.lopnWidth.x, 0}};
  ::LPtoDP(dc, w, 2);
  const std::int64_t deviceWidth = std::llabs(static_cast<std::int64_t>(w[1].x) - w[0].x);
  if (deviceWidth <= guard->maxPenWidth) {
    ::PlayMetaFileRecord(dc, table, record, static_cast<::UINT>(objects));
    return 1;
  }
  logPen.lopnWidth.x = static_cast<::LONG>(logPen.lopnWidth.x * static_cast<std::int64_t>(guard->maxPenWidth) / deviceWidth);
  if (logPen.lopnWidth.x < 1) logPen.lopnWidth.x = 1;
  const ::HPEN narrower = ::CreatePenIndirect(&logPen);
  if (!narrower) return 1;
  ::SelectObject(dc, narrower);
  ::PlayMetaFileRecord(dc, table, record, static_cast<::UINT>(objects));
  ::SelectObject(dc, pen);
  ::DeleteObject(narrower);
  return 1;
}

int CALLBACK PlayOneRecord(::HDC dc, ::HANDLETABLE* table, ::METARECORD* record, int objects, ::LPARAM data) {
  return PlayGuarded(dc, table, record, objects, reinterpret_cast<PlayGuard*>(data));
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
    // As Windows programs play a metafile: the starting window (a placeable
    // file's bounding box) maps onto (0, 0)-(width, height), and the
    // records' own window records take over from it.
    ::SetMapMode(dc.get(), MM_ANISOTROPIC);
    ::SetWindowOrgEx(dc.get(), layout_.frameX, layout_.frameY, nullptr);
    ::SetWindowExtEx(dc.get(), layout_.frameWidth, layout_.frameHeight, nullptr);
    ::SetViewportOrgEx(dc.get(), 0, 0, nullptr);
    ::SetViewportExtEx(dc.get(), layout_.width, layout_.height, nullptr);
    PlayGuard guard;
    guard.maxPenWidth = 2 * (w + h) + 4;
    guard.start = ::GetTickCount();
    ::EnumMetaFile(dc.get(), handle_.get(), &PlayOneRecord, reinterpret_cast<::LPARAM>(&guard));
    ::GdiFlush();
    ::SelectObject(dc.get(), old);
    if (guard.refused) throw EInvalidGraphic("Invalid metafile: too much drawing work");

    for (int y = 0; y < h; ++y) std::memcpy(canvas.ScanLine(y), dibBytes + rowBytes * y, rowBytes);
    if (!direct) target.Draw(0, 0, copy);
  }

 private:
  MetafileHandle handle_;
  wmf::Layout layout_;
};

}  // namespace

std::unique_ptr<TMetafile> LoadMetafile(const std::string& path) { return LoadMetafileFromBytes(ReadWholeFile(path)); }

std::unique_ptr<TMetafile> LoadMetafileFromBytes(std::vector<std::uint8_t> file) {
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
