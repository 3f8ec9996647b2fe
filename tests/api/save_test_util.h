// Helpers of the saving, effect and conversion tests: pictures as RGB arrays,
// independent decoders (PIL, ImageMagick, libtiff's tools) driven as child
// processes, and small header inspections.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "velbix_portable.h"

namespace velbix::test {

// Top row first, three bytes (R, G, B) per pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// Runs a shell command line; its exit status, or -1 when it did not exit.
inline int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }
inline bool HavePil() { return RunCommand("/usr/bin/python3 -c 'import PIL.Image' >/dev/null 2>&1") == 0; }

// A binary PPM (P6, maxval 255).
inline bool ParsePpm(const std::vector<std::uint8_t>& f, RgbImage& out) {
  std::size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < f.size()) {
      if (f[pos] == '#') {
        while (pos < f.size() && f[pos] != '\n') ++pos;
      } else if (std::isspace(f[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < f.size() && !std::isspace(f[pos])) t += static_cast<char>(f[pos++]);
    return t;
  };
  if (token() != "P6") return false;
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255) return false;
  ++pos;  // the single white space before the samples
  const std::size_t n = static_cast<std::size_t>(out.width) * out.height * 3;
  if (out.width <= 0 || out.height <= 0 || f.size() < pos + n) return false;
  out.rgb.assign(f.begin() + static_cast<std::ptrdiff_t>(pos), f.begin() + static_cast<std::ptrdiff_t>(pos + n));
  return true;
}

// Decodes each file with PIL (converted to RGB); `formats` receives PIL's
// format name of each. False when PIL failed on any of them.
inline bool DecodeWithPil(const std::vector<std::string>& files, const std::string& workDir, std::vector<RgbImage>& out,
                          std::vector<std::string>* formats = nullptr) {
  std::string cmd =
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\na=sys.argv[1:]\n"
      "for i in range(0,len(a),2):\n im=Image.open(a[i]); print(im.format); im.convert(\"RGB\").save(a[i+1],\"PPM\")'";
  std::vector<std::string> ppms;
  for (std::size_t i = 0; i < files.size(); ++i) {
    ppms.push_back(workDir + "/pil" + std::to_string(i) + ".ppm");
    cmd += " " + Quote(files[i]) + " " + Quote(ppms.back());
  }
  const std::string fmtFile = workDir + "/pil_formats.txt";
  if (RunCommand(cmd + " >" + Quote(fmtFile) + " 2>/dev/null") != 0) return false;
  out.assign(files.size(), {});
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!ParsePpm(ReadFile(ppms[i]), out[i])) return false;
  if (formats) {
    formats->clear();
    const std::vector<std::uint8_t> text = ReadFile(fmtFile);
    std::string line;
    for (std::uint8_t c : text) {
      if (c == '\n') {
        formats->push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(c);
      }
    }
  }
  return true;
}

inline bool WritePpm(const std::string& path, const RgbImage& img) {
  std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  std::vector<std::uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), img.rgb.begin(), img.rgb.end());
  WriteFile(path, bytes);
  return true;
}

// The mean error PIL's own JPEG round trip gives on `img` at `quality` (libjpeg
// defaults otherwise): the yardstick for our lossy files. Negative on failure.
inline double PilJpegMeanError(const RgbImage& img, int quality, const std::string& workDir) {
  const std::string ppm = workDir + "/yardstick.ppm", result = workDir + "/yardstick.txt";
  WritePpm(ppm, img);
  const std::string cmd =
      "/usr/bin/python3 -c 'import sys, io\nfrom PIL import Image\ns=Image.open(sys.argv[1]).convert(\"RGB\")\n"
      "b=io.BytesIO(); s.save(b,\"JPEG\",quality=int(sys.argv[2])); b.seek(0)\n"
      "d=Image.open(b).convert(\"RGB\").tobytes(); o=s.tobytes()\n"
      "print(sum(abs(x-y) for x,y in zip(d,o))/len(o))' " +
      Quote(ppm) + " " + std::to_string(quality) + " >" + Quote(result) + " 2>/dev/null";
  if (RunCommand(cmd) != 0) return -1;
  const std::vector<std::uint8_t> text = ReadFile(result);
  return std::atof(std::string(text.begin(), text.end()).c_str());
}

// Decodes with ImageMagick's own convert (8 bits per sample).
inline bool DecodeWithMagick(const std::string& file, const std::string& workDir, RgbImage& out) {
  const std::string ppm = workDir + "/magick.ppm";
  if (RunCommand("/usr/bin/convert " + Quote(file) + "[0] -depth 8 -type TrueColor ppm:" + Quote(ppm) + " 2>/dev/null") != 0)
    return false;
  return ParsePpm(ReadFile(ppm), out);
}

// Decodes a TIFF with libtiff's RGBA interface (tiff2rgba), read back by PIL.
inline bool DecodeWithLibtiff(const std::string& file, const std::string& workDir, RgbImage& out) {
  const std::string rgba = workDir + "/libtiff_rgba.tif";
  if (RunCommand("/usr/bin/tiff2rgba -c none " + Quote(file) + " " + Quote(rgba) + " 2>/dev/null") != 0) return false;
  std::vector<RgbImage> images;
  if (!DecodeWithPil({rgba}, workDir, images)) return false;
  out = std::move(images[0]);
  return true;
}

// The pixels of a bitmap handle of the portable layer.
inline bool HandlePixels(uint32_t handle, RgbImage& out) {
  int32_t w = 0, h = 0;
  if (VXGetBitmapSize(handle, &w, &h) != 1) return false;
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(w) * h * 4);
  if (VXGetBitmapPixels(handle, bgrx.data(), static_cast<uint32_t>(bgrx.size())) != 1) return false;
  out.width = w;
  out.height = h;
  out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    out.rgb[3 * i] = bgrx[4 * i + 2];
    out.rgb[3 * i + 1] = bgrx[4 * i + 1];
    out.rgb[3 * i + 2] = bgrx[4 * i];
  }
  return true;
}

// A 24-bit bitmap handle of an RGB picture.
inline VXHBITMAP MakeHandle24(const RgbImage& img) {
  const std::size_t row = (static_cast<std::size_t>(img.width) * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> bits(row * img.height, 0);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.At(x, y);
      std::uint8_t* d = bits.data() + y * row + 3 * x;
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
    }
  return VXCreateBitmap(img.width, img.height, 24, bits.data(), nullptr, 0);
}

// Largest difference of any sample; 256 when the sizes differ.
inline int MaxDifference(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return worst;
}
// Mean absolute difference of the samples; 256 when the sizes differ.
inline double MeanDifference(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty() || a.rgb.size() != b.rgb.size()) return 256;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

// A 24-bit bottom-up or top-down BMP file read by hand.
inline bool ParseBmp24(const std::vector<std::uint8_t>& f, RgbImage& out) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(f[at] | (f[at + 1] << 8)); };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M' || u16(28) != 24 || u32(30) != 0) return false;
  const auto off = u32(10);
  const int w = static_cast<std::int32_t>(u32(18));
  const int hRaw = static_cast<std::int32_t>(u32(22));
  const int h = hRaw < 0 ? -hRaw : hRaw;
  const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (w <= 0 || h <= 0 || f.size() < off + row * h) return false;
  out.width = w;
  out.height = h;
  out.rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = f.data() + off + row * (hRaw < 0 ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      std::uint8_t* d = out.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      d[0] = r[3 * x + 2];
      d[1] = r[3 * x + 1];
      d[2] = r[3 * x];
    }
  }
  return true;
}

// From the frame header of a JPEG file: its component count and whether the
// frame is progressive (SOF2). False when there is no frame header.
inline bool JpegFrame(const std::vector<std::uint8_t>& f, int& components, bool& progressive) {
  if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= f.size()) {
    if (f[pos] != 0xFF) return false;
    const std::uint8_t marker = f[pos + 1];
    const std::size_t len = static_cast<std::size_t>(f[pos + 2] << 8 | f[pos + 3]);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (pos + 10 > f.size()) return false;
      components = f[pos + 9];
      progressive = marker == 0xC2;
      return true;
    }
    pos += 2 + len;
  }
  return false;
}

// Files in `dir` whose names start with `prefix`.
inline std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

inline std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& n : FilesStartingWith(dir, ""))
    if (n != "." && n != "..") names.push_back(n);
  return names;
}

// A handle-taking export's frame: its own temporary directory, a folder for
// the results, and checks that no temporary file and no bitmap handle outlive
// the test.
class HandleExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TMPDIR", temp_.Path().c_str(), 1);
    bitmaps_ = VXLiveBitmapCount();
  }
  void TearDown() override {
    EXPECT_TRUE(FilesStartingWith(temp_.Path(), "~VB").empty());
    EXPECT_TRUE(FilesStartingWith(out_.Path(), "~VB").empty()) << "temporary file left beside the destination";
    EXPECT_EQ(VXLiveBitmapCount(), bitmaps_) << "a bitmap handle was not destroyed";
    unsetenv("TMPDIR");
  }

  ScratchDir temp_, out_;
  int bitmaps_ = 0;
};

}  // namespace velbix::test
