#include "driver/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = "usage: kestrel [OPTIONS] SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n";

const char kArguments[] =
    "  SCRATCH_DIR  existing directory; one small structure database per dataset file is "
    "rebuilt here\n"
    "  DATASET_DIR  directory of structure files compared by TM-align and CE\n"
    "  USM_DIR      directory of text files compared by USM\n"
    "  QUERY_LIST   file of name prefixes, one per line; matching structures are the queries\n";

// Plain decimal digits only: no sign, blank or suffix.
bool parse_count(const std::string& digits, int& out) {
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoi(digits);
  return true;
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string& text, int& index, int& count) {
  size_t slash = text.find('/');
  return slash != std::string::npos && parse_count(text.substr(0, slash), index) &&
         parse_count(text.substr(slash + 1), count) && index >= 1 && index <= count;
}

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

  app.add_option_function<std::string>(
         "-j,--jobs",
         [&options](const std::string& text) {
           int jobs = 0;
           if (!parse_count(text, jobs))
             throw CLI::ValidationError("--jobs", "expected a number of workers >= 0, got " + text);
           options.jobs = jobs;
         },
         "parallel workers; 0 = every core this process may use")
      ->type_name("N")
      ->default_str(std::to_string(options.jobs));
  app.add_option_function<std::string>(
         "--shard",
         [&options](const std::string& text) {
           if (!parse_shard(text, options.shard_index, options.shard_count))
             throw CLI::ValidationError("--shard", "expected K/N with 1 <= K <= N, got " + text);
         },
         "run only the K-th of N equal blocks of each method's pairs")
      ->type_name("K/N")
      ->default_str("1/1");
  app.add_flag("--reuse-scratch", options.reuse_scratch,
               "keep a per-file database whose source file is unchanged since it was built");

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
