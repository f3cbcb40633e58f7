// The loader's scratch and update modes, end to end on real and written
// PDB files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "db/cairn.h"
#include "loader/tlpdb.h"
#include "tests/features/pdb_fixture.h"

using fixture::Items;
using fixture::Pdb;
using fixture::TempDir;
using fixture::data_file;
using fixture::run_loader;

namespace {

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
    if (line.size() < 55 || line.compare(12, 4, " CA ") != 0 || line[21] != chain) continue;
    char alt = line[16];
    if (alt != ' ' && alt != 'A' && alt != '1') continue;
    cas.push_back({chain, std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                   std::stof(line.substr(46, 8))});
  }
  return cas;
}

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
    files[entry.path().filename().string()] = fixture::read_file(entry.path().string());
  return files;
}

// Writes `value` into the lock item of the database in dir.
void set_lock(const std::string& dir, int value) {
  DB db(dir.c_str());
  Property lock("lock_pid.misc", &db);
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
    ASSERT_EQ(db.count("id.com"), 1);
    EXPECT_EQ(db.text("id.com", 0), "USR1");
    EXPECT_EQ(db.text("file.com", 0), pdb);
    EXPECT_EQ(db.text("name.enp", 0), "USR1:A");
    EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);

    const int n = db.int2("n_se.enp", 0);
    EXPECT_EQ(n, seqres_count(pdb, 'A'));
    std::vector<float> ca = db.floats("c_a.enp", 0);
    ASSERT_EQ(ca.size(), 3u * static_cast<size_t>(n));
    // Observed residues carry the file's CA, in order; the others 2e10.
    std::vector<Ca> expected = file_cas(pdb, 'A');
    size_t k = 0;
    int placeholders = 0;
    for (int r = 0; r < n; ++r) {
      if (ca[3 * r] == 2.0e10f) {
        EXPECT_EQ(ca[3 * r + 1], 2.0e10f);
        EXPECT_EQ(ca[3 * r + 2], 2.0e10f);
        ++placeholders;
        continue;
      }
      ASSERT_LT(k, expected.size());
      EXPECT_EQ(ca[3 * r], expected[k].x);
      EXPECT_EQ(ca[3 * r + 1], expected[k].y);
      EXPECT_EQ(ca[3 * r + 2], expected[k].z);
      ++k;
    }
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(placeholders, n - static_cast<int>(expected.size()));
    // The log holds one line for the one file.
    std::string log = fixture::read_file(tmp / "folio_log");
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        log, "[0-9][0-9]/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] Loading .*\n"))
        << log;
    EXPECT_NE(log.find(" Loading " + pdb + "\n"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  }
}

TEST(ScratchTest, EntryIdFromTheFifthArgument) {
  TempDir tmp;
  run_loader({"scratch", tmp.path(), data_file("1ubi.pdb"), "ABCDEFG"});
  Items db(tmp.path());
  EXPECT_EQ(db.text("id.com", 0), "ABCD");
  EXPECT_EQ(db.text("name.enp", 0), "ABCD:A");
}

TEST(ScratchTest, TwoRunsGiveIdenticalDatabases) {
  TempDir tmp;
  const std::string dir = tmp / "db";
  fixture::make_dir(dir);
  run_loader({"scratch", dir, data_file("1bhl.pdb")});
  auto first = db_files(dir);
  // A run that died holding the lock does not stop a fresh scratch load.
  set_lock(dir, 999999);
  run_loader({"scratch", dir, data_file("1bhl.pdb")});
  auto second = db_files(dir);
  first.erase("folio_log");
  second.erase("folio_log");
  ASSERT_EQ(first.size(), second.size());
  for (const auto& [name, bytes] : first) EXPECT_TRUE(second[name] == bytes) << name;
  EXPECT_GT(first.size(), 60u);
}

TEST(ScratchTest, AppendModeStopsOnAHeldLock) {
  TempDir tmp;
  run_loader({"scratch", tmp.path(), data_file("1ubi.pdb")});
  set_lock(tmp.path(), 4242);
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
  ASSERT_EQ(db.count("id.com"), 2);
  EXPECT_EQ(db.text("id.com", 1), "USR2");
  EXPECT_EQ(db.ints("i_enp.com", 2), std::vector<int>{2});
  // Features of a run from entry 0 cover both entries.
  EXPECT_EQ(db.count("c_a.enp"), 2);
  EXPECT_EQ(db.count("status.com"), 2);
}

TEST(ScratchTest, UnreadableFileLeavesAnEmptyFreeDatabase) {
  TempDir tmp;
  const std::string missing = tmp / "no such.pdb";
  const std::string dir = tmp / "db";
  fixture::make_dir(dir);
  testing::internal::CaptureStderr();
  run_loader({"scratch", dir, missing});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("****** Can't open " + missing + ": "), std::string::npos);
  EXPECT_NE(err.find("Error 2 in making [1]: " + missing + "\n"), std::string::npos);
  Items db(dir);
  EXPECT_EQ(db.count("id.com"), 0);
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
  EXPECT_EQ(db.count("c_a.enp"), 0);
  EXPECT_EQ(db.rows("misc.col"), 53);
  std::string log = fixture::read_file(dir + "/folio_log");
  EXPECT_NE(log.find(" Loading " + missing + " - failed!\n"), std::string::npos);
}

TEST(ScratchTest, MissingOrReadOnlyDirectoryIsFatal) {
  TempDir tmp;
  EXPECT_EXIT(run_loader({"scratch", tmp / "absent", data_file("1ubi.pdb")}),
              testing::ExitedWithCode(1), "DB::createFile error - can't open .*absent/");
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
  fixture::make_dir(dir);
  const std::string pdb = tmp / ("e $(x); 'y'\n.pdb");
  std::filesystem::copy_file(data_file("1ubi.pdb"), pdb);
  run_loader({"scratch", dir, pdb});
  Items db(dir);
  EXPECT_EQ(db.count("id.com"), 1);
  EXPECT_EQ(db.text("file.com", 0), pdb);
  EXPECT_EQ(db.int2("n_se.enp", 0), 76);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{odd, "e $(x); 'y'\n.pdb"}));
}

TEST(ScratchTest, LongPaths) {
  TempDir tmp;
  std::string dir = tmp.path();
  for (int k = 0; k < 4; ++k) dir += "/" + std::string(60, static_cast<char>('a' + k));
  fixture::make_dir(dir);
  const std::string pdb = dir + "/" + std::string(120, 'p') + ".pdb";
  std::filesystem::copy_file(data_file("1ubi.pdb"), pdb);
  ASSERT_GT(dir.size(), 200u);
  run_loader({"scratch", dir, pdb});
  Items db(dir);
  EXPECT_EQ(db.text("file.com", 0), pdb);
  EXPECT_EQ(db.count("c_a.enp"), 1);
}

TEST(ScratchTest, ManyLoadsInOneProcessKeepNoFileOpen) {
  TempDir tmp;
  const std::string pdb = tmp / "small.pdb";
  Pdb().header("01-JAN-00", "1SML").protein('A', {"ALA", "GLY", "SER"}).waters(2).save(pdb);
  const std::string dir = tmp / "db";
  fixture::make_dir(dir);
  run_loader({"scratch", dir, pdb});
  const int before = fixture::open_fds();
  for (int k = 0; k < 300; ++k) run_loader({"scratch", dir, pdb});
  EXPECT_EQ(fixture::open_fds(), before);
  Items db(dir);
  EXPECT_EQ(db.count("id.com"), 1);
}

TEST(ScratchTest, TooFewArgumentsAndUnknownModes) {
  TempDir tmp;
  EXPECT_EXIT(run_loader({"scratch", tmp.path()}), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(run_loader({"update", tmp.path(), tmp.path()}), testing::ExitedWithCode(1), "^$");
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
  EXPECT_EQ(out, "Processing [1] " + missing + "Processing [1] " + good +
                     " * WRITING DB *  0s (0s)\n" + "Processing [2] " + missing);
  EXPECT_NE(err.find("Error 2 in making [1]: " + missing + "\n"), std::string::npos);
  EXPECT_NE(err.find("Error 2 in making [2]: " + missing + "\n"), std::string::npos);
  Items db(tmp.path());
  EXPECT_EQ(db.count("id.com"), 1);
  EXPECT_EQ(db.text("id.com", 0), "1UBI");  // no fixed id: the HEADER's
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
  EXPECT_FALSE(std::filesystem::exists(tmp / "folio_log"));
}

// Small files at the paths under tmp, and a loader that skips the known id 1abc.
void write_tree(const TempDir& tmp, std::initializer_list<const char*> files) {
  for (const char* f : files) std::ofstream(tmp / f) << "END\n";
}
void know_1abc(Tlpdb& loader) {
  loader.knownIds = {"1abc"};
  loader.nKnownIds = 1;
  loader.skipKnown = 1;
}

TEST(FindFilesTest, SubdirectoriesFirstAndKnownIdsSkipped) {
  TempDir tmp;
  fixture::make_dir(tmp / "src/sub/deeper");
  write_tree(tmp, {"src/pdb1top.ent", "src/sub/pdb2sub.ent", "src/sub/deeper/pdb3dee.ent",
                   "src/pdb1ABC.ent", "src/other.pdb", "src/pdb9x.ent.bz2"});
  fixture::make_dir(tmp / "src/pdbdir.ent");  // a directory is searched, never loaded
  Tlpdb loader;
  know_1abc(loader);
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
  fixture::make_dir(tmp / "src/ab");
  write_tree(tmp, {"src/ab/pdb1ab2.ent.gz", "src/ab/3ab4.cif.gz", "src/1abc.cif.gz",
                   "src/pdb1abc.ent.gz", "src/5xyz.cif", "src/5xyz.pdb.gz"});
  Tlpdb loader;
  know_1abc(loader);
  EXPECT_EQ(loader.findFiles(tmp / "src", "pdb*.ent", 1), 2);
  std::set<std::string> found(loader.loadList.begin(), loader.loadList.end());
  EXPECT_EQ(found, (std::set<std::string>{tmp / "src/ab/pdb1ab2.ent.gz", tmp / "src/ab/3ab4.cif.gz"}));
  Tlpdb other;
  EXPECT_EQ(other.findFiles(tmp / "src", "*.cif", 0), 1);
}

class UpdateTest : public testing::Test {
 protected:
  // A live database with the entry 1ABC and a source tree with two new
  // files (one in a subdirectory) and a known one.
  void SetUp() override {
    live = tmp / "live db";
    work = tmp / "work;copy $HOME 'q' \"x\"\nnext";
    src = tmp / "src";
    fixture::make_dir(live);
    fixture::make_dir(src + "/sub");
    write_entry(tmp / "first.pdb", "1ABC", "01-FEB-94");
    run_loader({"scratch", live, tmp / "first.pdb", "1ABC"});
    write_entry(src + "/sub/pdb2aaa.ent", "2AAA", "03-MAR-95");
    write_entry(src + "/pdb3bbb.ent", "3BBB", "04-APR-96");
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
  const int fds = fixture::open_fds();
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 entries selected\n");
  EXPECT_EQ(fixture::open_fds(), fds);
  Items db(live);
  ASSERT_EQ(db.count("id.com"), 3);
  EXPECT_EQ(db.text("id.com", 0), "1ABC");
  EXPECT_EQ(db.text("id.com", 1), "2AAA");
  EXPECT_EQ(db.text("id.com", 2), "3BBB");
  EXPECT_EQ(db.text("name.enp", 2), "3BBB:A");
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
  EXPECT_EQ(db.count("c_a.enp"), 3);
  EXPECT_EQ(db.count("status.com"), 3);
  EXPECT_EQ(db.count("type.enp"), 3);
  struct stat kept;
  ASSERT_EQ(stat(untouched.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);
  struct stat st;
  ASSERT_EQ(lstat(live.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
  // The working copy holds the same database.
  EXPECT_EQ(fixture::read_file(work + "/id.com"), fixture::read_file(live + "/id.com"));
  std::string log = fixture::read_file(live + "/folio_log");
  EXPECT_NE(log.find(" Loading " + src + "/sub/pdb2aaa.ent\n"), std::string::npos);
  EXPECT_NE(log.find(" finished loading and df for 2-3\n"), std::string::npos);
  EXPECT_LT(log.find("pdb2aaa"), log.find("pdb3bbb"));
}

TEST_F(UpdateTest, PathsWithTrailingSlashes) {
  testing::internal::CaptureStderr();
  run_loader({"update", live + "/", src + "/", work + "/"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 entries selected\n");
  Items db(live);
  EXPECT_EQ(db.count("id.com"), 3);
  EXPECT_FALSE(std::filesystem::exists(live + ".bak"));
  EXPECT_FALSE(std::filesystem::exists(live + "/.bak"));
}

TEST_F(UpdateTest, NothingSelectedSetsTheLockFree) {
  std::filesystem::remove(src + "/sub/pdb2aaa.ent");
  std::filesystem::remove(src + "/pdb3bbb.ent");
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 entries selected\n");
  Items db(live);
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
  EXPECT_EQ(db.count("id.com"), 1);
  EXPECT_FALSE(std::filesystem::exists(work));
}

TEST_F(UpdateTest, WorkingDirectoryMustNotOverlapTheDatabase) {
  auto before = db_files(live);
  for (const std::string& bad : {live, live + "/", live + "/sub", tmp.path(), tmp / "live db/../live db"})
    EXPECT_EXIT(
        {
          dup2(2, 1);
          run_loader({"update", live, src, bad});
        },
        testing::ExitedWithCode(1), "overlaps the database")
        << bad;
  EXPECT_TRUE(db_files(live) == before);
}

TEST_F(UpdateTest, EntryThatCannotBeExaminedStopsTheSearch) {
  ASSERT_EQ(symlink("nowhere", (src + "/sub/dangling").c_str()), 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, src, work});
      },
      testing::ExitedWithCode(1), "stat failed on path '" + src + "/sub/dangling'\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, tmp / "nosource", work});
      },
      testing::ExitedWithCode(1), "stat failed on path '" + tmp / "nosource'\n");
  Items db(live);
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
  EXPECT_EQ(db.count("id.com"), 1);
}

TEST_F(UpdateTest, HeldLockStopsTheUpdate) {
  // Also when the holder no longer exists: the lock is never broken.
  set_lock(live, 999999);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, src, work});
      },
      testing::ExitedWithCode(1), "DB locked by 999999\n");
}

TEST_F(UpdateTest, FailureAfterTheLockSetsItFree) {
  std::filesystem::remove(live + "/id.com");
  EXPECT_EXIT(run_loader({"update", live, src, work}), testing::ExitedWithCode(1),
              "Could not check with db at .*live db/ - exiting!\n");
  Items db(live);
  EXPECT_EQ(db.int4("lock_pid.misc", 0), -1);
}

TEST_F(UpdateTest, KilledRunLeavesTheLiveDatabaseAsItWas) {
  // Enough files that the child is still loading when it is killed.
  for (int k = 0; k < 40; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "/pdb%03dz.ent", k);
    std::filesystem::copy_file(data_file("1bhl.pdb"), src + name);
  }
  auto before = db_files(live);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    run_loader({"update", live, src, work});
    _exit(0);
  }
  // Kill it once it has started loading into the working copy.
  for (int k = 0; k < 2000; ++k) {
    if (fixture::read_file(work + "/folio_log").find("pdb0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto after = db_files(live);
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, bytes] : before) {
    if (name == "lock_pid.misc") continue;
    EXPECT_TRUE(after[name] == bytes) << name;
  }
  Items db(live);
  EXPECT_EQ(db.int4("lock_pid.misc", 0), child);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run_loader({"update", live, src, work});
      },
      testing::ExitedWithCode(1), "DB locked by " + std::to_string(child) + "\n");
  // Freeing the stale lock by hand lets the next update through.
  set_lock(live, -1);
  testing::internal::CaptureStderr();
  run_loader({"update", live, src, work});
  testing::internal::GetCapturedStderr();
  Items done(live);
  EXPECT_EQ(done.count("id.com"), 43);
}

TEST(FolioProgramTest, CommandLine) {
  const std::string folio = std::string(KESTREL_BINARY_DIR) + "/loader/folio";
  if (access(folio.c_str(), X_OK) != 0) GTEST_SKIP() << "folio is not built";
  TempDir tmp;
  auto run = [&](const std::string& args) {
    std::string command = "'" + folio + "' " + args + " >" + tmp.path() + "/out 2>" +
                          tmp.path() + "/err";
    int status = std::system(command.c_str());
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_NE(fixture::read_file(tmp / "out").find("folio scratch DBDIR PDBFILE [ID]"),
            std::string::npos);
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(fixture::read_file(tmp / "err").rfind("usage: folio", 0), 0u);
  EXPECT_EQ(run("scratch onlyone"), 2);
  EXPECT_EQ(run("update a b"), 2);
  EXPECT_EQ(run("remove a b c"), 2);
  fixture::make_dir(tmp / "db");
  EXPECT_EQ(run("scratch '" + tmp.path() + "/db' '" + data_file("1ubi.pdb") + "'"), 0);
  EXPECT_EQ(run("scratch '" + tmp.path() + "/nodb' '" + data_file("1ubi.pdb") + "'"), 1);
}
