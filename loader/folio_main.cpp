// folio: builds and updates kestrel structure databases from PDB files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fileinput.h"
#include "base/structure_file.h"
#include "loader/tlpdb.h"

namespace {

const char kUsage[] =
    "usage: folio scratch DBDIR PDBFILE [ID] | folio update LIVE_DB SOURCE_DIR WORK_DIR\n";

const char kHelp[] =
    "\n"
    "  folio scratch DBDIR PDBFILE [ID]\n"
    "      Makes DBDIR (an existing, writable directory) a fresh database\n"
    "      holding the one entry PDBFILE, with the id USR1 or the first 4\n"
    "      characters of ID, and computes its derived features.\n"
    "  folio update LIVE_DB SOURCE_DIR WORK_DIR\n"
    "      Adds to the database LIVE_DB every pdb*.ent, *.ent.gz and *.cif.gz\n"
    "      file under SOURCE_DIR whose name holds no id the database already\n"
    "      has.  The work is done on the copy WORK_DIR (removed first), which\n"
    "      replaces LIVE_DB only when loading and features have succeeded: a\n"
    "      copy flushed to disk is built at LIVE_DB.bak and exchanged with\n"
    "      LIVE_DB in one step.  WORK_DIR must not overlap LIVE_DB, LIVE_DB.bak\n"
    "      or SOURCE_DIR.  A lock left by a process that no longer runs is taken\n"
    "      over, and an interrupted swap is completed or rolled back, each with\n"
    "      a message.\n"
    "\n"
    "  Files may be PDB or mmCIF text, either of them gzip-compressed; the\n"
    "  content decides, not the name.\n"
    "  Progress goes to the log DBDIR/folio_log.  Exit status: 0 done, 1 a\n"
    "  fatal condition (such as \"DB locked by PID\"), 2 a wrong command line.\n";

// The database directory of scratch must already exist (a mistyped path
// should not quietly become a new directory) and be writable; the reason is
// told before any file is made.
bool usable_database_dir(const char* dir) {
  struct stat st;
  const char* problem = nullptr;
  // The tests run from existence to type to permission, so the message names the first obstacle.
  // Write and search permission are both needed to create files in a directory.
  if (::stat(dir, &st) != 0)
    problem = errno == ENOENT ? "database directory does not exist" : std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    problem = "not a directory";
  else if (::access(dir, W_OK | X_OK) != 0)
    problem = std::strerror(errno);
  if (problem == nullptr) return true;
  std::fprintf(stderr, "folio: %s: %s\n", dir, problem);
  return false;
}

}  // namespace

// The whole command line is validated before anything is loaded. Help returns 0, a malformed
// command 2, an unusable directory or input file 1.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  // argc counts the program name, so scratch needs 4, or 5 with the optional ID, while update
  // needs exactly 5. The argc >= 2 test stands first because strcmp must not read a null argv[1].
  bool scratch = argc >= 2 && std::strcmp(argv[1], "scratch") == 0 && (argc == 4 || argc == 5);
  bool update = argc >= 2 && std::strcmp(argv[1], "update") == 0 && argc == 5;
  if (!scratch && !update) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  set_program_name("folio");
  // The directory is examined before the input file, so when both are bad only the directory is
  // reported. An update skips both checks.
  if (scratch && !usable_database_dir(argv[2])) return 1;
  if (scratch) {
    // A FIFO or device would block the load or never end.
    const std::string special = special_file_kind(argv[3]);
    // An empty string means nothing special was found; otherwise the text names the kind of file
    // and goes into the message.
    if (!special.empty()) {
      std::fprintf(stderr, "folio: %s: %s, not a regular file\n", argv[3], special.c_str());
      return 1;
    }
  }
  // The arguments are passed on unchanged, with the subcommand still in argv[1]. No result is
  // looked at: whenever this call returns, the exit status is 0, so a failure has to end the
  // process itself.
  alt_entry(argc, argv);
  std::fflush(stdout);
  return 0;
}
