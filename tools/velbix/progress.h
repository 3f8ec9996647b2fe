// The progress of a batch on standard error: a bar that redraws itself on a
// terminal, one line per failure, and a summary at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace velbix::cli {

class Progress {
 public:
  // The bar is drawn only when standard error is a terminal and not -q.
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A failure (always shown) or a note (shown with -v) on its own line, then
  // the bar again.
  void Failure(const std::string& message);
  void Verbose(const std::string& message);
  // One file more is done: converted, skipped or failed.
  void Step(bool failed, bool skipped);
  // Clears the bar; prints the summary on a terminal or with -v, never with
  // -q. After a signal the summary tells how many files were not done.
  void Finish(const std::string& verb);

  // The bar's line for `columns` terminal columns: `done` files of `total`,
  // `skipped` of them without work, which the rate and the time left leave
  // out (tests call this too).
  static std::string Line(std::size_t done, std::size_t skipped, std::size_t total, double seconds,
                          std::size_t columns);

 private:
  void Print(const std::string& message);
  void DrawLocked(bool force);

  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0, failed_ = 0, skipped_ = 0;
  bool shown_;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

// The columns of the terminal on standard error (80 when unknown).
std::size_t TerminalColumns();

}  // namespace velbix::cli
