// One whole-path operation through the public exports, timed inside the
// process, for bench/wholepath.py. Run once per process so that the parent
// can read this operation's peak resident memory from the child's usage.
//   velbix_wholepath load FILE          VXLoadImageX at the picture's own size
//   velbix_wholepath save SRC DST       VXSaveImageX
// Prints the operation's wall and processor time in milliseconds.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "velbix.h"
#include "velbix_portable.h"

namespace {
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velbix_wholepath load FILE | save SRC DST\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuMs();
  bool ok = false;
  if (std::strcmp(argv[1], "load") == 0) {
    const int32_t handle = VXLoadImageX(argv[2], nullptr, 0, 0);
    ok = handle != VX_FAILED && handle != 0;
    const auto stop = std::chrono::steady_clock::now();
    const double cpu = CpuMs() - cpuStart;
    if (ok) VXDeleteBitmap(static_cast<VXHBITMAP>(handle));
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(stop - start).count(), cpu);
  } else if (std::strcmp(argv[1], "save") == 0 && argc >= 4) {
    ok = VXSaveImageX(argv[2], argv[3], nullptr) == 1;
    const auto stop = std::chrono::steady_clock::now();
    std::printf("%.3f %.3f\n", std::chrono::duration<double, std::milli>(stop - start).count(), CpuMs() - cpuStart);
  } else {
    std::fprintf(stderr, "unknown operation %s\n", argv[1]);
    return 2;
  }
  return ok ? 0 : 1;
}
