// The libjpeg source managers shared by the JPEG readers (compressed bytes
// held in memory, or read from a byte source as libjpeg asks for them), and
// a limit on the number of scans a file may have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h wants FILE and size_t declared first
#include <exception>

extern "C" {
#include <jpeglib.h>
}

namespace velbix {

class TByteSource;

// No encoder writes more than a few dozen scans. Files with thousands of
// (nearly empty) scans make every decoder walk the whole coefficient buffer
// once per scan: minutes of work for a few kilobytes of input.
constexpr int kMaxJpegScans = 500;

// Sets `source` to hand libjpeg the `size` bytes at `data` (which must stay
// alive while it decodes; they may be replaced later through
// next_input_byte and bytes_in_buffer). Past the end libjpeg gets an
// end-of-image marker and a warning, as for a file that ends early, and a
// skip past the end lands there too.
void InitMemorySource(jpeg_source_mgr& source, const std::uint8_t* data, std::size_t size);

// A source manager over a byte source: libjpeg reads the source's view in
// place (all of it for bytes in memory) and moves it on as it needs more,
// so a file is read a block at a time and never held whole. The end of the
// source is handled as for bytes in memory. A read that fails ends
// decoding with JERR_FILE_READ; its exception is kept in `failure` for the
// caller to raise once libjpeg has returned.
struct JpegByteSource {
  jpeg_source_mgr pub;  // first member: libjpeg hands back a pointer to it
  TByteSource* source = nullptr;
  bool inView = false;  // pub's bytes are the source's view (not the end marker)
  std::exception_ptr failure;
};

// Sets `manager` to hand libjpeg the bytes of `source` from its position on
// (the source must stay alive while libjpeg decodes).
void InitByteSource(JpegByteSource& manager, TByteSource& source);

// Sets `progress` to stop decompression with JERR_BAD_PROGRESSION once the
// input passes kMaxJpegScans scans.
void InitScanLimit(jpeg_progress_mgr& progress);

}  // namespace velbix
