#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "Velbix/pipeline.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "imaging/errors.h"
#include "imaging/memory.h"
#include "imaging/stream.h"
#include "platform/portable/portable_state.h"

namespace velbix::fuzz {

void Setup() {
  static const bool done = [] {
    EnsureLibraryStarted();
    SetMetafileLoader(&platform::LoadMetafileFromBytes);
    SetMaxPixels(kFuzzMaxPixels);
    return true;
  }();
  (void)done;
}

Input SplitInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {Source::Memory, data, 0};
  return {(data[0] & 1) ? Source::File : Source::Memory, data + 1, size - 1};
}

namespace {

// One file per process and extension, written anew for every input that asks
// for a file; removed when the process ends.
struct ScratchFiles {
  std::vector<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  const std::string& For(const std::string& extension) {
    for (const std::string& p : paths)
      if (p.size() >= extension.size() && p.compare(p.size() - extension.size(), extension.size(), extension) == 0)
        return p;
    const char* dir = std::getenv("TMPDIR");
    paths.push_back(std::string(dir && *dir ? dir : "/tmp") + "/velbix-fuzz-" + std::to_string(::getpid()) +
                    extension);
    return paths.back();
  }
};

ScratchFiles& Files() {
  static ScratchFiles files;
  return files;
}

}  // namespace

const std::string& ScratchFile(const std::string& extension) { return Files().For(extension); }

void LoadInput(TBitmap& bitmap, const Input& input, const std::string& extension) {
  if (input.source == Source::Memory) {
    LoadGraphicFromMemory(bitmap, extension, input.data, input.size);
    return;
  }
  const std::string& path = ScratchFile(extension);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (input.size && std::fwrite(input.data, 1, input.size, f) != input.size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  LoadGraphicFile(bitmap, path);
}

void LoadThroughDispatcher(const std::uint8_t* data, std::size_t size, const std::string& extension, NextStep next) {
  Setup();
  try {
    TBitmap bitmap;
    LoadInput(bitmap, SplitInput(data, size), extension);
    if (next == NextStep::WriteBmp && !bitmap.Empty()) {
      // The pipeline's next step, on whatever was decoded. One stream for
      // all inputs: cleared, it keeps its capacity, so an input's cost is
      // the writer's and not fresh pages for its whole output every time.
      static TMemoryStream out;
      out.Clear();
      bitmap.SaveToStream(out);
    }
  } catch (const velbix::Exception&) {
  }
}

}  // namespace velbix::fuzz
