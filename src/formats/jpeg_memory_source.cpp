#include "formats/jpeg_memory_source.h"

extern "C" {
#include <jerror.h>
}

namespace velbix {

namespace {

void LimitScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans)
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// Only reached past the end of the data. Like a file that ends early: libjpeg
// is handed an end-of-image marker and warns, and the missing part of the
// picture stays as libjpeg fills it.
boolean FillInput(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kFakeEOI;
  cinfo->src->bytes_in_buffer = sizeof kFakeEOI;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
    FillInput(cinfo);
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void InitMemorySource(jpeg_source_mgr& source, const std::uint8_t* data, std::size_t size) {
  source.next_input_byte = data;
  source.bytes_in_buffer = size;
  source.init_source = &InitSource;
  source.fill_input_buffer = &FillInput;
  source.skip_input_data = &SkipInput;
  source.resync_to_restart = &jpeg_resync_to_restart;
  source.term_source = &TermSource;
}

void InitScanLimit(jpeg_progress_mgr& progress) { progress.progress_monitor = &LimitScans; }

}  // namespace velbix
