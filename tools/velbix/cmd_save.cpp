// convert, save and effect (being built).
#include "cli.h"

namespace velbix::cli {
std::vector<Command> SaveCommands() { return {}; }
}  // namespace velbix::cli
