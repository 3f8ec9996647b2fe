/*
 * A batch host of Velbix, the same source for Windows and Linux: converts
 * pictures with nobody at the screen, so it turns the library's message off
 * first. A refused or missing file then costs -1 at once instead of a modal
 * box that waits for a click (Windows) or a line on standard error (Linux).
 *
 *   batch SOURCE DESTINATION [SOURCE DESTINATION ...]
 *
 * The destination's extension picks the format (.bmp .jpg .pcx .tga .tif).
 * Exit status 0 when every pair was converted, 1 otherwise.
 *
 * Built from the repository's root:
 *
 *   cc -O2 examples/batch.c $(pkg-config --cflags --libs velbix) -o batch
 *   x86_64-w64-mingw32-gcc -O2 -Ibuild/win64/include examples/batch.c build/win64/Velbix.lib -o batch.exe
 *   i686-w64-mingw32-gcc -O2 -Ibuild/win32/include examples/batch.c build/win32/Velbix.lib -o batch.exe
 *
 * (the Windows builds also make it: build/win32/batch.exe, build/win64/batch.exe).
 */
#include <stdio.h>

#include "velbix.h"

int main(int argc, char** argv) {
  int failed = 0;
  int i;

  if (argc < 3 || argc % 2 == 0) {
    fprintf(stderr, "usage: batch SOURCE DESTINATION [SOURCE DESTINATION ...]  (Velbix %s)\n", VXGetVersion());
    return 2;
  }

  /* No message at all: this program answers for its files itself. */
  VXSetMessageHandler(NULL, NULL);

  for (i = 1; i + 1 < argc; i += 2) {
    const char* source = argv[i];
    const char* destination = argv[i + 1];
    const int32_t size = VXGetDimensions(source, NULL);
    if (size == VX_FAILED || VXSaveImageX(source, destination, NULL) != 1) {
      fprintf(stderr, "batch: %s: not converted\n", source);
      failed = 1;
      continue;
    }
    printf("%s -> %s (%d x %d)\n", source, destination, (int)(size & 0xFFFF), (int)((size >> 16) & 0xFFFF));
  }
  return failed;
}
