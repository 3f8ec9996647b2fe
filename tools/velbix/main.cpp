// velbix: inspect and convert images from the shell with the library's readers
// and writers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Velbix/pipeline.h"
#include "velbix.h"
#include "cli.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix::cli {

int Fail(const std::string& message) {
  std::fprintf(stderr, "velbix: %s\n", message.c_str());
  return 1;
}

bool WantsHelp(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--help" || a == "-h") return true;
  return false;
}

bool LoadImage(const std::string& path, TBitmap& bitmap) {
  if (!FileExists(path)) {
    Fail(path + ": no such file");
    return false;
  }
  if (!IsSupportedImageFile(path)) {
    Fail(path + ": unsupported file format (readable: .bmp .jpg .gif .pcx .tga .wmf .pcd .tif)");
    return false;
  }
  try {
    EnsureLibraryStarted();
    LoadGraphicFile(bitmap, path);
  } catch (const std::exception& e) {
    Fail(path + ": " + e.what());
    return false;
  }
  if (bitmap.Empty()) {
    Fail(path + ": no picture could be decoded");
    return false;
  }
  return true;
}

}  // namespace velbix::cli

namespace {

using velbix::cli::Command;

std::vector<Command> AllCommands() {
  std::vector<Command> all = velbix::cli::InfoCommands();
  for (const Command& c : velbix::cli::SaveCommands()) all.push_back(c);
  return all;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: velbix COMMAND [ARGS...]\n\nCommands:\n");
  for (const Command& c : AllCommands()) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
  std::fprintf(out, "\nRun 'velbix COMMAND --help' for the arguments of a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 1;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("velbix %d.%d.%d\n", VELBIX_VERSION_MAJOR, VELBIX_VERSION_MINOR, VELBIX_VERSION_PATCH);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : AllCommands()) {
    if (name != c.name) continue;
    if (velbix::cli::WantsHelp(args)) {
      std::printf("%s", c.usage);
      return 0;
    }
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      return velbix::cli::Fail(e.what());
    }
  }
  return velbix::cli::Fail("unknown command '" + name + "' (see 'velbix --help')");
}
