// What lives as long as the process: signal handling, the private temporary
// folder, the exit and the CPU count.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "cli.h"

namespace velbix::cli {

namespace {

std::atomic<int> g_signal{0};         // the first signal that came
std::atomic<int> g_writers{0};        // WriteScopes alive
std::atomic<int> g_batches{0};        // BatchScopes alive
std::atomic<bool> g_barShown{false};
// Taken by whoever ends the process: the signal thread or Exit.
std::mutex g_exitMutex;
std::mutex g_privateMutex;
std::string g_privateDir;  // empty until first used

sigset_t Watched() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Blocked, a broken pipe is an error of the write (EPIPE) instead of an end
  // without clean-up; the writer then sends it to the process (OutputClosed).
  sigaddset(&set, SIGPIPE);
  return set;
}

void WriteStderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void Park() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

const char* Reason(int sig) {
  switch (sig) {
    case SIGINT: return "interrupted";
    case SIGTERM: return "terminated";
    case SIGHUP: return "hung up";
    default: return nullptr;  // a closed standard output needs no words
  }
}

// Waits until `done` holds or a second signal insists.
template <typename Done>
void WaitUnlessInsisted(const sigset_t& set, Done done) {
  while (!done()) {
    const timespec tick{0, 10 * 1000 * 1000};
    if (sigtimedwait(&set, nullptr, &tick) > 0) return;
  }
}

// Runs on a thread of its own with the signals blocked everywhere, so plain
// code (locks, file removal) is safe here, unlike in a signal handler.
void SignalThread() {
  const sigset_t set = Watched();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  std::lock_guard lock(g_exitMutex);  // Exit() never returns once this is ours
  g_signal = sig;
  if (const char* reason = Reason(sig))
    WriteStderr(std::string(g_barShown ? "\r\033[K" : "") + "velbix: " + reason +
                (g_writers > 0 || g_batches > 0 ? ", finishing the files being written\n" : "\n"));
  // A batch finishes the files it is writing and prints its summary; files
  // written in place elsewhere are complete or removed when their scope ends.
  if (g_batches > 0)
    WaitUnlessInsisted(set, [] { return g_batches == 0; });
  else
    WaitUnlessInsisted(set, [] { return g_writers == 0; });
  RemovePrivateFiles();
  ::_exit(128 + sig);
}

}  // namespace

void WatchSignals() {
  const sigset_t set = Watched();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(SignalThread).detach();
}

WriteScope::WriteScope() {
  ++g_writers;
  if (g_signal != 0) {
    // The signal thread may already have counted the writers: start nothing.
    --g_writers;
    if (g_batches == 0) Park();
    cancelled_ = true;  // the batch winds down and reports this file as not done
  }
}

WriteScope::~WriteScope() {
  if (!cancelled_) --g_writers;
}

BatchScope::BatchScope() {
  // Once the signal thread holds the lock it ends the process: wait for that
  // rather than start a batch it does not know of.
  std::lock_guard lock(g_exitMutex);
  ++g_batches;
}

BatchScope::~BatchScope() {
  std::fflush(stdout);
  std::fflush(stderr);
  --g_batches;
}

void OutputClosed() {
  // Whoever reads standard output has gone: end as that signal ends the tool.
  // The batch that may be running is past its workers when it writes there.
  g_batches = 0;
  ::kill(::getpid(), SIGPIPE);
  Park();
}

bool Interrupted() { return g_signal != 0; }

namespace {
std::atomic<int> g_outputError{0};  // errno of the first failed flush of standard output
}  // namespace

bool FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (errno == EPIPE) OutputClosed();
  int none = 0;
  g_outputError.compare_exchange_strong(none, errno != 0 ? errno : EIO);
  return false;
}

void Exit(int status) {
  // Output that never arrived is a failure, as a full disk behind '>' would be.
  if (!FlushOutput() && status == kExitOk) {
    PrintError(std::string("standard output: ") + std::strerror(g_outputError));
    status = kExitFailed;
  }
  std::fflush(stderr);
  if (!g_exitMutex.try_lock()) Park();  // the signal thread ends the process
  if (g_signal != 0) Park();
  RemovePrivateFiles();
  std::exit(status);  // the lock stays held: no signal status after this one
}

std::string PrivateFile(const std::string& name) {
  std::lock_guard lock(g_privateMutex);
  if (g_privateDir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velbix-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder in " + pattern.substr(0, pattern.size() - 14) + ": " +
                               std::strerror(errno));
    g_privateDir = pattern;
  }
  return g_privateDir + "/" + name;
}

void RemovePrivateFiles() {
  std::lock_guard lock(g_privateMutex);
  if (g_privateDir.empty()) return;
  std::error_code ec;
  // A worker may still be writing there; try again while names appear.
  for (int attempt = 0; attempt < 20 && std::filesystem::exists(g_privateDir, ec); ++attempt)
    std::filesystem::remove_all(g_privateDir, ec);
  g_privateDir.clear();
}

void SetBarShown(bool shown) { g_barShown = shown; }

unsigned UsableCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int n = CPU_COUNT(&mask);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

}  // namespace velbix::cli
