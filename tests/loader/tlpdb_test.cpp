// The loader's scratch and update modes, end to end on real and written
// PDB files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "base/absent.h"
#include "db/cairn.h"
#include "db/files.h"
#include "loader/tlpdb.h"
#include "loader/tlpdb_swap.h"
#include "tests/support/db_items.h"
#include "tests/support/files.h"
#include "tests/support/pdb_text.h"
#include "tests/support/run_loader.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

using support::Items;
using support::Pdb;
using support::TempDir;
using support::data_file;
using support::run_loader;

namespace {

// Runs the loader's scratch and update modes on PDB files in temporary directories and reads the
// written database back through Items. run_loader() works inside the test process, so runs that
// must exit go into EXPECT_EXIT and runs that are to be killed go into a forked child. Expected
// values are taken from the PDB text by file_cas() and seqres_count(), apart from the loader's own
// reading. The lock item links many of the tests: -1 means free, and set_lock() plants another
// holder. The last tests start the folio program itself.
struct Ca {
  char chain;
  float x, y, z;
};

// The CA atoms of the first model as the reader takes them: ATOM or HETATM,
// alternate location blank, A or 1.
std::vector<Ca> file_cas(const std::string& path, char chain) {
  std::vector<Ca> cas;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ENDMDL") == 0) break;
    if (line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
    // The length limit of 55 matches the reader's. The blank before CA matters: an alpha carbon is
    // " CA ", while calcium is written "CA  " and must not be taken.
    if (line.size() < 55 || line.compare(12, 4, " CA ") != 0 || line[21] != chain) continue;
    char alt = line[16];
    if (alt != ' ' && alt != 'A' && alt != '1') continue;
    // Converted straight to float, the type stored in the database, so that the test can compare
    // for equality.
    cas.push_back({chain, std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                   std::stof(line.substr(46, 8))});
  }
  return cas;
}

// Takes the count from the first SEQRES record of the chain, columns 14 to 17, and gives -1 if the
// chain has none.
int seqres_count(const std::string& path, char chain) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "SEQRES") == 0 && line[11] == chain) return std::stoi(line.substr(13, 4));
  return -1;
}

std::map<std::string, std::string> db_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = support::read_file(entry.path().string());
  return files;
}

// Writes `value` into the lock item of the database in dir.
void set_lock(const std::string& dir, int value) {
  // The property holds a pointer to db, so db is declared first and is destroyed last.
  DB db(dir.c_str());
  Property lock(dbfile::kLockPidMisc, &db);
  lock.setItem(0, value);
}

void write_entry(const std::string& path, const std::string& id, const std::string& date) {
  Pdb().header(date, id).revdat(date).protein('A', {"ALA", "GLY", "SER", "ALA"}).save(path);
}

}  // namespace

TEST(ScratchTest, RealEntriesEndToEnd) {
  for (const char* name : {"1ubi.pdb", "1bhl.pdb"}) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const std::string pdb = data_file(name);
    run_loader({"scratch", tmp.path(), pdb});
    Items db(tmp.path());
    ASSERT_EQ(db.count(dbfile::kIdCom), 1);
    EXPECT_EQ(db.text(dbfile::kIdCom, 0), "USR1");
    EXPECT_EQ(db.text(dbfile::kFileCom, 0), pdb);
    EXPECT_EQ(db.text(dbfile::kNameEnp, 0), "USR1:A");
    EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);

    // Counts the SEQRES residues, observed or not, so it can exceed the number of CA atoms in the
    // file.
    const int n = db.int2(dbfile::kNSeEnp, 0);
    EXPECT_EQ(n, seqres_count(pdb, 'A'));
    std::vector<float> ca = db.floats(dbfile::kCAEnp, 0);
    ASSERT_EQ(ca.size(), 3u * static_cast<size_t>(n));
    // Observed residues carry the file's CA, in order; the others 2e10.
    std::vector<Ca> expected = file_cas(pdb, 'A');
    // k walks the CA atoms of the file and r the residues of the chain; k advances only at
    // observed residues. Each residue takes three floats, so the 76 residues of 1ubi need 228.
    size_t k = 0;
    int placeholders = 0;
    for (int r = 0; r < n; ++r) {
      if (ca[3 * r] == kAbsentMark) {
        EXPECT_EQ(ca[3 * r + 1], kAbsentMark);
        EXPECT_EQ(ca[3 * r + 2], kAbsentMark);
        ++placeholders;
        continue;
      }
      // Stops before reading past the file's atoms if the database has more observed residues than
      // the file.
      ASSERT_LT(k, expected.size());
      EXPECT_EQ(ca[3 * r], expected[k].x);
      EXPECT_EQ(ca[3 * r + 1], expected[k].y);
      EXPECT_EQ(ca[3 * r + 2], expected[k].z);
      ++k;
    }
    // Without this check a chain whose last residues were wrongly marked absent would pass the
    // loop.
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(placeholders, n - static_cast<int>(expected.size()));
    // The log holds one line for the one file.
    std::string log = support::read_file(tmp / "folio_log");
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        log, "[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] Loading .*\n"))
        << log;
    EXPECT_NE(log.find(" Loading " + pdb + "\n"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  }
}

TEST(ScratchTest, EntryIdFromTheFifthArgument) {
  TempDir tmp;
  // Only the first four characters of the given id are used, and they replace the id in the file's
  // HEADER.
  run_loader({"scratch", tmp.path(), data_file("1ubi.pdb"), "ABCDEFG"});
  Items db(tmp.path());
  EXPECT_EQ(db.text(dbfile::kIdCom, 0), "ABCD");
  EXPECT_EQ(db.text(dbfile::kNameEnp, 0), "ABCD:A");
}

TEST(ScratchTest, TwoRunsGiveIdenticalDatabases) {
  TempDir tmp;
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  run_loader({"scratch", dir, data_file("1bhl.pdb")});
  auto first = db_files(dir);
  // A run that died holding the lock does not stop a fresh scratch load.
  set_lock(dir, 999999);
  run_loader({"scratch", dir, data_file("1bhl.pdb")});
  auto second = db_files(dir);
  // The log lines carry the time of the run, so the logs may differ between two equal loads.
  first.erase("folio_log");
  second.erase("folio_log");
  // Checked first, because second[name] would silently add an empty file for a missing name. The
  // lower limit of 60 files makes sure that a whole database was compared.
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second[name] == bytes) << name;
  EXPECT_GT(first.size(), 60u);
}

TEST(ScratchTest, AppendModeStopsOnAHeldLock) {
  TempDir tmp;
  run_loader({"scratch", tmp.path(), data_file("1ubi.pdb")});
  set_lock(tmp.path(), 4242);
  // The lock message goes to standard output, but EXPECT_EXIT matches standard error only, so the
  // child joins the two before it runs the loader.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"scratch", tmp.path(), data_file("1ubi.pdb"), "USR2", "append"});
      },
      testing::ExitedWithCode(1), "DB locked by 4242\n");
}

TEST(ScratchTest, AppendModeAddsAnEntry) {
  TempDir tmp;
  run_loader({"scratch", tmp.path(), data_file("1ubi.pdb")});
  run_loader({"scratch", tmp.path(), data_file("1bhl.pdb"), "USR2", "append"});
  Items db(tmp.path());
  ASSERT_EQ(db.count(dbfile::kIdCom), 2);
  EXPECT_EQ(db.text(dbfile::kIdCom, 1), "USR2");
  // Item 2 lies one past the two entries and closes the range of the second. Its value 2 equals
  // the number of polymer chains, one from each file.
  EXPECT_EQ(db.ints(dbfile::kIEnpCom, 2), std::vector<int>{2});
  // Features of a run from entry 0 cover both entries.
  EXPECT_EQ(db.count(dbfile::kCAEnp), 2);
  EXPECT_EQ(db.count(dbfile::kStatusCom), 2);
}

TEST(ScratchTest, UnreadableFileLeavesAnEmptyFreeDatabase) {
  TempDir tmp;
  const std::string missing = tmp / "no such.pdb";
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  testing::internal::CaptureStderr();
  // A file that cannot be opened does not end the program: the run returns, the database files
  // exist without entries, and the lock is released. The 2 in the error text is ENOENT.
  run_loader({"scratch", dir, missing});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("****** Can't open " + missing + ": "), std::string::npos);
  EXPECT_NE(err.find("Error 2 in making [1]: " + missing + "\n"), std::string::npos);
  Items db(dir);
  EXPECT_EQ(db.count(dbfile::kIdCom), 0);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
  EXPECT_EQ(db.count(dbfile::kCAEnp), 0);
  EXPECT_EQ(db.rows(dbfile::kMiscCol), misc_row::kRows);
  std::string log = support::read_file(dir + "/folio_log");
  EXPECT_NE(log.find(" Loading " + missing + " - failed!\n"), std::string::npos);
}

TEST(ScratchTest, MissingOrReadOnlyDirectoryIsFatal) {
  TempDir tmp;
  EXPECT_EXIT(run_loader({"scratch", tmp / "absent", data_file("1ubi.pdb")}),
              testing::ExitedWithCode(1), "DB::createFile error - can't open .*absent/");
  // Permission bits do not stop root, so the read-only case would not fail there. The mode is set
  // back afterwards so that the temporary directory can be emptied.
  if (geteuid() != 0) {
    chmod(tmp.path().c_str(), 0500);
    EXPECT_EXIT(run_loader({"scratch", tmp.path(), data_file("1ubi.pdb")}),
                testing::ExitedWithCode(1), "DB::createFile error");
    chmod(tmp.path().c_str(), 0700);
  }
}

TEST(ScratchTest, ArgumentsAreUsedAsReceived) {
  // Blanks, quotes, $, ; and newlines in names: nothing may interpret them.
  TempDir tmp;
  const std::string odd = "d b 'q' \"x\" $HOME ;ls\nnew";
  const std::string dir = tmp / odd;
  support::make_dir(dir);
  const std::string pdb = tmp / ("e $(x); 'y'\n.pdb");
  std::filesystem::copy_file(data_file("1ubi.pdb"), pdb);
  run_loader({"scratch", dir, pdb});
  Items db(dir);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
  EXPECT_EQ(db.text(dbfile::kFileCom, 0), pdb);
  EXPECT_EQ(db.int2(dbfile::kNSeEnp, 0), 76);
  // The parent directory must hold just the two names made here. A name split at a blank or
  // newline, or expanded by a shell, would leave another entry.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{odd, "e $(x); 'y'\n.pdb"}));
}

TEST(ScratchTest, LongPaths) {
  TempDir tmp;
  std::string dir = tmp.path();
  // Four levels of 60 letters and a slash add 244 characters, and the PDB file name adds over 120
  // more, so a short fixed path buffer anywhere on the way would show.
  for (int k = 0; k < 4; ++k) dir += "/" + std::string(60, static_cast<char>('a' + k));
  support::make_dir(dir);
  const std::string pdb = dir + "/" + std::string(120, 'p') + ".pdb";
  std::filesystem::copy_file(data_file("1ubi.pdb"), pdb);
  ASSERT_GT(dir.size(), 200u);
  run_loader({"scratch", dir, pdb});
  Items db(dir);
  EXPECT_EQ(db.text(dbfile::kFileCom, 0), pdb);
  EXPECT_EQ(db.count(dbfile::kCAEnp), 1);
}

TEST(ScratchTest, ManyLoadsInOneProcessKeepNoFileOpen) {
  TempDir tmp;
  const std::string pdb = tmp / "small.pdb";
  Pdb().header("01-JAN-00", "1SML").protein('A', {"ALA", "GLY", "SER"}).waters(2).save(pdb);
  const std::string dir = tmp / "db";
  support::make_dir(dir);
  run_loader({"scratch", dir, pdb});
  // Counted after a first load, so that descriptors the process opens once and keeps are in both
  // counts. One descriptor left open per load would raise the second count by 300.
  const int before = support::open_fds();
  for (int k = 0; k < 300; ++k) run_loader({"scratch", dir, pdb});
  EXPECT_EQ(support::open_fds(), before);
  Items db(dir);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
}

TEST(ScratchTest, TooFewArgumentsAndUnknownModes) {
  TempDir tmp;
  EXPECT_EXIT(run_loader({"scratch", tmp.path()}), testing::ExitedWithCode(1),
              "^folio: scratch: needs a database directory and a PDB file\n$");
  EXPECT_EXIT(run_loader({"update", tmp.path(), tmp.path()}), testing::ExitedWithCode(1),
              "^folio: update: needs a database, a source directory and a working directory\n$");
  // Mode names are case-sensitive. An unknown mode, like an empty argument list, returns without
  // an exit and writes nothing.
  run_loader({"Scratch", tmp.path(), data_file("1ubi.pdb")});
  run_loader({});
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(LoadTest, ConsoleProgressAndDisplayNumbers) {
  // Outside log mode each written file gets its line; a failed file does
  // not advance the display number.
  TempDir tmp;
  const std::string missing = tmp / "missing.pdb";
  const std::string good = data_file("1ubi.pdb");
  Tlpdb loader;
  loader.dbPath = tmp.path() + "/";
  loader.loadList = {missing, good, missing};
  loader.nLoad = 3;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  loader.load();
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  // The failed first file leaves the number at 1 for the good one, and only the written file
  // raises it, so the last file shows 2. The line end comes with the WRITING DB part, so a failed
  // file's line on standard output stays open.
  EXPECT_EQ(out, "Processing [1] " + missing + "Processing [1] " + good +
                     " * WRITING DB *  0s (0s)\n" + "Processing [2] " + missing);
  EXPECT_NE(err.find("Error 2 in making [1]: " + missing + "\n"), std::string::npos);
  EXPECT_NE(err.find("Error 2 in making [2]: " + missing + "\n"), std::string::npos);
  Items db(tmp.path());
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
  EXPECT_EQ(db.text(dbfile::kIdCom, 0), "1UBI");  // no fixed id: the HEADER's
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "folio_log"));
}

// Small files at the paths under tmp, and a loader that skips the known id 1abc.
void write_tree(const TempDir& tmp, std::initializer_list<const char*> files) {
  for (const char* f : files) std::ofstream(tmp / f) << "END\n";
}
void know_1abc(Tlpdb& loader) {
  // The id is stored in lower case, but pdb1ABC.ent is skipped as well, so the comparison ignores
  // case. nKnownIds has to agree with the length of the list.
  loader.knownIds = {"1abc"};
  loader.nKnownIds = 1;
  loader.skipKnown = 1;
}

TEST(FindFilesTest, SubdirectoriesFirstAndKnownIdsSkipped) {
  TempDir tmp;
  support::make_dir(tmp / "src/sub/deeper");
  // Six files, of which three are selected: pdb1ABC.ent is known, other.pdb lacks the pattern's
  // form, and the .bz2 name does not end in .ent.
  write_tree(tmp, {"src/pdb1top.ent", "src/sub/pdb2sub.ent", "src/sub/deeper/pdb3dee.ent",
                   "src/pdb1ABC.ent", "src/other.pdb", "src/pdb9x.ent.bz2"});
  support::make_dir(tmp / "src/pdbdir.ent");  // a directory is searched, never loaded
  Tlpdb loader;
  know_1abc(loader);
  // With 0 as last argument the files are only counted; with 1 they are also put into loadList.
  // Both calls must give the same count.
  EXPECT_EQ(loader.findFiles(tmp / "src", "pdb*.ent", 0), 3);
  EXPECT_TRUE(loader.loadList.empty());
  EXPECT_EQ(loader.findFiles(tmp / "src", "pdb*.ent", 1), 3);
  EXPECT_EQ(loader.loadList, (std::vector<std::string>{tmp / "src/sub/deeper/pdb3dee.ent",
                                                       tmp / "src/sub/pdb2sub.ent",
                                                       tmp / "src/pdb1top.ent"}));
  EXPECT_EQ(loader.nLoad, 3);
  // Subdirectories are named dir + "/" + name; collected files get a "/"
  // only when dir lacks one.
  loader.loadList.clear();
  EXPECT_EQ(loader.findFiles(tmp / "src/", "pdb*.ent", 1), 3);
  EXPECT_EQ(loader.loadList, (std::vector<std::string>{tmp / "src//sub/deeper/pdb3dee.ent",
                                                       tmp / "src//sub/pdb2sub.ent",
                                                       tmp / "src/pdb1top.ent"}));
}

// The archive mirror's compressed names come with the default pattern only;
// a known id in the name skips them as it does plain files.
TEST(FindFilesTest, CompressedArchiveNames) {
  TempDir tmp;
  support::make_dir(tmp / "src/ab");
  // Two of these are taken with the default pattern: the .ent.gz and .cif.gz names whose ids are
  // not known. The plain .cif and the .pdb.gz are passed over, as are both 1abc files.
  write_tree(tmp, {"src/ab/pdb1ab2.ent.gz", "src/ab/3ab4.cif.gz", "src/1abc.cif.gz",
                   "src/pdb1abc.ent.gz", "src/5xyz.cif", "src/5xyz.pdb.gz"});
  Tlpdb loader;
  know_1abc(loader);
  EXPECT_EQ(loader.findFiles(tmp / "src", "pdb*.ent", 1), 2);
  // Compared as a set, because the order of two files within one directory is up to the file
  // system.
  std::set<std::string> found(loader.loadList.begin(), loader.loadList.end());
  EXPECT_EQ(found, (std::set<std::string>{tmp / "src/ab/pdb1ab2.ent.gz", tmp / "src/ab/3ab4.cif.gz"}));
  Tlpdb other;
  // A pattern other than the default matches as written: 5xyz.cif is found and the .cif.gz names
  // are not. This loader knows no ids, so skipping plays no part.
  EXPECT_EQ(other.findFiles(tmp / "src", "*.cif", 0), 1);
}

class UpdateTest : public testing::Test {
 protected:
  // A live database with the entry 1ABC and a source tree with two new
  // files (one in a subdirectory) and a known one.
  void SetUp() override {
    live = tmp / "live db";
    // Blanks, quotes, $, ; and a newline in the path would break any step that passed it through a
    // shell. The directory is not made here, since the update creates it.
    work = tmp / "work;copy $HOME 'q' \"x\"\nnext";
    src = tmp / "src";
    support::make_dir(live);
    support::make_dir(src + "/sub");
    write_entry(tmp / "first.pdb", "1ABC", "01-FEB-94");
    run_loader({"scratch", live, tmp / "first.pdb", "1ABC"});
    write_entry(src + "/sub/pdb2aaa.ent", "2AAA", "03-MAR-95");
    write_entry(src + "/pdb3bbb.ent", "3BBB", "04-APR-96");
    // Two spellings of the known entry. Neither may be loaded, so two of the four source files are
    // selected.
    write_entry(src + "/PDB1abc.ent", "1ABC", "01-FEB-94");
    write_entry(src + "/pdb1AbC.ent", "1ABC", "01-FEB-94");
  }
  TempDir tmp;
  std::string live, work, src;
};

TEST_F(UpdateTest, LoadsNewFilesAndSwapsTheCopyIn) {
  // A file that loading never touches keeps its mode and time through the
  // copies.
  const std::string untouched = live + "/ks.pp3";
  ASSERT_EQ(chmod(untouched.c_str(), 0640), 0);
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, untouched.c_str(), old_times, 0), 0);
  const int fds = support::open_fds();
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  // The whole text is compared, so any further message, such as a warning or a repair notice,
  // would fail the test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 entries selected\n");
  EXPECT_EQ(support::open_fds(), fds);
  Items db(live);
  ASSERT_EQ(db.count(dbfile::kIdCom), 3);
  EXPECT_EQ(db.text(dbfile::kIdCom, 0), "1ABC");
  EXPECT_EQ(db.text(dbfile::kIdCom, 1), "2AAA");
  EXPECT_EQ(db.text(dbfile::kIdCom, 2), "3BBB");
  EXPECT_EQ(db.text(dbfile::kNameEnp, 2), "3BBB:A");
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
  EXPECT_EQ(db.count(dbfile::kCAEnp), 3);
  EXPECT_EQ(db.count(dbfile::kStatusCom), 3);
  EXPECT_EQ(db.count(dbfile::kTypeEnp), 3);
  struct stat kept;
  ASSERT_EQ(stat(untouched.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);
  struct stat st;
  // lstat does not follow links, so a symbolic link to the working copy in place of a real
  // directory would be noticed.
  ASSERT_EQ(lstat(live.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
  // The working copy holds the same database.
  EXPECT_EQ(support::read_file(work + "/id.com"), support::read_file(live + "/id.com"));
  std::string log = support::read_file(live + "/folio_log");
  EXPECT_NE(log.find(" Loading " + src + "/sub/pdb2aaa.ent\n"), std::string::npos);
  // The log counts entries from 1: the live database had one, so the two new ones are 2 and 3. The
  // subdirectory is searched first, which puts 2AAA ahead of 3BBB.
  EXPECT_NE(log.find(" finished loading and df for 2-3\n"), std::string::npos);
  EXPECT_LT(log.find("pdb2aaa"), log.find("pdb3bbb"));
}

TEST_F(UpdateTest, PathsWithTrailingSlashes) {
  testing::internal::CaptureStderr();
  run_loader({"update", live + "/", src + "/", work + "/"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 entries selected\n");
  Items db(live);
  EXPECT_EQ(db.count(dbfile::kIdCom), 3);
  EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
  // If the slash were kept, adding ".bak" would give a path inside the database instead of one
  // beside it.
  EXPECT_FALSE(std::filesystem::exists(live + "/.bak"));
}

TEST_F(UpdateTest, NothingSelectedSetsTheLockFree) {
  std::filesystem::remove(src + "/sub/pdb2aaa.ent");
  std::filesystem::remove(src + "/pdb3bbb.ent");
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 entries selected\n");
  Items db(live);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
  // With nothing to load, the working copy is not made at all, but the lock taken for the check
  // still has to be released.
  EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(UpdateTest, OverlappingPathsAreRefusedBeforeAnythingIsTouched) {
  support::make_dir(src + "/inner");
  auto before = db_files(live);
  auto sources = db_files(src);
  struct Case {
    std::string source, work, message;
  };
  // Overlap is tested in both directions, for equal paths, for paths inside one another and for a
  // detour through "..". The .bak path counts too, because the swap uses it. Some of these
  // directories do not exist, so the check cannot depend on their presence.
  const Case cases[] = {
      {src, live, "working directory overlaps the database"},
      {src, live + "/", "working directory overlaps the database"},
      {src, live + "/sub", "working directory overlaps the database"},
      {src, tmp.path(), "working directory overlaps the database"},
      {src, tmp / "live db/../live db", "working directory overlaps the database"},
      {src, live + ".bak", "working directory overlaps " + live + ".bak"},
      {src, live + ".bak/w", "working directory overlaps " + live + ".bak"},
      {src, src, "working directory overlaps the source directory"},
      {src, src + "/inner", "working directory overlaps the source directory"},
      {tmp / "w/src", tmp / "w", "working directory overlaps the source directory"},
      {live + "/x", work, "source directory lies inside the database"},
      {live, work, "source directory lies inside the database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.work);
    EXPECT_EXIT(run_loader({"update", live, c.source, c.work}), testing::ExitedWithCode(1),
                c.message);
  }
  EXPECT_TRUE(db_files(live) == before);
  EXPECT_TRUE(db_files(src) == sources);
  EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
  EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(UpdateTest, ABakDirectoryOfTheUsersIsNeverRemoved) {
  const std::string bak = live + ".bak";
  support::make_dir(bak);
  std::ofstream(bak + "/mine.txt") << "keep me\n";
  // The first round has a directory with a user's file in it, the second a plain file at the same
  // path. Both are refused, and the contents must survive unchanged.
  EXPECT_EXIT(run_loader({"update", live, src, work}), testing::ExitedWithCode(1),
              ": " + bak + ": exists and is no copy left by an update");
  EXPECT_EQ(support::read_file(bak + "/mine.txt"), "keep me\n");
  std::filesystem::remove_all(bak);
  std::ofstream(bak) << "a file\n";
  EXPECT_EXIT(run_loader({"update", live, src, work}), testing::ExitedWithCode(1),
              ": " + bak + ": exists and is no copy left by an update");
  EXPECT_EQ(support::read_file(bak), "a file\n");
  Items db(live);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
}

TEST_F(UpdateTest, EntriesThatCannotBeReadAsFilesAreSkipped) {
  // Each is reported once; the update loads the two good files.
  struct Case {
    std::string path, message;
  };
  const Case cases[] = {
      {src + "/sub/dangling", "dangling link, skipped"},
      {src + "/sub/pdb6lnk.ent", "link loop, skipped"},
      {src + "/up", "link loop, skipped"},
      {src + "/pdb4zer.ent", "not a regular file, skipped"},
      {src + "/pdb5fif.ent", "not a regular file, skipped"},
  };
  // The first link points to nothing, the second to itself and the third back to its own
  // directory, which would send the search round without end. /dev/zero would supply data for
  // ever, and opening a FIFO would wait for a writer, so both must be recognised before reading.
  ASSERT_EQ(symlink("nowhere", cases[0].path.c_str()), 0);
  ASSERT_EQ(symlink("pdb6lnk.ent", cases[1].path.c_str()), 0);
  ASSERT_EQ(symlink(".", cases[2].path.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", cases[3].path.c_str()), 0);
  ASSERT_EQ(mkfifo(cases[4].path.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  std::string err = testing::internal::GetCapturedStderr();
  for (const Case& c : cases) {
    const std::string line = ": " + c.path + ": " + c.message + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The first and last position are the same only if the line occurs exactly once.
    EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  }
  EXPECT_NE(err.find("2 entries selected\n"), std::string::npos) << err;
  Items db(live);
  EXPECT_EQ(db.count(dbfile::kIdCom), 3);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
}

TEST_F(UpdateTest, MissingSourceDirectoryStopsTheSearch) {
  // The stat message goes to standard output, so the child sends that to standard error, where
  // EXPECT_EXIT looks. The lock must be free again after this exit.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, tmp / "nosource", work});
      },
      testing::ExitedWithCode(1), "stat failed on path '" + tmp / "nosource'\n");
  Items db(live);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
}

TEST_F(UpdateTest, LockOfARunningProcessStopsTheUpdate) {
  // A child that only waits gives a process number that surely belongs to a running process for as
  // long as the test needs it.
  pid_t sleeper = fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    pause();
    _exit(0);
  }
  const int holder = static_cast<int>(sleeper);
  set_lock(live, holder);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, src, work});
      },
      testing::ExitedWithCode(1), "DB locked by " + std::to_string(holder) + "\n");
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  Items db(live);
  // The lock still names its holder: an update that is refused must not release a lock it does not
  // own.
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), holder);
  EXPECT_EQ(db.count(dbfile::kIdCom), 1);
}

TEST_F(UpdateTest, LockOfAProcessThatNoLongerRunsIsTakenOver) {
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  // Until it is waited for, an ended child still occupies its process number, so this wait is what
  // makes the number stand for no process.
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  int entries = 1;
  // 0 and -7 are no numbers of single processes; to kill() they would stand for process groups.
  // They are to be reported and taken over like the ended child's.
  const int holders[] = {static_cast<int>(gone), 0, -7};
  for (int k = 0; k < 3; ++k) {
    const int holder = holders[k];
    SCOPED_TRACE(holder);
    set_lock(live, holder);
    // Each round adds a file with a new id, pdb7aaa, pdb7bbb and pdb7ccc, so that there is
    // something to load. The first round also finds the fixture's two new files, so the test asks
    // for growth and not for a fixed number.
    write_entry(src + "/pdb7" + std::string(3, static_cast<char>('a' + k)) + ".ent", "9XYZ",
                "05-MAY-97");
    testing::internal::CaptureStderr();
    run_loader({"update", live, src, work});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": " + live + ": took over the lock of process " + std::to_string(holder) +
                       ", which no longer runs\n"),
              std::string::npos)
        << err;
    Items db(live);
    EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
    EXPECT_GT(db.count(dbfile::kIdCom), entries);
    entries = db.count(dbfile::kIdCom);
  }
}

TEST_F(UpdateTest, SignalsSetTheLockFree) {
  // Forty files keep the loading busy long enough for the signal to arrive in the middle of it.
  for (int k = 0; k < 40; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/pdb%03dz.ent", k);
    std::filesystem::copy_file(data_file("1bhl.pdb"), src + name);
  }
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    // The log of the previous round would otherwise satisfy the wait below before the new child
    // has started loading.
    std::filesystem::remove_all(work);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A shell may start background jobs with SIGINT ignored.
      signal(sig, SIG_DFL);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      run_loader({"update", live, src, work});
      _exit(0);
    }
    // Waits up to 2000 times 5 ms, about ten seconds, until the log in the working copy names a
    // file. By then the lock is held and the loading is under way.
    for (int k = 0; k < 2000; ++k) {
      if (support::read_file(work + "/folio_log").find("pdb0") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, sig);
    int status = 0;
    waitpid(child, &status, 0);
    // The child has to die of the signal itself and not exit with a code, so that its parent sees
    // the true cause, although the lock is released first.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    Items db(live);
    EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
    EXPECT_EQ(db.count(dbfile::kIdCom), 1);
  }
}

TEST_F(UpdateTest, FailureAfterTheLockSetsItFree) {
  // Without id.com the known entries cannot be read, which fails only after the lock was taken.
  // This exit path must release it too.
  std::filesystem::remove(live + "/id.com");
  EXPECT_EXIT(run_loader({"update", live, src, work}), testing::ExitedWithCode(1),
              "Could not check with db at .*live db/ - exiting!\n");
  Items db(live);
  EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
}

TEST_F(UpdateTest, KilledAtAnyMomentTheNextUpdateRepairsItself) {
  // The database files a reader would see; the log and the lock item change
  // with every run, the mark only marks.
  auto contents = [](const std::string& dir) {
    auto files = db_files(dir);
    for (const char* name : {"folio_log", dbfile::kLockPidMisc, "folio_swap"}) files.erase(name);
    return files;
  };
  // Returns at once with the process number; the caller decides whether to wait for the child or
  // to kill it. The error text goes to a file, since the child cannot report to the test directly.
  auto run_child = [&](const std::string& err_file) {
    pid_t child = fork();
    if (child == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 1);
      dup2(err, 2);
      run_loader({"update", live, src, work});
      _exit(0);
    }
    return child;
  };
  // A kill ends a process the same way on any file system; one in memory,
  // where available, keeps the 60 updates quick and evenly timed.
  struct MemoryDir {
    // Remains empty if the directory cannot be made, and then the test stays in the ordinary
    // temporary directory.
    std::string path;
    MemoryDir() {
      char pattern[] = "/dev/shm/kestrel_kill_XXXXXX";
      if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~MemoryDir() {
      // The form with an error code does not throw, which a destructor must not do.
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } memory;
  if (!memory.path.empty()) {
    dbswap::copy_tree(live, memory.path + "/live db", false);
    dbswap::copy_tree(src, memory.path + "/src", false);
    live = memory.path + "/live db";
    src = memory.path + "/src";
    work = memory.path + "/work";
  }
  const std::string pristine = tmp / "pristine";
  // Taken before any update, so each round can start again from the same old database.
  dbswap::copy_tree(live, pristine, false);
  const auto old_db = contents(live);

  // One undisturbed update gives the new database and the time it takes.
  auto start = std::chrono::steady_clock::now();
  pid_t child = run_child(tmp / "err");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << support::read_file(tmp / "err");
  const auto took = std::chrono::steady_clock::now() - start;
  const auto new_db = contents(live);
  ASSERT_NE(old_db.size(), 0u);
  ASSERT_FALSE(old_db == new_db);

  std::mt19937 random(17);
  const long span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  // The delay runs to one fifth beyond the measured time: for an update of 100 ms it lies between
  // 0 and 120 ms. Kills therefore fall in any phase, and some come after the update has ended.
  std::uniform_int_distribution<long> moment(0, span + span / 5);
  int saw_old = 0, saw_new = 0;
  int traces[5] = {};  // by dbswap::Trace
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all(live);
    std::filesystem::remove_all(live + ".bak");
    // The live database and its .bak are reset, but the working directory is not, so the update
    // has to cope with what a killed run left there as well.
    dbswap::copy_tree(pristine, live, false);
    child = run_child(tmp / "err");
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    // If the child has already ended, this does nothing: its number stays reserved until the
    // waitpid below, so no other process can be hit.
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);

    ASSERT_TRUE(std::filesystem::is_directory(live));
    const auto seen = contents(live);
    const bool is_old = seen == old_db, is_new = seen == new_db;
    // A reader must find the whole old or the whole new database. One differing file, or one
    // missing, makes both comparisons false.
    EXPECT_TRUE(is_old || is_new);
    saw_old += is_old;
    saw_new += is_new;
    ++traces[static_cast<int>(dbswap::find_trace(live))];

    // A plain second run is the repair. Whatever the kill left, it must end with the new database,
    // a free lock, and neither a .bak directory nor a mark.
    child = run_child(tmp / "err");
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << support::read_file(tmp / "err");
    EXPECT_TRUE(contents(live) == new_db);
    Items db(live);
    EXPECT_EQ(db.int4(dbfile::kLockPidMisc, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(live + "/folio_swap"));
  }
  EXPECT_EQ(traces[static_cast<int>(dbswap::Trace::kForeign)], 0);
  // How the moments fell, for the test report.
  RecordProperty("kills_leaving_the_old_database", saw_old);
  RecordProperty("kills_leaving_the_new_database", saw_new);
  RecordProperty("kills_in_the_copy", traces[static_cast<int>(dbswap::Trace::kIncomplete)]);
  RecordProperty("kills_before_the_exchange", traces[static_cast<int>(dbswap::Trace::kReady)]);
  RecordProperty("kills_after_the_exchange", traces[static_cast<int>(dbswap::Trace::kSwapped)]);
}

TEST(FolioProgramTest, CommandLine) {
  const std::string folio = std::string(KESTREL_BINARY_DIR) + "/loader/folio";
  if (access(folio.c_str(), X_OK) != 0) GTEST_SKIP() << "folio is not built";
  TempDir tmp;
  auto run = [&](const std::vector<std::string>& args) {
    return support::run_program(folio, args, tmp.path());
  };
  support::RunResult help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("folio scratch DBDIR PDBFILE [ID]"), std::string::npos);
  support::RunResult bare = run({});
  // Status 2 stands for a wrong command line, with the usage text on standard error; status 1 is
  // for a correct command that fails, such as the missing directory below.
  EXPECT_EQ(bare.status, 2);
  // rfind with position 0 can match only at the start, so this checks how the text begins.
  EXPECT_EQ(bare.err.rfind("usage: folio", 0), 0u);
  EXPECT_EQ(run({"scratch", "onlyone"}).status, 2);
  EXPECT_EQ(run({"update", "a", "b"}).status, 2);
  EXPECT_EQ(run({"remove", "a", "b", "c"}).status, 2);
  support::make_dir(tmp / "db");
  EXPECT_EQ(run({"scratch", tmp / "db", data_file("1ubi.pdb")}).status, 0);
  EXPECT_EQ(run({"scratch", tmp / "nodb", data_file("1ubi.pdb")}).status, 1);
  // A FIFO would block the load: refused before anything is written.
  ASSERT_EQ(mkfifo((tmp / "fifo.pdb").c_str(), 0600), 0);
  support::RunResult fifo = run({"scratch", tmp / "db", tmp / "fifo.pdb"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "folio: " + (tmp / "fifo.pdb") + ": a FIFO, not a regular file\n");
}

TEST(FolioProgramTest, ScratchDirectoryMustExistAndBeWritable) {
  const std::string folio = std::string(KESTREL_BINARY_DIR) + "/loader/folio";
  if (access(folio.c_str(), X_OK) != 0) GTEST_SKIP() << "folio is not built";
  TempDir tmp;
  std::ofstream(tmp / "a_file") << "x";
  support::make_dir(tmp / "locked");
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0555), 0);
  // Opens the test's own directory for other users, because the case with the locked directory is
  // run as nobody when the tests run as root.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  // The unwritable case runs as another user, who must reach the directories:
  // the per-process test directories above it are opened for search only.
  for (std::filesystem::path up = std::filesystem::path(tmp.path()).parent_path();
       up.has_relative_path() && up != std::filesystem::temp_directory_path().parent_path();
       up = up.parent_path()) {
    struct stat st {};
    // Adds only search permission, and only to directories owned by the current user. The climb
    // ends once the system's temporary directory has been handled.
    if (stat(up.c_str(), &st) == 0 && st.st_uid == geteuid()) chmod(up.c_str(), st.st_mode | 0111);
  }
  std::ofstream(tmp / "err") << "";
  // The child may run as another user and has to write here, so the file is made beforehand. An
  // explicit chmod is not reduced by the umask.
  ASSERT_EQ(chmod((tmp / "err").c_str(), 0666), 0);
  struct Case {
    std::string dir, message;
  };
  // The second and third message differ in their first letter: a path that is a file gets the
  // loader's own wording, while one that leads through a file gets the system's text for the
  // failed call.
  const Case cases[] = {
      {tmp / "nodb", "database directory does not exist"},
      {tmp / "a_file", "not a directory"},
      {tmp / "a_file/sub", "Not a directory"},
      {tmp / "locked", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The group is given up before the user, because after setuid the process would no longer be
    // allowed to change its group. Exit codes 3 and 4 mark a failed setup and a failed start, so
    // neither can pass for the expected 1.
    if (child == 0) {
      // Root may write anywhere: the unwritable case runs as nobody.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      // Truncating leaves only the current case's message in the file, which is then compared as a
      // whole.
      int err = ::open((tmp / "err").c_str(), O_WRONLY | O_TRUNC);
      dup2(err, 2);
      std::string pdb = data_file("1ubi.pdb");
      execl(folio.c_str(), "folio", "scratch", c.dir.c_str(), pdb.c_str(), nullptr);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(support::read_file(tmp / "err"), "folio: " + c.dir + ": " + c.message + "\n");
  }
  // A refused directory must not be created on the way, and nothing may have been written into the
  // locked one.
  EXPECT_FALSE(std::filesystem::exists(tmp / "nodb"));
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "locked"));
}
