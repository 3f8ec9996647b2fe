// The libjpeg source manager shared by the JPEG readers: compressed bytes
// held in memory, and a limit on the number of scans a file may have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h wants FILE and size_t declared first

extern "C" {
#include <jpeglib.h>
}

namespace velbix {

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

// Sets `progress` to stop decompression with JERR_BAD_PROGRESSION once the
// input passes kMaxJpegScans scans.
void InitScanLimit(jpeg_progress_mgr& progress);

}  // namespace velbix
