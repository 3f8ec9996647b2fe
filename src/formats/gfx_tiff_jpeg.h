// JPEG-compressed strips and tiles of TIFF files (compression 7), decoded
// through libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velbix {

// The colour space the file's photometric interpretation gives the JPEG data.
enum class TTIFFJpegColour { Grey, RGB, YCbCr };

// Decodes one strip or tile: `tables` (the JPEGTables field, may be empty)
// holds the quantisation and Huffman tables that abbreviated chunks leave
// out. The picture must be `width` pixels wide with `components` samples per
// pixel (1 grey, 3 RGB; YCbCr data arrives converted to RGB), and at least
// `rows` rows tall; its first `rows` rows are written to `dest`, packed.
// Anything else raises EGraphicFormat; libjpeg's own errors raise EJPEG.
void DecodeTiffJpeg(const std::uint8_t* tables, std::size_t tablesCount, const std::uint8_t* data,
                    std::size_t count, TTIFFJpegColour colour, std::size_t width, std::size_t rows,
                    std::size_t components, std::uint8_t* dest);

}  // namespace velbix
