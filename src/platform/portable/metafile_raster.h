// Pixel-level drawing for the portable metafile player: clip regions, paints,
// polygon fills, thin and wide pen strokes and ellipse outlines on a 32-bit
// blue-green-red-x canvas. Everything is in device pixels.
//
// The rules follow what GDI draws, so that a metafile looks the same on both
// builds: a pixel (x, y) belongs to a filled polygon when the point (x, y)
// lies inside it, with points on a left or top edge inside and points on a
// right or bottom edge outside; thin lines leave out their last pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/errors.h"

namespace velbix::platform::wmfplay {

// Device coordinates are kept far below the range where products of two of
// them could overflow 64 bits.
inline constexpr std::int64_t kCoordLimit = std::int64_t{1} << 24;

struct Point {
  std::int64_t x = 0, y = 0;
};

// Caps the pixel work one picture may cause, so that a small hostile file
// cannot keep the caller busy for minutes.
class WorkBudget {
 public:
  explicit WorkBudget(std::int64_t units) : left_(units) {}
  void Spend(std::int64_t units) {
    left_ -= units;
    if (left_ < 0) throw EInvalidGraphic("Invalid metafile: too much drawing work");
  }

 private:
  std::int64_t left_;
};

struct Span {
  int x0, x1;  // [x0, x1)
};

// A set of device pixels: horizontal bands of rows, each band with sorted,
// disjoint spans. Used for clipping.
class Region {
 public:
  struct Band {
    int top, bottom;
    std::vector<Span> spans;
  };
  static Region FromRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  bool Empty() const { return bands_.empty(); }
  void IntersectRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void SubtractRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
  void Offset(std::int64_t dx, std::int64_t dy);
  // Adds a band; bands must come top to bottom without overlapping.
  void AppendBand(int top, int bottom, std::vector<Span> spans);
  // The spans of row `y`, or nullptr when the row is empty.
  const std::vector<Span>* Row(int y) const;
  std::size_t SpanCount() const;
  const std::vector<Band>& Bands() const { return bands_; }

 private:
  void SplitAt(int y);
  void Normalize();
  std::vector<Band> bands_;
};

// A pattern brush's pixels (BGRX), tiled from the device origin.
struct Pattern {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// What a fill or a pen paints with.
struct Paint {
  enum class Kind { Solid, Hatch, Pattern };
  Kind kind = Kind::Solid;
  std::uint32_t color = 0;       // BGRX
  std::uint32_t background = 0;  // hatch gaps, when opaque
  bool opaque = false;
  const std::uint8_t* hatch = nullptr;  // 8 rows of 8 bits, leftmost pixel in the top bit
  const Pattern* pattern = nullptr;
  int rop2 = 13;  // R2_COPYPEN
};

// The dash of a thin pen: lengths of on and off runs, and where we are in them.
struct DashState {
  const std::uint8_t* runs = nullptr;  // nullptr: a solid pen
  int count = 0;
  int index = 0;
  int left = 0;
  std::uint32_t gapColor = 0;
  bool gapOpaque = false;
  void Reset() {
    index = 0;
    left = runs ? runs[0] : 0;
  }
};

// Working room of the fill and wide-stroke routines, kept with the canvas so
// that a picture of many shapes grows it once instead of allocating it for
// every shape.
struct Scratch;

class Canvas {
 public:
  Canvas(std::uint8_t* const* rows, int width, int height, WorkBudget& budget);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  WorkBudget& Budget() { return budget_; }
  // nullptr: no clipping beyond the canvas.
  void SetClip(std::shared_ptr<const Region> clip) { clip_ = std::move(clip); }

  void FillSpan(int y, std::int64_t x0, std::int64_t x1, const Paint& paint);
  void FillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, const Paint& paint);
  void Plot(std::int64_t x, std::int64_t y, const Paint& paint);
  bool Visible(std::int64_t x, std::int64_t y) const;
  std::uint32_t* Row(int y) { return reinterpret_cast<std::uint32_t*>(rows_[y]); }

  // Calls fn(x0, x1) for the visible parts of [x0, x1) on row y.
  template <typename Fn>
  void ForVisible(int y, std::int64_t x0, std::int64_t x1, Fn&& fn) const;

  Scratch& Room();

 private:
  void PaintRun(int y, int x0, int x1, const Paint& paint);

  std::uint8_t* const* rows_;
  int width_, height_;
  WorkBudget& budget_;
  std::shared_ptr<const Region> clip_;
  std::unique_ptr<Scratch> scratch_;
};

template <typename Fn>
void Canvas::ForVisible(int y, std::int64_t x0, std::int64_t x1, Fn&& fn) const {
  if (y < 0 || y >= height_) return;
  if (x0 < 0) x0 = 0;
  if (x1 > width_) x1 = width_;
  if (x0 >= x1) return;
  if (!clip_) {
    fn(static_cast<int>(x0), static_cast<int>(x1));
    return;
  }
  const std::vector<Span>* spans = clip_->Row(y);
  if (!spans) return;
  // The first clip span that ends after x0; a row may hold many.
  auto it = std::lower_bound(spans->begin(), spans->end(), x0,
                             [](const Span& s, std::int64_t x) { return s.x1 <= x; });
  for (; it != spans->end() && it->x0 < x1; ++it)
    fn(static_cast<int>(it->x0 > x0 ? it->x0 : x0), static_cast<int>(it->x1 < x1 ? it->x1 : x1));
}

// Applies a binary raster operation (R2_*) to a pixel.
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst);
// Applies a ternary raster operation (its code byte) to pattern, source and destination.
std::uint32_t ApplyRop3(std::uint8_t code, std::uint32_t pattern, std::uint32_t source, std::uint32_t dst);

// Fills the interior of the polygons (each implicitly closed). Coordinates are
// in 1/16 pixel when `subpixel` is true, in pixels otherwise.
void FillPolygons(Canvas& canvas, const std::vector<std::vector<Point>>& polygons, bool winding, bool subpixel,
                  const Paint& paint);
// The same for one polygon.
void FillPolygon(Canvas& canvas, const std::vector<Point>& polygon, bool winding, bool subpixel, const Paint& paint);

// Thin pen: the polyline's pixels, each segment without its last pixel (a
// closed figure returns to its first point).
void StrokeThin(Canvas& canvas, const std::vector<Point>& points, bool closed, const Paint& paint, DashState& dash);

// Wide pen (round joins and ends): every pixel within width/2 of the path.
void StrokeWide(Canvas& canvas, const std::vector<Point>& points, bool closed, int width, const Paint& paint);

// The quarter of the outline of a w x h ellipse from the right end of its
// middle row down to the bottom, relative to the top-left corner of its box.
std::vector<Point> EllipseQuarter(std::int64_t w, std::int64_t h, WorkBudget& budget);
// The same into `out` (replacing what it held), keeping its room.
void EllipseQuarter(std::int64_t w, std::int64_t h, WorkBudget& budget, std::vector<Point>& out);

// The outline points of the ellipse inscribed in [left, right) x [top, bottom),
// going round once, starting at the right end of the horizontal middle and
// running counter-clockwise on screen (up first). Every step moves to a
// neighbouring pixel. Throws when the ellipse is beyond any sensible size.
std::vector<Point> EllipsePoints(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                                 WorkBudget& budget);
// The same into `out`, with `quarter` as room for the quarter outline.
void EllipsePoints(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, WorkBudget& budget,
                   std::vector<Point>& out, std::vector<Point>& quarter);

}  // namespace velbix::platform::wmfplay
