// Small files that lie about their pictures cost a host little: each goes
// through the loading exports in a child process, whose CPU time and peak
// resident memory come from wait4's resource usage of that child alone.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Generous bounds. Under AddressSanitizer the shadow memory and the
// allocator's quarantine add to every process, and the code runs a few times
// slower, so the bounds are widened there rather than the fixtures shrunk.
#ifdef VELBIX_HOSTILE_SANITIZED
constexpr double kMaxCpuSeconds = 3.0;
constexpr long kMaxRssKiB = 600L * 1024;
#else
constexpr double kMaxCpuSeconds = 1.0;
constexpr long kMaxRssKiB = 300L * 1024;
#endif

struct ChildRun {
  std::string output;
  int status = -1;
  double cpuSeconds = 0;
  long maxRssKiB = 0;
};

ChildRun RunLoader(const std::string& file, const std::vector<std::string>& extraEnv = {}) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("VELBIX_MAX_PIXELS=", 0) != 0) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string prog = VELBIX_HOSTILE_LOAD;
  std::vector<char*> argv = {prog.data(), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return run;
  }
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  struct rusage usage {};
  if (::wait4(pid, &run.status, 0, &usage) != pid) return run;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.maxRssKiB = usage.ru_maxrss;
  return run;
}

std::string Fixture(const char* name) { return std::string(VELBIX_HOSTILE_DIR) + "/" + name; }

struct Case {
  const char* file;
  bool beyondBudget;  // must be refused: -1 from both exports
};

// Files named big_* claim pictures beyond the default budget; lying_* ones
// stay inside it but their data ends at once or their counts cannot be held.
const Case kCases[] = {
    {"big_bmp_rle8_32000.bmp", true},        {"big_bmp_seed_64x16777215.bmp", true},
    {"big_pcx_32000.pcx", true},             {"big_tga_grey_rle_32767.tga", true},
    {"big_tif_32767.tif", true},             {"big_gif_screen_16384.gif", true},
    {"big_wmf_16000.wmf", true},             {"big_jpg_18000_truncated.jpg", true},
    {"big_gif_4000_frames.gif", false},      {"lying_bmp_rle8_ends.bmp", false},
    {"lying_bmp_rle4_ends.bmp", false},      {"lying_pcx_no_data.pcx", false},
    {"lying_pcx_rgb_no_data.pcx", false},    {"lying_pcx_planes.pcx", false},
    {"lying_tga_grey_rle_ends.tga", false},  {"lying_tga_rgb_rle_ends.tga", false},
    {"lying_tga_palette_65535.tga", false},  {"lying_tif_strips.tif", false},
    {"lying_tif_packbits_ends.tif", false},  {"lying_gif_frames_far_off.gif", false},
    {"lying_wmf_huge_record.wmf", false},    {"lying_wmf_dib_30000.wmf", false},
    {"lying_gif_first_frame_far_off.gif", false}, {"lying_wmf_wide_pen_ellipse.wmf", false},
};

class HostileFile : public ::testing::TestWithParam<Case> {};

TEST_P(HostileFile, CostsLittleThroughTheLoadingExports) {
  const Case& c = GetParam();
  const std::string path = Fixture(c.file);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  EXPECT_LE(st.st_size, 64 * 1024);
  const ChildRun run = RunLoader(path);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
  int dims = 0;
  long long handle = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %lld", &dims, &handle), 2) << run.output;
  if (c.beyondBudget) {
    EXPECT_EQ(dims, -1);
    EXPECT_EQ(handle, -1);
  }
  EXPECT_LT(run.cpuSeconds, kMaxCpuSeconds);
  EXPECT_LT(run.maxRssKiB, kMaxRssKiB);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A first frame of a billion pixels around a 64 x 64 screen keeps only its
// part on the screen: the picture loads at the screen's size, well within
// the default budget that the whole frame would exceed.
TEST(HostileGif, FirstFrameFarPastTheScreenLoadsAtTheScreenSize) {
  const ChildRun run = RunLoader(Fixture("lying_gif_first_frame_far_off.gif"));
  int dims = 0;
  long long handle = 0;
  ASSERT_EQ(std::sscanf(run.output.c_str(), "%d %lld", &dims, &handle), 2) << run.output;
  EXPECT_EQ(dims, 64 + 65536 * 64);
  EXPECT_GT(handle, 0);
}

// The budget comes from the environment as well: a legitimate 2000 x 2000
// picture loads by default and is refused below its size.
TEST(HostileBudget, EnvironmentLowersAndRaisesTheBudget) {
  const std::string path = Fixture("lying_bmp_rle8_ends.bmp");
  auto results = [&](const std::vector<std::string>& env) {
    const ChildRun run = RunLoader(path, env);
    int dims = 0;
    long long handle = 0;
    EXPECT_EQ(std::sscanf(run.output.c_str(), "%d %lld", &dims, &handle), 2) << run.output;
    return std::pair<int, bool>(dims, handle > 0);
  };
  const std::pair<int, bool> loaded(2000 + 65536 * 2000, true);
  const std::pair<int, bool> refused(-1, false);
  EXPECT_EQ(results({}), loaded);
  EXPECT_EQ(results({"VELBIX_MAX_PIXELS=3999999"}), refused);
  EXPECT_EQ(results({"VELBIX_MAX_PIXELS=4000000"}), loaded);
  // Not a positive number: the default stays.
  EXPECT_EQ(results({"VELBIX_MAX_PIXELS=12abc"}), loaded);
  EXPECT_EQ(results({"VELBIX_MAX_PIXELS=0"}), loaded);
}

}  // namespace
