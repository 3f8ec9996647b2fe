// The reference pictures of the metafile comparison: each file played by GDI
// alone, the way Windows programs show a metafile. Nothing of the library is
// built into this program; it uses plain Win32 calls only. Built with mingw
// and run under Wine (compare.py):
//   gdi_reference.exe OUTDIR FILE.wmf...
// Prints "NAME WIDTH HEIGHT" per file and writes OUTDIR\NAME.bmp, or prints
// "NAME ERROR reason" when GDI does not take the file.
//
// A placeable file (22-byte header with key 0x9AC6CDD7): the picture is the
// header's box at its units per inch, in screen pixels; the device context is
// MM_ANISOTROPIC with the window on the box and the viewport on the picture,
// and the records' own window records take over from there. A plain file: the
// picture is the extent of its first SetWindowExt record (one pixel per unit,
// the longer side at most 4096 pixels), the window starts as its first
// SetWindowOrg and SetWindowExt set it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

unsigned U16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
int S16(const std::vector<unsigned char>& b, size_t at) { return static_cast<short>(U16(b, at)); }
unsigned long U32(const std::vector<unsigned char>& b, size_t at) {
  return U16(b, at) | (static_cast<unsigned long>(U16(b, at + 2)) << 16);
}

bool ReadBytes(const std::string& path, std::vector<unsigned char>& out) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  out.resize(size);
  DWORD got = 0;
  const BOOL ok = size == 0 || ReadFile(file, out.data(), size, &got, nullptr);
  CloseHandle(file);
  return ok && got == size;
}

bool WriteBmp(const std::string& path, const void* bits, int width, int height) {
  const DWORD pixels = static_cast<DWORD>(width) * height * 4;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + pixels;
  ih.biSize = sizeof ih;
  ih.biWidth = width;
  ih.biHeight = -height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  ih.biCompression = BI_RGB;
  ih.biSizeImage = pixels;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  BOOL ok = WriteFile(file, &fh, sizeof fh, &put, nullptr);
  ok = ok && WriteFile(file, &ih, sizeof ih, &put, nullptr);
  ok = ok && WriteFile(file, bits, pixels, &put, nullptr);
  CloseHandle(file);
  return ok;
}

// Renders one file; an empty string on success, else why not.
std::string Render(const std::string& path, const std::string& out, int& width, int& height) {
  std::vector<unsigned char> bytes;
  if (!ReadBytes(path, bytes)) return "unreadable";
  size_t skip = 0;
  int orgX = 0, orgY = 0, extX = 0, extY = 0;
  if (bytes.size() >= 22 && U32(bytes, 0) == 0x9AC6CDD7ul) {
    const int left = S16(bytes, 6), top = S16(bytes, 8), right = S16(bytes, 10), bottom = S16(bytes, 12);
    const int inch = static_cast<int>(U16(bytes, 14));
    if (inch == 0) return "no units per inch";
    HDC screen = GetDC(nullptr);
    const int ppiX = GetDeviceCaps(screen, LOGPIXELSX), ppiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    orgX = left;
    orgY = top;
    extX = right - left;
    extY = bottom - top;
    width = MulDiv(std::abs(extX), ppiX, inch);
    height = MulDiv(std::abs(extY), ppiY, inch);
    skip = 22;
  } else {
    // The first window origin and extent among the records.
    bool haveOrg = false, haveExt = false;
    size_t at = 18;
    while (at + 6 <= bytes.size()) {
      const unsigned long words = U32(bytes, at);
      const unsigned function = U16(bytes, at + 4);
      if (function == 0 || words < 3 || words > (bytes.size() - at) / 2) break;
      if (words >= 5 && function == 0x020B && !haveOrg) {
        orgY = S16(bytes, at + 6);
        orgX = S16(bytes, at + 8);
        haveOrg = true;
      } else if (words >= 5 && function == 0x020C && !haveExt) {
        extY = S16(bytes, at + 6);
        extX = S16(bytes, at + 8);
        haveExt = true;
      }
      at += words * 2;
    }
    if (!haveExt || extX == 0 || extY == 0) return "no window extent";
    width = std::abs(extX);
    height = std::abs(extY);
    const int longer = width > height ? width : height;
    if (longer > 4096) {
      width = MulDiv(width, 4096, longer);
      height = MulDiv(height, 4096, longer);
    }
  }
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (bytes.size() <= skip) return "file too short";

  HMETAFILE meta = SetMetaFileBitsEx(static_cast<UINT>(bytes.size() - skip), bytes.data() + skip);
  if (!meta) return "refused by SetMetaFileBitsEx";
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    DeleteDC(dc);
    DeleteMetaFile(meta);
    return "no DIB section";
  }
  HGDIOBJ old = SelectObject(dc, dib);
  // White with the white brush, as a window's background is painted (the
  // unused fourth byte of each pixel stays 0).
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, orgX, orgY, nullptr);
  SetWindowExtEx(dc, extX, extY, nullptr);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetViewportExtEx(dc, width, height, nullptr);
  PlayMetaFile(dc, meta);
  GdiFlush();
  const bool written = WriteBmp(out, bits, width, height);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  DeleteMetaFile(meta);
  return written ? "" : "cannot write the picture";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gdi_reference OUTDIR FILE.wmf...\n");
    return 2;
  }
  const std::string outDir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind('.'));
    int width = 0, height = 0;
    const std::string error = Render(path, outDir + "\\" + name + ".bmp", width, height);
    if (error.empty()) std::printf("%s %d %d\n", name.c_str(), width, height);
    else std::printf("%s ERROR %s\n", name.c_str(), error.c_str());
    std::fflush(stdout);
  }
  return 0;
}
