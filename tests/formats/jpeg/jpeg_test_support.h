// Helpers of the JPEG tests: libjpeg's command-line tools as oracles, test
// pictures, and JPEG files taken apart by their markers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "imaging/TBitmap.h"
#include "test_util.h"

namespace velbix::test::jpeg {

// A decoded PPM (3 channels) or PGM (1 channel) picture.
struct Pnm {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

inline Pnm ParsePnm(const std::vector<std::uint8_t>& b) {
  Pnm p;
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return p;
  std::size_t i = 2;
  auto number = [&] {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t')) ++i;
    int v = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') v = v * 10 + (b[i++] - '0');
    return v;
  };
  const int w = number(), h = number(), maxval = number();
  ++i;  // the single white-space byte before the samples
  const int channels = b[1] == '6' ? 3 : 1;
  const std::size_t n = static_cast<std::size_t>(w) * h * channels;
  if (maxval != 255 || b.size() < i + n) return p;
  p.width = w;
  p.height = h;
  p.channels = channels;
  p.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i + n));
  return p;
}

// Standard output of a shell command.
inline std::vector<std::uint8_t> RunCapture(const std::string& command) {
  std::vector<std::uint8_t> out;
  if (std::FILE* f = ::popen(command.c_str(), "r")) {
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    ::pclose(f);
  }
  return out;
}

inline std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// libjpeg's own decode of `file` by the djpeg tool (warnings silenced).
inline Pnm Djpeg(const std::string& args, const std::string& file) {
  return ParsePnm(RunCapture("djpeg " + args + " " + Quoted(file) + " 2>/dev/null"));
}

// What djpeg reports about the frame and scans of a file.
struct JpegFacts {
  int sof = 0;         // 0xC0 baseline, 0xC2 progressive, ...
  int components = 0;  // of the frame
  int scans = 0;
};

inline JpegFacts DescribeWithDjpeg(const std::string& file) {
  const std::vector<std::uint8_t> raw =
      RunCapture("djpeg -verbose -verbose -outfile /dev/null " + Quoted(file) + " 2>&1");
  const std::string text(raw.begin(), raw.end());
  JpegFacts f;
  const std::size_t sof = text.find("Start Of Frame 0x");
  if (sof != std::string::npos) {
    f.sof = static_cast<int>(std::strtol(text.c_str() + sof + 17, nullptr, 16));
    const std::size_t comps = text.find("components=", sof);
    if (comps != std::string::npos) f.components = std::atoi(text.c_str() + comps + 11);
  }
  for (std::size_t at = text.find("Start Of Scan"); at != std::string::npos; at = text.find("Start Of Scan", at + 1))
    ++f.scans;
  return f;
}

// Every pixel of `b` (through its palette) equals the PNM's pixel.
inline ::testing::AssertionResult SamePixels(const TBitmap& b, const Pnm& p) {
  if (p.width == 0) return ::testing::AssertionFailure() << "the reference picture is missing";
  if (b.Width() != p.width || b.Height() != p.height)
    return ::testing::AssertionFailure() << "size " << b.Width() << "x" << b.Height() << ", expected " << p.width
                                         << "x" << p.height;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint8_t* e = &p.pixels[(static_cast<std::size_t>(y) * p.width + x) * p.channels];
      const TColor want = p.channels == 3 ? RGBColor(e[0], e[1], e[2]) : RGBColor(e[0], e[0], e[0]);
      const TColor got = b.Pixel(x, y);
      if (got != want && wrong++ == 0)
        first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(got) + ", expected " +
                std::to_string(want);
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

// A 24-bit picture with smooth gradients, rings and a little noise: enough
// detail that every setting of the codec changes some pixels.
inline TBitmap TestPicture(int width, int height) {
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(width, height);
  std::uint32_t noise = 777;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 7);
      const int d2 = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2);
      row[3 * x] = static_cast<std::uint8_t>((d2 / 7 + n) & 0xFF);           // blue rings
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height + n / 2);  // green ramp
      row[3 * x + 2] = static_cast<std::uint8_t>(x * 255 / width);           // red ramp
    }
  }
  return b;
}

// The 24-bit bitmap as a binary PPM file (red, green, blue).
inline void WritePpm(const TBitmap& b, const std::string& path) {
  std::string head = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  std::vector<std::uint8_t> v(head.begin(), head.end());
  for (int y = 0; y < b.Height(); ++y) {
    const std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      v.push_back(row[3 * x + 2]);
      v.push_back(row[3 * x + 1]);
      v.push_back(row[3 * x]);
    }
  }
  WriteFile(path, v);
}

// cjpeg's encoding of a 24-bit bitmap with the given switches.
inline std::vector<std::uint8_t> Cjpeg(const TBitmap& b, const std::string& args, const ScratchDir& dir) {
  const std::string ppm = dir.File("cjpeg-input.ppm");
  WritePpm(b, ppm);
  return RunCapture("cjpeg " + args + " " + Quoted(ppm));
}

// A JPEG file of `components` components of the given colour space, written
// by libjpeg itself (for layouts no command-line tool writes).
inline std::vector<std::uint8_t> LibjpegEncode(int width, int height, int components, J_COLOR_SPACE space,
                                               bool progressive = false) {
  jpeg_compress_struct ci{};
  jpeg_error_mgr err{};
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = static_cast<JDIMENSION>(width);
  ci.image_height = static_cast<JDIMENSION>(height);
  ci.input_components = components;
  ci.in_color_space = space;
  jpeg_set_defaults(&ci);
  jpeg_set_colorspace(&ci, space);
  if (progressive) jpeg_simple_progression(&ci);
  jpeg_start_compress(&ci, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * components);
  while (ci.next_scanline < ci.image_height) {
    const int y = static_cast<int>(ci.next_scanline);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        row[static_cast<std::size_t>(x) * components + c] = static_cast<JSAMPLE>((x * 4 + y * (c + 1) * 3 + c * 60) & 0xFF);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// One marker segment of a JPEG file: the offset of its 0xFF byte, the marker
// code and the length of the segment (without the two marker bytes).
struct Segment {
  std::size_t offset;
  int marker;
  std::size_t length;
};

// The segments from SOI up to and including the first SOS.
inline std::vector<Segment> Segments(const std::vector<std::uint8_t>& j) {
  std::vector<Segment> out;
  std::size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF) {
    const int marker = j[i + 1];
    const std::size_t len = (static_cast<std::size_t>(j[i + 2]) << 8) | j[i + 3];
    out.push_back({i, marker, len});
    if (marker == 0xDA) break;
    i += 2 + len;
  }
  return out;
}

// The offset of the first segment with that marker (SIZE_MAX when none).
inline std::size_t FindSegment(const std::vector<std::uint8_t>& j, int marker) {
  for (const Segment& s : Segments(j))
    if (s.marker == marker) return s.offset;
  return static_cast<std::size_t>(-1);
}

// Where the entropy-coded data of the first scan begins.
inline std::size_t FirstScanData(const std::vector<std::uint8_t>& j) {
  const std::size_t sos = FindSegment(j, 0xDA);
  return sos + 2 + ((static_cast<std::size_t>(j[sos + 2]) << 8) | j[sos + 3]);
}

}  // namespace velbix::test::jpeg
