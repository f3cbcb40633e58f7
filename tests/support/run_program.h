// Runs a built program of the project as a child process, the one way the
// end-to-end tests start kestrel and folio.
#ifndef KESTREL_TESTS_SUPPORT_RUN_PROGRAM_H
#define KESTREL_TESTS_SUPPORT_RUN_PROGRAM_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/files.h"

extern char** environ;

namespace support {

struct RunResult {
  int status;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  std::vector<std::string> lines;  // of out
};

// The environment of the child: the loaded dataset stays allocated until
// exit by design, so a sanitizer build must not count it as leaked.
inline std::vector<std::string> child_environment() {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
      asan = std::string(*e) + ":detect_leaks=0";
    else
      env.emplace_back(*e);
  }
  env.push_back(asan);
  return env;
}

// Starts program without a shell, so names pass through untouched, and
// without waiting for it; its standard output and error go to the two files.
// A memory_kb above 0 limits the child's address space to that many KiB.
inline pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& out_path, const std::string& err_path,
                           long memory_kb = 0) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> argv_s = {program};
  if (memory_kb > 0) {
    // The shell passes the arguments on untouched as "$@".
    argv_s = {"/bin/sh", "-c", "ulimit -v " + std::to_string(memory_kb) + " && exec \"$0\" \"$@\"",
              program};
  }
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment();
  std::vector<char*> env;
  for (auto& e : env_s) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs program to its end; its standard output and error go to files in
// work, or standard output to stdout_file when one is given (and then it is
// not read back).
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& work,
                             const std::string& stdout_file = "", long memory_kb = 0) {
  std::filesystem::create_directories(work);
  std::string out_path = stdout_file.empty() ? (work / "stdout").string() : stdout_file;
  std::string err_path = (work / "stderr").string();
  const pid_t pid = start_program(program, args, out_path, err_path, memory_kb);
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                stdout_file.empty() ? read_file(out_path) : "", read_file(err_path), {}};
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// The lines that begin with p.
inline std::vector<std::string> with_prefix(const std::vector<std::string>& lines,
                                            const std::string& p) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.rfind(p, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace support

#endif
