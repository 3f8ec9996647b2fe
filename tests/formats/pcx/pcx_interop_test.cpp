// PCX files of independent tools read right, and files written here read
// right in those tools. Tests skip when a tool is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/PCX.h"
#include "formats/gfx_pcx.h"
#include "imaging/TBitmap.h"
#include "test_util.h"

namespace velbix {
namespace {

// Runs the command in a subshell with all output discarded and reports a zero exit status; the
// parentheses make the redirection cover compound commands such as "a && b".
bool Shell(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

bool HaveMagick() { return Shell("command -v convert"); }
bool HavePil() { return Shell("/usr/bin/python3 -c 'import PIL.Image'"); }
// netpbm counts as present only when both directions exist: ppmtopcx for the reading tests,
// pcxtoppm for the writing tests.
bool HaveNetpbm() { return Shell("command -v ppmtopcx") && Shell("command -v pcxtoppm"); }

// The script sits inside double quotes for the shell, so every script passed here uses single
// quotes only.
std::string Python(const std::string& script) { return "/usr/bin/python3 -c \"" + script + "\""; }

// A picture as plain colours, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<TColor> pixels;
  // Row-major: pixels must hold width * height entries, and (x, y) sits at y * width + x.
  TColor At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads through Pixel, so bitmaps of any pixel format compare as plain colours.
Picture FromBitmap(const TBitmap& b) {
  Picture p{b.Width(), b.Height(), {}};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) p.pixels.push_back(b.Pixel(x, y));
  return p;
}

// P4 when bilevel, where only black pixels set a bit and any other colour is white; otherwise P6,
// three bytes per pixel, maxval 255.
void WritePnm(const std::string& path, const Picture& p, bool bilevel) {
  std::ofstream f(path, std::ios::binary);
  f << (bilevel ? "P4\n" : "P6\n") << p.width << " " << p.height << "\n" << (bilevel ? "" : "255\n");
  for (int y = 0; y < p.height; ++y) {
    if (bilevel) {
      // Rows pad to whole bytes: width 101 takes (101 + 7) / 8 = 13 bytes, filled from the most
      // significant bit.
      std::vector<char> row((p.width + 7) / 8, 0);
      for (int x = 0; x < p.width; ++x)
        if (p.At(x, y) == clBlack) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      f.write(row.data(), static_cast<std::streamsize>(row.size()));
    } else {
      for (int x = 0; x < p.width; ++x) {
        const TColor c = p.At(x, y);
        const char rgb[3] = {static_cast<char>(RedOf(c)), static_cast<char>(GreenOf(c)), static_cast<char>(BlueOf(c))};
        f.write(rgb, 3);
      }
    }
  }
}

// Reads binary PPM, PGM and PBM.
Picture ReadPnm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = test::ReadFile(path);
  std::size_t pos = 0;
  // Skips whitespace and '#' comments up to their newline, then collects the next run of
  // non-whitespace bytes.
  auto token = [&]() {
    while (pos < bytes.size() && (std::isspace(bytes[pos]) || bytes[pos] == '#')) {
      if (bytes[pos] == '#')
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      else
        ++pos;
    }
    std::string t;
    while (pos < bytes.size() && !std::isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
    return t;
  };
  const std::string magic = token();
  Picture p;
  p.width = std::stoi(token());
  p.height = std::stoi(token());
  // P4 has no maxval field; 1 stands in so the range check passes.
  const int maxval = magic == "P4" ? 1 : std::stoi(token());
  // One whitespace byte separates the header from the samples, so the data starts right after it.
  ++pos;
  // Maxvals above 255 mean two-byte samples, which this reader refuses.
  if (maxval < 1 || maxval > 255) throw std::runtime_error("unexpected maxval");
  // With maxval 15, sample 7 becomes 7 * 255 / 15 = 119 and sample 15 becomes 255.
  auto scale = [&](int v) { return static_cast<std::uint8_t>(v * 255 / maxval); };
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (magic == "P6") {
        // at() checks each offset, so a file shorter than its header claims throws
        // std::out_of_range.
        const std::uint8_t* q = &bytes.at(pos + 3 * (static_cast<std::size_t>(y) * p.width + x));
        p.pixels.push_back(RGBColor(scale(q[0]), scale(q[1]), scale(q[2])));
      } else if (magic == "P5") {
        const std::uint8_t v = scale(bytes.at(pos + static_cast<std::size_t>(y) * p.width + x));
        p.pixels.push_back(RGBColor(v, v, v));
      } else if (magic == "P4") {
        const std::uint8_t v = bytes.at(pos + static_cast<std::size_t>(y) * ((p.width + 7) / 8) + x / 8);
        p.pixels.push_back((v & (0x80 >> (x % 8))) ? clBlack : clWhite);
      } else {
        throw std::runtime_error("unexpected PNM type " + magic);
      }
    }
  return p;
}

// Sizes are asserted first so the loop cannot index outside either picture; the first differing
// pixel ends the helper, reported with both colours in hex.
void ExpectSame(const Picture& got, const Picture& want) {
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      ASSERT_EQ(got.At(x, y), want.At(x, y)) << "pixel " << x << "," << y << std::hex << " got " << got.At(x, y)
                                             << " want " << want.At(x, y);
}

// Source pictures: `colours` distinct colours with flat stretches longer than
// a run can hold; odd widths throughout.
Picture Colours(int colours, int width = 101, int height = 9) {
  Picture p{width, height, {}};
  auto colour = [&](int i) {
    if (colours == 2) return i ? clWhite : clBlack;
    // 37 is odd, so red alone differs for every i below 256; i = 1 gives red 48, green 291 wrapped
    // to 35, blue 242.
    return RGBColor(static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(i * 91 + 200),
                    static_cast<std::uint8_t>(255 - i * 13));
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back(colour((y % 3 == 0 && x < 80) ? 1 % colours : (x * 7 + y * 5) % colours));
  return p;
}

Picture Grey(int width = 101, int height = 9) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row 1 opens with 70 pixels of grey 200, a byte of 0xC0 or more stretched over several
      // runs.
      const auto v = static_cast<std::uint8_t>(x < 70 && y == 1 ? 200 : (x * 5 + y * 31) & 255);
      p.pixels.push_back(RGBColor(v, v, v));
    }
  return p;
}

Picture TrueColour(int width = 101, int height = 9) {
  Picture p{width, height, {}};
  // Row 2 opens with 66 pixels whose red and green, 0xC3, can only be stored as runs.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back(x < 66 && y == 2 ? RGBColor(0xC3, 0xC3, 7)
                                          : RGBColor(static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 29),
                                                     static_cast<std::uint8_t>(x ^ (y * 16))));
  return p;
}

struct ReadCase {
  const char* name;
  std::function<bool()> available;
  Picture source;
  bool bilevel;  // source handed over as PBM
  std::string command;  // {in} and {out} are replaced
  TPixelFormat format;  // what the file decodes to
  bool inverted = false;  // see Negative()
};

// ImageMagick stores and reads the bits of 1-bit, 1-plane files inverted
// against the two header colours it writes itself; PIL and netpbm follow the
// header colours, as the library does. Its monochrome files therefore read
// as the negative of their source, and it reads ours as negatives.
Picture Negative(Picture p) {
  // Complements the low 24 bits of every colour; the tests use it only for monochrome pictures.
  for (TColor& c : p.pixels) c = c ^ 0x00FFFFFF;
  return p;
}

// Replaces every {in}, then every {out}; each search restarts at the front of the command.
std::string Fill(std::string command, const std::string& in, const std::string& out) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}})
    for (std::size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  return command;
}

// Gives the picture a palette of its distinct colours in sorted order, so the source must have at
// most 256 colours.
const char* kPilPalette =
    "from PIL import Image; im = Image.open('{in}').convert('RGB'); cols = sorted(set(im.getdata())); "
    "idx = {c: i for i, c in enumerate(cols)}; p = Image.new('P', im.size); "
    "p.putdata([idx[c] for c in im.getdata()]); p.putpalette([v for c in cols for v in c]); p.save('{out}')";

// Each case writes its source as PNM, has the tool convert it to PCX, then checks the loaded
// format and every pixel.
TEST(PcxInterop, FilesOfOtherToolsReadRight) {
  const std::vector<ReadCase> cases = {
      {"ImageMagick true colour", HaveMagick, TrueColour(), false, "convert {in} -type TrueColor {out}",
       TPixelFormat::pf24bit},
      {"ImageMagick 256 colours", HaveMagick, Colours(200), false, "convert {in} -type Palette {out}",
       TPixelFormat::pf8bit},
      {"ImageMagick with alpha", HaveMagick, TrueColour(), false,
       "convert {in} -alpha set -channel A -evaluate set 50% +channel {out}", TPixelFormat::pf24bit},
      {"ImageMagick monochrome", HaveMagick, Colours(2), true, "convert {in} gif:{out}.gif && convert {out}.gif {out}",
       TPixelFormat::pf1bit, true},
      {"PIL true colour", HavePil, TrueColour(), false, Python("from PIL import Image; Image.open('{in}').save('{out}')"),
       TPixelFormat::pf24bit},
      {"PIL 256 colours", HavePil, Colours(150), false, Python(kPilPalette), TPixelFormat::pf8bit},
      {"PIL grey", HavePil, Grey(), false,
       Python("from PIL import Image; Image.open('{in}').convert('L').save('{out}')"), TPixelFormat::pf8bit},
      {"netpbm monochrome", HaveNetpbm, Colours(2), true, "ppmtopcx {in} > {out}", TPixelFormat::pf1bit},
      {"netpbm 8 colours in 3 planes", HaveNetpbm, Colours(5), false, "ppmtopcx {in} > {out}", TPixelFormat::pf4bit},
      {"netpbm 16 colours", HaveNetpbm, Colours(13), false, "ppmtopcx {in} > {out}", TPixelFormat::pf4bit},
      {"netpbm 16 colours, 4 planes asked", HaveNetpbm, Colours(3), false, "ppmtopcx -planes 4 {in} > {out}",
       TPixelFormat::pf4bit},
      {"netpbm 256 colours", HaveNetpbm, Colours(13), false, "ppmtopcx -8bit {in} > {out}", TPixelFormat::pf8bit},
      {"netpbm true colour", HaveNetpbm, TrueColour(), false, "ppmtopcx -24bit {in} > {out}", TPixelFormat::pf24bit},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing tool skips only its own case, not the whole test.
    if (!c.available()) {
      std::printf("  (skipped: %s, tool missing)\n", c.name);
      continue;
    }
    test::ScratchDir dir;
    const std::string in = dir.File(c.bilevel ? "src.pbm" : "src.ppm");
    const std::string out = dir.File("tool.pcx");
    WritePnm(in, c.source, c.bilevel);
    ASSERT_TRUE(Shell(Fill(c.command, in, out))) << Fill(c.command, in, out);
    TPCXFile pcx;
    // A loader exception fails this case, and the loop still goes on to the remaining ones.
    try {
      pcx.LoadFromFile(out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(pcx.Bitmap.PixelFormat(), c.format);
    // Only cases flagged inverted compare against the negative; the alpha case must match its
    // source exactly.
    ExpectSame(FromBitmap(pcx.Bitmap), c.inverted ? Negative(c.source) : c.source);
  }
  // Skipping after the loop means the test passes when any tool ran, and is reported as skipped
  // only when none is installed.
  if (!HaveMagick() && !HavePil() && !HaveNetpbm()) GTEST_SKIP() << "no PCX tool installed";
}

// The bundled sample must decode here exactly as ImageMagick decodes it to PPM.
TEST(PcxInterop, RingsSampleMatchesAnotherDecoder) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick missing";
  test::ScratchDir dir;
  const std::string sample = test::Sample("pcx_rgb24_rings.pcx");
  ASSERT_TRUE(Shell("convert " + sample + " " + dir.File("rings.ppm")));
  TPCXFile pcx;
  pcx.LoadFromFile(sample);
  EXPECT_EQ(pcx.Bitmap.PixelFormat(), TPixelFormat::pf24bit);
  ExpectSame(FromBitmap(pcx.Bitmap), ReadPnm(dir.File("rings.ppm")));
}

struct Decoder {
  const char* name;
  std::function<bool()> available;
  std::string command;
  // When true, this decoder's reading of our 1-bit files is compared against their negative.
  bool invertsMonochrome = false;
};

const std::vector<Decoder>& Decoders() {
  static const std::vector<Decoder> decoders = {
      // Without -depth 8 it keeps the 1 bit per plane of planar files as the output depth.
      {"ImageMagick", HaveMagick, "convert {in} -depth 8 {out}", true},
      {"PIL", HavePil, Python("from PIL import Image; Image.open('{in}').convert('RGB').save('{out}')")},
      {"netpbm", HaveNetpbm, "pcxtoppm {in} > {out}"},
  };
  return decoders;
}

// 8-bit bitmaps get a 256-entry palette (i, i * 7, i * 13) wrapped to bytes and have indices
// written straight into their scan lines; other formats are painted with TrueColour's colours.
TBitmap Painted(TPixelFormat format, int width, int height) {
  TBitmap b;
  b.SetPixelFormat(format);
  if (format == TPixelFormat::pf8bit) {
    TPalette palette;
    for (int i = 0; i < 256; ++i)
      palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), 0});
    b.SetPalette(palette);
  }
  b.SetSize(width, height);
  const Picture source = TrueColour(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row 1 opens with 70 pixels of index 0xC7; elsewhere x * 3 + y wraps to a byte, e.g. x =
      // 90, y = 2 stores 16.
      if (format == TPixelFormat::pf8bit)
        b.ScanLine(y)[x] = static_cast<std::uint8_t>(x < 70 && y == 1 ? 0xC7 : x * 3 + y);
      else
        b.SetPixel(x, y, source.At(x, y));
    }
  return b;
}

// Each bitmap format is saved by TPCXFile or SavePCX, decoded to PPM by every installed decoder
// and compared with the bitmap.
TEST(PcxInterop, WrittenFilesReadRightElsewhere) {
  struct WriteCase {
    const char* name;
    TPixelFormat format;
    bool standAlone;
  };
  const std::vector<WriteCase> cases = {
      {"256 colours", TPixelFormat::pf8bit, false},  {"true colour", TPixelFormat::pf24bit, false},
      {"16 colours", TPixelFormat::pf4bit, false},   {"monochrome", TPixelFormat::pf1bit, false},
      {"stand-alone writer", TPixelFormat::pf24bit, true},
  };
  bool any = false;
  for (const Decoder& d : Decoders()) {
    if (!d.available()) {
      std::printf("  (skipped: %s missing)\n", d.name);
      continue;
    }
    any = true;
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ": " + c.name);
      test::ScratchDir dir;
      // Width 101 is odd and not a multiple of 8, so bit-packed lines end in the middle of a byte.
      const TBitmap b = Painted(c.format, 101, 7);
      const std::string pcx = dir.File("ours.pcx");
      if (c.standAlone) {
        SavePCX(pcx, b, 4);
      } else {
        TPCXFile file;
        file.SetBitmap(b);
        file.SaveToFile(pcx);
      }
      const std::string command = Fill(d.command, pcx, dir.File("back.ppm"));
      ASSERT_TRUE(Shell(command)) << command;
      // Expected colours are read back from the painted bitmap, so whatever SetPixel stored in
      // low-depth formats is the reference.
      const Picture want = FromBitmap(b);
      ExpectSame(ReadPnm(dir.File("back.ppm")),
                 d.invertsMonochrome && c.format == TPixelFormat::pf1bit ? Negative(want) : want);
    }
  }
  if (!any) GTEST_SKIP() << "no PCX decoder installed";
}

}  // namespace
}  // namespace velbix
