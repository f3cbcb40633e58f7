// Release histories: the entries linked to an entry through "obs.com" (the
// entries replacing it) and "spr.com" (the entries it replaces).
#ifndef KESTREL_FEATURES_LINKEDID_H
#define KESTREL_FEATURES_LINKEDID_H

class DB;

class LinkedId {
 public:
  // The database of the current feature run, set by the feature driver.
  static DB* db;

  // Entries of e's release history in deposition order, as a new[] array;
  // returns their number.
  static int getChain(int e, int** out);
  // The entries of "obs.com" item e then of "spr.com" item e, without -1,
  // as a new[] array; returns their number.
  static int getObsNSpr(int e, int** out);

  // Closes the property files; the next call opens them again on
  // LinkedId::db.  The driver calls it whenever the database changes or
  // its files were rewritten.
  static void release();
};

#endif
