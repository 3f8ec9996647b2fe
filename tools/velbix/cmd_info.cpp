// dims and info.
#include <cstdio>

#include "cli.h"
#include "formats/gfx_files.h"
#include "imaging/TBitmap.h"

namespace velbix::cli {

namespace {

const char* FormatName(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".bmp") return "BMP";
  if (ext == ".jpg") return "JPEG";
  if (ext == ".gif") return "GIF";
  if (ext == ".pcx") return "PCX";
  if (ext == ".tga") return "TGA";
  if (ext == ".wmf") return "WMF";
  if (ext == ".pcd") return "Photo CD";
  if (ext == ".tif") return "TIFF";
  return "unknown";
}

int Dims(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("dims takes one FILE (see 'velbix dims --help')");
  TBitmap bitmap;
  if (!LoadImage(args[0], bitmap)) return 1;
  std::printf("%d %d\n", bitmap.Width(), bitmap.Height());
  return 0;
}

int Info(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("info takes one or more FILEs (see 'velbix info --help')");
  int status = 0;
  for (const std::string& path : args) {
    TBitmap bitmap;
    if (!LoadImage(path, bitmap)) {
      status = 1;
      continue;
    }
    std::printf("%s: %s, %d x %d, %d bits per pixel, %zu palette entries\n", path.c_str(), FormatName(path),
                bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(), bitmap.Palette().size());
  }
  return status;
}

}  // namespace

std::vector<Command> InfoCommands() {
  return {
      {"dims", "print an image's width and height",
       "usage: velbix dims FILE\n\nPrints WIDTH HEIGHT of the decoded picture, as VXGetDimensions measures it.\n"
       "Exit status 0, or 1 with a message on standard error.\n",
       &Dims},
      {"info", "describe images: format, size, pixel format, palette",
       "usage: velbix info FILE...\n\nPrints one line per file: format, size, bits per pixel and palette size.\n"
       "Exit status 0 when every file was read, 1 otherwise.\n",
       &Info},
  };
}

}  // namespace velbix::cli
