// convert, save and effect.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Velbix/pipeline.h"
#include "Velbix/save_ops.h"
#include "cli.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"
#include "imaging/stream.h"

namespace velbix::cli {

namespace {

constexpr const char* kWritable = ".bmp .jpg .jpeg .pcx .tif .tga";

std::optional<std::int32_t> ParseInt(const std::string& s) {
  std::int32_t v = 0;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || s.empty()) return std::nullopt;
  return v;
}

// Decodes like the loading exports; the reason of a failure goes to `error`
// (the parallel conversion prints it itself, between progress updates).
bool Decode(const std::string& path, TBitmap& bitmap, std::string& error) {
  if (!FileExists(path)) {
    error = path + ": no such file";
    return false;
  }
  if (!IsSupportedImageFile(path)) {
    error = path + ": unsupported file format (readable: .bmp .jpg .gif .pcx .tga .wmf .pcd .tif)";
    return false;
  }
  try {
    EnsureLibraryStarted();
    LoadGraphicFile(bitmap, path);
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  if (bitmap.Empty()) {
    error = path + ": no picture could be decoded";
    return false;
  }
  return true;
}

bool ConvertOne(const std::string& source, const std::string& destination, std::string& error) {
  TBitmap bitmap;
  if (!Decode(source, bitmap, error)) return false;
  try {
    WriteConvertedFile(bitmap, destination);
  } catch (const std::exception& e) {
    error = destination + ": " + e.what();
    return false;
  }
  return true;
}

// The name part of a path without its extension.
std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string ext = ExtractExtension(name);
  name.resize(name.size() - ext.size());
  return name;
}

// One line on standard error that redraws itself: shown only on a terminal.
class ProgressBar {
 public:
  explicit ProgressBar(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) { Draw(); }
  ~ProgressBar() {
    if (shown_) std::fputc('\n', stderr);
  }
  // Prints a failure on its own line, then the bar again.
  void Failure(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "velbix: %s\n", message.c_str());
    DrawLocked();
  }
  void Step() {
    std::lock_guard lock(mutex_);
    ++done_;
    DrawLocked();
  }

 private:
  void Draw() {
    std::lock_guard lock(mutex_);
    DrawLocked();
  }
  void DrawLocked() {
    if (!shown_) return;
    constexpr std::size_t kWidth = 30;
    const std::size_t filled = total_ == 0 ? kWidth : done_ * kWidth / total_;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                 done_, total_);
    std::fflush(stderr);
  }

  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
};

int ConvertMany(const std::vector<std::string>& sources, const std::string& folder, std::string ext) {
  if (ext.empty() || ext[0] != '.') ext = "." + ext;
  if (!ConversionWrites("x" + ext)) return Fail("cannot write '" + ext + "' files (writable: " + kWritable + ")");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder)) return Fail(folder + ": not a folder");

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
  ProgressBar bar(jobs.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> anyFailed{false};
  auto worker = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      std::string error = jobs[i].conflict;
      if (error.empty()) ConvertOne(jobs[i].source, jobs[i].destination, error);
      if (!error.empty()) {
        anyFailed = true;
        bar.Failure(error);
      }
      bar.Step();
    }
  };
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), jobs.size()));
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return anyFailed ? 1 : 0;
}

int Convert(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<std::string> folder, ext;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || a == "--output" || a == "--to") {
      if (i + 1 >= args.size()) return Fail(a + " needs a value (see 'velbix convert --help')");
      (a == "--to" ? ext : folder) = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option '" + a + "' (see 'velbix convert --help')");
    } else {
      positional.push_back(a);
    }
  }
  if (folder || ext) {
    if (!folder || !ext) return Fail("-o DIR and --to EXT go together (see 'velbix convert --help')");
    if (positional.empty()) return Fail("convert -o DIR --to EXT needs at least one SRC");
    return ConvertMany(positional, *folder, *ext);
  }
  if (positional.size() != 2) return Fail("convert takes SRC DST (see 'velbix convert --help')");
  if (!ConversionWrites(positional[1]))
    return Fail(positional[1] + ": cannot write this format (writable: " + kWritable + ")");
  std::string error;
  if (!ConvertOne(positional[0], positional[1], error)) return Fail(error);
  return 0;
}

int Save(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  HandleJpegSettings jpeg;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--quality") {
      const std::optional<std::int32_t> q = i + 1 < args.size() ? ParseInt(args[++i]) : std::nullopt;
      if (!q || *q < 1 || *q > 100) return Fail("--quality takes a number from 1 to 100");
      jpeg.quality = static_cast<std::uint8_t>(*q);
    } else if (a == "--progressive") {
      jpeg.progressive = true;
    } else if (a == "--grayscale") {
      jpeg.grayscale = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail("unknown option '" + a + "' (see 'velbix save --help')");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return Fail("save takes SRC DST (see 'velbix save --help')");
  const std::string& destination = positional[1];
  if (!HandleSaveWrites(destination))
    return Fail(destination + ": cannot write this format (writable here: .bmp .jpg .tga .pcx .tif)");
  TBitmap bitmap;
  std::string error;
  if (!Decode(positional[0], bitmap, error)) return Fail(error);
  try {
    WriteHandleFormats(bitmap, destination, jpeg);
  } catch (const std::exception& e) {
    return Fail(destination + ": " + e.what());
  }
  return 0;
}

int Effect(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("effect needs a name (see 'velbix effect --help')");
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
    if (args[0] == k.name) effect = &k;
  if (!effect) return Fail("unknown effect '" + args[0] + "' (grayscale, negative, spray, gamma, fisheye)");
  const std::size_t want = effect->takesNumber ? 4 : 3;
  if (args.size() != want)
    return Fail(std::string("usage: velbix effect ") + effect->name + (effect->takesNumber ? " N" : "") + " SRC DST");
  std::int32_t number = 0;
  if (effect->takesNumber) {
    const std::optional<std::int32_t> n = ParseInt(args[1]);
    if (!n) return Fail(std::string(effect->name) + " takes a whole number, not '" + args[1] + "'");
    number = *n;
  }
  const std::string& source = args[want - 2];
  const std::string& destination = args[want - 1];
  if (!ConversionWrites(destination))
    return Fail(destination + ": cannot write this format (writable: " + kWritable + ")");
  TBitmap picture;
  std::string error;
  if (!Decode(source, picture, error)) return Fail(error);
  try {
    TBitmap result;
    RunEffect(effect->kind, number, picture, result);
    WriteConvertedFile(result, destination);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}

}  // namespace

std::vector<Command> SaveCommands() {
  return {
      {"convert", "convert images to another format",
       "usage: velbix convert SRC DST\n"
       "       velbix convert -o DIR --to EXT SRC...\n\n"
       "Converts like VXSaveImageX: the source's extension chooses the reader, the\n"
       "destination's the writer (.bmp .jpg .jpeg .pcx .tif .tga). An existing\n"
       "destination is replaced only by a complete file.\n\n"
       "With -o and --to every SRC becomes DIR/NAME.EXT (DIR is created when\n"
       "missing). The files are converted in parallel on all cores, with a progress\n"
       "bar on standard error when it is a terminal; each failure is reported by\n"
       "name and the others go on.\n\n"
       "Exit status 0 when every file was converted, 1 otherwise.\n",
       &Convert},
      {"save", "write an image as VXSaveDCImageX writes a bitmap",
       "usage: velbix save SRC DST [--quality N] [--progressive] [--grayscale]\n\n"
       "Reads any readable image, converts it to 24 bits and writes it the way\n"
       "VXSaveDCImageX writes a bitmap handle: DST ending in .bmp, .jpg (with the\n"
       "JPEG options: quality 1 to 100, default 90), .tga (24-bit), .pcx (24-bit,\n"
       "three planes) or .tif.\n\n"
       "Exit status 0, or 1 with a message on standard error.\n",
       &Save},
      {"effect", "apply grey scale, negative, spray, gamma or fish-eye",
       "usage: velbix effect grayscale SRC DST\n"
       "       velbix effect negative SRC DST\n"
       "       velbix effect spray N SRC DST     scatter pixels up to N-1 away (N >= 0)\n"
       "       velbix effect gamma N SRC DST     gamma curve with the exponent N\n"
       "       velbix effect fisheye N SRC DST   fish-eye of radius N x width (N != 0)\n\n"
       "Applies the effect of the effect exports to a 24-bit copy of the picture and\n"
       "writes the result in the format DST's extension selects (.bmp .jpg .jpeg .pcx\n"
       ".tif .tga). The spray's random sequence starts afresh in every run, so the\n"
       "same command gives the same picture.\n\n"
       "Exit status 0, or 1 with a message on standard error.\n",
       &Effect},
  };
}

}  // namespace velbix::cli
