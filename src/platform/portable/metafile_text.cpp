// The portable player's text face: one bitmap grid of glyphs (metafile_font_data.cpp)
// scaled to any size, slanted for italics, thickened for bold and turned for
// escapement. Characters advance by the widths of the sans face metafiles
// usually ask for, so text lines up where it does on Windows even though the
// glyphs look plainer.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/portable/metafile_player.h"

namespace velbix::platform::wmfplay {

extern const int kFaceUnits, kFaceAscent, kFaceDescent;
extern const int kGlyphFirst, kGlyphLast;
extern const std::uint16_t kGlyphAdvance[224];
extern const std::uint16_t kGlyphRows[224][20];

namespace {

constexpr int kCellWidth = 10, kCellHeight = 20, kCellBaseline = 16;
// Average character width of the face, in face units (for fonts that ask
// for a width of their own).
constexpr double kAverageWidth = 904;
// A device context's font when none is chosen has cells this high.
constexpr int kDefaultCellHeight = 16;
constexpr double kItalicSlant = 0.2;

int GlyphIndex(std::uint8_t c) {
  if (c < kGlyphFirst || c > kGlyphLast) return 0;  // a space
  return c - kGlyphFirst;
}

bool GlyphBit(int index, int gx, int gy) {
  if (gx < 0 || gx >= kCellWidth || gy < 0 || gy >= kCellHeight) return false;
  return (kGlyphRows[index][gy] >> (kCellWidth - 1 - gx)) & 1;
}

}  // namespace

FontMetrics MeasureFont(const FontRequest& req) {
  FontMetrics m;
  const int cell = kFaceAscent + kFaceDescent;
  double em;
  if (req.height < 0) {
    em = -req.height;
    m.ascent = static_cast<int>(std::lround(em * kFaceAscent / kFaceUnits));
    m.descent = static_cast<int>(std::lround(em * kFaceDescent / kFaceUnits));
  } else {
    const int h = req.height > 0 ? req.height : kDefaultCellHeight;
    em = static_cast<double>(h) * kFaceUnits / cell;
    m.ascent = static_cast<int>(std::lround(static_cast<double>(h) * kFaceAscent / cell));
    m.descent = h - m.ascent;
  }
  m.scale = em / kFaceUnits;
  if (req.width > 0 && em > 0) m.widthScale = req.width / (em * kAverageWidth / kFaceUnits);
  return m;
}

double CharAdvance(const FontMetrics& m, const FontRequest& req, std::uint8_t c) {
  (void)req;
  return kGlyphAdvance[GlyphIndex(c)] * m.scale * m.widthScale;
}

void DrawGlyph(Canvas& canvas, const FontMetrics& m, const FontRequest& req, std::uint8_t c, double originX,
               double originY, const Paint& paint) {
  const int index = GlyphIndex(c);
  if (m.ascent <= 0) return;
  const double advance = CharAdvance(m, req, c);
  // Grid pixels to device pixels: the grid's ascent fills the face's.
  const double vs = static_cast<double>(m.ascent) / kCellBaseline;
  const double stretch = std::clamp(advance / (kCellWidth * vs), 0.7, 1.5);
  const double hs = vs * stretch;
  const double offset = (advance - kCellWidth * hs) / 2;
  const double slant = req.italic ? kItalicSlant : 0.0;
  const bool bold = req.weight >= 600;
  const double angle = req.escapement * 3.14159265358979323846 / 1800.0;
  const double ca = std::cos(angle), sa = std::sin(angle);

  // Device bounding box of the glyph cell.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int corner = 0; corner < 4; ++corner) {
    const double gx = (corner & 1) ? kCellWidth + 1 : 0, gy = (corner & 2) ? kCellHeight : 0;
    const double v = (gy - kCellBaseline) * vs;
    const double u = offset + gx * hs - v * slant;
    const double dx = originX + u * ca + v * sa, dy = originY - u * sa + v * ca;
    minX = std::min(minX, dx);
    maxX = std::max(maxX, dx);
    minY = std::min(minY, dy);
    maxY = std::max(maxY, dy);
  }
  const std::int64_t x0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(minX)), 0);
  const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(maxX)) + 1, canvas.Width());
  const std::int64_t y0 = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(minY)), 0);
  const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(maxY)) + 1, canvas.Height());
  if (x0 >= x1 || y0 >= y1) return;
  canvas.Budget().Spend((x1 - x0) * (y1 - y0) * 4);  // nine samples a pixel

  // Each device pixel looks at nine points of itself and is inked when most
  // of them lie on the glyph's strokes: the grid's strokes are two pixels
  // wide, so this keeps regular text from looking bold. Shrunk glyphs take
  // a third, or their thin strokes would break up.
  const int enough = vs < 0.8 ? 3 : 5;
  if (sa == 0.0 && ca == 1.0) {
    // Level text: a sample's glyph row follows from its device row alone
    // and its glyph column from its device column and row, so each is
    // worked out once per row of samples; rows of samples that miss the
    // glyph's ink are passed over. The samples and their arithmetic are the
    // same as in the general case below.
    const std::uint16_t* glyph = kGlyphRows[index];
    auto bit = [](std::uint16_t bits, int gx) {
      return gx >= 0 && gx < kCellWidth && ((bits >> (kCellWidth - 1 - gx)) & 1);
    };
    for (std::int64_t y = y0; y < y1; ++y) {
      std::uint16_t bits[3];
      double shift[3];
      bool any = false;
      for (int sy = 0; sy < 3; ++sy) {
        const double v = static_cast<double>(y) + (sy * 2 + 1) / 6.0 - originY;
        const int iy = static_cast<int>(std::floor(v / vs + kCellBaseline));
        bits[sy] = iy >= 0 && iy < kCellHeight ? glyph[iy] : 0;
        shift[sy] = v * slant;
        any = any || bits[sy] != 0;
      }
      if (!any) continue;
      for (std::int64_t x = x0; x < x1; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 3; ++sy) {
          if (!bits[sy]) continue;
          for (int sx = 0; sx < 3; ++sx) {
            const double px = static_cast<double>(x) + (sx * 2 + 1) / 6.0 - originX;
            const int ix = static_cast<int>(std::floor((px + shift[sy] - offset) / hs));
            if (bit(bits[sy], ix) || (bold && bit(bits[sy], ix - 1))) ++hits;
          }
        }
        if (hits >= enough) canvas.Plot(x, y, paint);
      }
    }
    return;
  }
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 3; ++sy) {
        for (int sx = 0; sx < 3; ++sx) {
          const double px = static_cast<double>(x) + (sx * 2 + 1) / 6.0 - originX;
          const double py = static_cast<double>(y) + (sy * 2 + 1) / 6.0 - originY;
          const double v = px * sa + py * ca;
          const double u = px * ca - py * sa + v * slant;
          const double gx = (u - offset) / hs, gy = v / vs + kCellBaseline;
          const int ix = static_cast<int>(std::floor(gx)), iy = static_cast<int>(std::floor(gy));
          if (GlyphBit(index, ix, iy) || (bold && GlyphBit(index, ix - 1, iy))) ++hits;
        }
      }
      if (hits >= enough) canvas.Plot(x, y, paint);
    }
  }
}

}  // namespace velbix::platform::wmfplay
