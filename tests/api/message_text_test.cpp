// Where the message of a refused file goes on Linux (standard error until
// the host chooses, its handler, or nowhere), and the text a handler
// receives: clean UTF-8 with the file name as the host passed it and lines
// ended by "\n", beside the exact Windows-1252 bytes of the message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"
#include "velbix.h"
#include "velbix_portable.h"

namespace {

using velbix::test::ScratchDir;

struct Message {
  std::string text, caption, raw;
};

void Capture(const char* text, const char* caption, const char* raw, uint32_t length, void* user) {
  auto* m = static_cast<Message*>(user);
  m->text = text;
  m->caption = caption;
  m->raw.assign(raw, length);
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TEST(MessageText, HandlerGetsCleanUtf8AndTheExactRawBytes) {
  ScratchDir dir;
  struct Case {
    const char* label;
    std::string name;     // as the host passes it
    std::string utf8Name;  // as the UTF-8 text must show it
  };
  const Case cases[] = {
      // A Linux host's names are UTF-8 already: they pass unchanged.
      {"utf8 umlaut", "\xC3\xBC.png", "\xC3\xBC.PNG"},
      {"utf8 three and four byte forms", "\xE2\x82\xAC-\xF0\x9F\x98\x80.xyz", "\xE2\x82\xAC-\xF0\x9F\x98\x80.XYZ"},
      // Bytes that are no UTF-8 are read as Windows-1252, as on Windows.
      {"windows-1252 bytes", "caf\xE9 \x80.png", "CAF\xC3\xA9 \xE2\x82\xAC.PNG"},
      {"truncated utf8", "a\xC3.png", "A\xC3\x83.PNG"},
      {"plain ascii", "photo.jpeg", "PHOTO.JPEG"},
  };
  Message m;
  VXSetMessageHandler(&Capture, &m);
  for (const Case& c : cases) {
    m = {};
    const std::string path = dir.File(c.name);  // does not exist, or has a refused extension
    EXPECT_EQ(VXGetDimensions(path.c_str(), nullptr), VX_FAILED) << c.label;
    const std::string upperDir = UpperAscii(dir.Path()) + "/";
    EXPECT_EQ(m.text, "Nicht unterst\xC3\xBCtztes Dateiformat \n" + upperDir + c.utf8Name +
                          "\nBild kann nicht geladen werden")
        << c.label;
    EXPECT_EQ(m.raw, "Nicht unterst\xFCtztes Dateiformat \r" + upperDir + UpperAscii(c.name) +
                         "\rBild kann nicht geladen werden")
        << c.label;
    EXPECT_EQ(m.caption, "Fehler") << c.label;
  }
  VXSetMessageHandler(nullptr, nullptr);
}

// The route is set once for the whole process and never given back, so every
// case runs in a fresh process: this test program again, run for this test
// alone, with the case named in the environment. It writes its report after
// a marker on standard output; its standard error is what the library wrote.
constexpr const char* kCaseVariable = "VELBIX_MESSAGE_ROUTE_CASE";
constexpr const char* kReportMarker = "message route report: ";

struct ChildRun {
  std::string stderrText;
  std::string report;
  bool exited = false;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

ChildRun RunCaseInFreshProcess(const std::string& testName, const std::string& caseName) {
  ChildRun run;
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    ::setenv(kCaseVariable, caseName.c_str(), 1);
    const std::string filter = "--gtest_filter=" + testName;
    ::execl("/proc/self/exe", "velbix_api_tests", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Small outputs: read after the child is done.
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string stdoutText = ReadAll(out[0]);
  run.stderrText = ReadAll(err[0]);
  const std::size_t at = stdoutText.find(kReportMarker);
  if (at != std::string::npos) {
    const std::size_t from = at + std::strlen(kReportMarker);
    run.report = stdoutText.substr(from, stdoutText.find('\n', from) - from);
  }
  run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

int g_handled = 0;
void CountMessage(const char*, const char*, const char*, uint32_t, void*) { ++g_handled; }

TEST(MessageRoute, StandardErrorUntilTheHostChoosesThenItsHandlerOrNothing) {
  enum Step { kNull, kHandler };
  struct Case {
    const char* label;
    std::vector<Step> steps;  // VXSetMessageHandler calls before the loads
    int handled;              // messages the handler gets for the two loads
    bool onStderr;            // the two loads write the default line each
  };
  const Case cases[] = {
      {"never chosen", {}, 0, true},
      {"null handler", {kNull}, 0, false},
      {"handler", {kHandler}, 2, false},
      {"handler, then null", {kHandler, kNull}, 0, false},
      {"null, then a handler", {kNull, kHandler}, 2, false},
  };
  const std::string missing = "/nonexistent-velbix-folder/missing.bmp";
  if (const char* which = std::getenv(kCaseVariable)) {
    // In the fresh process: run the one case and report.
    for (const Case& c : cases) {
      if (std::string(which) != c.label) continue;
      for (Step step : c.steps) VXSetMessageHandler(step == kNull ? nullptr : &CountMessage, nullptr);
      const int32_t dims = VXGetDimensions(missing.c_str(), nullptr);
      const int32_t handle = static_cast<int32_t>(VXLoadImageX(missing.c_str(), nullptr, 0, 0));
      std::printf("%s%d %d %d\n", kReportMarker, dims, handle, g_handled);
      std::fflush(stdout);
      return;
    }
    FAIL() << "no case " << which;
  }
  const std::string testName = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string line = "Fehler: Nicht unterst\xC3\xBCtztes Dateiformat \n" + UpperAscii(missing) +
                           "\nBild kann nicht geladen werden\n";
  for (const Case& c : cases) {
    const ChildRun run = RunCaseInFreshProcess(testName, c.label);
    ASSERT_TRUE(run.exited) << c.label << ": " << run.stderrText;
    EXPECT_EQ(run.report, "-1 -1 " + std::to_string(c.handled)) << c.label;
    EXPECT_EQ(run.stderrText, c.onStderr ? line + line : "") << c.label;
  }
}

}  // namespace
