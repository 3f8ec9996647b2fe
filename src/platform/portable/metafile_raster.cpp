#include "platform/portable/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velbix::platform::wmfplay {

namespace {

// Region coordinates stay within int; anything beyond the canvas is clipped anyway.
int ClampInt(std::int64_t v) {
  constexpr std::int64_t lim = std::int64_t{1} << 30;
  return static_cast<int>(v < -lim ? -lim : v > lim ? lim : v);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  if ((a % b) != 0 && a < 0) --q;
  return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

std::vector<Span> IntersectSpans(const std::vector<Span>& spans, int x0, int x1) {
  std::vector<Span> out;
  for (const Span& s : spans) {
    const int a = std::max(s.x0, x0), b = std::min(s.x1, x1);
    if (a < b) out.push_back({a, b});
  }
  return out;
}

std::vector<Span> SubtractSpans(const std::vector<Span>& spans, int x0, int x1) {
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (s.x1 <= x0 || s.x0 >= x1) {
      out.push_back(s);
      continue;
    }
    if (s.x0 < x0) out.push_back({s.x0, x0});
    if (s.x1 > x1) out.push_back({x1, s.x1});
  }
  return out;
}

bool SameSpans(const std::vector<Span>& a, const std::vector<Span>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1) return false;
  return true;
}

}  // namespace

// ---- Region -------------------------------------------------------------------

Region Region::FromRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  Region r;
  const int l = ClampInt(left), t = ClampInt(top), rt = ClampInt(right), b = ClampInt(bottom);
  if (l < rt && t < b) r.bands_.push_back({t, b, {{l, rt}}});
  return r;
}

void Region::SplitAt(int y) {
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    Band& band = bands_[i];
    if (band.top < y && y < band.bottom) {
      Band lower{y, band.bottom, band.spans};
      band.bottom = y;
      bands_.insert(bands_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(lower));
      return;
    }
  }
}

void Region::Normalize() {
  std::vector<Band> out;
  for (Band& band : bands_) {
    if (band.spans.empty() || band.top >= band.bottom) continue;
    if (!out.empty() && out.back().bottom == band.top && SameSpans(out.back().spans, band.spans)) {
      out.back().bottom = band.bottom;
    } else {
      out.push_back(std::move(band));
    }
  }
  bands_ = std::move(out);
}

void Region::IntersectRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  const int l = ClampInt(left), t = ClampInt(top), r = ClampInt(right), b = ClampInt(bottom);
  if (l >= r || t >= b) {
    bands_.clear();
    return;
  }
  SplitAt(t);
  SplitAt(b);
  for (Band& band : bands_) {
    if (band.bottom <= t || band.top >= b) band.spans.clear();
    else band.spans = IntersectSpans(band.spans, l, r);
  }
  Normalize();
}

void Region::SubtractRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  const int l = ClampInt(left), t = ClampInt(top), r = ClampInt(right), b = ClampInt(bottom);
  if (l >= r || t >= b) return;
  SplitAt(t);
  SplitAt(b);
  for (Band& band : bands_)
    if (band.top >= t && band.bottom <= b) band.spans = SubtractSpans(band.spans, l, r);
  Normalize();
}

void Region::Offset(std::int64_t dx, std::int64_t dy) {
  for (Band& band : bands_) {
    band.top = ClampInt(band.top + dy);
    band.bottom = ClampInt(band.bottom + dy);
    for (Span& s : band.spans) {
      s.x0 = ClampInt(s.x0 + dx);
      s.x1 = ClampInt(s.x1 + dx);
    }
  }
  Normalize();
}

void Region::AppendBand(int top, int bottom, std::vector<Span> spans) {
  if (top >= bottom || spans.empty()) return;
  if (!bands_.empty() && top < bands_.back().bottom) return;
  bands_.push_back({top, bottom, std::move(spans)});
}

const std::vector<Span>* Region::Row(int y) const {
  auto it = std::upper_bound(bands_.begin(), bands_.end(), y, [](int v, const Band& b) { return v < b.bottom; });
  if (it == bands_.end() || it->top > y) return nullptr;
  return &it->spans;
}

std::size_t Region::SpanCount() const {
  std::size_t n = 0;
  for (const Band& b : bands_) n += b.spans.size();
  return n;
}

// ---- raster operations ------------------------------------------------------------

std::uint32_t ApplyRop2(int rop2, std::uint32_t p, std::uint32_t d) {
  switch (rop2) {
    case 1: return 0;
    case 2: return ~(p | d);
    case 3: return ~p & d;
    case 4: return ~p;
    case 5: return p & ~d;
    case 6: return ~d;
    case 7: return p ^ d;
    case 8: return ~(p & d);
    case 9: return p & d;
    case 10: return ~(p ^ d);
    case 11: return d;
    case 12: return ~p | d;
    case 14: return p | ~d;
    case 15: return p | d;
    case 16: return 0xFFFFFFFFu;
    default: return p;
  }
}

std::uint32_t ApplyRop3(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    default: break;
  }
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// ---- working room ------------------------------------------------------------------

// One edge of a polygon being filled.
struct PolyEdge {
  std::int64_t yTop, yBottom;  // active for sample rows yTop <= Y < yBottom
  std::int64_t x1, y1, x2, y2;  // with y1 < y2
  int direction;
  // While active: the crossing on the current row as a quotient and
  // remainder (0 <= rem < den), and what one row adds to them.
  std::int64_t x = 0, rem = 0, stepX = 0, stepRem = 0, den = 1;
};

// One piece of a wide stroke: a segment's body (a parallelogram) or the
// round end of the pen on a path point (an end or a join).
struct StrokePiece {
  Point corner[4];  // a body's corners, in order round it
  Point centre;     // a disc's centre
  bool disc = false;
  std::int64_t extra = 0;  // a run of discs: how many more follow the first, one column apart
  std::int64_t tall = 0;   // a column of discs: how many more follow the first, one row apart
  std::int64_t top = 0, bottom = 0;  // rows covered: [top, bottom)
  std::int64_t left = 0, right = 0;  // no pixel outside these columns: [left, right)
};

// A level segment of a wide stroke: row y from left to right.
struct StrokeLevel {
  std::int64_t y, left, right;
};

// An upright segment of a wide stroke: column x from top to bottom.
struct StrokeColumn {
  std::int64_t x, top, bottom;
};

// Every vector here is cleared before use and keeps its room afterwards.
struct Scratch {
  // Polygon fills.
  std::vector<PolyEdge> edges;
  std::vector<PolyEdge*> activeEdges;
  std::vector<std::pair<std::int64_t, int>> crossings;
  // Wide strokes.
  std::vector<Point> path;
  std::vector<StrokeLevel> levels;
  std::vector<StrokeColumn> columns;
  std::vector<Point> lone;  // discs with no neighbour on their row
  std::vector<std::pair<Point, Point>> bodies;
  std::vector<Point> centres;
  std::vector<StrokePiece> pieces;
  std::vector<const StrokePiece*> activePieces;
  std::vector<std::vector<Span>> rows;
  std::vector<std::int64_t> discSpans;
  // The row of the disc with the widest half-span, when the half-spans only
  // grow up to it and only shrink after it; -1 otherwise.
  std::int64_t discPeak = -1;
  std::vector<Point> quarter;
};

// ---- Canvas -----------------------------------------------------------------------

Canvas::Canvas(std::uint8_t* const* rows, int width, int height, WorkBudget& budget)
    : rows_(rows), width_(width), height_(height), budget_(budget) {}

Canvas::~Canvas() = default;

Scratch& Canvas::Room() {
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  return *scratch_;
}

void Canvas::PaintRun(int y, int x0, int x1, const Paint& paint) {
  std::uint32_t* row = Row(y);
  switch (paint.kind) {
    case Paint::Kind::Solid:
      if (paint.rop2 == 13) {
        std::fill(row + x0, row + x1, paint.color);
      } else {
        for (int x = x0; x < x1; ++x) row[x] = ApplyRop2(paint.rop2, paint.color, row[x]);
      }
      return;
    case Paint::Kind::Hatch: {
      const std::uint8_t bits = paint.hatch[y & 7];
      for (int x = x0; x < x1; ++x) {
        if ((bits >> (7 - (x & 7))) & 1) row[x] = ApplyRop2(paint.rop2, paint.color, row[x]);
        else if (paint.opaque) row[x] = ApplyRop2(paint.rop2, paint.background, row[x]);
      }
      return;
    }
    case Paint::Kind::Pattern: {
      const Pattern& pat = *paint.pattern;
      const std::uint32_t* prow =
          pat.pixels.data() + static_cast<std::size_t>(((y % pat.height) + pat.height) % pat.height) * pat.width;
      int px = x0 % pat.width;
      for (int x = x0; x < x1; ++x) {
        row[x] = ApplyRop2(paint.rop2, prow[px], row[x]);
        if (++px == pat.width) px = 0;
      }
      return;
    }
  }
}

void Canvas::FillSpan(int y, std::int64_t x0, std::int64_t x1, const Paint& paint) {
  if (y < 0 || y >= height_ || x0 >= x1) return;
  budget_.Spend(1 + (std::min<std::int64_t>(x1, width_) - std::max<std::int64_t>(x0, 0)));
  ForVisible(y, x0, x1, [&](int a, int b) { PaintRun(y, a, b, paint); });
}

void Canvas::FillRect(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                      const Paint& paint) {
  const std::int64_t t = std::max<std::int64_t>(top, 0), b = std::min<std::int64_t>(bottom, height_);
  for (std::int64_t y = t; y < b; ++y) FillSpan(static_cast<int>(y), left, right, paint);
}

bool Canvas::Visible(std::int64_t x, std::int64_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  if (!clip_) return true;
  const std::vector<Span>* spans = clip_->Row(static_cast<int>(y));
  if (!spans) return false;
  auto it = std::lower_bound(spans->begin(), spans->end(), x, [](const Span& s, std::int64_t v) { return s.x1 <= v; });
  return it != spans->end() && it->x0 <= x;
}

void Canvas::Plot(std::int64_t x, std::int64_t y, const Paint& paint) {
  if (!Visible(x, y)) return;
  std::uint32_t& px = Row(static_cast<int>(y))[x];
  if (paint.kind == Paint::Kind::Solid) {
    px = ApplyRop2(paint.rop2, paint.color, px);
  } else {
    PaintRun(static_cast<int>(y), static_cast<int>(x), static_cast<int>(x) + 1, paint);
  }
}

// ---- polygon fill -------------------------------------------------------------------


namespace {

// Scan-converts polygons for the rows [rowFirst, rowEnd) and hands each
// covered run of row y to emit(y, x0, x1).
template <typename Emit>
void ScanPolygons(const std::vector<Point>* polygons, std::size_t polygonCount, bool winding, bool subpixel,
                  std::int64_t rowFirst, std::int64_t rowEnd, WorkBudget& budget, Scratch& room, Emit&& emit) {
  const std::int64_t unit = subpixel ? 16 : 1;
  if (rowFirst >= rowEnd) return;
  std::vector<PolyEdge>& edges = room.edges;
  edges.clear();
  // Edges wholly above or below the rows asked for never become active:
  // they are counted but not kept.
  const std::int64_t firstSample = rowFirst * unit, lastSample = (rowEnd - 1) * unit;
  std::int64_t slanted = 0;
  std::int64_t minY = std::numeric_limits<std::int64_t>::max(), maxY = std::numeric_limits<std::int64_t>::min();
  for (std::size_t k = 0; k < polygonCount; ++k) {
    const std::vector<Point>& poly = polygons[k];
    const std::size_t n = poly.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point& a = poly[i];
      const Point& b = poly[(i + 1) % n];
      if (a.y == b.y) continue;
      ++slanted;
      if (std::max(a.y, b.y) <= firstSample || std::min(a.y, b.y) > lastSample) continue;
      PolyEdge e;
      if (a.y < b.y) {
        e = {a.y, b.y, a.x, a.y, b.x, b.y, 1};
      } else {
        e = {b.y, a.y, b.x, b.y, a.x, a.y, -1};
      }
      edges.push_back(e);
      minY = std::min(minY, e.yTop);
      maxY = std::max(maxY, e.yBottom);
    }
  }
  if (slanted == 0) return;
  budget.Spend(slanted);
  if (edges.empty()) return;
  // Rows whose sample line Y = y * unit lies in [minY, maxY) of the edges kept.
  rowFirst = std::max<std::int64_t>(CeilDiv(minY, unit), rowFirst);
  rowEnd = std::min<std::int64_t>(CeilDiv(maxY, unit), rowEnd);
  if (rowFirst >= rowEnd) return;

  std::sort(edges.begin(), edges.end(), [](const PolyEdge& a, const PolyEdge& b) { return a.yTop < b.yTop; });
  std::size_t next = 0;
  std::vector<PolyEdge*>& active = room.activeEdges;
  std::vector<std::pair<std::int64_t, int>>& crossings = room.crossings;
  active.clear();
  for (std::int64_t y = rowFirst; y < rowEnd; ++y) {
    const std::int64_t sampleY = y * unit;
    while (next < edges.size() && edges[next].yTop <= sampleY) {
      // The first pixel x with x * unit at or right of the edge on this row,
      // ceil((x1 dy + (Y - y1) dx) / (dy unit)); later rows step it on.
      PolyEdge& e = edges[next++];
      const std::int64_t dy = e.y2 - e.y1, dx = e.x2 - e.x1;
      const std::int64_t num = e.x1 * dy + (sampleY - e.y1) * dx;
      e.den = dy * unit;
      e.x = CeilDiv(num, e.den);
      e.rem = e.x * e.den - num;
      e.stepX = FloorDiv(dx * unit, e.den);
      e.stepRem = dx * unit - e.stepX * e.den;
      active.push_back(&e);
    }
    active.erase(std::remove_if(active.begin(), active.end(), [&](const PolyEdge* e) { return e->yBottom <= sampleY; }),
                 active.end());
    if (active.empty()) {
      if (next >= edges.size()) break;
      // Jump to the row before the next edge's first one.
      const std::int64_t jump = CeilDiv(edges[next].yTop, unit) - 1;
      if (jump > y) y = std::min(jump, rowEnd - 1);
      continue;
    }
    budget.Spend(static_cast<std::int64_t>(active.size()));
    crossings.clear();
    for (PolyEdge* e : active) {
      crossings.emplace_back(e->x, e->direction);
      e->x += e->stepX;
      e->rem -= e->stepRem;
      if (e->rem < 0) {
        ++e->x;
        e->rem += e->den;
      }
    }
    std::sort(crossings.begin(), crossings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!winding) {
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
        if (crossings[i].first < crossings[i + 1].first) emit(y, crossings[i].first, crossings[i + 1].first);
    } else {
      int count = 0;
      std::int64_t start = 0;
      for (const auto& [x, dir] : crossings) {
        const int before = count;
        count += dir;
        if (before == 0 && count != 0) start = x;
        else if (before != 0 && count == 0 && start < x) emit(y, start, x);
      }
    }
  }
}

}  // namespace

void FillPolygons(Canvas& canvas, const std::vector<std::vector<Point>>& polygons, bool winding, bool subpixel,
                  const Paint& paint) {
  ScanPolygons(polygons.data(), polygons.size(), winding, subpixel, 0, canvas.Height(), canvas.Budget(), canvas.Room(),
               [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
                 canvas.FillSpan(static_cast<int>(y), x0, x1, paint);
               });
}

void FillPolygon(Canvas& canvas, const std::vector<Point>& polygon, bool winding, bool subpixel, const Paint& paint) {
  ScanPolygons(&polygon, 1, winding, subpixel, 0, canvas.Height(), canvas.Budget(), canvas.Room(),
               [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
                 canvas.FillSpan(static_cast<int>(y), x0, x1, paint);
               });
}

// ---- thin lines -------------------------------------------------------------------

namespace {

void DashAdvance(DashState& dash, std::int64_t steps) {
  if (!dash.runs || steps <= 0) return;
  int period = 0;
  for (int i = 0; i < dash.count; ++i) period += dash.runs[i];
  steps %= period;
  while (steps > 0) {
    if (steps < dash.left) {
      dash.left -= static_cast<int>(steps);
      return;
    }
    steps -= dash.left;
    dash.index = (dash.index + 1) % dash.count;
    dash.left = dash.runs[dash.index];
  }
}

// One pixel of a (possibly dashed) thin line.
void LinePixel(Canvas& canvas, std::int64_t x, std::int64_t y, const Paint& paint, DashState& dash) {
  if (!dash.runs) {
    canvas.Plot(x, y, paint);
    return;
  }
  if ((dash.index & 1) == 0) {
    canvas.Plot(x, y, paint);
  } else if (dash.gapOpaque) {
    Paint gap = paint;
    gap.kind = Paint::Kind::Solid;
    gap.color = dash.gapColor;
    canvas.Plot(x, y, gap);
  }
  DashAdvance(dash, 1);
}

// Octants whose lines are biased when the ideal line passes exactly halfway
// between two pixels (same choice as GDI makes).
bool Biased(std::int64_t dx, std::int64_t dy) {
  int octant;
  if (dy > 0) octant = dx > 0 ? (dx > dy ? 1 : 2) : (-dx > dy ? 4 : 3);
  else octant = dx < 0 ? (-dx > -dy ? 5 : 6) : (dx > -dy ? 8 : 7);
  return octant == 3 || octant == 5 || octant == 6 || octant == 8;
}

void ThinSegment(Canvas& canvas, const Point& a, const Point& b, const Paint& paint, DashState& dash) {
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return;
  const std::int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx > ady;
  const std::int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const std::int64_t bias = Biased(dx, dy) ? 1 : 0;
  const int majorInc = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const int minorInc = (xMajor ? dy : dx) > 0 ? 1 : -1;
  const std::int64_t majorStart = xMajor ? a.x : a.y;
  const std::int64_t minorStart = xMajor ? a.y : a.x;
  const std::int64_t majorLimit = xMajor ? canvas.Width() : canvas.Height();
  // Only steps whose major coordinate lies on the canvas can show; the
  // minor coordinate of step i is known in closed form, so long lines that
  // mostly lie off the canvas cost nothing.
  std::int64_t first = 0, last = major;  // [first, last)
  if (majorInc > 0) {
    first = std::max<std::int64_t>(first, -majorStart);
    last = std::min<std::int64_t>(last, majorLimit - majorStart);
  } else {
    first = std::max<std::int64_t>(first, majorStart - (majorLimit - 1));
    last = std::min<std::int64_t>(last, majorStart + 1);
  }
  if (first >= last) {
    DashAdvance(dash, major);
    return;
  }
  canvas.Budget().Spend(last - first);
  DashAdvance(dash, first);
  // Step i lies m = ceil(f / 2major) minor steps off, f = 2 i minor - major + bias
  // (never below zero); m is stepped along with its remainder r = m 2major - f
  // instead of divided out for every pixel.
  const std::int64_t twoMajor = 2 * major, twoMinor = 2 * minor;
  const std::int64_t f0 = first * twoMinor - major + bias;
  std::int64_t m = f0 > 0 ? CeilDiv(f0, twoMajor) : 0;
  std::int64_t r = m * twoMajor - f0;
  for (std::int64_t i = first; i < last; ++i) {
    const std::int64_t pMajor = majorStart + i * majorInc, pMinor = minorStart + m * minorInc;
    if (xMajor) LinePixel(canvas, pMajor, pMinor, paint, dash);
    else LinePixel(canvas, pMinor, pMajor, paint, dash);
    r -= twoMinor;
    if (r < 0) {
      ++m;
      r += twoMajor;
    }
  }
  DashAdvance(dash, major - last);
}

}  // namespace

void StrokeThin(Canvas& canvas, const std::vector<Point>& points, bool closed, const Paint& paint, DashState& dash) {
  const std::size_t n = points.size();
  if (n < 2) return;
  for (std::size_t i = 0; i + 1 < n; ++i) ThinSegment(canvas, points[i], points[i + 1], paint, dash);
  if (closed) ThinSegment(canvas, points[n - 1], points[0], paint, dash);
}

// ---- wide lines ----------------------------------------------------------------

namespace {

std::int64_t RoundHalfUp(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

// The body of one segment, as an integer parallelogram or rectangle.
StrokePiece SegmentBody(const Point& a, const Point& b, int width) {
  StrokePiece piece;
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  if (dy == 0) {
    const std::int64_t l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = a.y - width / 2;
    piece.corner[0] = {l, t};
    piece.corner[1] = {r, t};
    piece.corner[2] = {r, t + width};
    piece.corner[3] = {l, t + width};
  } else if (dx == 0) {
    const std::int64_t t = std::min(a.y, b.y), bt = std::max(a.y, b.y), l = a.x - width / 2;
    piece.corner[0] = {l, t};
    piece.corner[1] = {l + width, t};
    piece.corner[2] = {l + width, bt};
    piece.corner[3] = {l, bt};
  } else {
    // The perpendicular half-widths are rounded to whole pixels, the larger
    // half on the upper right side, as GDI does.
    const double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    const double wx = width * static_cast<double>(dy < 0 ? -dy : dy) / len;
    const double wy = width * static_cast<double>(dx < 0 ? -dx : dx) / len;
    Point narrow{RoundHalfUp(wx / 2), RoundHalfUp(wy / 2)};
    Point wide{RoundHalfUp((wx + 1) / 2), RoundHalfUp((wy + 1) / 2)};
    if (dx < 0) {
      wide.y = -wide.y;
      narrow.y = -narrow.y;
    }
    if (dy < 0) {
      std::swap(narrow, wide);
      wide.x = -wide.x;
      narrow.x = -narrow.x;
    }
    piece.corner[0] = {a.x - narrow.x, a.y + narrow.y};
    piece.corner[1] = {a.x + wide.x, a.y - wide.y};
    piece.corner[2] = {b.x + wide.x, b.y - wide.y};
    piece.corner[3] = {b.x - narrow.x, b.y + narrow.y};
  }
  // A row y is sampled at y itself: rows [lowest y, highest y) can hold pixels,
  // and every crossing lies between the lowest and the highest x.
  piece.top = piece.bottom = piece.corner[0].y;
  piece.left = piece.right = piece.corner[0].x;
  for (const Point& p : piece.corner) {
    piece.top = std::min(piece.top, p.y);
    piece.bottom = std::max(piece.bottom, p.y);
    piece.left = std::min(piece.left, p.x);
    piece.right = std::max(piece.right, p.x);
  }
  return piece;
}

// The round end of a pen of `width` on a pixel: the ellipse region of the
// width x width box around it (each row spans between its outline points).
StrokePiece Disc(const Point& c, int width) {
  StrokePiece piece;
  piece.disc = true;
  piece.centre = c;
  piece.top = c.y - width / 2;
  piece.bottom = piece.top + width;
  piece.left = c.x - width / 2;
  piece.right = piece.left + width;
  return piece;
}

// Half-spans of the disc rows: for row r of the box, the pixels [w-1-x, x].
void DiscHalfSpans(int width, WorkBudget& budget, Scratch& room) {
  std::vector<std::int64_t>& right = room.discSpans;
  right.assign(static_cast<std::size_t>(width), -1);
  EllipseQuarter(width, width, budget, room.quarter);
  for (const Point& q : room.quarter) {
    const std::size_t lower = static_cast<std::size_t>(q.y), upper = static_cast<std::size_t>(width - 1 - q.y);
    if (q.y < 0 || q.y >= width) continue;
    right[lower] = std::max(right[lower], q.x);
    right[upper] = std::max(right[upper], q.x);
  }
  std::size_t peak = 0;
  for (std::size_t k = 1; k < right.size(); ++k)
    if (right[k] > right[peak]) peak = k;
  bool rising = true;
  for (std::size_t k = 1; k <= peak && rising; ++k) rising = right[k - 1] <= right[k];
  for (std::size_t k = peak + 1; k < right.size() && rising; ++k) rising = right[k - 1] >= right[k];
  room.discPeak = rising && !right.empty() ? static_cast<std::int64_t>(peak) : -1;
}

// A column of discs (tall > 0) covers on each row the widest of its discs'
// rows there: all of them are centred on one column, and the half-spans
// rise to the peak and fall after it, so that is the one nearest the peak.
template <typename Emit>
void DiscRows(const StrokePiece& d, int width, const std::vector<std::int64_t>& right, std::int64_t peak,
              std::int64_t first, std::int64_t end, Emit&& emit) {
  const std::int64_t left = d.left;
  for (std::int64_t y = first; y < end; ++y) {
    std::int64_t k = y - d.top;
    if (d.tall > 0) k = std::clamp(peak, std::max<std::int64_t>(k - d.tall, 0), std::min<std::int64_t>(k, width - 1));
    const std::int64_t x = right[static_cast<std::size_t>(k)];
    if (x >= 0 && width - 1 - x <= x) emit(y, left + width - 1 - x, left + x + 1 + d.extra);
  }
}

// The rows [first, end) of a body: the even-odd interior of its four
// corners, sampled as FillPolygons samples any polygon (a pixel is inside
// when its own point is; left and top edges in, right and bottom edges out).
template <typename Emit>
void BodyRows(const StrokePiece& body, std::int64_t first, std::int64_t end, Emit&& emit) {
  struct BodyEdge {
    std::int64_t yTop, yBottom, x1, dx, dy;
  };
  BodyEdge edges[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    const Point& a = body.corner[i];
    const Point& b = body.corner[(i + 1) & 3];
    if (a.y == b.y) continue;
    const Point& upper = a.y < b.y ? a : b;
    const Point& lower = a.y < b.y ? b : a;
    edges[count++] = {upper.y, lower.y, upper.x, lower.x - upper.x, lower.y - upper.y};
  }
  // Between two corners' rows every row crosses the same edges: the rows
  // are taken a stretch at a time, with the crossings of that stretch's
  // edges only.
  // At most six cuts: each goes into its sorted place as it comes.
  std::int64_t cuts[6];
  int cutCount = 0;
  cuts[cutCount++] = first;
  for (const Point& c : body.corner) {
    if (c.y <= first || c.y >= end) continue;
    int at = cutCount++;
    for (; at > 0 && cuts[at - 1] > c.y; --at) cuts[at] = cuts[at - 1];
    cuts[at] = c.y;
  }
  cuts[cutCount++] = end;
  // An edge's crossing on row y is ceil((x1 dy + (y - yTop) dx) / dy); it is
  // stepped from row to row as a quotient and remainder (0 <= rem < dy)
  // instead of divided out on every row.
  struct Crossing {
    std::int64_t x, rem, stepX, stepRem, dy;
  };
  for (int z = 0; z + 1 < cutCount; ++z) {
    const std::int64_t top = cuts[z], bottom = cuts[z + 1];
    if (top >= bottom) continue;
    Crossing crossings[4];
    int k = 0;
    for (int i = 0; i < count; ++i) {
      const BodyEdge& e = edges[i];
      if (e.yTop > top || top >= e.yBottom) continue;
      Crossing& c = crossings[k++];
      const std::int64_t num = e.x1 * e.dy + (top - e.yTop) * e.dx;
      c.x = CeilDiv(num, e.dy);
      c.rem = c.x * e.dy - num;
      c.stepX = FloorDiv(e.dx, e.dy);
      c.stepRem = e.dx - c.stepX * e.dy;
      c.dy = e.dy;
    }
    if (k < 2) continue;
    for (std::int64_t y = top; y < bottom; ++y) {
      std::int64_t xs[4];
      for (int i = 0; i < k; ++i) {
        Crossing& c = crossings[i];
        xs[i] = c.x;
        c.x += c.stepX;  // on to the next row: the numerator grows by dx
        c.rem -= c.stepRem;
        if (c.rem < 0) {
          ++c.x;
          c.rem += c.dy;
        }
      }
      for (int i = 1; i < k; ++i)  // at most four crossings
        for (int j = i; j > 0 && xs[j] < xs[j - 1]; --j) std::swap(xs[j], xs[j - 1]);
      for (int i = 0; i + 1 < k; i += 2)
        if (xs[i] < xs[i + 1]) emit(y, xs[i], xs[i + 1]);
    }
  }
}

bool SamePoint(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
bool PointBefore(const Point& a, const Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

// What one piece or one row of a piece costs beside the runs it yields:
// setting up its edges, the divisions of its crossings, the bookkeeping of
// the bands it spans.
constexpr std::int64_t kPieceCost = 16;
constexpr std::int64_t kBodyRowCost = 8;
constexpr std::int64_t kDiscRowCost = 2;
// Collecting, sorting and merging a run costs far more than painting a pixel.
constexpr std::int64_t kRunCost = 32;

}  // namespace

void StrokeWide(Canvas& canvas, const std::vector<Point>& points, bool closed, int width, const Paint& paint) {
  Scratch& room = canvas.Room();
  // Remove repeated points; they add nothing but work. Most paths have none
  // and are used as they are.
  bool repeats = false;
  for (std::size_t i = 1; i < points.size() && !repeats; ++i) repeats = SamePoint(points[i - 1], points[i]);
  if (closed && points.size() > 1 && SamePoint(points.front(), points.back())) repeats = true;
  if (repeats) {
    room.path.clear();
    for (const Point& p : points)
      if (room.path.empty() || !SamePoint(room.path.back(), p)) room.path.push_back(p);
    if (closed && room.path.size() > 1 && SamePoint(room.path.front(), room.path.back())) room.path.pop_back();
  }
  const std::vector<Point>& path = repeats ? room.path : points;
  if (path.empty()) return;
  WorkBudget& budget = canvas.Budget();
  const std::int64_t canvasWidth = canvas.Width(), canvasHeight = canvas.Height();
  // Beyond the canvas size every wider pen covers the same pixels near the path.
  const std::int64_t maxWidth = 2 * (canvasWidth + canvasHeight) + 4;
  if (width > maxWidth) width = static_cast<int>(maxWidth);
  budget.Spend(static_cast<std::int64_t>(path.size()) * 8);

  // The stroke is the union of its pieces. Only pieces that reach the canvas
  // are kept, and a piece that repeats another (a path going back and forth
  // over the same points) is kept once: the work follows the pixels the
  // stroke can paint, not the length of a path that mostly lies elsewhere.
  auto reaches = [&](const StrokePiece& p) {
    return p.top < p.bottom && p.bottom > 0 && p.top < canvasHeight && p.right > 0 && p.left < canvasWidth;
  };
  // Level segments are rectangles: those on one row that touch or overlap
  // become one rectangle. A dense outline (an ellipse, an arc) steps one
  // pixel at a time, mostly along rows, so this and the runs of discs below
  // cut its pieces to a few per row.
  std::vector<StrokeLevel>& levels = room.levels;
  std::vector<StrokeColumn>& columns = room.columns;
  std::vector<std::pair<Point, Point>>& bodies = room.bodies;
  levels.clear();
  columns.clear();
  bodies.clear();
  const std::size_t segments = closed && path.size() > 2 ? path.size() : path.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Point& a = path[i];
    const Point& b = path[(i + 1) % path.size()];
    // A body lies within its ends' box widened by the pen: most of a path
    // far off the canvas is passed over without working out its corners.
    const std::int64_t margin = static_cast<std::int64_t>(width) + 2;
    if (std::max(a.x, b.x) + margin <= 0 || std::min(a.x, b.x) - margin >= canvasWidth ||
        std::max(a.y, b.y) + margin <= 0 || std::min(a.y, b.y) - margin >= canvasHeight)
      continue;
    if (!reaches(SegmentBody(a, b, width))) continue;
    if (a.y == b.y) levels.push_back({a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
    else if (a.x == b.x) columns.push_back({a.x, std::min(a.y, b.y), std::max(a.y, b.y)});
    else bodies.emplace_back(a, b);
  }
  std::sort(bodies.begin(), bodies.end(), [](const auto& u, const auto& v) {
    return !SamePoint(u.first, v.first) ? PointBefore(u.first, v.first) : PointBefore(u.second, v.second);
  });
  bodies.erase(std::unique(bodies.begin(), bodies.end(),
                           [](const auto& u, const auto& v) {
                             return SamePoint(u.first, v.first) && SamePoint(u.second, v.second);
                           }),
               bodies.end());
  std::sort(levels.begin(), levels.end(),
            [](const StrokeLevel& u, const StrokeLevel& v) { return u.y != v.y ? u.y < v.y : u.left < v.left; });
  std::vector<Point>& centres = room.centres;
  centres.clear();
  for (const Point& c : path)
    if (reaches(Disc(c, width))) centres.push_back(c);
  std::sort(centres.begin(), centres.end(), PointBefore);
  centres.erase(std::unique(centres.begin(), centres.end(), SamePoint), centres.end());

  if (bodies.empty() && levels.empty() && columns.empty() && centres.empty()) return;
  DiscHalfSpans(width, budget, room);
  const std::vector<std::int64_t>& discSpans = room.discSpans;

  std::vector<StrokePiece>& pieces = room.pieces;
  pieces.clear();
  pieces.reserve(bodies.size() + levels.size() + columns.size() + centres.size());
  for (const auto& [a, b] : bodies) pieces.push_back(SegmentBody(a, b, width));
  for (std::size_t i = 0; i < levels.size();) {
    StrokeLevel run = levels[i];
    for (++i; i < levels.size() && levels[i].y == run.y && levels[i].left <= run.right; ++i)
      run.right = std::max(run.right, levels[i].right);
    pieces.push_back(SegmentBody({run.left, run.y}, {run.right, run.y}, width));
  }
  // Upright segments in one column that touch or overlap: one rectangle.
  std::sort(columns.begin(), columns.end(),
            [](const StrokeColumn& u, const StrokeColumn& v) { return u.x != v.x ? u.x < v.x : u.top < v.top; });
  for (std::size_t i = 0; i < columns.size();) {
    StrokeColumn run = columns[i];
    for (++i; i < columns.size() && columns[i].x == run.x && columns[i].top <= run.bottom; ++i)
      run.bottom = std::max(run.bottom, columns[i].bottom);
    pieces.push_back(SegmentBody({run.x, run.top}, {run.x, run.bottom}, width));
  }
  // Discs on one row at neighbouring columns: each of their rows is one
  // run from the first disc's left end to the last one's right end. The
  // steep parts of an outline leave single discs, one below the other:
  // those in one column at neighbouring rows become one column of discs.
  std::vector<Point>& lone = room.lone;
  lone.clear();
  for (std::size_t i = 0; i < centres.size();) {
    std::size_t j = i + 1;
    while (j < centres.size() && centres[j].y == centres[i].y && centres[j].x == centres[j - 1].x + 1) ++j;
    if (j == i + 1 && room.discPeak >= 0) {
      lone.push_back(centres[i]);
    } else {
      StrokePiece disc = Disc(centres[i], width);
      disc.extra = centres[j - 1].x - centres[i].x;
      disc.right += disc.extra;
      pieces.push_back(disc);
    }
    i = j;
  }
  std::sort(lone.begin(), lone.end(), [](const Point& u, const Point& v) { return u.x != v.x ? u.x < v.x : u.y < v.y; });
  for (std::size_t i = 0; i < lone.size();) {
    std::size_t j = i + 1;
    while (j < lone.size() && lone[j].x == lone[i].x && lone[j].y == lone[j - 1].y + 1) ++j;
    StrokePiece disc = Disc(lone[i], width);
    disc.tall = lone[j - 1].y - lone[i].y;
    disc.bottom += disc.tall;
    pieces.push_back(disc);
    i = j;
  }

  // The pieces overlap; their union is painted once, a band of rows at a
  // time. Pieces are taken in order of their first row, so each band looks
  // only at the pieces that cross it.
  std::sort(pieces.begin(), pieces.end(), [](const StrokePiece& a, const StrokePiece& b) { return a.top < b.top; });
  constexpr std::int64_t kBand = 128;
  std::vector<std::vector<Span>>& rows = room.rows;
  if (rows.size() < static_cast<std::size_t>(kBand)) rows.resize(static_cast<std::size_t>(kBand));
  for (std::vector<Span>& row : rows) row.clear();  // a refused stroke may have left some behind
  std::vector<const StrokePiece*>& active = room.activePieces;
  active.clear();
  std::size_t next = 0;
  std::int64_t bandTop = std::max<std::int64_t>(pieces.front().top, 0);
  while (bandTop < canvasHeight && (next < pieces.size() || !active.empty())) {
    if (active.empty() && pieces[next].top > bandTop) bandTop = pieces[next].top;
    if (bandTop >= canvasHeight) break;
    const std::int64_t bandEnd = std::min(bandTop + kBand, canvasHeight);
    while (next < pieces.size() && pieces[next].top < bandEnd) active.push_back(&pieces[next++]);
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](const StrokePiece* p) { return p->bottom <= bandTop; }),
                 active.end());
    // Pieces come in order of their first row, so neighbours along the path
    // mostly follow one another: a run that overlaps or touches the last one
    // of its row joins it at once, which keeps the rows short to sort.
    auto collect = [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
      budget.Spend(kRunCost);
      x0 = std::max<std::int64_t>(x0, 0);
      x1 = std::min(x1, canvasWidth);
      if (x0 >= x1) return;
      std::vector<Span>& spans = rows[static_cast<std::size_t>(y - bandTop)];
      if (!spans.empty() && x0 <= spans.back().x1 && x1 >= spans.back().x0) {
        Span& last = spans.back();
        last.x0 = std::min(last.x0, static_cast<int>(x0));
        last.x1 = std::max(last.x1, static_cast<int>(x1));
      } else {
        spans.push_back({static_cast<int>(x0), static_cast<int>(x1)});
      }
    };
    for (const StrokePiece* piece : active) {
      const std::int64_t first = std::max(bandTop, piece->top), end = std::min(bandEnd, piece->bottom);
      if (first >= end) continue;
      budget.Spend(kPieceCost + (end - first) * (piece->disc ? kDiscRowCost : kBodyRowCost));
      if (piece->disc) DiscRows(*piece, width, discSpans, room.discPeak, first, end, collect);
      else BodyRows(*piece, first, end, collect);
    }
    for (std::int64_t r = 0; r < bandEnd - bandTop; ++r) {
      std::vector<Span>& spans = rows[static_cast<std::size_t>(r)];
      if (spans.empty()) continue;
      const int y = static_cast<int>(bandTop + r);
      std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
      Span run = spans[0];
      for (std::size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].x0 <= run.x1) {
          run.x1 = std::max(run.x1, spans[k].x1);
        } else {
          canvas.FillSpan(y, run.x0, run.x1, paint);
          run = spans[k];
        }
      }
      canvas.FillSpan(y, run.x0, run.x1, paint);
      spans.clear();
    }
    bandTop = bandEnd;
  }
}

// ---- ellipses ------------------------------------------------------------------

std::vector<Point> EllipseQuarter(std::int64_t w, std::int64_t h, WorkBudget& budget) {
  std::vector<Point> q;
  EllipseQuarter(w, h, budget, q);
  return q;
}

void EllipseQuarter(std::int64_t w, std::int64_t h, WorkBudget& budget, std::vector<Point>& q) {
  q.clear();
  if (w <= 0 || h <= 0) return;
  // Up to a million pixels round; larger outlines come only from files that
  // scale tiny logical units up to absurd sizes.
  if (w + h > (std::int64_t{1} << 20)) throw EInvalidGraphic("Invalid metafile: shape too large");
  budget.Spend(2 * (w + h));
  // Midpoint stepping on the ellipse through the outermost pixel centres.
  q.reserve(static_cast<std::size_t>(w + h));
  const std::int64_t a = w - 1, b = h - 1;
  const std::int64_t asq = 8 * a * a, bsq = 8 * b * b;
  std::int64_t dx = 4 * b * b * (1 - a);
  std::int64_t dy = 4 * a * a * (1 + (b % 2));
  std::int64_t err = dx + dy + a * a * (b % 2);
  Point pt{a, h / 2};
  while (pt.x >= w / 2) {
    q.push_back(pt);
    const std::int64_t e2 = 2 * err;
    if (e2 >= dx) {
      --pt.x;
      dx += bsq;
      err += dx;
    }
    if (e2 <= dy) {
      ++pt.y;
      dy += asq;
      err += dy;
    }
  }
}

std::vector<Point> EllipsePoints(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                                 WorkBudget& budget) {
  std::vector<Point> loop, quarter;
  EllipsePoints(left, top, right, bottom, budget, loop, quarter);
  return loop;
}

void EllipsePoints(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, WorkBudget& budget,
                   std::vector<Point>& loop, std::vector<Point>& q) {
  const std::int64_t w = right - left, h = bottom - top;
  loop.clear();
  EllipseQuarter(w, h, budget, q);
  if (q.empty()) return;
  auto add = [&](std::int64_t x, std::int64_t y) {
    const Point p{left + x, top + y};
    if (loop.empty() || loop.back().x != p.x || loop.back().y != p.y) loop.push_back(p);
  };
  const std::size_t n = q.size();
  loop.reserve(4 * n);
  for (std::size_t i = 0; i < n; ++i) add(q[i].x, h - 1 - q[i].y);                  // top right, going up
  for (std::size_t i = n; i-- > 0;) add(w - 1 - q[i].x, h - 1 - q[i].y);             // top left, going left
  for (std::size_t i = 0; i < n; ++i) add(w - 1 - q[i].x, q[i].y);                  // bottom left, going down
  for (std::size_t i = n; i-- > 0;) add(q[i].x, q[i].y);                             // bottom right, going right
  if (loop.size() > 1 && loop.front().x == loop.back().x && loop.front().y == loop.back().y) loop.pop_back();
}

}  // namespace velbix::platform::wmfplay
