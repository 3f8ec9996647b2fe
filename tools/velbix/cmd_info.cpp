// dims and info.
#include <cstdio>
#include <string>

#include "cli.h"
#include "file_facts.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

namespace velbix::cli {

namespace {

const std::vector<OptionSpec> kFromOption = {{nullptr, "--from", true}};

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

std::string Extension(const Source& source, const std::optional<std::string>& from) {
  return source.name == "-" && from ? NormalExtension(*from) : LowerExtension(source.path);
}

int Dims(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("dims", args, kFromOption);
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 1) return UsageError("dims takes one FILE (see 'velbix dims --help')");
  std::string error;
  const auto source = OpenSource(parsed->positional[0], parsed->Value("--from"), error);
  if (!source) return parsed->positional[0] == "-" && !parsed->Value("--from") ? UsageError(error) : Fail(error);
  TBitmap bitmap;
  if (!Decode(*source, bitmap, error)) return Fail(error);
  std::printf("%d %d\n", bitmap.Width(), bitmap.Height());
  return kExitOk;
}

std::string Bits(int bits) { return std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel"); }

std::string FactsText(const FileFacts& f) {
  if (!f.known) return "file: header not understood";
  std::string text = "file: " + (f.bitsPerPixel > 0 ? Bits(f.bitsPerPixel) : std::string("vector")) + ", " +
                     (f.compression == "none" ? std::string("uncompressed") : f.compression) + ", " +
                     std::to_string(f.paletteEntries) + " palette entries";
  if (f.format == "GIF") text += ", " + std::to_string(f.frames) + (f.frames == 1 ? " frame" : " frames");
  if (!f.detail.empty()) text += " (" + f.detail + ")";
  return text;
}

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
    if (f.format == "GIF") json += ", \"frames\": " + std::to_string(f.frames);
    json += ", \"detail\": " + JsonString(f.detail) + "}";
  }
  json += ", \"decoded\": {\"bits_per_pixel\": " + std::to_string(bitmap.BitsPerPixel()) +
          ", \"palette_entries\": " + std::to_string(bitmap.Palette().size()) + "}}";
  return json;
}

int Info(const std::vector<std::string>& args) {
  const auto parsed = ParseArgs("info", args, {{nullptr, "--from", true}, {nullptr, "--json", false}});
  if (!parsed) return kExitUsage;
  if (parsed->positional.empty()) return UsageError("info takes one or more FILEs (see 'velbix info --help')");
  const bool json = parsed->Has("--json");
  const auto from = parsed->Value("--from");
  int status = kExitOk;
  std::vector<std::string> objects;
  bool stdinUsed = false;
  for (const std::string& name : parsed->positional) {
    if (name == "-" && stdinUsed) {
      status = Fail("standard input can be read only once");
      continue;
    }
    stdinUsed = stdinUsed || name == "-";
    std::string error;
    const auto source = OpenSource(name, from, error);
    TBitmap bitmap;
    if (!source || !Decode(*source, bitmap, error)) {
      status = Fail(error);
      continue;
    }
    const FileFacts facts = ReadFileFacts(source->path, Extension(*source, from));
    if (json) {
      objects.push_back(FactsJson(name, facts, bitmap));
      continue;
    }
    std::printf("%s: %s, %d x %d; %s; decoded: %s, %zu palette entries\n", DisplayName(name).c_str(),
                facts.format.c_str(), bitmap.Width(), bitmap.Height(), FactsText(facts).c_str(),
                Bits(bitmap.BitsPerPixel()).c_str(), bitmap.Palette().size());
  }
  if (json) {
    std::printf("[");
    for (std::size_t i = 0; i < objects.size(); ++i) std::printf("%s\n  %s", i ? "," : "", objects[i].c_str());
    std::printf("%s]\n", objects.empty() ? "" : "\n");
  }
  return status;
}

}  // namespace

std::vector<Command> InfoCommands() {
  return {
      {"dims", "print an image's width and height",
       "usage: velbix dims [--from EXT] FILE\n\n"
       "Prints WIDTH HEIGHT of the decoded picture, as VXGetDimensions measures it.\n"
       "FILE '-' reads standard input; --from EXT names its format.\n\n"
       "Exit status 0, 1 when the file cannot be read, 2 on a wrong command line.\n",
       &Dims},
      {"info", "describe images: the file's own facts and the decoded picture",
       "usage: velbix info [--json] [--from EXT] FILE...\n\n"
       "Prints one line per file: the format and size, then what the file stores\n"
       "(bits per pixel, compression, palette entries, frames of a GIF) and what it\n"
       "decodes to (bits per pixel and palette entries of the picture the library\n"
       "makes of it). With --json the same facts as one JSON array of objects\n"
       "(file, format, width, height, stored, decoded) on standard output.\n"
       "FILE '-' reads standard input; --from EXT names its format.\n\n"
       "Exit status 0 when every file was read, 1 otherwise, 2 on a wrong command line.\n",
       &Info},
  };
}

}  // namespace velbix::cli
