// Windows metafiles on the portable build: sizes, what the player draws, and
// what damaged or hostile files give. Pixel expectations follow GDI's rules
// (the same files are compared with GDI's own rendering under Wine in
// tests/wmf_compare).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "platform/win32api.h"
#include "test_util.h"
#include "velbix.h"

namespace velbix {
namespace {

using test::ScratchDir;

std::string Fixture(const std::string& name) { return std::string(VELBIX_TEST_DATA_DIR) + "/wmf/" + name; }

constexpr TColor kWhite = RGBColor(255, 255, 255);
constexpr TColor kBlack = RGBColor(0, 0, 0);

// ---- a small metafile writer ---------------------------------------------------------

class Wmf {
 public:
  Wmf& Rec(std::uint16_t function, std::vector<std::int32_t> words) {
    const std::size_t size = 3 + words.size();
    Put32(static_cast<std::uint32_t>(size));
    Put16(function);
    for (std::int32_t w : words) Put16(static_cast<std::uint16_t>(w));
    return *this;
  }
  // A record with raw bytes after the words (padded to whole words).
  Wmf& RecBytes(std::uint16_t function, std::vector<std::int32_t> words, std::vector<std::uint8_t> bytes) {
    if (bytes.size() % 2) bytes.push_back(0);
    Put32(static_cast<std::uint32_t>(3 + words.size() + bytes.size() / 2));
    Put16(function);
    for (std::int32_t w : words) Put16(static_cast<std::uint16_t>(w));
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Wmf& Window(int x, int y, int w, int h) { return Rec(0x020B, {y, x}).Rec(0x020C, {h, w}); }
  Wmf& Pen(int style, int width, TColor c) { return Rec(0x02FA, {style, width, 0, Lo(c), Hi(c)}); }
  Wmf& Brush(int style, TColor c, int hatch = 0) { return Rec(0x02FC, {style, Lo(c), Hi(c), hatch}); }
  Wmf& Select(int i) { return Rec(0x012D, {i}); }
  Wmf& Delete(int i) { return Rec(0x01F0, {i}); }
  Wmf& Rectangle(int l, int t, int r, int b) { return Rec(0x041B, {b, r, t, l}); }
  Wmf& Ellipse(int l, int t, int r, int b) { return Rec(0x0418, {b, r, t, l}); }
  Wmf& Polygon(const std::vector<std::pair<int, int>>& pts) {
    std::vector<std::int32_t> w{static_cast<std::int32_t>(pts.size())};
    for (auto [x, y] : pts) {
      w.push_back(x);
      w.push_back(y);
    }
    return Rec(0x0324, w);
  }

  std::vector<std::uint8_t> Plain(std::uint16_t objects = 8) const {
    std::vector<std::uint8_t> out(18, 0);
    const std::vector<std::uint8_t> body = Body();
    test::Put16(out, 0, 1);
    test::Put16(out, 2, 9);
    test::Put16(out, 4, 0x300);
    test::Put32(out, 6, static_cast<std::uint32_t>((18 + body.size()) / 2));
    test::Put16(out, 10, objects);
    test::Put32(out, 12, 3);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  std::vector<std::uint8_t> Placeable(int l, int t, int r, int b, int inch, std::uint16_t objects = 8) const {
    std::vector<std::uint8_t> head(22, 0);
    test::Put32(head, 0, 0x9AC6CDD7);
    test::Put16(head, 6, static_cast<std::uint16_t>(l));
    test::Put16(head, 8, static_cast<std::uint16_t>(t));
    test::Put16(head, 10, static_cast<std::uint16_t>(r));
    test::Put16(head, 12, static_cast<std::uint16_t>(b));
    test::Put16(head, 14, static_cast<std::uint16_t>(inch));
    std::uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum ^= static_cast<std::uint16_t>(head[i] | (head[i + 1] << 8));
    test::Put16(head, 20, sum);
    const std::vector<std::uint8_t> mf = Plain(objects);
    head.insert(head.end(), mf.begin(), mf.end());
    return head;
  }

  static std::int32_t Lo(TColor c) { return static_cast<std::int32_t>(c & 0xFFFF); }
  static std::int32_t Hi(TColor c) { return static_cast<std::int32_t>(c >> 16); }

 private:
  std::vector<std::uint8_t> Body() const {
    std::vector<std::uint8_t> b = records_;
    const std::uint8_t eof[6] = {3, 0, 0, 0, 0, 0};
    b.insert(b.end(), eof, eof + 6);
    return b;
  }
  void Put16(std::uint16_t v) {
    records_.push_back(static_cast<std::uint8_t>(v));
    records_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  std::vector<std::uint8_t> records_;
};

// What the load dispatcher does with a metafile, on a bitmap of the device format.
TBitmap Render(const std::string& path) {
  const std::unique_ptr<TMetafile> meta = platform::LoadMetafile(path);
  TBitmap bitmap;
  bitmap.SetWidth(meta->Width());
  bitmap.SetHeight(meta->Height());
  meta->Draw(bitmap);
  return bitmap;
}

class MetafileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMetafileLoader(&platform::LoadMetafileFromBytes); }
  TBitmap RenderBytes(const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_.File("m.wmf");
    test::WriteFile(path, bytes);
    return Render(path);
  }
  ScratchDir dir_;
};

// ---- sizes ---------------------------------------------------------------------------

struct SizeCase {
  const char* file;
  int width, height;
};

class MetafileSizeTest : public MetafileTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(MetafileSizeTest, ReportsTheSizeWindowsReports) {
  const SizeCase& c = GetParam();
  const std::unique_ptr<TMetafile> meta = platform::LoadMetafile(Fixture(c.file));
  EXPECT_EQ(meta->Width(), c.width);
  EXPECT_EQ(meta->Height(), c.height);
}

// Sizes as GDI's player reports them at 96 pixels per inch (see tests/wmf_compare).
INSTANTIATE_TEST_SUITE_P(Fixtures, MetafileSizeTest,
                         ::testing::Values(SizeCase{"shapes.wmf", 240, 160}, SizeCase{"fills.wmf", 260, 180},
                                           SizeCase{"pens.wmf", 260, 200}, SizeCase{"arcs.wmf", 240, 170},
                                           SizeCase{"text.wmf", 300, 200}, SizeCase{"bitmap.wmf", 240, 160},
                                           // twips: 4320 x 2880 at 1440 per inch
                                           SizeCase{"mapping.wmf", 288, 192},
                                           // plain: the window extent, 300 x -200
                                           SizeCase{"plain.wmf", 300, 200}, SizeCase{"clip.wmf", 200, 140},
                                           SizeCase{"rops.wmf", 200, 120}, SizeCase{"clipart.wmf", 320, 240},
                                           // 1324 units at 1152 per inch
                                           SizeCase{"overdraw.wmf", 110, 110},
                                           // 2540 x 2143 units at 2540 per inch
                                           SizeCase{"box_units.wmf", 96, 81}, SizeCase{"box_outside.wmf", 200, 150},
                                           // 1020 x 816 units at 425 per inch
                                           SizeCase{"box_larger.wmf", 230, 184},
                                           SizeCase{"oldbitmaps.wmf", 240, 160}, SizeCase{"blits.wmf", 260, 180}));

TEST_F(MetafileTest, SizeFollowsUnitsPerInchRoundedToNearest) {
  // 100 x 50 units at 72 per inch: 133.33 x 66.67 pixels.
  Wmf m;
  m.Window(0, 0, 100, 50);
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 100, 50, 72));
  EXPECT_EQ(b.Width(), 133);
  EXPECT_EQ(b.Height(), 67);
}

TEST_F(MetafileTest, PlainMetafileLargerThanAScreenIsScaledDownWhole) {
  Wmf m;
  m.Window(0, 0, 10000, 5000);
  m.Brush(0, RGBColor(0, 0, 255)).Select(0).Rec(0x02FA, {5, 0, 0, 0, 0}).Select(1);  // null pen
  m.Rectangle(0, 0, 5000, 5000);
  const TBitmap b = RenderBytes(m.Plain());
  ASSERT_EQ(b.Width(), 4096);
  ASSERT_EQ(b.Height(), 2048);
  // The drawing is scaled with the picture: the left half is blue.
  EXPECT_EQ(b.Pixel(100, 100), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(2000, 2000), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(2100, 100), kWhite);
}

// ---- the sample and the dispatcher -------------------------------------------------------------

TEST_F(MetafileTest, DispatcherDrawsTheSampleOverWhite) {
  TBitmap b;
  LoadGraphicFile(b, test::Sample("wmf_two_shapes.wmf"));
  ASSERT_EQ(b.Width(), 160);
  ASSERT_EQ(b.Height(), 100);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
  EXPECT_EQ(b.Pixel(40, 50), RGBColor(0x1E, 0x90, 0xFF));  // the blue rectangle
  EXPECT_EQ(b.Pixel(120, 50), RGBColor(0xFF, 0x63, 0x47));  // the tomato ellipse
  // The 2-unit outline is centred on the rectangle's edge.
  EXPECT_EQ(b.Pixel(8, 50), kWhite);
  EXPECT_EQ(b.Pixel(9, 50), kBlack);
  EXPECT_EQ(b.Pixel(10, 50), kBlack);
  EXPECT_EQ(b.Pixel(11, 50), RGBColor(0x1E, 0x90, 0xFF));
  EXPECT_EQ(b.Pixel(5, 5), kWhite);
  EXPECT_EQ(b.Pixel(159, 99), kWhite);
  EXPECT_EQ(b.Pixel(80, 50), kWhite);  // between the shapes
}

TEST_F(MetafileTest, DispatcherTakesCapitalExtensionAndKeepsBitmapOnDamage) {
  const std::string upper = dir_.File("PICTURE.WMF");
  test::WriteFile(upper, test::ReadFile(Fixture("shapes.wmf")));
  TBitmap b;
  LoadGraphicFile(b, upper);
  EXPECT_EQ(b.Width(), 240);

  const std::string bad = dir_.File("bad.wmf");
  test::WriteFile(bad, test::ReadFile(Fixture("bad_truncated.wmf")));
  EXPECT_THROW(LoadGraphicFile(b, bad), EInvalidGraphic);
  EXPECT_EQ(b.Width(), 240);  // a damaged file fails before the bitmap is sized
  EXPECT_EQ(b.Height(), 160);
}

TEST_F(MetafileTest, DrawsOnBitmapsOfOtherFormats) {
  const std::unique_ptr<TMetafile> meta = platform::LoadMetafile(test::Sample("wmf_two_shapes.wmf"));
  TBitmap b;
  b.SetPixelFormat(TPixelFormat::pf24bit);
  b.SetSize(meta->Width(), meta->Height());
  meta->Draw(b);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.Pixel(40, 50), RGBColor(0x1E, 0x90, 0xFF));
  EXPECT_EQ(b.Pixel(5, 5), kWhite);
}

// ---- drawing rules -------------------------------------------------------------------------------

TEST_F(MetafileTest, RectangleOutlineStaysInsideAndNullPenFillLeavesLastRowAndColumn) {
  Wmf m;
  m.Window(0, 0, 40, 20);
  m.Pen(0, 0, RGBColor(255, 0, 0)).Brush(0, RGBColor(0, 0, 255)).Select(0).Select(1);
  m.Rectangle(2, 2, 12, 12);
  m.Pen(5, 0, 0).Select(2);  // null pen
  m.Rectangle(20, 2, 30, 12);
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 40, 20, 96));
  EXPECT_EQ(b.Pixel(2, 2), RGBColor(255, 0, 0));
  EXPECT_EQ(b.Pixel(11, 11), RGBColor(255, 0, 0));
  EXPECT_EQ(b.Pixel(12, 11), kWhite);
  EXPECT_EQ(b.Pixel(6, 6), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(20, 2), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(28, 10), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(29, 10), kWhite);
  EXPECT_EQ(b.Pixel(28, 11), kWhite);
}

TEST_F(MetafileTest, FillModesDecideAboutOverlaps) {
  // Two squares drawn as one polygon path over the same area twice.
  const std::vector<std::pair<int, int>> twice = {{2, 2}, {18, 2}, {18, 18}, {2, 18}, {2, 2},
                                                  {18, 2}, {18, 18}, {2, 18}};
  for (int mode : {1, 2}) {
    Wmf m;
    m.Window(0, 0, 20, 20);
    m.Pen(5, 0, 0).Brush(0, RGBColor(0, 128, 0)).Select(0).Select(1);
    m.Rec(0x0106, {mode});
    m.Polygon(twice);
    const TBitmap b = RenderBytes(m.Placeable(0, 0, 20, 20, 96));
    // Alternate: covered twice is outside. Winding: inside.
    EXPECT_EQ(b.Pixel(10, 10), mode == 1 ? kWhite : RGBColor(0, 128, 0)) << "mode " << mode;
  }
}

TEST_F(MetafileTest, ClipRectanglesAndRestoreDC) {
  Wmf m;
  m.Window(0, 0, 30, 30);
  m.Pen(5, 0, 0).Brush(0, RGBColor(200, 0, 0)).Select(0).Select(1);
  m.Rec(0x001E, {});                    // SaveDC
  m.Rec(0x0416, {20, 20, 10, 10});       // IntersectClipRect 10,10-20,20
  m.Rec(0x0415, {15, 15, 10, 10});       // ExcludeClipRect 10,10-15,15
  m.Rectangle(0, 0, 31, 31);
  m.Rec(0x0127, {-1});                   // RestoreDC
  m.Brush(0, RGBColor(0, 0, 200)).Select(2);
  m.Rectangle(25, 25, 31, 31);
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 30, 30, 96));
  EXPECT_EQ(b.Pixel(5, 5), kWhite);
  EXPECT_EQ(b.Pixel(12, 12), kWhite);  // excluded
  EXPECT_EQ(b.Pixel(17, 12), RGBColor(200, 0, 0));
  EXPECT_EQ(b.Pixel(19, 19), RGBColor(200, 0, 0));
  EXPECT_EQ(b.Pixel(20, 20), kWhite);
  EXPECT_EQ(b.Pixel(27, 27), RGBColor(0, 0, 200));  // clipping is gone after RestoreDC
}

TEST_F(MetafileTest, FloodFillStopsAtTheBorderColour) {
  Wmf m;
  m.Window(0, 0, 30, 20);
  m.Pen(0, 0, kBlack).Brush(1, 0).Select(0).Select(1);  // black pen, hollow brush
  m.Rectangle(2, 2, 12, 12);
  m.Brush(0, RGBColor(0, 200, 0)).Select(2);
  m.Rec(0x0419, {0, 0, 5, 5});     // FloodFill at (5, 5) up to black
  m.Rec(0x0548, {1, 0xFFFF, 0x00FF, 15, 20});  // ExtFloodFill: the white surface at (20, 15)
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 30, 20, 96));
  EXPECT_EQ(b.Pixel(3, 3), RGBColor(0, 200, 0));
  EXPECT_EQ(b.Pixel(10, 10), RGBColor(0, 200, 0));
  EXPECT_EQ(b.Pixel(2, 2), kBlack);
  EXPECT_EQ(b.Pixel(11, 11), kBlack);
  // The surface fill covered the white outside the frame, and nothing else.
  EXPECT_EQ(b.Pixel(0, 0), RGBColor(0, 200, 0));
  EXPECT_EQ(b.Pixel(29, 19), RGBColor(0, 200, 0));
  EXPECT_EQ(b.Pixel(12, 12), RGBColor(0, 200, 0));
}

// ---- where a placeable file lands ------------------------------------------------------------

TEST_F(MetafileTest, TheRecordsWindowFillsThePictureWhateverTheBoundingBox) {
  // Each fixture draws a red frame on its window's edges, a blue top left
  // and an orange bottom right quarter: the window, not the header's box,
  // lands on the picture. The boxes: in other units than the window, wholly
  // outside it, and a little larger than it and moved against it.
  const TColor frame = RGBColor(200, 0, 0), blue = RGBColor(60, 120, 220), orange = RGBColor(230, 150, 40);
  for (const char* name : {"box_units.wmf", "box_outside.wmf", "box_larger.wmf"}) {
    SCOPED_TRACE(name);
    const TBitmap b = Render(Fixture(name));
    const int w = b.Width(), h = b.Height();
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2 + 3, 0}, {0, h / 2 + 3}})
      EXPECT_EQ(b.Pixel(x, y), frame) << x << "," << y;
    EXPECT_EQ(b.Pixel(w * 5 / 100 + 1, h * 5 / 100 + 1), blue);
    EXPECT_EQ(b.Pixel(w * 45 / 100, h * 5 / 100 + 1), blue);
    EXPECT_EQ(b.Pixel(w * 95 / 100 - 1, h * 95 / 100 - 1), orange);
    EXPECT_EQ(b.Pixel(w * 95 / 100 - 1, h * 15 / 100), kWhite);
  }
}

TEST_F(MetafileTest, DrawingPastTheWindowIsCutOffWhereTheBoundingBoxWouldHaveShownIt) {
  // The window starts at 0 and spans 1369 units onto 110 pixels; the blue
  // square sits at 263-383 units (pixels 21-30), the disc's centre at 925
  // units (pixel 74) with a radius of 662 units (53 pixels), so it runs past
  // the right and bottom edges.
  const TBitmap b = Render(Fixture("overdraw.wmf"));
  ASSERT_EQ(b.Width(), 110);
  ASSERT_EQ(b.Height(), 110);
  const TColor disc = RGBColor(200, 30, 30), square = RGBColor(30, 60, 200);
  EXPECT_EQ(b.Pixel(25, 25), square);
  EXPECT_EQ(b.Pixel(5, 5), kWhite);
  EXPECT_EQ(b.Pixel(19, 19), kWhite);
  EXPECT_EQ(b.Pixel(74, 74), disc);
  EXPECT_EQ(b.Pixel(109, 74), disc);
  EXPECT_EQ(b.Pixel(74, 109), disc);
  EXPECT_EQ(b.Pixel(15, 74), kWhite);  // left of the disc
}

TEST_F(MetafileTest, WindowRecordsReplaceTheBoundingBoxAsTheyComeAsInGdi) {
  // Bounding box 100,100-200,200 (100 x 100 pixels) is the starting window;
  // the records' window records replace its origin and extent one by one.
  // Whatever window is in force at the end is drawn into: blue fills its top
  // left quarter, red its bottom right one, and those quarters must land on
  // the picture's.
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, std::vector<std::int32_t>>> setup;
    int orgX, orgY, extX, extY;  // the window in force afterwards
  };
  const Case cases[] = {
      {"no window of its own", {}, 100, 100, 100, 100},
      {"the bounding box itself", {{0x020B, {100, 100}}, {0x020C, {100, 100}}}, 100, 100, 100, 100},
      {"origin 0, extent larger than the box", {{0x020B, {0, 0}}, {0x020C, {150, 150}}}, 0, 0, 150, 150},
      {"extent smaller than the box", {{0x020B, {100, 100}}, {0x020C, {50, 50}}}, 100, 100, 50, 50},
      {"origin only: the box's extent stays", {{0x020B, {0, 0}}}, 0, 0, 100, 100},
      {"extent only: the box's origin stays", {{0x020C, {40, 60}}}, 100, 100, 60, 40},
      {"anisotropic mode again, then the window", {{0x0103, {8}}, {0x020B, {0, 0}}, {0x020C, {150, 150}}}, 0, 0, 150, 150},
      {"origin offset, extent scaled", {{0x020F, {-20, -40}}, {0x0410, {2, 4, 1, 3}}}, 60, 80, 300, 200},
      {"y growing upwards", {{0x020B, {200, 100}}, {0x020C, {-100, 100}}}, 100, 200, 100, -100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wmf m;
    for (const auto& [function, words] : c.setup) m.Rec(function, words);
    m.Rec(0x02FA, {5, 0, 0, 0, 0}).Select(0);  // null pen
    m.Brush(0, RGBColor(0, 0, 255)).Select(1);
    m.Rectangle(c.orgX, c.orgY, c.orgX + c.extX / 2, c.orgY + c.extY / 2);
    m.Brush(0, RGBColor(255, 0, 0)).Select(2);
    m.Rectangle(c.orgX + c.extX / 2, c.orgY + c.extY / 2, c.orgX + c.extX, c.orgY + c.extY);
    const TBitmap b = RenderBytes(m.Placeable(100, 100, 200, 200, 96));
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 100);
    EXPECT_EQ(b.Pixel(1, 1), RGBColor(0, 0, 255));
    EXPECT_EQ(b.Pixel(48, 48), RGBColor(0, 0, 255));
    EXPECT_EQ(b.Pixel(51, 51), RGBColor(255, 0, 0));
    EXPECT_EQ(b.Pixel(98, 98), RGBColor(255, 0, 0));
    EXPECT_EQ(b.Pixel(75, 25), kWhite);
    EXPECT_EQ(b.Pixel(25, 75), kWhite);
  }
}

TEST_F(MetafileTest, WindowSetAfterDrawingBeganDoesNotMoveThePicture) {
  // The first shape is drawn in the bounding box's units; a window the file
  // sets afterwards maps only what follows.
  Wmf m;
  m.Rec(0x02FA, {5, 0, 0, 0, 0}).Select(0);
  m.Brush(0, RGBColor(0, 0, 255)).Select(1);
  m.Rectangle(0, 0, 50, 50);
  m.Window(0, 0, 200, 200);
  m.Brush(0, RGBColor(255, 0, 0)).Select(2);
  m.Rectangle(100, 100, 200, 200);
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 100, 100, 96));
  EXPECT_EQ(b.Pixel(10, 10), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(60, 10), kWhite);
  EXPECT_EQ(b.Pixel(75, 75), RGBColor(255, 0, 0));  // the half-size window's bottom right quarter
}

TEST_F(MetafileTest, StretchedBitmapKeepsRowOrderAndScales) {
  // A 2 x 2 bitmap, bottom-up: bottom row red, green; top row blue, white.
  std::vector<std::uint8_t> dib(40, 0);
  test::Put32(dib, 0, 40);
  test::Put32(dib, 4, 2);
  test::Put32(dib, 8, 2);
  test::Put16(dib, 12, 1);
  test::Put16(dib, 14, 24);
  const std::uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  dib.insert(dib.end(), rows, rows + 16);
  Wmf m;
  m.Window(0, 0, 20, 20);
  // StretchDIBits: rop, usage, src h, w, y, x, dest h, w, y, x.
  m.RecBytes(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 8, 8, 2, 2}, dib);
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 20, 20, 96));
  EXPECT_EQ(b.Pixel(2, 2), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(9, 5), kWhite);
  EXPECT_EQ(b.Pixel(5, 9), RGBColor(255, 0, 0));
  EXPECT_EQ(b.Pixel(9, 9), RGBColor(0, 255, 0));
  EXPECT_EQ(b.Pixel(10, 10), kWhite);  // beyond the 8 x 8 destination
  EXPECT_EQ(b.Pixel(1, 1), kWhite);
}

// ---- the old device-dependent bitmap records ------------------------------------------

// A device-dependent bitmap as BitBlt and StretchBlt records carry it: rows
// from the top, each a whole number of words; `pixels` holds 0/1 (1 bit) or
// 0xRRGGBB (24 and 32 bits). Windows 3 and later write a type word and
// planes and bits per pixel in one byte each, Windows 2 had no type word
// and whole words for both.
std::vector<std::uint8_t> Ddb(int w, int h, int bits, const std::vector<std::uint32_t>& pixels, bool windows3,
                              int planes = 1) {
  const std::size_t stride = (static_cast<std::size_t>(w) * bits + 15) / 16 * 2;
  std::vector<std::uint8_t> out;
  auto word = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  if (windows3) {
    word(0);
    word(w), word(h), word(static_cast<int>(stride));
    word(planes | (bits << 8));
  } else {
    word(w), word(h), word(static_cast<int>(stride)), word(planes), word(bits);
  }
  for (int y = 0; y < h; ++y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = pixels[static_cast<std::size_t>(y) * w + x];
      if (bits == 1) {
        row[x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8));
      } else if (bits >= 24) {
        const std::size_t at = static_cast<std::size_t>(x) * (bits / 8);
        row[at] = static_cast<std::uint8_t>(v), row[at + 1] = static_cast<std::uint8_t>(v >> 8);
        row[at + 2] = static_cast<std::uint8_t>(v >> 16);
      } else {
        row[x * bits / 8] |= static_cast<std::uint8_t>(v << (8 - bits - x * bits % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

TEST_F(MetafileTest, OldBitmapRecordsDrawAlikeInBothLayouts) {
  // The same drawing in the layout Windows 3 writes and in the Windows 2 one
  // (the latter is compared with GDI's own playing in tests/wmf_compare).
  const TBitmap windows3 = Render(Fixture("oldbitmaps.wmf")), windows2 = Render(Fixture("oldbitmaps_win2.wmf"));
  ASSERT_EQ(windows3.Width(), windows2.Width());
  ASSERT_EQ(windows3.Height(), windows2.Height());
  int differing = 0;
  for (int y = 0; y < windows3.Height(); ++y)
    for (int x = 0; x < windows3.Width(); ++x) differing += windows3.Pixel(x, y) != windows2.Pixel(x, y);
  EXPECT_EQ(differing, 0);
  // The monochrome bitmap at (10, 10): its top row is eight set bits, then
  // eight clear ones; set bits take the background colour, clear ones the text colour.
  EXPECT_EQ(windows3.Pixel(10, 10), RGBColor(0, 0, 220));
  EXPECT_EQ(windows3.Pixel(17, 10), RGBColor(0, 0, 220));
  EXPECT_EQ(windows3.Pixel(18, 10), RGBColor(200, 0, 0));
  EXPECT_EQ(windows3.Pixel(12, 11), RGBColor(200, 0, 0));
  EXPECT_EQ(windows3.Pixel(26, 10), kWhite);
}

TEST_F(MetafileTest, OldBitmapRecords) {
  const TColor green = RGBColor(0, 128, 0), yellow = RGBColor(255, 255, 0), red = RGBColor(255, 0, 0),
               blue = RGBColor(0, 0, 255), brush = RGBColor(90, 30, 160);
  const std::vector<std::uint32_t> checker = {1, 0, 0, 1}, redBlue = {0xFF0000, 0x0000FF};
  auto bitBlt = [](std::uint32_t rop, int x, int y, int w, int h, const std::vector<std::uint8_t>& bitmap,
                   bool windows3) {
    Wmf m;
    if (windows3) m.RecBytes(0x0922, {static_cast<std::int32_t>(rop & 0xFFFF), static_cast<std::int32_t>(rop >> 16), 0, 0, h, w, y, x}, bitmap);
    else m.RecBytes(0x0922, {static_cast<std::int32_t>(rop >> 16), 0, 0, h, w, y, x}, bitmap);
    return m;
  };
  auto stretchBlt = [](int x, int y, int w, int h, int ws, int hs, const std::vector<std::uint8_t>& bitmap) {
    Wmf m;
    m.RecBytes(0x0B23, {0x0020, 0x00CC, hs, ws, 0, 0, h, w, y, x}, bitmap);
    return m;
  };
  struct Case {
    const char* name;
    Wmf records;
    std::vector<std::pair<std::pair<int, int>, TColor>> expect;
  };
  std::vector<std::uint8_t> shortBits = Ddb(2, 2, 24, {0, 0, 0, 0}, true);
  shortBits.resize(shortBits.size() - 2);
  const std::vector<Case> cases = {
      {"monochrome, Windows 3 layout", bitBlt(0x00CC0020, 2, 2, 2, 2, Ddb(2, 2, 1, checker, true), true),
       {{{2, 2}, yellow}, {{3, 2}, green}, {{2, 3}, green}, {{3, 3}, yellow}, {{4, 4}, kWhite}}},
      {"monochrome, Windows 2 layout", bitBlt(0x00CC0020, 2, 2, 2, 2, Ddb(2, 2, 1, checker, false), false),
       {{{2, 2}, yellow}, {{3, 2}, green}, {{2, 3}, green}, {{3, 3}, yellow}, {{4, 4}, kWhite}}},
      {"24 bits stretched", stretchBlt(2, 2, 4, 2, 2, 1, Ddb(2, 1, 24, redBlue, true)),
       {{{2, 2}, red}, {{3, 3}, red}, {{4, 2}, blue}, {{5, 3}, blue}, {{6, 2}, kWhite}, {{2, 4}, kWhite}}},
      {"32 bits stretched, Windows 2 layout", stretchBlt(2, 2, 4, 2, 2, 1, Ddb(2, 1, 32, redBlue, false)),
       {{{2, 2}, red}, {{3, 3}, red}, {{4, 2}, blue}, {{5, 3}, blue}, {{6, 2}, kWhite}}},
      {"no source: a pattern fill",
       [] {
         Wmf m;
         m.RecBytes(0x0922, {0x0021, 0x00F0, 0, 0, 0, 4, 4, 2, 2}, {});  // PATCOPY
         m.RecBytes(0x0B23, {0x0042, 0x0000, 0, 0, 0, 0, 0, 2, 2, 8, 8}, {});  // BLACKNESS
         return m;
       }(),
       {{{2, 2}, brush}, {{5, 5}, brush}, {{6, 6}, kWhite}, {{8, 8}, kBlack}, {{9, 9}, kBlack}, {{10, 10}, kWhite}}},
      {"source inverted onto the picture",  // SRCINVERT over the brush's fill
       [&] {
         Wmf m;
         m.RecBytes(0x0922, {0x0021, 0x00F0, 0, 0, 0, 4, 4, 2, 2}, {});
         m.RecBytes(0x0922, {0x0046, 0x0066, 0, 0, 1, 2, 2, 2}, Ddb(2, 1, 24, {0xFFFFFF, 0x000000}, true));
         return m;
       }(),
       {{{2, 2}, RGBColor(255 - 90, 255 - 30, 255 - 160)}, {{3, 2}, brush}, {{2, 3}, brush}}},
      {"8 bits per pixel: not drawn", bitBlt(0x00CC0020, 2, 2, 2, 2, Ddb(2, 2, 8, {1, 2, 3, 4}, true), true),
       {{{2, 2}, kWhite}, {{3, 3}, kWhite}}},
      {"four planes: not drawn", bitBlt(0x00CC0020, 2, 2, 2, 2, Ddb(2, 2, 1, checker, true, 4), true),
       {{{2, 2}, kWhite}, {{3, 2}, kWhite}}},
      {"rows cut short: not drawn", bitBlt(0x00CC0020, 2, 2, 2, 2, shortBits, true), {{{2, 2}, kWhite}, {{3, 3}, kWhite}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wmf m;
    m.Window(0, 0, 20, 20);
    m.Rec(0x0209, {Wmf::Lo(green), Wmf::Hi(green)});   // SetTextColor
    m.Rec(0x0201, {Wmf::Lo(yellow), Wmf::Hi(yellow)});  // SetBkColor
    m.Brush(0, brush).Select(0);
    std::vector<std::uint8_t> bytes = m.Placeable(0, 0, 20, 20, 96);
    // The case's records go before the EOF record.
    const std::vector<std::uint8_t> more = c.records.Placeable(0, 0, 20, 20, 96);
    bytes.insert(bytes.end() - 6, more.begin() + 22 + 18, more.end() - 6);
    const TBitmap b = RenderBytes(bytes);
    for (const auto& [at, colour] : c.expect) EXPECT_EQ(b.Pixel(at.first, at.second), colour) << at.first << "," << at.second;
  }
}

TEST_F(MetafileTest, TextIsDrawnInTextColourOnItsOpaqueCells) {
  Wmf m;
  m.Window(0, 0, 120, 40);
  // CreateFontIndirect: height -20, then 12 more words and the face name.
  m.RecBytes(0x02FB, {-20, 0, 0, 0, 400, 0, 0, 0, 0}, {'A', 'r', 'i', 'a', 'l', 0});
  m.Select(0);
  m.Rec(0x0209, {Wmf::Lo(RGBColor(200, 0, 0)), Wmf::Hi(RGBColor(200, 0, 0))});  // SetTextColor
  m.Rec(0x0201, {Wmf::Lo(RGBColor(0, 255, 255)), Wmf::Hi(RGBColor(0, 255, 255))});  // SetBkColor
  m.RecBytes(0x0521, {4}, {'H', 'H', 'H', 'H', 10, 0, 5, 0});  // TextOut "HHHH" at (5, 10)
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 120, 40, 96));
  int ink = 0, cell = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const TColor c = b.Pixel(x, y);
      if (c == RGBColor(200, 0, 0)) {
        ++ink;
        EXPECT_GE(x, 5);
        EXPECT_GE(y, 10);
        EXPECT_LT(y, 10 + 23);
      } else if (c == RGBColor(0, 255, 255)) {
        ++cell;
      }
    }
  }
  EXPECT_GT(ink, 40);
  EXPECT_GT(cell, 200);
  // The cells start at the reference point (top-left alignment), four
  // advances of 0.722 em wide.
  EXPECT_NE(b.Pixel(5, 10), kWhite);
  EXPECT_EQ(b.Pixel(4, 10), kWhite);
  EXPECT_EQ(b.Pixel(5 + 58, 12), kWhite);
}

// ---- damaged and hostile files -------------------------------------------------------------------

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> v, std::size_t n) {
  v.resize(n);
  return v;
}

TEST_F(MetafileTest, DamagedFilesAreRefused) {
  Wmf m;
  m.Window(0, 0, 50, 50).Rectangle(1, 1, 20, 20);
  const std::vector<std::uint8_t> good = m.Placeable(0, 0, 50, 50, 96);
  std::vector<std::uint8_t> recordTooShort = good;
  test::Put32(recordTooShort, 22 + 18, 2);  // first record claims 2 words
  std::vector<std::uint8_t> recordTooLong = good;
  test::Put32(recordTooLong, 22 + 18, 0x7FFFFFFF);
  std::vector<std::uint8_t> emptyBox = good;
  test::Put16(emptyBox, 10, 0);  // right = left
  Wmf noExtent;
  noExtent.Rectangle(1, 1, 20, 20);
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {1, 2, 3},
      Cut(good, 30),                 // placeable header without a metafile header
      Cut(good, good.size() - 9),    // the last record runs past the end
      recordTooShort,
      recordTooLong,
      emptyBox,
      noExtent.Plain(),              // plain, nothing to take the size from
      test::ReadFile(Fixture("bad_header.wmf")),
      test::ReadFile(Fixture("bad_inch.wmf")),
      test::ReadFile(Fixture("bad_truncated.wmf")),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = dir_.File("bad" + std::to_string(i) + ".wmf");
    test::WriteFile(path, cases[i]);
    EXPECT_THROW(platform::LoadMetafile(path), EInvalidGraphic) << "case " << i;
  }
}

TEST_F(MetafileTest, DamagedAndHostileFilesGiveMinusOneFromTheExports) {
  const std::string path = dir_.File("bad.wmf");
  test::WriteFile(path, test::ReadFile(Fixture("bad_truncated.wmf")));
  EXPECT_EQ(VXGetDimensions(path.c_str(), nullptr), -1);
  EXPECT_EQ(VXSaveImageX(path.c_str(), dir_.File("out.bmp").c_str(), nullptr), -1);

  const std::string good = dir_.File("good.wmf");
  test::WriteFile(good, test::ReadFile(Fixture("clipart.wmf")));
  EXPECT_EQ(VXGetDimensions(good.c_str(), nullptr), 320 | (240 << 16));
}

TEST_F(MetafileTest, AbsurdAmountsOfDrawingStopInsteadOfHanging) {
  // 4096 x 4096 pixels filled 100000 times over would take minutes.
  Wmf m;
  m.Window(0, 0, 4096, 4096);
  for (int i = 0; i < 100000; ++i) m.Rec(0x061D, {0x0021, 0x00F0, 4096, 4096, 0, 0});  // PatBlt PATCOPY
  EXPECT_THROW(RenderBytes(m.Plain()), EInvalidGraphic);

  // An ellipse millions of pixels round (a one-unit window and bounding box
  // scaled up to 96 pixels).
  Wmf big;
  big.Window(0, 0, 1, 1).Rec(0x0103, {8}).Window(0, 0, 1, 1);
  big.Ellipse(-30000, -30000, 30000, 30000);
  EXPECT_THROW(RenderBytes(big.Placeable(0, 0, 1, 1, 1)), EInvalidGraphic);
}

// New objects take the lowest free slot, freed slots included; a full
// table drops them. The same file with a table of four slots and with one
// of 65535 differs only where the small table had to drop an object.
TEST_F(MetafileTest, ObjectsTakeTheLowestFreeSlot) {
  const TColor red = RGBColor(255, 0, 0), green = RGBColor(0, 255, 0), blue = RGBColor(0, 0, 255),
               yellow = RGBColor(255, 255, 0), cyan = RGBColor(0, 255, 255), magenta = RGBColor(255, 0, 255);
  Wmf m;
  m.Window(0, 0, 40, 10);
  m.Pen(5, 0, 0).Select(0);                                // null pen: slot 0
  m.Brush(0, red).Brush(0, green).Brush(0, blue);          // slots 1, 2, 3
  m.Brush(0, kBlack);                                      // slot 4, or dropped
  m.Delete(3).Delete(1).Delete(1);                         // the second delete finds the slot empty
  m.Brush(0, yellow).Brush(0, cyan).Brush(0, magenta);     // slots 1, 3, then 5 or dropped
  m.Select(1).Rectangle(0, 0, 9, 9);
  m.Select(2).Rectangle(10, 0, 19, 9);
  m.Select(3).Rectangle(20, 0, 29, 9);
  m.Select(4).Rectangle(30, 0, 39, 9);                     // nothing in slot 4: the brush stays
  struct Case {
    std::uint16_t slots;
    TColor last;
  };
  for (const Case& c : {Case{4, cyan}, Case{65535, kBlack}}) {
    SCOPED_TRACE(c.slots);
    const TBitmap b = RenderBytes(m.Placeable(0, 0, 40, 10, 96, c.slots));
    EXPECT_EQ(b.Pixel(4, 4), yellow);
    EXPECT_EQ(b.Pixel(14, 4), green);
    EXPECT_EQ(b.Pixel(24, 4), cyan);
    EXPECT_EQ(b.Pixel(34, 4), c.last);
  }
}

TEST_F(MetafileTest, BadObjectReferencesAndShortRecordsDrawNothingWrong) {
  Wmf m;
  m.Window(0, 0, 20, 20);
  m.Select(7).Select(65535).Delete(9);             // empty and absent slots
  m.Brush(0, RGBColor(0, 0, 255)).Brush(0, 0).Brush(0, 0);  // more objects than the table holds
  m.Select(0).Select(1);
  m.Rec(0x0324, {30000, 1, 1, 5, 5});              // polygon claiming more points than it has
  m.Rec(0x0538, {2, 3, 40000, 1, 1, 2, 2, 3, 3});  // poly-polygon with a lying count
  m.Rec(0x0A32, {1, 1, 500, 6});                   // text longer than its record
  m.Rec(0x0F43, {0x20, 0xCC, 0, 4, 4, 0, 0, 4, 4, 0, 0, 40, 0, 100, 0});  // bitmap header cut off
  m.Rec(0x0127, {-50}).Rec(0x0127, {10});          // restoring states never saved
  m.Rectangle(2, 2, 10, 10);
  // A table of one slot: the first brush takes it, the others are dropped.
  const TBitmap b = RenderBytes(m.Placeable(0, 0, 20, 20, 96, 1));
  EXPECT_EQ(b.Pixel(5, 5), RGBColor(0, 0, 255));
  EXPECT_EQ(b.Pixel(15, 15), kWhite);
}

}  // namespace
}  // namespace velbix
