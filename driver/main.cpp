#include <cstdio>
#include <exception>
#include <iostream>
#include <new>

#include "driver/kestrel.h"
#include "driver/options.h"

int main(int argc, char** argv) {
  RunOptions options;
  switch (parse_command_line(argc, argv, options)) {
    case ParseOutcome::kExitSuccess:
      return 0;
    case ParseOutcome::kExitUsage:
      return 2;
    case ParseOutcome::kRun:
      break;
  }
  try {
    run_kestrel(options);
  } catch (const std::bad_alloc&) {
    // What a single structure or pair needs is caught where it is known;
    // this is memory the run as a whole could not get.
    std::fflush(stdout);
    std::fprintf(stderr, "kestrel: not enough memory to go on\n");
    return 1;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestrel: %s\n", error.what());
    return 1;
  }
  // The results exist only on standard output: a run whose output was lost
  // (a full disk, a closed descriptor) has not succeeded.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::fprintf(stderr, "kestrel: cannot write the results to standard output\n");
    return 1;
  }
  return 0;
}
