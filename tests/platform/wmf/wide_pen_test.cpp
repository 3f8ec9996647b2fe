// Wide pens in the portable metafile player: a stroke is the union of its
// segments' strokes, painted once, whatever part of it lies beyond the
// canvas; and a stroke far larger than the picture costs what the picture
// shows of it, not what the path measures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "platform/portable/metafile_raster.h"
#include "platform/win32api.h"
#include "test_util.h"

namespace velbix {
namespace {

using platform::wmfplay::Canvas;
using platform::wmfplay::Paint;
using platform::wmfplay::Point;
using platform::wmfplay::StrokeWide;
using platform::wmfplay::WorkBudget;

struct Picture {
  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0), rows(h) {
    for (int y = 0; y < h; ++y) rows[y] = reinterpret_cast<std::uint8_t*>(pixels.data() + static_cast<std::size_t>(y) * w);
  }
  int width, height;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint8_t*> rows;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::uint32_t kInk = 0x00C08040;

Paint InkPaint(int rop2) {
  Paint p;
  p.color = kInk;
  p.rop2 = rop2;
  return p;
}

std::vector<Point> Ellipse(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  WorkBudget budget(std::int64_t{1} << 40);
  return platform::wmfplay::EllipsePoints(l, t, r, b, budget);
}

struct StrokeCase {
  const char* name;
  std::vector<Point> path;
  bool closed;
  int width;
};

// Open and closed paths, dense outlines and long slanted segments, pens
// narrow and far wider than the canvas, strokes taller than the rows the
// stroke collects at a time, parts far off every side of the canvas, and
// paths that go back over themselves.
std::vector<StrokeCase> StrokeCases() {
  return {
      {"slanted polyline", {{10, 12}, {150, 40}, {60, 200}, {230, 150}}, false, 9},
      {"closed triangle", {{20, 20}, {220, 60}, {90, 270}}, true, 14},
      {"every direction", {{120, 150}, {200, 150}, {200, 60}, {120, 20}, {40, 60}, {40, 230}, {230, 290}}, false, 6},
      {"dense ellipse", Ellipse(30, 20, 210, 280), true, 25},
      {"ellipse mostly off the left", Ellipse(-3000, 40, 120, 100), true, 77},
      {"pen wider than the canvas", Ellipse(-600, 40, 120, 100), true, 420},
      {"tall stroke across bands", {{5, -40}, {235, 330}, {10, 320}}, false, 31},
      {"off every side", {{-50, -60}, {300, -20}, {290, 360}, {-40, 340}}, true, 90},
      {"back and forth", {{30, 30}, {200, 250}, {30, 30}, {200, 250}, {31, 30}}, false, 12},
      {"two points closed", {{40, 100}, {180, 120}}, true, 5},
      {"single point", {{100, 100}}, false, 21},
      {"dot on the right edge", {{235, 150}}, false, 21},
      {"dot past the bottom left corner", {{-6, 305}}, false, 21},
      {"segment along the top edge", {{60, -7}, {200, -9}}, false, 17},
      // Steep outlines: single discs one below the other join into columns.
      {"tall narrow ellipse", Ellipse(100, -40, 140, 340), true, 19},
      {"steep ellipse with a pen wider than it", Ellipse(90, 30, 104, 280), true, 45},
      // Upright segments that overlap, touch or leave a gap in one column.
      {"up and down one column", {{50, 20}, {50, 200}, {50, 120}, {50, 260}, {80, 260}, {80, 30}, {80, 10}}, false, 8},
      {"column with a gap", {{160, 20}, {160, 60}, {161, 61}, {161, 62}, {160, 63}, {160, 150}}, false, 11},
  };
}

// Exclusive-or ink shows a pixel painted twice as unpainted: the whole
// stroke in exclusive-or must equal its segments copied one by one onto a
// canvas large enough to hold all of the stroke, seen through the window of
// the small canvas.
TEST(WidePen, StrokeIsTheUnionOfItsSegmentsPaintedOnce) {
  constexpr int w = 240, h = 300;
  for (const StrokeCase& c : StrokeCases()) {
    SCOPED_TRACE(c.name);
    std::int64_t left = 0, top = 0, right = w, bottom = h;
    for (const Point& p : c.path) {
      left = std::min(left, p.x - c.width);
      top = std::min(top, p.y - c.width);
      right = std::max(right, p.x + c.width);
      bottom = std::max(bottom, p.y + c.width);
    }
    Picture whole(w, h), pieces(static_cast<int>(right - left), static_cast<int>(bottom - top));
    WorkBudget budget(std::int64_t{1} << 40);
    Canvas wholeCanvas(whole.rows.data(), whole.width, whole.height, budget);
    Canvas piecesCanvas(pieces.rows.data(), pieces.width, pieces.height, budget);
    StrokeWide(wholeCanvas, c.path, c.closed, c.width, InkPaint(7));  // R2_XORPEN
    const std::size_t n = c.path.size();
    const std::size_t segments = n == 1 ? 1 : (c.closed && n > 2 ? n : n - 1);
    auto moved = [&](const Point& p) { return Point{p.x - left, p.y - top}; };
    for (std::size_t i = 0; i < segments; ++i)
      StrokeWide(piecesCanvas, {moved(c.path[i]), moved(c.path[(i + 1) % n])}, false, c.width,
                 InkPaint(13));  // R2_COPYPEN
    std::size_t inked = 0, differing = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint32_t expected =
            pieces.pixels[static_cast<std::size_t>(y - top) * pieces.width + static_cast<std::size_t>(x - left)];
        inked += expected == kInk;
        differing += whole.pixels[static_cast<std::size_t>(y) * w + x] != expected;
      }
    }
    EXPECT_GT(inked, 0u);
    EXPECT_EQ(differing, 0u) << "of " << inked << " inked pixels";
  }
}

// A path down one column a pixel at a time covers exactly the pen's discs
// on its points (the pen's middle row is as wide as the pen, so the bodies
// between the points add nothing): the stroke in exclusive-or must equal
// the discs copied one by one, for pens of odd and even widths and columns
// partly above the canvas.
TEST(WidePen, ColumnOfPointsIsTheUnionOfItsDiscs) {
  constexpr int w = 120, h = 140;
  struct Column {
    std::int64_t x, top, bottom;
    int width;
  };
  for (const Column& c : std::vector<Column>{
           {60, 20, 100, 2}, {60, 20, 100, 3}, {40, 30, 31, 16}, {70, 10, 90, 25}, {30, -50, 40, 40}, {90, 5, 130, 77}}) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, rows " + std::to_string(c.top) + " to " + std::to_string(c.bottom));
    std::vector<Point> path;
    for (std::int64_t y = c.top; y <= c.bottom; ++y) path.push_back({c.x, y});
    Picture whole(w, h), discs(w, h);
    WorkBudget budget(std::int64_t{1} << 40);
    Canvas wholeCanvas(whole.rows.data(), w, h, budget);
    Canvas discsCanvas(discs.rows.data(), w, h, budget);
    StrokeWide(wholeCanvas, path, false, c.width, InkPaint(7));  // R2_XORPEN
    for (const Point& p : path) StrokeWide(discsCanvas, {p}, false, c.width, InkPaint(13));
    EXPECT_GT(std::count(discs.pixels.begin(), discs.pixels.end(), kInk), 0);
    EXPECT_EQ(whole.pixels, discs.pixels);
  }
}

// A file found by fuzzing: a 300 x 200 picture with an ellipse reaching some
// 30,000 pixels to the left, stroked with a black pen 767 pixels wide that
// covers the whole picture. It draws (it was refused as too much work
// before) within a generous bound of CPU time, measured in a child process.
TEST(WidePen, HugeEllipseWithAVeryWidePenDrawsCheaply) {
  // Generous bounds; the sanitizers slow the code down a few times.
  constexpr double kMaxCpuSeconds = kSanitized ? 3.0 : 1.0;
  const std::string path = std::string(VELBIX_TEST_DATA_DIR) + "/hostile/lying_wmf_wide_pen_ellipse.wmf";
  ASSERT_FALSE(test::ReadFile(path).empty());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 3;
    try {
      const std::unique_ptr<TMetafile> meta = platform::LoadMetafile(path);
      TBitmap bitmap;
      bitmap.SetWidth(meta->Width());
      bitmap.SetHeight(meta->Height());
      meta->Draw(bitmap);
      code = bitmap.Width() == 300 && bitmap.Height() == 200 ? 0 : 4;
      for (int y = 0; code == 0 && y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
          if (bitmap.Pixel(x, y) != RGBColor(0, 0, 0)) code = 5;
    } catch (const Exception&) {
      code = 6;
    }
    ::_exit(code);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no result, 4: wrong size, 5: not all black, 6: refused";
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu, kMaxCpuSeconds);
}

}  // namespace
}  // namespace velbix
