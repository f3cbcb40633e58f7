/*
 * Runs numbered feature calculations over a range of entries and holds feature 1, the CA
 * coordinates. The short assignDF() forms end in the long one, which points LinkedId and Derive at
 * a local DB, cuts the range to the stored entries and calls the table's functions in ascending
 * order. That order matters, since status_com() reads the obs_dat values that obsNspr() may set.
 * Cached property files are closed on both sides of the run.
 */
#include "features/folio_df.h"

#include <cstdio>
#include <vector>

#include "base/absent.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/derive.h"
#include "features/linkedid.h"

namespace {

// The format must take exactly one int, the feature number; a null run marks a feature that is
// listed but skipped.
struct FeatureLine {
  const char* format;
  void (*run)(int from, int to, int quiet, int last);
};

// Adapts status_com() to the table's signature; it covers all entries, so the range is dropped.
void run_status(int, int, int quiet, int) { DF::status_com(quiet); }

// Position gives the number: element k is feature k + 1, so entries can't be reordered or removed.
const FeatureLine kFeatures[9] = {
    {"%d - generate enp filt bfac and c_a (for Lumen)\n", DF::bfac},
    {"%d - create ss propens\n", nullptr},
    {"%d - generate obs.com, spr.com\n", DF::obsNspr},
    {"%d - calculate FDS collection and property objects\n", nullptr},
    {"%d - calculate chi1 property objects\n", nullptr},
    {"%d - create df mm, fast prop, pat5x3 for env3 & stat5\n    and propens for env3\n", nullptr},
    {"%d - create heron-report properties\n", DF::heronReport},
    {"%d - calculate Collection objects: res.col & misc.col\n", DF::collect},
    {"%d - generate status.com\n", run_status},
};

// The static property objects of the history walk and the counters belong
// to one database; they are closed when a run starts and when it ends, so a
// process that loads hundreds of databases keeps no file open in between.
void release_feature_files() {
  LinkedId::release();
  Derive::release();
}

}  // namespace

void DF::printFeatures() {
  std::printf("\n");
  for (int k = 0; k < 9; ++k) std::printf(kFeatures[k].format, k + 1);
  std::printf("\n");
}

void DF::assignDF(const char* path, int from, int to, int first, int last, int quiet) {
  if (!quiet)
    std::printf("calculating DF %d to %d for compounds %d to %d\n", first, last, from, to);
  release_feature_files();
  DB db(path);
  LinkedId::db = &db;
  Derive::db = &db;
  if (!db.testFile(dbfile::kCode3Mon))
    std::printf("No database available in the directory %s\n", path);
  {
    // The inner scope closes "id.com" before any feature opens it.
    Property ids(dbfile::kIdCom, 1, &db);
    if (ids.count < to) to = ids.count;
  }
  for (int number = first; number <= last; ++number) {
    // The range test must come first, as it keeps the index within the nine elements.
    if (number < 1 || number > 9 || kFeatures[number - 1].run == nullptr) continue;
    kFeatures[number - 1].run(from, to, quiet, last);
  }
  // The cached files point at the local db, so they must close before it is destroyed. A later DB
  // could also get the same address and pass for the old one in open_files().
  release_feature_files();
  LinkedId::db = nullptr;
  Derive::db = nullptr;
  std::fflush(stdout);
}

void DF::assignDF(const char* path, int from, int to, int quiet) {
  assignDF(path, from, to, 1, 9, quiet);
}

void DF::assignDF(int from, int to, int quiet) {
  assignDF(KESTREL_DEFAULT_DB_DIR, from, to, 1, 9, quiet);
}

void DF::bfac(int from, int to, int quiet, int last) {
  DB* db = Property::db_default;
  Property c_a(dbfile::kCAEnp, 0, db);
  Property n_enp(dbfile::kNEnpCom, 0, db);
  // A run from entry 0 rebuilds the property; a later range appends.
  if (from == 0) c_a.clear();
  // This comes after the clear, so an empty range from 0 still leaves an empty property.
  if (from >= to) return;
  Entities chains(db);
  std::vector<float> coords;
  for (int c = from; c < to; ++c) {
    if (!quiet) std::printf("DF 1/%d, COM %d (%d/%d)\n", last, c, c - from + 1, to - from);
    chains.addCom(c, 0);
    // The writer stores an entry's polymer chains first.
    int polymers = n_enp.item2(c, 0)[0];
    for (int j = 0; j < polymers && j < chains.count; ++j) {
      int n = chains.n_se[j];
      // Every residue starts as absent, so one without a usable CA keeps its place and residue r
      // stays at 3 * r.
      coords.assign(3 * static_cast<size_t>(n > 0 ? n : 0), kAbsentMark);
      IEntity chain(j, &chains);
      for (int r = 0; r < n; ++r) {
        ISubentity residue(chain, r);
        // The blanks matter: PDB atom names write the alpha carbon as " CA " and calcium as "CA
        // ".
        IAtom ca = residue.findAtom(" CA ");
        if (ca.index < 0) continue;
        chains.load_encNXYZ(j);
        if (ca.index >= chains.n_xyz[j]) continue;
        chains.load_enc_xyz_se(j);
        // The coordinate must belong to this residue; otherwise the absent marks stay.
        if (chains.xyz_se[j][ca.index] != r) continue;
        chains.load_encXYZ(j);
        const float* xyz = chains.xyz[j].get() + 3 * static_cast<size_t>(ca.index);
        coords[3 * r] = xyz[0];
        coords[3 * r + 1] = xyz[1];
        coords[3 * r + 2] = xyz[2];
      }
      c_a.addItem(coords.data(), 3 * n);
    }
  }
}
