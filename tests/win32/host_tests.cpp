// Host tests of Velbix.dll: a Win32 program that loads the DLL like any host
// (LoadLibraryA, exports by name and by ordinal) and checks what a host sees:
// real windows and bitmap handles, the modal error message and the host's say
// over it, files written (and read-only ones refused), handles taken over and
// destroyed, no temporary files left behind.
//
//   velbix_host_tests.exe [path\to\Velbix.dll] [samples directory]
//
// Every wait is bounded: a watchdog ends the process if anything hangs, and
// a watcher thread reads and closes every message box that appears.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "velbix.h"

namespace {

// ---- checks -----------------------------------------------------------------

int g_failures = 0;
// Name of the running section, printed with every failure and by the watchdog when it ends the
// process.
std::string g_section;

// Counts and prints the failure and flushes at once, so the line survives when the watchdog ends
// the process with TerminateProcess.
void Fail(const char* file, int line, const std::string& what) {
  ++g_failures;
  std::printf("FAIL [%s] %s:%d: %s\n", g_section.c_str(), file, line, what.c_str());
  std::fflush(stdout);
}

// Longer text is cut to the 1023 characters of the buffer by vsnprintf.
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// A failed check records itself and the tests go on; the do-while(0) makes the macro a single
// statement, as needed after an unbraced if such as the one before CHECK(DeleteObject(h)).
#define CHECK(cond)                                        \
  do {                                                     \
    if (!(cond)) Fail(__FILE__, __LINE__, "CHECK(" #cond ")"); \
  } while (0)
// Each argument is evaluated once and both are widened to long long, so unsigned and signed
// results compare by value, as in CHECK_EQ(before, 134217728u).
#define CHECK_EQ(a, b)                                                                          \
  do {                                                                                          \
    const long long va_ = static_cast<long long>(a), vb_ = static_cast<long long>(b);           \
    if (va_ != vb_) Fail(__FILE__, __LINE__, Format("%s == %s: %lld vs %lld", #a, #b, va_, vb_)); \
  } while (0)
#define CHECK_MSG(cond, msg)                     \
  do {                                           \
    if (!(cond)) Fail(__FILE__, __LINE__, (msg)); \
  } while (0)

// Sets the name later failures carry and announces the section on standard output.
void Section(const std::string& name) {
  g_section = name;
  std::printf("-- %s\n", name.c_str());
  std::fflush(stdout);
}

// ---- the DLL ----------------------------------------------------------------

struct Exports {
  // main fills this struct as an array of kExportCount function pointers in kExportNames order, so
  // its fields must keep exactly that order and count.
  decltype(&VXLoadImage) LoadImage;
  decltype(&VXLoadSunkenImage) LoadSunkenImage;
  decltype(&VXLoadSunken3DImage) LoadSunken3DImage;
  decltype(&VXLoadRaisedImage) LoadRaisedImage;
  decltype(&VXLoadRaised3DImage) LoadRaised3DImage;
  decltype(&VXLoadImageX) LoadImageX;
  decltype(&VXGetStaticBitmapHandle) GetStaticBitmapHandle;
  decltype(&VXGetButtonBitmapHandle) GetButtonBitmapHandle;
  decltype(&VXCreateBitmapButton) CreateBitmapButton;
  decltype(&VXLoadZoomedImage) LoadZoomedImage;
  decltype(&VXLoadSunkenZoomedImage) LoadSunkenZoomedImage;
  decltype(&VXLoadRaisedZoomedImage) LoadRaisedZoomedImage;
  decltype(&VXLoadZoomedImageX) LoadZoomedImageX;
  decltype(&VXGetDimensions) GetDimensions;
  decltype(&VXSaveImageX) SaveImageX;
  decltype(&VXSaveDCImageX) SaveDCImageX;
  decltype(&VXGrayScale) GrayScale;
  decltype(&VXSpray) Spray;
  decltype(&VXNegativ) Negativ;
  decltype(&VXGamma) Gamma;
  decltype(&VXFisheye) Fisheye;
  decltype(&VXSetMessageHandler) SetMessageHandler;
  decltype(&VXSetMaxPixels) SetMaxPixels;
  decltype(&VXGetVersion) GetVersion;
};

// Ordinal k + 1 for kExportNames[k]: the 21 exports, then the host's settings.
constexpr int kExportCount = 24;
// Looked up by name and by ordinal k + 1; TestExportTable also requires the DLL to export these
// names and no others.
const char* const kExportNames[kExportCount] = {
    "VXLoadImage",           "VXLoadSunkenImage",     "VXLoadSunken3DImage",     "VXLoadRaisedImage",
    "VXLoadRaised3DImage",   "VXLoadImageX",          "VXGetStaticBitmapHandle", "VXGetButtonBitmapHandle",
    "VXCreateBitmapButton",  "VXLoadZoomedImage",     "VXLoadSunkenZoomedImage", "VXLoadRaisedZoomedImage",
    "VXLoadZoomedImageX",    "VXGetDimensions",       "VXSaveImageX",            "VXSaveDCImageX",
    "VXGrayScale",           "VXSpray",               "VXNegativ",               "VXGamma",
    "VXFisheye",             "VXSetMessageHandler",   "VXSetMaxPixels",          "VXGetVersion"};

// The loaded module; its handle is also the base address of the PE image that TestExportTable
// walks.
HMODULE g_dll = nullptr;
// All pointers stay null until main fills them; main stops with status 2 when any export is
// missing.
Exports X{};

// ---- files ------------------------------------------------------------------

std::string g_base;      // our scratch directory
std::string g_fixtures;  // input files
std::string g_out;       // files the library writes
std::string g_temp;      // the library's temporary directory (TMP/TEMP)
std::string g_samples;   // the shared sample images

// CREATE_ALWAYS truncates an existing file; an empty vector skips WriteFile and still counts as
// written, since 0 bytes were asked and 0 written.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = bytes.empty() || WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

// A file that cannot be opened or read gives an empty vector, indistinguishable from an empty
// file.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  const DWORD size = GetFileSize(f, nullptr);
  bytes.resize(size);
  DWORD got = 0;
  if (size && !ReadFile(f, bytes.data(), size, &got, nullptr)) got = 0;
  bytes.resize(got);
  CloseHandle(f);
  return bytes;
}

// Directories count as not existing, so a directory of the destination's name cannot pass as a
// written file.
bool FileExistsA(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Only names matching ~VB*.tmp in the library's temporary directory are listed, without their
// folder.
std::vector<std::string> TempLeftovers() {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((g_temp + "~VB*.tmp").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do found.push_back(data.cFileName);
  while (FindNextFileA(h, &data));
  FindClose(h);
  return found;
}

// dir must end with a backslash; subfolders are emptied recursively before RemoveDirectoryA
// removes the folder itself.
void RemoveTree(const std::string& dir) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name == "." || name == "..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(dir + name + "\\");
      } else {
        // Clearing the attributes first lets a read-only file left by TestReadOnlyDestinations be
        // deleted.
        SetFileAttributesA((dir + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((dir + name).c_str());
      }
    } while (FindNextFileA(h, &data));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

// ---- pictures -----------------------------------------------------------------

// Pixels as 0x00RRGGBB, row 0 on top.
struct Picture {
  int width = 0;
  int height = 0;
  // Row-major, width times height entries; At does no bounds check.
  std::vector<std::uint32_t> px;
  std::uint32_t At(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

// Each channel is masked to its low 8 bits, so Pattern's sums wrap: x 40, y 10 gives red 310,
// stored as 54.
std::uint32_t Rgb(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r & 255) << 16) | (static_cast<std::uint32_t>(g & 255) << 8) |
         static_cast<std::uint32_t>(b & 255);
}
int R(std::uint32_t c) { return (c >> 16) & 255; }
int G(std::uint32_t c) { return (c >> 8) & 255; }
int B(std::uint32_t c) { return c & 255; }

// A picture in which neighbouring pixels and rows differ, so that flips,
// shifts and channel swaps all show.
Picture Pattern(int width, int height) {
  // Pixel (1,0) is 070501 and (0,1) is 030B0D: neighbours along either axis differ in every
  // channel.
  Picture p{width, height, {}};
  p.px.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.px[static_cast<std::size_t>(y) * width + x] = Rgb(x * 7 + y * 3, (x * 5) ^ (y * 11), x + y * 13);
  return p;
}

// A smooth picture: what a lossy coder keeps close to the original.
Picture Smooth(int width, int height) {
  // Width and height must be at least 2, as each divides by one less; for 101 by 75 red runs from
  // 0 to 255 across and blue from 96 to 139.
  Picture p{width, height, {}};
  p.px.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.px[static_cast<std::size_t>(y) * width + x] = Rgb(x * 255 / (width - 1), y * 255 / (height - 1), 96 + (x + y) / 4);
  return p;
}

void PutLE16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLE32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is widened to 32 bits before its shift so that a byte of 128 or more never lands
  // in the sign bit of an int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
unsigned GetLE16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// A 24-bit bottom-up BMP file of the picture.
std::vector<std::uint8_t> Bmp24(const Picture& p) {
  // Rows are padded to a multiple of 4 bytes: 101 pixels take 303 bytes, stored in 304; 29 pixels
  // take 87, stored in 88.
  const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
  // 54 bytes of headers, the 14-byte file header and the 40-byte info header, then the pixel rows.
  std::vector<std::uint8_t> b(54 + stride * p.height, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLE32(b, 2, static_cast<std::uint32_t>(b.size()));
  PutLE32(b, 10, 54);
  PutLE32(b, 14, 40);
  PutLE32(b, 18, static_cast<std::uint32_t>(p.width));
  PutLE32(b, 22, static_cast<std::uint32_t>(p.height));
  PutLE16(b, 26, 1);
  PutLE16(b, 28, 24);
  PutLE32(b, 34, static_cast<std::uint32_t>(stride * p.height));
  for (int y = 0; y < p.height; ++y) {
    // Bottom-up: picture row 0 is stored last in the file.
    std::uint8_t* row = b.data() + 54 + stride * (p.height - 1 - y);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.At(x, y);
      row[x * 3] = static_cast<std::uint8_t>(B(c));
      row[x * 3 + 1] = static_cast<std::uint8_t>(G(c));
      row[x * 3 + 2] = static_cast<std::uint8_t>(R(c));
    }
  }
  return b;
}

// Reads an uncompressed 24-bit BMP file (what the library writes).
struct Bmp24File {
  bool ok = false;
  // Filled before any other check, so a caller can report the bit count of a file it refused.
  int bitCount = 0;
  Picture pic;
};
// Accepts both row orders (a negative height means top-down) but only 24 bits with compression 0,
// and refuses a file whose rows do not fit behind the pixel offset.
Bmp24File ParseBmp24(const std::vector<std::uint8_t>& b) {
  Bmp24File f;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return f;
  f.bitCount = static_cast<int>(GetLE16(b, 28));
  const int width = static_cast<int>(GetLE32(b, 18));
  const int h = static_cast<int>(GetLE32(b, 22));
  const int height = h < 0 ? -h : h;
  const std::uint32_t offset = GetLE32(b, 10);
  if (f.bitCount != 24 || GetLE32(b, 30) != 0 || width <= 0 || height <= 0) return f;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (offset + stride * height > b.size()) return f;
  f.pic.width = width;
  f.pic.height = height;
  f.pic.px.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // For a top-down file row y is the y-th stored row, for a bottom-up one it is counted from the
    // end.
    const std::uint8_t* row = b.data() + offset + stride * (h < 0 ? y : height - 1 - y);
    for (int x = 0; x < width; ++x)
      f.pic.px[static_cast<std::size_t>(y) * width + x] = Rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
  }
  f.ok = true;
  return f;
}

struct Size {
  int width = 0;
  int height = 0;
};

// A null or non-bitmap handle gives -1 by -1, which no expected size matches.
Size BitmapSize(HBITMAP h) {
  BITMAP bm{};
  if (!h || GetObjectA(h, sizeof bm, &bm) == 0) return {-1, -1};
  return {bm.bmWidth, bm.bmHeight};
}

// Every pixel of any bitmap handle as the system converts it to 24 bits.
Picture ReadHandle(HBITMAP h) {
  Picture p;
  const Size s = BitmapSize(h);
  if (s.width <= 0 || s.height <= 0) return p;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = s.width;
  // A negative height asks GetDIBits for top-down rows, so picture row 0 is the first row in bits.
  info.bmiHeader.biHeight = -s.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const std::size_t stride = (static_cast<std::size_t>(s.width) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> bits(stride * s.height);
  HDC dc = CreateCompatibleDC(nullptr);
  // GetDIBits converts every kind of handle, palette, bitfield and device-dependent ones included,
  // to plain 24-bit rows.
  const int lines = GetDIBits(dc, h, 0, static_cast<UINT>(s.height), bits.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  // A partial read gives an empty picture, which Compare then reports as a size mismatch.
  if (lines != s.height) return p;
  p.width = s.width;
  p.height = s.height;
  p.px.resize(static_cast<std::size_t>(s.width) * s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const std::uint8_t* q = bits.data() + stride * y + x * 3;
      p.px[static_cast<std::size_t>(y) * s.width + x] = Rgb(q[2], q[1], q[0]);
    }
  return p;
}

// Describes the first differing pixel, or "" when the pictures are equal.
std::string Compare(const Picture& got, const Picture& want, int tolerance = 0) {
  if (got.width != want.width || got.height != want.height)
    return Format("size %dx%d, expected %dx%d", got.width, got.height, want.width, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const std::uint32_t a = got.At(x, y), b = want.At(x, y);
      // The tolerance applies to each channel alone: with 12, a channel off by 13 fails even when
      // the others are exact.
      if (std::abs(R(a) - R(b)) > tolerance || std::abs(G(a) - G(b)) > tolerance || std::abs(B(a) - B(b)) > tolerance)
        return Format("pixel (%d,%d) is %06X, expected %06X", x, y, a, b);
    }
  return "";
}

// ---- bitmap handles a host might pass ---------------------------------------

enum class HandleKind { Dib1, Dib4, Dib8, Dib16_555, Dib16_565, Dib24TopDown, Dib32BottomUp, Ddb, MonoDdb };

const char* KindName(HandleKind k) {
  switch (k) {
    case HandleKind::Dib1: return "1-bit DIB section";
    case HandleKind::Dib4: return "4-bit DIB section";
    case HandleKind::Dib8: return "8-bit DIB section (100 colours)";
    case HandleKind::Dib16_555: return "16-bit 5-5-5 DIB section";
    case HandleKind::Dib16_565: return "16-bit 5-6-5 DIB section";
    case HandleKind::Dib24TopDown: return "24-bit top-down DIB section";
    case HandleKind::Dib32BottomUp: return "32-bit bottom-up DIB section";
    case HandleKind::Ddb: return "CreateCompatibleBitmap";
    case HandleKind::MonoDdb: return "monochrome CreateBitmap";
  }
  return "?";
}

// Makes a bitmap handle of the given kind showing `pic` (palette kinds show
// it reduced to their palette: index = a hash of the colour).
HBITMAP MakeHandle(HandleKind kind, const Picture& pic) {
  // A header followed by room for 256 colours, large enough for the biggest colour table and for
  // the three bitfield masks.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = pic.width;
  info.h.biHeight = pic.height;
  info.h.biPlanes = 1;
  info.h.biCompression = BI_RGB;
  int bits = 24;
  switch (kind) {
    case HandleKind::Dib1: bits = 1; break;
    case HandleKind::Dib4: bits = 4; break;
    case HandleKind::Dib8: bits = 8; break;
    case HandleKind::Dib16_555: bits = 16; break;
    case HandleKind::Dib16_565: bits = 16; break;
    case HandleKind::Dib24TopDown: bits = 24; info.h.biHeight = -pic.height; break;
    case HandleKind::Dib32BottomUp: bits = 32; break;
    // The device-dependent bitmap gets the same 24-bit rows, converted by SetDIBits below; the
    // monochrome one ignores them and draws its own pattern.
    case HandleKind::Ddb: bits = 24; break;
    case HandleKind::MonoDdb: bits = 24; break;
  }
  info.h.biBitCount = static_cast<WORD>(bits);
  if (bits <= 8) {
    // A short colour table for 8 bits: only the entries given may be used.
    const int n = bits == 8 ? 100 : 1 << bits;
    info.h.biClrUsed = static_cast<DWORD>(n);
    // Colours no default palette has, so that a lost colour table shows.
    for (int i = 0; i < n; ++i)
      info.colors[i] = RGBQUAD{static_cast<BYTE>(200 - i * 3 / 4), static_cast<BYTE>(17 + i * 37 % 230),
                               static_cast<BYTE>(30 + i * 59 % 220), 0};
  }
  if (kind == HandleKind::Dib16_565) {
    info.h.biCompression = BI_BITFIELDS;
    // With BI_BITFIELDS the three channel masks take the place where the colour table would start.
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.colors, masks, sizeof masks);
  }
  const bool topDown = info.h.biHeight < 0;
  // Row bytes for any depth, rounded up to whole 32-bit words: 37 pixels at 4 bits are 148 bits, 5
  // words, 20 bytes; at 1 bit they are 2 words, 8 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(pic.width) * bits + 31) / 32) * 4;
  std::vector<std::uint8_t> data(stride * pic.height, 0);
  for (int y = 0; y < pic.height; ++y) {
    std::uint8_t* row = data.data() + stride * (topDown ? y : pic.height - 1 - y);
    for (int x = 0; x < pic.width; ++x) {
      const std::uint32_t c = pic.At(x, y);
      switch (bits) {
        // A pixel is set when bit 6 of its channel sum is set; the most significant bit of each
        // byte is the leftmost pixel.
        case 1: if ((R(c) + G(c) + B(c)) & 64) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); break;
        // Even x goes to the high nibble, odd x to the low one.
        case 4: row[x / 2] |= static_cast<std::uint8_t>(((R(c) ^ B(c)) & 15) << (x % 2 ? 0 : 4)); break;
        // Indices stay below 100, inside the shortened colour table.
        case 8: row[x] = static_cast<std::uint8_t>((R(c) ^ G(c)) % 100); break;
        case 16: {
          // Both layouts keep the top 5 or 6 bits of each channel; in 5-5-5 the highest bit of the
          // word stays 0.
          const unsigned v = kind == HandleKind::Dib16_565 ? ((R(c) >> 3) << 11) | ((G(c) >> 2) << 5) | (B(c) >> 3)
                                                           : ((R(c) >> 3) << 10) | ((G(c) >> 3) << 5) | (B(c) >> 3);
          row[x * 2] = static_cast<std::uint8_t>(v);
          row[x * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        case 24: row[x * 3] = static_cast<std::uint8_t>(B(c)); row[x * 3 + 1] = static_cast<std::uint8_t>(G(c)); row[x * 3 + 2] = static_cast<std::uint8_t>(R(c)); break;
        case 32: row[x * 4] = static_cast<std::uint8_t>(B(c)); row[x * 4 + 1] = static_cast<std::uint8_t>(G(c)); row[x * 4 + 2] = static_cast<std::uint8_t>(R(c)); row[x * 4 + 3] = 0x5A; break;
      }
    }
  }
  HDC screen = GetDC(nullptr);
  HBITMAP h = nullptr;
  if (kind == HandleKind::MonoDdb) {
    // Device-dependent monochrome rows are padded to 16 bits.
    const std::size_t monoStride = ((static_cast<std::size_t>(pic.width) + 15) / 16) * 2;
    std::vector<std::uint8_t> mono(monoStride * pic.height, 0);
    for (int y = 0; y < pic.height; ++y)
      for (int x = 0; x < pic.width; ++x)
        if (((x * 3 + y * 5) & 4) != 0) mono[monoStride * y + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    h = CreateBitmap(pic.width, pic.height, 1, 1, mono.data());
  } else if (kind == HandleKind::Ddb) {
    // A bitmap in the screen's own format; SetDIBits converts the 24-bit rows into it.
    h = CreateCompatibleBitmap(screen, pic.width, pic.height);
    if (h) SetDIBits(screen, h, 0, static_cast<UINT>(pic.height), data.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  } else {
    void* bitsPtr = nullptr;
    // The rows are copied straight into the section's memory once it exists.
    h = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bitsPtr, nullptr, 0);
    if (h && bitsPtr) std::memcpy(bitsPtr, data.data(), data.size());
    GdiFlush();
  }
  ReleaseDC(nullptr, screen);
  return h;
}

// A deleted handle no longer reports OBJ_BITMAP; the tests use this to see whether the library
// destroyed a handle it took over.
bool HandleAlive(HBITMAP h) { return GetObjectType(h) == OBJ_BITMAP; }

// ---- the message box watcher ---------------------------------------------------

struct DialogSeen {
  std::string caption;
  std::string textA;
  std::wstring textW;
  std::vector<std::string> buttons;  // texts of all buttons
  // Counted separately from the texts, so that a single button reading OK must also carry the IDOK
  // identifier.
  int okButtons = 0;                 // buttons with the identifier IDOK
  bool errorIcon = false;
  bool anyIcon = false;
  RECT rect{};
  // Sampled while the box is still up; a modal box disables its owner during that time.
  bool ownerEnabled = true;
};

// Guards g_dialogs, filled by the watcher thread and emptied by TakeDialogs on the main thread;
// main initialises it before the watcher starts.
CRITICAL_SECTION g_lock;
std::vector<DialogSeen> g_dialogs;
volatile LONG g_stopWatcher = 0;
// Set only around the silent calls in TestHostSettings.
volatile LONG g_pauseWatcher = 0;  // while set, boxes stay up (and block their thread)
// The host window: parent of every control the library creates and the owner whose enabled state
// the watcher samples.
HWND g_parent = nullptr;

// Called for each child of a box; always returns TRUE so the enumeration visits every child.
BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* seen = reinterpret_cast<DialogSeen*>(param);
  char cls[64] = {};
  GetClassNameA(child, cls, sizeof cls);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if (lstrcmpiA(cls, "Button") == 0) {
    char text[64] = {};
    GetWindowTextA(child, text, sizeof text);
    seen->buttons.push_back(text);
    if (GetDlgCtrlID(child) == IDOK) ++seen->okButtons;
  } else if (lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
    const HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
    if (icon) seen->anyIcon = true;
    // LoadIconA with a system icon returns the shared handle, so an equal handle is the error icon
    // itself.
    if (icon && icon == LoadIconA(nullptr, IDI_HAND)) seen->errorIcon = true;
  } else if (lstrcmpiA(cls, "Static") == 0 && seen->textA.empty()) {
    // Fallback when the text control has another identifier than 0xFFFF.
    char text[1024] = {};
    GetWindowTextA(child, text, sizeof text);
    if (text[0]) {
      seen->textA = text;
      wchar_t wtext[1024] = {};
      GetWindowTextW(child, wtext, 1024);
      seen->textW = wtext;
    }
  }
  return TRUE;
}

struct FoundDialogs {
  std::vector<HWND> list;
};

// Collects the visible windows of this process with the standard dialog class #32770, the class
// message boxes use.
BOOL CALLBACK FindDialogs(HWND w, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
  char cls[16] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (std::strcmp(cls, "#32770") == 0) reinterpret_cast<FoundDialogs*>(param)->list.push_back(w);
  return TRUE;
}

// Every 20 ms: records each new box once, then asks it to close by posting an OK click, and keeps
// posting to boxes that are still up.
DWORD WINAPI WatcherThread(void*) {
  std::vector<HWND> handled;
  while (!g_stopWatcher) {
    if (g_pauseWatcher) {
      Sleep(20);
      continue;
    }
    FoundDialogs found;
    EnumWindows(FindDialogs, reinterpret_cast<LPARAM>(&found));
    // Forget dialogs that are gone: a later box may reuse the handle value.
    std::vector<HWND> still;
    for (HWND h : handled)
      if (IsWindow(h)) still.push_back(h);
    handled.swap(still);
    for (HWND dlg : found.list) {
      bool known = false;
      for (HWND h : handled) known = known || h == dlg;
      if (known) {
        // Asked to close before but still there: ask again.
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        continue;
      }
      Sleep(50);  // let the box finish laying itself out
      DialogSeen seen;
      char caption[256] = {};
      GetWindowTextA(dlg, caption, sizeof caption);
      seen.caption = caption;
      char text[2048] = {};
      // The text is read from the control with identifier 0xFFFF first, in both ANSI and wide
      // form; CollectChild falls back to the first non-empty static text.
      if (GetDlgItemTextA(dlg, 0xFFFF, text, sizeof text) > 0) {
        seen.textA = text;
        wchar_t wtext[2048] = {};
        GetDlgItemTextW(dlg, 0xFFFF, wtext, 2048);
        seen.textW = wtext;
      }
      EnumChildWindows(dlg, CollectChild, reinterpret_cast<LPARAM>(&seen));
      GetWindowRect(dlg, &seen.rect);
      seen.ownerEnabled = g_parent ? IsWindowEnabled(g_parent) != FALSE : true;
      EnterCriticalSection(&g_lock);
      g_dialogs.push_back(seen);
      LeaveCriticalSection(&g_lock);
      handled.push_back(dlg);
      // Posted rather than sent, so the watcher never waits on the thread that owns the box; the
      // box is recorded before it closes, so a blocking call has its box in g_dialogs by the time
      // it returns.
      PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    Sleep(20);
  }
  return 0;
}

// Swapping under the lock hands over every box seen since the previous take and leaves the list
// empty, so each box is reported once.
std::vector<DialogSeen> TakeDialogs() {
  EnterCriticalSection(&g_lock);
  std::vector<DialogSeen> d;
  d.swap(g_dialogs);
  LeaveCriticalSection(&g_lock);
  return d;
}

DWORD WINAPI WatchdogThread(void* seconds) {
  // The limit arrives as an integer packed into the thread parameter, in seconds; exit code 3
  // tells a timeout from failures (1) and setup errors (2).
  Sleep(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(seconds)) * 1000);
  std::printf("FAIL: the host tests did not finish in time (a call hangs?) in section [%s]\n", g_section.c_str());
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  return 0;
}

// Only a to z change; bytes of 128 and above stay, so "Bild\xE4 gro\xDF.Jpg" becomes "BILD\xE4
// GRO\xDF.JPG".
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Three parts joined by bare carriage returns, the file name upper-cased in ASCII only; a null or
// empty name leaves an empty middle part.
std::string ExpectedMessage(const std::string& name) {
  return std::string("Nicht unterst\xFCtztes Dateiformat ") + '\r' + UpperAscii(name) + '\r' +
         "Bild kann nicht geladen werden";
}

std::wstring Cp1252ToWide(const std::string& s) {
  wchar_t buf[2048] = {};
  // Code page 1252 is named explicitly, so the expectation does not depend on the system's ANSI
  // code page.
  MultiByteToWideChar(1252, 0, s.c_str(), -1, buf, 2048);
  return buf;
}

std::string Printable(const std::string& s) {
  std::string out;
  // Bytes outside printable ASCII appear as \xNN, so a carriage return shows as \x0D in failure
  // messages.
  for (unsigned char c : s) out += (c >= 32 && c < 127) ? std::string(1, static_cast<char>(c)) : Format("\\x%02X", c);
  return out;
}

// Checks the one message box a refused name must produce.
void CheckRefusalDialog(const std::vector<DialogSeen>& dialogs, const std::string& name, const char* what) {
  CHECK_MSG(dialogs.size() == 1, Format("%s: %d message boxes, expected exactly one", what, static_cast<int>(dialogs.size())));
  if (dialogs.empty()) return;
  const DialogSeen& d = dialogs[0];
  const std::string want = ExpectedMessage(name);
  CHECK_MSG(d.caption == "Fehler", Format("%s: caption \"%s\"", what, d.caption.c_str()));
  CHECK_MSG(d.textA == want, Format("%s: text \"%s\", expected \"%s\"", what, Printable(d.textA).c_str(), Printable(want).c_str()));
  CHECK_MSG(d.textW == Cp1252ToWide(want), Format("%s: the text does not read as Windows-1252 (\\xFC is not U+00FC)", what));
  CHECK_MSG(d.buttons.size() == 1 && d.buttons[0] == "OK" && d.okButtons == 1,
            Format("%s: %d buttons, expected one \"OK\"", what, static_cast<int>(d.buttons.size())));
  CHECK_MSG(d.errorIcon, Format("%s: no error icon", what));
  // The box must have disabled the host's window while it was up, which is what a modal box owned
  // by that window does.
  CHECK_MSG(!d.ownerEnabled, Format("%s: the host's window was not disabled while the box was up", what));
  // Centred on the screen's work area.
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  // Centre of the box against centre of the work area, the screen without the taskbar, with 2
  // pixels of slack on each axis.
  const int cx = (d.rect.left + d.rect.right) / 2, cy = (d.rect.top + d.rect.bottom) / 2;
  const int wx = (work.left + work.right) / 2, wy = (work.top + work.bottom) / 2;
  CHECK_MSG(std::abs(cx - wx) <= 2 && std::abs(cy - wy) <= 2,
            Format("%s: box centred at (%d,%d), the work area's centre is (%d,%d)", what, cx, cy, wx, wy));
}

// ---- windows ----------------------------------------------------------------

std::string ClassOf(HWND w) {
  char cls[64] = {};
  GetClassNameA(w, cls, sizeof cls);
  // Upper-cased so that class names compare whatever case the system reports.
  return UpperAscii(cls);
}

RECT RectInParent(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  // The rectangle is passed as its two corner points and mapped from screen into the parent's
  // client coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(w), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int ChildCount(HWND parent) {
  int n = 0;
  // Only direct children are counted; the tests compare counts before and after a call to see
  // whether a window was left.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
  return n;
}

// The DLL returns handles as 32-bit integers; widening through intptr_t sign-extends them, so -1
// stays -1.
HWND AsWindow(int32_t v) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(v)); }
HBITMAP AsBitmap(int32_t v) { return reinterpret_cast<HBITMAP>(static_cast<std::intptr_t>(v)); }

// Destroys a control and then deletes its bitmap, as a host does; the bitmap
// must outlive the control (the control never owned it).
void DisposeControl(HWND control, HBITMAP bitmap) {
  // The window goes first; the bitmap must still be alive afterwards and is then deleted by the
  // host.
  DestroyWindow(control);
  if (bitmap) {
    CHECK_MSG(HandleAlive(bitmap), "the control's bitmap died with the control");
    CHECK(DeleteObject(bitmap));
  }
}

// ---- fixtures -----------------------------------------------------------------

struct Fixture {
  std::string path;
  Picture pic;
};

Fixture MakeBmpFixture(const std::string& name, int width, int height) {
  Fixture f{g_fixtures + name, Pattern(width, height)};
  // A failed write only prints a note; the tests using the fixture then fail on their own.
  if (!WriteFileBytes(f.path, Bmp24(f.pic))) std::printf("cannot write fixture %s\n", f.path.c_str());
  return f;
}

Fixture g_small;   // 29 x 57
Fixture g_odd;     // 101 x 75
Fixture g_vga;     // 640 x 480
Fixture g_wide;    // 70000 x 2

// ================================================================================
// Tests
// ================================================================================

void TestExportTable() {
  Section("export table");
  // The PE export directory of the loaded module: exactly 24 entries, ordinal
  // base 1, every name bound to its ordinal (1-21 unchanged, the host's
  // settings 22-24).
  const auto* base = reinterpret_cast<const std::uint8_t*>(g_dll);
  // e_lfanew gives the offset of the NT headers from the image base.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  CHECK(dir.VirtualAddress != 0);
  const auto* exp = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  CHECK_EQ(exp->Base, 1);
  CHECK_EQ(exp->NumberOfFunctions, kExportCount);
  CHECK_EQ(exp->NumberOfNames, kExportCount);
  const auto* names = reinterpret_cast<const DWORD*>(base + exp->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exp->AddressOfNameOrdinals);
  // The cap of 64 bounds the loop should the name count be far off.
  for (DWORD i = 0; i < exp->NumberOfNames && i < 64; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    // AddressOfNameOrdinals holds indices relative to Base; adding Base gives the ordinal
    // GetProcAddress takes.
    const int ordinal = ordinals[i] + static_cast<int>(exp->Base);
    bool listed = false;
    for (int k = 0; k < kExportCount; ++k)
      if (std::strcmp(name, kExportNames[k]) == 0) {
        listed = true;
        CHECK_MSG(ordinal == k + 1, Format("%s has ordinal %d, expected %d", name, ordinal, k + 1));
      }
    CHECK_MSG(listed, Format("unexpected export \"%s\"", name));
  }
  for (int k = 0; k < kExportCount; ++k) {
    FARPROC byName = GetProcAddress(g_dll, kExportNames[k]);
    // MAKEINTRESOURCEA passes k + 1 as an ordinal rather than as a name.
    FARPROC byOrdinal = GetProcAddress(g_dll, MAKEINTRESOURCEA(k + 1));
    CHECK_MSG(byName != nullptr, Format("%s not found by name", kExportNames[k]));
    CHECK_MSG(byName == byOrdinal, Format("%s differs from ordinal %d", kExportNames[k], k + 1));
    // No decorated twin.
    CHECK_MSG(GetProcAddress(g_dll, (std::string("_") + kExportNames[k]).c_str()) == nullptr,
              Format("decorated name of %s exported", kExportNames[k]));
  }
  // No function behind ordinal 25.
  CHECK(GetProcAddress(g_dll, MAKEINTRESOURCEA(kExportCount + 1)) == nullptr);
  // The stdcall-decorated names: 5 arguments of 4 bytes give @20, the handler's 2 arguments give
  // @8.
  CHECK(GetProcAddress(g_dll, "VXLoadImage@20") == nullptr);
  CHECK(GetProcAddress(g_dll, "VXSetMessageHandler@8") == nullptr);
  CHECK(GetProcAddress(g_dll, "DllMain") == nullptr);

  // Only system DLLs are imported.
  const IMAGE_DATA_DIRECTORY& imp = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Import descriptors run until one with a zero Name; the loop also ends at once when there is no
  // import directory.
  const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imp.VirtualAddress);
  const char* const allowed[] = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL", "ADVAPI32.DLL"};
  int imports = 0;
  for (; imp.VirtualAddress && desc->Name; ++desc, ++imports) {
    const std::string dll = UpperAscii(reinterpret_cast<const char*>(base + desc->Name));
    bool ok = false;
    for (const char* a : allowed) ok = ok || dll == a;
    CHECK_MSG(ok, Format("imports from %s", dll.c_str()));
  }
  // At least three imported DLLs, all from the list above.
  CHECK(imports >= 3);
}

void TestStaticControls() {
  Section("static controls");
  struct Case {
    const char* name;
    decltype(&VXLoadImage) fn;
    LONG style;
    bool clientEdge;
  } cases[] = {
      {"VXLoadImage", X.LoadImage, 0x5000000E, false},
      {"VXLoadSunkenImage", X.LoadSunkenImage, 0x5000100E, false},
      {"VXLoadSunken3DImage", X.LoadSunken3DImage, 0x5000100E, true},
      {"VXLoadRaisedImage", X.LoadRaisedImage, 0x5004000E, false},
      {"VXLoadRaised3DImage", X.LoadRaised3DImage, 0x5004000E, true},
  };
  // Index 0 for sunken, 1 for raised; the flat case of each pair comes before its 3D case in
  // cases, so the entry is set before it is read.
  LONG exPlain[2] = {-1, -1};  // ex style without the client edge: sunken, raised
  for (const Case& c : cases) {
    const int before = ChildCount(g_parent);
    // Any string goes in the second argument; the control is placed at 13, 21 in the host window.
    const int32_t r = c.fn(g_small.path.c_str(), "reserved", VX_HANDLE(g_parent), 13, 21);
    // Both -1 and 0 count as failure.
    CHECK_MSG(r != -1 && r != 0, Format("%s returned %d", c.name, r));
    if (r == -1 || r == 0) continue;
    const HWND w = AsWindow(r);
    CHECK_MSG(IsWindow(w), Format("%s: no window", c.name));
    CHECK_EQ(ChildCount(g_parent), before + 1);
    CHECK_MSG(GetParent(w) == g_parent, Format("%s: wrong parent", c.name));
    CHECK_MSG(ClassOf(w) == "STATIC", Format("%s: class %s", c.name, ClassOf(w).c_str()));
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    CHECK_MSG(style == c.style, Format("%s: style %08lX, expected %08lX", c.name, style, c.style));
    const LONG ex = GetWindowLongA(w, GWL_EXSTYLE);
    CHECK_MSG(((ex & WS_EX_CLIENTEDGE) != 0) == c.clientEdge, Format("%s: ex style %08lX", c.name, ex));
    // The 3D variants differ from their flat twins by the client edge only.
    const int twin = (c.style & WS_THICKFRAME) ? 1 : 0;
    if (c.style != 0x5000000E) {
      if (!c.clientEdge) exPlain[twin] = ex;
      else CHECK_MSG(ex == (exPlain[twin] | WS_EX_CLIENTEDGE), Format("%s: ex style %08lX, flat twin %08lX", c.name, ex, exPlain[twin]));
    } else {
      CHECK_MSG(ex == 0, Format("%s: ex style %08lX, expected 0", c.name, ex));
    }
    // The control is created with the DLL's module handle as its instance.
    CHECK_MSG(GetWindowLongPtrA(w, GWLP_HINSTANCE) == reinterpret_cast<LONG_PTR>(g_dll),
              Format("%s: the window does not carry the DLL's module handle", c.name));
    CHECK_EQ(GetDlgCtrlID(w), 0);
    CHECK_EQ(GetWindowTextLengthA(w), 0);
    const RECT pos = RectInParent(w);
    CHECK_MSG(pos.left == 13 && pos.top == 21, Format("%s: at (%ld,%ld)", c.name, pos.left, pos.top));

    const HBITMAP bmp = AsBitmap(X.GetStaticBitmapHandle(VX_HANDLE(w)));
    // The export must answer exactly what the control itself reports through STM_GETIMAGE.
    CHECK_MSG(bmp == reinterpret_cast<HBITMAP>(SendMessageA(w, STM_GETIMAGE, IMAGE_BITMAP, 0)),
              Format("%s: VXGetStaticBitmapHandle differs from STM_GETIMAGE", c.name));
    const Size s = BitmapSize(bmp);
    CHECK_MSG(s.width == 29 && s.height == 57, Format("%s: bitmap %dx%d", c.name, s.width, s.height));
    // The 29 by 57 picture is shown unscaled and must match the fixture pixel for pixel.
    const std::string diff = Compare(ReadHandle(bmp), g_small.pic);
    CHECK_MSG(diff.empty(), Format("%s: %s", c.name, diff.c_str()));
    // The plain control takes exactly the bitmap's size.
    if (c.style == 0x5000000E) {
      CHECK_MSG(pos.right - pos.left == 29 && pos.bottom - pos.top == 57,
                Format("%s: window %ldx%ld", c.name, pos.right - pos.left, pos.bottom - pos.top));
    } else {
      // The framed styles may grow the window around the picture but never shrink it.
      CHECK_MSG(pos.right - pos.left >= 29 && pos.bottom - pos.top >= 57,
                Format("%s: window %ldx%ld is smaller than its picture", c.name, pos.right - pos.left, pos.bottom - pos.top));
    }
    DisposeControl(w, bmp);
  }
}

void TestButtons() {
  Section("bitmap buttons");
  {
    // A 64 by 32 button gets its picture stretched to 64 by 32.
    const int32_t r = X.CreateBitmapButton(g_small.path.c_str(), nullptr, VX_HANDLE(g_parent), 5, 6, 64, 32);
    CHECK(r != -1 && r != 0);
    const HWND w = AsWindow(r);
    CHECK(ClassOf(w) == "BUTTON");
    CHECK_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), 0x50000080u);
    CHECK_EQ(GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    const RECT pos = RectInParent(w);
    CHECK(pos.left == 5 && pos.top == 6 && pos.right - pos.left == 64 && pos.bottom - pos.top == 32);
    const HBITMAP bmp = AsBitmap(X.GetButtonBitmapHandle(VX_HANDLE(w)));
    // The export must agree with what the button reports through BM_GETIMAGE.
    CHECK(bmp == reinterpret_cast<HBITMAP>(SendMessageA(w, BM_GETIMAGE, IMAGE_BITMAP, 0)));
    const Size s = BitmapSize(bmp);
    CHECK_MSG(s.width == 64 && s.height == 32, Format("stretched bitmap %dx%d", s.width, s.height));
    // The static query on a button answers whatever the window system says: no bitmap.
    CHECK_EQ(X.GetStaticBitmapHandle(VX_HANDLE(w)), 0);
    DisposeControl(w, bmp);
  }
  {
    // Width and height 0: a 0 by 0 button with the picture at its own size.
    const int32_t r = X.CreateBitmapButton(g_small.path.c_str(), "", VX_HANDLE(g_parent), 0, 0, 0, 0);
    CHECK(r != -1 && r != 0);
    const HWND w = AsWindow(r);
    const RECT pos = RectInParent(w);
    CHECK(pos.right - pos.left == 0 && pos.bottom - pos.top == 0);
    const HBITMAP bmp = AsBitmap(X.GetButtonBitmapHandle(VX_HANDLE(w)));
    const Size s = BitmapSize(bmp);
    CHECK_MSG(s.width == 29 && s.height == 57, Format("bitmap %dx%d", s.width, s.height));
    DisposeControl(w, bmp);
  }
  {
    // A button of the host's own, without a bitmap.
    HWND plain = CreateWindowExA(0, "BUTTON", "plain", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 40, 20, g_parent,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    // A button without a bitmap gives 0.
    CHECK_EQ(X.GetButtonBitmapHandle(VX_HANDLE(plain)), 0);
    DestroyWindow(plain);
  }
}

void TestZoomAndSizes() {
  Section("handles, zoom and dimensions");
  struct ZoomCase {
    const Fixture* f;
    int percent;
    int width, height;
  } zooms[] = {
      {&g_small, 100, 29, 57}, {&g_odd, 50, 50, 37},    {&g_vga, 50, 320, 240},
      {&g_small, 0, 29, 57},   {&g_odd, 200, 202, 150}, {&g_odd, 33, 33, 24},
  };
  for (const ZoomCase& z : zooms) {
    const int32_t r = X.LoadZoomedImageX(z.f->path.c_str(), "", z.percent);
    const HBITMAP h = AsBitmap(r);
    const Size s = BitmapSize(h);
    CHECK_MSG(s.width == z.width && s.height == z.height,
              Format("%dx%d at %d%%: %dx%d, expected %dx%d", z.f->pic.width, z.f->pic.height, z.percent, s.width,
                     s.height, z.width, z.height));
    // Only the unscaled cases are compared pixel by pixel.
    if (z.percent == 100 || z.percent == 0) {
      const std::string diff = Compare(ReadHandle(h), z.f->pic);
      CHECK_MSG(diff.empty(), diff);
    }
    // The caller owns the returned bitmap and deletes it.
    if (r != -1 && r != 0) CHECK(DeleteObject(h));
  }

  struct SizeCase {
    int width, height;
    int wantW, wantH;
  } sizes[] = {{0, 0, 29, 57}, {0, 100, 29, 100}, {40, 0, 40, 57}, {40, 30, 40, 30}};
  for (const SizeCase& c : sizes) {
    const int32_t r = X.LoadImageX(g_small.path.c_str(), nullptr, c.width, c.height);
    const Size s = BitmapSize(AsBitmap(r));
    CHECK_MSG(s.width == c.wantW && s.height == c.wantH,
              Format("VXLoadImageX(%d, %d): %dx%d, expected %dx%d", c.width, c.height, s.width, s.height, c.wantW, c.wantH));
    if (c.width == 0 && c.height == 0) CHECK(Compare(ReadHandle(AsBitmap(r)), g_small.pic).empty());
    if (r != -1 && r != 0) CHECK(DeleteObject(AsBitmap(r)));
  }

  struct ZoomedControl {
    const char* name;
    decltype(&VXLoadZoomedImage) fn;
    LONG style;
    bool clientEdge;
  } controls[] = {
      {"VXLoadZoomedImage", X.LoadZoomedImage, 0x5000000E, false},
      {"VXLoadSunkenZoomedImage", X.LoadSunkenZoomedImage, 0x5000000E, true},
      {"VXLoadRaisedZoomedImage", X.LoadRaisedZoomedImage, 0x5004000E, false},
  };
  for (const ZoomedControl& c : controls) {
    // The 101 by 75 fixture at 50%, so every control shows a 50 by 37 bitmap.
    const int32_t r = c.fn(g_odd.path.c_str(), "", VX_HANDLE(g_parent), 7, 9, 50);
    CHECK_MSG(r != -1 && r != 0, Format("%s returned %d", c.name, r));
    if (r == -1 || r == 0) continue;
    const HWND w = AsWindow(r);
    CHECK(ClassOf(w) == "STATIC");
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    CHECK_MSG(style == c.style, Format("%s: style %08lX", c.name, style));
    CHECK_MSG(((GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0) == c.clientEdge, Format("%s: ex style", c.name));
    const RECT pos = RectInParent(w);
    CHECK(pos.left == 7 && pos.top == 9);
    const HBITMAP bmp = AsBitmap(X.GetStaticBitmapHandle(VX_HANDLE(w)));
    const Size s = BitmapSize(bmp);
    CHECK_MSG(s.width == 50 && s.height == 37, Format("%s: bitmap %dx%d", c.name, s.width, s.height));
    // Only the plain control, without edge, must take exactly the bitmap's size.
    if (c.style == 0x5000000E && !c.clientEdge)
      CHECK_MSG(pos.right - pos.left == 50 && pos.bottom - pos.top == 37, Format("%s: window size", c.name));
    DisposeControl(w, bmp);
  }

  // The width sits in the low 16 bits and the height above them: 640 + 65536 * 480 = 31457920.
  CHECK_EQ(X.GetDimensions(g_vga.path.c_str(), ""), 640 + 65536 * 480);
  CHECK_EQ(X.GetDimensions(g_odd.path.c_str(), nullptr), 101 + 65536 * 75);
  // Wider than 65535: the width is cut to its low 16 bits.
  CHECK_EQ(X.GetDimensions(g_wide.path.c_str(), ""), (70000 & 0xFFFF) + 65536 * 2);
  // Called through the ordinal, the same function.
  auto byOrdinal = reinterpret_cast<decltype(&VXGetDimensions)>(
      reinterpret_cast<void*>(GetProcAddress(g_dll, MAKEINTRESOURCEA(14))));
  // Ordinal 14 is VXGetDimensions, entry 13 of kExportNames.
  CHECK_EQ(byOrdinal(g_small.path.c_str(), ""), 29 + 65536 * 57);
}

// The exports that take a file name, called with `name`; -1 expected.
struct NameCall {
  const char* name;
  std::function<int32_t(const char*)> call;
};

// The 13 exports that take a file name, each called with fixed other arguments; the list is
// rebuilt on every call, and VXSaveImageX writes to never.bmp, which the tests require to stay
// absent.
std::vector<NameCall> FileTakingExports() {
  return {
      {"VXLoadImage", [](const char* f) { return X.LoadImage(f, "", VX_HANDLE(g_parent), 0, 0); }},
      {"VXLoadSunkenImage", [](const char* f) { return X.LoadSunkenImage(f, "", VX_HANDLE(g_parent), 0, 0); }},
      {"VXLoadSunken3DImage", [](const char* f) { return X.LoadSunken3DImage(f, "", VX_HANDLE(g_parent), 0, 0); }},
      {"VXLoadRaisedImage", [](const char* f) { return X.LoadRaisedImage(f, "", VX_HANDLE(g_parent), 0, 0); }},
      {"VXLoadRaised3DImage", [](const char* f) { return X.LoadRaised3DImage(f, "", VX_HANDLE(g_parent), 0, 0); }},
      {"VXLoadImageX", [](const char* f) { return X.LoadImageX(f, "", 0, 0); }},
      {"VXCreateBitmapButton", [](const char* f) { return X.CreateBitmapButton(f, "", VX_HANDLE(g_parent), 0, 0, 10, 10); }},
      {"VXLoadZoomedImage", [](const char* f) { return X.LoadZoomedImage(f, "", VX_HANDLE(g_parent), 0, 0, 50); }},
      {"VXLoadSunkenZoomedImage", [](const char* f) { return X.LoadSunkenZoomedImage(f, "", VX_HANDLE(g_parent), 0, 0, 50); }},
      {"VXLoadRaisedZoomedImage", [](const char* f) { return X.LoadRaisedZoomedImage(f, "", VX_HANDLE(g_parent), 0, 0, 50); }},
      {"VXLoadZoomedImageX", [](const char* f) { return X.LoadZoomedImageX(f, "", 50); }},
      {"VXGetDimensions", [](const char* f) { return X.GetDimensions(f, ""); }},
      {"VXSaveImageX", [](const char* f) { return X.SaveImageX(f, (g_out + "never.bmp").c_str(), ""); }},
  };
}

void TestRefusedNames() {
  Section("refused names and the modal message");
  // Files that exist but are refused by their name, and names of nothing.
  const Picture tiny = Pattern(4, 3);
  // BMP content under a .png name: the name alone refuses it.
  WriteFileBytes(g_fixtures + "Foto.png", Bmp24(tiny));
  WriteFileBytes(g_fixtures + "Foto.jfif", Bmp24(tiny));
  CreateDirectoryA((g_fixtures + "a.b").c_str(), nullptr);
  // The last dot lies in the folder name, so the file itself has no extension.
  WriteFileBytes(g_fixtures + "a.b\\file", Bmp24(tiny));
  // A folder whose name ends in .bmp.
  CreateDirectoryA((g_fixtures + "folder.bmp").c_str(), nullptr);
  struct Refused {
    std::string name;
    bool null;
    const char* why;
  } refused[] = {
      {"", true, "null pointer"},
      {"", false, "empty name"},
      {g_fixtures + "Foto.png", false, "existing .png"},
      {g_fixtures + "Foto.jfif", false, "existing .jfif"},
      {g_fixtures + "a.b\\file", false, "last dot in a directory"},
      {g_fixtures + "folder.bmp", false, "a directory"},
      {g_fixtures + "missing.bmp", false, "missing .bmp"},
      {g_fixtures + "Nicht da\\Bild\xE4 gro\xDF.Jpg", false, "missing, non-ASCII letters"},
  };
  for (const Refused& c : refused) {
    const int before = ChildCount(g_parent);
    // The null case passes a null pointer; its expected message has an empty name part.
    const int32_t r = X.LoadImage(c.null ? nullptr : c.name.c_str(), "", VX_HANDLE(g_parent), 0, 0);
    CHECK_MSG(r == -1, Format("%s: result %d", c.why, r));
    // A refused name creates no control.
    CHECK_EQ(ChildCount(g_parent), before);
    CheckRefusalDialog(TakeDialogs(), c.name, c.why);
  }
  // Every box has closed by now, so the host window must be enabled again.
  CHECK(IsWindowEnabled(g_parent));

  // Every export that takes a file name shows the message and returns -1.
  const std::string bad = g_fixtures + "Foto.png";
  // The same refusal must come from each of the 13 exports.
  for (const NameCall& e : FileTakingExports()) {
    const int32_t r = e.call(bad.c_str());
    CHECK_MSG(r == -1, Format("%s: result %d", e.name, r));
    CheckRefusalDialog(TakeDialogs(), bad, e.name);
  }
  CHECK(!FileExistsA(g_out + "never.bmp"));
}

void TestAcceptedNamesAndFailures() {
  Section("accepted names, unreadable files");
  // An upper-case extension is accepted.
  const Picture p = Pattern(9, 4);
  WriteFileBytes(g_fixtures + "UPPER.BMP", Bmp24(p));
  // The extension check ignores case and shows no box.
  CHECK_EQ(X.GetDimensions((g_fixtures + "UPPER.BMP").c_str(), ""), 9 + 65536 * 4);
  CHECK(TakeDialogs().empty());

  // Accepted names whose files decode to nothing or fail to decode: -1
  // without a message, and nothing left behind.
  std::vector<std::uint8_t> truncated = Bmp24(Pattern(50, 50));
  // 300 bytes of a 50 by 50 file that needs 54 + 152 * 50 = 7654.
  truncated.resize(300);
  WriteFileBytes(g_fixtures + "truncated.bmp", truncated);
  WriteFileBytes(g_fixtures + "picture.rle", Bmp24(p));
  std::vector<std::uint8_t> garbage(100, 0x47);
  WriteFileBytes(g_fixtures + "garbage.tif", garbage);
  const char* files[] = {"truncated.bmp", "picture.rle", "garbage.tif"};
  // 3 files times 13 exports, 39 calls; unlike refused names these fail silently.
  for (const char* f : files) {
    for (const NameCall& e : FileTakingExports()) {
      const int before = ChildCount(g_parent);
      const int32_t r = e.call((g_fixtures + f).c_str());
      CHECK_MSG(r == -1, Format("%s(%s): result %d", e.name, f, r));
      CHECK_MSG(ChildCount(g_parent) == before, Format("%s(%s) left a window", e.name, f));
      CHECK_MSG(TakeDialogs().empty(), Format("%s(%s) showed a message", e.name, f));
    }
  }
  CHECK(!FileExistsA(g_out + "never.bmp"));
  // Failed decodes must also leave nothing in the temporary directory.
  const std::vector<std::string> left = TempLeftovers();
  CHECK_MSG(left.empty(), Format("temporary files left after failed decodes: %s", left.empty() ? "" : left[0].c_str()));
}

void TestConversions() {
  Section("VXSaveImageX conversions");
  struct Target {
    const char* ext;
    // .gif and .xyz still return 1 but leave no file.
    bool written;
    bool lossless;  // read back through the library and compared exactly
  } targets[] = {
      {".bmp", true, true},  {".pcx", true, true},  {".tga", true, true},  {".tif", true, true},
      {".jpg", true, false}, {".jpeg", true, false}, {".gif", false, false}, {".xyz", false, false},
  };
  // 101 by 75 like g_odd, so the JPEG read-back's size check below holds for both sources.
  Fixture smooth{g_fixtures + "smooth.bmp", Smooth(101, 75)};
  WriteFileBytes(smooth.path, Bmp24(smooth.pic));
  for (const Target& t : targets) {
    const std::string out = g_out + "converted" + t.ext;
    // Deleted first, so the existence check reflects only this call.
    DeleteFileA(out.c_str());
    // Lossy targets start from a smooth picture, so that the read-back can be
    // held to a tight tolerance.
    const Fixture& src = t.lossless ? g_odd : smooth;
    const int32_t r = X.SaveImageX(src.path.c_str(), out.c_str(), "");
    CHECK_MSG(r == 1, Format("to %s: result %d", t.ext, r));
    CHECK_MSG(FileExistsA(out) == t.written, Format("to %s: file %s", t.ext, FileExistsA(out) ? "written" : "missing"));
    if (!t.written || !FileExistsA(out)) continue;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(out);
    // The BMP written must be a plain 24-bit file matching the source exactly.
    if (std::strcmp(t.ext, ".bmp") == 0) {
      const Bmp24File f = ParseBmp24(bytes);
      CHECK_MSG(f.ok, "the BMP written is not a 24-bit BMP");
      CHECK_MSG(Compare(f.pic, g_odd.pic).empty(), Compare(f.pic, g_odd.pic));
    }
    if (t.lossless) {
      const int32_t h = X.LoadImageX(out.c_str(), "", 0, 0);
      const std::string diff = Compare(ReadHandle(AsBitmap(h)), g_odd.pic);
      CHECK_MSG(diff.empty(), Format("%s read back: %s", t.ext, diff.c_str()));
      if (h != -1 && h != 0) DeleteObject(AsBitmap(h));
    } else {
      // FF D8 is the JPEG start-of-image marker.
      CHECK_MSG(bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8, Format("%s: no JPEG start marker", t.ext));
      if (std::strcmp(t.ext, ".jpg") == 0) {
        CHECK_EQ(X.GetDimensions(out.c_str(), ""), 101 + 65536 * 75);
        const int32_t h = X.LoadImageX(out.c_str(), "", 0, 0);
        const std::string diff = Compare(ReadHandle(AsBitmap(h)), smooth.pic, 12);
        CHECK_MSG(diff.empty(), Format(".jpg read back: %s", diff.c_str()));
        if (h != -1 && h != 0) DeleteObject(AsBitmap(h));
      }
    }
  }
  CHECK(TakeDialogs().empty());
  // A destination that cannot be written: the failure is reported, not thrown.
  CHECK_EQ(X.SaveImageX(g_odd.path.c_str(), (g_out + "no such dir\\x.bmp").c_str(), ""), -1);
}

// The JPEG marker facts the tests look at.
struct JpegFacts {
  bool ok = false;
  int sof = -1;         // 0xC0 baseline, 0xC2 progressive, ...
  int components = -1;
  // The whole DQT segments, markers included, so quality settings can be compared byte for byte.
  std::vector<std::uint8_t> dqt;  // all quantisation table segments
};

// Walks the segments after the start marker until SOS, where the coded data begins; each length
// counts its own two bytes but not the marker, so the next segment starts at i + 2 + len.
JpegFacts ParseJpeg(const std::vector<std::uint8_t>& b) {
  JpegFacts f;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return f;
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return f;
    const int marker = b[i + 1];
    const std::size_t len = (b[i + 2] << 8) | b[i + 3];
    if (marker == 0xDA) break;
    if (i + 2 + len > b.size()) return f;
    // Frame headers are C0 to CF except C4, C8 and CC; the component count sits 9 bytes in: marker
    // 2, length 2, precision 1, height 2, width 2.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      f.sof = marker;
      f.components = b[i + 9];
    }
    if (marker == 0xDB) f.dqt.insert(f.dqt.end(), b.begin() + i, b.begin() + i + 2 + len);
    i += 2 + len;
  }
  // Only a frame header seen before SOS makes the file count as parsed.
  f.ok = f.sof != -1;
  return f;
}

void TestSaveDCImage() {
  Section("VXSaveDCImageX");
  const Picture pic = Pattern(37, 23);
  const HandleKind kinds[] = {HandleKind::Dib1,         HandleKind::Dib4,          HandleKind::Dib8,
                              HandleKind::Dib16_555,    HandleKind::Dib16_565,     HandleKind::Dib24TopDown,
                              HandleKind::Dib32BottomUp, HandleKind::Ddb,          HandleKind::MonoDdb};
  for (HandleKind kind : kinds) {
    // What the system itself reads from the handle is the expected picture.
    const HBITMAP h = MakeHandle(kind, pic);
    CHECK_MSG(h != nullptr, Format("cannot make a %s", KindName(kind)));
    if (!h) continue;
    // Read before the call, because the library destroys the handle it is given.
    const Picture want = ReadHandle(h);
    const std::string out = g_out + "dc.bmp";
    DeleteFileA(out.c_str());
    // The arguments after the handle are grey, smooth, progressive and quality, as RunEffect and
    // the save lambda below pass them too.
    const int32_t r = X.SaveDCImageX(out.c_str(), "", VX_HANDLE(h), 0, 0, 0, 90);
    CHECK_MSG(r == 1, Format("%s: result %d", KindName(kind), r));
    CHECK_MSG(!HandleAlive(h), Format("%s: the handle was not destroyed", KindName(kind)));
    const Bmp24File f = ParseBmp24(ReadFileBytes(out));
    CHECK_MSG(f.ok, Format("%s: no 24-bit BMP written (%d bits)", KindName(kind), f.bitCount));
    const std::string diff = Compare(f.pic, want);
    CHECK_MSG(diff.empty(), Format("%s: %s", KindName(kind), diff.c_str()));
  }

  // A 16-colour handle becomes a 24-bit file in every format.
  {
    const HBITMAP probe = MakeHandle(HandleKind::Dib4, pic);
    // A separate probe gives the expected picture, since every save consumes its own handle.
    const Picture want = ReadHandle(probe);
    DeleteObject(probe);
    const char* exts[] = {".tga", ".pcx", ".tif", ".jpg"};
    for (const char* ext : exts) {
      const std::string out = g_out + "dc4" + ext;
      DeleteFileA(out.c_str());
      const HBITMAP h = MakeHandle(HandleKind::Dib4, pic);
      CHECK_EQ(X.SaveDCImageX(out.c_str(), "", VX_HANDLE(h), 0, 0, 0, 90), 1);
      CHECK(!HandleAlive(h));
      const std::vector<std::uint8_t> b = ReadFileBytes(out);
      CHECK_MSG(!b.empty(), Format("%s: nothing written", ext));
      // Files shorter than 128 bytes get no header checks.
      if (b.size() < 128) continue;
      if (std::strcmp(ext, ".tga") == 0) {
        CHECK_EQ(b[2], 2);    // uncompressed true colour
        CHECK_EQ(b[16], 24);  // bits per pixel
      } else if (std::strcmp(ext, ".pcx") == 0) {
        CHECK_EQ(b[3], 8);   // bits per pixel and plane
        CHECK_EQ(b[65], 3);  // three planes
      } else if (std::strcmp(ext, ".tif") == 0) {
        // SamplesPerPixel (277) is 3.
        const bool le = b[0] == 'I';
        auto u16 = [&](std::size_t at) { return le ? (b[at] | (b[at + 1] << 8)) : ((b[at] << 8) | b[at + 1]); };
        auto u32 = [&](std::size_t at) {
          return le ? GetLE32(b, at) : (static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
        };
        // The first directory's offset is at byte 4; each 12-byte entry follows a 2-byte count,
        // and a SHORT value sits 8 bytes into its entry.
        const std::uint32_t ifd = u32(4);
        int spp = -1;
        if (ifd + 2 < b.size()) {
          const int n = u16(ifd);
          for (int k = 0; k < n && ifd + 2 + 12 * k + 12 <= b.size(); ++k) {
            const std::size_t e = ifd + 2 + 12 * k;
            if (u16(e) == 277) spp = u16(e + 8);
          }
        }
        CHECK_EQ(spp, 3);
      } else {
        const JpegFacts j = ParseJpeg(b);
        CHECK(j.ok && j.components == 3);
      }
      // JPEG is lossy, so only the other formats are compared after reading back.
      if (std::strcmp(ext, ".jpg") != 0) {
        const int32_t back = X.LoadImageX(out.c_str(), "", 0, 0);
        const std::string diff = Compare(ReadHandle(AsBitmap(back)), want);
        CHECK_MSG(diff.empty(), Format("%s read back: %s", ext, diff.c_str()));
        if (back != -1 && back != 0) DeleteObject(AsBitmap(back));
      }
    }
  }

  // JPEG settings: the low byte of each flag counts.
  {
    auto save = [&](const char* name, int32_t grey, int32_t smooth, int32_t progressive, int32_t quality) {
      const std::string out = g_out + name;
      DeleteFileA(out.c_str());
      const HBITMAP h = MakeHandle(HandleKind::Dib24TopDown, pic);
      CHECK_EQ(X.SaveDCImageX(out.c_str(), "", VX_HANDLE(h), grey, smooth, progressive, quality), 1);
      CHECK(!HandleAlive(h));
      return ReadFileBytes(out);
    };
    const std::vector<std::uint8_t> q44 = save("q44.jpg", 0, 0, 0, 44);
    // 300 has low byte 44, so it must give the same file as quality 44.
    const std::vector<std::uint8_t> q300 = save("q300.jpg", 0, 0, 0, 300);
    const std::vector<std::uint8_t> q90 = save("q90.jpg", 0, 0, 0, 90);
    const std::vector<std::uint8_t> q90s = save("q90s.jpg", 0, 1, 0, 90);
    // Quality 0 must give the same file as quality 1.
    const std::vector<std::uint8_t> q0 = save("q0.jpg", 0, 0, 0, 0);
    const std::vector<std::uint8_t> q1 = save("q1.jpg", 0, 0, 0, 1);
    const std::vector<std::uint8_t> grey = save("grey.jpg", 1, 0, 0, 90);
    // 256 has low byte 0, so the file stays in colour; 0x100 below likewise gives a baseline file.
    const std::vector<std::uint8_t> grey256 = save("grey256.jpg", 256, 0, 0, 90);
    const std::vector<std::uint8_t> prog = save("prog.jpg", 0, 0, 1, 90);
    const std::vector<std::uint8_t> prog256 = save("prog256.jpg", 0, 0, 0x100, 90);
    CHECK_MSG(!q44.empty() && q300 == q44, "quality 300 is not quality 44");
    CHECK_MSG(!q90.empty() && ParseJpeg(q90).dqt != ParseJpeg(q44).dqt, "quality 90 and 44 give the same tables");
    CHECK_MSG(!q1.empty() && q0 == q1, "quality 0 is not quality 1");
    // The smoothing flag must not change the bytes.
    CHECK_MSG(!q90s.empty() && q90s == q90, "the smoothing flag changed the file");
    CHECK_EQ(ParseJpeg(q90).sof, 0xC0);
    CHECK_EQ(ParseJpeg(q90).components, 3);
    CHECK_EQ(ParseJpeg(grey).components, 1);
    CHECK_EQ(ParseJpeg(grey256).components, 3);
    CHECK_EQ(ParseJpeg(prog).sof, 0xC2);
    CHECK_EQ(ParseJpeg(prog256).sof, 0xC0);
  }

  // Names that select no writer: nothing written, 1, and the handle is gone.
  {
    // .jpeg selects no writer here, although VXSaveImageX writes .jpeg files in TestConversions.
    const char* names[] = {"nothing.jpeg", "nothing.gif", "nothing"};
    for (const char* n : names) {
      const std::string out = g_out + n;
      const HBITMAP h = MakeHandle(HandleKind::Dib8, pic);
      CHECK_EQ(X.SaveDCImageX(out.c_str(), "", VX_HANDLE(h), 0, 0, 0, 90), 1);
      CHECK_MSG(!HandleAlive(h), Format("%s: handle not destroyed", n));
      CHECK_MSG(!FileExistsA(out), Format("%s: a file was written", n));
    }
  }

  // Failures are reported as -1; a bitmap handle is still taken over, and a
  // handle that is no bitmap is left alone.
  {
    const HBITMAP h = MakeHandle(HandleKind::Dib24TopDown, pic);
    // An unwritable destination still destroys the bitmap handle.
    CHECK_EQ(X.SaveDCImageX((g_out + "no such dir\\x.bmp").c_str(), "", VX_HANDLE(h), 0, 0, 0, 90), -1);
    CHECK(!HandleAlive(h));
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    // A handle that is no bitmap gives -1, writes nothing, and stays alive for the caller to
    // delete.
    CHECK_EQ(X.SaveDCImageX((g_out + "pen.bmp").c_str(), "", VX_HANDLE(reinterpret_cast<HBITMAP>(pen)), 0, 0, 0, 90), -1);
    CHECK_MSG(GetObjectType(pen) == OBJ_PEN, "a pen handle was deleted");
    CHECK(!FileExistsA(g_out + "pen.bmp"));
    DeleteObject(pen);
    // A null handle gives -1 too.
    CHECK_EQ(X.SaveDCImageX((g_out + "null.bmp").c_str(), "", VX_HANDLE(nullptr), 0, 0, 0, 90), -1);
  }
  CHECK(TakeDialogs().empty());
}

// Builds a 24-bit top-down handle of src, runs the effect, requires result 1 and the handle
// destroyed, and returns the BMP written; a missing or unparsable file gives an empty picture.
Picture RunEffect(const char* name, const std::function<int32_t(const char*, HBITMAP)>& call, const Picture& src,
                  const char* fileName = "effect.bmp") {
  const std::string out = g_out + fileName;
  DeleteFileA(out.c_str());
  const HBITMAP h = MakeHandle(HandleKind::Dib24TopDown, src);
  const int32_t r = call(out.c_str(), h);
  CHECK_MSG(r == 1, Format("%s: result %d", name, r));
  CHECK_MSG(!HandleAlive(h), Format("%s: the handle was not destroyed", name));
  const Bmp24File f = ParseBmp24(ReadFileBytes(out));
  CHECK_MSG(f.ok, Format("%s: no 24-bit BMP file written", name));
  return f.pic;
}

void TestEffects() {
  Section("effects");
  {
    Picture src{3, 1, {Rgb(255, 0, 0), Rgb(10, 20, 30), Rgb(0, 0, 0)}};
    const Picture got = RunEffect("VXGrayScale", [](const char* f, HBITMAP h) { return X.GrayScale(0, f, VX_HANDLE(h)); }, src);
    const Picture want{3, 1, {Rgb(127, 127, 127), Rgb(20, 20, 20), Rgb(0, 0, 0)}};
    CHECK_MSG(Compare(got, want).empty(), "VXGrayScale: " + Compare(got, want));
  }
  {
    Picture src{2, 1, {Rgb(10, 20, 30), Rgb(255, 0, 128)}};
    // With 7 rather than 0 as the first argument the result must still be the plain negative.
    const Picture got = RunEffect("VXNegativ", [](const char* f, HBITMAP h) { return X.Negativ(7, f, VX_HANDLE(h)); }, src);
    const Picture want{2, 1, {Rgb(245, 235, 225), Rgb(0, 255, 127)}};
    CHECK_MSG(Compare(got, want).empty(), "VXNegativ: " + Compare(got, want));
  }
  {
    // Exponent 2 from the integer argument; a ".jpg" name still gets a BMP file.
    Picture src{5, 1, {Rgb(1, 1, 1), Rgb(64, 64, 64), Rgb(128, 128, 128), Rgb(200, 200, 200), Rgb(255, 255, 255)}};
    const Picture got = RunEffect("VXGamma", [](const char* f, HBITMAP h) { return X.Gamma(0, f, VX_HANDLE(h), 2); }, src, "gamma.jpg");
    // Each expected value equals v * v / 255 rounded to nearest: 200 gives 156.9, so 157; 64 gives
    // 16.06, so 16.
    const Picture want{5, 1, {Rgb(0, 0, 0), Rgb(16, 16, 16), Rgb(64, 64, 64), Rgb(157, 157, 157), Rgb(255, 255, 255)}};
    CHECK_MSG(Compare(got, want).empty(), "VXGamma: " + Compare(got, want));
    // Exponent 1 must return the picture unchanged.
    const Picture one = RunEffect("VXGamma", [](const char* f, HBITMAP h) { return X.Gamma(0, f, VX_HANDLE(h), 1); }, Pattern(17, 9));
    CHECK_MSG(Compare(one, Pattern(17, 9)).empty(), "VXGamma 1: " + Compare(one, Pattern(17, 9)));
  }
  {
    // Amounts 0 and 1 copy exactly, last row and column included.
    const Picture src = Pattern(23, 11);
    for (int amount : {0, 1}) {
      const Picture got = RunEffect("VXSpray", [amount](const char* f, HBITMAP h) { return X.Spray(0, f, VX_HANDLE(h), amount); }, src);
      CHECK_MSG(Compare(got, src).empty(), Format("VXSpray %d: %s", amount, Compare(got, src).c_str()));
    }
    // A real spray keeps the size and only moves pixels by at most the amount.
    const Picture got = RunEffect("VXSpray", [](const char* f, HBITMAP h) { return X.Spray(0, f, VX_HANDLE(h), 3); }, src);
    // Only the size of the sprayed picture is checked.
    CHECK(got.width == 23 && got.height == 11);
  }
  {
    const Picture src = Pattern(100, 100);
    const Picture got = RunEffect("VXFisheye", [](const char* f, HBITMAP h) { return X.Fisheye(0, f, VX_HANDLE(h), 1); }, src);
    if (got.width == 100 && got.height == 100) {
      // The centre stays put, 10 pixels to its right shows the source 5 pixels to its right, the
      // middle of the top edge is unchanged, and the corner is black.
      CHECK_EQ(got.At(50, 50), src.At(50, 50));
      CHECK_EQ(got.At(60, 50), src.At(55, 50));
      CHECK_EQ(got.At(50, 0), src.At(50, 0));
      CHECK_EQ(got.At(0, 0), 0);
    } else {
      CHECK_MSG(false, Format("VXFisheye: %dx%d", got.width, got.height));
    }
  }
  {
    // Failures: -1; the bitmap handle is taken over all the same.
    const HBITMAP h = MakeHandle(HandleKind::Dib24TopDown, Pattern(4, 4));
    // A failure still destroys the bitmap handle, as for VXSaveDCImageX.
    CHECK_EQ(X.Negativ(0, (g_out + "no such dir\\n.bmp").c_str(), VX_HANDLE(h)), -1);
    CHECK(!HandleAlive(h));
    const HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    CHECK_EQ(X.GrayScale(0, (g_out + "pen.bmp").c_str(), VX_HANDLE(reinterpret_cast<HBITMAP>(pen))), -1);
    CHECK(GetObjectType(pen) == OBJ_PEN);
    DeleteObject(pen);
  }
  CHECK(TakeDialogs().empty());
}

void TestSamples() {
  Section("sample files of every readable format");
  // The samples directory comes from the second command-line argument.
  if (g_samples.empty()) {
    CHECK_MSG(false, "no samples directory given");
    return;
  }
  struct Sample {
    const char* file;
    int width, height;
  } samples[] = {
      {"bmp_rgb24_wheel.bmp", 80, 60},      {"bmp_rle8_stripes.bmp", 64, 48},   {"bmp_os2_xor.bmp", 96, 64},
      {"jpg_colour_wheel.jpg", 80, 60},     {"jpg_progressive_xor.jpg", 96, 64}, {"jpg_grey_rings.jpg", 100, 80},
      {"gif_stripes.gif", 64, 48},          {"gif_interlaced_rings.gif", 100, 80}, {"pcx_rgb24_rings.pcx", 100, 80},
      {"pcx_pal8_stripes.pcx", 64, 48},     {"tga_rle_wheel.tga", 80, 60},      {"tga_cmap_stripes.tga", 64, 48},
      {"tif_rgb_wheel.tif", 80, 60},        {"tif_packbits_be_xor.tif", 96, 64}, {"tif_cmyk_wheel.tif", 80, 60},
      {"pcd_landscape_rings.pcd", 768, 512},
  };
  for (const Sample& s : samples) {
    const std::string path = g_samples + s.file;
    const int32_t dims = X.GetDimensions(path.c_str(), "");
    // The failure message splits the packed result back into its low and high 16 bits.
    CHECK_MSG(dims == s.width + 65536 * s.height,
              Format("%s: VXGetDimensions %d (%dx%d), expected %dx%d", s.file, dims, dims & 0xFFFF, (dims >> 16) & 0xFFFF,
                     s.width, s.height));
  }
  // Lossless formats of the same picture decode to the same pixels.
  const struct {
    const char* file;
    const char* reference;
  } same[] = {{"tif_rgb_wheel.tif", "bmp_rgb24_wheel.bmp"},
              {"tga_rle_wheel.tga", "bmp_rgb24_wheel.bmp"},
              {"tif_packbits_be_xor.tif", "bmp_os2_xor.bmp"}};
  for (const auto& s : same) {
    // Each reference is decoded by the library as well; both handles are deleted afterwards.
    const int32_t ref = X.LoadImageX((g_samples + s.reference).c_str(), "", 0, 0);
    const int32_t h = X.LoadImageX((g_samples + s.file).c_str(), "", 0, 0);
    const std::string diff = Compare(ReadHandle(AsBitmap(h)), ReadHandle(AsBitmap(ref)));
    CHECK_MSG(diff.empty(), Format("%s vs %s: %s", s.file, s.reference, diff.c_str()));
    if (h != -1 && h != 0) DeleteObject(AsBitmap(h));
    if (ref != -1 && ref != 0) DeleteObject(AsBitmap(ref));
  }
  // A metafile plays at about its own size.
  const int32_t wmf = X.GetDimensions((g_samples + "wmf_two_shapes.wmf").c_str(), "");
  // The metafile's size may be off by up to 8 pixels on each axis from 160 by 100.
  CHECK_MSG(wmf != -1 && std::abs((wmf & 0xFFFF) - 160) <= 8 && std::abs(((wmf >> 16) & 0xFFFF) - 100) <= 8,
            Format("wmf_two_shapes.wmf: %d", wmf));
  CHECK(TakeDialogs().empty());
}

void TestNoTemporaryFilesLeft() {
  Section("temporary files");
  // A final sweep after all other sections, failed calls included.
  const std::vector<std::string> left = TempLeftovers();
  for (const std::string& f : left) CHECK_MSG(false, "left behind: " + f);
  CHECK(left.empty());
}

// A read-only file is refused as the system's own copy refuses it (CopyFile
// fails with ERROR_ACCESS_DENIED): -1, the file as it was, nothing left beside
// it; a bitmap handle is still taken over. (Wine run as root lets its own
// copy write such a file, so the system is not asked here.)
void TestReadOnlyDestinations() {
  Section("read-only destinations");
  const Picture pic = Pattern(12, 7);
  const std::vector<std::uint8_t> old = {'r', 'e', 'a', 'd', ' ', 'o', 'n', 'l', 'y'};
  struct Road {
    const char* label;
    const char* name;
    std::function<int32_t(const char*, HBITMAP)> save;
    bool takesHandle;
  } roads[] = {
      {"VXSaveImageX to BMP", "ro.bmp", [](const char* d, HBITMAP) { return X.SaveImageX(g_odd.path.c_str(), d, ""); }, false},
      {"VXSaveImageX to TIFF", "ro.tif", [](const char* d, HBITMAP) { return X.SaveImageX(g_odd.path.c_str(), d, ""); }, false},
      {"VXSaveDCImageX to TGA", "ro.tga", [](const char* d, HBITMAP h) { return X.SaveDCImageX(d, "", VX_HANDLE(h), 0, 0, 0, 90); }, true},
      {"VXNegativ", "ro_neg.bmp", [](const char* d, HBITMAP h) { return X.Negativ(0, d, VX_HANDLE(h)); }, true},
  };
  for (const Road& road : roads) {
    const std::string dest = g_out + road.name;
    // Clears any attribute left from an earlier run so that the old file can be deleted.
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(dest.c_str());
    CHECK(WriteFileBytes(dest, old));
    CHECK(SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY));
    // Only the roads that take a handle get one; the others pass null.
    const HBITMAP h = road.takesHandle ? MakeHandle(HandleKind::Dib24TopDown, pic) : nullptr;
    const int32_t r = road.save(dest.c_str(), h);
    CHECK_MSG(r == -1, Format("%s over a read-only file: result %d", road.label, r));
    CHECK_MSG(ReadFileBytes(dest) == old, Format("%s: the read-only file changed", road.label));
    const DWORD attr = GetFileAttributesA(dest.c_str());
    CHECK_MSG(attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY),
              Format("%s: the file lost its read-only attribute", road.label));
    if (road.takesHandle) CHECK_MSG(!HandleAlive(h), Format("%s: the handle was not destroyed", road.label));
    WIN32_FIND_DATAA data;
    // The search is beside the destination, in g_out, not in the temporary directory.
    HANDLE found = FindFirstFileA((g_out + "~VB*").c_str(), &data);
    CHECK_MSG(found == INVALID_HANDLE_VALUE, Format("%s left %s beside the file", road.label,
                                                    found == INVALID_HANDLE_VALUE ? "" : data.cFileName));
    if (found != INVALID_HANDLE_VALUE) FindClose(found);
    // The same file once it is writable again: replaced.
    SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
    const HBITMAP again = road.takesHandle ? MakeHandle(HandleKind::Dib24TopDown, pic) : nullptr;
    // Made writable again, the same destination must be replaced with a result of 1.
    CHECK_MSG(road.save(dest.c_str(), again) == 1, Format("%s over the writable file failed", road.label));
    CHECK_MSG(ReadFileBytes(dest) != old, Format("%s: the writable file was not replaced", road.label));
    DeleteFileA(dest.c_str());
  }
  CHECK(TakeDialogs().empty());
}

// What the host's message handler received.
struct Delivered {
  int count = 0;
  std::string text, caption, raw;
  void* user = nullptr;
  DWORD thread = 0;
};
// Reset before the silent calls, so its count shows whether the handler was still called.
Delivered g_delivered;

// VXAPI: __stdcall in the 32-bit DLL, as velbix.h declares the handler.
void VXAPI RecordMessage(const char* text, const char* caption, const char* raw, uint32_t length, void* user) {
  ++g_delivered.count;
  g_delivered.text = text ? text : "(null)";
  g_delivered.caption = caption ? caption : "(null)";
  g_delivered.raw.assign(raw ? raw : "", raw ? length : 0);
  g_delivered.user = user;
  g_delivered.thread = GetCurrentThreadId();
}

// The UTF-8 form of ANSI text as the system converts it, carriage returns
// read as line ends.
std::string AnsiToUtf8Lines(const std::string& ansi) {
  wchar_t wide[2048] = {};
  // The system's ANSI code page, then each carriage return turned into a line feed, then UTF-8,
  // all within fixed buffers.
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide, 2048);
  for (int i = 0; i < n; ++i)
    if (wide[i] == L'\r') wide[i] = L'\n';
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

struct SilentRun {
  std::vector<int32_t> results;
};

// Runs on its own thread so that the main thread can give up waiting if a box blocks a call.
DWORD WINAPI CallEveryFileExport(void* param) {
  auto* run = static_cast<SilentRun*>(param);
  const std::string missing = g_fixtures + "not there.bmp";
  for (const NameCall& e : FileTakingExports()) run->results.push_back(e.call(missing.c_str()));
  return 0;
}

void TestHostSettings() {
  Section("the host's settings: version, picture budget, message handler");
  {
    const char* version = X.GetVersion();
    // The string must equal the version macros joined with dots.
    const std::string want = Format("%d.%d.%d", VELBIX_VERSION_MAJOR, VELBIX_VERSION_MINOR, VELBIX_VERSION_PATCH);
    CHECK_MSG(version && want == version, Format("VXGetVersion: \"%s\", expected \"%s\"", version ? version : "(null)", want.c_str()));
  }
  {
    // The 29 x 57 fixture is refused one pixel below its size, without a
    // message, and loads again once the default is back.
    const uint32_t before = X.SetMaxPixels(29 * 57 - 1);
    // Each call returns the previous budget; the default is 134217728 pixels.
    CHECK_EQ(before, 134217728u);
    CHECK_EQ(X.LoadImageX(g_small.path.c_str(), "", 0, 0), -1);
    CHECK_EQ(X.GetDimensions(g_small.path.c_str(), ""), -1);
    // The budget is inclusive: 29 * 57 = 1653 loads, 1652 is refused.
    CHECK_EQ(X.SetMaxPixels(29 * 57), 29u * 57u - 1u);
    const int32_t h = X.LoadImageX(g_small.path.c_str(), "", 0, 0);
    CHECK_MSG(h != -1 && h != 0, Format("at exactly its size: %d", h));
    if (h != -1 && h != 0) DeleteObject(AsBitmap(h));
    // 0 restores the default and returns the budget in force, 1653; the second 0 then returns the
    // default.
    CHECK_EQ(X.SetMaxPixels(0), 29u * 57u);
    CHECK_EQ(X.SetMaxPixels(0), 134217728u);
    CHECK(TakeDialogs().empty());
  }
  {
    // A handler gets the message instead of the box, on the calling thread.
    int marker = 0;
    X.SetMessageHandler(RecordMessage, &marker);
    // \xE4 tests the conversion: raw must keep the exact bytes, text must be UTF-8 with line
    // feeds.
    const std::string name = g_fixtures + "Nicht da\\Bild\xE4.Jpg";
    const int before = ChildCount(g_parent);
    const int32_t r = X.LoadImage(name.c_str(), "", VX_HANDLE(g_parent), 0, 0);
    CHECK_EQ(r, -1);
    CHECK_EQ(ChildCount(g_parent), before);
    CHECK_EQ(g_delivered.count, 1);
    CHECK_MSG(g_delivered.raw == ExpectedMessage(name), "raw text: " + Printable(g_delivered.raw));
    CHECK_MSG(g_delivered.text == AnsiToUtf8Lines(ExpectedMessage(name)), "UTF-8 text: " + Printable(g_delivered.text));
    CHECK_MSG(g_delivered.caption == "Fehler", "caption: " + g_delivered.caption);
    CHECK(g_delivered.user == &marker);
    // The handler runs synchronously on the thread that made the call.
    CHECK(g_delivered.thread == GetCurrentThreadId());
    CHECK(TakeDialogs().empty());
  }
  {
    // Turned off: no box, -1 at once from every export that takes a file.
    // The watcher leaves boxes alone meanwhile, so a box would hold the
    // calling thread until the wait below gives up.
    X.SetMessageHandler(nullptr, nullptr);
    g_delivered = Delivered{};
    // While paused the watcher closes no box, so a box would block the worker until the wait below
    // times out.
    InterlockedExchange(&g_pauseWatcher, 1);
    SilentRun run;
    const DWORD start = GetTickCount();
    HANDLE worker = CreateThread(nullptr, 0, CallEveryFileExport, &run, 0, nullptr);
    const DWORD waited = WaitForSingleObject(worker, 10000);
    const DWORD elapsed = GetTickCount() - start;
    InterlockedExchange(&g_pauseWatcher, 0);
    CHECK_MSG(waited == WAIT_OBJECT_0, "a call with the message turned off did not return (a box is up?)");
    // Unpaused, the watcher closes the box and the worker can finish.
    if (waited != WAIT_OBJECT_0) WaitForSingleObject(worker, 10000);  // the watcher closes the box now
    CloseHandle(worker);
    CHECK_MSG(elapsed < 5000, Format("the calls took %lu ms", elapsed));
    // One result per file-taking export, 13 in all.
    CHECK_EQ(static_cast<int>(run.results.size()), static_cast<int>(FileTakingExports().size()));
    for (std::size_t i = 0; i < run.results.size(); ++i)
      CHECK_MSG(run.results[i] == -1, Format("%s: result %d", FileTakingExports()[i].name, run.results[i]));
    CHECK_MSG(TakeDialogs().empty(), "a message box appeared with the message turned off");
    CHECK_EQ(g_delivered.count, 0);
  }
}

// The host window only needs default handling.
LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, msg, wp, lp); }

std::string WithSlash(std::string dir) {
  // Appends a backslash unless the path already ends in one of the two separators; an empty path
  // stays empty.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so every line is out before a TerminateProcess.
  setvbuf(stdout, nullptr, _IONBF, 0);
  std::string dllPath = argc > 1 ? argv[1] : "Velbix.dll";
  g_samples = argc > 2 ? WithSlash(argv[2]) : std::string();
  // The watchdog's limit in seconds from the third argument, 300 by default; 0 or a non-number
  // ends the run at once.
  const DWORD limit = argc > 3 ? static_cast<DWORD>(std::atoi(argv[3])) : 300;
  // The thread handle is closed at once; the thread keeps running.
  CloseHandle(CreateThread(nullptr, 0, WatchdogThread, reinterpret_cast<void*>(static_cast<std::uintptr_t>(limit)), 0, nullptr));

  // A scratch tree of our own; the library's temporary directory is inside it
  // so that leftovers are ours alone to find.
  char tmp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, tmp);
  // One scratch tree per process id, emptied first in case an earlier run left it behind.
  g_base = Format("%svxhost_%lu\\", tmp, GetCurrentProcessId());
  RemoveTree(g_base);
  CreateDirectoryA(g_base.c_str(), nullptr);
  g_fixtures = g_base + "fixtures\\";
  g_out = g_base + "out\\";
  g_temp = g_base + "temp\\";
  CreateDirectoryA(g_fixtures.c_str(), nullptr);
  CreateDirectoryA(g_out.c_str(), nullptr);
  CreateDirectoryA(g_temp.c_str(), nullptr);
  // Both variables point into the scratch tree so that GetTempPathA, and with it the library, uses
  // g_temp.
  SetEnvironmentVariableA("TMP", g_temp.c_str());
  SetEnvironmentVariableA("TEMP", g_temp.c_str());
  char check[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, check);
  // A different answer is only noted; the leftover checks then look in a folder the library may
  // not use.
  if (g_temp != check) std::printf("note: temporary directory is %s, not %s\n", check, g_temp.c_str());

  InitializeCriticalSection(&g_lock);
  WNDCLASSA wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VelbixTestHost";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  RegisterClassA(&wc);
  g_parent = CreateWindowExA(0, "VelbixTestHost", "Velbix host tests", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500,
                             nullptr, nullptr, wc.hInstance, nullptr);
  // The watcher starts before the DLL is loaded, so any box is closed from the first call on.
  HANDLE watcher = CreateThread(nullptr, 0, WatcherThread, nullptr, 0, nullptr);

  g_dll = LoadLibraryA(dllPath.c_str());
  if (!g_dll) {
    std::printf("FAIL: cannot load %s (error %lu)\n", dllPath.c_str(), GetLastError());
    return 2;
  }
  // Fills the struct by position, relying on Exports holding exactly kExportCount pointers in name
  // order.
  void** slots = reinterpret_cast<void**>(&X);
  for (int k = 0; k < kExportCount; ++k) {
    slots[k] = reinterpret_cast<void*>(GetProcAddress(g_dll, kExportNames[k]));
    if (!slots[k]) {
      std::printf("FAIL: %s is not exported\n", kExportNames[k]);
      return 2;
    }
  }

  g_small = MakeBmpFixture("small.bmp", 29, 57);
  g_odd = MakeBmpFixture("odd.bmp", 101, 75);
  g_vga = MakeBmpFixture("vga.bmp", 640, 480);
  // 70000 by 2 is wider than 16 bits can hold, for the VXGetDimensions check.
  g_wide = MakeBmpFixture("wide.bmp", 70000, 2);

  TestExportTable();
  TestStaticControls();
  TestButtons();
  TestZoomAndSizes();
  TestRefusedNames();
  TestAcceptedNamesAndFailures();
  TestConversions();
  TestSaveDCImage();
  TestEffects();
  TestSamples();
  TestReadOnlyDestinations();
  // Last: the message cannot be given back to the box once the host chose.
  TestHostSettings();
  TestNoTemporaryFilesLeft();

  Section("done");
  // Every expected box has been taken by its section, so anything still listed appeared elsewhere.
  std::vector<DialogSeen> stray = TakeDialogs();
  CHECK_MSG(stray.empty(), "message boxes appeared outside the refusal tests");
  // The watcher polls the flag every 20 ms; the wait is bounded at 5 seconds.
  InterlockedExchange(&g_stopWatcher, 1);
  WaitForSingleObject(watcher, 5000);
  CloseHandle(watcher);
  DestroyWindow(g_parent);
  FreeLibrary(g_dll);
  RemoveTree(g_base);

  if (g_failures == 0) std::printf("all host tests passed\n");
  else std::printf("%d failures\n", g_failures);
  // 0 when every check passed, 1 otherwise; setup errors return 2 and the watchdog ends with 3.
  return g_failures == 0 ? 0 : 1;
}
