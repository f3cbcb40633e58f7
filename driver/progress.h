// A one-line progress display on standard error, drawn only when standard
// error is a terminal that standard output does not also write to: phase,
// items done of total, rate and time left.
#ifndef KESTREL_DRIVER_PROGRESS_H
#define KESTREL_DRIVER_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <string>

class Progress {
 public:
  // Shown on a terminal only; a redirected standard error gets nothing.
  Progress();
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { finish(); }

  void start(const std::string& phase, size_t total);
  void advance(size_t done);
  // Erases the line.
  void finish();

  // The text of the line: "TM-align: 12/150 pairs, 3.1/s, 44 s left".
  static std::string line(const std::string& phase, size_t done, size_t total, double seconds);

 private:
  bool shown_;
  bool drawn_ = false;
  std::string phase_;
  size_t total_ = 0;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

#endif
