// Header reading for 'velbix info'. Only the few fixed fields each format
// keeps at the start of the file are read here; GIF frames are counted by the
// library's own GIF container, which walks the blocks.
#include "file_facts.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "GIFImage/GIFContainer.h"
#include "Velbix/pipeline.h"
#include "formats/format_table.h"

namespace velbix::cli {

namespace {

// The first `limit` bytes of the file, and its size.
bool ReadHead(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& head, long& size) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  head.resize(limit);
  head.resize(std::fread(head.data(), 1, limit, f.get()));
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  size = std::ftell(f.get());
  return size >= 0;
}

struct Bytes {
  const std::vector<std::uint8_t>& b;
  bool bigEndian = false;
  bool Has(std::size_t at, std::size_t n) const { return at + n <= b.size(); }
  std::uint32_t U8(std::size_t at) const { return b[at]; }
  std::uint32_t U16(std::size_t at) const {
    return bigEndian ? (b[at] << 8 | b[at + 1]) : (b[at] | b[at + 1] << 8);
  }
  std::uint32_t U32(std::size_t at) const {
    return bigEndian ? (std::uint32_t(U16(at)) << 16 | U16(at + 2)) : (U16(at) | std::uint32_t(U16(at + 2)) << 16);
  }
};

int BitsFor(int colours) {
  int bits = 1;
  while ((1 << bits) < colours && bits < 8) ++bits;
  return bits;
}

void Bmp(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 64, h, size)) return;
  Bytes b{h};
  if (!b.Has(0, 30) || h[0] != 'B' || h[1] != 'M') return;
  const std::uint32_t dataOffset = b.U32(10);
  const std::uint32_t headerSize = b.U32(14);
  if (headerSize == 12) {  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    f.width = static_cast<int>(b.U16(18));
    f.height = static_cast<int>(b.U16(20));
    f.bitsPerPixel = static_cast<int>(b.U16(24));
    f.compression = "none";
    f.detail = "OS/2 header";
    if (f.bitsPerPixel <= 8 && dataOffset > 26) f.paletteEntries = static_cast<int>((dataOffset - 26) / 3);
    if (f.paletteEntries > (1 << f.bitsPerPixel)) f.paletteEntries = 1 << f.bitsPerPixel;
    f.known = true;
    return;
  }
  if (!b.Has(0, 50)) return;
  f.width = static_cast<std::int32_t>(b.U32(18));
  const std::int32_t height = static_cast<std::int32_t>(b.U32(22));
  f.height = height < 0 ? -height : height;
  if (height < 0) f.detail = "top-down";
  f.bitsPerPixel = static_cast<int>(b.U16(28));
  switch (b.U32(30)) {
    case 0: f.compression = "none"; break;
    case 1: f.compression = "RLE8"; break;
    case 2: f.compression = "RLE4"; break;
    case 3: f.compression = "bit fields"; break;
    case 4: f.compression = "JPEG"; break;
    case 5: f.compression = "PNG"; break;
    default: f.compression = "unknown (" + std::to_string(b.U32(30)) + ")";
  }
  const std::uint32_t used = b.U32(46);
  if (f.bitsPerPixel >= 1 && f.bitsPerPixel <= 8)
    f.paletteEntries = used != 0 && used < (1u << f.bitsPerPixel) ? static_cast<int>(used) : 1 << f.bitsPerPixel;
  else
    f.paletteEntries = static_cast<int>(used > 256 ? 0 : used);
  f.known = true;
}

void Jpeg(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 1 << 20, h, size)) return;  // the frame header comes after the tables
  Bytes b{h, true};
  if (!b.Has(0, 4) || h[0] != 0xFF || h[1] != 0xD8) return;
  f.compression = "JPEG";
  for (std::size_t at = 2; b.Has(at, 4);) {
    if (h[at] != 0xFF) return;
    const std::uint8_t marker = h[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = b.U16(at + 2);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && b.Has(at + 4, 6)) {
      const int precision = static_cast<int>(h[at + 4]);
      f.height = static_cast<int>(b.U16(at + 5));
      f.width = static_cast<int>(b.U16(at + 7));
      const int components = static_cast<int>(h[at + 9]);
      f.bitsPerPixel = precision * components;
      static const char* const kKinds[] = {"baseline",    "extended",           "progressive",
                                           "lossless",    nullptr,              "differential",
                                           "differential progressive",          "differential lossless"};
      const int kind = (marker & 0x0F) & 7;
      const char* name = kKinds[kind] ? kKinds[kind] : "";
      f.compression = std::string("JPEG ") + name + ((marker & 0x08) ? ", arithmetic" : "");
      f.detail = components == 1 ? "grey" : components == 3 ? "YCbCr" : components == 4 ? "CMYK" : "";
      f.known = true;
      return;
    }
    if (marker == 0xD9 || marker == 0xDA) return;  // no frame header before the data
    at += 2 + length;
  }
}

void Gif(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 13, h, size)) return;
  Bytes b{h};
  if (!b.Has(0, 13) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return;
  f.width = static_cast<int>(b.U16(6));
  f.height = static_cast<int>(b.U16(8));
  f.compression = "LZW";
  f.detail = std::string(h.begin() + 3, h.begin() + 6);  // 87a or 89a
  const bool global = (h[10] & 0x80) != 0;
  const int globalEntries = global ? 2 << (h[10] & 7) : 0;
  f.paletteEntries = globalEntries;
  f.bitsPerPixel = global ? (h[10] & 7) + 1 : 0;
  f.known = true;
  try {
    EnsureLibraryStarted();
    TGIFImage gif;
    gif.LoadFromFile(path);
    f.frames = gif.FrameCount();
    if (f.frames > 0) {
      const TGIFSubImage* first = gif.Frame(0);
      if (first->HasLocalColorMap()) {
        f.paletteEntries = first->ColorMap().Count();
        f.bitsPerPixel = BitsFor(f.paletteEntries);
        f.detail += ", local palette";
      }
    }
  } catch (const std::exception&) {
    f.frames = 0;  // the blocks could not be walked: the count is unknown
  }
}

void Pcx(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 128, h, size)) return;
  Bytes b{h};
  if (!b.Has(0, 128) || h[0] != 0x0A) return;
  f.width = static_cast<int>(b.U16(8)) - static_cast<int>(b.U16(4)) + 1;
  f.height = static_cast<int>(b.U16(10)) - static_cast<int>(b.U16(6)) + 1;
  const int bits = h[3], planes = h[65];
  f.bitsPerPixel = bits * planes;
  f.compression = h[2] == 1 ? "RLE" : "none";
  f.detail = std::to_string(planes) + (planes == 1 ? " plane" : " planes");
  if (bits == 8 && planes == 1) {
    std::vector<std::uint8_t> all;
    long unused = 0;
    // The 256-colour palette follows the data, after a 12 byte.
    if (size > 128 + 769 && ReadHead(path, static_cast<std::size_t>(size), all, unused) &&
        all[all.size() - 769] == 12)
      f.paletteEntries = 256;
  } else if (f.bitsPerPixel <= 4) {
    f.paletteEntries = 1 << f.bitsPerPixel;  // in the header
  }
  f.known = true;
}

void Tga(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 18, h, size)) return;
  Bytes b{h};
  if (!b.Has(0, 18)) return;
  const int type = h[2];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return;
  f.width = static_cast<int>(b.U16(12));
  f.height = static_cast<int>(b.U16(14));
  f.bitsPerPixel = h[16];
  f.compression = type >= 9 ? "RLE" : "none";
  f.detail = type % 8 == 1 ? "colour-mapped" : type % 8 == 2 ? "true colour" : "grey";
  if (h[1] == 1) f.paletteEntries = static_cast<int>(b.U16(5));
  f.known = true;
}

void Tiff(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 1 << 20, h, size)) return;
  if (h.size() < 8) return;
  Bytes b{h, h[0] == 'M'};
  if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M')) || b.U16(2) != 42) return;
  const std::uint32_t ifd = b.U32(4);
  if (!b.Has(ifd, 2)) return;
  const std::uint32_t count = b.U16(ifd);
  int samples = 1, bitsPerSample = 1, bitsTotal = -1;
  std::uint32_t compression = 1, photometric = ~0u;
  for (std::uint32_t i = 0; i < count && b.Has(ifd + 2 + 12 * i, 12); ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    const std::uint32_t tag = b.U16(e), type = b.U16(e + 2), n = b.U32(e + 4);
    const std::uint32_t value = type == 3 ? b.U16(e + 8) : b.U32(e + 8);
    switch (tag) {
      case 256: f.width = static_cast<int>(value); break;
      case 257: f.height = static_cast<int>(value); break;
      case 258:
        bitsPerSample = static_cast<int>(value);
        if (type == 3 && n > 2 && b.Has(b.U32(e + 8), 2 * n)) {  // the values lie elsewhere
          bitsTotal = 0;
          for (std::uint32_t s = 0; s < n; ++s) bitsTotal += static_cast<int>(b.U16(b.U32(e + 8) + 2 * s));
        } else if (type == 3 && n == 2) {
          bitsTotal = static_cast<int>(b.U16(e + 8) + b.U16(e + 10));
        }
        break;
      case 259: compression = value; break;
      case 262: photometric = value; break;
      case 277: samples = static_cast<int>(value); break;
      case 320: f.paletteEntries = static_cast<int>(n / 3); break;
    }
  }
  f.bitsPerPixel = bitsTotal >= 0 ? bitsTotal : bitsPerSample * samples;
  switch (compression) {
    case 1: f.compression = "none"; break;
    case 2: f.compression = "CCITT RLE"; break;
    case 3: f.compression = "CCITT fax 3"; break;
    case 4: f.compression = "CCITT fax 4"; break;
    case 5: f.compression = "LZW"; break;
    case 6:
    case 7: f.compression = "JPEG"; break;
    case 8:
    case 32946: f.compression = "Deflate"; break;
    case 32773: f.compression = "PackBits"; break;
    default: f.compression = "unknown (" + std::to_string(compression) + ")";
  }
  static const char* const kPhotometric[] = {"white is zero", "black is zero", "RGB", "palette",
                                             "transparency mask", "CMYK", "YCbCr", "", "CIE L*a*b*"};
  if (photometric < 9) f.detail = kPhotometric[photometric];
  f.known = true;
}

void Pcd(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 0, h, size)) return;
  // The base image of an image pack: luma and two half-resolution chroma
  // planes of 8 bits, stored without compression.
  f.width = 768;
  f.height = 512;
  f.bitsPerPixel = 24;
  f.compression = "none";
  f.detail = "base image, YCC";
  f.known = size > 0;
}

void Wmf(const std::string& path, FileFacts& f) {
  std::vector<std::uint8_t> h;
  long size = 0;
  if (!ReadHead(path, 22, h, size)) return;
  Bytes b{h};
  f.compression = "none";
  if (b.Has(0, 22) && b.U32(0) == 0x9AC6CDD7u) {
    const auto side = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(b.U16(at))); };
    f.width = side(10) - side(6);
    f.height = side(12) - side(8);
    f.detail = "placeable, vector, " + std::to_string(b.U16(14)) + " units per inch";
    f.known = true;
  } else if (b.Has(0, 4) && (b.U16(0) == 1 || b.U16(0) == 2) && b.U16(2) == 9) {
    f.detail = "vector";
    f.known = true;
  }
}

}  // namespace

FileFacts ReadFileFacts(const std::string& path, const std::string& extension) {
  FileFacts f;
  const TImageFormat* format = FindImageFormat(extension);
  if (!format || !format->read) return f;
  f.format = std::string(format->name);
  void (*read)(const std::string&, FileFacts&) = nullptr;
  switch (format->id) {
    case TFormatId::Bmp: read = &Bmp; break;
    case TFormatId::Jpeg: read = &Jpeg; break;
    case TFormatId::Gif: read = &Gif; break;
    case TFormatId::Pcx: read = &Pcx; break;
    case TFormatId::Tga: read = &Tga; break;
    case TFormatId::Tiff: read = &Tiff; break;
    case TFormatId::Pcd: read = &Pcd; break;
    case TFormatId::Wmf: read = &Wmf; break;
    case TFormatId::Rle: break;  // read by nothing
  }
  if (!read) return f;  // a format whose header this tool does not describe
  try {
    read(path, f);
  } catch (const std::exception&) {
    f.known = false;
  }
  return f;
}

}  // namespace velbix::cli
