#include "formats/jpeg_memory_source.h"

#include "imaging/byte_source.h"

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

// ---- a byte source -----------------------------------------------------------------

JpegByteSource& ManagerOf(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegByteSource*>(cinfo->src); }

// Hands libjpeg the source's view from where libjpeg stands.
void ShowView(JpegByteSource& m) {
  m.pub.next_input_byte = m.source->Data();
  m.pub.bytes_in_buffer = m.source->Available();
  m.inView = true;
}

// libjpeg has used up what it was given (it calls this only then, and its
// copy of the position may not have been written back yet): the source
// moves past the view and shows the next block; at its end libjpeg gets the
// end marker.
boolean FillFromSource(j_decompress_ptr cinfo) {
  JpegByteSource& m = ManagerOf(cinfo);
  std::size_t available = 0;
  try {
    if (m.inView) m.source->MoveTo(m.source->End());
    available = m.source->Ensure(1);
  } catch (...) {
    m.failure = std::current_exception();
  }
  // Nothing with a destructor lives in this frame: error_exit may leave it.
  if (m.failure) ERREXIT(cinfo, JERR_FILE_READ);
  if (available == 0) {
    m.inView = false;
    return FillInput(cinfo);
  }
  ShowView(m);
  return TRUE;
}

void SkipInSource(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegByteSource& m = ManagerOf(cinfo);
  if (static_cast<unsigned long>(count) <= m.pub.bytes_in_buffer) {
    m.pub.next_input_byte += count;
    m.pub.bytes_in_buffer -= static_cast<std::size_t>(count);
    return;
  }
  if (!m.inView) {
    // Past the end already: libjpeg is handed the end marker again.
    FillInput(cinfo);
    return;
  }
  const std::uint64_t beyond = static_cast<std::uint64_t>(count) - m.pub.bytes_in_buffer;
  m.source->MoveTo(m.source->End());
  m.source->Skip(beyond);  // past the end leaves nothing to read
  ShowView(m);             // possibly empty: the next fill reads on from there
}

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

void InitByteSource(JpegByteSource& manager, TByteSource& source) {
  manager.source = &source;
  manager.failure = nullptr;
  manager.pub.init_source = &InitSource;
  manager.pub.fill_input_buffer = &FillFromSource;
  manager.pub.skip_input_data = &SkipInSource;
  manager.pub.resync_to_restart = &jpeg_resync_to_restart;
  manager.pub.term_source = &TermSource;
  ShowView(manager);
}

void InitScanLimit(jpeg_progress_mgr& progress) { progress.progress_monitor = &LimitScans; }

}  // namespace velbix
