// Feature 7 (enzyme number, chain kind and weight) and feature 9 (status).
#include <gtest/gtest.h>

#include <filesystem>

#include "db/cairn.h"
#include "db/files.h"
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

std::vector<std::string> repeat(const std::string& name, int n) {
  return std::vector<std::string>(static_cast<size_t>(n), name);
}

}  // namespace

TEST(HeronTest, EnzymeNumbers) {
  struct Case {
    // Every string becomes a COMPND record of its own. The list must not be empty, because the
    // trace below prints its first element.
    std::vector<std::string> compnd;
    const char* ec;
  };
  const Case cases[] = {
      {{"MOL_ID: 1;", "MOLECULE: TRYPSIN; EC: 3.4.21.4; CHAIN: A;"}, "3.4.21.4"},
      {{"MOLECULE: DNA POLYMERASE I (E.C.2.7.7.7)"}, "2.7.7.7"},
      {{"MOLECULE: (E.C.1.1.1.1) AND EC: 2.2.2.2"}, "2.2.2.2"},
      {{"EC: 1.1.1"}, ""},
      {{"MOLECULE: LYSOZYME"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compnd[0]);
    TempDir tmp;
    Pdb pdb = entry("1ENZ", "01-JAN-00");
    for (const std::string& line : c.compnd) pdb.compnd(line);
    Items items(scratch_db(tmp, pdb.protein('A', {"ALA", "GLY"})));
    EXPECT_EQ(items.text(dbfile::kEcCom, 0), c.ec);
  }
  TempDir tmp;
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  support::run_loader({"scratch", dir, data_file("1bhl.pdb")});
  EXPECT_EQ(Items(dir).text(dbfile::kEcCom, 0), "2.7.7.49");
}

TEST(HeronTest, ChainKindsAndWeights) {
  struct Case {
    const char* what;
    // Held by value, so a row keeps its text after the builder expression that made it has ended.
    Pdb pdb;
    char letter;
    int weight;
  };
  std::vector<std::string> hundred = repeat("ALA", 100);
  // Unrecognised residues add no weight. A hundred alanines give 7109, or 71.09 each; the same
  // share gives 142 for two beside an UNK and 213 for three around a ligand. Weight 0 goes with
  // the kinds U, N and C, where no sum is expected.
  const Case cases[] = {
      // SEQRES placeholders count: 2 observed and 98 unobserved alanines.
      {"100 alanines", Pdb().seqres('A', hundred).protein('A', {"ALA", "ALA"}), 'P', 7109},
      {"DNA A-T-G", Pdb().nucleic('B', {"  A", "  T", "  G"}), 'D', 1032},
      {"RNA G-U", Pdb().nucleic('B', {"  G", "  U"}), 'R', 687},
      {"modified nucleotide", Pdb().nucleic('B', {"  A", " +A", "  C"}), 'N', 0},
      {"UNK first", Pdb().protein('A', {"UNK", "ALA", "ALA"}), 'U', 0},
      {"UNK later", Pdb().protein('A', {"ALA", "UNK", "ALA"}), 'P', 142},
      {"ligand inside", Pdb().protein('A', {"ALA", "ALA", "LIG", "ALA"}), 'P', 213},
      {"nothing recognised", Pdb().protein('A', {"LIG", "LIG"}), 'C', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    Items items(scratch_db(tmp, c.pdb));
    // This has to stop the test on failure, since the reads below need item 0. Even a chain with
    // nothing recognised gets its item.
    ASSERT_EQ(items.count(dbfile::kTypeEnp), 1);
    EXPECT_EQ(items.byte(dbfile::kTypeEnp, 0), c.letter);
    EXPECT_EQ(items.int4(dbfile::kMwEnp, 0), c.weight);
  }
}

// Items follow the order of the polymer chains A, B, C, and the three waters add none. The report
// files must exist but hold no items.
TEST(HeronTest, OneItemPerPolymerChainAndEmptiedReportFiles) {
  TempDir tmp;
  Pdb pdb;
  pdb.protein('A', {"ALA", "GLY"}).nucleic('B', {"  A", "  T"}).protein('C', {"SER", "SER"});
  pdb.waters(3);
  Items items(scratch_db(tmp, pdb));
  ASSERT_EQ(items.count(dbfile::kTypeEnp), 3);
  EXPECT_EQ(items.byte(dbfile::kTypeEnp, 0), 'P');
  EXPECT_EQ(items.byte(dbfile::kTypeEnp, 1), 'D');
  EXPECT_EQ(items.byte(dbfile::kTypeEnp, 2), 'P');
  EXPECT_EQ(items.int4(dbfile::kMwEnp, 1), 669);  // 347.22 + 322.21
  EXPECT_EQ(items.int4(dbfile::kMwEnp, 2), 174);
  for (const char* name : {dbfile::kAlphaCEnp, dbfile::kBetaCEnp, dbfile::kAlphaNEnp,
                           dbfile::kBetaNEnp, dbfile::kSsSegEnp})
    EXPECT_EQ(items.count(name), 0) << name;
}

// Entries are numbered by the order of the add calls: 0 is the older 7DUP, 1 is 1AAA, 2 is 2BBB,
// which replaces 1AAA, and 3 is the newer 7DUP.
TEST(StatusTest, MissingFileObsoleteAndDuplicate) {
  UpdatedDb db;
  db.add(entry("7DUP", "01-JAN-90").protein('A', {"ALA", "GLY"}));
  db.add(entry("1AAA", "01-JAN-91").protein('A', {"ALA", "GLY"}));
  db.add(entry("2BBB", "01-JAN-95").sprsde("15-FEB-95", "2BBB", {"1AAA"}).protein('A', {"SER"}));
  db.add(entry("7DUP", "01-JAN-96").protein('A', {"ALA", "GLY"}));
  Items items(db.path());
  // Of two entries with one id, the earlier is marked 4 and the later stays 0. Being replaced
  // marks 1AAA with 2.
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 0), 4);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 1), 2);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 2), 0);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 3), 0);

  // Entry 1 is already marked obsolete, so losing its file must add to that mark and not overwrite
  // it: 2 becomes 3, just as 0 becomes 1 for the scratch entry in the next test.
  std::filesystem::remove(db.file(1));
  // The run covers the four entries again and must rewrite their items in place; the count below
  // would show appended ones. The reader opened earlier has to see the new bytes.
  DF::assignDF(db.path().c_str(), 0, 4, 9, 9, 1);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 1), 3);
  EXPECT_EQ(items.count(dbfile::kStatusCom), 4);
}

TEST(StatusTest, ScratchEntryFileDeletedLater) {
  TempDir tmp;
  std::string dir = scratch_db(tmp, entry("1ABC", "01-JAN-00").protein('A', {"ALA", "GLY"}));
  Items items(dir);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 0), 0);
  std::filesystem::remove(tmp / "e.pdb");
  DF::assignDF(dir.c_str(), 0, 1, 9, 9, 1);
  EXPECT_EQ(items.byte(dbfile::kStatusCom, 0), 1);
}

TEST(StatusTest, PathWithoutDirectory) {
  // A path without "/" is looked up in the current directory.
  TempDir tmp;
  support::make_dir(tmp / "db");
  Pdb().protein('A', {"ALA", "GLY"}).save(tmp / "rel.pdb");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the check. The status is read before that, because "db" is a relative path too.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(tmp.path());
  support::run_loader({"scratch", "db", "rel.pdb"});
  char status = Items("db").byte(dbfile::kStatusCom, 0);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 0);
}

TEST(StatusTest, FileAtTheRoot) {
  // "/tmp" splits into the directory "/" and the name "tmp", which exists.
  TempDir tmp;
  std::string dir = scratch_db(tmp, entry("1ABC", "01-JAN-00").protein('A', {"ALA", "GLY"}));
  {
    // The inner block closes the property and the database before the feature run opens them again
    // by path.
    DB db(dir.c_str());
    Property file(dbfile::kFileCom, 1, &db);
    file.setItem(0, "/tmp");
  }
  DF::assignDF(dir.c_str(), 0, 1, 9, 9, 1);
  EXPECT_EQ(Items(dir).byte(dbfile::kStatusCom, 0), 0);
}
