/*
 * Draws a batch's progress on standard error as a one-line bar, with messages on their own lines
 * above it and a summary at the end. Line builds the bar's text only from counts, elapsed time and
 * a width, and DrawLocked prints it, at most every 100 ms unless forced. Step, Print, DrawLocked
 * and Finish run under the mutex, so workers on several threads can report together. Finish acts
 * only once, and the destructor calls it too; no bar is drawn after it. SetBarShown tells the
 * signal code whether its message must first clear the bar.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli.h"

namespace velbix::cli {

namespace {

// Rounds to the nearest second and adds hours only from one hour up: 3725.4 gives "1:02:05", and
// 59.6 gives "1:00".
std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// Uses one decimal below 10 files per second: 2.345 gives "2.3", and 12.7 gives "13".
std::string Rate(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, perSecond >= 10 ? "%.0f" : "%.1f", perSecond);
  return text;
}

}  // namespace

// Asks about standard error because the bar is drawn there; COLUMNS is used only when the ioctl
// fails or reports zero columns.
std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 80;
}

std::string Progress::Line(std::size_t done, std::size_t skipped, std::size_t total, double seconds,
                           std::size_t columns) {
  // Never the last column: a terminal that wraps there would stack lines.
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  // Appended piece by piece: GCC 12 at -O3 misreads `" " + std::string`
  // (an insert at the front) as an overlapping copy (-Wrestrict).
  std::string count = " ";
  count += std::to_string(done);
  count += '/';
  count += std::to_string(total);
  std::string extra;
  // The rate of real work: a resumed batch skips its first files in no time.
  const std::size_t worked = done - std::min(skipped, done);
  if (worked > 0 && seconds > 0) {
    const double rate = worked / seconds;
    extra = "  " + Rate(rate) + " files/s";
    if (done < total) extra += "  " + Clock((total - done) / rate) + " left";
  }
  constexpr std::size_t kMinBar = 5, kMaxBar = 30;
  // Space is given up in steps as the line narrows: first the rate and time left, then the whole
  // bar. With only the bare count left, its leading space is dropped and it is cut to fit.
  if (count.size() + extra.size() + kMinBar + 2 > room) extra.clear();
  if (count.size() + kMinBar + 2 > room) {
    std::string shortCount = count.substr(1);
    if (shortCount.size() > room) shortCount.resize(room);
    return shortCount;
  }
  // For 80 columns, room is 79; with count " 3/10" (5 characters) and no extra, the width is 72,
  // capped at 30.
  std::size_t width = room - count.size() - extra.size() - 2;
  if (width > kMaxBar) width = kMaxBar;
  // For 3 of 10 done and width 30, filled is 9; an empty batch shows a full bar.
  const std::size_t filled = total == 0 ? width : done * width / total;
  std::string line = "[";
  line.append(filled, '#');
  line.append(width - filled, '.');
  line += ']';
  line += count;
  line += extra;
  return line;
}

// shown_ is decided once, so a later -q or a change of terminal does not affect this bar.
Progress::Progress(std::size_t total)
    : total_(total),
      shown_(::isatty(STDERR_FILENO) == 1 && !Output().quiet),
      start_(std::chrono::steady_clock::now()) {
  SetBarShown(shown_);
  std::lock_guard lock(mutex_);
  DrawLocked(true);
}

// An empty verb clears the bar without printing a summary.
Progress::~Progress() { Finish(""); }

void Progress::Print(const std::string& message) {
  std::lock_guard lock(mutex_);
  // Clears the bar's line first, so the message does not start after the bar's text.
  if (shown_) std::fputs("\r\033[K", stderr);
  std::fprintf(stderr, "velbix: %s\n", message.c_str());
  DrawLocked(true);
}

void Progress::Failure(const std::string& message) { Print(message); }

void Progress::Verbose(const std::string& message) {
  if (Output().verbose && !Output().quiet) Print(message);
}

void Progress::Step(bool failed, bool skipped) {
  std::lock_guard lock(mutex_);
  ++done_;
  failed_ += failed ? 1 : 0;
  skipped_ += skipped ? 1 : 0;
  // Forces the draw for the last file, so the 100 ms throttle cannot hide the full bar.
  DrawLocked(done_ == total_);
}

void Progress::DrawLocked(bool force) {
  // After a signal the line belongs to the signal's message.
  if (!shown_ || finished_ || Interrupted()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r\033[K%s", Line(done_, skipped_, total_, seconds, TerminalColumns()).c_str());
  std::fflush(stderr);
}

void Progress::Finish(const std::string& verb) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  if (shown_) std::fputs("\r\033[K", stderr);
  SetBarShown(false);
  // There is no summary with an empty verb or -q, nor when there was no bar and no -v.
  if (verb.empty() || Output().quiet || !(shown_ || Output().verbose)) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  const std::string skipped = skipped_ ? ", " + std::to_string(skipped_) + " skipped" : "";
  const std::string undone =
      Interrupted() ? ", " + std::to_string(total_ - done_) + " not done (interrupted)" : std::string();
  // The first number is done minus failed minus skipped. For 10 done of 10, 1 failed and 2
  // skipped, this prints "7 of 10 files converted, 2 skipped, 1 failed, in 3.2 s" when the verb is
  // "converted".
  std::fprintf(stderr, "velbix: %zu of %zu files %s%s, %zu failed%s, in %s\n", done_ - failed_ - skipped_, total_,
               verb.c_str(), skipped.c_str(), failed_, undone.c_str(), time);
  std::fflush(stderr);
}

}  // namespace velbix::cli
