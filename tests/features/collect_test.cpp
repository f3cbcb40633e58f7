// Feature 8: the summary collections, and the Derive counters they use.
#include <gtest/gtest.h>

#include <ctime>

#include "db/cairn.h"
#include "db/files.h"
#include "features/derive.h"
#include "features/folio_df.h"
#include "tests/features/features_test_util.h"

using support::Items;
using support::Pdb;
using support::TempDir;
using fixture::UpdatedDb;
using support::data_file;
using fixture::entry;
using fixture::scratch_db;

namespace {

using Rows = std::vector<int>;
using namespace misc_row;

// The rows of a current X-ray protein entry with no release history.
const Rows kLoneXrayProtein = {kXray,           kReplacements + 1, kCurrentOfHistory,
                               kNoHistoryDates, kCurrentXray,      kProtein};

// The calendar year in local time; tm_year counts from 1900.
int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Loads one file of the test data into a new database below tmp and returns its directory. The
// name "db" is fixed, so a second database made this way needs another TempDir.
std::string scratch_file(const TempDir& tmp, const std::string& name) {
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  support::run_loader({"scratch", dir, data_file(name)});
  return dir;
}

const std::vector<std::string> kChain = {"ALA", "GLY", "SER", "LEU"};

}  // namespace

TEST(CollectTest, ScratchXrayEntry) {
  TempDir tmp;
  Items items(scratch_file(tmp, "1ubi.pdb"));
  EXPECT_EQ(items.rows_of(dbfile::kMiscCol, 0), kLoneXrayProtein);
  // The number of rows is a property of the collection, not of the entries in it: a single entry
  // already gives the full set.
  EXPECT_EQ(items.rows(dbfile::kMiscCol), kRows);
  EXPECT_EQ(items.rows(dbfile::kResCol), collection_rows::kResolutionRows);
  EXPECT_EQ(items.rows(dbfile::kChainsCol), collection_rows::kChainRows);
  // Resolution and chain rows compare a replaced entry with its successor, and this entry has
  // none.
  EXPECT_TRUE(items.rows_of(dbfile::kResCol, 0).empty());
  EXPECT_TRUE(items.rows_of(dbfile::kChainsCol, 0).empty());
  // One row for each year from 1972 to the current one: in 2020 that makes 2020 - 1971 = 49. The
  // collections grow by a row every year, hence the calendar in the expected value.
  const int years = this_year() - 1971;
  for (const char* name :
       {dbfile::kDepyearCol, dbfile::kRelyearCol, dbfile::kObsyearCol, dbfile::kSpryearCol})
    EXPECT_EQ(items.rows(name), years) << name;
  // Deposited 03-FEB-94, released 31-MAY-94.
  EXPECT_EQ(items.rows_of(dbfile::kDepyearCol, 0), (Rows{1994 - collection_rows::kFirstYear}));
  EXPECT_EQ(items.rows_of(dbfile::kRelyearCol, 0), (Rows{1994 - collection_rows::kFirstYear}));
  EXPECT_TRUE(items.rows_of(dbfile::kObsyearCol, 0).empty());
  EXPECT_TRUE(items.rows_of(dbfile::kSpryearCol, 0).empty());
}

TEST(CollectTest, ScratchNmrEntry) {
  TempDir tmp;
  // This text begins with NMR, unlike that of the second file below. Compared with
  // kLoneXrayProtein, two rows change: the method and the current-entry row that depends on it.
  Items nmr(scratch_db(tmp, entry("2NMR", "25-APR-08").expdta("NMR SOLUTION").protein('A', kChain)));
  EXPECT_EQ(nmr.byte(dbfile::kExpdtaCom, 0), 4);
  EXPECT_EQ(nmr.rows_of(dbfile::kMiscCol, 0), (Rows{kNotXray, kReplacements + 1, kCurrentOfHistory,
                                                    kNoHistoryDates, kCurrentNmr, kProtein}));
  // "SOLUTION NMR" starts with no known method: the entry counts as X-ray.
  TempDir other;
  Items solution(scratch_file(other, "2k39_truncated.pdb"));
  EXPECT_EQ(solution.byte(dbfile::kExpdtaCom, 0), 9);
  EXPECT_EQ(solution.rows_of(dbfile::kMiscCol, 0), kLoneXrayProtein);
}

TEST(CollectTest, MoleculeTypeRows) {
  struct Case {
    const char* what;
    Pdb pdb;
    // The letter expected from Derive::getType.
    char type;
    Rows rows;  // molecule-type rows of misc.col
  };
  // In these inputs a T marks a chain as DNA and a U as RNA, while A occurs in both. The letter
  // alone does not settle the row: 'X' goes with kDnaProtein, with kProteinRna, or with no row
  // when one of the chains is unknown.
  const Case cases[] = {
      {"protein", Pdb().protein('A', kChain), 'P', {kProtein}},
      {"two proteins and DNA",
       Pdb().protein('A', kChain).protein('B', kChain).nucleic('C', {"  A", "  T"}),
       'X',
       {kDnaProtein}},
      {"DNA and RNA",
       Pdb().nucleic('A', {"  A", "  T"}).nucleic('B', {"  G", "  U"}),
       'N',
       {kDnaRna}},
      {"protein and RNA",
       Pdb().protein('A', kChain).nucleic('B', {"  G", "  U"}),
       'X',
       {kProteinRna}},
      {"DNA", Pdb().nucleic('A', {"  A", "  T"}), 'D', {kDna}},
      {"RNA", Pdb().nucleic('A', {"  U", "  U"}), 'R', {kRna}},
      {"unrecognised chain", Pdb().protein('A', {"LIG", "LIG"}), 'C', {kTypeC}},
      {"unknown residues", Pdb().protein('A', {"UNK", "ALA"}), 'U', {}},
      {"protein and unknown", Pdb().protein('A', kChain).protein('B', {"UNK", "ALA"}), 'X', {}},
      {"no polymer", Pdb().waters(2), 'U', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string dir = scratch_db(tmp, c.pdb);
    Items items(dir);
    // Derive reads the database through this static pointer. It is released and cleared before
    // items goes out of scope at the end of the round, or it would point to a destroyed object in
    // the next one.
    Derive::db = &items.db();
    EXPECT_EQ(Derive::getType(0), c.type);
    Derive::release();
    Derive::db = nullptr;
    Rows rows;
    // Keeps the molecule-type rows, which are numbered from kProtein upwards. A new row of another
    // kind placed after kProtein would end up in this list.
    for (int row : items.rows_of(dbfile::kMiscCol, 0))
      if (row >= kProtein) rows.push_back(row);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(CollectTest, ReplacedEntries) {
  // A (2.0 Å) replaced by B (1.75 Å, same crystal); C (2.0 Å) replaced by D
  // (2.25 Å, another crystal, one chain and water more).
  UpdatedDb db;
  // Builds what the four entries have in common, with three equal cell edges. Chains, waters and
  // the replacement record are added by the caller.
  auto xray = [](const std::string& id, const std::string& date, double res, double cell,
                 const char* group, int z) {
    Pdb pdb = entry(id, date);
    pdb.expdta("X-RAY DIFFRACTION").resolution(res).cryst1(cell, cell, cell, group, z);
    return pdb;
  };
  // The order of the calls sets the entry numbers: A is 0, B is 1, C is 2 and D is 3.
  db.add(xray("1AAA", "01-JAN-90", 2.0, 50.0, "P 21 21 21", 4).protein('A', kChain).waters(1));
  // The replacement is recorded in the newer entry, yet it gives rows to both: B supersedes one
  // entry, and A becomes obsolete in the year of that record.
  db.add(xray("2BBB", "01-JAN-95", 1.75, 50.0, "P 21 21 21", 4)
             .sprsde("15-FEB-95", "2BBB", {"1AAA"})
             .protein('A', kChain)
             .waters(1));
  db.add(xray("3CCC", "01-JAN-96", 2.0, 50.0, "P 21 21 21", 4).protein('A', kChain).waters(1));
  db.add(xray("4DDD", "01-JAN-97", 2.25, 60.0, "C 2", 8)
             .sprsde("15-FEB-97", "4DDD", {"3CCC"})
             .protein('A', kChain)
             .protein('B', kChain)
             .waters(2));
  Items items(db.path());
  // The comparison rows describe the replaced entry as seen from its successor: 2.0 is larger than
  // 1.75, and everything else compared is the same.
  EXPECT_EQ(items.rows_of(dbfile::kMiscCol, 0),
            (Rows{kReplacedCellSame, kReplacedAtomsSame, kReplacedZSame, kReplacedGroupSame, kXray,
                  kReplacements + 1, kHistoryKnown, kReplacedWatersSame, kObsoleteOnly,
                  kReplacedResolutionLarger, kProtein}));
  // The successor gets no comparison rows, only those for having superseded one entry.
  EXPECT_EQ(items.rows_of(dbfile::kMiscCol, 1),
            (Rows{kXray, kReplacements + 1, kSupersedes + 1, kCurrentOfHistory, kSupersedingOnly,
                  kCurrentXray, kProtein}));
  // Here each comparison differs: C has 17 atoms against 34, one water against two, and 2.0 is
  // smaller than 2.25.
  EXPECT_EQ(items.rows_of(dbfile::kMiscCol, 2),
            (Rows{kReplacedCellDiffers, kReplacedAtomsFewer, kReplacedZDiffers,
                  kReplacedGroupDiffers, kXray, kReplacements + 1, kHistoryKnown,
                  kReplacedWatersFewer, kObsoleteOnly, kReplacedResolutionSmaller, kProtein}));
  // The offset from the unchanged row has the sign of successor minus replaced: 1.75 - 2.0 lies
  // below it, and 2.25 - 2.0 above it by as many rows.
  EXPECT_EQ(items.rows_of(dbfile::kResCol, 0), (Rows{collection_rows::kResolutionUnchanged - 2}));
  EXPECT_EQ(items.rows_of(dbfile::kResCol, 2), (Rows{collection_rows::kResolutionUnchanged + 2}));
  EXPECT_TRUE(items.rows_of(dbfile::kResCol, 1).empty());
  EXPECT_EQ(items.rows_of(dbfile::kChainsCol, 0), (Rows{collection_rows::kChainsUnchanged}));
  // One chain became two, so the row is one above the unchanged one.
  EXPECT_EQ(items.rows_of(dbfile::kChainsCol, 2), (Rows{collection_rows::kChainsUnchanged + 1}));
  EXPECT_EQ(items.rows_of(dbfile::kObsyearCol, 0), (Rows{1995 - collection_rows::kFirstYear}));
  EXPECT_EQ(items.rows_of(dbfile::kSpryearCol, 1), (Rows{1995 - collection_rows::kFirstYear}));

  Derive::db = &items.db();
  EXPECT_EQ(Derive::numHOH(2), 1);
  EXPECT_EQ(Derive::numHOH(3), 2);
  // Waters count as atoms, and each residue is written with four: 4 * 4 + 1 = 17 for C, and 2 * 16
  // + 2 = 34 for D.
  EXPECT_EQ(Derive::numAtoms(2), 17);
  EXPECT_EQ(Derive::numAtoms(3), 34);
  Derive::release();
  Derive::db = nullptr;
}

TEST(CollectTest, DepositionYears) {
  // A two-digit year below 72 is read as 20yy: 71 is beyond every row.
  UpdatedDb db;
  db.add(entry("1OLD", "01-JAN-71").protein('A', kChain));
  db.add(entry("2NEW", "01-MAR-72").protein('A', kChain));
  Items items(db.path());
  EXPECT_TRUE(items.rows_of(dbfile::kDepyearCol, 0).empty());
  // 72 is read as 1972, the first year with a row, so the two dates lie on either side of the
  // limit.
  EXPECT_EQ(items.rows_of(dbfile::kDepyearCol, 1), (Rows{0}));
}

TEST(CollectTest, RebuiltForAllEntriesOfTheRun) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-91").protein('A', kChain));
  db.add(entry("3CCC", "01-JAN-92").protein('A', kChain));
  Items items(db.path());
  // The entries differ only in id and date, which leave no trace in these rows, so one expected
  // list serves for the three.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(items.rows_of(dbfile::kMiscCol, e), kLoneXrayProtein);
  // A run for a later range still starts the collections from entry 0.
  DF::assignDF(db.path().c_str(), 2, 3, 8, 8, 1);
  EXPECT_EQ(items.rows_of(dbfile::kMiscCol, 0), kLoneXrayProtein);
  // The collection is written anew and not patched: entry 2 lies outside this range and loses the
  // rows it had.
  DF::assignDF(db.path().c_str(), 0, 2, 8, 8, 1);
  EXPECT_TRUE(items.rows_of(dbfile::kMiscCol, 2).empty());
}

TEST(CollectTest, UnitCellsCompareOverAllSixValuesHoweverWide) {
  // Cells that differ only in their sixth value, the others as wide as a
  // float prints: the texts must not be cut before the difference.
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").expdta("X-RAY DIFFRACTION").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-95").expdta("X-RAY DIFFRACTION").sprsde("15-FEB-95", "2BBB", {"1AAA"})
             .protein('A', kChain));
  Items items(db.path());
  {
    // The property lives in a block of its own, so it is destroyed before assignDF opens the same
    // database by its path.
    Property cell(dbfile::kUnitcellCom, 0, &items.db());
    // Close to the largest float. Written out, the value has 39 digits and a sign, so five of them
    // put about 200 characters before the sixth value.
    const float wide = 3.0e38f;
    const float a[6] = {-wide, -wide, -wide, -wide, -wide, 1.0f};
    const float b[6] = {-wide, -wide, -wide, -wide, -wide, 2.0f};
    cell.setItem(0, a);
    cell.setItem(1, b);
  }
  // The collection still reflects the cells from loading, so feature 8 has to run again to compare
  // the new values.
  DF::assignDF(db.path().c_str(), 0, 2, 8, 8, 1);
  Rows cell_rows;
  // The two rows about the cell have the lowest numbers, so this bound leaves out the others.
  for (int row : items.rows_of(dbfile::kMiscCol, 0))
    if (row <= kReplacedCellDiffers) cell_rows.push_back(row);
  EXPECT_EQ(cell_rows, (Rows{kReplacedCellDiffers}));
}
