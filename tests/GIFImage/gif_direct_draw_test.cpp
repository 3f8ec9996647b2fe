// The ".gif" branch puts the first frame straight into the caller's 24-bit
// bitmap. It must give the very bitmap, padding bytes included, that drawing
// the display picture onto it gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GIFImage/GIFImage.h"
#include "GIFImage/GIFRender.h"
#include "GIFImage/gif_fixture.h"
#include "imaging/TBitmap.h"
#include "imaging/byte_source.h"

namespace velbix::giftest {
namespace {

std::vector<std::uint8_t> AllBytes(const TBitmap& b) {
  const std::uint8_t* bits = b.Bits();
  return std::vector<std::uint8_t>(bits, bits + b.RowBytes() * static_cast<std::size_t>(b.Height()));
}

// The general path: size the bitmap, then draw the display picture on it.
void DrawThroughDisplayPicture(TBitmap& bitmap, const Bytes& bytes) {
  TGIFImage image;
  TMemoryStream stream(bytes);
  image.LoadFromStream(stream);
  if (bitmap.Empty()) bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  bitmap.SetSize(image.Width(), image.Height());
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  if (const TBitmap* picture = image.DisplayBitmap()) bitmap.Draw(0, 0, *picture);
}

struct Case {
  const char* name;
  Bytes gif;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  {
    GifWriter g;  // covers the screen; width 5 leaves 1 padding byte per row
    g.Header(5, 4, 16).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Trailer();
    cases.push_back({"covering", g.bytes()});
  }
  {
    GifWriter g;  // rows long enough for the blocks of eight pixels, and a tail
    g.Header(21, 3, 256).Frame(0, 0, 21, 3, Ramp(21, 3, 256, 7), 8).Trailer();
    cases.push_back({"wide rows", g.bytes()});
  }
  {
    GifWriter g;  // rows of whole blocks of eight: the last block ends the row
    g.Header(16, 2, 256).Frame(0, 0, 16, 2, Ramp(16, 2, 256, 3), 8).Trailer();
    cases.push_back({"rows of whole blocks", g.bytes()});
  }
  {
    GifWriter g;  // a wide frame inside a wider screen
    g.Header(30, 4, 256).Frame(3, 1, 19, 2, Ramp(19, 2, 256, 5), 8).Trailer();
    cases.push_back({"wide smaller frame", g.bytes()});
  }
  {
    GifWriter g;  // indices beyond a 4-entry local table are black
    g.Header(7, 3).Frame(0, 0, 7, 3, Ramp(7, 3, 16), 4, 4).Trailer();
    cases.push_back({"indices beyond the table", g.bytes()});
  }
  {
    GifWriter g;  // at an offset on white
    g.Header(9, 8, 16).Frame(2, 3, 4, 2, Ramp(4, 2, 16), 4).Trailer();
    cases.push_back({"smaller frame", g.bytes()});
  }
  {
    GifWriter g;  // cut at the right and bottom edges
    g.Header(10, 6, 16).Frame(7, 4, 5, 5, Ramp(5, 5, 16), 4).Trailer();
    cases.push_back({"beyond the edges", g.bytes()});
  }
  {
    GifWriter g;  // entirely off the screen: all white
    g.Header(6, 6, 16).Frame(20, 1, 3, 3, Ramp(3, 3, 16), 4).Trailer();
    cases.push_back({"off the screen", g.bytes()});
  }
  {
    GifWriter g;  // interlaced: the stream's rows land in pass order
    g.Header(7, 11).Descriptor(0, 0, 7, 11, 16, true).Raw(EncodeImage(Ramp(7, 11, 16, 3), 4)).Trailer();
    cases.push_back({"interlaced", g.bytes()});
  }
  {
    GifWriter g;  // the data ends halfway: the rest shows the transparent index's colour
    g.Header(9, 6, 16).GraphicControl(1, 5).Descriptor(0, 0, 9, 6).Raw(EncodeImage(Ramp(9, 3, 16, 2), 4)).Trailer();
    cases.push_back({"early end with transparency", g.bytes()});
  }
  {
    GifWriter g;  // rows of many pixels, handed on in groups of rows
    g.Header(1001, 40, 256).Frame(0, 0, 1001, 40, Ramp(1001, 40, 256, 7), 8).Trailer();
    cases.push_back({"long rows", g.bytes()});
  }
  {
    GifWriter g;  // over 2 MB of picture: its rows are stored past the caches
    g.Header(1003, 700, 256).Frame(0, 0, 1003, 700, Ramp(1003, 700, 251, 7), 8).Trailer();
    cases.push_back({"big picture", g.bytes()});
  }
  {
    GifWriter g;  // narrow rows, many to a group; interlaced over several groups
    g.Header(3, 12000, 4).Descriptor(0, 0, 3, 12000, 0, true).Raw(EncodeImage(Ramp(3, 12000, 4, 1), 2)).Trailer();
    cases.push_back({"many narrow rows", g.bytes()});
  }
  {
    GifWriter g;  // a first frame with no image: the screen stays white
    g.Header(6, 2, 4).Comment({"only"}).Trailer();
    cases.push_back({"empty frame", g.bytes()});
  }
  return cases;
}

TEST(GIFDirectDraw, GivesTheBitmapThatDrawingTheDisplayPictureGives) {
  for (const Case& c : Cases()) {
    for (const bool used : {false, true}) {
      // A fresh bitmap, and one that already holds a bigger picture whose
      // rows the branch overwrites (its padding stays as the resize left it).
      TBitmap expected, actual;
      if (used) {
        for (TBitmap* b : {&expected, &actual}) {
          b->SetPixelFormat(TPixelFormat::pf8bit);
          b->SetSize(13, 11);
          std::memset(b->Bits(), 0x5A, b->RowBytes() * 11);
        }
      }
      try {
        DrawThroughDisplayPicture(expected, c.gif);
      } catch (const Exception&) {
        ADD_FAILURE() << c.name << ": the general path failed";
        continue;
      }
      TMemoryStream stream(c.gif);
      LoadGIFStream(actual, stream);
      SCOPED_TRACE(std::string(c.name) + (used ? ", used bitmap" : ", new bitmap"));
      ASSERT_EQ(actual.Width(), expected.Width());
      ASSERT_EQ(actual.Height(), expected.Height());
      EXPECT_EQ(actual.PixelFormat(), TPixelFormat::pf24bit);
      EXPECT_EQ(AllBytes(actual), AllBytes(expected));
    }
  }
}

// While the first frame is decoded, its rows become colours in the bitmap the
// loader hands over, where that gives the display picture; otherwise the
// bitmap is not touched.
TEST(GIFDirectDraw, PaintsTheFirstFrameWhileDecodingOnlyWhereThatGivesTheDisplayPicture) {
  struct Painting {
    const char* name;
    Bytes gif;
    std::uint16_t options;
    bool painted;
  };
  GifWriter covering, local, smaller, noTable, twoFrames;
  covering.Header(5, 4, 16).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Trailer();
  local.Header(5, 4).Frame(0, 0, 5, 4, Ramp(5, 4, 8), 4, 8).Trailer();
  smaller.Header(9, 8, 16).Frame(2, 3, 4, 2, Ramp(4, 2, 16), 4).Trailer();
  noTable.Header(5, 4).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Trailer();
  // The second frame covers the screen too; only the first is painted.
  twoFrames.Header(5, 4, 16).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Frame(0, 0, 5, 4, Ramp(5, 4, 16, 3), 4).Trailer();
  const Painting cases[] = {
      {"covering, global table", covering.bytes(), kDefaultRenderOptions & ~kRenderDither, true},
      {"covering, local table", local.bytes(), kDefaultRenderOptions & ~kRenderDither, true},
      {"two frames", twoFrames.bytes(), kDefaultRenderOptions & ~kRenderDither, true},
      {"dithered", covering.bytes(), kRenderDither, false},
      {"smaller frame", smaller.bytes(), kDefaultRenderOptions & ~kRenderDither, false},
      {"no colour table", noTable.bytes(), kDefaultRenderOptions & ~kRenderDither, false},
  };
  for (const Painting& c : cases) {
    SCOPED_TRACE(c.name);
    TGIFImage image;
    image.RenderOptions = c.options;
    image.KeepOnlyFirstFrame = true;
    TBitmap picture;
    image.FirstFramePicture24 = &picture;
    TMemoryStream stream(c.gif);
    image.LoadFromStream(stream);
    EXPECT_EQ(image.FirstFramePainted(), c.painted);
    if (!c.painted) {
      EXPECT_TRUE(picture.Empty());
      continue;
    }
    // The same bytes as the direct drawing of the loaded image.
    TBitmap drawn;
    drawn.SetPixelFormat(TPixelFormat::pf24bit);
    drawn.SetSize(image.Width(), image.Height());
    ASSERT_TRUE(DrawDisplayPicture24(image, drawn));
    ASSERT_EQ(picture.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(AllBytes(picture), AllBytes(drawn));
  }
}

// The picture made while decoding is handed over only when the whole file
// loads: a later frame that fails leaves the caller's bitmap as it was.
TEST(GIFDirectDraw, AFailureAfterTheFirstFrameLeavesTheBitmapAlone) {
  GifWriter g;
  g.Header(5, 4, 16).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Descriptor(0, 0, 5, 4).Raw({12, 1, 0, 0}).Trailer();
  TBitmap bitmap;
  TMemoryStream stream(g.bytes());
  EXPECT_THROW(LoadGIFStream(bitmap, stream), EGraphicFormat);
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pfDevice);
}

TEST(GIFDirectDraw, LeavesToTheGeneralPathWhatItCannotReproduce) {
  GifWriter small;
  small.Header(9, 8, 16).Frame(2, 3, 4, 2, Ramp(4, 2, 16), 4).Trailer();
  GifWriter covering;
  covering.Header(5, 4, 16).Frame(0, 0, 5, 4, Ramp(5, 4, 16), 4).Trailer();
  auto load = [](const Bytes& bytes) {
    auto image = std::make_unique<TGIFImage>();
    TMemoryStream stream(bytes);
    image->LoadFromStream(stream);
    return image;
  };
  auto target = [](int w, int h, TPixelFormat format) {
    TBitmap b;
    b.SetPixelFormat(format);
    b.SetSize(w, h);
    return b;
  };

  // Dithered frames.
  auto dithered = load(covering.bytes());
  dithered->RenderOptions = kRenderDither;
  TBitmap b1 = target(5, 4, TPixelFormat::pf24bit);
  EXPECT_FALSE(DrawDisplayPicture24(*dithered, b1));

  // A bitmap of another size or format.
  TBitmap b2 = target(5, 3, TPixelFormat::pf24bit);
  TBitmap b3 = target(5, 4, TPixelFormat::pf32bit);
  EXPECT_FALSE(DrawDisplayPicture24(*load(covering.bytes()), b2));
  EXPECT_FALSE(DrawDisplayPicture24(*load(covering.bytes()), b3));

  // A smaller frame on a 16-bit device: the device-format picture rounds the
  // colours; the branch still gives what the general path gives.
  SetDeviceBitsPerPixel(16);
  TBitmap b4 = target(9, 8, TPixelFormat::pf24bit);
  const bool took = DrawDisplayPicture24(*load(small.bytes()), b4);
  TBitmap expected, actual;
  DrawThroughDisplayPicture(expected, small.bytes());
  TMemoryStream stream(small.bytes());
  LoadGIFStream(actual, stream);
  SetDeviceBitsPerPixel(32);
  EXPECT_FALSE(took);
  EXPECT_EQ(AllBytes(actual), AllBytes(expected));
  EXPECT_NE(actual.Pixel(3, 3), RGBColor(1, 254, 3));  // entry 1, rounded to 5-6-5
}

// Pictures of several megapixels keep their file, frame and de-interlacing
// indices in blocks placed for huge pages: loaded from a file, interlaced or
// not, they give the same bitmap as the general path.
TEST(GIFDirectDraw, PicturesOfSeveralMegapixelsFromAFile) {
  const int width = 2111, height = 2003;
  Bytes pixels(static_cast<std::size_t>(width) * height);
  std::uint32_t state = 12345;  // noise: the file stays as big as the frame
  for (std::uint8_t& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(state >> 24);
  }
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "in order");
    GifWriter g;
    g.Header(width, height, 256).Descriptor(0, 0, width, height, 0, interlaced).Raw(EncodeImage(pixels, 8)).Trailer();
    ASSERT_GT(g.size(), std::size_t{4} << 20);
    TBitmap expected, actual;
    DrawThroughDisplayPicture(expected, g.bytes());
    const TempGif file(g.bytes());
    TByteSource source = TByteSource::File(file.path());
    LoadGIF(actual, source);
    ASSERT_EQ(actual.Width(), width);
    ASSERT_EQ(actual.Height(), height);
    EXPECT_TRUE(AllBytes(actual) == AllBytes(expected));
  }
}

}  // namespace
}  // namespace velbix::giftest
