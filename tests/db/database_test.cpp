// The database handle: directory list, lookup across directories, raw I/O,
// the address limit and the default database.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

#include "db/cairn.h"
#include "db/files.h"
#include "tests/db/db_test_util.h"

namespace {

using dbtest::file_bytes;
using support::TempDir;
using dbtest::write_bytes;

TEST(DBPaths, TrailingSlashIsAddedOnce) {
  for (const char* path : {"db", "db/"}) {
    DB db(path);
    ASSERT_EQ(db.n_paths, 1);
    EXPECT_STREQ(db.paths[0], "db/");
    EXPECT_EQ(db.monomers, nullptr);
  }
}

// A null path is ignored by both calls, so setPath(nullptr) keeps "a/". With a name, setPath
// replaces the whole list, as "d" does with three entries, while addPath appends and keeps the
// order.
TEST(DBPaths, SetAndAddPath) {
  DB db("a");
  db.setPath(nullptr);
  ASSERT_EQ(db.n_paths, 1);
  EXPECT_STREQ(db.paths[0], "a/");
  db.addPath("b/");
  db.addPath(nullptr);
  db.addPath("c");
  ASSERT_EQ(db.n_paths, 3);
  EXPECT_STREQ(db.paths[1], "b/");
  EXPECT_STREQ(db.paths[2], "c/");
  db.setPath("d");
  ASSERT_EQ(db.n_paths, 1);
  EXPECT_STREQ(db.paths[0], "d/");

  DB none(nullptr);
  EXPECT_EQ(none.n_paths, 0);
  none.addPath("e");
  ASSERT_EQ(none.n_paths, 1);
  EXPECT_STREQ(none.paths[0], "e/");
}

TEST(DBPaths, LongPathsNeedNoFixedBuffer) {
  TempDir dir;
  std::string deep = dir.path();
  // Thirty levels of 60 letters and a slash add 1830 characters to the path. Each single name, the
  // 204-character file name included, stays below the usual 255-byte limit of file systems.
  for (int k = 0; k < 30; ++k) deep += "/" + std::string(60, static_cast<char>('a' + k % 26));
  std::filesystem::create_directories(deep);
  DB db(deep.c_str());
  std::string name(200, 'n');
  name += ".com";
  int fd = db.createFile(name.c_str());
  db.closeFile(fd);
  EXPECT_EQ(db.testFile(name.c_str()), 1);
  fd = db.openFile(name.c_str());
  EXPECT_GE(fd, 0);
  db.closeFile(fd);
}

// Four classes keep a db_default pointer of their own, and constructing a DB overwrites them
// together. With several databases open, setDefault brings an earlier one back.
TEST(DBDefaults, EveryConstructionBecomesTheDefault) {
  DB first("one");
  EXPECT_EQ(Property::db_default, &first);
  EXPECT_EQ(Collection::db_default, &first);
  EXPECT_EQ(Monomers::db_default, &first);
  EXPECT_EQ(Entities::db_default, &first);
  DB second("two");
  EXPECT_EQ(Property::db_default, &second);
  EXPECT_EQ(Collection::db_default, &second);
  EXPECT_EQ(Monomers::db_default, &second);
  EXPECT_EQ(Entities::db_default, &second);
  first.setDefault();
  EXPECT_EQ(Property::db_default, &first);
  EXPECT_EQ(Collection::db_default, &first);
  EXPECT_EQ(Monomers::db_default, &first);
  EXPECT_EQ(Entities::db_default, &first);
}

// The limit belongs to the whole process, and constructing a DB is enough to change it. The
// expected value is the smaller of 600 and the hard limit: a hard limit of 4096 gives 600, one of
// 256 gives 256.
TEST(DBLimits, SoftOpenFileLimitIs600WithinTheHardLimit) {
  DB db("x");
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlim_t expected = 600;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < expected) expected = limit.rlim_max;
  EXPECT_EQ(limit.rlim_cur, expected);
}

// An ordinary process can't raise a hard limit again, so all of this runs in the child of the
// death test. Exit status 2 means that the limit could not be set up, 3 that it was no longer 100
// after the construction.
TEST(DBLimits, SoftLimitNeverExceedsALowHardLimit) {
  EXPECT_EXIT(
      {
        rlimit low;
        low.rlim_cur = 100;
        low.rlim_max = 100;
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) std::exit(2);
        DB db("x");
        rlimit now;
        getrlimit(RLIMIT_NOFILE, &now);
        std::exit((now.rlim_cur == 100 && now.rlim_max == 100) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// With one directory findPath returns it unchecked, so a missing file is noticed only when
// openFile fails. The comparison is between pointers: the result points into the list and is not a
// copy.
TEST(DBLookup, SingleDirectoryIsReturnedWithoutLooking) {
  TempDir dir;
  DB db(dir.path().c_str());
  EXPECT_EQ(db.findPath("missing.com"), db.paths[0]);
  std::string full = dir.path() + "/missing.com";
  EXPECT_FATAL(db.openFile("missing.com"),
               "DB::openFile error - can't open " + full + ": No such file or directory");
}

// A database file that is a link, planted by whoever can write the
// directory, would make the database write through it: both opens refuse.
TEST(DBLookup, LinksAsDatabaseFilesAreRefused) {
  TempDir dir;
  std::string victim = dir.sub("victim") + "/own.com";
  write_bytes(victim, {'v'});
  std::string db_dir = dir.sub("db");
  ASSERT_EQ(symlink(victim.c_str(), (db_dir + "/x.com").c_str()), 0);
  DB db(db_dir.c_str());
  // The system's text for ELOOP, the error that open gives for a link under O_NOFOLLOW.
  const std::string loop = "Too many levels of symbolic links";
  EXPECT_FATAL(db.openFile("x.com"), "DB::openFile error - can't open " + db_dir + "/x.com: " + loop);
  EXPECT_FATAL(db.createFile("x.com"),
               "DB::createFile error - can't open " + db_dir + "/x.com: " + loop);
  EXPECT_EQ(file_bytes(victim), (std::vector<unsigned char>{'v'}));
}

TEST(DBLookup, FirstDirectoryHoldingTheFileWinsAndNewFilesGoLast) {
  TempDir dir;
  std::string a = dir.sub("a"), b = dir.sub("b");
  write_bytes(a + "/p.com", {'A'});
  write_bytes(b + "/p.com", {'B'});
  write_bytes(b + "/only_b.enp", {'b'});
  // A longer name that begins with c_a.enp. It must not count as that file, nor may the shorter
  // c_a.enp.ol match it: names are compared whole.
  write_bytes(a + "/c_a.enp.old", {'o'});
  DB db(a.c_str());
  db.addPath(b.c_str());

  EXPECT_EQ(db.findPath("p.com"), db.paths[0]);
  EXPECT_EQ(db.findPath("only_b.enp"), db.paths[1]);
  char c = 0;
  int fd = db.openFile("p.com");
  db.readFile(&c, 1, 0, 1, fd);
  db.closeFile(fd);
  EXPECT_EQ(c, 'A');

  fd = db.createFile("q.com");
  db.closeFile(fd);
  EXPECT_TRUE(std::filesystem::exists(b + "/q.com"));
  EXPECT_FALSE(std::filesystem::exists(a + "/q.com"));

  // createFile reuses an existing file without truncating it.
  fd = db.createFile("only_b.enp");
  db.closeFile(fd);
  EXPECT_EQ(file_bytes(b + "/only_b.enp").size(), 1u);

  EXPECT_EQ(db.testFile("only_b.enp"), 1);
  EXPECT_EQ(db.testFile(dbfile::kCAEnp), 0);
  EXPECT_EQ(db.testFile("c_a.enp.ol"), 0);
  EXPECT_EQ(DB::testPathFile(a.c_str(), "c_a.enp.old"), 1);
  EXPECT_EQ(DB::testPathFile(a.c_str(), dbfile::kCAEnp), 0);
  EXPECT_EQ(DB::testPathFile((dir.path() + "/nowhere").c_str(), "p.com"), 0);

  std::string message = "DB::findPath -- no path is found for c_a.enp in:\n  (1) '" + a + "/'\n  (2) '" + b + "/'\n";
  EXPECT_FATAL(db.findPath(dbfile::kCAEnp), message);
  // With two directories openFile fails already in the search, so the message is that of findPath
  // and not the system error seen with a single directory.
  EXPECT_FATAL(db.openFile(dbfile::kCAEnp), message);
}

// An absent directory counts as one without the file, so the search goes on to the next entry.
TEST(DBLookup, UnreadableDirectoryIsSkipped) {
  TempDir dir;
  std::string b = dir.sub("b");
  write_bytes(b + "/p.com", {'B'});
  DB db((dir.path() + "/nowhere").c_str());
  db.addPath(b.c_str());
  EXPECT_EQ(db.findPath("p.com"), db.paths[1]);
  EXPECT_EQ(db.testFile("p.com"), 1);
}

// An empty list makes testFile look in the current directory, whereas opening a file is then
// fatal. The working directory is shared by the whole process, so the results are kept in
// variables and checked only after it is restored.
TEST(DBLookup, WithoutPathsTestFileSearchesTheCurrentDirectory) {
  TempDir dir;
  write_bytes(dir.file("here.misc"), {'h'});
  std::string saved = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  DB db(nullptr);
  int here = db.testFile("here.misc");
  int absent = db.testFile("absent.misc");
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_EQ(here, 1);
  EXPECT_EQ(absent, 0);
}

TEST(DBLookup, EmptyListIsFatal) {
  DB db(nullptr);
  EXPECT_FATAL(db.findPath("x.com"), "DB::findPath -- no db path is set\n");
  EXPECT_FATAL(db.openFile("x.com"), "DB::findPath -- no db path is set\n");
  EXPECT_FATAL(db.createFile("x.com"), "DB::createFile -- no db path is set\n");
}

TEST(DBLookup, CreateInMissingDirectoryIsFatal) {
  TempDir dir;
  std::string missing = dir.path() + "/nowhere";
  DB db(missing.c_str());
  EXPECT_FATAL(db.createFile("x.com"),
               "DB::createFile error - can't open " + missing + "/x.com: No such file or directory");
}

TEST(DBIo, WriteAdvancesAndReadLeavesTheRestOnShortFiles) {
  TempDir dir;
  DB db(dir.path().c_str());
  int fd = db.createFile("raw.misc");
  int values[3] = {10, 20, 30};
  int adr = 4;
  db.writeFile(values, 3, adr, 4, fd);
  EXPECT_EQ(adr, 16);
  db.writeFile(values, 0, adr, 4, fd);
  EXPECT_EQ(adr, 16);
  EXPECT_EQ(file_bytes(dir.file("raw.misc")).size(), 16u);

  // The -1 marks show which words readFile touched. From offset 8 to the end at 16 there are only
  // 20 and 30; the short read is not reported, and the other words keep their old content.
  int back[4] = {-1, -1, -1, -1};
  db.readFile(back, 4, 8, 4, fd);  // only two words lie there
  EXPECT_EQ(back[0], 20);
  EXPECT_EQ(back[1], 30);
  EXPECT_EQ(back[2], -1);
  EXPECT_EQ(back[3], -1);
  db.closeFile(fd);

  int out = 0;
  db.addAdr(100, 28, out);
  EXPECT_EQ(out, 128);
}

// The files are opened with ::open and not through the DB, so writeFile has to find the name from
// the descriptor alone. Descriptor -1 has no name and is reported by number.
TEST(DBIo, FailedSeekAndWriteAreFatalNamingTheFile) {
  TempDir dir;
  write_bytes(dir.file("ro.misc"), {0, 0, 0, 0});
  DB db(dir.path().c_str());
  struct Case {
    std::string path;  // opened with flags; empty: no descriptor at all
    int flags;
    std::string message;
  };
  const Case cases[] = {
      {"", 0, "DB::writeFile - lseek error on descriptor -1: Bad file descriptor"},
      {dir.file("ro.misc"), O_RDONLY,
       "DB::writeFile - write error on " + dir.file("ro.misc") + ": Bad file descriptor"},
      {"/dev/full", O_WRONLY, "DB::writeFile - write error on /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    int value = 1;
    EXPECT_FATAL(
        {
          int fd = c.path.empty() ? -1 : ::open(c.path.c_str(), c.flags);
          int adr = 0;
          db.writeFile(&value, 1, adr, 4, fd);
        },
        c.message);
  }
}

struct AdrCase {
  int adr;
  const char* shown;  // null: the address passes
};

class DBAddressLimit : public ::testing::TestWithParam<AdrCase> {};

// The highest accepted address is 2140000000. Negative addresses need no test of their own: as
// unsigned numbers they lie far above it, -1 becoming 4294967295.
TEST_P(DBAddressLimit, TestedAsUnsigned) {
  DB db("x");
  const AdrCase& c = GetParam();
  if (c.shown == nullptr) {
    db.testAdr(c.adr);
    int out = 0;
    db.addAdr(c.adr, 0, out);
    EXPECT_EQ(out, c.adr);
  } else {
    std::string message = std::string("DB::testAdr error - adr=") + c.shown + "\n";
    EXPECT_FATAL(db.testAdr(c.adr), message);
    // addAdr reports the starting address and not the sum: for 2140000001 plus 4 the message still
    // names 2140000001.
    EXPECT_FATAL(
        {
          int out = 0;
          db.addAdr(c.adr, 4, out);
        },
        message);
    char buf[4];
    // Descriptor -1 would fail by itself; the address message shows that the address is tested
    // before the file is touched.
    EXPECT_FATAL(db.readFile(buf, 1, c.adr, 4, -1), message);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DBAddressLimit,
                         ::testing::Values(AdrCase{0, nullptr}, AdrCase{2140000000, nullptr},
                                           AdrCase{2140000001, "2140000001"}, AdrCase{INT_MAX, "2147483647"},
                                           AdrCase{-1, "4294967295"}, AdrCase{INT_MIN, "2147483648"}),
                         [](const ::testing::TestParamInfo<AdrCase>& info) {
                           // Widening first keeps the negation valid, since -INT_MIN does not fit
                           // an int. Test names may hold only letters, digits and underscores, so
                           // the minus sign is spelled out.
                           const long long adr = info.param.adr;
                           return (adr < 0 ? "address_minus_" : "address_") + std::to_string(adr < 0 ? -adr : adr);
                         });

TEST(DBIo, WriteTestsTheAddressWhereItBegan) {
  TempDir dir;
  DB db(dir.path().c_str());
  int fd = db.createFile("far.misc");
  int value = 5;
  // The write lands (the file stays sparse), then the start address fails.
  EXPECT_FATAL(
      {
        int adr = 2140000001;
        db.writeFile(&value, 1, adr, 4, fd);
      },
      "DB::testAdr error - adr=2140000001\n");
  // Starts 4 below the limit and ends exactly on it, which is accepted.
  int adr = 2140000000 - 4;
  db.writeFile(&value, 1, adr, 4, fd);
  EXPECT_EQ(adr, 2140000000);
  db.closeFile(fd);
}

}  // namespace
