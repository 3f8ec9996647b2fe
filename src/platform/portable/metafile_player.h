// The portable metafile player's parts: the record player, packed-bitmap
// decoding and the built-in text face. Only the portable metafile units use
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/metafile_format.h"
#include "platform/portable/metafile_raster.h"

namespace velbix::platform::wmfplay {

// Plays the records of a checked metafile onto `rows` (32-bit pixels, rows
// from the top) with the picture's frame mapped onto (0, 0)-(layout.width,
// layout.height).
void PlayMetafile(const std::uint8_t* data, std::size_t size, const wmf::Layout& layout,
                  std::uint8_t* const* rows, int width, int height);

// ---- packed bitmaps (a BITMAPINFO followed by its pixels) ---------------------------

// A decoded bitmap, BGRX, rows from the top.
struct Dib {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  bool monochrome = false;  // 1 bit per pixel: colours come from the table
};

// Decodes a packed bitmap of `size` bytes; nullptr when it is damaged or
// unsupported (the record that carries it then draws nothing, as on GDI).
// Charges the decoded pixels to the budget.
std::unique_ptr<Dib> DecodePackedDib(const std::uint8_t* data, std::size_t size, WorkBudget& budget);

// ---- the built-in text face ------------------------------------------------------------

struct FontRequest {
  int height = 0;       // device pixels; negative: character height, positive: cell height, 0: default
  int width = 0;        // average character width in device pixels, 0: natural
  int escapement = 0;   // tenths of a degree, counter-clockwise
  int weight = 400;
  bool italic = false, underline = false, strikeout = false;
};

// Metrics of the face at a size, in device pixels.
struct FontMetrics {
  int ascent = 0, descent = 0;  // cell = ascent + descent
  double scale = 1;             // device pixels per face unit
  double widthScale = 1;        // extra horizontal scale from an explicit width
};

FontMetrics MeasureFont(const FontRequest& req);
// Advance of a character (Windows-1252 code) in device pixels, unrounded.
double CharAdvance(const FontMetrics& m, const FontRequest& req, std::uint8_t c);
// Paints the glyph of `c` with its pen position on the baseline at
// (originX, originY) in device pixels, turned by the font's escapement.
void DrawGlyph(Canvas& canvas, const FontMetrics& m, const FontRequest& req, std::uint8_t c, double originX,
               double originY, const Paint& paint);

}  // namespace velbix::platform::wmfplay
