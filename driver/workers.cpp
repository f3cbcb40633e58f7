// Workers are processes forked when a phase starts: the method code keeps its
// working state in process-wide objects, and a fork gives every worker its
// own copy of that state while the loaded tables stay shared copy-on-write.
#include "driver/workers.h"

#include <sched.h>
#include <signal.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <vector>

#include "base/miscutil.h"

namespace {

// Items a worker holds at a time.  One: the round trip to the parent costs
// microseconds, an item milliseconds, and an item queued behind a long one
// would wait while other workers are idle at the end of the phase.
constexpr size_t kAhead = 1;

volatile sig_atomic_t g_stop_signal = 0;

void note_stop(int signal) { g_stop_signal = signal; }

struct Worker {
  pid_t pid = -1;
  int channel = -1;      // the parent's end of the socket pair
  int capture = -1;      // the file the worker's standard output goes to
  std::deque<size_t> outstanding;
  size_t last = 0;        // the item it finished last
  bool input_closed = false;
  std::string inbox;     // bytes of a result not yet complete
};

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string captured_text(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  std::string text(static_cast<size_t>(st.st_size), '\0');
  ssize_t n = pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

void flush_standard_output() {
  std::cout.flush();
  std::fflush(stdout);
}

// The worker's life: items in, results out, until the parent closes its end.
// Whatever an item prints on standard output lands in the capture file and
// travels with the result, so the parent can print it in item order.
[[noreturn]] void worker_main(int channel, int capture, pid_t parent, const PhaseWork& work) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  signal(SIGINT, SIG_IGN);  // the parent decides what an interrupt stops
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  flush_standard_output();
  dup2(capture, STDOUT_FILENO);
  for (;;) {
    uint64_t k = 0;
    if (!read_all(channel, &k, sizeof k)) break;
    flush_standard_output();
    if (ftruncate(capture, 0) != 0 || lseek(capture, 0, SEEK_SET) != 0) _exit(1);
    std::string result = work.run(static_cast<size_t>(k));
    flush_standard_output();
    std::string printed = captured_text(capture);
    uint64_t header[3] = {k, printed.size(), result.size()};
    if (!write_all(channel, header, sizeof header) ||
        !write_all(channel, printed.data(), printed.size()) ||
        !write_all(channel, result.data(), result.size()))
      _exit(1);
  }
  flush_standard_output();
  _exit(0);
}

class Pool {
 public:
  Pool(int workers, size_t count, const PhaseWork& work, Progress& progress)
      : count_(count), work_(work), progress_(progress), workers_(static_cast<size_t>(workers)) {}

  void run() {
    install_handlers();
    start_workers();
    for (Worker& w : workers_) top_up(w);
    while (delivered_ < count_) {
      wait_for_results();
      deliver_ready();
    }
    for (Worker& w : workers_) close_input(w);
    for (Worker& w : workers_) {
      // A worker killed after its last item still means something went wrong.
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        w.outstanding.push_back(w.last);
        worker_died(w, status);
      }
      w.pid = -1;
    }
    reap_all();
    restore_handlers();
  }

 private:
  void install_handlers() {
    struct sigaction stop {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;  // no restart: poll returns and the stop is seen at once
    sigaction(SIGINT, &stop, &old_int_);
    sigaction(SIGTERM, &stop, &old_term_);
  }

  void restore_handlers() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }

  void start_workers() {
    flush_standard_output();
    std::fflush(stderr);
    const pid_t parent = getpid();
    for (size_t w = 0; w < workers_.size(); ++w) {
      int pair[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) fail_system("socketpair");
      int capture = memfd_create("kestrel-worker-output", MFD_CLOEXEC);
      if (capture < 0) fail_system("memfd_create");
      pid_t pid = fork();
      if (pid < 0) fail_system("fork");
      if (pid == 0) {
        close(pair[0]);
        for (size_t o = 0; o < w; ++o) {
          close(workers_[o].channel);
          close(workers_[o].capture);
        }
        worker_main(pair[1], capture, parent, work_);
      }
      close(pair[1]);
      workers_[w].pid = pid;
      workers_[w].channel = pair[0];
      workers_[w].capture = capture;
    }
  }

  void top_up(Worker& w) {
    while (next_ < count_ && w.outstanding.size() < kAhead) {
      uint64_t k = next_;
      w.outstanding.push_back(next_++);
      if (!write_all(w.channel, &k, sizeof k)) worker_died(w);
    }
    if (next_ >= count_ && w.outstanding.empty()) close_input(w);
  }

  void close_input(Worker& w) {
    if (w.input_closed) return;
    shutdown(w.channel, SHUT_WR);
    w.input_closed = true;
  }

  void wait_for_results() {
    std::vector<pollfd> fds;
    std::vector<Worker*> owners;
    for (Worker& w : workers_) {
      if (w.outstanding.empty()) continue;
      fds.push_back(pollfd{w.channel, POLLIN, 0});
      owners.push_back(&w);
    }
    if (g_stop_signal) stop_on_signal();
    int ready = poll(fds.data(), fds.size(), -1);
    if (g_stop_signal) stop_on_signal();
    if (ready < 0) {
      if (errno == EINTR) return;
      fail_system("poll");
    }
    for (size_t f = 0; f < fds.size(); ++f)
      if (fds[f].revents != 0) receive(*owners[f]);
  }

  void receive(Worker& w) {
    char buffer[1 << 16];
    ssize_t n = read(w.channel, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) worker_died(w);
    w.inbox.append(buffer, static_cast<size_t>(n));
    for (;;) {
      uint64_t header[3];
      if (w.inbox.size() < sizeof header) return;
      std::memcpy(header, w.inbox.data(), sizeof header);
      const size_t size = sizeof header + header[1] + header[2];
      if (w.inbox.size() < size) return;
      Done done{w.inbox.substr(sizeof header, header[1]),
                w.inbox.substr(sizeof header + header[1], header[2])};
      w.inbox.erase(0, size);
      if (w.outstanding.empty() || w.outstanding.front() != header[0]) worker_died(w);
      w.last = w.outstanding.front();
      w.outstanding.pop_front();
      finished_.emplace(static_cast<size_t>(header[0]), std::move(done));
      top_up(w);
    }
  }

  void deliver_ready() {
    for (auto it = finished_.begin(); it != finished_.end() && it->first == delivered_;
         it = finished_.erase(it)) {
      work_.deliver(delivered_, it->second.printed, it->second.result);
      ++delivered_;
      progress_.advance(delivered_);
    }
  }

  // Ends the run: the results before the lost item are printed, then what the
  // worker had printed for it, then the cause.
  [[noreturn]] void worker_died(Worker& dead, int status = -1) {
    const size_t item = dead.outstanding.empty() ? delivered_ : dead.outstanding.front();
    if (dead.pid > 0 && status == -1) {
      kill(dead.pid, SIGKILL);
      waitpid(dead.pid, &status, 0);
    }
    dead.pid = -1;
    std::string printed = captured_text(dead.capture);
    kill_all();
    deliver_ready();
    progress_.finish();
    std::fputs(printed.c_str(), stdout);
    flush_standard_output();
    std::string cause;
    if (WIFSIGNALED(status))
      cause = "its worker was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
    else if (WIFEXITED(status))
      cause = "its worker stopped with exit status " + std::to_string(WEXITSTATUS(status));
    else
      cause = "its worker was killed";
    fatal_stderr("kestrel: %s: %s\n", work_.describe(item).c_str(), cause.c_str());
  }

  [[noreturn]] void stop_on_signal() {
    const int signal = g_stop_signal;
    kill_all();
    progress_.finish();
    flush_standard_output();
    restore_handlers();
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
    std::exit(1);
  }

  [[noreturn]] void fail_system(const char* what) {
    kill_all();
    fatal_perror(what);
  }

  void kill_all() {
    for (Worker& w : workers_)
      if (w.pid > 0) kill(w.pid, SIGKILL);
    reap_all();
  }

  void reap_all() {
    for (Worker& w : workers_) {
      if (w.pid > 0) {
        int status = 0;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        w.pid = -1;
      }
      if (w.channel >= 0) close(w.channel);
      if (w.capture >= 0) close(w.capture);
      w.channel = w.capture = -1;
    }
  }

  struct Done {
    std::string printed, result;
  };

  size_t count_;
  const PhaseWork& work_;
  Progress& progress_;
  std::vector<Worker> workers_;
  size_t next_ = 0;       // first item not yet handed out
  size_t delivered_ = 0;  // first item not yet delivered
  std::map<size_t, Done> finished_;
  struct sigaction old_int_ {}, old_term_ {};
};

}  // namespace

void put_text(std::string& out, const std::string& text) {
  put_value<uint64_t>(out, text.size());
  out += text;
}

void Unpacker::take(void* out, size_t size) {
  if (size > bytes_.size() - at_) fatal("kestrel: a worker's result is cut short\n");
  std::memcpy(out, bytes_.data() + at_, size);
  at_ += size;
}

std::string Unpacker::text() {
  const uint64_t size = value<uint64_t>();
  if (size > bytes_.size() - at_) fatal("kestrel: a worker's result is cut short\n");
  std::string t = bytes_.substr(at_, size);
  at_ += size;
  return t;
}

int worker_count(int jobs) {
  if (jobs > 0) return jobs;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void run_phase(int workers, size_t count, const PhaseWork& work, Progress& progress) {
  if (workers <= 1 || count <= 1) {
    for (size_t k = 0; k < count; ++k) {
      std::string result = work.run(k);
      work.deliver(k, std::string(), result);
      progress.advance(k + 1);
    }
    return;
  }
  const int used = static_cast<int>(std::min<size_t>(static_cast<size_t>(workers), count));
  Pool(used, count, work, progress).run();
}
