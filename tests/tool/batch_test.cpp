// Batches as a person sees them: interrupted half way, and on a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool_test_util.h"

namespace velbix::test {
namespace {

// A child running "velbix ARGS" through the shell's exec, so that its pid is
// the tool's.
class Child {
 public:
  Child(const std::string& command, const std::string& tmpdir, const std::string& input, const std::string& err,
        const std::string& output = "/dev/null") {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TMPDIR", tmpdir.c_str(), 1);
      const int in = ::open(input.c_str(), O_RDONLY);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || e < 0 || out < 0) ::_exit(99);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(e, 2);
      const std::string line = "exec " + command;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(98);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t Pid() const { return pid_; }
  // The exit status, or -1 when it did not exit by itself.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Running() {
    int status = 0;
    if (reaped_) return false;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Waits (up to a generous minute) until `ready` holds.
template <typename Ready>
bool WaitFor(Ready ready) {
  for (int i = 0; i < 12000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class Interrupted : public ToolTest, public ::testing::WithParamInterface<int> {};

TEST_P(Interrupted, BatchLeavesOnlyCompleteFiles) {
  const int sig = GetParam();
  constexpr int kWidth = 1200, kHeight = 900, kFiles = 120;
  const std::string first = Gradient("p0.bmp", kWidth, kHeight);
  std::string sources = Quote(first);
  for (int i = 1; i < kFiles; ++i) {
    const std::string name = files_.File("p" + std::to_string(i) + ".bmp");
    ASSERT_EQ(::link(first.c_str(), name.c_str()), 0);
    sources += " " + Quote(name);
  }
  const std::string out = files_.File("out"), tmp = files_.File("tmp");
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  // One CPU keeps the batch long enough to be caught in the middle.
  const std::string pin = PinTo(1);
  Child child(pin + Quote(VELBIX_TOOL) + " convert -v --json -o " + Quote(out) + " --to jpg " + sources, tmp,
              "/dev/null", work_.File("err"), work_.File("report"));
  ASSERT_TRUE(WaitFor([&] { return DirectoryEntries(out).size() >= 3 || !child.Running(); }));
  ASSERT_TRUE(child.Running()) << "the batch ended before the signal";
  ASSERT_EQ(::kill(child.Pid(), sig), 0);
  EXPECT_EQ(child.Wait(), 128 + sig);

  const std::vector<std::string> left = DirectoryEntries(out);
  EXPECT_LT(left.size(), static_cast<std::size_t>(kFiles)) << "not interrupted half way";
  for (const std::string& name : left) {
    const std::string path = out + "/" + name;
    ASSERT_EQ(name.rfind('p', 0), 0u) << "a stray file: " << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".jpg") << "a stray file: " << name;
    // Complete: the whole picture decodes.
    RgbImage img = Loaded(path);
    EXPECT_EQ(img.width, kWidth) << name;
    EXPECT_EQ(img.height, kHeight) << name;
  }
  EXPECT_TRUE(DirectoryEntries(tmp).empty());
  EXPECT_TRUE(FilesStartingWith(files_.Path(), "~VB").empty());
  const std::string err = TextOf(work_.File("err"));
  EXPECT_TRUE(Contains(err, sig == SIGINT ? "interrupted" : "terminated"));
  // The batch still ends with its summary, counting the files that are there,
  // and with its report, one object per source.
  const std::string summary = "velbix: " + std::to_string(left.size()) + " of " + std::to_string(kFiles) +
                              " files converted, 0 failed, " + std::to_string(kFiles - left.size()) +
                              " not done (interrupted), in ";
  EXPECT_TRUE(Contains(err, summary)) << summary << "\n" << err;
  const std::string report = TextOf(work_.File("report"));
  std::size_t converted = 0, notDone = 0;
  for (std::size_t at = 0; (at = report.find("\"result\": \"", at)) != std::string::npos; ++at) {
    converted += report.compare(at + 11, 10, "converted\"") == 0 ? 1 : 0;
    notDone += report.compare(at + 11, 9, "not done\"") == 0 ? 1 : 0;
  }
  EXPECT_EQ(converted, left.size()) << report;
  EXPECT_EQ(converted + notDone, static_cast<std::size_t>(kFiles)) << report;
  EXPECT_EQ(report.substr(report.size() - 2), "]\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// Standard input is copied into the tool's private folder first: a signal
// while it waits for the rest of its input removes that copy.
TEST_F(ToolTest, SignalWhileReadingStandardInputRemovesTheCopy) {
  const std::string fifo = files_.File("fifo"), tmp = files_.File("tmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  // The child's open of the FIFO waits for this writer, which never closes.
  std::thread opener([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::vector<std::uint8_t> head = MakeGradientBmp(50, 50);
    (void)::write(fd, head.data(), 100);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::close(fd);
  });
  {
    Child child(Quote(VELBIX_TOOL) + " convert --from bmp - " + Quote(files_.File("x.bmp")), tmp, fifo,
                work_.File("err"));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> dirs = DirectoryEntries(tmp);
      return (dirs.size() == 1 && !DirectoryEntries(tmp + "/" + dirs[0]).empty()) || !child.Running();
    }));
    ASSERT_TRUE(child.Running());
    ASSERT_EQ(::kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 143);
  }
  opener.join();
  EXPECT_TRUE(DirectoryEntries(tmp).empty());
  EXPECT_FALSE(Exists(files_.File("x.bmp")));
}

// Standard output written into a pipe whose reader stops early: the tool ends
// as SIGPIPE ends it, 141, silently, and leaves nothing behind, whatever wrote
// there (a picture copied from the private folder, info lines after a copy of
// standard input).
TEST_F(ToolTest, ClosedPipeLeavesNothingBehind) {
  const std::string big = Gradient("big.bmp", 1200, 900);  // far more than a pipe holds
  std::string many;
  for (int i = 0; i < 200; ++i) many += " " + Quote(big);
  struct Case {
    std::string args, input;
  } cases[] = {
      {"convert " + Quote(big) + " --to bmp -", "/dev/null"},
      {"convert --from bmp - --to tga -", big},
      {"save " + Quote(big) + " --to bmp -", "/dev/null"},
      {"effect negative " + Quote(big) + " --to bmp -", "/dev/null"},
      {"info --from bmp -" + many, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string tmp = files_.File("tmp");
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const int in = ::open(c.input.c_str(), O_RDONLY);
      const int err = ::open(work_.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0) ::_exit(99);
      ::dup2(in, 0);
      ::dup2(pipeFds[1], 1);
      ::dup2(err, 2);
      ::close(pipeFds[0]);
      const std::string line = "exec " + Quote(VELBIX_TOOL) + " " + c.args;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(98);
    }
    ::close(pipeFds[1]);
    char head[10];
    EXPECT_EQ(::read(pipeFds[0], head, sizeof head), static_cast<ssize_t>(sizeof head));
    ::close(pipeFds[0]);  // as 'head -c 10' does
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_TRUE(DirectoryEntries(tmp).empty()) << DirectoryEntries(tmp)[0];
    EXPECT_EQ(TextOf(work_.File("err")), "");
    std::filesystem::remove_all(tmp);
  }
}

// On a terminal of W columns every redraw of the bar fits in W - 1 columns
// (a full line would wrap and stack), and the batch ends with a summary.
TEST_F(ToolTest, ProgressBarFitsTheTerminalAndEndsWithASummary) {
  if (!HaveProgram("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
  std::string sources;
  for (int i = 0; i < 6; ++i) sources += " " + Quote(Gradient("p" + std::to_string(i) + ".bmp", 300, 200));
  sources += " " + Quote(files_.File("missing.bmp"));
  for (const int columns : {12, 24, 80}) {
    const std::string log = work_.File("typescript");
    const std::string command = "stty cols " + std::to_string(columns) + " rows 20; " + Quote(VELBIX_TOOL) +
                                " convert -o " + Quote(files_.File("o")) + " --to tga" + sources;
    RunCommand("/usr/bin/script -qec " + Quote(command) + " " + Quote(log) + " >/dev/null 2>&1");
    std::string shown = TextOf(log);
    for (std::size_t at; (at = shown.find("\033[K")) != std::string::npos;) shown.erase(at, 3);
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : shown) {
      if (c == '\r' || c == '\n') {
        if (!piece.empty()) pieces.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
    bool sawBar = false, sawSummary = false;
    for (const std::string& p : pieces) {
      if (p.rfind("Script ", 0) == 0) continue;  // the log's own first and last lines
      if (p.rfind("velbix: ", 0) == 0) {         // a message line: failure or summary
        sawSummary = sawSummary || Contains(p, "6 of 7 files converted, 1 failed, in ");
        continue;
      }
      sawBar = sawBar || Contains(p, "7/7");
      EXPECT_LE(p.size(), static_cast<std::size_t>(columns - 1)) << columns << " columns: '" << p << "'";
    }
    EXPECT_TRUE(sawBar) << shown;
    EXPECT_TRUE(sawSummary) << shown;
    if (columns == 80) {
      // Wide enough for the rate beside the bar.
      EXPECT_TRUE(Contains(shown, "files/s")) << shown;
    }
  }
}

// The rate beside the bar counts the files converted: a resumed batch whose
// files are all there shows none (nor a time left made up from it), and its
// summary tells what was skipped.
TEST_F(ToolTest, TheRateCountsConvertedFilesOnly) {
  if (!HaveProgram("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
  std::string sources;
  for (int i = 0; i < 30; ++i) sources += " " + Quote(Gradient("p" + std::to_string(i) + ".bmp", 300, 200));
  const std::string batch = Quote(VELBIX_TOOL) + " convert -n -o " + Quote(files_.File("o")) + " --to tga" + sources;
  const std::string log = work_.File("typescript");
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed" : "first run");
    RunCommand("/usr/bin/script -qec " + Quote("stty cols 100 rows 20; " + batch) + " " + Quote(log) +
               " >/dev/null 2>&1");
    const std::string shown = TextOf(log);
    EXPECT_TRUE(Contains(shown, "30/30")) << shown;
    if (resumed) {
      EXPECT_FALSE(Contains(shown, "files/s")) << shown;
      EXPECT_FALSE(Contains(shown, " left")) << shown;
      EXPECT_TRUE(Contains(shown, "velbix: 0 of 30 files converted, 30 skipped, 0 failed, in ")) << shown;
    } else {
      EXPECT_TRUE(Contains(shown, "files/s")) << shown;
      EXPECT_TRUE(Contains(shown, "velbix: 30 of 30 files converted, 0 failed, in ")) << shown;
    }
  }
}

}  // namespace
}  // namespace velbix::test
