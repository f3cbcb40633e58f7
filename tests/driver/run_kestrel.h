// Runs the built kestrel program for the end-to-end tests.
#ifndef KESTREL_TESTS_DRIVER_RUN_KESTREL_H
#define KESTREL_TESTS_DRIVER_RUN_KESTREL_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/run_program.h"

namespace kestrel_test {

using support::RunResult;
using support::with_prefix;

// The real structure files of the end-to-end tests.
inline const std::filesystem::path kPdb = std::filesystem::path(KESTREL_TEST_DATA) / "pdb";

inline RunResult run_kestrel(const std::vector<std::string>& args,
                             const std::filesystem::path& work,
                             const std::string& stdout_file = "", long memory_kb = 0) {
  return support::run_program(KESTREL_PROGRAM, args, work, stdout_file, memory_kb);
}

// Starts the program without a shell and without waiting for it, with its
// standard output and error sent to the two files; returns its pid.
inline pid_t start_kestrel(const std::vector<std::string>& args, const std::string& out_path,
                           const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> argv_s = {KESTREL_PROGRAM};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = support::child_environment();
  std::vector<char*> env;
  for (auto& e : env_s) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, KESTREL_PROGRAM, &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The result lines of a run, keyed by (method, Protein1, Protein2); the value
// is the text from len1 up to the timing fields. Names may hold a newline.
using Results = std::map<std::tuple<int, std::string, std::string>, std::string>;

inline const std::regex& result_line() {
  static const std::regex line(
      "Algo: ([013]), Protein1: ([^,]*), Protein2: ([^,]*), (len1: [^\n]*?), sec_job_start: "
      "[0-9]+, sec_result_send: [0-9]+, processing_time_msec: [0-9]+, data_collect_time_msec: "
      "(-1|0), idle_time_msec: (-1|0)\n");
  return line;
}

inline Results results(const std::string& out) {
  Results found;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), result_line());
       it != std::sregex_iterator(); ++it) {
    auto key = std::make_tuple(std::stoi((*it)[1].str()), (*it)[2].str(), (*it)[3].str());
    EXPECT_EQ(found.count(key), 0u) << (*it)[0].str();
    found[key] = (*it)[4].str();
  }
  return found;
}

}  // namespace kestrel_test

#endif
