/*
 * Draws a progress line on standard error that overwrites itself in place. start records the
 * phase, total and clock and draws at once; advance then drops calls that come too soon after the
 * last drawing, unless the total is reached. finish wipes the line, and repeating it does nothing,
 * because drawn_ tells whether there is a line to erase.
 */
#include "driver/progress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Often enough to look alive, rarely enough to cost nothing.
constexpr auto kRedraw = std::chrono::milliseconds(250);

// Result lines written to the same terminal would run into the progress line.
bool progress_wanted() {
  if (isatty(STDERR_FILENO) != 1) return false;
  if (isatty(STDOUT_FILENO) != 1) return true;
  struct stat out {}, err {};
  // A failed fstat counts as two different terminals, so the line is shown.
  return fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0 ||
         out.st_rdev != err.st_rdev;
}

}  // namespace

Progress::Progress() : shown_(progress_wanted()) {}

void Progress::start(const std::string& phase, size_t total) {
  phase_ = phase;
  total_ = total;
  start_ = std::chrono::steady_clock::now();
  // Set back by one interval so that advance(0) gets past the redraw limit.
  last_draw_ = start_ - kRedraw;
  advance(0);
}

std::string Progress::line(const std::string& phase, size_t done, size_t total, double seconds) {
  char text[160];
  if (done == 0 || seconds <= 0) {
    std::snprintf(text, sizeof text, "%s: %zu/%zu", phase.c_str(), done, total);
  } else {
    const double rate = static_cast<double>(done) / seconds;
    // With 12 of 150 done in 4 s the rate is 3 per second, and 138 / 3 leaves 46 s.
    const double left = static_cast<double>(total - done) / rate;
    std::snprintf(text, sizeof text, "%s: %zu/%zu, %.1f/s, %.0f s left", phase.c_str(), done,
                  total, rate, left);
  }
  return text;
}

void Progress::advance(size_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kRedraw && done < total_) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%s\033[K", line(phase_, done, total_, seconds).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}
