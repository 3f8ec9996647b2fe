// The velbix command-line tool: shared pieces of its commands.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velbix {
class TBitmap;
}

namespace velbix::cli {

// Exit statuses, listed by 'velbix --help'.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written
inline constexpr int kExitUsage = 2;   // the command line is wrong
// A signal ends the tool with 128 + its number: 129 SIGHUP, 130 SIGINT, 143 SIGTERM.

struct Command {
  const char* name;
  const char* summary;  // one line for the command list
  std::string usage;   // shown by "velbix NAME --help"
  int (*run)(const std::vector<std::string>& args);
};

// Commands of each file; main.cpp lists them in this order.
std::vector<Command> InfoCommands();  // dims, info
std::vector<Command> SaveCommands();  // convert, save, effect

// -q and -v, given before the command or among its options.
struct Verbosity {
  bool quiet = false;
  bool verbose = false;
};
Verbosity& Output();

// Prints "velbix: MESSAGE" on standard error; Fail returns kExitFailed,
// UsageError kExitUsage.
void PrintError(const std::string& message);
int Fail(const std::string& message);
int UsageError(const std::string& message);
// "velbix: MESSAGE" on standard error unless -q.
void Note(const std::string& message);

// ---- the command line --------------------------------------------------------

// Options of one command. Every command knows -q, -v, -h/--help and "--";
// "-" alone is a file name (standard input or output).
struct OptionSpec {
  const char* shortName;  // "-n", or nullptr
  const char* longName;   // "--no-clobber", or nullptr
  bool takesValue;
};
struct ParsedArgs {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // long name (or short without one), value
  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;  // the last one given
};
// Parses `args` against `specs`; on a wrong option prints the reason and
// returns nullopt (the command then exits with kExitUsage).
std::optional<ParsedArgs> ParseArgs(const std::string& command, const std::vector<std::string>& args,
                                    const std::vector<OptionSpec>& specs);

std::optional<std::int32_t> ParseInt(const std::string& s);
// A JSON string of `s` (quotes, backslashes and control bytes escaped).
std::string JsonString(const std::string& s);
// "EXT" or ".EXT" -> ".ext"
std::string NormalExtension(std::string ext);

// ---- files ------------------------------------------------------------------

// Why `path` cannot be read as a picture file ("" when it can be tried):
// missing, a folder, not a regular file, unreadable (with the system's reason).
std::string SourceProblem(const std::string& path);
// Why nothing can be written at `path` ("" when it can be tried): its folder
// is missing, no folder, or not writable (with the system's reason), or the
// name is a folder.
std::string DestinationProblem(const std::string& path);
// A library error in English, for messages (the library's own texts are
// partly German).
std::string Describe(const std::exception& error);

// --from EXT checked: "" when the table reads EXT, else the usage message.
std::string ReadableFromProblem(const std::optional<std::string>& fromExt);

// A picture source: a file, or "-" for standard input (copied to a private
// temporary file first).
struct Source {
  std::string name;    // as given, for messages ("-" shows as "standard input")
  std::string path;    // what the readers open
  std::optional<std::string> from;  // --from: the format whatever name and content say
  // Set by Decode: the extension whose reader read it, and for -v the line
  // that says why it is not the one the name gives ("" when it is).
  std::string format;
  std::string note;
};
// Resolves `name`; on failure returns nullopt and sets `error`.
std::optional<Source> OpenSource(const std::string& name, const std::optional<std::string>& fromExt,
                                 std::string& error);
// Chooses the reader of `source` and decodes it into `bitmap`: --from when
// given, else the file's content when it carries the mark of another format
// than its name says (or the name says no readable format), else its name.
// On failure returns false and sets `error` to a one-line message naming the
// file.
bool Decode(Source& source, TBitmap& bitmap, std::string& error);
std::string DisplayName(const std::string& name);
// Whether the file at `path` looks like a picture the tool reads: a readable
// extension, or the mark of a readable format at its start.
bool LooksReadable(const std::string& path);

// ---- interruption ------------------------------------------------------------

// Blocks SIGINT, SIGTERM, SIGHUP and SIGPIPE in the calling thread (so in
// every thread it starts afterwards) and lets one thread of its own wait for
// them. On a signal the tool lets the files being written finish (each is
// either complete or gone), removes its own temporary files and ends with
// 128 + the signal's number; a second signal ends it at once.
void WatchSignals();
// Held while the library writes a file that is not the tool's own temporary.
// When a signal has come, the constructor does not return (the tool is
// ending), except in a batch: there the scope is Cancelled() and nothing may
// be written.
class WriteScope {
 public:
  WriteScope();
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  bool Cancelled() const { return cancelled_; }

 private:
  bool cancelled_ = false;
};
// Held by a batch from before its first file to after its summary: on a
// signal the tool waits for the scope to end (the workers stop taking files
// and finish the ones they write, the summary and the --json report are
// printed) before it ends. When a signal has come, the constructor does not
// return.
class BatchScope {
 public:
  BatchScope();
  ~BatchScope();  // flushes standard output and error first
  BatchScope(const BatchScope&) = delete;
  BatchScope& operator=(const BatchScope&) = delete;
};
// Standard output was closed by its reader (a write failed with EPIPE): the
// tool ends as SIGPIPE ends it, 141, with its temporary files removed.
[[noreturn]] void OutputClosed();
// True once a signal has come; workers stop taking new files.
bool Interrupted();
// Flushes standard output: false when it failed (the first failure's reason
// is kept for Exit); when its reader has gone, ends as SIGPIPE does.
bool FlushOutput();
// Ends the process with `status`, unless a signal is being handled (then its
// status wins).
[[noreturn]] void Exit(int status);
// A name in the tool's private temporary folder (made on first use, removed
// at exit and on a signal).
std::string PrivateFile(const std::string& name);
void RemovePrivateFiles();
// Tells the signal thread that a progress bar is on the terminal, so that its
// message starts on a clean line.
void SetBarShown(bool shown);

// Number of CPUs this process may run on (its affinity mask).
unsigned UsableCpus();

}  // namespace velbix::cli
