// Feature 8: inverted indexes of the entries by experiment, release
// history, molecule type and, for replaced entries, how the replacement
// differs.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/jdate.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/derive.h"
#include "features/folio_df.h"

namespace {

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

// A day of 0 or less lists nothing. A year before kFirstYear or past the last row is dropped by
// add_row. The array from jdate is released here once its year, at index 2, has been read.
void add_year(Collection& c, int day, int e) {
  if (day <= 0) return;
  int* date = JDate::jdate(day);
  int year = date[2];
  delete[] date;
  add_row(c, year - collection_rows::kFirstYear, e);
}

// Cells are compared through this text, so differences that vanish at two decimals count as equal:
// 50.001 and 50.004 both give 50.00.
std::string cell_text(Property& unitcell, int e) {
  const float* u = unitcell.itemf(e, 0);
  // Room for six of the widest "%.2f" floats (39 digits, sign, ".00").
  char text[6 * 48];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f %.2f %.2f", u[0], u[1], u[2], u[3], u[4],
                u[5]);
  return text;
}

// Types N and X are refined by the letters of the n items starting at first; other types go
// straight to the switch. Returns -1 when no row fits, which add_row then ignores.
int molecule_type_row(char t, int first, int n, Property& type_enp) {
  if (t == 'N' || t == 'X') {
    bool D = false, P = false, R = false;
    for (int k = 0; k < n; ++k) {
      char letter = type_enp.item1(first + k, 0)[0];
      // One blank letter is enough to make the whole entry "other", whatever the remaining letters
      // say.
      if (letter == ' ') t = 'O';
      if (letter == 'D') D = true;
      if (letter == 'P') P = true;
      if (letter == 'R') R = true;
    }
    if (t == 'O') return misc_row::kTypeOther;
    // The test for all three letters must come before the pairs, since such an entry would also
    // satisfy D && P.
    if (D && P && R) return misc_row::kDnaProteinRna;
    if (D && P) return misc_row::kDnaProtein;
    if (P && R) return misc_row::kProteinRna;
    if (D && R) return misc_row::kDnaRna;
    if (R && !D && !P) return misc_row::kRna;
    if (D && !P && !R) return misc_row::kDna;
  }
  // N and X arrive here only when neither D nor R was found: N then counts as kDnaRna, while X
  // falls to the default.
  switch (t) {
    case 'P':
      return misc_row::kProtein;
    case 'D':
      return misc_row::kDna;
    case 'R':
      return misc_row::kRna;
    case 'N':
      return misc_row::kDnaRna;
    case 'C':
      return misc_row::kTypeC;
    default: return -1;
  }
}

}  // namespace

// Goes once through the entries, comparing each with its replacement where one can be followed,
// and adds its number to the matching rows of seven collections. They are created anew at the
// start and saved after the loop. The argument last appears only in the progress message.
void DF::collect(int from, int to, int quiet, int last) {
  (void)from;  // the indexes are always rebuilt for entries 0 to to - 1
  DB* db = Property::db_default;
  Property id(dbfile::kIdCom, 1, db);
  Property expdta(dbfile::kExpdtaCom, 1, db);
  Property res(dbfile::kResCom, 1, db);
  Property obs(dbfile::kObsCom, 1, db);
  Property spr(dbfile::kSprCom, 1, db);
  Property obs_dat(dbfile::kObsDatCom, 1, db);
  Property current(dbfile::kCurrentCom, 1, db);
  Property spr_dat(dbfile::kSprDatCom, 1, db);
  Property date_int(dbfile::kDateIntCom, 1, db);
  Property reldat(dbfile::kReldatCom, 1, db);
  Property n_enp(dbfile::kNEnpCom, 1, db);
  Property unitcell(dbfile::kUnitcellCom, 1, db);
  Property zval(dbfile::kZvalCom, 1, db);
  Property spcgrp(dbfile::kSpcgrpCom, 1, db);
  Property i_enp(dbfile::kIEnpCom, db);
  Property type_enp(dbfile::kTypeEnp, db);

  // One row per year, both ends included: a first year of 1970 and a current year of 2000 would
  // give 2000 - 1969 = 31 rows, numbered 0 to 30.
  const int years = current_local_year() - (collection_rows::kFirstYear - 1);
  Collection res_col(db), chains_col(db), misc_col(db), dep_col(db), rel_col(db), obs_col(db),
      spr_col(db);
  res_col.create(dbfile::kResCol, DT_INT4, collection_rows::kResolutionRows, db);
  chains_col.create(dbfile::kChainsCol, DT_INT4, collection_rows::kChainRows, db);
  misc_col.create(dbfile::kMiscCol, DT_INT4, misc_row::kRows, db);
  dep_col.create(dbfile::kDepyearCol, DT_INT4, years, db);
  rel_col.create(dbfile::kRelyearCol, DT_INT4, years, db);
  obs_col.create(dbfile::kObsyearCol, DT_INT4, years, db);
  spr_col.create(dbfile::kSpryearCol, DT_INT4, years, db);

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
    // Only the first replacement is followed. A negative r means there is no entry to compare
    // with: the list is empty, its first item is negative, or it points past the stored entries.
    int r = obsN > 0 ? obs_item[0] : -1;
    if (r >= entries) r = -1;
    const int s = sprN > 0 ? spr_item[0] : -1;
    const char code = expdta.item1(e, 0)[0];
    // A list holding just -1 names no replacement; obsDay decides below how such an entry is
    // classed.
    const bool lone_unknown = obsN == 1 && obs_item[0] == -1;
    const int cur_n = current.getItemSize(e);
    // The size is checked first because an entry may have no item to read.
    const int cur = cur_n > 0 ? current.item4(e, 0)[0] : -1;

    auto misc = [&](int row) { add_row(misc_col, row, e); };
    if (r >= 0) {
      // Cell, Z value and space group are compared only when e itself is X-ray; the code of r is
      // not looked at.
      if (code == kXray) {
        misc(cell_text(unitcell, e) == cell_text(unitcell, r) ? misc_row::kReplacedCellSame
                                                              : misc_row::kReplacedCellDiffers);
        misc(zval.item2(e, 0)[0] == zval.item2(r, 0)[0] ? misc_row::kReplacedZSame
                                                        : misc_row::kReplacedZDiffers);
        misc(std::strcmp(spcgrp.item1(e, 0), spcgrp.item1(r, 0)) == 0
                 ? misc_row::kReplacedGroupSame
                 : misc_row::kReplacedGroupDiffers);
      } else {
        misc(misc_row::kReplacedNotXray);
      }
      // These rows describe e relative to its replacement: 900 atoms against 1000 in r lists e
      // under kReplacedAtomsFewer. Waters and resolution below follow the same direction.
      int atoms_e = Derive::numAtoms(e), atoms_r = Derive::numAtoms(r);
      misc(atoms_e == atoms_r  ? misc_row::kReplacedAtomsSame
           : atoms_e < atoms_r ? misc_row::kReplacedAtomsFewer
                               : misc_row::kReplacedAtomsMore);
      int hoh_e = Derive::numHOH(e), hoh_r = Derive::numHOH(r);
      misc(hoh_e == hoh_r  ? misc_row::kReplacedWatersSame
           : hoh_e < hoh_r ? misc_row::kReplacedWatersFewer
                           : misc_row::kReplacedWatersMore);
      // An exact comparison without a range check, unlike the one that fills res_col further down.
      float res_e = res.itemf(e, 0)[0], res_r = res.itemf(r, 0)[0];
      misc(res_e == res_r  ? misc_row::kReplacedResolutionSame
           : res_e > res_r ? misc_row::kReplacedResolutionLarger
                           : misc_row::kReplacedResolutionSmaller);
    }
    misc(code == kXray ? misc_row::kXray : misc_row::kNotXray);
    if ((lone_unknown && obsDay != 0) || obsN == 0) misc(misc_row::kNoReplacementKnown);
    // The count is the offset from the base row, so three replacements go to kReplacements + 3;
    // eight or more share one row.
    if (obsN >= 1 && obsN <= 7) misc(misc_row::kReplacements + obsN);
    if (obsN >= 8) misc(misc_row::kReplacementsEightOrMore);
    // A first item of -1 keeps the entry out of these rows, however long the list is.
    if (s != -1 && sprN >= 1 && sprN <= 7) misc(misc_row::kSupersedes + sprN);
    if (s != -1 && sprN >= 8) misc(misc_row::kSupersedesEightOrMore);
    if (!lone_unknown || obsDay != 0) misc(misc_row::kHistoryKnown);
    if (lone_unknown && obsDay == 0 && cur != -1) misc(misc_row::kCurrentOfHistory);
    // With 0 standing for no date, these four tests cover each combination once, so an entry lands
    // in exactly one of the four rows.
    if (obsDay != 0 && sprDay == 0) misc(misc_row::kObsoleteOnly);
    if (obsDay != 0 && sprDay != 0) misc(misc_row::kObsoleteAndSuperseding);
    if (sprDay != 0 && obsDay == 0) misc(misc_row::kSupersedingOnly);
    if (obsDay == 0 && sprDay == 0) misc(misc_row::kNoHistoryDates);
    // Entries without a replacement that can be followed count as current; a code other than these
    // three adds no row here.
    if (r < 0) {
      if (code == kXray) misc(misc_row::kCurrentXray);
      if (code == kNmr) misc(misc_row::kCurrentNmr);
      if (code == kTheoretical) misc(misc_row::kCurrentTheoretical);
    }
    misc(molecule_type_row(Derive::getType(e), i_enp.item4(e, 0)[0], n_enp.item2(e, 0)[0],
                           type_enp));

    if (r >= 0) {
      float res_e = res.itemf(e, 0)[0], res_r = res.itemf(r, 0)[0];
      // Both values must lie within 0.5 to 6.0, which also bounds the row offset computed from
      // them.
      if (res_e >= 0.5f && res_e <= 6.0f && res_r >= 0.5f && res_r <= 6.0f) {
        float worse = 1000 * res_r - 1000 * res_e;  // in float, as the values are
        // The division truncates toward zero, so changes of less than 0.1 either way share the
        // unchanged row. From 2.5 to 2.0 the difference is -500, which gives five rows below it; a
        // replacement with a larger value goes above.
        add_row(res_col, static_cast<int>(worse) / 100 + collection_rows::kResolutionUnchanged, e);
      }
      int chains_e = n_enp.item2(e, 0)[0], chains_r = n_enp.item2(r, 0)[0];
      // The limits keep the offset between -25 and 25: four chains replaced by two land two rows
      // below kChainsUnchanged.
      if (chains_e >= 0 && chains_e <= 25 && chains_r >= 0 && chains_r <= 25)
        add_row(chains_col, chains_r - chains_e + collection_rows::kChainsUnchanged, e);
    }
  }
  for (Collection* c : {&res_col, &chains_col, &misc_col, &dep_col, &rel_col, &obs_col, &spr_col})
    c->save();
}
