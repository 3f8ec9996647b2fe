// convert, save and effect.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Velbix/pipeline.h"
#include "effects/gfx_effects.h"
#include "Velbix/save_ops.h"
#include "cli.h"
#include "formats/format_table.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/errors.h"
#include "platform/win32api.h"
#include "progress.h"

namespace velbix::cli {

namespace {

// The writable extensions, as the format table lists them.
std::string Writable() { return WritableExtensions(); }

// Greedy word wrap at the width of the other help texts (77 columns), so a
// paragraph naming the table's extensions reads like the rest of the help.
std::string Paragraph(const std::string& text) {
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > 77) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out + line + "\n";
}

// ".bmp, .jpg (note), ... or .tif": the bitmap-handle save's extensions with
// what the table says of their writers.
std::string StandaloneWritableProse() {
  const std::vector<const TImageFormat*> rows = ListedFormats(&TImageFormat::standaloneListed);
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += i + 1 == rows.size() ? " or " : ", ";
    out += rows[i]->extension;
    if (!rows[i]->standaloneNote.empty()) out += " (" + std::string(rows[i]->standaloneNote) + ")";
  }
  return out;
}

// ---- sizes -------------------------------------------------------------------

// --size WxH or --zoom PERCENT, by the library's rules: a side of 0 keeps the
// picture's own, any other value stretches to it; a zoom makes each side
// side * PERCENT / 100, truncated.
struct Sizing {
  std::optional<std::pair<std::int32_t, std::int32_t>> size;
  std::optional<std::int32_t> zoom;
  bool Any() const { return size || zoom; }
};

std::optional<Sizing> ParseSizing(const ParsedArgs& args, std::string& error) {
  Sizing sizing;
  const auto size = args.Value("--size");
  const auto zoom = args.Value("--zoom");
  if (size && zoom) {
    error = "--size and --zoom exclude each other";
    return std::nullopt;
  }
  if (size) {
    const std::size_t x = size->find_first_of("xX");
    const auto w = x == std::string::npos ? std::nullopt : ParseInt(size->substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : ParseInt(size->substr(x + 1));
    if (!w || !h || *w < 0 || *h < 0 || *w > 65535 || *h > 65535) {
      error = "--size takes WIDTHxHEIGHT, each 0 to 65535 (0 keeps the picture's own), not '" + *size + "'";
      return std::nullopt;
    }
    sizing.size = std::make_pair(*w, *h);
  }
  if (zoom) {
    const auto p = ParseInt(*zoom);
    if (!p || *p < 1 || *p > 100000) {
      error = "--zoom takes a percentage from 1 to 100000, not '" + *zoom + "'";
      return std::nullopt;
    }
    sizing.zoom = *p;
  }
  return sizing;
}

std::atomic<unsigned> g_resizeCount{0};

// Stretches the way VXLoadImageX and VXLoadZoomedImageX do: through a BMP file
// and the platform's bitmap loading.
void ApplySizing(const Sizing& sizing, TBitmap& bitmap) {
  if (!sizing.Any()) return;
  std::int32_t width = 0, height = 0;
  if (sizing.size) {
    width = sizing.size->first;
    height = sizing.size->second;
  } else {
    width = ZoomSide(bitmap.Width(), *sizing.zoom);
    height = ZoomSide(bitmap.Height(), *sizing.zoom);
    if (width == 0 || height == 0) throw EGraphicFormat("the zoomed picture would have no pixels");
  }
  const std::string temp = PrivateFile("resize" + std::to_string(g_resizeCount++) + ".bmp");
  bitmap.SaveToFile(temp);
  const platform::HANDLE handle = platform::LoadImageA(
      0, temp.c_str(), platform::IMAGE_BITMAP, width, height, platform::LR_LOADFROMFILE | platform::LR_DEFAULTSIZE);
  std::remove(temp.c_str());
  if (handle == 0) throw EGraphicFormat("the picture could not be resized");
  TBitmap resized;
  platform::AdoptBitmapHandle(resized, handle);
  bitmap = std::move(resized);
}

// ---- destinations ------------------------------------------------------------

enum class Outcome { Written, Skipped, Failed };

// The reason a write failed, with the right cause: the folder is checked
// again, since the library only knows that its temporary file failed.
std::string WriteFailure(const std::string& destination, const std::exception& e) {
  if (std::string problem = DestinationProblem(destination); !problem.empty()) return problem;
  if (const auto* io = dynamic_cast<const EInOutError*>(&e); io && io->ErrorCode() > 0)
    return destination + ": " + std::strerror(io->ErrorCode());
  return destination + ": " + Describe(e);
}

bool CopyToStdout(const std::string& path, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = "the picture for standard output was not written";
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in)) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(STDOUT_FILENO, buffer + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = std::string("standard output: ") + std::strerror(errno);
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (!ok) break;
  }
  std::fclose(in);
  std::remove(path.c_str());
  return ok;
}

// Writes through `writer` (which writes the file it is given, choosing the
// format by its extension). "-" is standard output in the format `toExt`.
Outcome WriteOutput(const std::string& destination, const std::optional<std::string>& toExt, bool noClobber,
                    const std::function<void(const std::string&)>& writer, std::string& error) {
  if (destination == "-") {
    const std::string temp = PrivateFile("stdout" + NormalExtension(toExt.value_or(".bmp")));
    try {
      writer(temp);
    } catch (const std::exception& e) {
      std::remove(temp.c_str());
      error = "standard output: " + Describe(e);
      return Outcome::Failed;
    }
    return CopyToStdout(temp, error) ? Outcome::Written : Outcome::Failed;
  }
  if (std::string problem = DestinationProblem(destination); !problem.empty()) {
    error = problem;
    return Outcome::Failed;
  }
  struct stat st;
  if (noClobber && ::lstat(destination.c_str(), &st) == 0) return Outcome::Skipped;
  try {
    WriteScope scope;
    writer(destination);
  } catch (const std::exception& e) {
    error = WriteFailure(destination, e);
    return Outcome::Failed;
  }
  return Outcome::Written;
}

// The name part of a path without its extension.
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ext = ExtractExtension(name);
  name.resize(name.size() - ext.size());
  return name;
}

std::string PrepareFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0)
    return folder + ": cannot create the folder: " + (ec ? ec.message() : std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return folder + ": exists and is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return folder + ": cannot write in the folder: " + std::strerror(errno);
  return {};
}

// ---- convert ---------------------------------------------------------------------

struct ConvertSettings {
  Sizing sizing;
  bool noClobber = false;
  std::optional<std::string> from, to;
};

Outcome ConvertOne(const std::string& sourceName, const std::string& destination, const ConvertSettings& settings,
                   std::string& error) {
  struct stat st;
  if (settings.noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) return Outcome::Skipped;
  const auto source = OpenSource(sourceName, settings.from, error);
  if (!source) return Outcome::Failed;
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Outcome::Failed;
  try {
    ApplySizing(settings.sizing, bitmap);
  } catch (const std::exception& e) {
    error = DisplayName(sourceName) + ": " + Describe(e);
    return Outcome::Failed;
  }
  return WriteOutput(destination, settings.to, settings.noClobber,
                     [&](const std::string& path) { WriteConvertedFile(bitmap, path); }, error);
}

int ConvertMany(const std::vector<std::string>& sources, const std::string& folder, const ConvertSettings& settings) {
  const std::string ext = NormalExtension(*settings.to);
  if (!ConversionWrites("x" + ext))
    return UsageError("cannot write '" + ext + "' files (writable: " + Writable() + ")");
  for (const std::string& s : sources)
    if (s == "-") return UsageError("standard input can be the source only of a single conversion");
  if (std::string problem = PrepareFolder(folder); !problem.empty()) return Fail(problem);

  struct Job {
    std::string source, destination, conflict;
  };
  std::vector<Job> jobs;
  std::map<std::string, std::string> taken;  // destination -> the source that gets it
  for (const std::string& source : sources) {
    Job job{source, folder + "/" + Stem(source) + ext, {}};
    const auto [it, fresh] = taken.emplace(job.destination, source);
    if (!fresh) job.conflict = source + ": " + job.destination + " is already written from " + it->second;
    jobs.push_back(std::move(job));
  }

  EnsureLibraryStarted();  // once, before the threads share the library
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(UsableCpus(), jobs.size()));
  Progress progress(jobs.size());
  progress.Verbose(std::to_string(jobs.size()) + " files, " + std::to_string(threads) +
                   (threads == 1 ? " worker" : " workers"));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> anyFailed{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size() && !Interrupted(); i = next++) {
      std::string error = jobs[i].conflict;
      Outcome outcome = Outcome::Failed;
      if (error.empty()) outcome = ConvertOne(jobs[i].source, jobs[i].destination, settings, error);
      if (outcome == Outcome::Failed) {
        anyFailed = true;
        progress.Failure(error);
      } else {
        progress.Verbose(jobs[i].source + (outcome == Outcome::Skipped ? ": skipped, " + jobs[i].destination +
                                                                             " exists"
                                                                       : " -> " + jobs[i].destination));
      }
      progress.Step(outcome == Outcome::Failed, outcome == Outcome::Skipped);
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  progress.Finish("converted");
  return anyFailed ? kExitFailed : kExitOk;
}

const std::vector<OptionSpec> kConvertOptions = {
    {"-o", "--output", true},     {nullptr, "--to", true},   {nullptr, "--from", true},
    {"-n", "--no-clobber", false}, {nullptr, "--size", true}, {nullptr, "--zoom", true},
};

int Convert(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("convert", args, kConvertOptions);
  if (!parsed) return kExitUsage;
  ConvertSettings settings;
  std::string error;
  const auto sizing = ParseSizing(*parsed, error);
  if (!sizing) return UsageError(error);
  settings.sizing = *sizing;
  settings.noClobber = parsed->Has("--no-clobber");
  settings.from = parsed->Value("--from");
  settings.to = parsed->Value("--to");
  const auto& positional = parsed->positional;
  if (const auto folder = parsed->Value("--output")) {
    if (!settings.to) return UsageError("-o DIR needs --to EXT (see 'velbix convert --help')");
    if (positional.empty()) return UsageError("convert -o DIR --to EXT needs at least one SRC");
    return ConvertMany(positional, *folder, settings);
  }
  if (positional.size() != 2) return UsageError("convert takes SRC DST (see 'velbix convert --help')");
  const std::string& source = positional[0];
  const std::string& destination = positional[1];
  if (source == "-" && !settings.from) return UsageError("standard input needs --from EXT to name its format");
  if (destination == "-") {
    if (!settings.to) return UsageError("standard output needs --to EXT to name its format");
  } else if (settings.to) {
    return UsageError("--to goes with -o DIR or with DST '-'; otherwise DST's extension chooses the format");
  }
  const std::string written = destination == "-" ? "x" + NormalExtension(*settings.to) : destination;
  if (!ConversionWrites(written))
    return UsageError((destination == "-" ? "standard output" : destination) +
                      ": cannot write this format (writable: " + Writable() + ")");
  const Outcome outcome = ConvertOne(source, destination, settings, error);
  if (outcome == Outcome::Failed) return Fail(error);
  if (outcome == Outcome::Skipped && Output().verbose) Note(destination + " exists: skipped");
  return kExitOk;
}

// ---- save and effect ---------------------------------------------------------

int Save(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("save", args,
                                {{nullptr, "--quality", true},
                                 {nullptr, "--progressive", false},
                                 {nullptr, "--grayscale", false},
                                 {nullptr, "--from", true},
                                 {nullptr, "--to", true},
                                 {"-n", "--no-clobber", false}});
  if (!parsed) return kExitUsage;
  HandleJpegSettings jpeg;
  if (const auto q = parsed->Value("--quality")) {
    const auto n = ParseInt(*q);
    if (!n || *n < 1 || *n > 100) return UsageError("--quality takes a number from 1 to 100, not '" + *q + "'");
    jpeg.quality = static_cast<std::uint8_t>(*n);
  }
  jpeg.progressive = parsed->Has("--progressive");
  jpeg.grayscale = parsed->Has("--grayscale");
  if (parsed->positional.size() != 2) return UsageError("save takes SRC DST (see 'velbix save --help')");
  const std::string& destination = parsed->positional[1];
  const auto to = parsed->Value("--to");
  if (destination == "-" && !to) return UsageError("standard output needs --to EXT to name its format");
  if (destination != "-" && to) return UsageError("--to goes only with DST '-'");
  if (!HandleSaveWrites(destination == "-" ? "x" + NormalExtension(*to) : destination))
    return UsageError((destination == "-" ? "standard output" : destination) +
                      ": cannot write this format (writable here: " + StandaloneWritableExtensions() + ")");
  if (parsed->positional[0] == "-" && !parsed->Value("--from"))
    return UsageError("standard input needs --from EXT to name its format");
  std::string error;
  struct stat st;
  const bool noClobber = parsed->Has("--no-clobber");
  if (noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) return kExitOk;
  const auto source = OpenSource(parsed->positional[0], parsed->Value("--from"), error);
  if (!source) return Fail(error);
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Fail(error);
  const Outcome outcome = WriteOutput(
      destination, to, noClobber, [&](const std::string& path) { WriteHandleFormats(bitmap, path, jpeg); }, error);
  return outcome == Outcome::Failed ? Fail(error) : kExitOk;
}

int Effect(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs(
      "effect", args, {{nullptr, "--from", true}, {nullptr, "--to", true}, {"-n", "--no-clobber", false}});
  if (!parsed) return kExitUsage;
  const auto& rest = parsed->positional;
  if (rest.empty()) return UsageError("effect needs a name (see 'velbix effect --help')");
  struct Known {
    const char* name;
    EffectKind kind;
    bool takesNumber;
  };
  static constexpr Known kKnown[] = {{"grayscale", EffectKind::GrayScale, false},
                                     {"negative", EffectKind::Negativ, false},
                                     {"spray", EffectKind::Spray, true},
                                     {"gamma", EffectKind::Gamma, true},
                                     {"fisheye", EffectKind::Fisheye, true}};
  const Known* effect = nullptr;
  for (const Known& k : kKnown)
    if (rest[0] == k.name) effect = &k;
  if (!effect) return UsageError("unknown effect '" + rest[0] + "' (grayscale, negative, spray, gamma, fisheye)");
  const std::size_t want = effect->takesNumber ? 4 : 3;
  if (rest.size() != want)
    return UsageError(std::string("usage: velbix effect ") + effect->name + (effect->takesNumber ? " N" : "") +
                      " SRC DST");
  std::int32_t number = 0;
  if (effect->takesNumber) {
    const std::optional<std::int32_t> n = ParseInt(rest[1]);
    if (!n) return UsageError(std::string(effect->name) + " takes a whole number, not '" + rest[1] + "'");
    number = *n;
  }
  const std::string& destination = rest[want - 1];
  const auto to = parsed->Value("--to");
  if (destination == "-" && !to) return UsageError("standard output needs --to EXT to name its format");
  if (destination != "-" && to) return UsageError("--to goes only with DST '-'");
  if (!ConversionWrites(destination == "-" ? "x" + NormalExtension(*to) : destination))
    return UsageError((destination == "-" ? "standard output" : destination) +
                      ": cannot write this format (writable: " + Writable() + ")");
  if (rest[want - 2] == "-" && !parsed->Value("--from"))
    return UsageError("standard input needs --from EXT to name its format");
  struct stat st;
  const bool noClobber = parsed->Has("--no-clobber");
  if (noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) return kExitOk;
  std::string error;
  const auto source = OpenSource(rest[want - 2], parsed->Value("--from"), error);
  if (!source) return Fail(error);
  TBitmap picture;
  if (!Decode(*source, picture, error)) return Fail(error);
  TBitmap result;
  try {
    RunEffect(effect->kind, number, picture, result);
  } catch (const EEffectArgument& e) {
    // The effects refuse some amounts (a spray below 0, a fish-eye of 0).
    return UsageError(std::string(effect->name) + " " + rest[1] + ": " + e.what());
  } catch (const std::exception& e) {
    return Fail(DisplayName(rest[want - 2]) + ": " + Describe(e));
  }
  const Outcome outcome = WriteOutput(
      destination, to, noClobber, [&](const std::string& path) { WriteConvertedFile(result, path); }, error);
  return outcome == Outcome::Failed ? Fail(error) : kExitOk;
}

}  // namespace

std::vector<Command> SaveCommands() {
  return {
      {"convert", "convert images to another format",
       "usage: velbix convert [OPTIONS] SRC DST\n"
       "       velbix convert [OPTIONS] -o DIR --to EXT SRC...\n\n" +
           Paragraph("Converts like VXSaveImageX: the source's extension chooses the reader, the destination's the "
                     "writer (" +
                     Writable() + "). An existing destination is replaced only by a complete file.") +
           "\n"
           "With -o and --to every SRC becomes DIR/NAME.EXT (DIR is created when\n"
       "missing). The files are converted in parallel, one worker per CPU the tool\n"
       "may run on, with a progress bar on standard error when it is a terminal;\n"
       "each failure is reported by name and the others go on.\n\n"
       "Options:\n"
       "  -o, --output DIR   write the files into DIR\n"
       "  --to EXT           the format to write (with -o, or with DST '-')\n"
       "  --from EXT         the format of SRC '-' (standard input)\n"
       "  --size WxH         stretch to W x H pixels; 0 keeps the picture's own side\n"
       "  --zoom PERCENT     scale each side to side x PERCENT / 100, truncated\n"
       "  -n, --no-clobber   leave existing destinations alone (not an error)\n"
       "  -q, --quiet        no progress bar, no summary\n"
       "  -v, --verbose      one line per file and a summary\n"
       "  --                 the arguments after it are files, even when they start with '-'\n\n"
       "SRC '-' reads standard input, DST '-' writes standard output.\n"
       "Exit status 0 when every file was converted (or skipped), 1 otherwise,\n"
       "2 on a wrong command line, 128 + N when signal N stopped it (130 for\n"
       "Ctrl-C): the files being written are finished, none is left half-written.\n",
       &Convert},
      {"save", "write an image as VXSaveDCImageX writes a bitmap",
       "usage: velbix save [OPTIONS] SRC DST\n\n" +
           Paragraph("Reads any readable image, converts it to 24 bits and writes it the way VXSaveDCImageX writes a "
                     "bitmap handle: DST ending in " +
                     StandaloneWritableProse() + ".") +
           "\n"
           "Options:\n"
       "  --quality N        JPEG quality 1 to 100 (default 90)\n"
       "  --progressive      progressive JPEG\n"
       "  --grayscale        grey JPEG\n"
       "  --from EXT, --to EXT, -n, -q, -v, --   as for convert\n\n"
       "Exit status 0, 1 when a file cannot be read or written, 2 on a wrong\n"
       "command line.\n",
       &Save},
      {"effect", "apply grey scale, negative, spray, gamma or fish-eye",
       "usage: velbix effect [OPTIONS] grayscale SRC DST\n"
       "       velbix effect [OPTIONS] negative SRC DST\n"
       "       velbix effect [OPTIONS] spray N SRC DST     scatter pixels up to N-1 away (N >= 0)\n"
       "       velbix effect [OPTIONS] gamma N SRC DST     gamma curve with the exponent N\n"
       "       velbix effect [OPTIONS] fisheye N SRC DST   fish-eye of radius N x width (N != 0)\n\n" +
           Paragraph("Applies the effect of the effect exports to a 24-bit copy of the picture and writes the result "
                     "in the format DST's extension selects (" +
                     Writable() +
                     "). The spray's random sequence starts afresh in every run, so the same command gives the "
                     "same picture.") +
           "\n"
           "Options: --from EXT, --to EXT, -n, -q, -v, --   as for convert.\n"
       "Exit status 0, 1 when a file cannot be read or written, 2 on a wrong\n"
       "command line.\n",
       &Effect},
  };
}

}  // namespace velbix::cli
