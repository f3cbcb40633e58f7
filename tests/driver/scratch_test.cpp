// The scratch directory of a run: one run at a time, and nothing in it is
// removed or written through unless kestrel built it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/driver/run_kestrel.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::kPdb;
using kestrel_test::RunResult;
using kestrel_test::run_kestrel;
using support::read_file;
using kestrel_test::with_prefix;

class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(testing::TempDir()) /
            ("scratch_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(work_);
    fs::create_directories(data_ = work_ / "data");
    fs::create_directories(scratch_ = work_ / "scratch");
    for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data_ / file);
    std::ofstream(work_ / "queries") << "1ard\n";
  }
  RunResult run() {
    return run_kestrel({scratch_.string(), data_.string(), data_.string(), (work_ / "queries").string()},
                       work_ / "run");
  }
  fs::path work_, data_, scratch_;
};

// Runs started together would drop pairs or compare one run's structures
// with the other's: the second stops at once, naming the holder; once the
// holder is killed the kernel has released its lock and nothing needs repair.
TEST_F(Scratch, SecondRunOnTheSameScratchStopsAtOnce) {
  const std::string lock = (scratch_ / ".kestrel.lock").string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Holds the lock as a run does, then waits to be killed.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) ::_exit(4);
    if (::write(ready[1], "x", 1) != 1) ::_exit(5);
    for (;;) ::pause();
  }
  // A holder that failed has closed its end: the read then returns 0.
  ::close(ready[1]);
  char byte = 0;
  EXPECT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  RunResult blocked = run();
  // Killed before any assertion can end the test, the holder never outlives it.
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  const std::string message = "kestrel: scratch directory " + scratch_.string() +
                              " is in use by process " + std::to_string(holder);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, message + "\n");
  ASSERT_FALSE(blocked.lines.empty());
  EXPECT_EQ(blocked.lines.back(), message);
  EXPECT_FALSE(fs::exists(scratch_ / "1znf.pdb"));

  RunResult free = run();
  ASSERT_EQ(free.status, 0) << free.err;
  EXPECT_EQ(with_prefix(free.lines, "Algo: 1,").size(), 1u);
  RunResult again = run();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(with_prefix(again.lines, "Algo: 1,").size(), 1u);
}

// What bears a dataset file's name in the scratch directory is removed only
// when it is a database kestrel built; anything else stops the run, intact.
TEST_F(Scratch, OnlyKestrelsOwnDatabasesAreReplaced) {
  const fs::path entry = scratch_ / "1znf.pdb";
  const fs::path victim = work_ / "victim";
  struct Case {
    const char* what;
    void (*plant)(const fs::path& entry, const fs::path& victim);
    bool replaced;
  };
  const Case cases[] = {
      {"a user's file",
       [](const fs::path& e, const fs::path&) { std::ofstream(e) << "mine\n"; }, false},
      {"a user's directory",
       [](const fs::path& e, const fs::path&) {
         fs::create_directory(e);
         std::ofstream(e / "notes.txt") << "mine\n";
       },
       false},
      {"a link to another directory",
       [](const fs::path& e, const fs::path& v) { fs::create_directory_symlink(v, e); }, false},
      {"a link to a database kestrel built",
       [](const fs::path& e, const fs::path& v) {
         fs::create_directory(v / "db");
         std::ofstream(v / "db" / ".kestrel-scratch");
         fs::create_directory_symlink(v / "db", e);
       },
       false},
      {"a dangling link", [](const fs::path& e, const fs::path&) { fs::create_symlink("/nowhere", e); },
       false},
      {"a database of an earlier run",
       [](const fs::path& e, const fs::path&) {
         fs::create_directory(e);
         std::ofstream(e / ".kestrel-scratch");
         std::ofstream(e / "stale.com") << "old";
       },
       true},
      {"a database of a version without the mark",
       [](const fs::path& e, const fs::path&) {
         fs::create_directory(e);
         std::ofstream(e / "stale.com") << "old";
         std::ofstream(e / "folio_log") << "old";
       },
       true},
      {"an empty directory", [](const fs::path& e, const fs::path&) { fs::create_directory(e); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(entry);
    fs::remove_all(victim);
    fs::create_directories(victim);
    std::ofstream(victim / "keep.txt") << "precious\n";
    c.plant(entry, victim);
    RunResult result = run();
    if (c.replaced) {
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(fs::is_regular_file(entry / ".kestrel-scratch"));
      EXPECT_TRUE(fs::is_regular_file(entry / "c_a.enp"));
      EXPECT_FALSE(fs::exists(entry / "stale.com"));
      EXPECT_EQ(with_prefix(result.lines, "Algo: 1,").size(), 1u);
    } else {
      const std::string message = "kestrel: " + entry.string() +
                                  ": exists and is not a database built by kestrel; move it away "
                                  "or use another scratch directory";
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, message + "\n");
      EXPECT_EQ(result.lines.back(), message);
      EXPECT_TRUE(fs::is_symlink(entry) || fs::exists(entry));
    }
    // Nothing was written through a link or removed behind one.
    EXPECT_EQ(support::read_file(victim / "keep.txt"), "precious\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()),
              fs::exists(victim / "db") ? 2 : 1);
  }
}

}  // namespace
