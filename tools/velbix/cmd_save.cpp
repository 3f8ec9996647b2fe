// convert, save and effect.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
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
  // A greedy wrap of words separated by single spaces. A word longer than 77 characters stands
  // alone on its line, and the result always ends with a newline.
  std::string out, line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // The line is broken before a word only when adding a space and the word would go past 77.
    // Since an empty line is never broken, every line holds at least one word.
    if (!line.empty() && line.size() + 1 + word.size() > 77) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // end + 1 steps over the space. After the last word end equals text.size(), so at goes one
    // past the end and the loop stops.
    at = end + 1;
  }
  return out + line + "\n";
}

// ".bmp, .jpg (note), ... or .tif": the bitmap-handle save's extensions with
// what the table says of their writers.
std::string StandaloneWritableProse() {
  // Joins the listed rows in table order. One row gives ".bmp", two give ".bmp or .jpg", and three
  // give ".bmp, .jpg or .tif", each followed by its note in parentheses when it has one.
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

// --size and --zoom. --size WxH fits the picture inside W x H keeping its
// aspect ratio, Wx and xH set one side and keep the ratio (a side of 0 is a
// side left free), WxH! stretches by the library's rule (a side of 0 keeps
// the picture's own); a zoom makes each side side * PERCENT / 100, truncated.
struct Sizing {
  // The requested box as (width, height); a 0 marks a side left free, or a side kept when exact is
  // set.
  std::optional<std::pair<std::int32_t, std::int32_t>> size;
  bool exact = false;  // the '!'
  std::optional<std::int32_t> zoom;
  // True when either option was given. ParseSizing guarantees that at most one of them is set.
  bool Any() const { return size || zoom; }
};

// Returns nullopt with `error` set on any bad value; the two options exclude each other.
std::optional<Sizing> ParseSizing(const ParsedArgs& args, std::string& error) {
  Sizing sizing;
  const auto size = args.Value("--size");
  const auto zoom = args.Value("--zoom");
  if (size && zoom) {
    error = "--size and --zoom exclude each other";
    return std::nullopt;
  }
  if (size) {
    std::string text = *size;
    // A trailing '!' marks an exact stretch and is removed before the sides are split.
    sizing.exact = !text.empty() && text.back() == '!';
    if (sizing.exact) text.pop_back();
    // The sides are split at the first 'x' or 'X'. A text without either leaves both sides
    // nullopt, so it is rejected.
    const std::size_t x = text.find_first_of("xX");
    // An empty side means 0, a side left free: "640x" gives (640, 0), "x480" gives (0, 480), and
    // "x" gives (0, 0), which is rejected below.
    const auto side = [](const std::string& part) -> std::optional<std::int32_t> {
      return part.empty() ? std::optional<std::int32_t>(0) : ParseInt(part);
    };
    const auto w = x == std::string::npos ? std::nullopt : side(text.substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : side(text.substr(x + 1));
    // Each side must lie in 0..65535, and at least one must be non-zero; this also rules out
    // "0x0!".
    if (!w || !h || *w < 0 || *h < 0 || *w > 65535 || *h > 65535 || (*w == 0 && *h == 0)) {
      error = "--size takes WxH (fit inside, keeping the aspect ratio), Wx or xH (one side, keeping the ratio) "
              "or WxH! (exactly), sides up to 65535, not '" + *size + "'";
      return std::nullopt;
    }
    sizing.size = std::make_pair(*w, *h);
  }
  if (zoom) {
    std::string text = *zoom;
    // A single trailing '%' is optional, so "50" and "50%" both give 50.
    if (!text.empty() && text.back() == '%') text.pop_back();
    const auto p = ParseInt(text);
    if (!p || *p < 1 || *p > 100000) {
      error = "--zoom takes a percentage from 1 to 100000 (50 or 50%), not '" + *zoom + "'";
      return std::nullopt;
    }
    sizing.zoom = *p;
  }
  return sizing;
}

// a * b / c rounded to the nearest, at least 1.
std::int32_t Scaled(std::int32_t a, std::int32_t b, std::int32_t c) {
  // Doubling the numerator and adding c rounds half up in integers. For a=1000, b=333, c=800 this
  // gives 666800 / 1600 = 416. Working in 64 bits keeps a * b from overflowing, and the clamp
  // keeps a very thin side at 1 pixel: a=1, b=1, c=10 gives 0, which becomes 1.
  const std::int64_t v = (2 * static_cast<std::int64_t>(a) * b + c) / (2 * static_cast<std::int64_t>(c));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 1, INT32_MAX));
}

// The size the picture is stretched to (a side of 0: its own, by the
// library's rule).
std::pair<std::int32_t, std::int32_t> TargetSize(const Sizing& sizing, std::int32_t width, std::int32_t height) {
  // A zoom scales both sides on its own; no box is involved then.
  if (sizing.zoom) return {ZoomSide(width, *sizing.zoom), ZoomSide(height, *sizing.zoom)};
  const auto [w, h] = *sizing.size;
  // An exact size is passed on unchanged, zeros included, and LoadImageA decides what a 0 side
  // becomes.
  if (sizing.exact) return {w, h};
  // Only the height is given: for an 800x600 picture and "x300", Scaled(800, 300, 600) = 480600 /
  // 1200 = 400, so the result is 400x300.
  if (w == 0) return {Scaled(width, h, height), h};
  if (h == 0) return {w, Scaled(height, w, width)};
  // Inside the box: the side that reaches it first decides.
  const std::int32_t byWidth = Scaled(height, w, width);
  if (byWidth <= h) return {w, byWidth};
  return {Scaled(width, h, height), h};
}

// Workers resize in parallel, and the atomic post-increment gives each temporary BMP its own
// number, so two resizes never share a file.
std::atomic<unsigned> g_resizeCount{0};

// Stretches the way VXLoadImageX and VXLoadZoomedImageX do: through a BMP file
// and the platform's bitmap loading.
void ApplySizing(const Sizing& sizing, TBitmap& bitmap) {
  // Without --size or --zoom the bitmap is left as decoded.
  if (!sizing.Any()) return;
  const auto [width, height] = TargetSize(sizing, bitmap.Width(), bitmap.Height());
  // A 0 coming from a zoom would be taken by the loader as "keep the picture's own side", so it is
  // refused instead. A --size reaches this point with a 0 side only with '!', where keeping the
  // side is what was asked.
  if (sizing.zoom && (width == 0 || height == 0)) throw EGraphicFormat("the zoomed picture would have no pixels");
  const std::string temp = PrivateFile("resize" + std::to_string(g_resizeCount++) + ".bmp");
  bitmap.SaveToFile(temp);
  const platform::HANDLE handle = platform::LoadImageA(
      0, temp.c_str(), platform::IMAGE_BITMAP, width, height, platform::LR_LOADFROMFILE | platform::LR_DEFAULTSIZE);
  // The temporary file is removed before the handle is checked, so it is gone whether or not the
  // load succeeded.
  std::remove(temp.c_str());
  if (handle == 0) throw EGraphicFormat("the picture could not be resized");
  TBitmap resized;
  // The decoded bitmap is replaced only after a successful load. If anything throws earlier, the
  // caller's bitmap is still the decoded one.
  platform::AdoptBitmapHandle(resized, handle);
  bitmap = std::move(resized);
}

// ---- JPEG settings ---------------------------------------------------------------

// --quality, --grayscale (or --grey) and --progressive: the settings of the
// bitmap-handle save's JPEG writer.
const std::vector<OptionSpec> kJpegOptions = {
    {nullptr, "--quality", true}, {nullptr, "--progressive", false},
    {nullptr, "--grayscale", false}, {nullptr, "--grey", false}};

struct JpegOptions {
  // Callers use this to refuse the JPEG options for a non-JPEG destination and to choose the
  // writer that takes settings.
  bool given = false;  // any of them on the command line
  JpegSaveSettings settings;
};

std::optional<JpegOptions> ParseJpegOptions(const ParsedArgs& args, std::string& error) {
  JpegOptions jpeg;
  // The quality is checked to lie in 1..100 before the narrowing cast, so it always fits the
  // uint8_t.
  if (const auto q = args.Value("--quality")) {
    const auto n = ParseInt(*q);
    if (!n || *n < 1 || *n > 100) {
      error = "--quality takes a number from 1 to 100, not '" + *q + "'";
      return std::nullopt;
    }
    jpeg.settings.quality = static_cast<std::uint8_t>(*n);
    jpeg.given = true;
  }
  jpeg.settings.progressive = args.Has("--progressive");
  jpeg.settings.grayscale = args.Has("--grayscale") || args.Has("--grey");
  // Either flag alone also counts as given, so "--grey" by itself sends a JPEG destination through
  // the settings writer.
  jpeg.given = jpeg.given || jpeg.settings.progressive || jpeg.settings.grayscale;
  return jpeg;
}

// The row whose stand-alone writer writes JPEG with settings.
const TImageFormat* JpegSettingsWriter() {
  // The first JPEG row that has a stand-alone writer; nullptr when the table lists none.
  for (const TImageFormat& f : ImageFormats())
    if (f.id == TFormatId::Jpeg && f.writeStandalone) return &f;
  return nullptr;
}

// Decides by the name's extension only. Callers pass "x" + EXT to test a bare extension.
bool IsJpegName(const std::string& name) {
  const TImageFormat* row = FormatOfFile(name);
  return row && row->id == TFormatId::Jpeg;
}

// The conversion's writer, or with JPEG settings the bitmap-handle save's
// JPEG writer (which takes a 24-bit picture), through a file that takes the
// destination's place only when complete.
void WriteConverted(TBitmap& bitmap, const std::string& path, const JpegOptions& jpeg) {
  // Without any JPEG option the conversion's own writer is used, whatever the format.
  if (!jpeg.given) {
    WriteConvertedFile(bitmap, path);
    return;
  }
  const TImageFormat* writer = JpegSettingsWriter();
  if (!writer) throw EGraphicFormat("no JPEG writer takes settings");
  // This changes the caller's bitmap in place before the write.
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  // The writer writes to target.Path(). If writeStandalone throws, Commit is skipped and the
  // exception reaches the handler in WriteOutput.
  DestinationFile target(path);
  writer->writeStandalone(bitmap, target.Path(), jpeg.settings);
  target.Commit();
}

// ---- destinations ------------------------------------------------------------

// Cancelled: a signal came before the file was started; nothing was written.
enum class Outcome { Written, Skipped, Failed, Cancelled };

// The reason a write failed, with the right cause: the folder is checked
// again, since the library only knows that its temporary file failed.
std::string WriteFailure(const std::string& destination, const std::exception& e) {
  // A folder problem found now is reported in its own words in preference to the library's
  // exception.
  if (std::string problem = DestinationProblem(destination); !problem.empty()) return problem;
  // An I/O error carrying a positive system code is reported with that code's text, for example
  // the one for a full disk.
  if (const auto* io = dynamic_cast<const EInOutError*>(&e); io && io->ErrorCode() > 0)
    return destination + ": " + std::strerror(io->ErrorCode());
  return destination + ": " + Describe(e);
}

// Streams the temporary file to descriptor 1 in 64 KiB pieces with write(2), which may write only
// part of a piece. The temporary file is removed on every path once it has been opened.
bool CopyToStdout(const std::string& path, std::string& error) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) {
    error = "the picture for standard output was not written";
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  // The loop ends when fread returns 0, at the end of the file or on a read error.
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, in)) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(STDOUT_FILENO, buffer + done, n - done);
      // An interrupted write is retried at the same offset.
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EPIPE) {
        // The reader has gone (a pipe into a command that stopped reading).
        std::fclose(in);
        std::remove(path.c_str());
        // OutputClosed does not return, which is why the file is closed and removed before the
        // call.
        OutputClosed();
      }
      // Any other failure, including a write of 0 bytes, stops the copy and is reported with
      // errno's text.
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
    // The writer picks its format from the extension of the temporary name: --to jpg gives
    // "stdout.jpg", and ".bmp" is used when no --to was given.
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
  // lstat counts a link as existing even when its target is missing, so -n leaves such a link
  // alone. Skipping here is not an error.
  if (noClobber && ::lstat(destination.c_str(), &st) == 0) return Outcome::Skipped;
  try {
    // The scope covers only the writer call. A signal that came before it either ends the tool in
    // the constructor or, in a batch, cancels this file before any byte is written.
    WriteScope scope;
    if (scope.Cancelled()) return Outcome::Cancelled;
    writer(destination);
  } catch (const std::exception& e) {
    error = WriteFailure(destination, e);
    return Outcome::Failed;
  }
  return Outcome::Written;
}

std::string FolderOf(const std::string& path) {
  // Only '/' separates folders here: "a/b/c.png" gives "a/b", "c.png" gives ".", and "/c.png"
  // gives "".
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The name part of a path without its extension.
std::string Stem(const std::string& path) {
  // The name after the last '/', with whatever ExtractExtension returns as its extension cut from
  // the end.
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ext = ExtractExtension(name);
  name.resize(name.size() - ext.size());
  return name;
}

// Returns "" when the folder exists, is a folder, and can be written and entered. A failure of
// create_directories is not checked directly; the stat that follows decides, and it reports the
// creation error when there was one.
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

// "a, b and c"
std::string Listing(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// ---- convert ---------------------------------------------------------------------

struct ConvertSettings {
  Sizing sizing;
  JpegOptions jpeg;
  bool noClobber = false;
  // Only ConvertMany sets this, from -r, so single conversions never create folders.
  bool makeFolders = false;  // -r: the destination's folder is made before it is written
  // to is read only with -o or with DST "-"; otherwise DST's extension chooses the format.
  std::optional<std::string> from, to;
};

// `note` gets the -v line of a source read by its content.
Outcome ConvertOne(const std::string& sourceName, const std::string& destination, const ConvertSettings& settings,
                   std::string& error, std::string& note) {
  struct stat st;
  // -n is checked before the source is decoded, so an existing destination costs no reading.
  // WriteOutput checks again just before writing.
  if (settings.noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) return Outcome::Skipped;
  auto source = OpenSource(sourceName, settings.from, error);
  if (!source) return Outcome::Failed;
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Outcome::Failed;
  // The note is copied only after a successful decode, so a failed source has none.
  note = source->note;
  try {
    ApplySizing(settings.sizing, bitmap);
  } catch (const std::exception& e) {
    // The message starts with the source's display name, which lets the JSON report strip it
    // again.
    error = DisplayName(sourceName) + ": " + Describe(e);
    return Outcome::Failed;
  }
  // With -r the destination's subfolder below DIR may not exist yet; standard output needs no
  // folder.
  if (settings.makeFolders && destination != "-") {
    if (std::string problem = PrepareFolder(FolderOf(destination)); !problem.empty()) {
      error = destination + ": " + problem;
      return Outcome::Failed;
    }
  }
  return WriteOutput(destination, settings.to, settings.noClobber,
                     [&](const std::string& path) { WriteConverted(bitmap, path, settings.jpeg); }, error);
}

// These are the "result" words of the --json report; a Cancelled job reads "not done".
const char* OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::Written: return "converted";
    case Outcome::Skipped: return "skipped";
    case Outcome::Failed: return "failed";
    case Outcome::Cancelled: break;
  }
  return "not done";
}

// One file of a batch: where it goes, and how it went.
struct Job {
  std::string source, destination;
  std::string error;  // set before the work for a source that cannot be read at all
  // Starting at Cancelled means "not done": a job that no worker reached before a signal keeps it
  // and is reported that way.
  Outcome outcome = Outcome::Cancelled;
};

// The --json report of a conversion: one object per source, in the order given.
void PrintJsonReport(const std::vector<Job>& jobs) {
  // One object per job, each on its own line and indented by two spaces; an empty list prints
  // "[]".
  std::string out = "[";
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    out += std::string(i ? "," : "") + "\n  {\"source\": " + JsonString(j.source) +
           ", \"destination\": " + JsonString(j.destination) + ", \"result\": \"" + OutcomeWord(j.outcome) + "\"";
    // Only failed jobs carry an error, stripped of the leading "NAME: " in the same way as info's
    // report.
    if (j.outcome == Outcome::Failed) {
      const std::string prefix = DisplayName(j.source) + ": ";
      out += ", \"error\": " + JsonString(j.error.rfind(prefix, 0) == 0 ? j.error.substr(prefix.size()) : j.error);
    }
    out += "}";
  }
  out += jobs.empty() ? "]\n" : "\n]\n";
  std::fputs(out.c_str(), stdout);
  FlushOutput();
}

struct BatchOptions {
  bool recursive = false;
  // Unset means one worker per usable CPU.
  std::optional<unsigned> workers;  // -j
  bool json = false;
};

// With -r the path of a source as given, below DIR: "./a/b.jpg" and
// "/a/b.jpg" give "a/"; nullopt for a path that leads above its start ("..").
std::optional<std::string> KeptFolder(const std::string& source) {
  // relative_path drops the root, so "/a/b.jpg" becomes "a/b.jpg" and gives "a/", while "b.jpg"
  // gives "". Normalising first catches a hidden climb: "a/../../b.jpg" becomes "../b.jpg" and
  // gives nullopt.
  const std::filesystem::path normal = std::filesystem::path(source).lexically_normal().relative_path();
  if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
  const std::string parent = normal.parent_path().string();
  return parent.empty() || parent == "." ? std::string() : parent + "/";
}

// The pictures in a folder and below it, in name order; a folder that cannot
// be listed becomes a failed job. Links to folders are not followed.
void Walk(const std::string& folder, std::vector<Job>& jobs) {
  // All entries are collected before any recursion. An error from the listing ends it, and the
  // folder then becomes a single failed job that discards what was collected.
  std::error_code ec;
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read counts as no folder. A link to a folder counts as a file,
    // which LooksReadable then judges.
    const bool isFolder = it->is_directory(typeError) && !it->is_symlink(typeError);
    entries.emplace_back(it->path().filename().string(), isFolder);
  }
  if (ec) {
    jobs.push_back({folder, "", folder + ": cannot read the folder: " + ec.message(), Outcome::Failed});
    return;
  }
  // Sorting by name makes the order of the jobs, and so of the report, the same in every run.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, isFolder] : entries) {
    // Avoids a doubled slash when the folder was given with a trailing '/'.
    const std::string path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
    if (isFolder) {
      Walk(path, jobs);
    } else if (LooksReadable(path)) {
      jobs.push_back({path, "", "", Outcome::Cancelled});
    } else if (Output().verbose && !Output().quiet) {
      Note(path + ": not a picture, left aside");
    }
  }
}

// Runs in phases. Everything a command line can get wrong is checked before the output folder is
// made or any file is written, so a usage error leaves the disk as it was.
int ConvertMany(const std::vector<std::string>& sources, const std::string& folder, const ConvertSettings& given,
                const BatchOptions& options) {
  ConvertSettings settings = given;
  settings.makeFolders = options.recursive;
  // Convert refuses -o without --to before calling this, so the optional always holds a value
  // here.
  const std::string ext = NormalExtension(*settings.to);
  // The dummy name "x" + EXT lets the table decide by extension alone.
  if (!ConversionWrites("x" + ext))
    return UsageError("cannot write '" + ext + "' files (writable: " + Writable() + ")");
  if (settings.jpeg.given && !IsJpegName("x" + ext))
    return UsageError("--quality, --grayscale and --progressive are JPEG settings; '" + ext + "' is not JPEG");
  for (const std::string& s : sources)
    if (s == "-") return UsageError("standard input can be the source only of a single conversion");

  // The files, each with its destination, before any work.
  std::vector<Job> jobs;
  for (const std::string& source : sources) {
    struct stat st;
    const bool isFolder = ::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // A folder source is tested with "/x" appended so that the folder itself is kept: "photos"
    // gives "photos/", and "../pics" is refused. Every source is checked before any work starts.
    if (options.recursive && !KeptFolder(source + (isFolder ? "/x" : "")))
      return UsageError(source + ": with -r the path of every source is kept below DIR, and this one leads above "
                                 "the current folder; run velbix from a folder that holds it");
    if (isFolder && options.recursive) {
      Walk(source, jobs);
    } else if (isFolder) {
      jobs.push_back({source, "", source + ": is a folder (-r converts the pictures in it)", Outcome::Failed});
    } else {
      // SourceProblem returns "" for a source worth trying; any other text makes the job fail
      // without being read.
      jobs.push_back({source, "", SourceProblem(source), Outcome::Cancelled});
    }
  }

  // A destination belongs to the one source that can be read: a missing
  // source takes no name, the same file named twice is converted once, and
  // two files meeting in one name stop the batch before it starts.
  std::map<std::string, std::vector<std::size_t>> claims;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    // The destination is also computed for failed jobs so the report can show it. For example, -o
    // out --to png -r with photos/2019/a.jpg gives "out/photos/2019/a.png".
    job.destination = folder + "/" + (options.recursive ? *KeptFolder(job.source) : std::string()) +
                      Stem(job.source) + ext;
    // A failed job takes no name, so an unreadable source cannot collide with a good one.
    if (!job.error.empty()) {
      job.outcome = Outcome::Failed;
      continue;
    }
    claims[job.destination].push_back(i);
  }
  std::vector<bool> duplicate(jobs.size(), false);
  std::vector<std::string> collisions;
  // The sources claiming one destination are compared by device and inode, so "a.jpg" and
  // "./a.jpg" are one file: it is converted once, and the later claim is dropped as a duplicate.
  for (const auto& [destination, claimants] : claims) {
    std::vector<std::string> names;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::size_t i : claimants) {
      struct stat st;
      const std::pair<dev_t, ino_t> id =
          ::stat(jobs[i].source.c_str(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::pair<dev_t, ino_t>{};
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
        duplicate[i] = true;
        continue;
      }
      seen.push_back(id);
      names.push_back(jobs[i].source);
    }
    // Two or more distinct files on one destination form a collision. Without -r the message
    // suggests -r, which keeps their folders apart.
    if (names.size() > 1)
      collisions.push_back(destination + ": " + Listing(names) + (names.size() == 2 ? " would both" : " would all") +
                           " be written to it" +
                           (options.recursive ? "" : " (-r keeps their folders apart)"));
  }
  // Every collision is printed first; then the batch stops with status 2 before any file is
  // written.
  if (!collisions.empty()) {
    for (const std::string& c : collisions) PrintError(c);
    return UsageError("nothing converted: " + std::to_string(collisions.size()) +
                      (collisions.size() == 1 ? " destination is" : " destinations are") +
                      " named for more than one source");
  }
  // Duplicates are removed while the order of the others is kept.
  std::vector<Job> work;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (!duplicate[i]) work.push_back(std::move(jobs[i]));
  jobs = std::move(work);

  // The output folder is made only after all the checks, and a failure here is status 1, not a
  // usage error.
  if (std::string problem = PrepareFolder(folder); !problem.empty()) return Fail(problem);
  EnsureLibraryStarted();  // once, before the threads share the library
  const std::size_t wanted = options.workers ? *options.workers : UsableCpus();
  // The pool is never larger than the number of jobs, and never smaller than 1. For example, 8
  // CPUs and 3 jobs give 3 workers, and 0 jobs give 1.
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(wanted, jobs.size()));
  // The scope starts before the workers and lasts until the return, so the summary and the JSON
  // report are printed inside it.
  BatchScope batch;
  Progress progress(jobs.size());
  progress.Verbose(std::to_string(jobs.size()) + (jobs.size() == 1 ? " file, " : " files, ") + std::to_string(threads) +
                   (threads == 1 ? " worker" : " workers"));
  // Each post-increment hands out a distinct index. A worker stops once the index passes the end
  // or a signal has come.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> anyFailed{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size() && !Interrupted(); i = next++) {
      Job& job = jobs[i];
      std::string note;
      // Jobs that failed before the work are not run, but they are still reported and counted as
      // failures.
      if (job.outcome != Outcome::Failed)
        job.outcome = ConvertOne(job.source, job.destination, settings, job.error, note);
      // A cancelled job means a signal came. The worker leaves without a progress step, and the
      // job keeps "not done".
      if (job.outcome == Outcome::Cancelled) break;
      if (!note.empty()) progress.Verbose(note);
      if (job.outcome == Outcome::Failed) {
        anyFailed = true;
        progress.Failure(job.error);
      } else {
        progress.Verbose(job.source + (job.outcome == Outcome::Skipped ? ": skipped, " + job.destination + " exists"
                                                                       : " -> " + job.destination));
      }
      // The step is counted as a failure, a skip or a success.
      progress.Step(job.outcome == Outcome::Failed, job.outcome == Outcome::Skipped);
    }
  };
  std::vector<std::thread> pool;
  // The calling thread is itself one of the workers, so only threads - 1 threads are started.
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  progress.Finish("converted");
  // The report follows the summary and lists every job in its order, including those not done.
  if (options.json) PrintJsonReport(jobs);
  return anyFailed ? kExitFailed : kExitOk;
}

// The names of a --files-from list: one a line, empty lines ignored; "-"
// reads them from standard input.
bool ReadNameList(const std::string& list, std::vector<std::string>& names, std::string& error) {
  // Lines are split at '\n' only, so a '\r' before it stays part of the name. A last line without
  // a newline is kept, and standard input is read but never closed.
  std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (!in) {
    error = list + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty()) names.push_back(line);
    line.clear();
  }
  if (!line.empty()) names.push_back(line);
  // Read errors are checked once, after the loop, and reported with errno's text.
  const bool failed = std::ferror(in) != 0;
  if (failed) error = (list == "-" ? std::string("standard input") : list) + ": " + std::strerror(errno);
  if (in != stdin) std::fclose(in);
  return !failed;
}

// Convert's own options followed by the JPEG ones shared with save.
std::vector<OptionSpec> ConvertOptions() {
  std::vector<OptionSpec> options = {
      {"-o", "--output", true},      {nullptr, "--to", true},      {nullptr, "--from", true},
      {"-n", "--no-clobber", false}, {nullptr, "--size", true},    {nullptr, "--zoom", true},
      {"-j", "--jobs", true},        {"-r", "--recursive", false}, {nullptr, "--files-from", true},
      {nullptr, "--json", false},
  };
  options.insert(options.end(), kJpegOptions.begin(), kJpegOptions.end());
  return options;
}

// -o DIR selects the batch form and everything after it; without -o exactly SRC DST is expected.
// Every option is checked before any file is opened.
int Convert(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("convert", args, ConvertOptions());
  if (!parsed) return kExitUsage;
  ConvertSettings settings;
  std::string error;
  const auto sizing = ParseSizing(*parsed, error);
  if (!sizing) return UsageError(error);
  settings.sizing = *sizing;
  const auto jpeg = ParseJpegOptions(*parsed, error);
  if (!jpeg) return UsageError(error);
  settings.jpeg = *jpeg;
  settings.noClobber = parsed->Has("--no-clobber");
  settings.from = parsed->Value("--from");
  settings.to = parsed->Value("--to");
  if (std::string problem = ReadableFromProblem(settings.from); !problem.empty()) return UsageError(problem);
  BatchOptions batch;
  batch.recursive = parsed->Has("--recursive");
  batch.json = parsed->Has("--json");
  if (const auto j = parsed->Value("--jobs")) {
    const auto n = ParseInt(*j);
    // Accepts 1 to 1024 workers.
    if (!n || *n < 1 || *n > 1024) return UsageError("-j takes a number of workers from 1 to 1024, not '" + *j + "'");
    batch.workers = static_cast<unsigned>(*n);
  }
  std::vector<std::string> positional = parsed->positional;
  const auto list = parsed->Value("--files-from");
  if (const auto folder = parsed->Value("--output")) {
    if (!settings.to) return UsageError("-o DIR needs --to EXT (see 'velbix convert --help')");
    if (list) {
      if (*list == "-" && std::find(positional.begin(), positional.end(), "-") != positional.end())
        return UsageError("standard input cannot hold both the list of names and a picture");
      // Names from the list are added after the ones given on the command line.
      if (!ReadNameList(*list, positional, error)) return Fail(error);
    } else if (positional.empty()) {
      return UsageError("convert -o DIR --to EXT needs at least one SRC");
    }
    return ConvertMany(positional, *folder, settings, batch);
  }
  // These options only make sense in a batch, so they are refused without -o.
  if (batch.recursive || batch.workers || list)
    return UsageError("-r, -j and --files-from go with -o DIR (see 'velbix convert --help')");
  if (positional.size() != 2) return UsageError("convert takes SRC DST (see 'velbix convert --help')");
  const std::string& source = positional[0];
  const std::string& destination = positional[1];
  if (source == "-" && !settings.from) return UsageError("standard input needs --from EXT to name its format");
  if (destination == "-") {
    if (!settings.to) return UsageError("standard output needs --to EXT to name its format");
    if (batch.json) return UsageError("--json and DST '-' would both write standard output");
  } else if (settings.to) {
    return UsageError("--to goes with -o DIR or with DST '-'; otherwise DST's extension chooses the format");
  }
  // The name whose extension chooses the writer: for standard output a dummy "x.EXT".
  const std::string written = destination == "-" ? "x" + NormalExtension(*settings.to) : destination;
  if (!ConversionWrites(written))
    return UsageError((destination == "-" ? "standard output" : destination) +
                      ": cannot write this format (writable: " + Writable() + ")");
  if (settings.jpeg.given && !IsJpegName(written))
    return UsageError("--quality, --grayscale and --progressive are JPEG settings; " +
                      (destination == "-" ? std::string("standard output") : destination) + " is not JPEG");
  std::string note;
  // The single conversion is wrapped in a Job so that --json reports it in the same shape as a
  // batch.
  Job job{source, destination, "", Outcome::Cancelled};
  job.outcome = ConvertOne(source, destination, settings, job.error, note);
  if (Output().verbose && !note.empty()) Note(note);
  // The report goes to standard output even for a failure, before Fail prints the error on
  // standard error.
  if (batch.json) PrintJsonReport({job});
  if (job.outcome == Outcome::Failed) return Fail(job.error);
  if (Output().verbose)
    Note(job.outcome == Outcome::Skipped ? destination + " exists: skipped"
                                         : DisplayName(source) + " -> " + (destination == "-" ? "standard output"
                                                                                              : destination));
  return kExitOk;
}

// ---- save and effect ---------------------------------------------------------

// With -v, what a single-file command did.
void NoteSingle(const Source& source, const std::string& destination, Outcome outcome) {
  // Nothing is printed without -v. With it, the source's note comes first, then what was done.
  if (!Output().verbose) return;
  if (!source.note.empty()) Note(source.note);
  Note(outcome == Outcome::Skipped ? destination + " exists: skipped"
                                   : DisplayName(source.name) + " -> " +
                                         (destination == "-" ? "standard output" : destination));
}

// Writes with the bitmap-handle save, whose set of extensions (HandleSaveWrites) differs from
// convert's, and the JPEG settings apply there.
int Save(const std::vector<std::string>& args) {
  std::vector<OptionSpec> specs = {{nullptr, "--from", true}, {nullptr, "--to", true}, {"-n", "--no-clobber", false}};
  specs.insert(specs.end(), kJpegOptions.begin(), kJpegOptions.end());
  const auto parsed = ParseArgs("save", args, specs);
  if (!parsed) return kExitUsage;
  std::string error;
  const auto jpeg = ParseJpegOptions(*parsed, error);
  if (!jpeg) return UsageError(error);
  if (parsed->positional.size() != 2) return UsageError("save takes SRC DST (see 'velbix save --help')");
  const std::string& destination = parsed->positional[1];
  const auto to = parsed->Value("--to");
  if (destination == "-" && !to) return UsageError("standard output needs --to EXT to name its format");
  if (destination != "-" && to) return UsageError("--to goes only with DST '-'");
  // Standard output is tested by the dummy name "x" + EXT, as convert does.
  if (!HandleSaveWrites(destination == "-" ? "x" + NormalExtension(*to) : destination))
    return UsageError((destination == "-" ? "standard output" : destination) +
                      ": cannot write this format (writable here: " + StandaloneWritableExtensions() + ")");
  if (parsed->positional[0] == "-" && !parsed->Value("--from"))
    return UsageError("standard input needs --from EXT to name its format");
  if (std::string problem = ReadableFromProblem(parsed->Value("--from")); !problem.empty()) return UsageError(problem);
  struct stat st;
  const bool noClobber = parsed->Has("--no-clobber");
  // With -n an existing destination ends the command with status 0 before the source is read.
  if (noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) {
    if (Output().verbose) Note(destination + " exists: skipped");
    return kExitOk;
  }
  auto source = OpenSource(parsed->positional[0], parsed->Value("--from"), error);
  if (!source) return Fail(error);
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Fail(error);
  const Outcome outcome = WriteOutput(
      destination, to, noClobber,
      [&](const std::string& path) { WriteHandleFormats(bitmap, path, jpeg->settings); }, error);
  if (outcome == Outcome::Failed) return Fail(error);
  NoteSingle(*source, destination, outcome);
  return kExitOk;
}

// The positionals are the effect's name, N for the effects that take one, then SRC and DST.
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
  // Maps each command-line name to the library's effect and says whether it needs an amount N.
  static constexpr Known kKnown[] = {{"grayscale", EffectKind::GrayScale, false},
                                     {"negative", EffectKind::Negativ, false},
                                     {"spray", EffectKind::Spray, true},
                                     {"gamma", EffectKind::Gamma, true},
                                     {"fisheye", EffectKind::Fisheye, true}};
  const Known* effect = nullptr;
  for (const Known& k : kKnown)
    if (rest[0] == k.name) effect = &k;
  if (!effect) return UsageError("unknown effect '" + rest[0] + "' (grayscale, negative, spray, gamma, fisheye)");
  // SRC and DST are the last two positionals: 3 in all without a number, 4 with one.
  const std::size_t want = effect->takesNumber ? 4 : 3;
  if (rest.size() != want)
    return UsageError(std::string("usage: velbix effect ") + effect->name + (effect->takesNumber ? " N" : "") +
                      " SRC DST");
  std::int32_t number = 0;
  if (effect->takesNumber) {
    const std::optional<std::int32_t> n = ParseInt(rest[1]);
    // Only whether N is a number is checked here; the effect itself judges its range.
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
  if (std::string problem = ReadableFromProblem(parsed->Value("--from")); !problem.empty()) return UsageError(problem);
  struct stat st;
  const bool noClobber = parsed->Has("--no-clobber");
  if (noClobber && destination != "-" && ::lstat(destination.c_str(), &st) == 0) {
    if (Output().verbose) Note(destination + " exists: skipped");
    return kExitOk;
  }
  std::string error;
  auto source = OpenSource(rest[want - 2], parsed->Value("--from"), error);
  if (!source) return Fail(error);
  TBitmap picture;
  if (!Decode(*source, picture, error)) return Fail(error);
  TBitmap result;
  try {
    // The effect reads `picture` and writes `result`; the write below uses result.
    RunEffect(effect->kind, number, picture, result);
  } catch (const EEffectArgument& e) {
    // The effects refuse some amounts (a spray below 0, a fish-eye of 0).
    return UsageError(std::string(effect->name) + " " + rest[1] + ": " + e.what());
  } catch (const std::exception& e) {
    // Any other error counts as a failure of the source file, status 1.
    return Fail(DisplayName(rest[want - 2]) + ": " + Describe(e));
  }
  const Outcome outcome = WriteOutput(
      destination, to, noClobber, [&](const std::string& path) { WriteConvertedFile(result, path); }, error);
  if (outcome == Outcome::Failed) return Fail(error);
  NoteSingle(*source, destination, outcome);
  return kExitOk;
}

}  // namespace

// The help texts are built on each call from the format table, so the extensions they list follow
// the table.
std::vector<Command> SaveCommands() {
  return {
      {"convert", "convert images to another format",
       "usage: velbix convert [OPTIONS] SRC DST\n"
       "       velbix convert [OPTIONS] -o DIR --to EXT SRC...\n"
       "       velbix convert [OPTIONS] -o DIR --to EXT --files-from LIST\n\n" +
           Paragraph("Converts like VXSaveImageX: the destination's extension chooses the writer (" + Writable() +
                     "). The source is read as its extension says, or as its content says when that carries the "
                     "mark of another format or the name has no readable extension (-v tells). An existing "
                     "destination is replaced only by a complete file.") +
           "\n"
           "With -o and --to every SRC becomes DIR/NAME.EXT (DIR is created when\n"
       "missing). With -r a folder SRC is searched for pictures, and the path of\n"
       "every source as given is kept below DIR: photos/2019/a.jpg becomes\n"
       "DIR/photos/2019/a.EXT. Two sources that would be written to one name stop\n"
       "the batch before it starts; a source that cannot be read takes no name.\n"
       "The files are converted in parallel, one worker per CPU the tool may run\n"
       "on, with a progress bar on standard error when it is a terminal; each\n"
       "failure is reported by name and the others go on.\n\n"
       "Options:\n"
       "  -o, --output DIR     write the files into DIR\n"
       "  --to EXT             the format to write (with -o, or with DST '-')\n"
       "  --from EXT           read every SRC as EXT, whatever its name or content\n"
       "                       says (needed for SRC '-', standard input)\n"
       "  -r, --recursive      with -o: convert the pictures in folders and below\n"
       "  --files-from LIST    with -o: the sources, one a line, from the file LIST\n"
       "                       ('-': standard input)\n"
       "  -j, --jobs N         with -o: N workers (default one per usable CPU)\n"
       "  -n, --no-clobber     leave existing destinations alone (not an error)\n"
       "  --json               on standard output, a JSON array with an object per\n"
       "                       source: source, destination, result (converted,\n"
       "                       skipped, failed or not done) and a failure's error\n"
       "  --size WxH           fit inside W x H pixels, keeping the aspect ratio\n"
       "  --size Wx, --size xH\n"
       "                       W pixels wide or H high, keeping the aspect ratio\n"
       "  --size WxH!          stretch to W x H exactly; a side of 0 keeps its own\n"
       "  --zoom PERCENT       scale each side to side x PERCENT / 100, truncated\n"
       "                       (50 or 50%)\n"
       "  --quality N          JPEG quality 1 to 100 (default 90)\n"
       "  --grayscale, --grey  grey JPEG\n"
       "  --progressive        progressive JPEG (these three: the settings of save,\n"
       "                       for a JPEG destination)\n"
       "  -q, --quiet          no progress bar, no summary\n"
       "  -v, --verbose        one line per file and a summary\n"
       "  -h, --help           this text\n"
       "  --                   the arguments after it are files, even when they\n"
       "                       start with '-'\n\n"
       "SRC '-' reads standard input, DST '-' writes standard output.\n"
       "Exit status 0 when every file was converted (or skipped), 1 otherwise,\n"
       "2 on a wrong command line (nothing is converted then), 128 + N when\n"
       "signal N stopped it (130 for Ctrl-C, 141 when standard output was closed):\n"
       "the files being written are finished, none is left half-written, and a\n"
       "batch still ends with its summary and its --json report.\n",
       &Convert},
      {"save", "write an image as VXSaveDCImageX writes a bitmap",
       "usage: velbix save [OPTIONS] SRC DST\n\n" +
           Paragraph("Reads any readable image, converts it to 24 bits and writes it the way VXSaveDCImageX writes a "
                     "bitmap handle: DST ending in " +
                     StandaloneWritableProse() + ".") +
           "\n"
           "Options:\n"
       "  --quality N          JPEG quality 1 to 100 (default 90)\n"
       "  --progressive        progressive JPEG\n"
       "  --grayscale, --grey  grey JPEG\n"
       "  --from EXT, --to EXT, -n, -q, -v, -h, --   as for convert\n\n"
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
           "Options: --from EXT, --to EXT, -n, -q, -v, -h, --   as for convert.\n"
       "Exit status 0, 1 when a file cannot be read or written, 2 on a wrong\n"
       "command line.\n",
       &Effect},
  };
}

}  // namespace velbix::cli
