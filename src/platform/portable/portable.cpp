// The portable window-system model: windows and bitmap handles are 32-bit
// values in a table of ours; temporary files are real files created
// exclusively; the default message goes to standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/text.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "platform/message.h"
#include "platform/portable/portable_state.h"
#include "platform/win32api.h"
#include "velbix_portable.h"

namespace velbix::platform {

namespace {

struct Window {
  std::string className;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = 0;
  int x = 0, y = 0, width = 0, height = 0;
  HBITMAP bitmap = 0;
};

struct State {
  std::mutex mutex;
  std::uint32_t next = 0x00010000;
  std::map<std::uint32_t, Window> windows;
  std::map<std::uint32_t, TBitmap> bitmaps;

  std::uint32_t NewHandle() {
    next += 4;
    if (next >= 0x7FFFFFF0u) next = 0x00010000;
    while (windows.count(next) || bitmaps.count(next)) next += 4;
    return next;
  }
};

State& S() {
  static State* state = new State;  // lives as long as the process; hosts may call late
  return *state;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Nearest-neighbour stretch, as StretchBlt's colour-on-colour mode does it.
TBitmap Stretch(const TBitmap& src, int width, int height) {
  TBitmap dst;
  dst.SetPixelFormat(src.PixelFormat());
  dst.SetPalette(src.Palette());
  dst.SetSize(width, height);
  const int bpp = src.BitsPerPixel() / 8;
  std::vector<int> xs(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x)
    xs[x] = static_cast<int>(static_cast<std::int64_t>(x) * src.Width() / width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = src.ScanLine(static_cast<int>(static_cast<std::int64_t>(y) * src.Height() / height));
    std::uint8_t* d = dst.ScanLine(y);
    for (int x = 0; x < width; ++x) std::memcpy(d + static_cast<std::size_t>(x) * bpp, s + static_cast<std::size_t>(xs[x]) * bpp, bpp);
  }
  return dst;
}

// Length of the well-formed UTF-8 sequence of two to four bytes at p (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < n || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The handler's UTF-8 form of a message. The library's own texts are
// Windows-1252 ("Nicht unterst\xFCtztes ..."), but the file name inside a
// message is the caller's bytes, and a Linux caller's names are UTF-8
// already: converting those again would garble them. So a well-formed UTF-8
// sequence is kept as it is and every other byte is read as Windows-1252
// (no Windows-1252 text of the library forms such a sequence). Lines are
// separated by "\n" instead of the dialog's carriage returns.
std::string HandlerText(const std::string& s) {
  static constexpr char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = bytes[i];
    if (c == '\r') {
      out += '\n';
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? Utf8SequenceLength(bytes + i, s.size() - i) : 0; n != 0) {
      out.append(s, i, n);
      i += n;
    } else {
      AppendUtf8(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
      ++i;
    }
  }
  return out;
}

}  // namespace

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  if (dir.size() + 1 > bufferLength) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

UINT GetTempFileNameA(const char* pathName, const char* prefix, UINT unique, char* tempFileName) {
  std::string dir = pathName ? pathName : "";
  if (dir.empty()) return 0;
  if (dir.back() != '/') dir += '/';
  const std::string pre = std::string(prefix ? prefix : "").substr(0, 3);
  auto make = [&](UINT n) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", n & 0xFFFFu);
    return dir + pre + hex + ".TMP";
  };
  if (unique != 0) {
    const std::string name = make(unique);
    if (name.size() + 1 > MAX_PATH) return 0;
    std::memcpy(tempFileName, name.c_str(), name.size() + 1);
    return unique & 0xFFFFu;
  }
  // Start from a value that differs between processes, then probe upwards.
  const auto seed = static_cast<UINT>(std::chrono::steady_clock::now().time_since_epoch().count() ^ (::getpid() << 8));
  for (UINT i = 0; i < 0x10000; ++i) {
    const UINT n = ((seed + i) & 0xFFFFu) == 0 ? 1 : ((seed + i) & 0xFFFFu);
    const std::string name = make(n);
    if (name.size() + 1 > MAX_PATH) return 0;
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(tempFileName, name.c_str(), name.size() + 1);
      return n;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

BOOL DeleteFileA(const char* fileName) { return fileName && ::unlink(fileName) == 0 ? 1 : 0; }

HINSTANCE ModuleHandle() { return 0; }

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* /*windowName*/, DWORD style, int x, int y,
                     int width, int height, HWND parent, std::uint32_t /*menu*/, HINSTANCE /*instance*/,
                     void* /*param*/) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  const std::string cls = className ? className : "";
  if (!EqualsNoCase(cls, "STATIC") && !EqualsNoCase(cls, "BUTTON") && !EqualsNoCase(cls, "VelbixHost")) return 0;
  if ((style & WS_CHILD) && !s.windows.count(parent)) return 0;  // a child needs a real parent
  Window w;
  w.className = UpperAscii(cls) == "VELBIXHOST" ? "VelbixHost" : UpperAscii(cls);
  w.style = style;
  w.exStyle = exStyle;
  w.parent = (style & WS_CHILD) ? parent : 0;
  w.x = x;
  w.y = y;
  w.width = std::max(width, 0);
  w.height = std::max(height, 0);
  const HWND h = s.NewHandle();
  s.windows.emplace(h, w);
  return h;
}

LONG GetWindowLongA(HWND window, int index) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return 0;
  if (index == GWL_EXSTYLE) return static_cast<LONG>(it->second.exStyle);
  if (index == GWL_STYLE) return static_cast<LONG>(it->second.style);
  return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return 0;
  DWORD* field = index == GWL_EXSTYLE ? &it->second.exStyle : index == GWL_STYLE ? &it->second.style : nullptr;
  if (!field) return 0;
  const LONG old = static_cast<LONG>(*field);
  *field = static_cast<DWORD>(value);
  return old;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) return 0;
  Window& w = it->second;
  const bool isStatic = w.className == "STATIC";
  const bool isButton = w.className == "BUTTON";
  if (wParam != IMAGE_BITMAP) return 0;
  if ((isStatic && message == STM_GETIMAGE) || (isButton && message == BM_GETIMAGE))
    return static_cast<LRESULT>(w.bitmap);
  if ((isStatic && message == STM_SETIMAGE) || (isButton && message == BM_SETIMAGE)) {
    const HBITMAP old = w.bitmap;
    const auto bmp = static_cast<HBITMAP>(lParam);
    auto b = s.bitmaps.find(bmp);
    w.bitmap = b != s.bitmaps.end() ? bmp : 0;
    // A bitmap static sizes itself to its bitmap; a button keeps its size.
    if (isStatic && (w.style & 0x1F) == SS_BITMAP && b != s.bitmaps.end()) {
      w.width = b->second.Width();
      w.height = b->second.Height();
    }
    return static_cast<LRESULT>(old);
  }
  return 0;
}

HANDLE LoadImageA(HINSTANCE /*instance*/, const char* name, UINT type, int width, int height, UINT flags) {
  if (type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || !name) return 0;
  if (width < 0 || height < 0) return 0;
  try {
    // A stretch to a size beyond the budget is refused before the file is read.
    CheckPictureSize(width, height);
    // The file's rows become device pixels as they are read: no picture of
    // the file's own depth in between.
    TBitmap file;
    file.LoadFromFile(name, TPixelFormat::pfDevice);
    TBitmap result = (width == 0 || width == file.Width()) && (height == 0 || height == file.Height())
                         ? std::move(file)
                         : Stretch(file, width ? width : file.Width(), height ? height : file.Height());
    State& s = S();
    std::lock_guard lock(s.mutex);
    const HBITMAP h = s.NewHandle();
    s.bitmaps.emplace(h, std::move(result));
    return h;
  } catch (...) {
    return 0;
  }
}

BOOL DeleteObject(HBITMAP object) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.bitmaps.erase(object) ? 1 : 0;
}

std::string MessageTextUtf8(const std::string& text) { return HandlerText(text); }

void ShowErrorMessage(const std::string& text, const std::string& caption) {
  // One write, so that messages of several threads do not mix.
  const std::string line = HandlerText(caption) + ": " + HandlerText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int ScreenBitsPerPixel() { return 32; }

void AdoptBitmapHandle(TBitmap& bitmap, HBITMAP handle) {
  // Looked up and copied under one lock: a handle that another thread
  // deletes meanwhile is either copied whole or reported invalid.
  TBitmap copy;
  bool found = false;
  try {
    found = PortableWithBitmap(handle, [&](const TBitmap& source) { copy.Assign(source); });
  } catch (...) {
    DeleteObject(handle);  // the handle is ours from here on, on the failure path as well
    throw;
  }
  if (!found) throw EInvalidGraphic("Invalid bitmap handle");
  bitmap = std::move(copy);
  bitmap.AdoptHandle(handle, [](std::uint32_t h) { DeleteObject(h); });
}

// ---- host-side calls ----------------------------------------------------------

HWND PortableCreateParent(int width, int height) {
  return CreateWindowExA(0, "VelbixHost", "", WS_VISIBLE, 0, 0, width, height, 0, 0, 0, nullptr);
}

bool PortableDestroyWindow(HWND window) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.windows.count(window)) return false;
  std::vector<HWND> doomed{window};
  for (std::size_t i = 0; i < doomed.size(); ++i)
    for (const auto& [h, w] : s.windows)
      if (w.parent == doomed[i]) doomed.push_back(h);
  for (HWND h : doomed) s.windows.erase(h);
  return true;
}

bool PortableWindowInfo(HWND window, VXWindowInfo* info) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  if (it == s.windows.end() || !info) return false;
  const Window& w = it->second;
  std::memset(info, 0, sizeof *info);
  std::snprintf(info->class_name, sizeof info->class_name, "%s", w.className.c_str());
  info->style = w.style;
  info->ex_style = w.exStyle;
  info->parent = w.parent;
  info->x = w.x;
  info->y = w.y;
  info->width = w.width;
  info->height = w.height;
  info->bitmap = w.bitmap;
  return true;
}

HBITMAP PortableAddBitmap(TBitmap bitmap) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  const HBITMAP h = s.NewHandle();
  s.bitmaps.emplace(h, std::move(bitmap));
  return h;
}

bool PortableWithBitmap(HBITMAP handle, const std::function<void(const TBitmap&)>& fn) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto it = s.bitmaps.find(handle);
  if (it == s.bitmaps.end()) return false;
  fn(it->second);
  return true;
}

int PortableLiveBitmaps() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.bitmaps.size());
}

int PortableLiveWindows() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return static_cast<int>(s.windows.size());
}

}  // namespace velbix::platform
