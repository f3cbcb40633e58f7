// The update's swap of a new database copy into the live path: both ways of
// swapping, and every state an interrupted swap can leave behind.
#include "loader/tlpdb_swap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using dbswap::Trace;
using support::TempDir;

namespace {

// A directory holding one small file per name, each file its own name.
void make_files(const std::string& dir, const std::set<std::string>& names) {
  std::filesystem::create_directories(dir);
  for (const std::string& name : names) std::ofstream(dir + "/" + name) << name;
}

// Lists entries of any kind, directories included, so a folio_swap mark or a folio_retired
// directory left in the database shows up when the result is compared with kOld or kNew.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// The two sets share id.com and differ in one name each. Files of both copies mixed in one
// directory would give three names and match neither set.
const std::set<std::string> kOld = {"id.com", "old.enp"};
const std::set<std::string> kNew = {"id.com", "new.enp"};

// Only works out the two paths and creates neither, so that each test can lay out the state it
// needs.
class SwapTest : public testing::Test {
 protected:
  void SetUp() override {
    live = tmp / "db";
    bak = live + ".bak";
  }
  TempDir tmp;
  std::string live, bak;
};

TEST_F(SwapTest, NewCopyReplacesTheLiveOneWithAndWithoutExchange) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange);
    std::filesystem::remove_all(live);
    make_files(live, kOld);
    make_files(tmp / "work", kNew);
    // Set after the files are made, because creating them changes the directory's own time. The
    // stat after the swap checks that the live directory carries this time over from the working
    // directory.
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "work").c_str(), times, 0), 0);
    dbswap::swap_in(live, tmp / "work", exchange);
    struct stat st;
    ASSERT_EQ(stat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(names_in(live), kNew);
    EXPECT_EQ(support::read_file(live + "/new.enp"), "new.enp");
    EXPECT_FALSE(std::filesystem::exists(bak));
    // The new files are copied, not moved: the working directory is still complete afterwards, and
    // the second round uses it again.
    EXPECT_EQ(names_in(tmp / "work"), kNew);
    EXPECT_EQ(dbswap::find_trace(live), Trace::kNone);
  }
}

TEST_F(SwapTest, FailureBeforeTheExchangeRemovesTheCopy) {
  make_files(live, kOld);
  // The call runs in a child process and ends it, while its effects on disk remain, so the parent
  // can check that the old database is intact and the copy beside it is gone.
  EXPECT_EXIT(dbswap::swap_in(live, tmp / "no work", true), testing::ExitedWithCode(1),
              "can't examine " + tmp / "no work");
  EXPECT_EQ(names_in(live), kOld);
  EXPECT_FALSE(std::filesystem::exists(bak));
}

TEST_F(SwapTest, EveryTraceIsRepairedOrLeftAlone) {
  // The mark is a file in the copy that tells how far the swap got: "copying" while files are
  // being added, "ready" once the copy is complete.
  auto mark = [](const std::string& dir, const char* state) {
    std::ofstream(dir + "/folio_swap") << state;
  };
  struct Case {
    const char* what;
    std::function<void()> leave;  // the state on disk, live db holding kOld
    Trace trace;
    std::set<std::string> live_after;  // empty: the live path is left alone
    const char* message;
  };
  // Where the mark lies and what it says decides the trace: in the .bak directory, "ready" gives
  // kReady and "copying" or an empty mark kIncomplete; in the live directory, "ready" gives
  // kSwapped. A .bak that holds other files and no mark, or is not a directory, is kForeign.
  const Case cases[] = {
      {"nothing", [] {}, Trace::kNone, {}, ""},
      {"empty copy", [&] { std::filesystem::create_directory(bak); }, Trace::kIncomplete, kOld,
       "removed the unfinished copy of an interrupted update"},
      {"copy being filled",
       [&] {
         make_files(bak, {"id.com"});
         mark(bak, "copying\n");
       },
       Trace::kIncomplete, kOld, "removed the unfinished copy"},
      {"copy whose mark was being written",
       [&] {
         // The file set is complete here, yet it counts as unfinished: with an empty mark nothing
         // vouches for the copy.
         make_files(bak, kNew);
         mark(bak, "");
       },
       Trace::kIncomplete, kOld, "removed the unfinished copy"},
      {"ready copy",
       [&] {
         make_files(bak, kNew);
         mark(bak, "ready\n");
       },
       Trace::kReady, kNew, "completed the swap of an interrupted update"},
      {"ready copy, live moved into it",
       [&] {
         // A swap without exchange stopped between its two renames. The live path does not exist
         // at this point, and the repair has to put the new copy there.
         make_files(bak, kNew);
         mark(bak, "ready\n");
         std::filesystem::rename(live, bak + "/folio_retired");
       },
       Trace::kReady, kNew, "completed the swap"},
      {"exchanged, old copy left",
       [&] {
         std::filesystem::rename(live, bak);
         make_files(live, kNew);
         mark(live, "ready\n");
       },
       Trace::kSwapped, kNew, "completed the swap"},
      {"exchanged, old copy half removed",
       [&] {
         std::filesystem::rename(live, bak);
         std::filesystem::remove(bak + "/id.com");
         make_files(live, kNew);
         mark(live, "ready\n");
       },
       Trace::kSwapped, kNew, "completed the swap"},
      {"renamed in, old copy inside",
       [&] {
         // The old database is parked under another name first, since it has to end up inside the
         // directory that takes its place.
         std::filesystem::rename(live, tmp / "old");
         make_files(live, kNew);
         mark(live, "ready\n");
         std::filesystem::rename(tmp / "old", live + "/folio_retired");
       },
       Trace::kSwapped, kNew, "completed the swap"},
      {"a directory of the user's", [&] { make_files(bak, {"notes.txt"}); }, Trace::kForeign, {},
       ""},
      {"a file of the user's", [&] { std::ofstream(bak) << "x"; }, Trace::kForeign, {}, ""},
      {"a link of the user's",
       [&] { std::filesystem::create_directory_symlink(live, bak); },
       Trace::kForeign, {}, ""},
      {"a mark that is no file",
       [&] { std::filesystem::create_directories(bak + "/folio_swap"); }, Trace::kForeign, {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases leave files, links and directories behind. remove_all removes a symbolic link itself
    // and not its target, so the link case does no harm to the next one.
    std::filesystem::remove_all(live);
    std::filesystem::remove_all(bak);
    make_files(live, kOld);
    c.leave();
    ASSERT_EQ(dbswap::find_trace(live), c.trace);
    // Only the nothing and foreign rows have an empty set. There is nothing to repair for them, so
    // repair() is not called.
    if (c.live_after.empty()) continue;
    testing::internal::CaptureStderr();
    bool replaced = dbswap::repair(live, c.trace);
    std::string err = testing::internal::GetCapturedStderr();
    // True only if the repair itself put the new database in place. For kSwapped it was already
    // live and only the old copy had to go; for kIncomplete the old one stays.
    EXPECT_EQ(replaced, c.trace == Trace::kReady);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(names_in(live), c.live_after);
    EXPECT_FALSE(std::filesystem::exists(bak));
    EXPECT_EQ(dbswap::find_trace(live), Trace::kNone);
  }
}

}  // namespace
