// Runs the built kestrel program for the end-to-end tests.
#ifndef KESTREL_TESTS_DRIVER_RUN_KESTREL_H
#define KESTREL_TESTS_DRIVER_RUN_KESTREL_H

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace kestrel_test {

using support::RunResult;
using support::with_prefix;

inline RunResult run_kestrel(const std::vector<std::string>& args,
                             const std::filesystem::path& work,
                             const std::string& stdout_file = "") {
  return support::run_program(KESTREL_PROGRAM, args, work, stdout_file);
}

}  // namespace kestrel_test

#endif
