// Feature 8: inverted indexes of the entries by experiment, release
// history, molecule type and, for replaced entries, how the replacement
// differs.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "features/derive.h"
#include "features/folio_df.h"
#include "base/jdate.h"

namespace {

constexpr int kFirstYear = 1972;
constexpr char kXray = 9;
constexpr char kNmr = 4;
constexpr char kTheoretical = 8;

int current_local_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Adds e to a row that exists; anything else lists nothing.
void add_row(Collection& c, int row, int e) {
  if (row >= 0 && row < c.count) c.add(row, e);
}

void add_year(Collection& c, int day, int e) {
  if (day <= 0) return;
  int* date = JDate::jdate(day);
  int year = date[2];
  delete[] date;
  add_row(c, year - kFirstYear, e);
}

std::string cell_text(Property& unitcell, int e) {
  const float* u = unitcell.itemf(e, 0);
  // Room for six of the widest "%.2f" floats (39 digits, sign, ".00").
  char text[6 * 48];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f %.2f %.2f", u[0], u[1], u[2], u[3], u[4],
                u[5]);
  return text;
}

int molecule_type_row(char t, int first, int n, Property& type_enp) {
  if (t == 'N' || t == 'X') {
    bool D = false, P = false, R = false;
    for (int k = 0; k < n; ++k) {
      char letter = type_enp.item1(first + k, 0)[0];
      if (letter == ' ') t = 'O';
      if (letter == 'D') D = true;
      if (letter == 'P') P = true;
      if (letter == 'R') R = true;
    }
    if (t == 'O') return 52;
    if (D && P && R) return 47;
    if (D && P) return 45;
    if (P && R) return 46;
    if (D && R) return 50;
    if (R && !D && !P) return 49;
    if (D && !P && !R) return 48;
  }
  switch (t) {
    case 'P': return 44;
    case 'D': return 48;
    case 'R': return 49;
    case 'N': return 50;
    case 'C': return 51;
    default: return -1;
  }
}

}  // namespace

void DF::collect(int from, int to, int quiet, int last) {
  (void)from;  // the indexes are always rebuilt for entries 0 to to - 1
  DB* db = Property::db_default;
  Property id("id.com", 1, db);
  Property expdta("expdta.com", 1, db);
  Property res("res.com", 1, db);
  Property obs("obs.com", 1, db);
  Property spr("spr.com", 1, db);
  Property obs_dat("obs_dat.com", 1, db);
  Property current("current.com", 1, db);
  Property spr_dat("spr_dat.com", 1, db);
  Property date_int("date_int.com", 1, db);
  Property reldat("reldat.com", 1, db);
  Property n_enp("n_enp.com", 1, db);
  Property unitcell("unitcell.com", 1, db);
  Property zval("zval.com", 1, db);
  Property spcgrp("spcgrp.com", 1, db);
  Property i_enp("i_enp.com", db);
  Property type_enp("type.enp", db);

  const int years = current_local_year() - (kFirstYear - 1);
  Collection res_col(db), chains_col(db), misc_col(db), dep_col(db), rel_col(db), obs_col(db),
      spr_col(db);
  res_col.create("res.col", DT_INT4, 110, db);
  chains_col.create("chains.col", DT_INT4, 50, db);
  misc_col.create("misc.col", DT_INT4, 53, db);
  dep_col.create("depyear.col", DT_INT4, years, db);
  rel_col.create("relyear.col", DT_INT4, years, db);
  obs_col.create("obsyear.col", DT_INT4, years, db);
  spr_col.create("spryear.col", DT_INT4, years, db);

  const int entries = id.count;
  for (int e = 0; e < to; ++e) {
    if (!quiet) std::printf("DF 8/%d, COM %d (%d/%d)\n", last, e, e + 1, to);
    const int obsDay = obs_dat.item4(e, 0)[0];
    const int sprDay = spr_dat.item4(e, 0)[0];
    add_year(dep_col, date_int.item4(e, 0)[0], e);
    add_year(rel_col, reldat.item4(e, 0)[0], e);
    add_year(obs_col, obsDay, e);
    add_year(spr_col, sprDay, e);

    int obsN = 0, sprN = 0;
    const int* obs_item = obs.item4n(e, obsN, 0);
    const int* spr_item = spr.item4n(e, sprN, 0);
    int r = obsN > 0 ? obs_item[0] : -1;
    if (r >= entries) r = -1;
    const int s = sprN > 0 ? spr_item[0] : -1;
    const char code = expdta.item1(e, 0)[0];
    const bool lone_unknown = obsN == 1 && obs_item[0] == -1;
    const int cur_n = current.getItemSize(e);
    const int cur = cur_n > 0 ? current.item4(e, 0)[0] : -1;

    auto misc = [&](int row) { add_row(misc_col, row, e); };
    if (r >= 0) {
      if (code == kXray) {
        misc(cell_text(unitcell, e) == cell_text(unitcell, r) ? 0 : 1);
        misc(zval.item2(e, 0)[0] == zval.item2(r, 0)[0] ? 6 : 7);
        misc(std::strcmp(spcgrp.item1(e, 0), spcgrp.item1(r, 0)) == 0 ? 8 : 9);
      } else {
        misc(2);
      }
      int atoms_e = Derive::numAtoms(e), atoms_r = Derive::numAtoms(r);
      misc(atoms_e == atoms_r ? 3 : atoms_e < atoms_r ? 4 : 5);
      int hoh_e = Derive::numHOH(e), hoh_r = Derive::numHOH(r);
      misc(hoh_e == hoh_r ? 31 : hoh_e < hoh_r ? 32 : 33);
      float res_e = res.itemf(e, 0)[0], res_r = res.itemf(r, 0)[0];
      misc(res_e == res_r ? 38 : res_e > res_r ? 39 : 40);
    }
    misc(code == kXray ? 11 : 10);
    if ((lone_unknown && obsDay != 0) || obsN == 0) misc(12);
    if (obsN >= 1 && obsN <= 7) misc(12 + obsN);
    if (obsN >= 8) misc(20);
    if (s != -1 && sprN >= 1 && sprN <= 7) misc(20 + sprN);
    if (s != -1 && sprN >= 8) misc(28);
    if (!lone_unknown || obsDay != 0) misc(29);
    if (lone_unknown && obsDay == 0 && cur != -1) misc(30);
    if (obsDay != 0 && sprDay == 0) misc(34);
    if (obsDay != 0 && sprDay != 0) misc(35);
    if (sprDay != 0 && obsDay == 0) misc(36);
    if (obsDay == 0 && sprDay == 0) misc(37);
    if (r < 0) {
      if (code == kXray) misc(41);
      if (code == kNmr) misc(42);
      if (code == kTheoretical) misc(43);
    }
    misc(molecule_type_row(Derive::getType(e), i_enp.item4(e, 0)[0], n_enp.item2(e, 0)[0],
                           type_enp));

    if (r >= 0) {
      float res_e = res.itemf(e, 0)[0], res_r = res.itemf(r, 0)[0];
      if (res_e >= 0.5f && res_e <= 6.0f && res_r >= 0.5f && res_r <= 6.0f) {
        float worse = 1000 * res_r - 1000 * res_e;  // in float, as the values are
        add_row(res_col, static_cast<int>(worse) / 100 + 55, e);
      }
      int chains_e = n_enp.item2(e, 0)[0], chains_r = n_enp.item2(r, 0)[0];
      if (chains_e >= 0 && chains_e <= 25 && chains_r >= 0 && chains_r <= 25)
        add_row(chains_col, chains_r - chains_e + 25, e);
    }
  }
  for (Collection* c : {&res_col, &chains_col, &misc_col, &dep_col, &rel_col, &obs_col, &spr_col})
    c->save();
}
