// Small helpers shared by the unit tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velbix::test {

inline std::string Sample(const std::string& name) { return std::string(VELBIX_SAMPLES_DIR) + "/" + name; }

// A private scratch directory, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velbix-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // How many entries have names starting with `prefix`.
  int CountStartingWith(const std::string& prefix) const {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
    return n;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void Put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
}
inline void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A BMP file built byte by byte (independent of the library's writer):
// 40-byte header, `bits` per pixel, the given palette (B,G,R,0 quads) and
// bottom-up rows produced by `pixel(x, y)` -> bytes of that pixel.
template <typename PixelFn>
std::vector<std::uint8_t> MakeBmp(int width, int height, int bits, const std::vector<std::uint8_t>& paletteQuads,
                                  PixelFn pixel, std::uint32_t compression = 0) {
  const std::size_t row = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  const std::size_t off = 14 + 40 + paletteQuads.size();
  std::vector<std::uint8_t> v(off + row * height, 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 2, static_cast<std::uint32_t>(v.size()));
  Put32(v, 10, static_cast<std::uint32_t>(off));
  Put32(v, 14, 40);
  Put32(v, 18, static_cast<std::uint32_t>(width));
  Put32(v, 22, static_cast<std::uint32_t>(height));
  Put16(v, 26, 1);
  Put16(v, 28, static_cast<std::uint32_t>(bits));
  Put32(v, 30, compression);
  Put32(v, 46, static_cast<std::uint32_t>(paletteQuads.size() / 4));
  std::copy(paletteQuads.begin(), paletteQuads.end(), v.begin() + 54);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* r = v.data() + off + static_cast<std::size_t>(height - 1 - y) * row;
    for (int x = 0; x < width; ++x) pixel(x, y, r);
  }
  return v;
}

// A 24-bit BMP whose pixel (x, y) is blue = x, green = y, red = x ^ y (mod 256).
inline std::vector<std::uint8_t> MakeGradientBmp(int width, int height) {
  return MakeBmp(width, height, 24, {}, [](int x, int y, std::uint8_t* row) {
    row[3 * x] = static_cast<std::uint8_t>(x);
    row[3 * x + 1] = static_cast<std::uint8_t>(y);
    row[3 * x + 2] = static_cast<std::uint8_t>(x ^ y);
  });
}

}  // namespace velbix::test
