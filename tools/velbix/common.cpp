// Messages, the command line, sources and decoding: what every command uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GIFImage/GIFBase.h"
#include "Velbix/pipeline.h"
#include "cli.h"
#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "formats/gfx_jpeg.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"

namespace velbix::cli {

// One Verbosity shared by the whole process, built on first call. ParseArgs sets its flags and
// Note reads `quiet`.
Verbosity& Output() {
  static Verbosity v;
  return v;
}

// Every message goes to standard error as one line, prefixed with "velbix: ".
void PrintError(const std::string& message) { std::fprintf(stderr, "velbix: %s\n", message.c_str()); }

// Prints the message and returns kExitFailed, so a command can end with `return Fail(...)`.
int Fail(const std::string& message) {
  PrintError(message);
  return kExitFailed;
}

int UsageError(const std::string& message) {
  PrintError(message);
  return kExitUsage;
}

// Only notes are silenced by -q or --quiet. Errors sent through PrintError always print.
void Note(const std::string& message) {
  if (!Output().quiet) PrintError(message);
}

// ---- the command line --------------------------------------------------------

bool ParsedArgs::Has(const std::string& name) const {
  // A linear scan that is true if the option was given at least once.
  for (const auto& [n, v] : options)
    if (n == name) return true;
  return false;
}

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
  std::optional<std::string> value;
  // The last occurrence wins, so "--size 3 --size 5" gives "5". A flag with no value yields "",
  // not nullopt.
  for (const auto& [n, v] : options)
    if (n == name) value = v;
  return value;
}

// Makes one pass over args and prints its own error before returning nullopt. Options are stored
// under their long name when the spec has one, so "-o x" and "--output x" land under the same key.
std::optional<ParsedArgs> ParseArgs(const std::string& command, const std::vector<std::string>& args,
                                    const std::vector<OptionSpec>& specs) {
  ParsedArgs parsed;
  const std::string hint = " (see 'velbix " + command + " --help')";
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A negative number is an argument (gamma -1), not an option.
    const bool negativeNumber = a.size() >= 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
    // The lone "-" (standard input) is shorter than two characters and so is kept as a positional
    // argument.
    if (optionsEnded || a.size() < 2 || a[0] != '-' || negativeNumber) {
      parsed.positional.push_back(a);
      continue;
    }
    // The "--" marker itself is dropped. Everything after it is positional.
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // Quiet and verbose are handled here, not through specs, so every command accepts them and
    // neither ever appears in options.
    if (a == "-q" || a == "--quiet") {
      Output().quiet = true;
      continue;
    }
    if (a == "-v" || a == "--verbose") {
      Output().verbose = true;
      continue;
    }
    // --name=value
    std::string name = a;
    std::optional<std::string> inlineValue;
    // Only long forms split at the first '=': "--name=a=b" gives value "a=b". A short "-s=3" stays
    // whole and is unknown unless a spec names it so.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      inlineValue = a.substr(a.find('=') + 1);
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if ((s.shortName && name == s.shortName) || (s.longName && name == s.longName)) spec = &s;
    if (!spec) {
      PrintError("unknown option '" + a + "'" + hint + "; a file name starting with '-' goes after '--'");
      return std::nullopt;
    }
    const std::string key = spec->longName ? spec->longName : spec->shortName;
    if (!spec->takesValue) {
      if (inlineValue) {
        PrintError(key + " takes no value" + hint);
        return std::nullopt;
      }
      parsed.options.emplace_back(key, "");
      continue;
    }
    // A separate value is taken from the next argument even when it starts with '-', as in
    // "--gamma -1".
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        PrintError(key + " needs a value" + hint);
        return std::nullopt;
      }
      // The pre-increment consumes the value so the loop does not read it again as an argument.
      inlineValue = args[++i];
    }
    parsed.options.emplace_back(key, *inlineValue);
  }
  return parsed;
}

// The whole string must be a decimal int32. "12x", " 12" and "+5" fail, "-7" passes, and
// "3000000000" fails as out of range.
std::optional<std::int32_t> ParseInt(const std::string& s) {
  std::int32_t v = 0;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || s.empty()) return std::nullopt;
  return v;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// "PNG" gives ".png" and ".Jpg" gives ".jpg". An empty extension becomes ".".
std::string NormalExtension(std::string ext) {
  if (ext.empty() || ext[0] != '.') ext = "." + ext;
  return LowerAscii(std::move(ext));
}

// ---- files ------------------------------------------------------------------

namespace {

// "a/b.png" gives "a", "b.png" gives "." and "/x" gives "/". A trailing slash, as in "dir/", gives
// "dir".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string DisplayName(const std::string& name) { return name == "-" ? "standard input" : name; }

// An empty result means the file can be read. Any message starts with the path, which Decode
// relies on. Opening the file checks read permission, and the descriptor is closed at once.
std::string SourceProblem(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return path + ": is a folder, not a picture file";
  if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

// Checks that the folder exists, is a folder, and allows writing and entering. A target that does
// not exist yet is fine; only a target that is a folder is refused.
std::string DestinationProblem(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return path + ": folder " + folder + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return path + ": " + folder + " is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return path + ": cannot write in folder " + folder + ": " + std::strerror(errno);
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path + ": is a folder";
  return {};
}

// Tests run in order and the first match wins. Any other exception falls back to its own what()
// text.
std::string Describe(const std::exception& error) {
  if (dynamic_cast<const EReadError*>(&error)) return "damaged or truncated file: the data ends too early";
  if (dynamic_cast<const EWriteError*>(&error)) return "the data could not be written";
  if (dynamic_cast<const EOutOfMemory*>(&error)) return "the picture is too large to hold in memory";
  if (const auto* jpeg = dynamic_cast<const EJPEG*>(&error))
    return "damaged or unsupported JPEG data (libjpeg error " + std::to_string(jpeg->Code()) + ")";
  if (const auto* io = dynamic_cast<const EInOutError*>(&error)) {
    std::string text = io->what();
    // The system error text is added only for positive codes.
    if (io->ErrorCode() > 0) text += std::string(": ") + std::strerror(io->ErrorCode());
    return text;
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "out of memory";
  return error.what();
}

// Empty when --from is absent or names a format that can be read.
std::string ReadableFromProblem(const std::optional<std::string>& fromExt) {
  if (!fromExt) return {};
  const TImageFormat* row = FindImageFormat(NormalExtension(*fromExt));
  if (row && row->read) return {};
  return "--from: cannot read '" + NormalExtension(*fromExt) + "' files (readable: " + ReadableExtensions() + ")";
}

std::optional<Source> OpenSource(const std::string& name, const std::optional<std::string>& fromExt,
                                 std::string& error) {
  // A named file is used where it is, with name and path the same.
  if (name != "-") return Source{name, name, fromExt, {}, {}};
  if (!fromExt) {
    error = "standard input needs --from EXT to name its format";
    return std::nullopt;
  }
  // Standard input is copied into a private file whose name ends in the --from extension, so later
  // steps treat it like any file. The name stays "-" so messages say "standard input".
  Source source{name, PrivateFile("stdin" + NormalExtension(*fromExt)), fromExt, {}, {}};
  std::FILE* out = std::fopen(source.path.c_str(), "wb");
  if (!out) {
    error = source.path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // A read of zero means end of input. Interrupted reads are retried.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("standard input: ") + std::strerror(errno);
      ok = false;
      break;
    }
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      error = source.path + ": " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  // fclose runs on every path. Its failure is reported only when nothing failed earlier, so the
  // first error text is kept.
  if (std::fclose(out) != 0 && ok) {
    error = source.path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) return std::nullopt;
  return source;
}

namespace {

// The first bytes of a file, as many as the signatures need.
std::vector<std::uint8_t> Head(const std::string& path) {
  // Returns up to kSignatureBytes: fewer for a short file, none if the file cannot be opened.
  std::vector<std::uint8_t> head(kSignatureBytes);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t got = 0;
  while (fd >= 0 && got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  head.resize(got);
  return head;
}

// Whether files of `format` carry a mark at their start (one of its rows
// lists a signature): a file named so that lacks it is not what its name says.
bool Marked(TFormatId format) {
  // Only the first signature of each row is looked at. Any row with this id and a non-empty first
  // signature counts.
  for (const TImageFormat& f : ImageFormats())
    if (f.id == format && !f.signatures[0].bytes.empty()) return true;
  return false;
}

// The extension of the last part of a path, in lower case ("" for none).
std::string NameExtension(const std::string& path) {
  // Only the last part of the path is used, so a dot in a folder name such as "my.dir/file" is not
  // taken as an extension.
  const std::size_t slash = path.find_last_of('/');
  return LowerExtension(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool LooksReadable(const std::string& path) {
  const TImageFormat* byName = FindImageFormat(NameExtension(path));
  // The name alone is enough if its extension is readable. Otherwise the content must match a
  // signature.
  return (byName && byName->read) || FormatOfContent(Head(path)) != nullptr;
}

bool Decode(Source& source, TBitmap& bitmap, std::string& error) {
  const std::string shown = DisplayName(source.name);
  // SourceProblem's text begins with source.path. Cutting that prefix and putting the shown name
  // in front turns a stdin copy's message into "standard input: ...".
  if (std::string problem = SourceProblem(source.path); !problem.empty()) {
    // Messages name the file as the user gave it.
    error = shown + problem.substr(source.path.size());
    return false;
  }
  // Clearing the note keeps a reused Source from carrying an old one. A format from --from is used
  // without checking the content.
  source.note.clear();
  if (source.from) {
    source.format = NormalExtension(*source.from);
  } else {
    const std::string extension = NameExtension(source.path);
    const TImageFormat* byName = FindImageFormat(extension);
    const TImageFormat* byContent = FormatOfContent(Head(source.path));
    const bool nameReads = byName && byName->read;
    // Content wins when the name is not readable, or when it names a different format that has a
    // signature. "a.png" holding JPEG bytes is read as JPEG with a note. If the name's format
    // carries no signature, the name is kept.
    if (byContent && (!nameReads || (byContent->id != byName->id && Marked(byName->id)))) {
      source.format = std::string(byContent->extension);
      source.note = shown + ": read as " + std::string(byContent->name) + " by its content " +
                    (nameReads ? "(its name says " + std::string(byName->name) + ")"
                     : extension.empty() ? std::string("(its name has no extension)")
                                         : "(its name's '" + extension + "' is no readable format)");
    } else if (byName && byName->accepted) {
      source.format = extension;  // ".rle": accepted, read by nothing
    } else {
      error = shown + ": unsupported file format '" + extension + "' (readable: " + ReadableExtensions() + ")";
      return false;
    }
  }
  try {
    // Errors in starting the library or loading arrive as exceptions and become text through
    // Describe.
    EnsureLibraryStarted();
    // A made-up name "picture" plus the extension picks the loader, so the real path's name does
    // not decide the format.
    LoadGraphicFile(bitmap, source.path, "picture" + source.format);
  } catch (const std::exception& e) {
    error = shown + ": " + Describe(e);
    return false;
  }
  // A load that throws nothing but leaves the bitmap empty still counts as a failure.
  if (bitmap.Empty()) {
    error = shown + ": no picture could be decoded";
    return false;
  }
  return true;
}

}  // namespace velbix::cli
