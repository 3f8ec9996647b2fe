// Building GIF byte streams in tests: blocks, colour tables, LZW code
// packing and a plain LZW encoder; loading helpers that record warnings.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GIFImage/GIFContainer.h"
#include "imaging/stream.h"

namespace velbix::giftest {

using Bytes = std::vector<std::uint8_t>;

// A colour table of `count` entries; entry i is (i, 255 - i, 3i mod 256)
// unless given.
inline Bytes Table(int count) {
  Bytes t;
  for (int i = 0; i < count; ++i) {
    t.push_back(static_cast<std::uint8_t>(i));
    t.push_back(static_cast<std::uint8_t>(255 - i));
    t.push_back(static_cast<std::uint8_t>((3 * i) & 255));
  }
  return t;
}

// Bits 0-2 of a packed field for a table of `count` entries (a power of 2).
inline int SizeBits(int count) {
  int n = 0;
  while ((2 << n) < count) ++n;
  return n;
}

// Packs codes least significant bit first.
class BitPacker {
 public:
  void Put(int code, int width) {
    for (int i = 0; i < width; ++i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((code >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(1 << (bits_ % 8));
      ++bits_;
    }
  }
  const Bytes& bytes() const { return bytes_; }
  long bits() const { return bits_; }
  int nextWidth = 0;  // the width the code after these would be read at

 private:
  Bytes bytes_;
  long bits_ = 0;
};

// Packs codes with the widths a decoder reads them at, for a minimum code
// size m: width m + 1 after a clear, one more bit each time the next free
// table slot reaches the next power of two, 12 bits at most.
inline BitPacker PackCodes(const std::vector<int>& codes, int m) {
  const int C = 1 << m, E = C + 1;
  int w = m + 1, N = C + 2, T = 2 * C;
  bool afterClear = true;
  BitPacker packer;
  for (int code : codes) {
    packer.Put(code, w);
    if (code == C) {
      w = m + 1;
      N = C + 2;
      T = 2 * C;
      afterClear = true;
    } else if (code == E) {
    } else if (afterClear) {
      afterClear = false;
    } else if (N <= 4095) {
      ++N;
      if (N >= T && T <= 4095) {
        T *= 2;
        ++w;
      }
    }
  }
  packer.nextWidth = w;
  return packer;
}

// A plain GIF LZW encoder: clear code first, the end code last. When the
// table is full it either sends a clear code or goes on with the table as it
// is until the end.
inline std::vector<int> EncodeCodes(const Bytes& pixels, int m, bool clearWhenFull = true) {
  const int C = 1 << m, E = C + 1;
  std::vector<int> codes{C};
  std::map<std::pair<int, int>, int> table;
  int next = C + 2;
  int current = -1;
  for (std::uint8_t px : pixels) {
    if (current < 0) {
      current = px;
      continue;
    }
    const auto it = table.find({current, px});
    if (it != table.end()) {
      current = it->second;
      continue;
    }
    codes.push_back(current);
    if (next < 4096) table[{current, px}] = next++;
    current = px;
    if (clearWhenFull && next >= 4095) {
      codes.push_back(current);
      codes.push_back(C);
      table.clear();
      next = C + 2;
      current = -1;
    }
  }
  if (current >= 0) codes.push_back(current);
  codes.push_back(E);
  return codes;
}

// Splits data into sub-blocks of `blockSize` bytes at most, plus the
// terminator when asked.
inline Bytes SubBlocks(const Bytes& data, int blockSize = 255, bool terminator = true) {
  Bytes out;
  for (std::size_t i = 0; i < data.size(); i += static_cast<std::size_t>(blockSize)) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (terminator) out.push_back(0);
  return out;
}

// Image data: minimum code size, then the sub-blocks of the packed codes.
inline Bytes ImageData(const std::vector<int>& codes, int m, int blockSize = 255) {
  Bytes out{static_cast<std::uint8_t>(m)};
  const Bytes blocks = SubBlocks(PackCodes(codes, m).bytes(), blockSize);
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

inline Bytes EncodeImage(const Bytes& pixels, int m, int blockSize = 255) {
  return ImageData(EncodeCodes(pixels, m), m, blockSize);
}

// Appends blocks of a GIF stream.
class GifWriter {
 public:
  GifWriter& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  GifWriter& Byte(int b) {
    bytes_.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  GifWriter& U16(int v) { return Byte(v & 255).Byte((v >> 8) & 255); }
  GifWriter& Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Signature, screen descriptor and, for tableSize > 0, the global table.
  GifWriter& Header(int width, int height, int tableSize = 0, const std::string& signature = "GIF89a") {
    Text(signature).U16(width).U16(height);
    Byte(tableSize > 0 ? 0x80 | 0x70 | SizeBits(tableSize) : 0x70).Byte(0).Byte(0);
    if (tableSize > 0) Raw(Table(tableSize));
    return *this;
  }
  // Image descriptor, with a local table when tableSize > 0.
  GifWriter& Descriptor(int left, int top, int width, int height, int tableSize = 0, bool interlaced = false) {
    Byte(0x2C).U16(left).U16(top).U16(width).U16(height);
    Byte((tableSize > 0 ? 0x80 | SizeBits(tableSize) : 0) | (interlaced ? 0x40 : 0));
    if (tableSize > 0) Raw(Table(tableSize));
    return *this;
  }
  // A whole frame of the given indices (minimum code size m).
  GifWriter& Frame(int left, int top, int width, int height, const Bytes& pixels, int m = 8, int tableSize = 0) {
    return Descriptor(left, top, width, height, tableSize).Raw(EncodeImage(pixels, m));
  }
  GifWriter& GraphicControl(int flags, int transparentIndex, int delay = 0) {
    return Byte(0x21).Byte(0xF9).Byte(4).Byte(flags).U16(delay).Byte(transparentIndex).Byte(0);
  }
  GifWriter& Comment(const std::vector<std::string>& lines) {
    Byte(0x21).Byte(0xFE);
    for (const std::string& l : lines) Byte(static_cast<int>(l.size())).Text(l);
    return Byte(0);
  }
  GifWriter& Trailer() { return Byte(0x3B); }
  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

// Pixels i * k mod modulo for a w x h frame.
inline Bytes Ramp(int width, int height, int modulo = 256, int k = 1) {
  Bytes p(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * k) % modulo);
  return p;
}

struct Warning {
  const void* sender;
  int severity;
  std::string text;
};

// Loads bytes into an image, recording warnings; returns the error text
// ("" when loading succeeded).
struct LoadResult {
  std::string error;
  std::vector<std::string> warnings;
  std::int64_t position = 0;
};

inline void RecordWarnings(TGIFImage& image, std::vector<std::string>& into) {
  image.WarningHandler = [&into](const void*, int severity, const std::string& text) {
    EXPECT_EQ(severity, 1);
    into.push_back(text);
  };
}

inline LoadResult Load(TGIFImage& image, const Bytes& bytes) {
  LoadResult result;
  RecordWarnings(image, result.warnings);
  TMemoryStream stream(bytes);
  try {
    image.LoadFromStream(stream);
  } catch (const GIFException& e) {
    result.error = e.what();
  }
  image.WarningHandler = nullptr;
  result.position = stream.Position();
  return result;
}

// A temporary file removed at the end of the test.
class TempGif {
 public:
  explicit TempGif(const Bytes& bytes, const std::string& extension = ".gif") {
    static int counter = 0;
    const char* dir = std::getenv("VELBIX_TEST_TMP");
    std::string base = dir && *dir ? dir : "/tmp";
    path_ = base + "/gif_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + extension;
    std::filesystem::create_directories(base);
    WriteWholeFile(path_, bytes.data(), bytes.size());
  }
  ~TempGif() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velbix::giftest
