/*
 * Writes a 24-bit picture as a PCX file in one pass. Palette64 reduces the bitmap's palette to
 * 6-bit components before the header is built. SavePCX checks the kind and size, and works from a
 * 24-bit copy when the bitmap has another pixel format. Each scan line is split into red, green
 * and blue planes, which are run-length encoded one after another and written as one block. A
 * 256-entry palette tail ends the file.
 */
#include "formats/PCX.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "formats/gfx_pcx.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"

namespace velbix {

namespace {

// The kind argument must equal this value, or SavePCX throws before any file is opened.
constexpr std::uint8_t kTrueColorKind = 4;

using FilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// A zero size skips the call. A short write throws with the current errno.
void WriteChecked(std::FILE* f, const std::uint8_t* data, std::size_t size, const std::string& path) {
  if (size > 0 && std::fwrite(data, 1, size, f) != size)
    throw EInOutError("Cannot write file \"" + path + "\"", errno);
}

}  // namespace

TPalette64 Palette64(const TBitmap& bitmap) {
  TPalette64 table{};
  const TPalette& palette = bitmap.Palette();
  // A palette shorter than 256 entries leaves the rest black. Dividing by 4 maps 0..255 onto
  // 0..63; for example 130 becomes 32.
  for (std::size_t i = 0; i < table.size() && i < palette.size(); ++i)
    table[i] = {static_cast<std::uint8_t>(palette[i].peRed / 4), static_cast<std::uint8_t>(palette[i].peGreen / 4),
                static_cast<std::uint8_t>(palette[i].peBlue / 4)};
  return table;
}

void SavePCX(const std::string& fileName, const TBitmap& bitmap, std::uint8_t kind) {
  if (kind != kTrueColorKind) throw EGraphicFormat("Unsupported PCX output kind");
  // The header holds the edges and the line length in 16 bits.
  if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.Width() > 65535 || bitmap.Height() > 65535)
    throw EGraphicFormat("Invalid PCX image size");

  // The palette comes from the original bitmap, before any pixel-format conversion.
  const TPalette64 palette = Palette64(bitmap);
  TBitmap converted;
  const TBitmap* source = &bitmap;
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    converted.Assign(bitmap);
    converted.SetPixelFormat(TPixelFormat::pf24bit);
    source = &converted;
  }
  // The size check above keeps both sides within 16 bits.
  const auto width = static_cast<std::uint16_t>(source->Width());
  const auto height = static_cast<std::uint16_t>(source->Height());

  std::vector<std::uint8_t> planes;
  std::vector<std::uint8_t> encoded;
  ResizeBuffer(planes, 3 * std::size_t{width});
  // Six bytes per pixel gives every byte of the three planes room to take two bytes once encoded.
  ResizeBuffer(encoded, 6 * std::size_t{width});

  std::uint8_t header[kPCXHeaderSize] = {};
  header[0] = 10;  // manufacturer
  header[1] = 5;   // version
  header[2] = 1;   // run-length encoded
  header[3] = 8;   // bits per pixel and plane
  // The stored maximum is inclusive, so a width of 640 is written as 639.
  PutU16LE(header + 8, static_cast<std::uint16_t>(width - 1));
  PutU16LE(header + 10, static_cast<std::uint16_t>(height - 1));
  PutU16LE(header + 12, width);
  PutU16LE(header + 14, height);
  // The 16-colour header palette repeats the first 16 entries scaled back to 8 bits; 32 becomes
  // 32*255/63 = 129.
  for (std::size_t i = 0; i < 16; ++i) {
    header[16 + 3 * i] = Scale64To255(palette[i].Red);
    header[16 + 3 * i + 1] = Scale64To255(palette[i].Green);
    header[16 + 3 * i + 2] = Scale64To255(palette[i].Blue);
  }
  header[65] = 3;  // planes
  PutU16LE(header + 66, width);
  PutU16LE(header + 68, 1);  // colour palette

  FilePtr file(std::fopen(fileName.c_str(), "wb"));
  if (!file) throw EInOutError("Cannot create file \"" + fileName + "\"", errno);
  WriteChecked(file.get(), header, sizeof header, fileName);

  // The three planes sit back to back in one buffer of 3 * width bytes.
  std::uint8_t* red = planes.data();
  std::uint8_t* green = red + width;
  std::uint8_t* blue = green + width;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = source->ScanLine(y);
    for (std::size_t i = 0; i < width; ++i) {
      // The scan line stores blue, green and red in that order, so byte 0 of each pixel goes to
      // the blue plane.
      blue[i] = row[3 * i];
      green[i] = row[3 * i + 1];
      red[i] = row[3 * i + 2];
    }
    // The three encoded planes are appended in red, green, blue order, so one write covers the
    // whole row.
    std::size_t length = 0;
    for (const std::uint8_t* plane : {red, green, blue})
      length += TPCXFile::EncodePlane(plane, width, encoded.data() + length);
    WriteChecked(file.get(), encoded.data(), length, fileName);
  }

  // The tail is the marker byte 12 followed by 256 RGB triples.
  std::uint8_t tail[1 + 256 * 3];
  tail[0] = 12;
  for (std::size_t i = 0; i < 256; ++i) {
    tail[1 + 3 * i] = Scale64To255(palette[i].Red);
    tail[2 + 3 * i] = Scale64To255(palette[i].Green);
    tail[3 + 3 * i] = Scale64To255(palette[i].Blue);
  }
  WriteChecked(file.get(), tail, sizeof tail, fileName);
  // The file is released from its closer before fclose, so a failing close can raise an error
  // without a second close.
  if (std::fclose(file.release()) != 0) throw EInOutError("Cannot write file \"" + fileName + "\"", errno);
}

}  // namespace velbix
