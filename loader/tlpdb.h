// The database loader: scratch and update modes.
//
// A Tlpdb turns PDB files into a structure database: it creates the
// database's property files, takes the lock item "lock_pid.misc", runs
// Molecule::makeMolecule and Molecule::writeDB for every file of its load
// list, releases the lock and has the derived features computed.
#ifndef KESTREL_LOADER_TLPDB_H
#define KESTREL_LOADER_TLPDB_H

#include <string>
#include <vector>

class DB;
class Connectivity;
class Molecule;

// argv[1] "scratch": argv[2] database directory, argv[3] PDB file, [argv[4] id].
// argv[1] "update":  argv[2] live database, argv[3] source dir, argv[4] work dir.
void alt_entry(int argc, char** argv);

class Tlpdb {
 public:
  Tlpdb();
  ~Tlpdb();
  Tlpdb(const Tlpdb&) = delete;
  Tlpdb& operator=(const Tlpdb&) = delete;

  // Builds a one-entry database in argv[2] from the PDB file argv[3].
  void scratch(int argc, char** argv);
  // Adds the unknown pdb*.ent, *.ent.gz and *.cif.gz files under argv[3]
  // to the database argv[2], working on the copy argv[4] and swapping it in
  // at the end.
  void update(int argc, char** argv);
  // Loads every path of loadList into the database at dbPath.
  void load();
  // Creates (empties) every enabled property file of the entry layout.
  void createProperties();
  // Counts the files under dir matching pattern (the default pattern also
  // takes the compressed names of the archive), subdirectories first; with
  // collect set, also appends their paths to loadList.
  int findFiles(const std::string& dir, const char* pattern, int collect);

  Connectivity* dictionary;  // created by load() when missing
  Molecule* molecule;        // created by load() when missing
  DB* db;                    // the database being written

  // Paths are held whole: a path of any length is used as received.
  std::string sourceDir;    // where update looks for PDB files
  std::string filePattern;  // "pdb*.ent", which also takes *.ent.gz and *.cif.gz
  std::string dbPath;       // the database directory, ending in "/"
  std::string logPath;      // the log file "folio_log" in dbPath

  std::vector<std::string> loadList;  // paths to load, in order
  int nLoad;
  std::vector<std::string> knownIds;  // 4-character ids already in the db
  int nKnownIds;

  int skipKnown;    // skip files whose name contains a known id
  int appendMode;   // load into existing property files
  int logMode;      // progress to the log file instead of the console
  int allModels;    // read past the first model
  int fixedId;      // every entry gets fixedIdCode instead of its HEADER id
  char fixedIdCode[5];

 private:
  // The lock of the database the handle points at: -1 free, else a pid.
  int readLock();
  void writeLock(int pid);
  // Takes the lock of the database the handle points at, also from a
  // holder that no longer runs (with a message); fatal while it runs.
  void takeLiveLock();
  void appendLog(const std::string& line);
  void destroyLoaders();
};

#endif
