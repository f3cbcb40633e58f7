// The feature driver and feature 1 ("c_a.enp").
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "base/absent.h"
#include "db/cairn.h"
#include "db/files.h"
#include "features/derive.h"
#include "features/folio_df.h"
#include "tests/features/features_test_util.h"

using support::Items;
using support::Pdb;
using support::TempDir;
using fixture::entry;
using fixture::scratch_db;

namespace {


// Takes a plain function pointer, so the lambdas passed in cannot capture anything; that is why
// the directory comes as a separate argument.
std::string captured(void (*run)(const std::string&), const std::string& dir) {
  testing::internal::CaptureStdout();
  run(dir);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DriverTest, FeatureList) {
  testing::internal::CaptureStdout();
  DF::printFeatures();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n"
            "1 - generate enp filt bfac and c_a (for Lumen)\n"
            "2 - create ss propens\n"
            "3 - generate obs.com, spr.com\n"
            "4 - calculate FDS collection and property objects\n"
            "5 - calculate chi1 property objects\n"
            "6 - create df mm, fast prop, pat5x3 for env3 & stat5\n"
            "    and propens for env3\n"
            "7 - create heron-report properties\n"
            "8 - calculate Collection objects: res.col & misc.col\n"
            "9 - generate status.com\n"
            "\n");
}

TEST(DriverTest, ProgressLinesAndQuietRuns) {
  TempDir tmp;
  const std::string dir = scratch_db(tmp, entry("1ABC", "01-JAN-00").protein('A', {"ALA", "GLY"}));
  // The heading repeats the range as asked for, 0 to 5, while the count in brackets follows the
  // entries that exist, here one. Features without a line of their own in this output are still
  // part of the range 1 to 9.
  EXPECT_EQ(captured([](const std::string& d) { DF::assignDF(d.c_str(), 0, 5, 0); }, dir),
            "calculating DF 1 to 9 for compounds 0 to 5\n"
            "DF 1/9, COM 0 (1/1)\n"
            "DF 3/9, COM 0 (1/1)\n"
            "DF 7/9, COM 0 (1/1)\n"
            "DF 8/9, COM 0 (1/1)\n");
  // The longer form also takes the first and last feature. Of the features that print a line, 3
  // and 7 lie in this range.
  EXPECT_EQ(captured([](const std::string& d) { DF::assignDF(d.c_str(), 0, 1, 3, 7, 0); }, dir),
            "calculating DF 3 to 7 for compounds 0 to 1\n"
            "DF 3/7, COM 0 (1/1)\n"
            "DF 7/7, COM 0 (1/1)\n");
  // The last argument set to 1 makes the run silent.
  EXPECT_EQ(captured([](const std::string& d) { DF::assignDF(d.c_str(), 0, 1, 1); }, dir), "");
  Items items(dir);
  // The features have been calculated several times by now, and there is still one item: a range
  // from entry 0 replaces the earlier results.
  EXPECT_EQ(items.count(dbfile::kCAEnp), 1);
  EXPECT_EQ(items.count(dbfile::kTypeEnp), 1);
  EXPECT_EQ(items.count(dbfile::kStatusCom), 1);
}

TEST(DriverTest, RangeBeyondTheEntriesComputesNothing) {
  TempDir tmp;
  const std::string dir = scratch_db(tmp, entry("1ABC", "01-JAN-00").protein('A', {"ALA", "GLY"}));
  // None of the entries 5 to 8 exists. The counts below stay as loading left them, so such a run
  // neither adds items nor clears any.
  DF::assignDF(dir.c_str(), 5, 9, 1, 7, 1);
  Items items(dir);
  EXPECT_EQ(items.count(dbfile::kCAEnp), 1);
  EXPECT_EQ(items.count(dbfile::kMwEnp), 1);
  EXPECT_EQ(items.count(dbfile::kEcCom), 1);
}

TEST(DriverTest, DirectoryWithoutDatabase) {
  TempDir tmp;
  // The statement runs in a child process, and the pattern is matched against its error output.
  // dup2 sends standard output there too, so that text from either stream can match. The group
  // (.|\n)* lets the match run across lines.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        DF::assignDF(tmp.path().c_str(), 0, 1, 1);
      },
      testing::ExitedWithCode(1),
      "No database available in the directory " + tmp.path() + "\n(.|\n)*DB::openFile error");
}

TEST(DriverTest, DefaultDirectoryForm) {
  // With a database in the default place the call would not exit, and it would recalculate the
  // features of that database.
  if (access((std::string(KESTREL_DEFAULT_DB_DIR) + dbfile::kCode3Mon).c_str(), F_OK) == 0)
    GTEST_SKIP() << "a database is installed";
  EXPECT_EXIT(
      {
        dup2(2, 1);
        DF::assignDF(0, 1, 1);
      },
      testing::ExitedWithCode(1), "No database available in the directory " KESTREL_DEFAULT_DB_DIR);
}

TEST(DriverTest, StaticPropertiesFollowTheDatabase) {
  // Features of one database never read the counters of the previous one.
  TempDir tmp;
  const std::string protein = scratch_db(tmp, Pdb().protein('A', {"ALA", "GLY"}), "p");
  const std::string nucleic =
      scratch_db(tmp, Pdb().nucleic('A', {"  A", "  T"}).nucleic('B', {"  G", "  U"}), "n");
  Items p(protein), n(nucleic);
  // The molecule-type row has the highest number of an entry's rows, so it comes last.
  EXPECT_EQ(p.rows_of(dbfile::kMiscCol, 0).back(), misc_row::kProtein);
  EXPECT_EQ(n.rows_of(dbfile::kMiscCol, 0).back(), misc_row::kDnaRna);
  Derive::db = &p.db();
  EXPECT_EQ(Derive::getType(0), 'P');
  // The pointer is switched without a release() in between, and the entry number stays 0. A value
  // remembered from the first database would give 'P' here.
  Derive::db = &n.db();
  EXPECT_EQ(Derive::getType(0), 'N');
  Derive::release();
  Derive::db = nullptr;
}

TEST(CaTest, SeqresGapNucleotidesAndChainsWithoutPolymer) {
  TempDir tmp;
  Pdb pdb;
  // Eight residues are declared, but coordinates follow only for 1-3 and 7-8, so the three TRP
  // form the gap.
  pdb.seqres('A', {"ALA", "GLY", "SER", "TRP", "TRP", "TRP", "LEU", "LYS"});
  pdb.protein('A', {"ALA", "GLY", "SER"}, 1).protein('A', {"LEU", "LYS"}, 7);
  pdb.nucleic('B', {"  A", "  T"});
  pdb.waters(2);
  const std::string dir = scratch_db(tmp, pdb);
  Items items(dir);
  ASSERT_EQ(items.count(dbfile::kCAEnp), 2);
  std::vector<float> a = items.floats(dbfile::kCAEnp, 0);
  // Three coordinates for each declared residue, 8 * 3 = 24, whether it was observed or not.
  ASSERT_EQ(a.size(), 24u);
  // Residues 1-3 and 7-8 observed; CA x of residue k of a piece is 3.8 k + 1.45.
  const float expected_x[8] = {1.45f, 5.25f, 9.05f, kAbsentMark, kAbsentMark, kAbsentMark, 1.45f, 5.25f};
  // Positions in the array follow SEQRES, so the second piece starts at index 6 and its x values
  // begin again at 1.45. An unobserved residue has the mark in all three coordinates.
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(a[3 * r], expected_x[r]) << r;
    if (expected_x[r] == kAbsentMark) {
      EXPECT_EQ(a[3 * r + 1], kAbsentMark);
      EXPECT_EQ(a[3 * r + 2], kAbsentMark);
    } else {
      EXPECT_EQ(a[3 * r + 1], 0.0f);
    }
  }
  // Nucleotides have no CA. The chain still gets its item, 2 * 3 values that are all the mark,
  // which keeps the items in step with the chains.
  EXPECT_EQ(items.floats(dbfile::kCAEnp, 1), std::vector<float>(6, kAbsentMark));
  EXPECT_EQ(items.int2(dbfile::kNSeEnp, 0), 8);

  TempDir other;
  // Waters alone make an entry but no chain, so the items kept per chain stay at zero.
  Items none(scratch_db(other, Pdb().waters(3)));
  EXPECT_EQ(none.count(dbfile::kIdCom), 1);
  EXPECT_EQ(none.count(dbfile::kCAEnp), 0);
  EXPECT_EQ(none.count(dbfile::kTypeEnp), 0);
}

TEST(CaTest, LaterRangeAppends) {
  TempDir tmp;
  const std::string file = tmp / "a.pdb";
  Pdb().protein('A', {"ALA", "GLY"}).save(file);
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  support::run_loader({"scratch", dir, file});
  // The same file is written again with another chain and appended under the id USR2, so the
  // database has two entries of one chain each.
  Pdb().protein('A', {"SER", "SER", "SER"}).save(file);
  support::run_loader({"scratch", dir, file, "USR2", "append"});
  Items items(dir);
  ASSERT_EQ(items.count(dbfile::kCAEnp), 2);
  // A range that does not start at entry 0 adds to what is there. Entry 1 already had its item, so
  // the count goes from 2 to 3, and the new last item holds 3 * 3 = 9 values.
  DF::assignDF(dir.c_str(), 1, 2, 1, 1, 1);
  ASSERT_EQ(items.count(dbfile::kCAEnp), 3);
  EXPECT_EQ(items.floats(dbfile::kCAEnp, 2).size(), 9u);
  // Starting at entry 0 begins the property afresh, which brings the count back to one item per
  // chain.
  DF::assignDF(dir.c_str(), 0, 2, 1, 1, 1);
  EXPECT_EQ(items.count(dbfile::kCAEnp), 2);
}
