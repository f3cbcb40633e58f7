#include <cstdio>
#include <iostream>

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
  run_kestrel(options);
  // The results exist only on standard output: a run whose output was lost
  // (a full disk, a closed descriptor) has not succeeded.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::fprintf(stderr, "kestrel: cannot write the results to standard output\n");
    return 1;
  }
  return 0;
}
