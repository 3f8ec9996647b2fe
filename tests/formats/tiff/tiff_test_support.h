// Test support for the TIFF unit: a small TIFF file builder (either byte
// order, entries in any order, lying values on request), a scratch
// directory, and helpers that run the independent tools.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/gfx_tiff.h"
#include "imaging/stream.h"

namespace velbix::tifftest {

enum : std::uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5 };

class TiffBuilder {
 public:
  explicit TiffBuilder(bool bigEndian = false) : be_(bigEndian) { bytes_.resize(8); }

  // Appends raw bytes to the file body; returns their offset.
  std::uint32_t Data(const std::vector<std::uint8_t>& d) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), d.begin(), d.end());
    return at;
  }
  // A field with its values stored as TIFF stores them (inline when they
  // fit). Replaces an earlier entry with the same tag, keeping its place.
  TiffBuilder& Field(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    return Add(tag, type, std::move(values), true);
  }
  // The same, but always a new entry (duplicate tags).
  TiffBuilder& Duplicate(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
    return Add(tag, type, std::move(values), false);
  }
  TiffBuilder& Add(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values, bool replace) {
    const std::size_t size = type == SHORT ? 2 : (type == BYTE || type == ASCII) ? 1 : 4;
    std::vector<std::uint8_t> enc;
    for (std::uint32_t v : values) Put(enc, v, size);
    Entry e{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    if (enc.size() <= 4) {
      enc.resize(4, 0);
      e.value = enc;
    } else {
      std::vector<std::uint8_t> off;
      Put(off, Data(enc), 4);
      e.value = off;
    }
    Store(e, replace);
    return *this;
  }
  // A field with an arbitrary count and 32-bit value field (lies included).
  TiffBuilder& Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    std::vector<std::uint8_t> v;
    Put(v, value, 4);
    Store({tag, type, count, v}, true);
    return *this;
  }
  // Encodes a 16-bit value as the file's byte order has it.
  void Put(std::vector<std::uint8_t>& out, std::uint32_t v, std::size_t size) const {
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = be_ ? 8 * (size - 1 - i) : 8 * i;
      out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  std::vector<std::uint8_t> Build(std::uint16_t version = 42) const {
    std::vector<std::uint8_t> out = bytes_;
    out[0] = out[1] = be_ ? 0x4D : 0x49;
    std::vector<std::uint8_t> tmp;
    Put(tmp, version, 2);
    Put(tmp, static_cast<std::uint32_t>(out.size()), 4);
    std::copy(tmp.begin(), tmp.end(), out.begin() + 2);
    tmp.clear();
    Put(tmp, static_cast<std::uint32_t>(entries_.size()), 2);
    for (const Entry& e : entries_) {
      Put(tmp, e.tag, 2);
      Put(tmp, e.type, 2);
      Put(tmp, e.count, 4);
      tmp.insert(tmp.end(), e.value.begin(), e.value.end());
    }
    Put(tmp, 0, 4);
    out.insert(out.end(), tmp.begin(), tmp.end());
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;
  };
  void Store(const Entry& e, bool replace) {
    if (replace)
      for (Entry& old : entries_)
        if (old.tag == e.tag) {
          old = e;
          return;
        }
    entries_.push_back(e);
  }
  bool be_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// A one-strip image of the given samples; callers add or override fields.
inline TiffBuilder Simple(bool be, std::uint32_t w, std::uint32_t h, std::uint32_t spp, std::uint32_t bits,
                          std::uint32_t photometric, const std::vector<std::uint8_t>& pixels,
                          std::uint32_t compression = 1) {
  TiffBuilder b(be);
  const std::uint32_t at = b.Data(pixels);
  b.Field(256, SHORT, {w}).Field(257, SHORT, {h});
  b.Field(258, SHORT, std::vector<std::uint32_t>(spp, bits));
  b.Field(259, SHORT, {compression}).Field(262, SHORT, {photometric}).Field(273, LONG, {at});
  b.Field(277, SHORT, {spp}).Field(278, LONG, {h}).Field(279, LONG, {static_cast<std::uint32_t>(pixels.size())});
  return b;
}

inline void Load(TTIFFFile& file, const std::vector<std::uint8_t>& bytes) {
  TMemoryStream s(bytes);
  file.LoadFromStream(s);
}

// Red, green, blue of every pixel, row by row.
inline std::vector<std::uint8_t> RGBOf(const TBitmap& b) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.Pixel(x, y);
      out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
  return out;
}

class Scratch {
 public:
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velbix-tiff-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool HaveTool(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }
inline bool HavePIL() {
  return HaveTool("/usr/bin/python3") && std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}
inline int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A decoded picture from PIL: mode, size and raw bytes (im.tobytes()).
struct PilImage {
  std::string mode;
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};
// Returns false when PIL could not read the file. `convert` is a PIL mode to
// convert to first, or empty to keep the file's own.
inline bool PilDecode(const std::string& file, const std::string& out, PilImage& img, const std::string& convert = "") {
  const std::string conv = convert.empty() ? "" : ".convert('" + convert + "')";
  const std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; im=Image.open(sys.argv[1])" + conv +
                          "; d=im.tobytes(); f=open(sys.argv[2],'wb'); f.write(('%s %d %d\\n' % (im.mode, im.width, "
                          "im.height)).encode()); f.write(d)\" '" + file + "' '" + out + "'";
  if (Shell(cmd) != 0) return false;
  std::vector<std::uint8_t> all = ReadBytes(out);
  const auto nl = std::find(all.begin(), all.end(), '\n');
  if (nl == all.end()) return false;
  const std::string head(all.begin(), nl);
  char mode[16] = {};
  if (std::sscanf(head.c_str(), "%15s %d %d", mode, &img.width, &img.height) != 3) return false;
  img.mode = mode;
  img.bytes.assign(nl + 1, all.end());
  return true;
}

// One directory entry as written: tag, type, count, value field.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
  friend bool operator==(const Entry&, const Entry&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Entry& e) {
  return o << "{" << e.tag << "," << e.type << "," << e.count << "," << e.value << "}";
}

// The entries of a written file's only directory, which both writers put at
// the end: no next directory, nothing after it.
inline std::vector<Entry> Directory(const std::vector<std::uint8_t>& file) {
  const std::uint32_t at = GetU32LE(file.data() + 4);
  std::vector<Entry> out;
  const std::uint16_t n = GetU16LE(file.data() + at);
  for (std::uint16_t i = 0; i < n; ++i) {
    const std::uint8_t* p = file.data() + at + 2 + 12 * i;
    out.push_back({GetU16LE(p), GetU16LE(p + 2), GetU32LE(p + 4), GetU32LE(p + 8)});
  }
  EXPECT_EQ(GetU32LE(file.data() + at + 2 + 12 * n), 0u);  // no next directory
  EXPECT_EQ(file.size(), at + 2 + 12u * n + 4);
  return out;
}

// Strip data the reader must inflate: zlib's stream at level 6.
inline std::vector<std::uint8_t> Zlib(const std::vector<std::uint8_t>& data) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(n);
  if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) return {};
  out.resize(n);
  return out;
}

// LZW of literal codes only, 9 bits each, with a clear code often enough
// that the code width never grows.
inline std::vector<std::uint8_t> LiteralLZW(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  std::uint32_t acc = 0;
  unsigned n = 0;
  const auto put = [&](unsigned code) {
    acc = (acc << 9) | code;
    n += 9;
    while (n >= 8) out.push_back(static_cast<std::uint8_t>(acc >> (n -= 8)));
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 200 == 0) put(256);
    put(data[i]);
  }
  put(257);
  if (n) out.push_back(static_cast<std::uint8_t>(acc << (8 - n)));
  return out;
}

}  // namespace velbix::tifftest
