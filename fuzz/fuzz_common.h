// Shared by the fuzz targets: run a reader on fuzz input.
//
// The first byte of every input picks where the reader takes the rest from,
// so that both ways in are fuzzed: an odd byte a file opened by name (the
// way the loading exports read), an even one memory. The rest is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velbix {
class TBitmap;
}

namespace velbix::fuzz {

// Picture budget of the fuzz runs: small enough that a tiny input claiming a
// large picture is refused at once and per-pixel work stays quick under the
// sanitizers, large enough for every reader's paths (strips, tiles, frames).
inline constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 16;

// Sets the budget and the library's start-up state; called by the entry below.
void Setup();

// Whether a target also runs the pipeline's next step (the decoded picture
// written as BMP). A target whose pictures all take the same way through
// the writer can leave it to the others.
enum class NextStep { WriteBmp, None };

// Where an input's file comes from.
enum class Source { Memory, File };
struct Input {
  Source source;
  const std::uint8_t* data;  // the file's bytes: the input after its first byte
  std::size_t size;
};
Input SplitInput(const std::uint8_t* data, std::size_t size);

// A file name of this process's own for inputs of `extension` that ask
// for a file (removed when the process ends).
const std::string& ScratchFile(const std::string& extension);

// Loads the input's file through the load dispatcher, from memory or from a
// file named with `extension`, as the input picks; exceptions leave.
void LoadInput(TBitmap& bitmap, const Input& input, const std::string& extension);

// Runs the load dispatcher's reader for `extension` on the input (split
// and loaded as LoadInput does); library exceptions are expected and
// swallowed, anything else (crash, leak, sanitizer report) is a finding.
void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension,
                           NextStep next = NextStep::WriteBmp);

}  // namespace velbix::fuzz
