// TGA files of independent encoders decode to the pictures they were made
// from, and the files we write decode in independent readers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/Targa.h"
#include "formats/gfx_tga.h"
#include "tga_fixture.h"

namespace velbix::test {
namespace {

// 37 x 23 must equal W, H in kPilScript; both sides are odd.
constexpr int kW = 37, kH = 23;

// The pictures both sides compute (kept in step with the Python below).
TColor RgbAt(int x, int y) {
  // The casts keep the low byte, as & 255 does in the Python.
  return RGBColor(static_cast<std::uint8_t>(x * 7 + y * 3), static_cast<std::uint8_t>((x ^ y) * 5),
                  static_cast<std::uint8_t>(x * y));
}
std::uint8_t GreyAt(int x, int y) { return static_cast<std::uint8_t>(x * 9 + y * 5); }
TColor PaletteColour(int i) {
  return RGBColor(static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i * 7),
                  static_cast<std::uint8_t>(i * 3));
}
int IndexAt(int x, int y) { return (x + 2 * y) % 23; }
bool BitAt(int x, int y) { return (x + y) % 3 == 0; }

// Makes six pictures and saves each raw and run-length, in both orientations: 24 files named
// name_rle_orient.tga. Each carries an ID field that the reader has to skip. rgba gets the alpha x
// * 13 + y, and la gets the alpha (x + 2y) & 255.
const char kPilScript[] = R"PY(
import sys
from PIL import Image
out = sys.argv[1]
W, H = 37, 23
rgb = Image.new('RGB', (W, H)); rgba = Image.new('RGBA', (W, H))
grey = Image.new('L', (W, H)); la = Image.new('LA', (W, H))
pal = Image.new('P', (W, H)); bw = Image.new('1', (W, H))
pal.putpalette(sum([[(i * 11) & 255, (255 - i * 7) & 255, (i * 3) & 255] for i in range(23)], []))
for y in range(H):
    for x in range(W):
        c = ((x * 7 + y * 3) & 255, ((x ^ y) * 5) & 255, (x * y) & 255)
        g = (x * 9 + y * 5) & 255
        rgb.putpixel((x, y), c)
        rgba.putpixel((x, y), c + (((x * 13 + y) & 255),))
        grey.putpixel((x, y), g)
        la.putpixel((x, y), (g, (x + 2 * y) & 255))
        pal.putpixel((x, y), (x + 2 * y) % 23)
        bw.putpixel((x, y), 255 if (x + y) % 3 == 0 else 0)
for name, im in (('rgb', rgb), ('rgba', rgba), ('grey', grey), ('la', la), ('pal', pal), ('bw', bw)):
    for rle in (0, 1):
        for orient in (-1, 1):
            im.save('%s/%s_%d_%d.tga' % (out, name, rle, orient), rle=bool(rle), orientation=orient,
                    id_section=b'made by PIL')
)PY";

// Chooses which of the functions above gives a test picture's expected colours.
enum class Picture { Rgb, Grey, Palette, Bits };

TColor Expected(Picture p, int x, int y) {
  switch (p) {
    case Picture::Rgb: return RgbAt(x, y);
    case Picture::Grey: return RGBColor(GreyAt(x, y), GreyAt(x, y), GreyAt(x, y));
    case Picture::Palette: return PaletteColour(IndexAt(x, y));
    case Picture::Bits: return BitAt(x, y) ? clWhite : clBlack;
  }
  // Reached only for a value outside the four enumerators.
  return 0;
}

// Checks first that the header has the type, depth and origin bit (0x20, set for top-down) the
// tool was asked for, so a pixel match cannot come from a different encoding. Then it checks the
// loaded format and every pixel.
void CheckFile(const std::string& path, Picture picture, std::uint8_t type, std::uint8_t depth, bool topDown,
               TPixelFormat format) {
  SCOPED_TRACE(path);
  TTGAFile file;
  file.LoadFromFile(path);
  // The tool made the file we meant to test.
  EXPECT_EQ(file.Header().ImageType, type);
  EXPECT_EQ(file.Header().PixelDepth, depth);
  EXPECT_EQ((file.Header().ImageDescriptor & 0x20) != 0, topDown);
  EXPECT_EQ(file.Bitmap.PixelFormat(), format);
  EXPECT_TRUE(PixelsAre(file.Bitmap, kW, kH, [&](int x, int y) { return Expected(picture, x, y); }));
}

TEST(TgaInterop, FilesWrittenByPil) {
  if (!HavePil()) GTEST_SKIP() << "PIL not available";
  ScratchDir dir;
  {
    // The stream is a temporary, so the script is written and closed before python runs it.
    std::ofstream(dir.File("make.py")) << kPilScript;
  }
  ASSERT_TRUE(RunTool("/usr/bin/python3 " + dir.File("make.py") + " " + dir.Path()));
  struct Case {
    const char* name;
    Picture picture;
    std::uint8_t type, depth;
    TPixelFormat format;
  };
  // Alpha is dropped on loading: the 32-bit rgba and the 16-bit grey-plus-alpha files load as
  // 24-bit, and the one-bit black-and-white file loads as pf1bit.
  const Case cases[] = {
      {"rgb", Picture::Rgb, 2, 24, TPixelFormat::pf24bit},      {"rgba", Picture::Rgb, 2, 32, TPixelFormat::pf24bit},
      {"grey", Picture::Grey, 3, 8, TPixelFormat::pf8bit},      {"la", Picture::Grey, 3, 16, TPixelFormat::pf24bit},
      {"pal", Picture::Palette, 1, 8, TPixelFormat::pf8bit},    {"bw", Picture::Bits, 3, 1, TPixelFormat::pf1bit},
  };
  for (const Case& c : cases)
    for (int rle = 0; rle <= 1; ++rle)
      for (int orient : {-1, 1}) {
        const std::string path =
            dir.File(std::string(c.name) + "_" + std::to_string(rle) + "_" + std::to_string(orient) + ".tga");
        // Run-length types are the raw ones plus 8 (2 → 10, 3 → 11, 1 → 9). The script's
        // orientation 1 is expected to set the top-down bit.
        CheckFile(path, c.picture, static_cast<std::uint8_t>(c.type + 8 * rle), c.depth, orient > 0, c.format);
      }
}

void WritePpm(const std::string& path, int w, int h, TColor (*colour)(int, int)) {
  std::ofstream f(path, std::ios::binary);
  // P6 header, then R,G,B bytes row by row from the top.
  f << "P6\n" << w << " " << h << "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor c = colour(x, y);
      const char px[3] = {static_cast<char>(RedOf(c)), static_cast<char>(GreenOf(c)), static_cast<char>(BlueOf(c))};
      f.write(px, 3);
    }
}

TEST(TgaInterop, FilesWrittenByImageMagick) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick not available";
  ScratchDir dir;
  WritePpm(dir.File("rgb.ppm"), kW, kH, RgbAt);
  WritePpm(dir.File("grey.ppm"), kW, kH, [](int x, int y) { return Expected(Picture::Grey, x, y); });
  WritePpm(dir.File("pal.ppm"), kW, kH, [](int x, int y) { return PaletteColour(IndexAt(x, y)); });
  struct Case {
    const char* source;
    const char* options;
    Picture picture;
    std::uint8_t type, depth;
    TPixelFormat format;
  };
  // Setting the alpha to 50% makes ImageMagick write 32-bit pixels. These load as 24-bit with the
  // alpha dropped.
  const Case cases[] = {
      {"rgb", "", Picture::Rgb, 2, 24, TPixelFormat::pf24bit},
      {"rgb", "-compress RLE", Picture::Rgb, 10, 24, TPixelFormat::pf24bit},
      {"rgb", "-alpha set -channel A -evaluate set 50% +channel", Picture::Rgb, 2, 32, TPixelFormat::pf24bit},
      {"rgb", "-alpha set -channel A -evaluate set 50% +channel -compress RLE", Picture::Rgb, 10, 32,
       TPixelFormat::pf24bit},
      {"grey", "-type Grayscale", Picture::Grey, 3, 8, TPixelFormat::pf8bit},
      {"grey", "-type Grayscale -compress RLE", Picture::Grey, 11, 8, TPixelFormat::pf8bit},
      {"pal", "-type Palette", Picture::Palette, 1, 8, TPixelFormat::pf8bit},
      {"pal", "-type Palette -compress RLE", Picture::Palette, 9, 8, TPixelFormat::pf8bit},
  };
  // The tool stores its rows in memory order and labels them with the image's
  // orientation, so a bottom-up file is made from a flipped picture.
  struct Order {
    const char* options;
    bool topDown;
  };
  // Writes each picture once top-down and once bottom-up, so both origins are decoded.
  const Order orders[] = {{"-orient TopLeft", true}, {"-flip -orient BottomLeft", false}};
  int n = 0;
  for (const Case& c : cases)
    for (const Order& o : orders) {
      // A new name per conversion, so CheckFile never reads an older output.
      const std::string out = dir.File("im" + std::to_string(n++) + ".tga");
      ASSERT_TRUE(RunTool("convert " + dir.File(std::string(c.source) + ".ppm") + " " + c.options + " " +
                          o.options + " " + out));
      CheckFile(out, c.picture, c.type, c.depth, o.topDown, c.format);
    }
}

// Reads a TGA file with the named tool into a PPM; false when it fails.
bool DecodeWith(const std::string& tool, const std::string& tga, const std::string& ppm) {
  // PIL's convert('RGB') and ImageMagick's -auto-orient -depth 8 both give a top-down 8-bit PPM
  // that ReadPpm can parse.
  if (tool == "PIL")
    return RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + tga + "').convert('RGB').save('" +
                   ppm + "')\"");
  return RunTool("convert " + tga + " -auto-orient -depth 8 " + ppm);
}

// Run-length data packed without regard to lines, as some writers do: runs of
// equal stored pixels (2 to 128) and raw stretches between them, each free to
// run over the end of a line. `pixels` holds every stored pixel, line by line;
// with `runsStopAtLines` only raw packets cross lines.
std::vector<std::uint8_t> PackAcrossLines(const std::vector<std::vector<std::uint8_t>>& pixels, std::size_t width,
                                          bool runsStopAtLines) {
  std::vector<std::uint8_t> out;
  const std::size_t n = pixels.size();
  std::size_t i = 0;
  auto runAt = [&](std::size_t at) {
    // A run may be up to 128 pixels. With runsStopAtLines it also stops at the line end: for width
    // 13 and at = 20 the limit is 13 - 20 % 13 = 6.
    const std::size_t limit = runsStopAtLines ? width - at % width : 128;
    std::size_t r = 1;
    while (at + r < n && r < 128 && r < limit && pixels[at + r] == pixels[at]) ++r;
    return r;
  };
  while (i < n) {
    const std::size_t r = runAt(i);
    // Two or more equal pixels become a run packet: 0x80 | (r - 1), then a single pixel.
    if (r >= 2) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (r - 1)));
      out.insert(out.end(), pixels[i].begin(), pixels[i].end());
      i += r;
      continue;
    }
    std::size_t k = 1;
    while (i + k < n && k < 128 && runAt(i + k) < 2) ++k;
    // The raw header is the count minus one, followed by every pixel.
    out.push_back(static_cast<std::uint8_t>(k - 1));
    for (std::size_t j = i; j < i + k; ++j) out.insert(out.end(), pixels[j].begin(), pixels[j].end());
    i += k;
  }
  return out;
}

TEST(TgaInterop, PacketsAcrossLinesMatchIndependentReaders) {
  const bool pil = HavePil(), convert = HaveConvert();
  if (!pil && !convert) GTEST_SKIP() << "neither PIL nor ImageMagick available";
  ScratchDir dir;

  // 13 x 9: stretches of 7 equal pixels alternate with 7 different ones along
  // the stored order, so packets start and end anywhere in a line.
  constexpr int W = 13, H = 9;
  // Groups of 7 pixels alternate. For even i / 7 all seven share (i / 7) * 29 + 11, so i = 0..6
  // give 11. For odd i / 7 each pixel is i * 37 + 5, which changes by 37 each step. Values past
  // 255 keep their low byte when stored.
  auto level = [](int i) { return (i / 7) % 2 == 0 ? (i / 7) * 29 + 11 : i * 37 + 5; };
  auto colour = [&](int i) {
    const int v = level(i);
    return RGBColor(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 3),
                    static_cast<std::uint8_t>(255 - v));
  };
  struct Case {
    const char* name;
    std::uint8_t type, depth, descriptor;
    bool mapped;
  };
  const Case cases[] = {
      {"grey bottom-up", 11, 8, 0x00, false},   {"grey top-down", 11, 8, 0x20, false},
      {"mapped", 9, 8, 0x20, true},             {"24-bit bottom-up", 10, 24, 0x00, false},
      {"24-bit top-down", 10, 24, 0x20, false}, {"32-bit", 10, 32, 0x20, false},
      {"16-bit", 10, 16, 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TgaFields s;
    s.type = c.type;
    s.depth = c.depth;
    s.descriptor = c.descriptor;
    s.width = W;
    s.height = H;
    // Stored pixel i, and the colour a reader shows for it.
    std::vector<std::vector<std::uint8_t>> stored;
    std::vector<TColor> shown;
    for (int i = 0; i < W * H; ++i) {
      const TColor col = colour(i);
      const std::uint8_t r = RedOf(col), g = GreenOf(col), b = BlueOf(col);
      switch (c.depth) {
        case 8:
          // Grey and mapped files store the level as one byte. A reader shows it as grey, or as
          // the map's colour for that index.
          stored.push_back({static_cast<std::uint8_t>(level(i))});
          shown.push_back(c.mapped ? RGBColor(r, g, b)
                                   : RGBColor(stored.back()[0], stored.back()[0], stored.back()[0]));
          break;
        case 16: {
          // 5-5-5 in the low 15 bits, plus 0x80 in the high byte (the top bit of the word). The
          // colour shown is each five-bit value times 8.
          const unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
          stored.push_back({static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8 | 0x80)});
          shown.push_back(RGBColor((r >> 3) * 8, (g >> 3) * 8, (b >> 3) * 8));
          break;
        }
        case 24: stored.push_back({b, g, r}); shown.push_back(col); break;
        // 32-bit pixels get an opaque alpha of 255.
        case 32: stored.push_back({b, g, r, 255}); shown.push_back(col); break;
      }
    }
    if (c.mapped) {
      s.mapType = 1;
      s.mapLength = 256;
      s.mapBits = 24;
      // A 256-entry, 24-bit colour map in B,G,R order at index level & 255, so each stored byte
      // maps to the colour it was made from.
      s.map.assign(256 * 3, 0);
      for (int i = 0; i < W * H; ++i) {
        const TColor col = colour(i);
        const std::size_t at = 3 * static_cast<std::size_t>(level(i) & 255);
        s.map[at] = BlueOf(col);
        s.map[at + 1] = GreenOf(col);
        s.map[at + 2] = RedOf(col);
      }
    }
    const bool topDown = (c.descriptor & 0x20) != 0;
    // Bottom-up, picture row y is stored line H - 1 - y, so shown is indexed by stored order.
    auto expected = [&](int x, int y) { return shown[static_cast<std::size_t>((topDown ? y : H - 1 - y) * W + x)]; };
    // Debian 12's PIL refuses run packets that cross a line (raw ones it reads),
    // so it gets the file whose runs stop at the line ends.
    for (bool runsStop : {false, true}) {
      SCOPED_TRACE(runsStop ? "only raw packets cross lines" : "run and raw packets cross lines");
      // The same header and stored pixels, packed once with runs crossing lines and once with runs
      // stopping at line ends.
      s.data = PackAcrossLines(stored, W, runsStop);
      const std::string tga = dir.File("across.tga");
      WriteFile(tga, MakeTga(s));
      TTGAFile file;
      file.LoadFromFile(tga);
      // Our reader must decode both packings to the same picture.
      EXPECT_TRUE(PixelsAre(file.Bitmap, W, H, expected));
      std::vector<std::string> tools;
      if (convert) tools.push_back("convert");
      if (pil && runsStop) tools.push_back("PIL");
      for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        const std::string ppm = dir.File("across.ppm");
        ASSERT_TRUE(DecodeWith(tool, tga, ppm));
        Ppm ref;
        ASSERT_TRUE(ReadPpm(ppm, ref));
        // The tools widen 5-bit components by repeating their top bits where we
        // multiply by 8; the top five bits agree.
        const TColor mask = c.depth == 16 ? 0xF8F8F8 : 0xFFFFFF;
        EXPECT_TRUE(
            PixelsAre(file.Bitmap, ref.width, ref.height, [&](int x, int y) { return ref.At(x, y) & mask; }));
      }
    }
  }
}

TEST(TgaInterop, OurFilesReadByIndependentReaders) {
  std::vector<std::string> tools;
  // Only the tools present on the machine are used; the test skips when there are none.
  if (HavePil()) tools.push_back("PIL");
  if (HaveConvert()) tools.push_back("convert");
  if (tools.empty()) GTEST_SKIP() << "neither PIL nor ImageMagick available";
  ScratchDir dir;

  TBitmap rgb;
  rgb.SetPixelFormat(TPixelFormat::pf24bit);
  rgb.SetSize(kW, kH);
  TBitmap indexed;
  indexed.SetPixelFormat(TPixelFormat::pf8bit);
  TPalette pal;
  // 23 entries, one per index IndexAt can return.
  for (int i = 0; i < 23; ++i) {
    const TColor c = PaletteColour(i);
    pal.push_back({RedOf(c), GreenOf(c), BlueOf(c), 0});
  }
  indexed.SetPalette(pal);
  indexed.SetSize(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      rgb.SetPixel(x, y, RgbAt(x, y));
      // Stores indices directly in the 8-bit scan lines.
      indexed.ScanLine(y)[x] = static_cast<std::uint8_t>(IndexAt(x, y));
    }

  TTGAFile a;
  a.SetBitmap(rgb);
  a.SaveToFile(dir.File("object24.tga"));
  TTGAFile b;
  b.SetBitmap(indexed);
  b.SaveToFile(dir.File("object8.tga"));
  // The stand-alone writer is given the same 24-bit picture as object24.tga.
  SaveTarga(dir.File("standalone.tga"), rgb, 2);

  struct Case {
    const char* file;
    Picture picture;
  };
  const Case cases[] = {{"object24.tga", Picture::Rgb}, {"object8.tga", Picture::Palette},
                        {"standalone.tga", Picture::Rgb}};
  for (const std::string& tool : tools)
    for (const Case& c : cases) {
      SCOPED_TRACE(tool + " reading " + c.file);
      const std::string ppm = dir.File("out.ppm");
      // Each of our three files must decode in each tool to exactly the picture it was written
      // from, with no masking.
      ASSERT_TRUE(DecodeWith(tool, dir.File(c.file), ppm));
      Ppm got;
      ASSERT_TRUE(ReadPpm(ppm, got));
      ASSERT_EQ(got.width, kW);
      ASSERT_EQ(got.height, kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(got.At(x, y), Expected(c.picture, x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace velbix::test
