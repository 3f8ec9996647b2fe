// velbix: inspect and convert images from the shell with the library's readers
// and writers.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "velbix_portable.h"

namespace {

using velbix::cli::Command;

// The info commands come first, so they are listed first in the usage. If a name were in both
// lists, Run would use the info one.
std::vector<Command> AllCommands() {
  std::vector<Command> all = velbix::cli::InfoCommands();
  for (const Command& c : velbix::cli::SaveCommands()) all.push_back(c);
  return all;
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: velbix [-q|-v] COMMAND [OPTIONS] [--] ARGS...\n\nCommands:\n");
  for (const Command& c : AllCommands()) std::fprintf(out, "  %-9s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\nOptions of every command:\n"
               "  -q, --quiet     print only errors (no progress bar, no summary)\n"
               "  -v, --verbose   say what is done, file by file\n"
               "  --              end of options: the arguments after it are files\n"
               "  -               as a file: standard input (with --from EXT) or standard\n"
               "                  output (with --to EXT)\n"
               "  -h, --help      the arguments of a command\n"
               "  --version       the library's version\n"
               "\nExit status:\n"
               "  0    success\n"
               "  1    a file could not be read or written (the message names it)\n"
               "  2    wrong command line\n"
               "  130  interrupted (Ctrl-C); 143 terminated (SIGTERM); 129 hung up;\n"
               "       141 standard output closed by its reader (SIGPIPE)\n"
               "\nRun 'velbix COMMAND --help' for the arguments of a command.\n");
}

// Only -q and -v are accepted before the command name; the first other word is taken as the
// command. The return value is the process's exit status.
int Run(std::vector<std::string> args) {
  // Options before the command.
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    if (args[at] == "-q" || args[at] == "--quiet") {
      velbix::cli::Output().quiet = true;
    } else if (args[at] == "-v" || args[at] == "--verbose") {
      velbix::cli::Output().verbose = true;
    } else {
      break;
    }
  }
  // A command line of only -q or -v, or no arguments at all, prints the usage to standard error as
  // a usage error.
  if (at >= args.size()) {
    PrintUsage(stderr);
    return velbix::cli::kExitUsage;
  }
  const std::string name = args[at];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(stdout);
    return velbix::cli::kExitOk;
  }
  if (name == "--version") {
    std::printf("velbix %s\n", VXGetVersion());
    return velbix::cli::kExitOk;
  }
  // The arguments after the command name, without it, are what the command's run receives.
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  for (const Command& c : AllCommands()) {
    if (name != c.name) continue;
    // Looks for --help anywhere before "--", so "velbix CMD a.png --help" prints the usage instead
    // of running.
    for (const std::string& a : rest) {
      if (a == "--") break;  // a file named --help after it is a file
      if (a == "--help" || a == "-h") {
        std::printf("%s", c.usage.c_str());
        return velbix::cli::kExitOk;
      }
    }
    // An exception escaping a command becomes an error message and a failure status instead of
    // ending the process.
    try {
      return c.run(rest);
    } catch (const std::exception& e) {
      return velbix::cli::Fail(velbix::cli::Describe(e));
    }
  }
  // This is reached only when no command has the given name.
  return velbix::cli::UsageError("unknown command '" + name + "' (see 'velbix --help')");
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks the watched signals here, before any other thread starts, so every later thread
  // inherits the mask and only the signal thread receives them.
  velbix::cli::WatchSignals();
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
  // Exit flushes standard output and turns a success into a failure if that flush fails. It does
  // not return.
  velbix::cli::Exit(status);
}
