// One phase of the run spread over worker processes: the items are handed out
// one at a time as workers become free, and the parent takes the results back
// strictly in item order.
#ifndef KESTREL_DRIVER_WORKERS_H
#define KESTREL_DRIVER_WORKERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/progress.h"

struct PhaseWork {
  // Item k's result as bytes.  Runs in a worker, or in the run's own process
  // when there is a single worker.
  std::function<std::string(size_t k)> run;
  // Runs in the parent for k = 0, 1, ... in order: what run(k) printed on
  // standard output (empty with a single worker, where it went straight
  // there) and its result.
  std::function<void(size_t k, const std::string& printed, const std::string& result)> deliver;
  // Names item k in the message when its worker dies ("pair A / B").
  std::function<std::string(size_t k)> describe;
};

// Results travel as bytes: values and length-prefixed texts one after the other.
template <typename T>
void put_value(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void put_text(std::string& out, const std::string& text);
template <typename T>
void put_array(std::string& out, const std::vector<T>& values) {
  put_value<uint64_t>(out, values.size());
  if (!values.empty())
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Reads back, in the same order, what put_value and put_text appended.
class Unpacker {
 public:
  explicit Unpacker(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  T value() {
    T v{};
    take(&v, sizeof v);
    return v;
  }
  std::string text();
  template <typename T>
  std::vector<T> array() {
    std::vector<T> values(static_cast<size_t>(value<uint64_t>()));
    if (!values.empty()) take(values.data(), values.size() * sizeof(T));
    return values;
  }
  void take(void* out, size_t size);

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// Workers of a --jobs value: 0 means every core this process may run on.
int worker_count(int jobs);

// Runs items 0 .. count-1 of a phase on `workers` processes forked from this
// one, so each sees the data loaded so far.  A worker that dies ends the run
// (exit 1, naming its item); SIGINT or SIGTERM stops every worker first.
void run_phase(int workers, size_t count, const PhaseWork& work, Progress& progress);

#endif
