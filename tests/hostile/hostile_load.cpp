// Child of the hostile-file tests: runs the loading exports on one file and
// prints what they returned, "<dimensions> <handle>" (both -1 when refused).
#include <cstdio>
#include <cstdlib>

#include "velbix.h"
#include "velbix_portable.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  VXSetMessageHandler([](const char*, const char*, const char*, uint32_t, void*) {}, nullptr);
  const int32_t dims = VXGetDimensions(argv[1], "");
  const VXHBITMAP handle = VXLoadImageX(argv[1], "", 0, 0);
  const long long h = static_cast<int32_t>(handle) == -1 ? -1 : static_cast<long long>(handle);
  if (h > 0) VXDeleteBitmap(handle);
  std::printf("%d %lld\n", static_cast<int>(dims), h);
  return 0;
}
