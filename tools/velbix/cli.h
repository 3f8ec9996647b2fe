// The velbix command-line tool: shared pieces of its commands.
#pragma once

#include <string>
#include <vector>

namespace velbix {
class TBitmap;
}

namespace velbix::cli {

struct Command {
  const char* name;
  const char* summary;   // one line for the command list
  const char* usage;     // shown by "velbix NAME --help"
  int (*run)(const std::vector<std::string>& args);
};

// Commands of each file; main.cpp lists them in this order.
std::vector<Command> InfoCommands();     // dims, info
std::vector<Command> SaveCommands();     // convert, save, effect (when built)

// Prints "velbix: MESSAGE" on standard error and returns 1.
int Fail(const std::string& message);
// Checks and decodes an image file like the loading exports do; on failure
// prints a one-line message and returns false.
bool LoadImage(const std::string& path, TBitmap& bitmap);
// True when args is exactly {"--help"} or {"-h"}.
bool WantsHelp(const std::vector<std::string>& args);

}  // namespace velbix::cli
