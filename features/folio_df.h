// Derived features: properties and collections computed from the entries a
// loader has stored, for a range of entries.
//
//   1  "c_a.enp": CA coordinates of every residue of every polymer chain
//   3  "obs.com", "spr.com", "current.com": release-history links
//   7  "ec.com", "type.enp", "mw.enp": entry report
//   8  "res.col", "chains.col", "misc.col" and the year collections
//   9  "status.com"
// Numbers 2, 4, 5 and 6 name features that this system does not compute.
#ifndef KESTREL_FEATURES_FOLIO_DF_H
#define KESTREL_FEATURES_FOLIO_DF_H

class Property;

// Database directory used when the caller names none.
#ifndef KESTREL_DEFAULT_DB_DIR
#define KESTREL_DEFAULT_DB_DIR "/var/lib/kestrel/db/"
#endif

class DF {
 public:
  // Features first..last for entries from..to-1 of the database in path;
  // to is cut to the number of entries.
  static void assignDF(const char* path, int from, int to, int first, int last, int quiet);
  // Features 1 to 9; the form the loader uses.
  static void assignDF(const char* path, int from, int to, int quiet);
  // Features 1 to 9 in the default database directory.
  static void assignDF(int from, int to, int quiet);
  static void printFeatures();

  // Every feature takes the range from..to-1, a quiet flag, and the number
  // of the last feature of the run (shown in progress lines).  They work on
  // the default database (Property::db_default).
  static void bfac(int from, int to, int quiet, int last);
  static void obsNspr(int from, int to, int quiet, int last);
  static void heronReport(int from, int to, int quiet, int last);
  static void collect(int from, int to, int quiet, int last);
  static void status_com(int quiet);

  // Turns a packed list of 4-character ids (each followed by the byte 1)
  // into a new[] array of entry numbers of `ids` ("id.com"), -1 for an id
  // not in the database; returns the number of ids.
  static int indexIds(Property* ids, const char* text, int** out);
};

#endif
