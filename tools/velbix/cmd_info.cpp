// dims and info.
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli.h"
#include "file_facts.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

namespace velbix::cli {

namespace {

// The only option of its own that dims takes; -q, -v, -h/--help and "--" are known to every
// command through ParseArgs.
const std::vector<OptionSpec> kFromOption = {{nullptr, "--from", true}};

// The -v line of a file read by its content rather than its name.
void NoteFormat(const Source& source) {
  // Silent unless -v was given and Decode left a note, which it does only when the reader chosen
  // differs from the one the file's name gives.
  if (Output().verbose && !source.note.empty()) Note(source.note);
}

// The checks run in a fixed order (arguments, --from, opening, decoding), so a wrong command line
// exits with kExitUsage before any file is touched. The size printed is the decoded picture's, not
// the one stored in the header.
int Dims(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("dims", args, kFromOption);
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 1) return UsageError("dims takes one FILE (see 'velbix dims --help')");
  if (std::string problem = ReadableFromProblem(parsed->Value("--from")); !problem.empty()) return UsageError(problem);
  std::string error;
  auto source = OpenSource(parsed->positional[0], parsed->Value("--from"), error);
  // Standard input without --from is a command-line mistake and gives status 2; any other source
  // that cannot be opened gives status 1. For example, "velbix dims -" exits 2, while a missing
  // "a.png" exits 1.
  if (!source) return parsed->positional[0] == "-" && !parsed->Value("--from") ? UsageError(error) : Fail(error);
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Fail(error);
  NoteFormat(*source);
  std::printf("%d %d\n", bitmap.Width(), bitmap.Height());
  return kExitOk;
}

// Singular only for 1: Bits(1) gives "1 bit per pixel", Bits(24) gives "24 bits per pixel".
std::string Bits(int bits) { return std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel"); }

// Builds the header part of an info line. A bitsPerPixel of 0 or less reads as "vector", and the
// compression "none" reads as "uncompressed". For example, a 24-bit file without compression or
// palette gives "file: 24 bits per pixel, uncompressed, 0 palette entries".
std::string FactsText(const FileFacts& f) {
  if (!f.known) return "file: header not understood";
  std::string text = "file: " + (f.bitsPerPixel > 0 ? Bits(f.bitsPerPixel) : std::string("vector")) + ", " +
                     (f.compression == "none" ? std::string("uncompressed") : f.compression) + ", " +
                     std::to_string(f.paletteEntries) + " palette entries";
  // The frame count is shown only for GIF files, which can hold several frames.
  if (f.format == "GIF") text += ", " + std::to_string(f.frames) + (f.frames == 1 ? " frame" : " frames");
  if (!f.detail.empty()) text += " (" + f.detail + ")";
  return text;
}

// The top-level width and height come from the decoded bitmap, while "stored" holds what the
// header says; the two can differ. "stored" is null when the header was not understood, but
// "decoded" is always present.
std::string FactsJson(const std::string& name, const FileFacts& f, const TBitmap& bitmap) {
  std::string json = "{\"file\": " + JsonString(name) + ", \"format\": " + JsonString(f.format);
  json += ", \"width\": " + std::to_string(bitmap.Width()) + ", \"height\": " + std::to_string(bitmap.Height());
  json += ", \"stored\": ";
  if (!f.known) {
    json += "null";
  } else {
    json += "{\"width\": " + std::to_string(f.width) + ", \"height\": " + std::to_string(f.height) +
            ", \"bits_per_pixel\": " + std::to_string(f.bitsPerPixel) +
            ", \"compression\": " + JsonString(f.compression) +
            ", \"palette_entries\": " + std::to_string(f.paletteEntries);
    // As in the text form, frames appear only for GIF, so other formats have the same keys as each
    // other.
    if (f.format == "GIF") json += ", \"frames\": " + std::to_string(f.frames);
    json += ", \"detail\": " + JsonString(f.detail) + "}";
  }
  json += ", \"decoded\": {\"bits_per_pixel\": " + std::to_string(bitmap.BitsPerPixel()) +
          ", \"palette_entries\": " + std::to_string(bitmap.Palette().size()) + "}}";
  return json;
}

// A file that could not be described: its name and the message, without the
// name the message starts with.
std::string ErrorJson(const std::string& name, const std::string& message) {
  // rfind(prefix, 0) == 0 is a starts-with test. For a name "a.png" and the message "a.png: cannot
  // read", the reason becomes "cannot read", because the object already carries the name under
  // "file".
  const std::string prefix = DisplayName(name) + ": ";
  const std::string reason = message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
  return "{\"file\": " + JsonString(name) + ", \"error\": " + JsonString(reason) + "}";
}

// Every command-line check runs before the first file is read, so a usage error prints no line for
// any file. A file's failure sets status to kExitFailed, and a later success does not reset it.
int Info(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("info", args, {{nullptr, "--from", true}, {nullptr, "--json", false}});
  if (!parsed) return kExitUsage;
  if (parsed->positional.empty()) return UsageError("info takes one or more FILEs (see 'velbix info --help')");
  const bool json = parsed->Has("--json");
  const auto from = parsed->Value("--from");
  if (std::string problem = ReadableFromProblem(from); !problem.empty()) return UsageError(problem);
  // One "-" without --from is enough to refuse the whole command.
  for (const std::string& name : parsed->positional)
    if (name == "-" && !from) return UsageError("standard input needs --from EXT to name its format");
  int status = kExitOk;
  std::vector<std::string> objects;
  bool stdinUsed = false;
  for (const std::string& name : parsed->positional) {
    // Standard input is consumed by its first read, so a second "-" is counted as a failure and
    // the loop goes on with the next name.
    if (name == "-" && stdinUsed) {
      status = Fail("standard input can be read only once");
      continue;
    }
    stdinUsed = stdinUsed || name == "-";
    std::string error;
    auto source = OpenSource(name, from, error);
    TBitmap bitmap;
    if (!source || !Decode(*source, bitmap, error)) {
      status = Fail(error);
      // The report names every file it was given: a failed one with its reason.
      if (json) objects.push_back(ErrorJson(name, error));
      continue;
    }
    NoteFormat(*source);
    // The facts are read with the format whose reader actually decoded the file, so a file named
    // .png that holds another format is described as that format.
    const FileFacts facts = ReadFileFacts(source->path, source->format);
    // In JSON mode nothing is printed per file; the objects are collected so that standard output
    // holds a single array.
    if (json) {
      objects.push_back(FactsJson(name, facts, bitmap));
      continue;
    }
    std::printf("%s: %s, %d x %d; %s; decoded: %s, %zu palette entries\n", DisplayName(name).c_str(),
                facts.format.c_str(), bitmap.Width(), bitmap.Height(), FactsText(facts).c_str(),
                Bits(bitmap.BitsPerPixel()).c_str(), bitmap.Palette().size());
    FlushOutput();  // a reader that has gone ends the tool, not the rest for nobody
  }
  // The layout is "[" followed by each object on its own line, indented by two spaces, with the
  // comma ending the previous line, then "]". With two objects it reads "[\n  {…},\n  {…}\n]", and
  // with none it reads "[]".
  if (json) {
    std::printf("[");
    for (std::size_t i = 0; i < objects.size(); ++i) std::printf("%s\n  %s", i ? "," : "", objects[i].c_str());
    std::printf("%s]\n", objects.empty() ? "" : "\n");
  }
  return status;
}

}  // namespace

// The usage texts are what "velbix NAME --help" shows, and they must match what Dims and Info
// check.
std::vector<Command> InfoCommands() {
  return {
      {"dims", "print an image's width and height",
       "usage: velbix dims [--from EXT] FILE\n\n"
       "Prints WIDTH HEIGHT of the decoded picture, as VXGetDimensions measures it.\n"
       "The file is read as its extension says, or as its content says when that\n"
       "carries the mark of another format (-v tells); --from EXT reads it as EXT.\n"
       "FILE '-' reads standard input, which needs --from EXT.\n\n"
       "Exit status 0, 1 when the file cannot be read, 2 on a wrong command line.\n",
       &Dims},
      {"info", "describe images: the file's own facts and the decoded picture",
       "usage: velbix info [--json] [--from EXT] FILE...\n\n"
       "Prints one line per file: the format and size, then what the file stores\n"
       "(bits per pixel, compression, palette entries, frames of a GIF) and what it\n"
       "decodes to (bits per pixel and palette entries of the picture the library\n"
       "makes of it). With --json the same facts as one JSON array of objects\n"
       "(file, format, width, height, stored, decoded) on standard output; a file\n"
       "that cannot be read has an object too, with file and error.\n"
       "A file is read as its extension says, or as its content says when that\n"
       "carries the mark of another format (-v tells); --from EXT reads every FILE\n"
       "as EXT. FILE '-' reads standard input, which needs --from EXT.\n\n"
       "Exit status 0 when every file was read, 1 otherwise, 2 on a wrong command line.\n",
       &Info},
  };
}

}  // namespace velbix::cli
