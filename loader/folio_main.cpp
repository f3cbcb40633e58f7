// folio: builds and updates kestrel structure databases from PDB files.
#include <cstdio>
#include <cstring>

#include "base/structure_file.h"
#include "loader/tlpdb.h"

namespace {

const char kUsage[] =
    "usage: folio scratch DBDIR PDBFILE [ID] | folio update LIVE_DB SOURCE_DIR WORK_DIR\n";

const char kHelp[] =
    "\n"
    "  folio scratch DBDIR PDBFILE [ID]\n"
    "      Makes DBDIR (an existing directory) a fresh database holding the one\n"
    "      entry PDBFILE, with the id USR1 or the first 4 characters of ID, and\n"
    "      computes its derived features.\n"
    "  folio update LIVE_DB SOURCE_DIR WORK_DIR\n"
    "      Adds to the database LIVE_DB every pdb*.ent, *.ent.gz and *.cif.gz\n"
    "      file under SOURCE_DIR whose name holds no id the database already\n"
    "      has.  The work is done on the copy WORK_DIR (removed first), which\n"
    "      replaces LIVE_DB only when loading and features have succeeded.\n"
    "\n"
    "  Files may be PDB or mmCIF text, either of them gzip-compressed; the\n"
    "  content decides, not the name.\n"
    "  Progress goes to the log DBDIR/folio_log.  Exit status: 0 done, 1 a\n"
    "  fatal condition (such as \"DB locked by PID\"), 2 a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  bool scratch = argc >= 2 && std::strcmp(argv[1], "scratch") == 0 && (argc == 4 || argc == 5);
  bool update = argc >= 2 && std::strcmp(argv[1], "update") == 0 && argc == 5;
  if (!scratch && !update) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  set_program_name("folio");
  alt_entry(argc, argv);
  std::fflush(stdout);
  return 0;
}
