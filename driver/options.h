// The command line of kestrel: options, then the four positional arguments.
#ifndef KESTREL_DRIVER_OPTIONS_H
#define KESTREL_DRIVER_OPTIONS_H

#include <string>

// Every choice a run can make.  A default-constructed value is the plain
// four-argument program.
struct RunOptions {
  std::string scratch_dir;
  std::string dataset_dir;
  std::string usm_dir;
  std::string query_list;

  // Parallel workers; 0 means every core this process may run on.
  int jobs = 1;
  // Shard shard_index of shard_count (1-based); 1/1 is the whole run.
  int shard_index = 1;
  int shard_count = 1;
  // Keep a per-file database whose source file is unchanged.
  bool reuse_scratch = false;

  // Tab-separated table of every figure ("-" = standard output instead of
  // the log lines); empty = none.
  std::string tsv_path;
  // Residue alignments and superpositions; empty = none.
  std::string alignments_path;
  // Every unordered pair of dataset files; the query list is ignored.
  bool all_pairs = false;
  // CE's record joins the pieces of a chain split by breaks (no SEQRES).
  bool join_chain_breaks = false;

  // What USM compresses: "text" (the file as it is) or "contact-map".
  std::string usm_input = "text";
  // Directory for each USM file's contact-map text; empty = none.
  std::string write_contact_maps;
};

// Outcome of reading the command line.
enum class ParseOutcome { kRun, kExitSuccess, kExitUsage };

// Reads argv into options.  --help and --version print on standard output
// (kExitSuccess); a wrong command line prints "kestrel: CAUSE" and the usage
// on standard error (kExitUsage).
ParseOutcome parse_command_line(int argc, char** argv, RunOptions& options);

#endif
