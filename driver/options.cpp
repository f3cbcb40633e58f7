#include "driver/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = "usage: kestrel [OPTIONS] SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n";

const char kArguments[] =
    "  SCRATCH_DIR  existing directory; one small structure database per dataset file is "
    "rebuilt here\n"
    "  DATASET_DIR  directory of structure files compared by TM-align and CE: PDB or mmCIF,\n"
    "               either of them gzip-compressed\n"
    "  USM_DIR      directory of text files compared by USM (gzip files by their text)\n"
    "  QUERY_LIST   file of name prefixes, one per line; matching structures are the queries\n";

}  // namespace

ParseOutcome parse_command_line(int argc, char** argv, RunOptions& options) {
  CLI::App app{"kestrel compares every query structure with every other structure of a dataset "
               "by TM-align, CE and USM.",
               "kestrel"};
  app.set_help_flag();  // printed by hand below, with the usage line first
  bool help = false, version = false;
  app.add_flag("-h,--help", help, "print this help and exit");
  app.add_flag("--version", version, "print the version and exit");
  app.positionals_at_end(true);

  app.add_option("SCRATCH_DIR", options.scratch_dir)->required();
  app.add_option("DATASET_DIR", options.dataset_dir)->required();
  app.add_option("USM_DIR", options.usm_dir)->required();
  app.add_option("QUERY_LIST", options.query_list)->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (help) {
      // --help wins over anything missing.
    } else if (version) {
    } else {
      std::fprintf(stderr, "kestrel: %s\n%s", error.what(), kUsage);
      return ParseOutcome::kExitUsage;
    }
  }
  if (help) {
    std::printf("%s%s\nOptions:\n", kUsage, kArguments);
    // CLI11's own page without its usage and positional sections.
    std::string page = app.help();
    size_t start = page.rfind("Options:\n");
    std::printf("%s", start == std::string::npos ? page.c_str() : page.c_str() + start + 9);
    return ParseOutcome::kExitSuccess;
  }
  if (version) {
    std::printf("kestrel %s\n", KESTREL_VERSION);
    return ParseOutcome::kExitSuccess;
  }
  return ParseOutcome::kRun;
}
