#include <cstdio>
#include <cstring>
#include <iostream>

#include "driver/kestrel.h"

namespace {

const char kUsage[] = "usage: kestrel SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n";

void print_help() {
  std::printf("%s", kUsage);
  std::printf(
      "  SCRATCH_DIR  existing directory; one small structure database per dataset file is "
      "rebuilt here\n"
      "  DATASET_DIR  directory of PDB files compared by TM-align and CE\n"
      "  USM_DIR      directory of text files compared by USM\n"
      "  QUERY_LIST   file of name prefixes, one per line; matching structures are the "
      "queries\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    print_help();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestrel %s\n", KESTREL_VERSION);
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  do_target_pc(argc, argv);
  // The results exist only on standard output: a run whose output was lost
  // (a full disk, a closed descriptor) has not succeeded.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::fprintf(stderr, "kestrel: cannot write the results to standard output\n");
    return 1;
  }
  return 0;
}
