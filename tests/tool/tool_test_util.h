// Running the velbix tool from the tool tests.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "save_test_util.h"

namespace velbix::test {

struct ToolResult {
  int status = -1;
  std::string out, err;
};

inline std::string TextOf(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadFile(path);
  return {b.begin(), b.end()};
}

inline bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every regular file below `dir`, as paths relative to it.
inline std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> files;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.insert(std::filesystem::relative(it->path(), dir).string());
  return files;
}

inline std::string Joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += "[" + n + "] ";
  return out;
}

// The CPUs this process may run on, in order (the tool's children inherit them).
inline std::vector<int> AllowedCpus() {
  std::vector<int> cpus;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &mask)) cpus.push_back(i);
  return cpus;
}

// "taskset -c LIST " for the first `count` allowed CPUs; "" when taskset is
// missing or fewer CPUs are allowed.
inline std::string PinTo(std::size_t count) {
  const std::vector<int> cpus = AllowedCpus();
  if (!HaveProgram("/usr/bin/taskset") || cpus.size() < count || count == 0) return "";
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(cpus[i]);
  return "/usr/bin/taskset -c " + list + " ";
}

class ToolTest : public ::testing::Test {
 protected:
  // Runs "velbix ARGS" through the shell (ARGS already quoted); `prefix` goes
  // before the tool (environment, taskset), `input` is standard input.
  ToolResult Run(const std::string& args, const std::string& input = "/dev/null", const std::string& prefix = "") {
    ToolResult r;
    const std::string out = work_.File("stdout"), err = work_.File("stderr");
    r.status = RunCommand(prefix + " " + Quote(VELBIX_TOOL) + " " + args + " <" + Quote(input) + " >" + Quote(out) +
                          " 2>" + Quote(err));
    r.out = TextOf(out);
    r.err = TextOf(err);
    return r;
  }
  std::string Gradient(const std::string& name, int w = 21, int h = 9) {
    const std::string path = files_.File(name);
    WriteFile(path, MakeGradientBmp(w, h));
    return path;
  }
  // The picture of a file as the library loads it (any readable format).
  RgbImage Loaded(const std::string& path) {
    RgbImage img;
    const std::int32_t handle = VXLoadImageX(path.c_str(), nullptr, 0, 0);
    EXPECT_NE(handle, VX_FAILED) << path;
    if (handle == VX_FAILED || handle == 0) return img;
    EXPECT_TRUE(HandlePixels(static_cast<std::uint32_t>(handle), img)) << path;
    VXDeleteBitmap(static_cast<VXHBITMAP>(handle));
    return img;
  }

  // Writes a file below the test's files, making its folders.
  void Put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(files_.File(name)).parent_path());
    WriteFile(files_.File(name), bytes);
  }

  ScratchDir files_, work_;
};

}  // namespace velbix::test
