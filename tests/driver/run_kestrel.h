// Runs the built kestrel program for the end-to-end tests.
#ifndef KESTREL_TESTS_DRIVER_RUN_KESTREL_H
#define KESTREL_TESTS_DRIVER_RUN_KESTREL_H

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

// Starts the program without waiting for it (see support::start_program).
inline pid_t start_kestrel(const std::vector<std::string>& args, const std::string& out_path,
                           const std::string& err_path) {
  return support::start_program(KESTREL_PROGRAM, args, out_path, err_path);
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
