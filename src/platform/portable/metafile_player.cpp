// The portable metafile player: a device context of our own (mapping, pens,
// brushes, fonts, clipping, saved states) driven by the records of a checked
// metafile. It draws what GDI draws for the records that real drawings use;
// records it does not know are skipped, as GDI skips them.
//
// Hostile files: every parameter is read through a bounds-checked accessor,
// the object table has the size the header gives (at most 65535 slots),
// saved states and clip regions are capped, and all pixel work is charged to
// a budget, so no file can make the player run for long or use much memory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <queue>
#include <string>
#include <variant>
#include <vector>

#include "imaging/errors.h"
#include "imaging/stream.h"
#include "platform/portable/metafile_player.h"

namespace velbix::platform::wmfplay {

namespace {

// Pixel work one picture may cost: hundreds of fills of a large canvas.
constexpr std::int64_t kWorkUnits = std::int64_t{1} << 28;
// SaveDC ignores saves past this count, so saved_ stays bounded however many SaveDC records a file
// holds.
constexpr std::size_t kMaxSavedStates = 1024;
// CommitClip throws EInvalidGraphic when a clip region has more spans than this, which ends the
// playback.
constexpr std::size_t kMaxClipSpans = std::size_t{1} << 16;

// Function numbers as found in each record's third and fourth bytes, after its 32-bit size in
// words; Record dispatches on them and ignores all others.
enum : std::uint16_t {
  kSetBkColor = 0x0201,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetPolyFillMode = 0x0106,
  kSetStretchBltMode = 0x0107,
  kSetTextCharExtra = 0x0108,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kScaleWindowExt = 0x0410,
  kOffsetViewportOrg = 0x0211,
  kScaleViewportExt = 0x0412,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kArc = 0x0817,
  kEllipse = 0x0418,
  kPie = 0x081A,
  kRectangle = 0x041B,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kFloodFill = 0x0419,
  kExtFloodFill = 0x0548,
  kSaveDC = 0x001E,
  kSetPixel = 0x041F,
  kOffsetClipRgn = 0x0220,
  kTextOut = 0x0521,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kRestoreDC = 0x0127,
  kFillRegion = 0x0228,
  kFrameRegion = 0x0429,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kChord = 0x0830,
  kExtTextOut = 0x0A32,
  kSetDIBToDev = 0x0D33,
  kSelectPalette = 0x0234,
  kPolyPolygon = 0x0538,
  kDibBitBlt = 0x0940,
  kDibStretchBlt = 0x0B41,
  kDibCreatePatternBrush = 0x0142,
  kStretchDib = 0x0F43,
  kDeleteObject = 0x01F0,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kCreateRegion = 0x06FF,
};

// SetMapMode ignores any value outside MM_TEXT to MM_ANISOTROPIC.
enum { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
// CreatePen turns any style above PS_INSIDEFRAME into PS_SOLID.
enum { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME };
// CreateBrush keeps only BS_SOLID and BS_HATCHED; a DIB pattern brush gets BS_DIBPATTERN only when
// its bitmap decodes.
enum { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
// SetBkMode accepts only these two values; SetPolyFillMode accepts only kAlternate and kWinding.
constexpr int kTransparent = 1, kOpaque = 2;
constexpr int kAlternate = 1, kWinding = 2;
// When a bitmap shrinks, kBlackOnWhite ANDs the source pixels that fall on one destination pixel
// and kWhiteOnBlack ORs them; the other accepted modes, 3 and 4, take a single source pixel.
constexpr int kBlackOnWhite = 1, kWhiteOnBlack = 2;
// TA_CENTER includes the TA_RIGHT bit and TA_BASELINE includes TA_BOTTOM, so Text masks with the
// wider value and compares: 0, 2 or 6 for left, right or centre; 0, 8 or 24 for top, bottom or
// baseline.
constexpr int TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
// ExtTextOutRecord reads the rectangle only when one of these flags is set. Opaque fills it with
// the background colour, and clipped limits the text to it.
constexpr int ETO_OPAQUE = 2, ETO_CLIPPED = 4;

// 8 x 8 hatch patterns, leftmost pixel in the top bit, rows from the top.
constexpr std::uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0xff, 0x08, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// On and off runs of the thin dashed pens.
constexpr std::uint8_t kDash[] = {18, 6};
// PenDash passes the count of each table (2, 2, 4, 6), which must match its length. Each table
// alternates on and off runs, e.g. kDashDot is 9 on, 6 off, 3 on, 6 off.
constexpr std::uint8_t kDot[] = {3, 3};
constexpr std::uint8_t kDashDot[] = {9, 6, 3, 6};
constexpr std::uint8_t kDashDotDot[] = {9, 3, 3, 3, 3, 3};

// Our model screen for the metric mapping modes: 1200 pixels at 96 per inch
// are 12.5 inches, a whole number of every unit those modes use.
constexpr int kDeviceRes = 1200;
// 12.5 inches are 317.5 mm, 3175 tenths of a millimetre; the other metric modes follow in
// SetMapMode.
constexpr int kDeviceTenthsMm = 3175;

// A width of 0 draws one device pixel under every mapping; other widths are scaled by
// PenDeviceWidth.
struct PenObj {
  int style = PS_SOLID;
  int width = 0;  // logical
  std::uint32_t color = 0;
};
// hatch indexes kHatches and is used only for 0 to 5. pattern is set only for a DIB pattern brush
// whose bitmap decoded.
struct BrushObj {
  int style = BS_SOLID;
  std::uint32_t color = 0;
  int hatch = 0;
  std::shared_ptr<const Pattern> pattern;
};
// Height, width and escapement are logical values as the record gives them, sign included;
// CurrentFont scales them when text is drawn.
struct FontObj {
  int height = 0, width = 0, escapement = 0, weight = 400;
  bool italic = false, underline = false, strikeout = false;
};
// Each entry is a COLORREF with red in the low byte; Pixel looks these up for colours whose top
// byte is 1.
struct PaletteObj {
  std::vector<std::uint32_t> entries;  // COLORREFs
};
// The region keeps the record's coordinates unmapped: SetClip takes them as device pixels, and
// PaintRegionLogical maps each span as a logical rectangle.
struct RegionObj {
  Region region;
};
using Object = std::variant<PenObj, BrushObj, FontObj, PaletteObj, RegionObj>;

// Everything SaveDC copies. The objects are held by shared pointers, so a copy is cheap, and a
// pen, brush, font or palette stays alive while selected or saved even after its table slot is
// deleted.
struct DcState {
  // Starts anisotropic with the picture's frame as window and the canvas size as viewport (see the
  // constructor). rop2 13 below is GDI's R2_COPYPEN.
  int mapMode = MM_ANISOTROPIC;
  std::int32_t wox = 0, woy = 0, wex = 1, wey = 1;
  std::int32_t vox = 0, voy = 0, vex = 1, vey = 1;
  std::shared_ptr<const PenObj> pen;
  std::shared_ptr<const BrushObj> brush;
  std::shared_ptr<const FontObj> font;
  std::shared_ptr<const PaletteObj> palette;
  // A cache of the pen's device width. UpdateTransform, SelectObject and RestoreDC recompute it
  // whenever the pen or the mapping changes.
  int penWidth = 1;  // device pixels, taken when the pen is selected
  std::uint32_t bkColor = 0xFFFFFF, textColor = 0;
  int bkMode = kOpaque, rop2 = 13, fillMode = kAlternate, stretchMode = kBlackOnWhite;
  int textAlign = 0, charExtra = 0;
  std::int32_t curX = 0, curY = 0;
  // Null means no clipping: the whole canvas.
  std::shared_ptr<const Region> clip;
};

// Bounds-checked parameter words of one record.
class Params {
 public:
  // count is in 16-bit words. Reads past it give 0, so a short record acts as if its missing words
  // were zero.
  Params(const std::uint8_t* p, std::size_t count) : p_(p), count_(count) {}
  std::size_t Count() const { return count_; }
  std::uint16_t U(std::size_t i) const { return i < count_ ? GetU16LE(p_ + 2 * i) : 0; }
  std::int16_t S(std::size_t i) const { return static_cast<std::int16_t>(U(i)); }
  // The low word comes first; a missing high word reads as 0.
  std::uint32_t U32(std::size_t i) const { return U(i) | (static_cast<std::uint32_t>(U(i + 1)) << 16); }
  // Bytes clamps its start to the record's end, and BytesFrom gives 0 bytes there, so a
  // Bytes/BytesFrom pair never reaches past the record.
  const std::uint8_t* Bytes(std::size_t i) const { return p_ + 2 * std::min(i, count_); }
  std::size_t BytesFrom(std::size_t i) const { return i < count_ ? 2 * (count_ - i) : 0; }

 private:
  const std::uint8_t* p_;
  std::size_t count_;
};

// NaN fails the first comparison and maps to the lower limit; other values are truncated toward
// zero, so callers floor first.
std::int64_t ClampCoord(double v) {
  if (!(v > -static_cast<double>(kCoordLimit))) return -kCoordLimit;  // also NaN
  if (v > static_cast<double>(kCoordLimit)) return kCoordLimit;
  return static_cast<std::int64_t>(v);
}

// Origins moved again and again stay within a range where nothing overflows.
std::int32_t Offset(std::int32_t origin, std::int32_t by) {
  // Clamped to ±2^30, so that repeated offsets neither wrap nor overflow once multiplied by the
  // scale.
  const std::int64_t v = static_cast<std::int64_t>(origin) + by;
  constexpr std::int64_t lim = std::int64_t{1} << 30;
  return static_cast<std::int32_t>(v < -lim ? -lim : v > lim ? lim : v);
}

// Rounds half up: 2.5 gives 3 and -2.5 gives -2. Results beyond ±2147483647 are clamped.
std::int32_t Round(double v) {
  const double r = std::floor(v + 0.5);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<std::int32_t>(r);
}

// Normalized by RectOf so that left <= right and top <= bottom. RectangleDevice treats right and
// bottom as lying just past the shape.
struct DeviceRect {
  std::int64_t left, top, right, bottom;
};

// One playback of one picture: the device context, the object table, the saved states, the work
// budget and the canvas that writes the caller's rows.
class Player {
 public:
  // budget_ must be constructed before canvas_, which is given a reference to it; the declaration
  // order at the end of the class ensures this.
  Player(const wmf::Layout& layout, std::uint8_t* const* rows, int width, int height)
      : budget_(kWorkUnits), canvas_(rows, width, height, budget_), tableSize_(layout.objects) {
    // The defaults are a solid black pen of width 0, a solid white brush and a default font, so
    // that every shape record has objects to draw with before any SelectObject.
    dc_.pen = std::make_shared<PenObj>();
    dc_.brush = std::make_shared<BrushObj>(BrushObj{BS_SOLID, 0xFFFFFF, 0, nullptr});
    dc_.font = std::make_shared<FontObj>();
    // The window is the frame and the viewport runs from 0 over the canvas size: a frame 1000 x
    // 500 at 0, 0 on a 200 x 100 canvas scales by 0.2.
    dc_.wox = layout.frameX;
    dc_.woy = layout.frameY;
    dc_.wex = layout.frameWidth;
    dc_.wey = layout.frameHeight;
    dc_.vex = layout.width;
    dc_.vey = layout.height;
    UpdateTransform();
  }

  // Each record starts with its size in words (32 bits) and its function (16 bits). Its parameters
  // are the words - 3 words after these six bytes.
  void Play(const std::uint8_t* data, const wmf::Layout& layout) {
    std::size_t pos = layout.header + wmf::kHeaderBytes;
    while (pos < layout.recordsEnd) {
      const std::uint32_t words = GetU32LE(data + pos);
      const std::uint16_t function = GetU16LE(data + pos + 4);
      // Each record costs a unit even when nothing is drawn, so a file of many empty records still
      // uses up the budget.
      budget_.Spend(1);
      // A record whose counts run past its end is left out, as on the other
      // face; one that would have created an object leaves an empty brush in
      // its slot so that later objects keep their numbers.
      if (wmf::CountsFit(function, data + pos + 6, words - 3)) {
        Record(function, Params(data + pos + 6, words - 3));
      } else if (function == kCreatePalette || function == kCreateRegion || function == kDibCreatePatternBrush) {
        AddObject(BrushObj{BS_NULL, 0, 0, nullptr});
      }
      // The size counts the record's whole length, head included: a 5-word record moves pos by 10
      // bytes.
      pos += static_cast<std::size_t>(words) * 2;
    }
  }

 private:
  // ---- mapping ----------------------------------------------------------------
  // The window/viewport pair: the picture's starting window (see
  // wmf::Layout) until the records set their own.
  void UpdateTransform() {
    // A device coordinate is logical * s + o. With window origin 100 and extent 1000 on viewport
    // origin 0 and extent 200, sx is 0.2 and ox -20: logical 100 maps to 0 and 1100 to 200. The
    // extent records refuse zeros, which keeps these divisions defined.
    sx_ = static_cast<double>(dc_.vex) / dc_.wex;
    sy_ = static_cast<double>(dc_.vey) / dc_.wey;
    ox_ = dc_.vox - sx_ * dc_.wox;
    oy_ = dc_.voy - sy_ * dc_.woy;
    // The pen's width in pixels follows the mapping.
    if (dc_.pen) dc_.penWidth = PenDeviceWidth(dc_.pen->width);
  }
  // Rounds half up before clamping, so 2.5 maps to 3 and -2.5 to -2.
  Point ToDevice(std::int32_t x, std::int32_t y) const {
    return {ClampCoord(std::floor(x * sx_ + ox_ + 0.5)), ClampCoord(std::floor(y * sy_ + oy_ + 0.5))};
  }
  // Logical point of a device point (for the current position after text).
  std::int32_t ToLogicalX(std::int64_t x) const { return Round((static_cast<double>(x) - ox_) / sx_); }
  // A logical length along x or y in device pixels.
  double ScaleX(double v) const { return v * sx_; }
  double ScaleY(double v) const { return v * sy_; }

  // Isotropic mode needs the same scale on both axes, so the viewport extent on the axis with the
  // larger scale is shrunk, keeping its sign and never reaching 0. A window of 1000 x 1000 with a
  // viewport of 400 x 200 gives xdim 0.4 and ydim 0.2, and vex becomes 200.
  void FixIsotropic() {
    const double xdim = std::fabs(static_cast<double>(dc_.vex) / dc_.wex);
    const double ydim = std::fabs(static_cast<double>(dc_.vey) / dc_.wey);
    if (xdim > ydim) {
      const int minimum = dc_.vex >= 0 ? 1 : -1;
      dc_.vex = Round(dc_.vex * ydim / xdim);
      if (!dc_.vex) dc_.vex = minimum;
    } else {
      const int minimum = dc_.vey >= 0 ? 1 : -1;
      dc_.vey = Round(dc_.vey * xdim / ydim);
      if (!dc_.vey) dc_.vey = minimum;
    }
  }

  // Selecting isotropic or anisotropic again keeps the extents. MM_TEXT sets all four extents to
  // 1, and anisotropic entered from another mode keeps that mode's extents. The origins are never
  // changed here.
  void SetMapMode(int mode) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return;
    if (mode == dc_.mapMode && (mode == MM_ISOTROPIC || mode == MM_ANISOTROPIC)) return;
    // Units per 12.5 inches: 3175 tenths of a millimetre, 31750 hundredths, 1250 hundredths of an
    // inch, 12500 thousandths, and 12.5 * 1440 = 18000 twips. Isotropic starts from the
    // tenth-millimetre scale.
    int units = 0;  // logical units per 12.5 inches
    switch (mode) {
      case MM_TEXT: dc_.wex = dc_.wey = dc_.vex = dc_.vey = 1; break;
      case MM_LOMETRIC: case MM_ISOTROPIC: units = kDeviceTenthsMm; break;
      case MM_HIMETRIC: units = kDeviceTenthsMm * 10; break;
      case MM_LOENGLISH: units = 1250; break;
      case MM_HIENGLISH: units = 12500; break;
      case MM_TWIPS: units = 18000; break;
      default: break;
    }
    if (units) {
      dc_.wex = dc_.wey = units;
      dc_.vex = kDeviceRes;
      // The negative viewport extent makes y grow upward in the metric modes. 1200 pixels per 1250
      // units gives 0.96 pixels per unit in MM_LOENGLISH.
      dc_.vey = -kDeviceRes;
    }
    dc_.mapMode = mode;
    UpdateTransform();
  }

  // Only these two modes accept window and viewport extents from the records.
  bool Scalable() const { return dc_.mapMode == MM_ISOTROPIC || dc_.mapMode == MM_ANISOTROPIC; }

  // ---- colours and paints --------------------------------------------------------
  std::uint32_t Pixel(std::uint32_t colorref) const {
    // A top byte of 1 marks an index in the low 16 bits. Without a selected palette, or past its
    // end, the index gives black.
    if ((colorref >> 24) == 1) {  // an index into the selected palette
      const std::uint32_t i = colorref & 0xFFFF;
      colorref = dc_.palette && i < dc_.palette->entries.size() ? dc_.palette->entries[i] : 0;
    }
    // A COLORREF holds red in its low byte, and the canvas holds blue there, so the channels swap
    // and the top byte drops: 0x000000FF (red) becomes 0x00FF0000.
    const std::uint32_t r = colorref & 0xFF, g = (colorref >> 8) & 0xFF, b = (colorref >> 16) & 0xFF;
    return b | (g << 8) | (r << 16);
  }

  bool PenVisible() const { return dc_.pen->style != PS_NULL; }
  // A pattern brush is drawn only when its bitmap decoded. BS_NULL, BS_DIBPATTERNPT and unknown
  // styles draw nothing.
  bool BrushVisible() const {
    const int s = dc_.brush->style;
    return s == BS_SOLID || s == BS_HATCHED || ((s == BS_PATTERN || s == BS_DIBPATTERN) && dc_.brush->pattern);
  }

  Paint PenPaint() const {
    Paint p;
    p.color = Pixel(dc_.pen->color);
    p.rop2 = dc_.rop2;
    return p;
  }

  // A hatch index outside 0 to 5 falls back to the brush's plain colour. Hatch gaps take the
  // background colour only in opaque mode.
  Paint BrushPaint() const {
    Paint p;
    p.rop2 = dc_.rop2;
    const BrushObj& b = *dc_.brush;
    p.color = Pixel(b.color);
    if (b.style == BS_HATCHED && b.hatch >= 0 && b.hatch < 6) {
      p.kind = Paint::Kind::Hatch;
      p.hatch = kHatches[b.hatch];
      p.background = Pixel(dc_.bkColor);
      p.opaque = dc_.bkMode == kOpaque;
    } else if ((b.style == BS_PATTERN || b.style == BS_DIBPATTERN) && b.pattern) {
      p.kind = Paint::Kind::Pattern;
      p.pattern = b.pattern.get();
    }
    return p;
  }

  // Only the x scale is measured, so under anisotropic mapping the y scale does not change a pen's
  // width. Width 10 at sx 0.25 with no offset maps to floor(2.5 + 0.5) = 3 pixels. The result lies
  // between 1 and 2^20.
  int PenDeviceWidth(int logical) const {
    if (logical == 0) return 1;
    const Point a = ToDevice(0, 0), b = ToDevice(logical, 0);
    const std::int64_t w = std::min<std::int64_t>(std::llabs(b.x - a.x), 1 << 20);
    return static_cast<int>(std::max<std::int64_t>(w, 1));
  }

  // Wide pens go through StrokeWide and draw no dashes.
  bool WidePen() const { return dc_.penWidth > 1; }

  // Dash patterns apply only to one-pixel pens. Wide pens and the solid, inside-frame and null
  // styles return the default DashState. In opaque mode the gaps are painted in the background
  // colour.
  DashState PenDash() const {
    DashState d;
    if (WidePen()) return d;
    switch (dc_.pen->style) {
      case PS_DASH: d.runs = kDash; d.count = 2; break;
      case PS_DOT: d.runs = kDot; d.count = 2; break;
      case PS_DASHDOT: d.runs = kDashDot; d.count = 4; break;
      case PS_DASHDOTDOT: d.runs = kDashDotDot; d.count = 6; break;
      default: return d;
    }
    d.gapColor = Pixel(dc_.bkColor);
    d.gapOpaque = dc_.bkMode == kOpaque;
    d.Reset();
    return d;
  }

  // A null pen or an empty point list draws nothing.
  void Stroke(const std::vector<Point>& pts, bool closed) {
    if (!PenVisible() || pts.empty()) return;
    const Paint paint = PenPaint();
    if (WidePen()) {
      StrokeWide(canvas_, pts, closed, dc_.penWidth, paint);
    } else {
      DashState dash = PenDash();
      StrokeThin(canvas_, pts, closed, paint, dash);
    }
  }

  // The shapes pass whole device pixels with false. Text's box passes true together with points
  // multiplied by 16.
  void Fill(const std::vector<std::vector<Point>>& polys, bool winding) {
    if (!BrushVisible()) return;
    FillPolygons(canvas_, polys, winding, false, BrushPaint());
  }
  void Fill(const std::vector<Point>& poly, bool winding) {
    if (!BrushVisible()) return;
    FillPolygon(canvas_, poly, winding, false, BrushPaint());
  }

  // The fill of an ellipse or a round rectangle: without a pen it also
  // covers the outline pixels, so that the figure keeps its full size.
  void FillRound(const std::vector<Point>& outline) {
    if (!BrushVisible()) return;
    const Paint paint = BrushPaint();
    // The outline of a round figure is filled with the winding rule whatever the polygon fill mode
    // is.
    FillPolygon(canvas_, outline, true, false, paint);
    if (PenVisible()) return;
    DashState solid;
    StrokeThin(canvas_, outline, true, paint, solid);
  }

  // ---- objects ------------------------------------------------------------------
  void AddObject(Object obj) {
    // The lowest free slot; a full table drops the object, as GDI does.
    // Freed slots are kept in order, so a full table that a file keeps
    // emptying and filling again is not searched slot by slot every time.
    if (!freed_.empty()) {
      // The lowest freed slot is reused first. Files count on the numbers GDI would hand out, as
      // later records name objects by slot.
      objects_[freed_.top()] = std::make_shared<const Object>(std::move(obj));
      freed_.pop();
    } else if (objects_.size() < tableSize_) {
      // With the table full and no slot free, the object is dropped. A header with 3 slots loses
      // its fourth object, and selecting its number later finds nothing.
      objects_.push_back(std::make_shared<const Object>(std::move(obj)));
    }
  }

  // Out-of-range or empty slots are ignored. The aliasing pointers share ownership of the whole
  // table entry, so a selected object outlives its DeleteObject. A palette is not selected here:
  // only SelectPalette takes it.
  void SelectObject(std::uint16_t index) {
    if (index >= objects_.size() || !objects_[index]) return;
    const std::shared_ptr<const Object>& obj = objects_[index];
    if (const auto* pen = std::get_if<PenObj>(obj.get())) {
      dc_.pen = std::shared_ptr<const PenObj>(obj, pen);
      dc_.penWidth = PenDeviceWidth(pen->width);
    } else if (const auto* brush = std::get_if<BrushObj>(obj.get())) {
      dc_.brush = std::shared_ptr<const BrushObj>(obj, brush);
    } else if (const auto* font = std::get_if<FontObj>(obj.get())) {
      dc_.font = std::shared_ptr<const FontObj>(obj, font);
    } else if (const auto* region = std::get_if<RegionObj>(obj.get())) {
      // Selecting a region replaces the clip at once, its coordinates taken as device pixels.
      SetClip(region->region);
    }
  }

  void SelectPalette(std::uint16_t index) {
    if (index >= objects_.size() || !objects_[index]) return;
    if (const auto* pal = std::get_if<PaletteObj>(objects_[index].get()))
      dc_.palette = std::shared_ptr<const PaletteObj>(objects_[index], pal);
  }

  // Null for an index past the table, an empty slot, or a slot holding another kind of object.
  const RegionObj* RegionAt(std::uint16_t index) const {
    if (index >= objects_.size() || !objects_[index]) return nullptr;
    return std::get_if<RegionObj>(objects_[index].get());
  }
  const BrushObj* BrushAt(std::uint16_t index) const {
    if (index >= objects_.size() || !objects_[index]) return nullptr;
    return std::get_if<BrushObj>(objects_[index].get());
  }

  // Word 0 is the style, masked to its low four bits so that end-cap and join flags drop. Word 1
  // is the width (the height word after it is not read), and words 3 and 4 are the colour. A
  // negative width is made positive.
  void CreatePen(const Params& p) {
    PenObj pen;
    pen.style = p.U(0) & 0x0F;
    if (pen.style > PS_INSIDEFRAME) pen.style = PS_SOLID;
    pen.width = p.S(1);
    if (pen.width < 0) pen.width = -pen.width;
    pen.color = p.U32(3);
    AddObject(pen);
  }

  // Word 0 is the style, words 1 and 2 the colour, and word 3 the hatch index.
  void CreateBrush(const Params& p) {
    BrushObj brush;
    brush.style = p.U(0);
    brush.color = p.U32(1);
    brush.hatch = p.U(3);
    // Pattern brushes need a bitmap, which this record cannot carry.
    if (brush.style != BS_SOLID && brush.style != BS_HATCHED) brush.style = BS_NULL;
    AddObject(brush);
  }

  void CreateDibPatternBrush(const Params& p) {
    BrushObj brush;
    brush.style = BS_DIBPATTERN;
    // Words 0 and 1 are not read; the packed DIB starts at word 2. A bitmap that does not decode
    // leaves a null brush in the slot, so later objects keep their numbers.
    const std::unique_ptr<Dib> dib = DecodePackedDib(p.Bytes(2), p.BytesFrom(2), budget_);
    if (dib && dib->width > 0 && dib->height > 0) {
      auto pattern = std::make_shared<Pattern>();
      pattern->width = dib->width;
      pattern->height = dib->height;
      pattern->pixels = std::move(dib->pixels);
      brush.pattern = std::move(pattern);
    } else {
      brush.style = BS_NULL;
    }
    AddObject(brush);
  }

  // Words 0 to 4 are height, width, escapement, orientation (not read) and weight. Word 5 holds
  // italic in its low byte and underline in its high byte, and word 6 holds strike-out in its low
  // byte. The character set and the face name after them are not read.
  void CreateFont(const Params& p) {
    FontObj f;
    f.height = p.S(0);
    f.width = p.S(1);
    f.escapement = p.S(2);
    f.weight = p.S(4);
    const std::uint16_t italicUnderline = p.U(5), strikeCharset = p.U(6);
    f.italic = (italicUnderline & 0xFF) != 0;
    f.underline = (italicUnderline >> 8) != 0;
    f.strikeout = (strikeCharset & 0xFF) != 0;
    AddObject(f);
  }

  void CreatePalette(const Params& p) {
    PaletteObj pal;
    // Word 1 is the entry count. It is capped by the 4-byte entries present after the two header
    // words: a record of 10 words holds at most 4. Each entry is red, green, blue and a flags byte
    // that is not stored.
    const std::size_t count = std::min<std::size_t>(p.U(1), (p.Count() > 2 ? p.Count() - 2 : 0) / 2);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = p.Bytes(2 + 2 * i);
      pal.entries.push_back(e[0] | (e[1] << 8) | (static_cast<std::uint32_t>(e[2]) << 16));
    }
    AddObject(std::move(pal));
  }

  // A region record: a header of 11 words, then scans of (count, top, bottom,
  // count/2 pairs of left/right, count).
  void CreateRegion(const Params& p) {
    RegionObj obj;
    // Word 5 holds the number of scans; the rest of the header, including its bounding box, is not
    // read.
    const std::size_t scans = p.U(5);
    std::size_t i = 11;
    int lastBottom = -2147483647;
    for (std::size_t s = 0; s < scans && i + 3 <= p.Count(); ++s) {
      const std::size_t count = p.U(i);
      const int top = p.S(i + 1), bottom = p.S(i + 2);
      std::vector<Span> spans;
      int lastRight = -2147483647;
      // Spans that are empty or start before the previous one's right end are dropped: after (0,
      // 10), a span (5, 20) is left out.
      for (std::size_t k = 0; k + 1 < count && i + 3 + k + 1 < p.Count(); k += 2) {
        const int l = p.S(i + 3 + k), r = p.S(i + 4 + k);
        if (l < r && l >= lastRight) {
          spans.push_back({l, r});
          lastRight = r;
        }
      }
      // A band starting above the previous band's bottom is dropped, so bands stay in order from
      // the top. The bottom of an empty band does not count.
      if (top >= lastBottom) {
        obj.region.AppendBand(top, bottom, std::move(spans));
        if (bottom > top) lastBottom = bottom;
      }
      // A scan takes 3 words of head, count words of x values and one trailing count word, even
      // when its spans were dropped.
      i += 3 + count + 1;
      budget_.Spend(static_cast<std::int64_t>(count) + 1);
    }
    AddObject(std::move(obj));
  }

  // ---- clipping -----------------------------------------------------------------
  Region CurrentClip() const {
    return dc_.clip ? *dc_.clip : Region::FromRect(0, 0, canvas_.Width(), canvas_.Height());
  }
  // This throw leaves the playback with whatever has been drawn so far.
  void CommitClip(Region r) {
    if (r.SpanCount() > kMaxClipSpans) throw EInvalidGraphic("Invalid metafile: clip region too complex");
    dc_.clip = std::make_shared<const Region>(std::move(r));
    canvas_.SetClip(dc_.clip);
  }
  // The region is cut to the canvas before it becomes the clip.
  void SetClip(const Region& deviceRegion) {
    Region r = deviceRegion;
    r.IntersectRect(0, 0, canvas_.Width(), canvas_.Height());
    CommitClip(std::move(r));
  }
  void ClipRect(const Params& p, bool intersect) {
    // The words are bottom, right, top and left. The corners are mapped and then sorted, so a
    // mirrored mapping still gives a proper rectangle.
    const Point a = ToDevice(p.S(3), p.S(2)), b = ToDevice(p.S(1), p.S(0));
    Region r = CurrentClip();
    const std::int64_t l = std::min(a.x, b.x), r0 = std::max(a.x, b.x), t = std::min(a.y, b.y),
                       bt = std::max(a.y, b.y);
    if (intersect) r.IntersectRect(l, t, r0, bt);
    else r.SubtractRect(l, t, r0, bt);
    // Exclusions can split a region into many spans, so the work is charged by the spans of the
    // result.
    budget_.Spend(static_cast<std::int64_t>(r.SpanCount()) + 1);
    CommitClip(std::move(r));
  }

  // ---- saved states ---------------------------------------------------------------
  void SaveDC() {
    // Saves past the cap are dropped without notice, so RestoreDC levels then count only the
    // states that were kept.
    if (saved_.size() >= kMaxSavedStates) return;
    saved_.push_back(dc_);
  }
  // With 3 saved states, -1 restores saved_[2] and keeps two, and 1 restores saved_[0] and keeps
  // none. 0, or a level deeper than what is saved, changes nothing.
  void RestoreDC(int which) {
    // Negative: that many levels back; positive: the state saved as that level.
    std::size_t level;
    if (which < 0) {
      if (static_cast<std::size_t>(-which) > saved_.size()) return;
      level = saved_.size() - static_cast<std::size_t>(-which);
    } else {
      if (which == 0 || static_cast<std::size_t>(which) > saved_.size()) return;
      level = static_cast<std::size_t>(which) - 1;
    }
    dc_ = saved_[level];
    saved_.resize(level);
    // The restored state carries its own extents, pen and clip, so the scale, the pen width and
    // the canvas clip are all derived again; a null clip removes clipping.
    UpdateTransform();
    dc_.penWidth = PenDeviceWidth(dc_.pen->width);
    canvas_.SetClip(dc_.clip);
  }

  // ---- shapes --------------------------------------------------------------------
  DeviceRect RectOf(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) const {
    const Point p = ToDevice(l, t), q = ToDevice(r, b);
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
  }
  // Moves the edges in so that a wide inside-frame pen stays within the figure. A width of 5 moves
  // every edge by 2; a width of 4 moves left and top by 2 and right and bottom by 1.
  void InsideFrame(DeviceRect& r) const {
    if (dc_.pen->style != PS_INSIDEFRAME || dc_.penWidth <= 1) return;
    r.left += dc_.penWidth / 2;
    r.top += dc_.penWidth / 2;
    r.right -= (dc_.penWidth - 1) / 2;
    r.bottom -= (dc_.penWidth - 1) / 2;
  }

  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    DeviceRect d = RectOf(l, t, r, b);
    // A rectangle that maps to zero width or height draws nothing, not even its outline.
    if (d.left == d.right || d.top == d.bottom) return;
    InsideFrame(d);
    RectangleDevice(d);
  }

  void Ellipse(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    DeviceRect d = RectOf(l, t, r, b);
    if (d.left == d.right || d.top == d.bottom) return;
    InsideFrame(d);
    // Ellipses 2 pixels or less across in either direction are drawn as rectangles.
    if (d.right - d.left <= 2 || d.bottom - d.top <= 2) return RectangleDevice(d);
    EllipsePoints(d.left, d.top, d.right, d.bottom, budget_, outline_, quarter_);
    FillRound(outline_);
    Stroke(outline_, true);
  }

  // Rectangle on an already mapped rectangle (also small ellipses and round
  // rectangles). The outline runs on the last column and row inside the
  // rectangle; a thin outline and the fill never paint the same pixel, which
  // matters for raster operations other than copying.
  void RectangleDevice(const DeviceRect& d) {
    const std::int64_t R = d.right - 1, B = d.bottom - 1;
    // Without a pen the fill reaches the outline's column and row. With a thin pen it starts one
    // pixel in, so it never meets the outline. A wide pen's stroke lies over a fill of the whole
    // rectangle.
    if (BrushVisible()) {
      if (!PenVisible()) {
        canvas_.FillRect(d.left, d.top, R, B, BrushPaint());
      } else if (!WidePen()) {
        canvas_.FillRect(d.left + 1, d.top + 1, R, B, BrushPaint());
      } else {
        canvas_.FillRect(d.left, d.top, d.right, d.bottom, BrushPaint());
      }
    }
    // The outline starts at the top-right corner and runs counter-clockwise.
    Stroke({{R, d.top}, {d.left, d.top}, {d.left, B}, {R, B}}, true);
  }

  void RoundRect(const Params& p) {
    // Words 0 and 1 are the corner height and width, words 2 to 5 bottom, right, top and left.
    DeviceRect d = RectOf(p.S(5), p.S(4), p.S(3), p.S(2));
    if (d.left == d.right || d.top == d.bottom) return;
    InsideFrame(d);
    // The corner size is mapped as a length, the distance from the image of the origin, and then
    // capped by the rectangle's own size.
    const Point o = ToDevice(0, 0), e = ToDevice(p.S(1), p.S(0));
    const std::int64_t ew = std::min<std::int64_t>(d.right - d.left, std::llabs(e.x - o.x));
    const std::int64_t eh = std::min<std::int64_t>(d.bottom - d.top, std::llabs(e.y - o.y));
    if (ew <= 2 || eh <= 2) return RectangleDevice(d);
    EllipseQuarter(ew, eh, budget_, quarter_);
    const std::vector<Point>& q = quarter_;
    std::vector<Point>& pts = outline_;
    pts.clear();
    pts.reserve(q.size() * 4);
    // Drops points that repeat where two quarters meet.
    auto add = [&](std::int64_t x, std::int64_t y) {
      if (pts.empty() || pts.back().x != x || pts.back().y != y) pts.push_back({x, y});
    };
    const std::int64_t n = static_cast<std::int64_t>(q.size());
    const std::int64_t right = d.right - ew, bottom = d.bottom - eh;
    // The quarter goes into each corner box in turn. Two of the four are read backwards, so that
    // consecutive points stay neighbours all the way round.
    for (std::int64_t i = 0; i < n; ++i) add(right + q[i].x, d.top + eh - 1 - q[i].y);
    for (std::int64_t i = n; i-- > 0;) add(d.left + ew - 1 - q[i].x, d.top + eh - 1 - q[i].y);
    for (std::int64_t i = 0; i < n; ++i) add(d.left + ew - 1 - q[i].x, bottom + q[i].y);
    for (std::int64_t i = n; i-- > 0;) add(right + q[i].x, bottom + q[i].y);
    FillRound(pts);
    Stroke(pts, true);
  }

  // Arc, chord (closed with a straight line) and pie (closed through the centre).
  // The outline runs counter-clockwise from the first outline point at or past
  // the ray through the start point to the last one before the ray through
  // the end point; both rays leave the centre pixel (left + w/2, top + h/2).
  enum class ArcKind { Arc, Chord, Pie };
  void ArcShape(const Params& p, ArcKind kind) {
    // Words 0 and 1 are the end point (y, x), 2 and 3 the start point, and 4 to 7 the bottom,
    // right, top and left of the bounding rectangle.
    DeviceRect d = RectOf(p.S(7), p.S(6), p.S(5), p.S(4));
    if (d.left == d.right || d.top == d.bottom) return;
    InsideFrame(d);
    const std::int64_t w = d.right - d.left, h = d.bottom - d.top;
    const Point centre{d.left + w / 2, d.top + h / 2};
    const Point s = ToDevice(p.S(3), p.S(2)), e = ToDevice(p.S(1), p.S(0));
    // The quarter, relative to the centre pixel (right and down positive).
    EllipseQuarter(w, h, budget_, quarter_);
    std::vector<Point>& r = quarter_;
    if (r.empty()) return;
    for (Point& q : r) {
      q.x -= w / 2;
      q.y -= h / 2;
    }
    const std::int64_t n = static_cast<std::int64_t>(r.size());
    // Index of a ray (x right, y up) in the outline of 4n points.
    auto rayIndex = [&](std::int64_t x, std::int64_t y) -> std::int64_t {
      std::int64_t i = 0;
      if (y >= 0) {
        if (x >= 0) {
          while (i < n && r[i].x * y > r[i].y * x) ++i;
          return i;
        }
        while (i < n && r[i].x * y >= r[i].y * -x) ++i;
        return 2 * n - i;
      }
      if (x >= 0) {
        while (i < n && r[i].x * -y > r[i].y * x) ++i;
        return 4 * n - i;
      }
      while (i < n && r[i].x * -y >= r[i].y * -x) ++i;
      return 2 * n + i;
    };
    // y is flipped here so that rayIndex sees up as positive.
    const std::int64_t first = rayIndex(s.x - centre.x, centre.y - s.y);
    std::int64_t end = rayIndex(e.x - centre.x, centre.y - e.y);
    // Equal rays draw the whole ellipse. With n = 10, first 35 and end 5 give end 45: ten points,
    // wrapping past index 39.
    if (end <= first) end += 4 * n;
    budget_.Spend(end - first);
    std::vector<Point>& pts = outline_;
    pts.clear();
    pts.reserve(static_cast<std::size_t>(end - first + 1));
    for (std::int64_t i = first; i < end; ++i) {
      // k / n picks the quadrant. Odd quadrants read the quarter backwards, so that index i and i
      // + 1 are always adjacent points.
      const std::int64_t k = i % (4 * n), idx = k % n;
      const Point& q = r[static_cast<std::size_t>(k / n % 2 ? n - 1 - idx : idx)];
      switch (k / n) {
        case 0: pts.push_back({d.left + w / 2 + q.x, d.bottom - 1 - h / 2 - q.y}); break;
        case 1: pts.push_back({d.right - 1 - w / 2 - q.x, d.bottom - 1 - h / 2 - q.y}); break;
        case 2: pts.push_back({d.right - 1 - w / 2 - q.x, d.top + h / 2 + q.y}); break;
        default: pts.push_back({d.left + w / 2 + q.x, d.top + h / 2 + q.y}); break;
      }
    }
    // A pie closes through the centre. A chord closes straight, because the stroke is drawn
    // closed.
    if (kind == ArcKind::Pie) pts.push_back(centre);
    if (pts.size() < 2) return;
    if (kind != ArcKind::Arc) Fill(pts, true);
    Stroke(pts, kind != ArcKind::Arc);
  }

  // Points are read as x, y pairs from word first. The second overload refills a caller's buffer
  // instead of returning a new one.
  std::vector<Point> PointList(const Params& p, std::size_t first, std::size_t count) const {
    std::vector<Point> pts;
    PointList(p, first, count, pts);
    return pts;
  }
  void PointList(const Params& p, std::size_t first, std::size_t count, std::vector<Point>& pts) const {
    pts.clear();
    pts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pts.push_back(ToDevice(p.S(first + 2 * i), p.S(first + 2 * i + 1)));
  }

  void Polygon(const Params& p) {
    // The point count is capped by the pairs the record holds: word 0 of 5 in a 7-word record
    // gives 3 points. Fewer than two points draw nothing.
    const std::size_t count = std::min<std::size_t>(p.U(0), (p.Count() - 1) / 2);
    if (count < 2) return;
    budget_.Spend(static_cast<std::int64_t>(count));
    PointList(p, 1, count, outline_);
    Fill(outline_, dc_.fillMode == kWinding);
    Stroke(outline_, true);
  }

  void Polyline(const Params& p) {
    const std::size_t count = std::min<std::size_t>(p.U(0), (p.Count() - 1) / 2);
    if (count < 2) return;
    budget_.Spend(static_cast<std::int64_t>(count));
    PointList(p, 1, count, outline_);
    Stroke(outline_, false);
  }

  void PolyPolygon(const Params& p) {
    // Word 0 is the polygon count, followed by one point count per polygon and then all the
    // points. A count that overruns the record drops the whole record.
    const std::size_t polys = p.U(0);
    if (polys == 0 || polys >= p.Count()) return;
    std::vector<std::vector<Point>> all;
    std::size_t next = 1 + polys;
    for (std::size_t i = 0; i < polys; ++i) {
      const std::size_t count = p.U(1 + i);
      if (next + 2 * count > p.Count()) return;  // counts promise more points than the record holds
      all.push_back(PointList(p, next, count));
      next += 2 * count;
    }
    budget_.Spend(static_cast<std::int64_t>(next));
    // All polygons are filled together, so where they overlap the fill mode decides; in alternate
    // mode an inner polygon leaves a hole.
    Fill(all, dc_.fillMode == kWinding);
    for (const auto& poly : all)
      if (poly.size() >= 2) Stroke(poly, true);
  }

  // The current position is kept in logical units, so a mapping change between MoveTo and LineTo
  // applies to both ends.
  void LineTo(std::int32_t x, std::int32_t y) {
    Stroke({ToDevice(dc_.curX, dc_.curY), ToDevice(x, y)}, false);
    dc_.curX = x;
    dc_.curY = y;
  }

  // ---- bitmaps ---------------------------------------------------------------------
  // Draws src rectangle (xs, ys, ws, hs; y from the top of the bitmap) of
  // `dib` stretched onto the logical rectangle (xd, yd, wd, hd).
  void StretchBitmap(const Dib& dib, std::int32_t xd, std::int32_t yd, std::int32_t wd, std::int32_t hd,
                     std::int32_t xs, std::int32_t ys, std::int32_t ws, std::int32_t hs, std::uint32_t rop) {
    const Point p0 = ToDevice(xd, yd), p1 = ToDevice(xd + wd, yd + hd);
    std::int64_t dw = p1.x - p0.x, dh = p1.y - p0.y;
    if (dw == 0 || dh == 0 || ws == 0 || hs == 0) return;
    // Mirroring: a negative size on one side only flips the picture. A
    // destination running right to left covers the pixels after its end
    // point up to and including its start point.
    const bool flipX = (dw < 0) != (ws < 0), flipY = (dh < 0) != (hs < 0);
    // A destination from x 10 back to x 5 covers pixels 6 to 10.
    const std::int64_t dx0 = dw < 0 ? p1.x + 1 : p0.x, dy0 = dh < 0 ? p1.y + 1 : p0.y;
    dw = std::llabs(dw);
    dh = std::llabs(dh);
    // A negative source width starts the source at xs + ws.
    const std::int64_t sx0 = ws < 0 ? xs + ws : xs, sy0 = hs < 0 ? ys + hs : ys;
    const std::int64_t sw = std::llabs(ws), sh = std::llabs(hs);
    // The ternary raster operation is taken from bits 16 to 23 of the 32-bit code.
    const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    const Paint brush = BrushPaint();
    // Source pixels are merged only when the bitmap shrinks on at least one axis, and only in the
    // two merging stretch modes.
    const bool andMerge = sw > dw || sh > dh ? dc_.stretchMode == kBlackOnWhite : false;
    const bool orMerge = sw > dw || sh > dh ? dc_.stretchMode == kWhiteOnBlack : false;

    // The destination is cut to the canvas before the work is charged, so large off-canvas bitmaps
    // cost nothing.
    const std::int64_t yFirst = std::max<std::int64_t>(dy0, 0), yEnd = std::min<std::int64_t>(dy0 + dh, canvas_.Height());
    const std::int64_t xFirst = std::max<std::int64_t>(dx0, 0), xEnd = std::min<std::int64_t>(dx0 + dw, canvas_.Width());
    if (yFirst >= yEnd || xFirst >= xEnd) return;
    budget_.Spend((yEnd - yFirst) * (xEnd - xFirst));
    // Source pixels of destination step j: the one under its centre, or all
    // that fall on it when the bitmap shrinks.
    auto range = [](std::int64_t j, std::int64_t dlen, std::int64_t slen, std::int64_t& first, std::int64_t& last) {
      // Under the centre, a centre that falls exactly between two pixels taking the first.
      first = last = ((2 * j + 1) * slen - 1) / (2 * dlen);
      // When shrinking, step j takes every source pixel from j * slen / dlen on: 4 source pixels
      // on 2 give 0 to 1 and 2 to 3. When stretching, 3 on 2 give pixels 0 and 2.
      if (slen > dlen) {
        first = j * slen / dlen;
        last = ((j + 1) * slen - 1) / dlen;
      }
    };
    for (std::int64_t y = yFirst; y < yEnd; ++y) {
      const std::int64_t jy = flipY ? dy0 + dh - 1 - y : y - dy0;
      std::int64_t syFirst, syLast;
      range(jy, dh, sh, syFirst, syLast);
      // Without merging, one source row and one column are enough.
      if (!andMerge && !orMerge) syLast = syFirst;
      canvas_.ForVisible(static_cast<int>(y), xFirst, xEnd, [&](int a, int b) {
        std::uint32_t* row = canvas_.Row(static_cast<int>(y));
        for (int x = a; x < b; ++x) {
          const std::int64_t jx = flipX ? dx0 + dw - 1 - x : x - dx0;
          std::int64_t sxFirst, sxLast;
          range(jx, dw, sw, sxFirst, sxLast);
          if (!andMerge && !orMerge) sxLast = sxFirst;
          bool any = false;
          std::uint32_t s = andMerge ? 0xFFFFFFFFu : 0;
          // Only the part of the block that lies on the bitmap is read.
          const std::int64_t yA = std::max<std::int64_t>(sy0 + syFirst, 0);
          const std::int64_t yB = std::min<std::int64_t>(sy0 + syLast, dib.height - 1);
          const std::int64_t xA = std::max<std::int64_t>(sx0 + sxFirst, 0);
          const std::int64_t xB = std::min<std::int64_t>(sx0 + sxLast, dib.width - 1);
          for (std::int64_t sy = yA; sy <= yB; ++sy) {
            const std::uint32_t* srow = dib.pixels.data() + static_cast<std::size_t>(sy) * dib.width;
            for (std::int64_t sx = xA; sx <= xB; ++sx) {
              s = andMerge ? (s & srow[sx]) : orMerge ? (s | srow[sx]) : srow[sx];
              any = true;
            }
          }
          if (!any) continue;  // outside the bitmap: nothing is drawn there
          std::uint32_t pat = brush.color;
          if (brush.kind == Paint::Kind::Pattern) {
            const Pattern& pt = *brush.pattern;
            // Patterns are tiled from the canvas origin. Hatched brushes take part here as their
            // plain colour.
            pat = pt.pixels[static_cast<std::size_t>(y % pt.height) * pt.width + x % pt.width];
          }
          // The operation combines the brush, the source pixel and the existing pixel, in that
          // order.
          row[x] = ApplyRop3(code, pat, s, row[x]);
        }
      });
    }
  }

  // StretchDIBits-style record: the DIB's y counts from its bottom row when it is stored bottom-up.
  void DrawPackedDib(const std::uint8_t* bytes, std::size_t size, std::int32_t xd, std::int32_t yd, std::int32_t wd,
                     std::int32_t hd, std::int32_t xs, std::int32_t ys, std::int32_t ws, std::int32_t hs,
                     std::uint32_t rop) {
    const std::unique_ptr<Dib> dib = DecodePackedDib(bytes, size, budget_);
    if (!dib) return;
    // A positive height means bottom-up storage: the 16-bit height at byte 6 for a 12-byte core
    // header, otherwise the 32-bit height at byte 8.
    const bool bottomUp = size >= 12 && (GetU32LE(bytes) == 12 ? static_cast<std::int16_t>(GetU16LE(bytes + 6)) > 0
                                                                  : static_cast<std::int32_t>(GetU32LE(bytes + 8)) > 0);
    // The record counts ys from the bottom of a bottom-up bitmap: height 100, ys 10 and hs 20 give
    // top row 70.
    const std::int32_t top = bottomUp ? dib->height - ys - hs : ys;
    StretchBitmap(*dib, xd, yd, wd, hd, xs, top, ws, hs, rop);
  }

  // BitBlt and StretchBlt with a device-dependent bitmap in the record (see
  // wmf::ReadOldBlit), or with none: then only the brush and the picture
  // take part, as in a pattern fill.
  void OldBlit(std::uint16_t function, const Params& p) {
    wmf::OldBlit b;
    if (!wmf::ReadOldBlit(function, p.Bytes(0), p.Count(), b)) return;
    if (!b.hasBitmap) return PatBlt(b.xd, b.yd, b.wd, b.hd, b.rop);
    const std::int64_t pixels = static_cast<std::int64_t>(b.width) * b.height;  // at most wmf::kMaxOldBitmapPixels
    budget_.Spend(pixels);
    Dib dib;
    dib.width = b.width;
    dib.height = b.height;
    dib.monochrome = b.bitsPixel == 1;
    dib.pixels.resize(static_cast<std::size_t>(pixels));
    // A monochrome bitmap takes its colours from the picture when it is drawn.
    const std::uint32_t fore = Pixel(dc_.textColor), back = Pixel(dc_.bkColor);
    // Colour bitmaps have whole bytes per pixel, blue first. In monochrome ones the leftmost pixel
    // is in the top bit, and a set bit takes the background colour while a clear bit takes the
    // text colour.
    const std::size_t step = static_cast<std::size_t>(b.bitsPixel) / 8;
    for (int y = 0; y < b.height; ++y) {
      const std::uint8_t* row = b.bits + b.stride * static_cast<std::size_t>(y);
      std::uint32_t* out = dib.pixels.data() + static_cast<std::size_t>(y) * b.width;
      for (int x = 0; x < b.width; ++x) {
        if (dib.monochrome) {
          out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? back : fore;
        } else {
          const std::uint8_t* px = row + step * x;
          out[x] = px[0] | (px[1] << 8) | (static_cast<std::uint32_t>(px[2]) << 16);
        }
      }
    }
    StretchBitmap(dib, b.xd, b.yd, b.wd, b.hd, b.xs, b.ys, b.ws, b.hs, b.rop);
  }

  // SetDIBitsToDevice: no stretching, the size is in device pixels.
  void SetDibToDevice(const Params& p) {
    // Words 0 to 2 are not read. Words 3 to 8 are ys, xs, height, width, destination y and
    // destination x, and the packed DIB follows from word 9.
    const std::unique_ptr<Dib> dib = DecodePackedDib(p.Bytes(9), p.BytesFrom(9), budget_);
    if (!dib) return;
    const std::uint8_t* info = p.Bytes(9);
    const bool bottomUp = GetU32LE(info) == 12 ? static_cast<std::int16_t>(GetU16LE(info + 6)) > 0
                                               : static_cast<std::int32_t>(GetU32LE(info + 8)) > 0;
    const std::int32_t w = p.S(6), h = p.S(5), xs = p.S(4), ys = p.S(3);
    if (w <= 0 || h <= 0) return;
    // Only the origin is mapped; width and height stay device pixels. Pixels are copied as they
    // are, with no raster operation.
    const Point d = ToDevice(p.S(8), p.S(7));
    const std::int32_t top = bottomUp ? dib->height - ys - h : ys;
    const std::int64_t yFirst = std::max<std::int64_t>(d.y, 0), yEnd = std::min<std::int64_t>(d.y + h, canvas_.Height());
    for (std::int64_t y = yFirst; y < yEnd; ++y) {
      const std::int64_t sy = top + (y - d.y);
      // Rows and columns that fall outside the bitmap leave the canvas untouched.
      if (sy < 0 || sy >= dib->height) continue;
      budget_.Spend(1 + w);
      const std::uint32_t* srow = dib->pixels.data() + static_cast<std::size_t>(sy) * dib->width;
      canvas_.ForVisible(static_cast<int>(y), d.x, d.x + w, [&](int a, int b) {
        std::uint32_t* row = canvas_.Row(static_cast<int>(y));
        for (int x = a; x < b; ++x) {
          const std::int64_t sx = xs + (x - d.x);
          if (sx >= 0 && sx < dib->width) row[x] = srow[sx];
        }
      });
    }
  }

  void PatBlt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t rop) {
    // The words are the operation (0 and 1), height, width, y and x. The rectangle's corners are
    // sorted after mapping.
    const Point a = ToDevice(x, y), b = ToDevice(x + w, y + h);
    const std::int64_t l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y),
                       bt = std::max(a.y, b.y);
    const std::uint8_t code = static_cast<std::uint8_t>(rop >> 16);
    Paint brush = BrushPaint();
    const bool noBrush = !BrushVisible();
    // 0xF0 is PATCOPY: it is a plain fill with the brush, whatever the current rop2.
    if (code == 0xF0 && !noBrush) {  // the common case: fill with the brush
      brush.rop2 = 13;
      canvas_.FillRect(l, t, r, bt, brush);
      return;
    }
    for (std::int64_t yy = std::max<std::int64_t>(t, 0); yy < std::min<std::int64_t>(bt, canvas_.Height()); ++yy) {
      budget_.Spend(1 + std::min<std::int64_t>(r, canvas_.Width()) - std::max<std::int64_t>(l, 0));
      canvas_.ForVisible(static_cast<int>(yy), l, r, [&](int a0, int b0) {
        std::uint32_t* row = canvas_.Row(static_cast<int>(yy));
        for (int xx = a0; xx < b0; ++xx) {
          std::uint32_t pat = brush.color;
          // Without a visible brush the pattern is black. Gaps of a transparent hatch are left
          // untouched.
          if (noBrush) pat = 0;
          else if (brush.kind == Paint::Kind::Pattern) {
            const Pattern& pt = *brush.pattern;
            pat = pt.pixels[static_cast<std::size_t>(yy % pt.height) * pt.width + xx % pt.width];
          } else if (brush.kind == Paint::Kind::Hatch) {
            const bool on = (brush.hatch[yy & 7] >> (7 - (xx & 7))) & 1;
            if (!on && !brush.opaque) continue;
            pat = on ? brush.color : brush.background;
          }
          row[xx] = ApplyRop3(code, pat, 0, row[xx]);
        }
      });
    }
  }

  // ---- flood fill ---------------------------------------------------------------------
  // Fills the 4-connected area around (x, y): up to pixels of `color`
  // (surface == false), or made of pixels of `color` (surface == true).
  void FloodFill(std::int32_t lx, std::int32_t ly, std::uint32_t colorref, bool surface) {
    // The colour is compared on 24 bits. A start point outside the clip, or one that does not
    // itself qualify, fills nothing.
    if (!BrushVisible()) return;
    const Point start = ToDevice(lx, ly);
    if (!canvas_.Visible(start.x, start.y)) return;
    const std::uint32_t key = Pixel(colorref) & 0xFFFFFF;
    const int w = canvas_.Width(), h = canvas_.Height();
    auto inside = [&](std::int64_t x, std::int64_t y) {
      return ((canvas_.Row(static_cast<int>(y))[x] & 0xFFFFFF) == key) == surface;
    };
    if (!inside(start.x, start.y)) return;
    // The bitmap of taken pixels is charged up front; each run is charged as it is scanned.
    budget_.Spend(static_cast<std::int64_t>(w) * h / 8 + 1);
    // One bit per pixel: which pixels the fill has taken.
    std::vector<bool> done(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), false);
    auto taken = [&](std::int64_t x, std::int64_t y) { return done[static_cast<std::size_t>(y) * w + x]; };
    Paint paint = BrushPaint();
    // The fill always copies the brush, whatever rop2 the picture has set.
    paint.rop2 = 13;
    std::vector<Point> seeds{start};
    while (!seeds.empty()) {
      const Point seed = seeds.back();
      seeds.pop_back();
      const int y = static_cast<int>(seed.y);
      if (taken(seed.x, y) || !canvas_.Visible(seed.x, y) || !inside(seed.x, y)) continue;
      std::int64_t x0 = seed.x, x1 = seed.x + 1;
      while (x0 > 0 && !taken(x0 - 1, y) && canvas_.Visible(x0 - 1, y) && inside(x0 - 1, y)) --x0;
      while (x1 < w && !taken(x1, y) && canvas_.Visible(x1, y) && inside(x1, y)) ++x1;
      budget_.Spend(2 * (x1 - x0) + 1);
      for (std::int64_t x = x0; x < x1; ++x) done[static_cast<std::size_t>(y) * w + x] = true;
      // Neighbours are looked at before the run is painted over.
      for (const int ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= h) continue;
        bool open = false;
        for (std::int64_t x = x0; x < x1; ++x) {
          const bool candidate = !taken(x, ny) && inside(x, ny);
          // Only the first pixel of each run of candidates is pushed, which keeps the seed stack
          // at about one entry per run rather than per pixel. The clip is checked when a seed is
          // taken.
          if (candidate && !open) seeds.push_back({x, ny});
          open = candidate;
        }
      }
      canvas_.FillSpan(y, x0, x1, paint);
    }
  }

  // ---- text --------------------------------------------------------------------------
  FontRequest CurrentFont() const {
    FontRequest f;
    const FontObj& o = *dc_.font;
    // Heights and widths scale with the mapping, keeping their sign.
    const double h = std::fabs(ScaleY(o.height));
    f.height = o.height < 0 ? -Round(h) : Round(h);
    if (o.height != 0 && f.height == 0) f.height = o.height < 0 ? -1 : 1;
    f.width = Round(std::fabs(ScaleX(o.width)));
    // The escapement is in tenths of a degree and is not scaled.
    f.escapement = o.escapement;
    f.weight = o.weight;
    f.italic = o.italic;
    f.underline = o.underline;
    f.strikeout = o.strikeout;
    // Text grows with the picture but no glyph needs to be larger than this.
    f.height = std::clamp(f.height, -4096, 4096);
    f.width = std::min(f.width, 4096);
    return f;
  }

  void Text(std::int32_t x, std::int32_t y, const std::uint8_t* str, std::size_t len, int options,
            const DeviceRect* rect, const Params* dxParams, std::size_t dxFirst) {
    const FontRequest req = CurrentFont();
    const FontMetrics m = MeasureFont(req);
    const bool updateCp = (dc_.textAlign & TA_UPDATECP) != 0;
    // With TA_UPDATECP the record's x and y are ignored and the current position is used.
    const Point ref = updateCp ? ToDevice(dc_.curX, dc_.curY) : ToDevice(x, y);
    budget_.Spend(static_cast<std::int64_t>(len) + 1);

    // Pen positions along the baseline, in device pixels from the reference point.
    std::vector<double> pos(len + 1, 0.0);
    const double extra = ScaleX(dc_.charExtra);
    for (std::size_t i = 0; i < len; ++i) {
      double adv;
      // Given advances are logical, scaled and rounded each. Otherwise the font's advance is
      // rounded and the scaled character extra is added.
      if (dxParams && dxFirst + i < dxParams->Count()) adv = Round(ScaleX(dxParams->S(dxFirst + i)));
      else adv = std::floor(CharAdvance(m, req, str[i]) + 0.5) + extra;
      pos[i + 1] = pos[i] + adv;
    }
    const double width = pos[len];
    double startX = 0;
    const int horizontal = dc_.textAlign & TA_CENTER;
    // A width of 41 centred starts at -20; right-aligned text starts at -41.
    if (horizontal == TA_CENTER) startX = -std::floor(width / 2);
    else if (horizontal == TA_RIGHT) startX = -width;
    // How far below the reference point the baseline lies.
    double baseline = m.ascent;
    const int vertical = dc_.textAlign & TA_BASELINE;
    if (vertical == TA_BASELINE) baseline = 0;
    else if (vertical == TA_BOTTOM) baseline = -m.descent;

    const double angle = req.escapement * 3.14159265358979323846 / 1800.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Device position of a point u along the text and v below the reference point.
    auto at = [&](double u, double v, double& dx, double& dy) {
      dx = ref.x + u * ca + v * sa;
      dy = ref.y - u * sa + v * ca;
    };
    // The rotated boxes are given in sixteenths of a pixel.
    auto sub = [](double a, double b) { return Point{ClampCoord(a) * 16, ClampCoord(b) * 16}; };
    // Fills the box [u0, u1) x [v0, v1) of text space.
    auto box = [&](double u0, double u1, double v0, double v1, const Paint& paint) {
      double x0, y0, x1, y1, x2, y2, x3, y3;
      at(u0, v0, x0, y0);
      at(u1, v0, x1, y1);
      at(u1, v1, x2, y2);
      at(u0, v1, x3, y3);
      // Multiples of 3600, negative ones included, are upright and fill a plain rectangle.
      if (req.escapement % 3600 == 0) {
        canvas_.FillRect(std::llround(x0), std::llround(y0), std::llround(x2), std::llround(y2), paint);
      } else {
        FillPolygons(canvas_, {{sub(x0, y0), sub(x1, y1), sub(x2, y2), sub(x3, y3)}}, true, true, paint);
      }
    };

    // The ETO_CLIPPED clip applies to this text only; dc_.clip is never changed, and the canvas
    // clip is set back to it after the text.
    std::shared_ptr<const Region> savedClip = dc_.clip;
    Paint bk;
    bk.color = Pixel(dc_.bkColor);
    // The opaque rectangle is filled before the text clip is set, and in either background mode.
    if (rect && (options & ETO_OPAQUE)) canvas_.FillRect(rect->left, rect->top, rect->right, rect->bottom, bk);
    if (rect && (options & ETO_CLIPPED)) {
      Region r = CurrentClip();
      r.IntersectRect(rect->left, rect->top, rect->right, rect->bottom);
      canvas_.SetClip(std::make_shared<const Region>(std::move(r)));
    }
    // The character cells behind the text.
    if (dc_.bkMode == kOpaque && len > 0) box(startX, startX + width, baseline - m.ascent, baseline + m.descent, bk);
    Paint ink;
    ink.color = Pixel(dc_.textColor);
    for (std::size_t i = 0; i < len; ++i) {
      double gx, gy;
      at(startX + pos[i], baseline, gx, gy);
      DrawGlyph(canvas_, m, req, str[i], gx, gy, ink);
    }
    // Underline and strike-out run the whole width.
    const double thickness = std::max(1.0, std::floor((m.ascent + m.descent) / 14.0 + 0.5));
    if (req.underline && len) {
      const double v = baseline + std::max(1.0, std::floor(m.descent / 2.0));
      box(startX, startX + width, v, v + thickness, ink);
    }
    if (req.strikeout && len) {
      const double v = baseline - std::floor(m.ascent / 3.0);
      box(startX, startX + width, v, v + thickness, ink);
    }
    canvas_.SetClip(savedClip);

    if (updateCp) {
      double nx, ny;
      // After the text, left-aligned output moves the current position to the end and
      // right-aligned output to the start. Centred output leaves it as it is, and only x is
      // updated.
      at(horizontal == TA_CENTER ? 0 : horizontal == TA_RIGHT ? -width : width, 0, nx, ny);
      if (horizontal != TA_CENTER) dc_.curX = ToLogicalX(std::llround(nx));
    }
  }

  void TextOutRecord(const Params& p) {
    // Word 0 is the length, and the string starts at word 1, padded to whole words, followed by y
    // and x. A length of 5 puts y at word 4 and x at word 5.
    const std::size_t len = std::min<std::size_t>(p.U(0), 2 * (p.Count() - 1));
    const std::size_t after = 1 + (len + 1) / 2;
    Text(p.S(after + 1), p.S(after), p.Bytes(1), len, 0, nullptr, nullptr, 0);
  }

  void ExtTextOutRecord(const Params& p) {
    // Words 0 to 3 are y, x, the length and the options. The rectangle takes words 4 to 7 only
    // when opaque or clipped is set and the record has room, and the string follows it.
    const std::int32_t y = p.S(0), x = p.S(1);
    std::size_t len = p.U(2);
    const int options = p.U(3);
    std::size_t next = 4;
    DeviceRect rect{};
    bool haveRect = false;
    if ((options & (ETO_OPAQUE | ETO_CLIPPED)) && p.Count() >= 8) {
      rect = RectOf(p.S(4), p.S(5), p.S(6), p.S(7));
      haveRect = true;
      next = 8;
    }
    len = std::min(len, p.BytesFrom(next));
    const std::size_t dxFirst = next + (len + 1) / 2;
    // The advances are used only when the record holds one word per character after the padded
    // string.
    const bool haveDx = p.Count() >= dxFirst + len && len > 0;
    Text(x, y, p.Bytes(next), len, options, haveRect ? &rect : nullptr, haveDx ? &p : nullptr, dxFirst);
  }

  // ---- the record switch ----------------------------------------------------------------
  void Record(std::uint16_t function, const Params& p) {
    switch (function) {
      case kSetBkColor: dc_.bkColor = p.U32(0); break;
      case kSetBkMode:
        // Values outside the accepted ranges are ignored here and in the other mode records, so
        // the state keeps its previous value.
        if (p.U(0) == kTransparent || p.U(0) == kOpaque) dc_.bkMode = p.U(0);
        break;
      case kSetMapMode: SetMapMode(p.U(0)); break;
      case kSetRop2:
        if (p.U(0) >= 1 && p.U(0) <= 16) dc_.rop2 = p.U(0);
        break;
      case kSetPolyFillMode:
        if (p.U(0) == kAlternate || p.U(0) == kWinding) dc_.fillMode = p.U(0);
        break;
      case kSetStretchBltMode:
        if (p.U(0) >= 1 && p.U(0) <= 4) dc_.stretchMode = p.U(0);
        break;
      case kSetTextCharExtra: dc_.charExtra = p.S(0); break;
      case kSetTextColor: dc_.textColor = p.U32(0); break;
      case kSetTextAlign: dc_.textAlign = p.U(0); break;
      case kSetWindowOrg:
        // Point parameters come y first, then x, in all these records.
        dc_.wox = p.S(1);
        dc_.woy = p.S(0);
        UpdateTransform();
        break;
      case kSetWindowExt:
        // Extents are accepted only in the two scalable modes and only when both are nonzero.
        if (Scalable() && p.S(0) != 0 && p.S(1) != 0) {
          dc_.wex = p.S(1);
          dc_.wey = p.S(0);
          if (dc_.mapMode == MM_ISOTROPIC) FixIsotropic();
          UpdateTransform();
        }
        break;
      case kSetViewportOrg:
        dc_.vox = p.S(1);
        dc_.voy = p.S(0);
        UpdateTransform();
        break;
      case kSetViewportExt:
        if (Scalable() && p.S(0) != 0 && p.S(1) != 0) {
          dc_.vex = p.S(1);
          dc_.vey = p.S(0);
          if (dc_.mapMode == MM_ISOTROPIC) FixIsotropic();
          UpdateTransform();
        }
        break;
      case kOffsetWindowOrg:
        dc_.wox = Offset(dc_.wox, p.S(1));
        dc_.woy = Offset(dc_.woy, p.S(0));
        UpdateTransform();
        break;
      case kOffsetViewportOrg:
        dc_.vox = Offset(dc_.vox, p.S(1));
        dc_.voy = Offset(dc_.voy, p.S(0));
        UpdateTransform();
        break;
      case kScaleWindowExt:
      case kScaleViewportExt: {
        if (!Scalable() || p.S(0) == 0 || p.S(2) == 0) break;
        std::int32_t& ex = function == kScaleWindowExt ? dc_.wex : dc_.vex;
        std::int32_t& ey = function == kScaleWindowExt ? dc_.wey : dc_.vey;
        // The new extent is ext * numerator / denominator: words 3 over 2 for x and 1 over 0 for
        // y, so 1000 scaled by 3 / 2 gives 1500. A result of 0 or one beyond 32 bits is ignored.
        const std::int64_t nx = static_cast<std::int64_t>(ex) * p.S(3) / p.S(2);
        const std::int64_t ny = static_cast<std::int64_t>(ey) * p.S(1) / p.S(0);
        if (nx == 0 || ny == 0 || std::llabs(nx) > 2147483647 || std::llabs(ny) > 2147483647) break;
        ex = static_cast<std::int32_t>(nx);
        ey = static_cast<std::int32_t>(ny);
        if (dc_.mapMode == MM_ISOTROPIC) FixIsotropic();
        UpdateTransform();
        break;
      }
      case kMoveTo:
        dc_.curX = p.S(1);
        dc_.curY = p.S(0);
        break;
      case kLineTo: LineTo(p.S(1), p.S(0)); break;
      case kExcludeClipRect: ClipRect(p, false); break;
      case kIntersectClipRect: ClipRect(p, true); break;
      case kOffsetClipRgn:
        // The offset is a logical distance scaled into pixels. Without a clip there is nothing to
        // move.
        if (dc_.clip) {
          Region r = *dc_.clip;
          r.Offset(Round(ScaleX(p.S(1))), Round(ScaleY(p.S(0))));
          SetClip(r);
        }
        break;
      case kSelectClipRegion: {
        // An empty slot selects no clipping at all; another kind of object changes nothing.
        const std::uint16_t index = p.U(0);
        if (const RegionObj* region = RegionAt(index)) {
          SetClip(region->region);
        } else if (index >= objects_.size() || !objects_[index]) {
          dc_.clip = nullptr;
          canvas_.SetClip(nullptr);
        }
        break;
      }
      case kRectangle: Rectangle(p.S(3), p.S(2), p.S(1), p.S(0)); break;
      case kEllipse: Ellipse(p.S(3), p.S(2), p.S(1), p.S(0)); break;
      case kRoundRect: RoundRect(p); break;
      case kArc: ArcShape(p, ArcKind::Arc); break;
      case kChord: ArcShape(p, ArcKind::Chord); break;
      case kPie: ArcShape(p, ArcKind::Pie); break;
      case kPolygon: Polygon(p); break;
      case kPolyline: Polyline(p); break;
      case kPolyPolygon: PolyPolygon(p); break;
      case kSetPixel: {
        // Words 0 and 1 are the colour, 2 and 3 y and x.
        Paint px;
        px.color = Pixel(p.U32(0));
        const Point d = ToDevice(p.S(3), p.S(2));
        canvas_.Plot(d.x, d.y, px);
        break;
      }
      case kPatBlt: PatBlt(p.S(5), p.S(4), p.S(3), p.S(2), p.U32(0)); break;
      case kFloodFill: FloodFill(p.S(3), p.S(2), p.U32(0), false); break;
      // Word 0 equal to 1 fills a surface of the colour; any other value fills up to a border of
      // it. The colour is in words 1 and 2.
      case kExtFloodFill: FloodFill(p.S(4), p.S(3), p.U32(1), p.U(0) == 1); break;
      case kSaveDC: SaveDC(); break;
      case kRestoreDC: RestoreDC(p.S(0)); break;
      case kSelectObject: SelectObject(p.U(0)); break;
      case kSelectPalette: SelectPalette(p.U(0)); break;
      case kDeleteObject:
        // Only a filled slot is freed, so deleting twice cannot put one slot into freed_ twice and
        // hand it out to two objects.
        if (p.U(0) < objects_.size() && objects_[p.U(0)]) {
          objects_[p.U(0)].reset();
          freed_.push(p.U(0));
        }
        break;
      case kCreatePenIndirect: CreatePen(p); break;
      case kCreateBrushIndirect: CreateBrush(p); break;
      case kCreateFontIndirect: CreateFont(p); break;
      case kCreatePalette: CreatePalette(p); break;
      case kCreateRegion: CreateRegion(p); break;
      case kDibCreatePatternBrush: CreateDibPatternBrush(p); break;
      // The bitmap of this record is not read. A null brush takes the slot, so that later objects
      // keep their numbers.
      case kCreatePatternBrush: AddObject(BrushObj{BS_NULL, 0, 0, nullptr}); break;
      case kTextOut: TextOutRecord(p); break;
      case kExtTextOut: ExtTextOutRecord(p); break;
      case kStretchDib:
        // Words 0 and 1 are the operation and word 2 is not read. Words 3 to 10 are hs, ws, ys,
        // xs, hd, wd, yd and xd, and the DIB follows from word 11.
        if (p.Count() > 11)
          DrawPackedDib(p.Bytes(11), p.BytesFrom(11), p.S(10), p.S(9), p.S(8), p.S(7), p.S(6), p.S(5), p.S(4),
                        p.S(3), p.U32(0));
        break;
      case kDibStretchBlt:
        // The same layout as above without the unread word, with the DIB from word 10.
        if (p.Count() > 10)
          DrawPackedDib(p.Bytes(10), p.BytesFrom(10), p.S(9), p.S(8), p.S(7), p.S(6), p.S(5), p.S(4), p.S(3),
                        p.S(2), p.U32(0));
        break;
      case kDibBitBlt:
        if (p.Count() > 9) {
          // BitBlt copies without stretching: the destination width and height (words 5 and 4)
          // serve as the source size too.
          DrawPackedDib(p.Bytes(8), p.BytesFrom(8), p.S(7), p.S(6), p.S(5), p.S(4), p.S(3), p.S(2), p.S(5), p.S(4),
                        p.U32(0));
        } else if (p.Count() >= 9) {  // no bitmap: a pattern fill (a reserved word follows the operation)
          // Without a bitmap the fields sit one word later: height, width, y and x in words 5 to
          // 8.
          PatBlt(p.S(8), p.S(7), p.S(6), p.S(5), p.U32(0));
        }
        break;
      case kSetDIBToDev:
        if (p.Count() > 9) SetDibToDevice(p);
        break;
      case wmf::kBitBlt:
      case wmf::kStretchBlt: OldBlit(function, p); break;
      case kFillRegion: {
        // Word 0 is the region and word 1 the brush. A copy of the brush is selected only for this
        // fill and then set back.
        const RegionObj* region = RegionAt(p.U(0));
        const BrushObj* brush = BrushAt(p.U(1));
        if (region && brush) {
          const std::shared_ptr<const BrushObj> keep = dc_.brush;
          dc_.brush = std::make_shared<BrushObj>(*brush);
          PaintRegionLogical(region->region);
          dc_.brush = keep;
        }
        break;
      }
      case kPaintRegion: {
        const RegionObj* region = RegionAt(p.U(0));
        if (region) PaintRegionLogical(region->region);
        break;
      }
      default: break;  // not drawn: escapes, palette animation, ...
    }
  }

  // Fills a region given in logical units with the current brush.
  void PaintRegionLogical(const Region& region) {
    // Each span is mapped as a logical rectangle, so a mirrored mapping still fills the right
    // pixels.
    if (!BrushVisible()) return;
    const Paint paint = BrushPaint();
    for (const Region::Band& band : region.Bands()) {
      budget_.Spend(static_cast<std::int64_t>(band.spans.size()));
      for (const Span& s : band.spans) {
        const DeviceRect d = RectOf(s.x0, band.top, s.x1, band.bottom);
        canvas_.FillRect(d.left, d.top, d.right, d.bottom, paint);
      }
    }
  }

  // Must stay declared before canvas_, which is given a reference to it during construction.
  WorkBudget budget_;
  Canvas canvas_;
  // The object table grows up to the size the header gives as objects are
  // made: slots past its end are empty ones. Headers often promise far more
  // slots than the file ever fills.
  std::vector<std::shared_ptr<const Object>> objects_;
  // The table size from the header: AddObject never grows objects_ past it.
  std::size_t tableSize_;
  // Empty slots before the end of objects_, the lowest on top.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> freed_;
  DcState dc_;
  std::vector<DcState> saved_;
  // The mapping coefficients that UpdateTransform derives from dc_.
  double sx_ = 1, sy_ = 1, ox_ = 0, oy_ = 0;
  // Room for the outline of the shape being drawn and its quarter, kept
  // from one record to the next.
  std::vector<Point> outline_, quarter_;
};

}  // namespace

void PlayMetafile(const std::uint8_t* data, std::size_t size, const wmf::Layout& layout, std::uint8_t* const* rows,
                  int width, int height) {
  // Records running past the data, or an empty canvas, draw nothing. rows holds one pointer per
  // canvas row of 32-bit pixels, and they are drawn on in place.
  if (layout.recordsEnd > size || width <= 0 || height <= 0) return;
  Player player(layout, rows, width, height);
  player.Play(data, layout);
}

}  // namespace velbix::platform::wmfplay
