// Renders metafiles the way Velbix.dll does on Windows (GDI plays them through
// the Win32 metafile object) and writes each picture as a BMP file, for the
// comparison with the portable player (compare.py). Built with mingw and run
// under Wine:
//   wmf_render.exe OUTDIR FILE.wmf...
// Prints "NAME WIDTH HEIGHT" per file, or "NAME ERROR message" when the file
// is refused.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "platform/win32api.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wmf_render OUTDIR FILE.wmf...\n");
    return 2;
  }
  velbix::SetMetafileLoader(&velbix::platform::LoadMetafile);
  const std::string outDir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind('.'));
    try {
      // What the load dispatcher does with a ".wmf" file.
      const std::unique_ptr<velbix::TMetafile> meta = velbix::LoadMetafileFile(path);
      velbix::TBitmap bitmap;
      bitmap.SetWidth(meta->Width());
      bitmap.SetHeight(meta->Height());
      meta->Draw(bitmap);
      bitmap.SaveToFile(outDir + "\\" + name + ".bmp");
      std::printf("%s %d %d\n", name.c_str(), bitmap.Width(), bitmap.Height());
    } catch (const std::exception& e) {
      std::printf("%s ERROR %s\n", name.c_str(), e.what());
    }
  }
  std::fflush(stdout);
  return 0;
}
