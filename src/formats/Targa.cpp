/*
 * Writes a bitmap as an uncompressed 24-bit TGA file: an 18-byte header, an 8-byte image ID, then
 * the rows with the top row first. A 24-bit bitmap is written straight from its scan lines. Other
 * pixel formats are decoded one row at a time to BGRA, and the fourth byte of each pixel is
 * dropped.
 */
#include "formats/Targa.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/pixel_rows.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

// header[0] holds this array's length, so readers skip it as the image ID.
constexpr std::uint8_t kImageID[8] = {'B', 'r', 'e', 'm', 't', 'o', 'x', 0x1A};


void Check(bool ok, const std::string& fileName) {
  if (!ok) throw EInOutError("Cannot write file \"" + fileName + "\"", errno);
}

}  // namespace

void SaveTarga(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind) {
  if (kind != 2) throw EGraphicFormat("Unsupported TGA output kind");
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  // The header holds 16-bit sizes; a larger bitmap cannot be described.
  if (width > 0xFFFF || height > 0xFFFF) throw EGraphicFormat("Image too large for TGA-File");

  std::uint8_t header[18] = {};
  header[0] = sizeof kImageID;
  // Type 2 is uncompressed true colour. Bytes 7 and 16 give 24 bits. 0x20 in byte 17 puts the
  // origin at the top left, which matches the row order below.
  header[2] = 2;
  header[7] = 24;
  PutU16LE(header + 12, static_cast<std::uint16_t>(width));
  PutU16LE(header + 14, static_cast<std::uint16_t>(height));
  header[16] = 24;
  header[17] = 0x20;

  // A width of zero or less writes only the header and image ID, with no pixel rows.
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  const std::size_t rowBytes = CheckedProduct(w, 3);
  std::vector<std::uint8_t> line;
  std::vector<std::uint8_t> bgra;
  const bool direct = bitmap.PixelFormat() == TPixelFormat::pf24bit;
  // The conversion buffers are allocated only when rows need decoding.
  if (!direct && w > 0) {
    ResizeBuffer(line, rowBytes);
    ResizeBuffer(bgra, CheckedProduct(w, 4));
  }

  std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(fileName.c_str(), "wb"));
  if (!f) throw EInOutError("Cannot create file \"" + fileName + "\"", errno);
  Check(std::fwrite(header, 1, sizeof header, f.get()) == sizeof header, fileName);
  Check(std::fwrite(kImageID, 1, sizeof kImageID, f.get()) == sizeof kImageID, fileName);
  if (w > 0) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      if (!direct) {
        DecodeRowToBGRA(row, bitmap.PixelFormat(), bitmap.EffectivePalette(), width, bgra.data());
        // Each 4-byte BGRA pixel keeps its first three bytes, which is the 3-byte BGR order TGA
        // stores.
        for (std::size_t x = 0; x < w; ++x) {
          line[3 * x] = bgra[4 * x];
          line[3 * x + 1] = bgra[4 * x + 1];
          line[3 * x + 2] = bgra[4 * x + 2];
        }
        row = line.data();
      }
      Check(std::fwrite(row, 1, rowBytes, f.get()) == rowBytes, fileName);
    }
  }
  // The file is released before fclose, so a close error is reported through Check without a
  // second close.
  Check(std::fclose(f.release()) == 0, fileName);
}

}  // namespace velbix
