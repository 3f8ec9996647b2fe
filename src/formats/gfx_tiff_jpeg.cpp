/*
 * Decodes one JPEG-compressed TIFF strip or tile with libjpeg, reading from bytes already in
 * memory. Decompressor owns the libjpeg state, the error manager, the memory source and the scan
 * limit. Every libjpeg call goes through Run, which turns a libjpeg error into EJPEG.
 * DecodeTiffJpeg feeds the optional tables and then the chunk, checks the header against the
 * caller's shape, and writes rows straight into dest.
 */
#include "formats/gfx_tiff_jpeg.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h wants FILE and size_t declared first

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "formats/gfx_jpeg.h"
#include "formats/jpeg_error_manager.h"
#include "formats/jpeg_memory_source.h"
#include "imaging/errors.h"
#include "imaging/memory.h"

namespace velbix {

namespace {

using jpegsupport::ErrorManager;
using jpegsupport::InitErrorManager;

class Decompressor {
 public:
  Decompressor() {
    // The error manager is installed before jpeg_create_decompress, because creation itself can
    // raise a libjpeg error.
    info_.err = InitErrorManager(err_);
    InitMemorySource(source_, nullptr, 0);
    InitScanLimit(progress_);
    try {
      Run([this] {
        jpeg_create_decompress(&info_);
        info_.mem->max_memory_to_use = static_cast<long>(kMaxBufferBytes);
        info_.src = &source_;
        info_.progress = &progress_;
      });
    } catch (...) {
      // A throwing constructor never reaches the destructor, so the partly built state is released
      // here.
      jpeg_destroy_decompress(&info_);
      throw;
    }
  }
  ~Decompressor() { jpeg_destroy_decompress(&info_); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct& Info() { return info_; }
  void Feed(const std::uint8_t* data, std::size_t count) {
    source_.next_input_byte = data;
    source_.bytes_in_buffer = count;
  }
  template <typename Step>
  void Run(Step step) {
    // RunGuarded returns false after error_exit has longjmped back; err_.code then holds libjpeg's
    // message code.
    if (!jpegsupport::RunGuarded(err_, step)) throw EJPEG(err_.code);
  }

 private:
  ErrorManager err_{};
  jpeg_decompress_struct info_{};
  jpeg_source_mgr source_{};
  jpeg_progress_mgr progress_{};
};

const char* const kErrJpeg = "TIFF: Unsupported JPEG data";

}  // namespace

void DecodeTiffJpeg(const std::uint8_t* tables, std::size_t tablesCount, const std::uint8_t* data,
                    std::size_t count, TTIFFJpegColour colour, std::size_t width, std::size_t rows,
                    std::size_t components, std::uint8_t* dest) {
  Decompressor d;
  jpeg_decompress_struct& ci = d.Info();
  if (tablesCount > 0) {
    d.Feed(tables, tablesCount);
    // With FALSE, a tables-only stream is accepted; the tables it loads stay in ci for the chunk
    // read next.
    d.Run([&ci] { jpeg_read_header(&ci, FALSE); });
  }
  d.Feed(data, count);
  int header = 0;
  d.Run([&ci, &header] { header = jpeg_read_header(&ci, TRUE); });
  if (header != JPEG_HEADER_OK) throw EGraphicFormat(kErrJpeg);
  // The photometric interpretation, not markers, says what the samples are:
  // RGB chunks carry no marker that would keep libjpeg from taking them for
  // YCbCr.
  const int want = colour == TTIFFJpegColour::Grey ? 1 : 3;
  if (ci.num_components != want || ci.data_precision != 8) throw EGraphicFormat(kErrJpeg);
  ci.jpeg_color_space = colour == TTIFFJpegColour::Grey ? JCS_GRAYSCALE
                        : colour == TTIFFJpegColour::RGB ? JCS_RGB
                                                         : JCS_YCbCr;
  ci.out_color_space = colour == TTIFFJpegColour::Grey ? JCS_GRAYSCALE : JCS_RGB;
  d.Run([&ci] { jpeg_start_decompress(&ci); });
  // The picture may be taller than rows, as with a padded last strip; only the first rows are
  // read.
  if (ci.output_width != width || ci.output_height < rows ||
      static_cast<std::size_t>(ci.output_components) != components)
    throw EGraphicFormat(kErrJpeg);
  const std::size_t rowBytes = width * components;
  d.Run([&ci, dest, rows, rowBytes] {
    while (ci.output_scanline < rows) {
      // For example, width 10 with 3 components puts scanline 2 at dest + 60.
      JSAMPROW row = dest + static_cast<std::size_t>(ci.output_scanline) * rowBytes;
      jpeg_read_scanlines(&ci, &row, 1);
    }
    // Aborting instead of finishing avoids libjpeg's error for scanlines left unread.
    jpeg_abort_decompress(&ci);
  });
}

}  // namespace velbix
