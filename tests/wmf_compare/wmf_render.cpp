// Renders metafiles the way Velbix.dll does on Windows (the library's Win32
// metafile object, which lets GDI play them) and writes each picture as a BMP
// file; compare.py holds it against GDI's own playing (gdi_reference.cpp).
// Built with mingw and run under Wine:
//   wmf_render.exe [--dll Velbix.dll] OUTDIR FILE.wmf...
// Prints "NAME WIDTH HEIGHT" per file, or "NAME ERROR message" when the file
// is refused. With --dll, the DLL's exports load each file too: the line
// goes on with the size VXGetDimensions reports, and VXSaveImageX writes
// NAME-dll.bmp.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "imaging/TBitmap.h"
#include "imaging/TMetafile.h"
#include "platform/win32api.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

using GetDimensionsFn = int(__stdcall*)(const char*, const char*);
using SaveImageFn = int(__stdcall*)(const char*, const char*, const char*);

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  GetDimensionsFn getDimensions = nullptr;
  SaveImageFn saveImage = nullptr;
  if (argc > 2 && std::string(argv[1]) == "--dll") {
    const HMODULE dll = ::LoadLibraryA(argv[2]);
    if (dll) {
      getDimensions = reinterpret_cast<GetDimensionsFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "VXGetDimensions")));
      saveImage = reinterpret_cast<SaveImageFn>(reinterpret_cast<void*>(::GetProcAddress(dll, "VXSaveImageX")));
    }
    if (!getDimensions || !saveImage) {
      std::fprintf(stderr, "wmf_render: %s has no VXGetDimensions/VXSaveImageX\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: wmf_render [--dll Velbix.dll] OUTDIR FILE.wmf...\n");
    return 2;
  }
  const std::string outDir = argv[first];
  for (int i = first + 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    name = name.substr(0, name.rfind('.'));
    try {
      // What the load dispatcher does with a ".wmf" file.
      const std::unique_ptr<velbix::TMetafile> meta = velbix::platform::LoadMetafile(path);
      velbix::TBitmap bitmap;
      bitmap.SetWidth(meta->Width());
      bitmap.SetHeight(meta->Height());
      meta->Draw(bitmap);
      bitmap.SaveToFile(outDir + "\\" + name + ".bmp");
      std::printf("%s %d %d", name.c_str(), bitmap.Width(), bitmap.Height());
      if (getDimensions) {
        const int dims = getDimensions(path.c_str(), nullptr);
        const int saved = saveImage(path.c_str(), (outDir + "\\" + name + "-dll.bmp").c_str(), nullptr);
        std::printf(" %d %d %d", dims == -1 ? -1 : dims & 0xFFFF, dims == -1 ? -1 : (dims >> 16) & 0xFFFF, saved);
      }
      std::printf("\n");
    } catch (const std::exception& e) {
      std::printf("%s ERROR %s\n", name.c_str(), e.what());
    }
  }
  std::fflush(stdout);
  return 0;
}
