/*
 * Reads the command line with CLI11 into a RunOptions and tells the caller whether to run, or to
 * exit with success or a usage error. Options are registered first and then parsed in one go;
 * plain values land straight in the struct, while the worker count and the shard pass through the
 * strict parsers at the top. Help and version are answered after the parse, in that order, and
 * last comes the one rule that ties two options together.
 */
#include "driver/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

namespace {

const char kUsage[] = "usage: kestrel [OPTIONS] SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n";

// Written by hand because the help output cuts off CLI11's own positional section; a change to the
// positional arguments has to be repeated here and in kUsage.
const char kArguments[] =
    "  SCRATCH_DIR  existing directory; one small structure database per dataset file is "
    "rebuilt here\n"
    "  DATASET_DIR  directory of structure files compared by TM-align and CE: PDB or mmCIF,\n"
    "               either of them gzip-compressed\n"
    "  USM_DIR      directory of text files compared by USM (gzip files by their text)\n"
    "  QUERY_LIST   file of name prefixes, one per line; matching structures are the queries\n";

// Plain decimal digits only: no sign, blank or suffix.
bool parse_count(const std::string& digits, int& out) {
  // Nine digits at most keep the value within 999999999, which fits a 32-bit int, so std::stoi
  // cannot throw. Leading zeros pass: "007" gives 7.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoi(digits);
  return true;
}

// "K/N" with 1 <= K <= N.
bool parse_shard(const std::string& text, int& index, int& count) {
  // The first slash splits the text: "2/8" gives index 2 and count 8, while "1/2/3" fails because
  // "2/3" is not all digits. "0/4" and "5/4" fail on the range. index and count may already be
  // overwritten when this returns false.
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
  // From the first positional on, every argument counts as positional, so options have to come
  // before SCRATCH_DIR.
  app.positionals_at_end(true);

  app.add_option("--usm-input", options.usm_input,
                 "what USM compresses of each file: text (its whitespace-free tokens) or "
                 "contact-map (the contact map of its first chain)")
      ->check(CLI::IsMember({"text", "contact-map"}))
      ->option_text("KIND [text]");
  app.add_option("--write-contact-maps", options.write_contact_maps,
                 "write each USM file's contact map to DIR/NAME.cmap (with --usm-input "
                 "contact-map)")
      ->option_text("DIR");

  app.add_option("--tsv", options.tsv_path,
                 "write a tab-separated table of every figure to FILE, one row per result line "
                 "(\"-\": to standard output instead of the result lines, the log going to "
                 "standard error)")
      ->type_name("FILE");
  app.add_option("--alignments", options.alignments_path,
                 "write the residue alignment and superposition of every TM-align and CE pair "
                 "to FILE")
      ->type_name("FILE");
  app.add_flag("--all-pairs", options.all_pairs,
               "compare every unordered pair of structures once; QUERY_LIST is not read (give "
               "\"-\")");
  app.add_flag("--join-chain-breaks", options.join_chain_breaks,
               "give CE the whole chain of a file without SEQRES whose first chain is split by "
               "breaks, its pieces joined in file order");

  app.add_option_function<std::string>(
         "-j,--jobs",
         [&options](const std::string& text) {
           int jobs = 0;
           // Taken as text rather than bound to an int, so that "-1", "+4" and "4k" are refused.
           // The ValidationError is a ParseError and ends in the catch below.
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
    // With either flag set the error is dropped and control goes on to the printing below, so
    // "kestrel --version" succeeds without the four required arguments.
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
    // The heading is already printed above, so the page starts after its last "Options:\n", whose
    // length is the 9 skipped. Without that heading the whole page is printed.
    size_t start = page.rfind("Options:\n");
    std::printf("%s", start == std::string::npos ? page.c_str() : page.c_str() + start + 9);
    return ParseOutcome::kExitSuccess;
  }
  if (version) {
    std::printf("kestrel %s\n", KESTREL_VERSION);
    return ParseOutcome::kExitSuccess;
  }
  // usm_input defaults to "text", so --write-contact-maps on its own is refused too. Checking
  // after the parse lets the two options come in either order.
  if (!options.write_contact_maps.empty() && options.usm_input != "contact-map") {
    std::fprintf(stderr, "kestrel: --write-contact-maps needs --usm-input contact-map\n%s",
                 kUsage);
    return ParseOutcome::kExitUsage;
  }
  return ParseOutcome::kRun;
}
