// Shared by the fuzz targets: run a reader on fuzz input, from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Runs the load dispatcher's reader for `extension` on the input held in
// memory (no file is written); library exceptions are expected and
// swallowed, anything else (crash, leak, sanitizer report) is a finding.
void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension,
                           NextStep next = NextStep::WriteBmp);

}  // namespace velbix::fuzz
