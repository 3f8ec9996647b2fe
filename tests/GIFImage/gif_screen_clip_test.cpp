// Frames that reach past the logical screen keep only their part on the
// screen while they are decoded; what is shown is the frame cut at the
// screen's edges, and the data after such a frame is read as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIFImage/GIFImage.h"
#include "GIFImage/gif_fixture.h"
#include "imaging/TBitmap.h"
#include "imaging/memory.h"

namespace velbix::giftest {
namespace {

// Pixels that differ from row to row and column to column, below 16.
Bytes Pattern(int width, int height) {
  Bytes p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>((3 * x + 5 * y) % 16);
  return p;
}

// Stream order of an interlaced frame: rows 0, 8, ..., then 4, 12, ...,
// then 2, 6, ..., then 1, 3, ...
Bytes Interlace(const Bytes& pixels, int width, int height) {
  Bytes out;
  for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
    for (int y = start; y < height; y += step)
      out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * width,
                 pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
  return out;
}

TColor TableColor(int index) {  // entry i of Table(): (i, 255 - i, 3i)
  return RGBColor(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(255 - index),
                  static_cast<std::uint8_t>(3 * index));
}

struct ClipCase {
  const char* name;
  int screenWidth, screenHeight;
  int left, top, width, height;
  bool interlaced;
  int keptWidth, keptHeight;  // the part on the screen
};

const ClipCase kClipCases[] = {
    {"past the right edge", 8, 6, 5, 1, 7, 4, false, 3, 4},
    {"past the bottom edge", 8, 6, 1, 3, 5, 9, false, 5, 3},
    {"past both edges", 8, 6, 6, 4, 9, 7, false, 2, 2},
    {"wider and taller than the screen", 8, 6, 0, 0, 11, 10, false, 8, 6},
    {"interlaced past both edges", 8, 6, 2, 1, 9, 19, true, 6, 5},
    {"interlaced, only the first rows shown", 6, 3, 0, 0, 6, 17, true, 6, 3},
    {"beyond the right edge", 8, 6, 8, 0, 3, 3, false, 0, 0},
    {"beyond the bottom edge", 8, 6, 0, 9, 3, 3, true, 0, 0},
};

class GIFScreenClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GIFScreenClip, KeepsAndShowsThePartOnTheScreen) {
  const ClipCase& c = GetParam();
  const Bytes pixels = Pattern(c.width, c.height);
  const Bytes stream = c.interlaced ? Interlace(pixels, c.width, c.height) : pixels;
  GifWriter g;
  g.Header(c.screenWidth, c.screenHeight, 16).Descriptor(c.left, c.top, c.width, c.height, 0, c.interlaced);
  g.Raw(EncodeImage(stream, 4));
  g.Frame(0, 0, 2, 1, Bytes{7, 9}, 4).Trailer();  // read after the cut frame

  TGIFImage image;
  const LoadResult loaded = Load(image, g.bytes());
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{});
  ASSERT_EQ(image.FrameCount(), 2);
  const TGIFSubImage* frame = image.Frame(0);
  // The descriptor stays as read; the stored part is the one on the screen.
  EXPECT_EQ(frame->Left(), c.left);
  EXPECT_EQ(frame->Top(), c.top);
  EXPECT_EQ(frame->Width(), c.width);
  EXPECT_EQ(frame->Height(), c.height);
  EXPECT_EQ(frame->StoredWidth(), c.keptWidth);
  EXPECT_EQ(frame->StoredHeight(), c.keptHeight);
  EXPECT_EQ(image.KeptFramePixels(), static_cast<std::uint64_t>(c.keptWidth * c.keptHeight + 2));
  Bytes kept;
  for (int y = 0; y < c.keptHeight; ++y)
    for (int x = 0; x < c.keptWidth; ++x) kept.push_back(pixels[static_cast<std::size_t>(y) * c.width + x]);
  if (kept.empty()) {
    EXPECT_TRUE(frame->Empty());
  } else {
    ASSERT_EQ(frame->DataSize(), kept.size());
    EXPECT_EQ(Bytes(frame->Data(), frame->Data() + frame->DataSize()), kept);
  }
  const TGIFSubImage* second = image.Frame(1);
  ASSERT_EQ(second->DataSize(), 2u);
  EXPECT_EQ(Bytes(second->Data(), second->Data() + 2), (Bytes{7, 9}));

  // Through the ".gif" branch: the frame at its place, white around it.
  TBitmap bitmap;
  TMemoryStream input(g.bytes());
  LoadGIFStream(bitmap, input);
  ASSERT_EQ(bitmap.Width(), c.screenWidth);
  ASSERT_EQ(bitmap.Height(), c.screenHeight);
  for (int y = 0; y < c.screenHeight; ++y)
    for (int x = 0; x < c.screenWidth; ++x) {
      const int fx = x - c.left, fy = y - c.top;
      const bool inFrame = fx >= 0 && fy >= 0 && fx < c.width && fy < c.height;
      const TColor expected =
          inFrame ? TableColor(pixels[static_cast<std::size_t>(fy) * c.width + fx]) : RGBColor(255, 255, 255);
      ASSERT_EQ(bitmap.Pixel(x, y), expected) << "at " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, GIFScreenClip, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A frame of the screen's size is shown at the origin wherever it says it
// is, so it is kept whole even when its position puts it past the edges.
TEST(GIFScreenClipEdges, AFrameOfTheScreenSizeIsKeptWhole) {
  GifWriter g;
  g.Header(5, 4, 16).Frame(3, 2, 5, 4, Pattern(5, 4), 4).Trailer();
  TGIFImage image;
  ASSERT_EQ(Load(image, g.bytes()).error, "");
  EXPECT_EQ(image.Frame(0)->StoredWidth(), 5);
  EXPECT_EQ(image.Frame(0)->StoredHeight(), 4);
  EXPECT_EQ(Bytes(image.Frame(0)->Data(), image.Frame(0)->Data() + 20), Pattern(5, 4));
}

// A frame claiming a billion pixels around a small screen costs only its part
// on the screen: it loads within a budget of the screen's size.
TEST(GIFScreenClipEdges, AHugeFrameCountsOnlyItsPartOnTheScreen) {
  const Bytes rows = Pattern(300, 4);  // the first columns of four rows
  Bytes stream;
  for (int y = 0; y < 4; ++y) {
    Bytes row(65000, 0);
    std::copy(rows.begin() + y * 300, rows.begin() + (y + 1) * 300, row.begin());
    stream.insert(stream.end(), row.begin(), row.end());
  }
  // The data stops after four rows, as hostile data does.
  std::vector<int> codes = EncodeCodes(stream, 4);
  codes.pop_back();
  GifWriter g;
  g.Header(16, 3, 16).Descriptor(0, 0, 65000, 16000).Raw(ImageData(codes, 4)).Trailer();
  const ScopedMaxPixels budget(16 * 3);
  TGIFImage image;
  ASSERT_EQ(Load(image, g.bytes()).error, "");
  EXPECT_EQ(image.KeptFramePixels(), 48u);
  const TGIFSubImage* frame = image.Frame(0);
  EXPECT_EQ(frame->Width(), 65000);
  ASSERT_EQ(frame->StoredWidth(), 16);
  ASSERT_EQ(frame->DataSize(), 48u);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(Bytes(frame->Data() + 16 * y, frame->Data() + 16 * (y + 1)),
              Bytes(rows.begin() + y * 300, rows.begin() + y * 300 + 16));
}

}  // namespace
}  // namespace velbix::giftest
