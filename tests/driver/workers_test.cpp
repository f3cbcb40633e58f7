// Runs spread over worker processes, shards of one run, reused per-file
// databases: the same result lines as the plain run.
#include <algorithm>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/progress.h"
#include "driver/workers.h"
#include "tests/driver/run_kestrel.h"
#include "tests/support/files.h"
#include "tests/support/gzip_file.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::RunResult;
using kestrel_test::run_kestrel;
using kestrel_test::with_prefix;

// Zinc fingers, cytochromes and a dehydrogenase; a two-residue file, one
// without any chain and an empty one.
const std::vector<std::string> kMixed = {"pdb/1ard.pdb",    "pdb/1znf.pdb",    "pdb/3znf.pdb",
                                         "pdb/d1cih__.pdb", "pdb/d1crj__.pdb", "pdb/1a5z_A.pdb",
                                         "pdb/tiny.pdb",    "pdb/odd01.pdb"};

// Replaces the number after each of the five timing labels by T, so that the outputs of two runs
// can be compared byte for byte. The label is captured as $1 and put back: "load time: 37" becomes
// "load time: T". A lost or additional timing line therefore still makes a comparison fail.
std::string masked(const std::string& text) {
  static const std::regex timing(
      "(sec_job_start|sec_result_send|processing_time_msec|load time|Total time \\(msec\\)): "
      "-?[0-9]+");
  return std::regex_replace(text, timing, "$1: T");
}

// Splits at newlines and drops them. A newline at the end adds no empty last line, and an empty
// text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test a directory of its own with the scratch directory, the structures and the query
// list, so tests may damage the inputs and look into the databases.
class Workers : public testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the directories of different tests apart. For a parameterised test the
    // name holds a slash, as in "EndTheRunWithoutOrphans/KilledWorker", so work_ is then two
    // levels deep and create_directories has to make the parents as well.
    work_ = fs::path(testing::TempDir()) /
            ("kestrel_workers_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Databases left in scratch by an earlier execution would otherwise still be there for the
    // --reuse-scratch runs to find.
    fs::remove_all(work_);
    fs::create_directories(work_ / "scratch");
    fs::create_directories(work_ / "pdb");
    // The tests change these files, so they work on copies. filename() drops the "pdb/" of the
    // list, as the copies lie directly in work_/pdb.
    for (const auto& f : kMixed)
      fs::copy_file(fs::path(KESTREL_TEST_DATA) / f, work_ / "pdb" / fs::path(f).filename());
    std::ofstream(work_ / "pdb" / "empty.pdb").close();
    // One query name per line, without the extension; the second is also shorter than its file
    // name, d1cih__.pdb.
    std::ofstream(work_ / "queries.txt") << "1ard\nd1cih\n";
  }
  // Puts the four positional arguments after the options: scratch directory, the pdb directory
  // twice, and the query list. The options come by value because the copy is extended and
  // returned.
  std::vector<std::string> args(std::vector<std::string> options) const {
    for (const char* a : {"scratch", "pdb", "pdb", "queries.txt"})
      options.push_back((work_ / a).string());
    return options;
  }
  RunResult run(const std::vector<std::string>& options, const std::string& name) {
    return run_kestrel(args(options), work_ / name);
  }
  fs::path work_;
};

TEST_F(Workers, SameLinesWithWorkersAndInShards) {
  // The run without options is the reference for the comparisons below.
  RunResult plain = run({}, "plain");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Two queries against the five others that have a chain.
  ASSERT_EQ(with_prefix(plain.lines, "Algo: 0").size(), 2u * 5u);
  RunResult four = run({"--jobs", "4"}, "four");
  ASSERT_EQ(four.status, 0) << four.err;
  // Every line, loader lines included, in the same order.
  EXPECT_EQ(masked(four.out), masked(plain.out));
  EXPECT_EQ(four.err, "");  // no progress display without a terminal

  std::string shards;
  // The shards run one after the other on the same scratch directory, and their outputs are joined
  // in the order 1, 2, 3.
  for (int k = 1; k <= 3; ++k) {
    RunResult shard =
        run({"--shard", std::to_string(k) + "/3", "-j", "2", "--reuse-scratch"}, "shard");
    ASSERT_EQ(shard.status, 0) << shard.err;
    shards += shard.out;
  }
  // The order is checked within one algorithm at a time, because shard outputs put end to end need
  // not follow the plain run's order across algorithms. Equal lists still rule out a lost, doubled
  // or swapped pair.
  for (const char* algo : {"Algo: 3", "Algo: 0", "Algo: 1"})
    EXPECT_EQ(with_prefix(lines_of(masked(shards)), algo),
              with_prefix(lines_of(masked(plain.out)), algo))
        << algo;
}

// The table without its time_ms column, the one figure that may differ.
std::vector<std::string> timeless_rows(const std::string& table) {
  std::vector<std::string> rows;
  for (const std::string& row : lines_of(table)) {
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
    // Index 15 is the sixteenth column. A row with fewer cells is left whole instead of erasing
    // past its end.
    if (cells.size() > 15) cells.erase(cells.begin() + 15);
    std::string joined;
    // Every cell gets a tab after it, the last one too. Both sides of a comparison are joined this
    // way, and the first column can still be cut off at the first tab.
    for (const std::string& cell : cells) joined += cell + "\t";
    rows.push_back(joined);
  }
  return rows;
}

TEST_F(Workers, TablesAndAlignmentsAreTheSameWithWorkersAndInShards) {
  // Each run writes its own pair of files, named after it, so that no run overwrites the tables
  // another is compared with.
  auto options = [&](const std::string& name) {
    return std::vector<std::string>{"--all-pairs",  "--usm-input", "contact-map",
                                    "--tsv",        (work_ / (name + ".tsv")).string(),
                                    "--alignments", (work_ / (name + ".aln")).string()};
  };
  RunResult plain = run(options("plain"), "plain");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The lambda is called on the spot, since --jobs has to be inserted in front of the options that
  // the helper returns.
  RunResult three = run([&] {
    auto o = options("three");
    o.insert(o.begin(), {"--jobs", "3"});
    return o;
  }(), "three");
  ASSERT_EQ(three.status, 0) << three.err;
  const std::string plain_table = support::read_file(work_ / "plain.tsv");
  EXPECT_EQ(timeless_rows(support::read_file(work_ / "three.tsv")), timeless_rows(plain_table));
  EXPECT_EQ(support::read_file(work_ / "three.aln"), support::read_file(work_ / "plain.aln"));

  // The rows of shards 1..3 one after the other, each without its header.
  std::vector<std::string> shards;
  for (int k = 1; k <= 3; ++k) {
    auto o = options("shard" + std::to_string(k));
    o.insert(o.begin(), {"--shard", std::to_string(k) + "/3", "--reuse-scratch"});
    RunResult shard = run(o, "shard");
    ASSERT_EQ(shard.status, 0) << shard.err;
    std::vector<std::string> rows =
        timeless_rows(support::read_file(work_ / ("shard" + std::to_string(k) + ".tsv")));
    // Skips the header row. This needs the table to have at least one row, or begin() + 1 would
    // lie past the end.
    shards.insert(shards.end(), rows.begin() + 1, rows.end());
  }
  std::vector<std::string> expected = timeless_rows(plain_table);
  expected.erase(expected.begin());
  // Sorts by the first column and nothing else. Shards joined as A1 B1 A2 B2 become A1 A2 B1 B2,
  // the order of a table grouped by method. The sort must be stable: the order of rows within a
  // method is part of what is compared, and an unstable sort could change it.
  auto by_method = [](std::vector<std::string> rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return a.substr(0, a.find('\t')) < b.substr(0, b.find('\t'));
    });
    return rows;
  };
  EXPECT_EQ(by_method(shards), by_method(expected));
}

// A broken file is met by CE's, TM-align's and USM's workers: it is still
// reported once, as by a single process.
TEST_F(Workers, AFileProblemIsReportedOnceWhicheverWorkerMeetsIt) {
  // Half of the packed file keeps the gzip header but lacks the end of the stream, so the damage
  // shows up only when the data runs out during unpacking.
  const std::string packed = support::gzipped(support::read_file(work_ / "pdb" / "1ard.pdb"));
  support::write_file(work_ / "pdb" / "cut.pdb.gz", packed.substr(0, packed.size() / 2));
  const std::string message =
      "kestrel: " + (work_ / "pdb" / "cut.pdb.gz").string() + ": the gzip stream is truncated\n";
  // One job gives the single-process behaviour, three let several workers come across the same
  // file. In both cases the run goes on and ends with status 0.
  for (const char* jobs : {"1", "3"}) {
    RunResult r = run({"--jobs", jobs}, std::string("jobs") + jobs);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t count = 0;
    // Counts the occurrences of the whole message, file name and newline included, so warnings
    // about other files do not disturb the count.
    for (size_t at = r.err.find(message); at != std::string::npos; at = r.err.find(message, at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << jobs << " jobs:\n" << r.err;
  }
}

TEST_F(Workers, ReusedDatabaseIsKeptUntilItsSourceChanges) {
  // A rebuilt database directory loses whatever was put in it.
  auto mark = [&](const char* file) { std::ofstream(work_ / "scratch" / file / "mark").close(); };
  auto kept = [&](const char* file) { return fs::exists(work_ / "scratch" / file / "mark"); };
  ASSERT_EQ(run({}, "plain").status, 0);
  // The stamp is written only under --reuse-scratch, so a plain run leaves a database without one.
  EXPECT_FALSE(fs::exists(work_ / "scratch" / "1ard.pdb" / "source.stamp"));
  ASSERT_EQ(run({"--reuse-scratch"}, "first").status, 0);
  EXPECT_TRUE(fs::exists(work_ / "scratch" / "1ard.pdb" / "source.stamp"));
  // The marks go in after the stamped databases exist. Whether they survive the next run tells
  // which directories were rebuilt.
  mark("1ard.pdb");
  mark("1znf.pdb");

  // Same size, new content: the hash tells.
  std::string text = support::read_file(work_ / "pdb" / "1ard.pdb");
  // Flips the lowest bit of one character, which leaves the length alone. A digit stays a digit:
  // '4' (0x34) becomes '5' (0x35).
  text[text.find("ATOM") + 40] ^= 1;
  std::ofstream(work_ / "pdb" / "1ard.pdb", std::ios::binary) << text;
  RunResult again = run({"--reuse-scratch", "-j", "3"}, "again");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(kept("1ard.pdb"));
  EXPECT_TRUE(kept("1znf.pdb"));
  RunResult plain = run({}, "plain2");
  // The run that kept some databases must score the changed file just as a run that rebuilds them
  // does.
  EXPECT_EQ(with_prefix(lines_of(masked(again.out)), "Algo"),
            with_prefix(lines_of(masked(plain.out)), "Algo"));
  EXPECT_FALSE(kept("1znf.pdb"));  // without the option everything is rebuilt
}

// Reads the child list that Linux keeps for the main thread of a process. If the process is gone
// the file cannot be opened and the result is empty, the same as for a process without children.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                   "/children");
  std::vector<pid_t> pids;
  for (pid_t c; in >> c;) pids.push_back(c);
  return pids;
}

struct Stop {
  // Becomes the last part of the test name, so it must be unique and made of characters that
  // GoogleTest accepts in names.
  const char* what;
  bool kill_worker;  // else the run itself gets SIGTERM
};

class WorkerFaults : public Workers, public testing::WithParamInterface<Stop> {};

TEST_P(WorkerFaults, EndTheRunWithoutOrphans) {
  const fs::path out = work_ / "out", err = work_ / "err";
  // Returns while the run is still going, unlike run(), so this test has to wait for the process
  // itself.
  const pid_t pid = kestrel_test::start_kestrel(args({"-j", "2"}), out.string(), err.string());
  ASSERT_GT(pid, 0);

  // Catch the run with its workers alive: stopped, they can neither finish
  // nor be handed more.
  std::vector<pid_t> workers;
  // Gives up after 20000 tries. With 200 microseconds of sleep in a try without children, that is
  // at least 4 seconds for a run that never shows one.
  for (int tries = 0; tries < 20000 && workers.empty(); ++tries) {
    if (!children_of(pid).empty()) {
      kill(pid, SIGSTOP);
      // The list is read again after the stop, because a worker seen a moment earlier may have
      // ended in between. If none is left, the run is continued and the search goes on.
      workers = children_of(pid);
      if (workers.empty()) kill(pid, SIGCONT);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_FALSE(workers.empty()) << "the run ended before any worker was seen";
  if (GetParam().kill_worker) {
    // The worker is killed while its parent is stopped, so the parent finds it dead when it wakes
    // up.
    kill(workers.front(), SIGKILL);
    kill(pid, SIGCONT);
  } else {
    // A stopped process does not act on SIGTERM until it is continued.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
  }
  int status = 0;
  // The run is reaped before its files are read and its workers are looked for, so its output is
  // final by then.
  waitpid(pid, &status, 0);
  const std::string text = support::read_file(out), message = support::read_file(err);
  if (GetParam().kill_worker) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(std::regex_search(
        message, std::regex("^kestrel: .+: its worker was killed by signal 9 \\(Killed\\)\n$")))
        << message;
  } else {
    // The run has to die of the signal itself and not turn it into an exit code, so that its
    // caller can see what ended it.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a line cut short";
  // Signal 0 delivers nothing and only asks whether the process exists. A dead worker that nobody
  // has reaped still counts as existing, so this also checks that none is left as a zombie.
  for (pid_t w : workers) EXPECT_NE(kill(w, 0), 0) << "worker " << w << " outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Faults, WorkerFaults,
                         testing::Values(Stop{"KilledWorker", true}, Stop{"TerminatedRun", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Workers, WrongOptionsPrintTheUsage) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {{"--jobs", "-1"}, "--jobs: expected a number of workers >= 0, got -1"},
      {{"-j", "two"}, "--jobs: expected a number of workers >= 0, got two"},
      {{"--shard", "0/3"}, "--shard: expected K/N with 1 <= K <= N, got 0/3"},
      {{"--shard", "4/3"}, "--shard: expected K/N with 1 <= K <= N, got 4/3"},
      {{"--shard", "x"}, "--shard: expected K/N with 1 <= K <= N, got x"},
      {{"--workers", "2"}, "not expected"},
  };
  for (const Case& c : cases) {
    // Status 2 sets a wrong command line apart from a run that failed, which ends with 1. The
    // short form -j is reported under its long name, and --jobs 0 is valid, as the ">= 0" in the
    // message says.
    RunResult r = run(c.options, "wrong");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(std::string("kestrel: ")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: kestrel [OPTIONS] SCRATCH_DIR"), std::string::npos) << r.err;
  }
  RunResult help = run_kestrel({"--help"}, work_ / "help");
  for (const char* option : {"-j,--jobs N", "--shard K/N", "--reuse-scratch"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(Workers, ProgressOnATerminalOnly) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // The other side of the pair cannot be opened by name until grantpt and unlockpt have been
  // called.
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string out = (work_ / "out").string();
  // Only the error output goes to the terminal. The results go to a file, where they can be
  // compared with the plain run.
  const pid_t pid = kestrel_test::start_kestrel(args({"-j", "2"}), out, ptsname(terminal));
  std::string shown;
  char buffer[4096];
  for (;;) {
    // Read while it runs, so that a full terminal never holds it up; EIO
    // once the run has closed its end.
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("TM-align pairs: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[K"), std::string::npos);  // erased at the end of a phase
  RunResult plain = run({}, "plain");
  EXPECT_EQ(masked(support::read_file(out)), masked(plain.out));
}

TEST(WorkerCount, ZeroMeansEveryCoreOfTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // Zero takes the cores this process may run on, not those of the machine: bound to two cores, it
  // gives 2. A positive number is taken as it is.
  EXPECT_EQ(worker_count(0), CPU_COUNT(&set));
  EXPECT_EQ(worker_count(1), 1);
  EXPECT_EQ(worker_count(6), 6);
}

TEST(ProgressLine, PhaseCountRateAndTimeLeft) {
  // With nothing done there is no rate to divide by, so the line stops after the count.
  EXPECT_EQ(Progress::line("TM-align pairs", 0, 150, 0.0), "TM-align pairs: 0/150");
  // 12 pairs in 4.0 s are 3.0/s, and the remaining 138 at that rate take 46 s.
  EXPECT_EQ(Progress::line("TM-align pairs", 12, 150, 4.0),
            "TM-align pairs: 12/150, 3.0/s, 46 s left");
  EXPECT_EQ(Progress::line("CE pairs", 150, 150, 10.0), "CE pairs: 150/150, 15.0/s, 0 s left");
}

}  // namespace
