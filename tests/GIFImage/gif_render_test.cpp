// Rendering: palettes and their caches, the plain and dithered frame
// bitmaps, the display picture and the ".gif" load branch.
#include <gtest/gtest.h>

#include "GIFImage/GIFImage.h"
#include "GIFImage/GIFRender.h"
#include "imaging/memory.h"
#include "GIFImage/gif_fixture.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

namespace velbix::giftest {
namespace {

TColor TableColour(int i) { return RGBColor(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>((3 * i) & 255)); }

std::unique_ptr<TGIFImage> Loaded(const Bytes& bytes) {
  auto image = std::make_unique<TGIFImage>();
  TMemoryStream stream(bytes);
  image->LoadFromStream(stream);
  return image;
}

std::string LoadThroughDispatcher(TBitmap& bitmap, const Bytes& bytes) {
  TempGif file(bytes);
  try {
    LoadGraphicFile(bitmap, file.path());
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(GIFRender, CoveringFrameGivesItsIndicesWithTheFrameTable) {
  // Local table of 8 over a global one of 4: the local one counts.
  GifWriter g;
  g.Header(4, 3, 4).Frame(0, 0, 4, 3, Ramp(4, 3, 8), 3, 8).Trailer();
  auto image = Loaded(g.bytes());
  const TBitmap* picture = image->DisplayBitmap();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(picture->Palette().size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const TPaletteEntry e = picture->Palette()[static_cast<std::size_t>(i)];
    const TColor expected = i < 8 ? TableColour(i) : clBlack;
    EXPECT_EQ(RGBColor(e.peRed, e.peGreen, e.peBlue), expected) << i;
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(picture->ScanLine(y)[x], (y * 4 + x) % 8);
  EXPECT_EQ(image->DisplayBitmap(), picture);  // cached

  // Without a local table the global one is used.
  GifWriter global;
  global.Header(4, 3, 16).Frame(0, 0, 4, 3, Ramp(4, 3, 16), 4).Trailer();
  auto image2 = Loaded(global.bytes());
  const TBitmap* picture2 = image2->DisplayBitmap();
  EXPECT_EQ(RGBColor(picture2->Palette()[15].peRed, picture2->Palette()[15].peGreen, picture2->Palette()[15].peBlue),
            TableColour(15));
  EXPECT_EQ(picture2->Palette()[16], (TPaletteEntry{0, 0, 0, 0}));
}

TEST(GIFRender, FrameOfScreenSizeIsShownAtTheOrigin) {
  GifWriter g;
  g.Header(5, 4, 16).Frame(10, 20, 5, 4, Ramp(5, 4, 16), 4).Trailer();
  TBitmap bitmap;
  ASSERT_EQ(LoadThroughDispatcher(bitmap, g.bytes()), "");
  EXPECT_EQ(bitmap.Width(), 5);
  EXPECT_EQ(bitmap.Height(), 4);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.Pixel(x, y), TableColour((y * 5 + x) % 16));
}

TEST(GIFRender, SmallerFrameIsPlacedOnWhite) {
  GifWriter g;
  g.Header(100, 100, 16).Frame(25, 25, 50, 50, Bytes(2500, 9), 4).Trailer();
  TBitmap bitmap;
  ASSERT_EQ(LoadThroughDispatcher(bitmap, g.bytes()), "");
  ASSERT_EQ(bitmap.Width(), 100);
  ASSERT_EQ(bitmap.Height(), 100);
  for (const auto& [x, y] : {std::pair{24, 24}, std::pair{75, 30}, std::pair{30, 75}, std::pair{99, 99}, std::pair{0, 0}})
    EXPECT_EQ(bitmap.Pixel(x, y), clWhite) << x << "," << y;
  for (const auto& [x, y] : {std::pair{25, 25}, std::pair{74, 74}, std::pair{50, 30}})
    EXPECT_EQ(bitmap.Pixel(x, y), TableColour(9)) << x << "," << y;

  // A frame reaching beyond the screen is cut.
  GifWriter beyond;
  beyond.Header(10, 10, 16).Frame(8, 8, 5, 5, Bytes(25, 3), 4).Trailer();
  TBitmap cut;
  ASSERT_EQ(LoadThroughDispatcher(cut, beyond.bytes()), "");
  EXPECT_EQ(cut.Width(), 10);
  EXPECT_EQ(cut.Pixel(9, 9), TableColour(3));
  EXPECT_EQ(cut.Pixel(7, 9), clWhite);
}

TEST(GIFRender, TransparentPixelsShowTheirTableColour) {
  GifWriter g;
  Bytes pixels = Ramp(6, 2, 4);
  g.Header(6, 2, 4).GraphicControl(1, 2).Frame(0, 0, 6, 2, pixels, 2).Trailer();
  TBitmap bitmap;
  ASSERT_EQ(LoadThroughDispatcher(bitmap, g.bytes()), "");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bitmap.Pixel(i % 6, i / 6), TableColour(pixels[static_cast<std::size_t>(i)]));
}

TEST(GIFRender, WithoutAnyColourTableRenderingFails) {
  // Covering frame and smaller frame; the caller's bitmap has been sized.
  for (int frameWidth : {8, 4}) {
    GifWriter g;
    g.Header(8, 2).Frame(0, 0, frameWidth, 2, Ramp(frameWidth, 2, 4), 2).Trailer();
    TBitmap bitmap;
    EXPECT_EQ(LoadThroughDispatcher(bitmap, g.bytes()), "No global or local color table defined");
    EXPECT_EQ(bitmap.Width(), 8);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);

    auto image = Loaded(g.bytes());
    EXPECT_THROW(image->DisplayBitmap(), GIFException);
    EXPECT_THROW(image->Palette(), GIFException);  // the guard does not stay set

    // Dithering has the cube for a palette but no colours for the indices.
    auto dithered = Loaded(g.bytes());
    dithered->RenderOptions = kRenderDither;
    try {
      dithered->DisplayBitmap();
      ADD_FAILURE() << "no error";
    } catch (const GIFException& e) {
      EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
  }
}

TEST(GIFRender, NoFramesGiveAWhitePictureOfTheScreenSize) {
  GifWriter g;
  g.Header(7, 3, 4).Trailer();
  auto image = Loaded(g.bytes());
  EXPECT_EQ(image->DisplayBitmap(), nullptr);
  TBitmap bitmap;
  ASSERT_EQ(LoadThroughDispatcher(bitmap, g.bytes()), "");
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.Height(), 3);
  EXPECT_EQ(bitmap.Pixel(6, 2), clWhite);

  // A first frame without an image shows nothing either.
  GifWriter empty;
  empty.Header(7, 3, 4).Comment({"only"}).Trailer();
  TBitmap bitmap2;
  ASSERT_EQ(LoadThroughDispatcher(bitmap2, empty.bytes()), "");
  EXPECT_EQ(bitmap2.Pixel(3, 1), clWhite);
}

TEST(GIFRender, LoadFailureBecomesGifLoadingErrorAndLeavesTheBitmap) {
  TBitmap bitmap;
  bitmap.SetSize(3, 3);
  bitmap.SetPixel(1, 1, RGBColor(1, 2, 3));
  EXPECT_EQ(LoadThroughDispatcher(bitmap, Bytes{'G', 'I', 'F', '8', '9', 'a', 1}), "GIF loading error");
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Pixel(1, 1), RGBColor(1, 2, 3));

  // Out of memory while loading is a load failure too.
  GifWriter huge;
  huge.Header(1, 1).Descriptor(0, 0, 65535, 65535).Byte(2).Byte(0);
  EXPECT_EQ(LoadThroughDispatcher(bitmap, huge.bytes()), "GIF loading error");
  EXPECT_EQ(bitmap.Width(), 3);

  // So is an empty file.
  EXPECT_EQ(LoadThroughDispatcher(bitmap, Bytes{}), "GIF loading error");
  EXPECT_EQ(bitmap.Width(), 3);
}

TEST(GIFRender, HugeScreenFailsCleanly) {
  // 20 bytes claiming 65535 x 65535: sizing the caller's bitmap fails
  // instead of allocating gigabytes.
  GifWriter g;
  g.Header(65535, 65535).Trailer();
  g.Raw(Bytes(20 - g.size(), 0));
  TBitmap bitmap;
  EXPECT_NE(LoadThroughDispatcher(bitmap, g.bytes()), "");
}

// ---- palettes ---------------------------------------------------------------------------

TEST(GIFRender, PaletteChoiceAndCaches) {
  GifWriter g;
  g.Header(2, 1, 4).Frame(0, 0, 2, 1, Bytes{0, 1}, 3, 8).Trailer();
  auto image = Loaded(g.bytes());
  // The global table, with the no-collapse flag.
  TPalette palette = image->Palette();
  ASSERT_EQ(palette.size(), 4u);
  EXPECT_EQ(palette[3], (TPaletteEntry{3, 252, 9, kPaletteNoCollapse}));
  // The frame has its own.
  EXPECT_EQ(image->Frame(0)->Palette().size(), 8u);
  // A palette that is set replaces the cached one.
  image->SetPalette(TPalette{{1, 1, 1, 0}});
  EXPECT_EQ(image->Palette().size(), 1u);

  // Without a global table the image answers the first frame's palette.
  GifWriter local;
  local.Header(2, 1).Frame(0, 0, 2, 1, Bytes{0, 1}, 3, 8).Trailer();
  auto image2 = Loaded(local.bytes());
  EXPECT_EQ(image2->Palette().size(), 8u);
  // Once the display picture exists, its palette is the answer.
  image2->DisplayBitmap();
  EXPECT_EQ(image2->Palette().size(), 256u);
}

TEST(GIFRender, DitheringUsesTheColourCube) {
  GifWriter g;
  g.Header(2, 1, 4).Frame(0, 0, 2, 1, Bytes{0, 1}, 2).Trailer();
  auto image = Loaded(g.bytes());
  image->RenderOptions = kRenderDither;
  EXPECT_TRUE(image->UseDithering());
  EXPECT_EQ(image->Palette(), CubePalette());
  EXPECT_EQ(image->Frame(0)->Palette(), CubePalette());
  const TBitmap* picture = image->DisplayBitmap();
  ASSERT_EQ(picture->Palette().size(), 256u);
  EXPECT_TRUE(std::equal(picture->Palette().begin(), picture->Palette().begin() + 216, CubePalette().begin()));
}

TEST(GIFRender, CubePaletteEntries) {
  const TPalette cube = CubePalette();
  ASSERT_EQ(cube.size(), 216u);
  EXPECT_EQ(cube[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(cube[1], (TPaletteEntry{0, 0, 51, 0}));
  EXPECT_EQ(cube[6], (TPaletteEntry{0, 51, 0, 0}));
  EXPECT_EQ(cube[36 * 2 + 6 * 3 + 4], (TPaletteEntry{102, 153, 204, 0}));
  EXPECT_EQ(cube[215], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(GIFRender, DitheringSwitch) {
  struct Case {
    std::uint16_t options;
    bool paletteScreen;
    bool expected;
  };
  const Case cases[] = {
      {0x060F, false, false}, {0x060F, true, true},  {0x020F, false, true}, {0x020F, true, true},
      {0x040F, true, false},  {0x000F, true, false}, {0x0200, false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(UseDitheringFor(c.options, c.paletteScreen), c.expected) << c.options;
  EXPECT_EQ(TGIFImage().RenderOptions, 0x060F);
  // The screen here has more than 8 bits per pixel; later starts change nothing.
  GIFUnitStart(32);
  GIFUnitStart(8);
  EXPECT_FALSE(DitherOnPaletteScreens());
  EXPECT_FALSE(TGIFImage().UseDithering());
}

// ---- dithering ---------------------------------------------------------------------------

// Table entries as given (r, g, b), padded to a power of two.
Bytes WithTable(const std::vector<TColor>& colours, int width, int height, const Bytes& pixels, int transparent = -1) {
  int size = 2;
  while (size < static_cast<int>(colours.size())) size *= 2;
  GifWriter g;
  g.Text("GIF89a").U16(width).U16(height).Byte(0x80 | SizeBits(size)).Byte(0).Byte(0);
  for (int i = 0; i < size; ++i) {
    const TColor c = i < static_cast<int>(colours.size()) ? colours[static_cast<std::size_t>(i)] : clBlack;
    g.Byte(RedOf(c)).Byte(GreenOf(c)).Byte(BlueOf(c));
  }
  if (transparent >= 0) g.GraphicControl(1, transparent);
  g.Frame(0, 0, width, height, pixels, 8).Trailer();
  return g.bytes();
}

Bytes DitheredIndices(const Bytes& gif) {
  auto image = Loaded(gif);
  image->RenderOptions = kRenderDither;
  const TBitmap* picture = image->DisplayBitmap();
  Bytes out;
  for (int y = 0; y < picture->Height(); ++y)
    for (int x = 0; x < picture->Width(); ++x) out.push_back(picture->ScanLine(y)[x]);
  return out;
}

TEST(GIFRender, CubeColoursDitherToThemselves) {
  const std::vector<TColor> colours{RGBColor(0, 0, 0), RGBColor(255, 255, 255), RGBColor(51, 102, 153),
                                    RGBColor(204, 0, 255), RGBColor(153, 153, 51)};
  const Bytes pixels{0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 2, 2};
  const Bytes indices = DitheredIndices(WithTable(colours, 6, 2, pixels));
  const int cube[5] = {0, 215, 36 * 1 + 6 * 2 + 3, 36 * 4 + 0 + 5, 36 * 3 + 6 * 3 + 1};
  for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(indices[i], cube[pixels[i]]) << i;
}

TEST(GIFRender, TransparentPixelsGetTheSubstituteIndex) {
  // Transparent colour black: substitute index 1; the other pixels dither
  // as usual and do not see the transparent ones.
  const std::vector<TColor> colours{RGBColor(0, 0, 0), RGBColor(255, 255, 255)};
  const Bytes indices = DitheredIndices(WithTable(colours, 3, 2, Bytes{0, 1, 0, 1, 0, 1}, 0));
  EXPECT_EQ(indices, (Bytes{1, 215, 1, 215, 1, 215}));

  // Substitute for (100, 200, 50): MulDiv(36,100,51) + MulDiv(6,200,51) + 50/51 + 1 = 71 + 24 + 0 + 1.
  const Bytes other = DitheredIndices(WithTable({RGBColor(100, 200, 50), RGBColor(0, 0, 0)}, 2, 1, Bytes{0, 1}, 0));
  EXPECT_EQ(other, (Bytes{96, 0}));
  // Beyond the table the transparent colour is black.
  const Bytes outside = DitheredIndices(WithTable({RGBColor(255, 0, 0), RGBColor(0, 0, 0)}, 2, 1, Bytes{9, 1}, 9));
  EXPECT_EQ(outside, (Bytes{1, 0}));
}

TEST(GIFRender, DitherErrorsRunAlongSerpentineRows) {
  // 2 x 2 grey 40. Row 0, left to right: 40 gives black and carries 7 x 40;
  // the next pixel sees 40 + (280 + 8) / 16 = 58, level 1 (index 43).
  // Row 1 runs right to left: its right pixel starts from an untouched error
  // entry (black), its left one picks up the carried error plus what row 0
  // left below it: 40 + (75 + 280 + 8) / 16 = 62, index 43.
  const Bytes indices = DitheredIndices(WithTable({RGBColor(40, 40, 40)}, 2, 2, Bytes{0, 0, 0, 0}));
  EXPECT_EQ(indices, (Bytes{0, 43, 43, 0}));
}

TEST(GIFRender, DithererDirectionAlternates) {
  TNetscapeColorLookup lookup;
  TFloydSteinbergDitherer ditherer(5, lookup);
  EXPECT_EQ(ditherer.Direction(), 1);
  EXPECT_EQ(ditherer.Column(), 0);
  ditherer.Dither(10, 20, 30);
  EXPECT_EQ(ditherer.Column(), 1);
  ditherer.NextLine();
  EXPECT_EQ(ditherer.Direction(), -1);
  EXPECT_EQ(ditherer.Column(), 4);
  ditherer.Dither(10, 20, 30);
  EXPECT_EQ(ditherer.Column(), 3);
  ditherer.NextLine();
  EXPECT_EQ(ditherer.Direction(), 1);
  EXPECT_EQ(ditherer.Column(), 0);
}

// A lookup other than the colour cube is asked through its own Lookup, and
// the error it leaves carries to the next pixel.
TEST(GIFRender, DithererAsksAnyLookup) {
  // Always chooses black; the index it gives is the red it was asked for.
  class RedAsIndex final : public TColorLookup {
   public:
    RedAsIndex() : TColorLookup(256) {}
    std::uint8_t Lookup(int red, int, int, int& r, int& g, int& b) const override {
      r = g = b = 0;
      return static_cast<std::uint8_t>(red);
    }
  };
  RedAsIndex lookup;
  TFloydSteinbergDitherer ditherer(3, lookup);
  EXPECT_EQ(ditherer.Dither(16, 16, 16), 16);
  EXPECT_EQ(ditherer.Dither(0, 0, 0), 7);  // 0 + (7 * 16 + 8) / 16
}

TEST(GIFRender, CubeLookupLevels) {
  const std::pair<int, int> levels[] = {{0, 0},   {47, 0},  {48, 1},  {98, 1},  {99, 2},  {149, 2},
                                        {150, 3}, {200, 3}, {201, 4}, {251, 4}, {252, 5}, {255, 5}};
  TNetscapeColorLookup lookup;
  for (const auto& [value, level] : levels) {
    int r, g, b;
    EXPECT_EQ(lookup.Lookup(value, 0, 255, r, g, b), 36 * level + 5) << value;
    EXPECT_EQ(r, 51 * level);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
  }
}

TEST(GIFRender, MulDivRoundsHalvesAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  const Case cases[] = {{36, 255, 51, 180}, {36, 100, 51, 71}, {6, 200, 51, 24}, {1, 1, 2, 1},
                        {-1, 1, 2, -1},     {2, 3, 4, 2},      {-2, 3, 4, -2},   {3, 5, 0, -1},
                        {1 << 30, 8, 2, -1}, {1 << 30, 4, -4, -(1 << 30)}, {7, 3, -2, -11}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// ---- the device-independent bitmap writer -----------------------------------------------

TEST(GIFRender, DIBWriterRowsAndTable) {
  TBitmap bitmap;
  {
    TDIBWriter writer(bitmap, TPixelFormat::pf8bit, 3, 2, TPalette{{10, 20, 30, 4}, {40, 50, 60, 4}});
    std::uint8_t* top = writer.RowAddress(0);
    std::uint8_t* bottom = writer.RowAddress(1);
    EXPECT_EQ(bitmap.Width(), 0) << "nothing is handed over before the end";
    top[0] = 1;
    top[2] = 0;
    bottom[1] = 1;
    writer.HandOver();
  }
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
  ASSERT_EQ(bitmap.Palette().size(), 256u);
  EXPECT_EQ(bitmap.Palette()[1], (TPaletteEntry{40, 50, 60, 0}));
  EXPECT_EQ(bitmap.Palette()[2], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(bitmap.ScanLine(0)[0], 1);
  EXPECT_EQ(bitmap.ScanLine(1)[1], 1);
  EXPECT_EQ(bitmap.Pixel(0, 0), RGBColor(40, 50, 60));
}

TEST(GIFRender, DIBWriterStorageLimit) {
  const ScopedMaxPixels unlimited(UINT64_MAX);  // the per-buffer rule, not the picture budget
  TBitmap bitmap;
  TDIBWriter writer(bitmap, TPixelFormat::pf8bit, 65535, 65535, {});
  try {
    writer.RowAddress(0);
    FAIL() << "no error";
  } catch (const EOutOfMemory& e) {
    EXPECT_STREQ(e.what(), "Failed to allocate memory for GIF DIB");
  }
}

TEST(GIFRender, RenderingReportsProgressPerThirtyTwoRows) {
  GifWriter g;
  g.Header(3, 70, 4).Frame(0, 0, 3, 70, Ramp(3, 70, 4), 2).Trailer();
  auto image = Loaded(g.bytes());
  std::vector<std::pair<TProgressStage, int>> events;
  image->OnProgress = [&](const void* sender, TProgressStage stage, int percent, const std::string& text) {
    EXPECT_EQ(sender, image->Frame(0));
    EXPECT_EQ(text, "Rendering...");
    events.emplace_back(stage, percent);
  };
  image->DisplayBitmap();
  const std::vector<std::pair<TProgressStage, int>> expected{
      {TProgressStage::psStarting, 0}, {TProgressStage::psRunning, 0}, {TProgressStage::psRunning, 46},
      {TProgressStage::psRunning, 91}, {TProgressStage::psEnding, 100}};
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace velbix::giftest
