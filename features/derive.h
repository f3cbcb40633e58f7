// Per-entry counts and the molecule type letter that the summary
// collections are built on.
#ifndef KESTREL_FEATURES_DERIVE_H
#define KESTREL_FEATURES_DERIVE_H

class DB;

class Derive {
 public:
  // The database of the current feature run, set by the feature driver;
  // when null the default database is used.
  static DB* db;

  // P, D, R, N, C, U or X from the "type.enp" letters of e's polymer chains.
  static char getType(int e);
  // Atoms of all chains of e.
  static int numAtoms(int e);
  // Water chains of e.
  static int numHOH(int e);

  // Closes the property files; the next call opens them again.
  static void release();
};

#endif
