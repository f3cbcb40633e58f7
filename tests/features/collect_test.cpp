// Feature 8: the summary collections, and the Derive counters they use.
#include <gtest/gtest.h>

#include <ctime>

#include "db/cairn.h"
#include "features/derive.h"
#include "features/folio_df.h"
#include "tests/features/features_test_util.h"

using fixture::Items;
using fixture::Pdb;
using fixture::TempDir;
using fixture::UpdatedDb;
using fixture::data_file;
using fixture::entry;
using fixture::scratch_db;

namespace {

using Rows = std::vector<int>;

int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

std::string scratch_file(const TempDir& tmp, const std::string& name) {
  const std::string dir = tmp / "db";
  fixture::make_dir(dir);
  fixture::run_loader({"scratch", dir, data_file(name)});
  return dir;
}

const std::vector<std::string> kChain = {"ALA", "GLY", "SER", "LEU"};

}  // namespace

TEST(CollectTest, ScratchXrayEntry) {
  TempDir tmp;
  Items items(scratch_file(tmp, "1ubi.pdb"));
  EXPECT_EQ(items.rows_of("misc.col", 0), (Rows{11, 13, 30, 37, 41, 44}));
  EXPECT_EQ(items.rows("misc.col"), 53);
  EXPECT_EQ(items.rows("res.col"), 110);
  EXPECT_EQ(items.rows("chains.col"), 50);
  EXPECT_TRUE(items.rows_of("res.col", 0).empty());
  EXPECT_TRUE(items.rows_of("chains.col", 0).empty());
  const int years = this_year() - 1971;
  for (const char* name : {"depyear.col", "relyear.col", "obsyear.col", "spryear.col"})
    EXPECT_EQ(items.rows(name), years) << name;
  // Deposited 03-FEB-94, released 31-MAY-94.
  EXPECT_EQ(items.rows_of("depyear.col", 0), (Rows{1994 - 1972}));
  EXPECT_EQ(items.rows_of("relyear.col", 0), (Rows{1994 - 1972}));
  EXPECT_TRUE(items.rows_of("obsyear.col", 0).empty());
  EXPECT_TRUE(items.rows_of("spryear.col", 0).empty());
}

TEST(CollectTest, ScratchNmrEntry) {
  TempDir tmp;
  Items nmr(scratch_db(tmp, entry("2NMR", "25-APR-08").expdta("NMR SOLUTION").protein('A', kChain)));
  EXPECT_EQ(nmr.byte("expdta.com", 0), 4);
  EXPECT_EQ(nmr.rows_of("misc.col", 0), (Rows{10, 13, 30, 37, 42, 44}));
  // "SOLUTION NMR" starts with no known method: the entry counts as X-ray.
  TempDir other;
  Items solution(scratch_file(other, "2k39_truncated.pdb"));
  EXPECT_EQ(solution.byte("expdta.com", 0), 9);
  EXPECT_EQ(solution.rows_of("misc.col", 0), (Rows{11, 13, 30, 37, 41, 44}));
}

TEST(CollectTest, MoleculeTypeRows) {
  struct Case {
    const char* what;
    Pdb pdb;
    char type;
    Rows rows;  // molecule-type rows of misc.col
  };
  const Case cases[] = {
      {"protein", Pdb().protein('A', kChain), 'P', {44}},
      {"two proteins and DNA", Pdb().protein('A', kChain).protein('B', kChain).nucleic('C', {"  A", "  T"}),
       'X', {45}},
      {"DNA and RNA", Pdb().nucleic('A', {"  A", "  T"}).nucleic('B', {"  G", "  U"}), 'N', {50}},
      {"protein and RNA", Pdb().protein('A', kChain).nucleic('B', {"  G", "  U"}), 'X', {46}},
      {"DNA", Pdb().nucleic('A', {"  A", "  T"}), 'D', {48}},
      {"RNA", Pdb().nucleic('A', {"  U", "  U"}), 'R', {49}},
      {"unrecognised chain", Pdb().protein('A', {"LIG", "LIG"}), 'C', {51}},
      {"unknown residues", Pdb().protein('A', {"UNK", "ALA"}), 'U', {}},
      {"protein and unknown", Pdb().protein('A', kChain).protein('B', {"UNK", "ALA"}), 'X', {}},
      {"no polymer", Pdb().waters(2), 'U', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string dir = scratch_db(tmp, c.pdb);
    Items items(dir);
    Derive::db = &items.db();
    EXPECT_EQ(Derive::getType(0), c.type);
    Derive::release();
    Derive::db = nullptr;
    Rows rows;
    for (int row : items.rows_of("misc.col", 0))
      if (row >= 44) rows.push_back(row);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(CollectTest, ReplacedEntries) {
  // A (2.0 Å) replaced by B (1.75 Å, same crystal); C (2.0 Å) replaced by D
  // (2.25 Å, another crystal, one chain and water more).
  UpdatedDb db;
  auto xray = [](const std::string& id, const std::string& date, double res, double cell,
                 const char* group, int z) {
    Pdb pdb = entry(id, date);
    pdb.expdta("X-RAY DIFFRACTION").resolution(res).cryst1(cell, cell, cell, group, z);
    return pdb;
  };
  db.add(xray("1AAA", "01-JAN-90", 2.0, 50.0, "P 21 21 21", 4).protein('A', kChain).waters(1));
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
  EXPECT_EQ(items.rows_of("misc.col", 0), (Rows{0, 3, 6, 8, 11, 13, 29, 31, 34, 39, 44}));
  EXPECT_EQ(items.rows_of("misc.col", 1), (Rows{11, 13, 21, 30, 36, 41, 44}));
  EXPECT_EQ(items.rows_of("misc.col", 2), (Rows{1, 4, 7, 9, 11, 13, 29, 32, 34, 40, 44}));
  EXPECT_EQ(items.rows_of("res.col", 0), (Rows{53}));
  EXPECT_EQ(items.rows_of("res.col", 2), (Rows{57}));
  EXPECT_TRUE(items.rows_of("res.col", 1).empty());
  EXPECT_EQ(items.rows_of("chains.col", 0), (Rows{25}));
  EXPECT_EQ(items.rows_of("chains.col", 2), (Rows{26}));
  EXPECT_EQ(items.rows_of("obsyear.col", 0), (Rows{1995 - 1972}));
  EXPECT_EQ(items.rows_of("spryear.col", 1), (Rows{1995 - 1972}));

  Derive::db = &items.db();
  EXPECT_EQ(Derive::numHOH(2), 1);
  EXPECT_EQ(Derive::numHOH(3), 2);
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
  EXPECT_TRUE(items.rows_of("depyear.col", 0).empty());
  EXPECT_EQ(items.rows_of("depyear.col", 1), (Rows{0}));
}

TEST(CollectTest, RebuiltForAllEntriesOfTheRun) {
  UpdatedDb db;
  db.add(entry("1AAA", "01-JAN-90").protein('A', kChain));
  db.add(entry("2BBB", "01-JAN-91").protein('A', kChain));
  db.add(entry("3CCC", "01-JAN-92").protein('A', kChain));
  Items items(db.path());
  for (int e = 0; e < 3; ++e) EXPECT_EQ(items.rows_of("misc.col", e), (Rows{11, 13, 30, 37, 41, 44}));
  // A run for a later range still starts the collections from entry 0.
  DF::assignDF(db.path().c_str(), 2, 3, 8, 8, 1);
  EXPECT_EQ(items.rows_of("misc.col", 0), (Rows{11, 13, 30, 37, 41, 44}));
  DF::assignDF(db.path().c_str(), 0, 2, 8, 8, 1);
  EXPECT_TRUE(items.rows_of("misc.col", 2).empty());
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
    Property cell("unitcell.com", 0, &items.db());
    const float wide = 3.0e38f;
    const float a[6] = {-wide, -wide, -wide, -wide, -wide, 1.0f};
    const float b[6] = {-wide, -wide, -wide, -wide, -wide, 2.0f};
    cell.setItem(0, a);
    cell.setItem(1, b);
  }
  DF::assignDF(db.path().c_str(), 0, 2, 8, 8, 1);
  Rows cell_rows;
  for (int row : items.rows_of("misc.col", 0))
    if (row <= 1) cell_rows.push_back(row);
  EXPECT_EQ(cell_rows, (Rows{1}));
}
