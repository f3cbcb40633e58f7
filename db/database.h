// The database handle: an ordered list of directories holding one file per
// property or collection, positioned raw I/O with one address limit, and the
// process-wide default database of the accessor classes.
#ifndef KESTREL_DB_DATABASE_H
#define KESTREL_DB_DATABASE_H

class Monomers;

// Highest valid byte address inside a database file.
constexpr unsigned kMaxFileAddress = 2140000000u;

class DB {
 public:
  // Directories in search order, each an owned text ending with "/".
  char** paths;
  int n_paths;
  // Residue dictionary attached to this database (not owned); set and
  // cleared by the Monomers accessor itself.
  Monomers* monomers;

  // Raises the soft open-file limit to 600 (never above the hard limit),
  // takes `path` (may be null) as the only directory and becomes the
  // default database of Property, Collection, Monomers and Entities.
  explicit DB(const char* path);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  void setDefault();
  // Null leaves the list unchanged; "/" is appended when missing.
  void setPath(const char* path);
  void addPath(const char* path);

  // Directory (owned by DB, with its "/") under which `name` is opened: the
  // only one, or the first that holds `name`.  Fatal when none does.
  char* findPath(const char* name);
  // Read-write descriptor of an existing file; fatal when it cannot be opened.
  int openFile(const char* name);
  // Read-write descriptor of `name` in the last directory, created (0666)
  // when missing, never truncated.
  int createFile(const char* name);
  // 1 when some directory of the list (or "." without a list) has an entry
  // named exactly `name`.
  int testFile(const char* name);
  static int testPathFile(const char* dir, const char* name);

  // Reads count * size bytes at adr; a short read leaves the rest of buf.
  void readFile(void* buf, int count, int adr, int size, int fd);
  // Writes count * size bytes at adr and advances adr past them.
  void writeFile(const void* buf, int count, int& adr, int size, int fd);
  void closeFile(int fd);
  // Fatal unless 0 <= adr <= kMaxFileAddress (compared as unsigned).
  void testAdr(int adr);
  // out = adr + n after testing adr.
  void addAdr(int adr, int n, int& out);
};

#endif
