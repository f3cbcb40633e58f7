/*
 * Computes a type letter and chain-based counts for one entry from property files that stay open
 * between calls. Each query first calls open_files(), which reopens the whole set when the wanted
 * database differs from the one it was opened on. The query then reads a first index and a count
 * for the entry and walks that run of chains. The open files are shared static state, so release()
 * has to run before the database object behind them goes away.
 */
#include "features/derive.h"

#include <cstring>
#include <memory>

#include "db/cairn.h"
#include "db/files.h"

DB* Derive::db = nullptr;

namespace {

struct CountFiles {
  std::unique_ptr<Property> i_enp_com, n_enp_com, type_enp, i_enc_com, n_enc_com, n_xyz_enc,
      name_enc;
  DB* opened_on = nullptr;
};

CountFiles& files() {
  static CountFiles f;
  return f;
}

// Opened on first use and again after the driver switched databases.
CountFiles& open_files() {
  CountFiles& f = files();
  DB* want = Derive::db != nullptr ? Derive::db : Property::db_default;
  // Only the DB pointer is compared, so files rewritten in the same database need a release()
  // first.
  if (f.i_enp_com && f.opened_on == want) return f;
  Derive::release();
  f.i_enp_com = std::make_unique<Property>(dbfile::kIEnpCom, want);
  f.n_enp_com = std::make_unique<Property>(dbfile::kNEnpCom, want);
  f.type_enp = std::make_unique<Property>(dbfile::kTypeEnp, want);
  f.i_enc_com = std::make_unique<Property>(dbfile::kIEncCom, want);
  f.n_enc_com = std::make_unique<Property>(dbfile::kNEncCom, want);
  f.n_xyz_enc = std::make_unique<Property>(dbfile::kNXyzEnc, want);
  f.name_enc = std::make_unique<Property>(dbfile::kNameEnc, want);
  f.opened_on = want;
  return f;
}

}  // namespace

void Derive::release() {
  CountFiles& f = files();
  f.i_enp_com.reset();
  f.n_enp_com.reset();
  f.type_enp.reset();
  f.i_enc_com.reset();
  f.n_enc_com.reset();
  f.n_xyz_enc.reset();
  f.name_enc.reset();
  f.opened_on = nullptr;
}

char Derive::getType(int e) {
  CountFiles& f = open_files();
  int first = f.i_enp_com->item4(e, 0)[0];
  int n = f.n_enp_com->item2(e, 0)[0];
  bool C = false, D = false, N = false, P = false, R = false, U = false;
  for (int k = 0; k < n; ++k) {
    switch (f.type_enp->item1(first + k, 0)[0]) {
      case 'C': C = true; break;
      case 'D': D = true; break;
      case 'N': N = true; break;
      case 'P': P = true; break;
      case 'R': R = true; break;
      case 'U': U = true; break;
      default: break;
    }
  }
  // N outranks D and R: chains N, D and R together still give 'N'.
  if (N && !P && !C && !U) return 'N';
  if (P && !N && !D && !R && !C && !U) return 'P';
  if (D && !N && !P && !R && !C && !U) return 'D';
  if (R && !N && !P && !D && !C && !U) return 'R';
  if (C && !N && !P && !D && !R && !U) return 'C';
  if (U && !N && !P && !D && !R && !C) return 'U';
  // A mix of D and R chains without any N also counts as 'N'.
  if (D && R && !P && !C && !U) return 'N';
  // Other mixtures end here: P with D gives 'X', D with C gives 'U', and so does an entry with no
  // polymer chains.
  return P ? 'X' : 'U';
}

int Derive::numAtoms(int e) {
  CountFiles& f = open_files();
  int first = f.i_enc_com->item4(e, 0)[0];
  int n = f.n_enc_com->item2(e, 0)[0];
  int atoms = 0;
  for (int k = 0; k < n; ++k) atoms += f.n_xyz_enc->item4(first + k, 0)[0];
  return atoms;
}

int Derive::numHOH(int e) {
  CountFiles& f = open_files();
  int polymers = f.n_enp_com->item2(e, 0)[0];
  // Polymer chains come first in the entry's run, so skipping them leaves the other chains: first
  // 40 with 2 polymers starts at 42.
  int first = f.i_enc_com->item4(e, 0)[0] + polymers;
  int n = f.n_enc_com->item2(e, 0)[0] - polymers;
  int waters = 0;
  long at = -1;  // offset of the residue name within the chain names
  for (int k = 0; k < n; ++k) {
    const char* name = f.name_enc->item1(first + k, 0);
    if (at < 0) {
      // The first match fixes the offset for the rest: "A:HOH" gives at = 2. The length test below
      // keeps name + at within the later, possibly shorter, names.
      const char* colon = std::strchr(name, ':');
      if (colon != nullptr && std::strcmp(colon + 1, "HOH") == 0) {
        at = colon + 1 - name;
        waters = 1;
      }
    } else if (static_cast<long>(std::strlen(name)) >= at &&
               std::strncmp(name + at, "HOH", 3) == 0) {
      ++waters;
    }
  }
  return waters;
}
