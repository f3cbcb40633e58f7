// End-to-end runs of the kestrel program on small real datasets.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/driver/run_kestrel.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::RunResult;
using kestrel_test::run_kestrel;
using kestrel_test::with_prefix;

// Runs the built kestrel program on a few structure files copied into a temporary directory and
// checks its exit status, output and error text. The fixture's helpers write the dataset and query
// list under one work directory, whose paths then go to the program as scratch directory, dataset,
// USM directory and query list, in that order. Output lines are picked by prefix and matched by
// pattern, since clock values differ between runs. Phase lines are compared with durations masked,
// so one expected list serves runs with and without results.
class KestrelRun : public testing::Test {
 protected:
  void SetUp() override {
    work_ = tmp_.path();
    fs::create_directories(work_ / "scratch");
  }
  // The copy throws if the target already exists, so a test can ask for a given file only once;
  // the directory itself may exist already.
  fs::path dataset(const std::vector<std::string>& files) {
    fs::path dir = work_ / "pdb";
    fs::create_directories(dir);
    for (const auto& f : files) fs::copy_file(fs::path(KESTREL_TEST_DATA) / "pdb" / f, dir / f);
    return dir;
  }
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // path is returned. A second call in one test replaces the earlier list.
  fs::path queries(const std::string& text) {
    std::ofstream(work_ / "queries.txt", std::ios::binary) << text;
    return work_ / "queries.txt";
  }
  support::TempDir tmp_;
  fs::path work_;
};

// Phase and timing lines in their order, with the durations masked.
std::vector<std::string> phases(const std::vector<std::string>& lines) {
  // The group keeps the label and the number after it is dropped, so "CE data load time: 12"
  // becomes "CE data load time: N". Result lines end in "idle_time_msec: 0", which fits neither
  // label form, so they are not taken for timings.
  static const std::regex timing("^(.*(time: |\\(msec\\): ))-?[0-9]+$");
  static const std::vector<std::string> fixed = {
      "reading params", "loaded query names", "loading CE data", "loading TMalign data",
      "loading USM data", "loading data for USM", "done loading data for USM",
      "calculating pairwise distances", "done calculating pairwise distances"};
  // Lines that are neither timings nor in the fixed list, such as db_tmp_path and the results, are
  // dropped; the rest keep their order.
  std::vector<std::string> out;
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, timing))
      out.push_back(m[1].str() + "N");
    else if (std::find(fixed.begin(), fixed.end(), l) != fixed.end())
      out.push_back(l);
  }
  return out;
}

// Compared as a whole vector, so a missing, repeated or reordered phase fails. The totals come in
// the order USM, TMalign, CE, the reverse of the loading order.
const std::vector<std::string> kPhases = {
    "reading params", "loaded query names", "loading CE data", "CE data load time: N",
    "loading TMalign data", "TMalign data load time: N", "loading USM data",
    "loading data for USM", "done loading data for USM", "USM data load time: N",
    "calculating pairwise distances", "done calculating pairwise distances",
    "USM Total time (msec): N", "TMalign Total time (msec): N", "CE Total time (msec): N"};

// The query "1sp" is enough to select 1sp1.pdb. Two queries against the two remaining structures
// give four pairs for each method.
TEST_F(KestrelRun, QueriesAgainstOthersByAllThreeMethods) {
  fs::path pdb = dataset({"1ard.pdb", "1sp1.pdb", "1znf.pdb", "3znf.pdb"});
  RunResult run = run_kestrel({(work_ / "scratch").string(), pdb.string() + "/", pdb.string() + "/",
                         queries("1ard\n1sp\n").string()},
                        work_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(phases(run.lines), kPhases);
  // Checked by position, because phases() leaves this line out.
  EXPECT_EQ(run.lines[1], "db_tmp_path: " + (work_ / "scratch").string());

  // Groups 2 and 3 are the names, 7 and 8 the TM scores, 9 and 10 the start and send times; a new
  // group placed before these shifts the indexes used below.
  const std::regex result(
      "^Algo: ([01]), Protein1: (\\S+), Protein2: (\\S+), len1: (\\d+), len2: (\\d+), "
      "Rmsd: (\\d+\\.\\d\\d)A, TM1: (-?\\d+\\.\\d\\d), TM2: (-?\\d+\\.\\d\\d), id: 0, "
      "sec_job_start: (\\d+), sec_result_send: (\\d+), processing_time_msec: (\\d+), "
      "data_collect_time_msec: 0, idle_time_msec: 0$");
  for (const std::string algo : {"0", "1"}) {
    std::vector<std::string> lines = with_prefix(run.lines, "Algo: " + algo + ",");
    ASSERT_EQ(lines.size(), 4u) << run.out;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& l : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, result)) << l;
      pairs.emplace_back(m[2].str(), m[3].str());
      // Method 1 reports no TM scores and prints -1.00 in both places.
      if (algo == "1") {
        EXPECT_EQ(m[7].str(), "-1.00");
        EXPECT_EQ(m[8].str(), "-1.00");
      }
      // Equal times are accepted, as a short job can start and finish within one clock unit.
      EXPECT_LE(std::stol(m[9].str()), std::stol(m[10].str()));
    }
    // Query-major, both loops in listing order: the same order for both methods.
    for (const auto& [q, other] : pairs) {
      // rfind at position 0 tests for a prefix; what follows the colon after the file name is left
      // open.
      EXPECT_TRUE(q.rfind("1ard.pdb:", 0) == 0 || q.rfind("1sp1.pdb:", 0) == 0) << q;
      EXPECT_TRUE(other.rfind("1znf.pdb:", 0) == 0 || other.rfind("3znf.pdb:", 0) == 0) << other;
    }
  }
  // One line for each of the four pairs, though methods 0 and 1 both report on them.
  EXPECT_EQ(with_prefix(run.lines, "do alignment").size(), 4u);

  std::vector<std::string> usm = with_prefix(run.lines, "Algo: 3,");
  ASSERT_EQ(usm.size(), 4u);
  // USM lines carry the bare file name without a colon part, and -1 for the scores, the id and the
  // last two timings. The value may have an exponent, as in 1e-05.
  const std::regex usm_line(
      "^Algo: 3, Protein1: (1ard|1sp1)\\.pdb, Protein2: (1znf|3znf)\\.pdb, len1: \\d+, "
      "len2: \\d+, USM: [0-9.e+-]+, TM1: -1, TM2: -1, id: -1, sec_job_start: \\d+, "
      "sec_result_send: \\d+, processing_time_msec: \\d+, data_collect_time_msec: -1, "
      "idle_time_msec: -1$");
  for (const auto& l : usm) EXPECT_TRUE(std::regex_match(l, usm_line)) << l;
}

// The second line of the list is empty and selects everything. With no structure left on the other
// side there are no pairs, yet the run succeeds and prints all its phases.
TEST_F(KestrelRun, EmptyQueryLineMakesEveryStructureAQuery) {
  fs::path pdb = dataset({"1ard.pdb", "1znf.pdb"});
  RunResult run = run_kestrel({(work_ / "scratch").string(), pdb.string(), pdb.string(),
                         queries("1ard\n\n").string()},
                        work_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(phases(run.lines), kPhases);
  EXPECT_TRUE(with_prefix(run.lines, "Algo: ").empty()) << run.out;
}

// A query list that cannot be found does not fail the run: it ends with status 0, full phases and
// no results.
TEST_F(KestrelRun, MissingQueryListAndSlashlessDirectories) {
  fs::path pdb = dataset({"1ard.pdb", "1znf.pdb"});
  RunResult run = run_kestrel({(work_ / "scratch").string(), pdb.string(), pdb.string(),
                         (work_ / "no such list").string()},
                        work_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(phases(run.lines), kPhases);
  EXPECT_TRUE(with_prefix(run.lines, "Algo: ").empty());

  // Without the trailing slash the USM files are still found.
  RunResult with_query = run_kestrel({(work_ / "scratch").string(), pdb.string(), pdb.string(),
                                queries("1ard").string()},
                               work_);
  ASSERT_EQ(with_query.status, 0) << with_query.err;
  std::vector<std::string> usm = with_prefix(with_query.lines, "Algo: 3,");
  ASSERT_EQ(usm.size(), 1u);
  // A length such as 10 prints as "len1: 10" and does not contain this text, so only a length
  // starting with 0 fails.
  EXPECT_EQ(usm[0].find("len1: 0"), std::string::npos) << usm[0];
  EXPECT_EQ(with_prefix(with_query.lines, "Algo: 0,").size(), 1u);
  EXPECT_EQ(with_prefix(with_query.lines, "Algo: 1,").size(), 1u);
}

TEST_F(KestrelRun, EmptyDatasetPrintsOnlyPhases) {
  fs::create_directories(work_ / "empty");
  RunResult run = run_kestrel({(work_ / "scratch").string(), (work_ / "empty").string(),
                         (work_ / "empty").string(), queries("x\n").string()},
                        work_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(phases(run.lines), kPhases);
}

// Status 2 means a wrong command line, with the usage on standard error and nothing on standard
// output; 0 goes with help and version; 1 means a well-formed command whose run failed.
TEST_F(KestrelRun, CommandLineErrors) {
  RunResult usage = run_kestrel({"a", "b"}, work_);
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: kestrel [OPTIONS] SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n"), std::string::npos);
  EXPECT_EQ(usage.out, "");

  RunResult help = run_kestrel({"--help"}, work_);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestrel [OPTIONS] SCRATCH_DIR DATASET_DIR USM_DIR QUERY_LIST\n", 0), 0u);

  RunResult version = run_kestrel({"--version"}, work_);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kestrel ", 0), 0u);

  RunResult missing = run_kestrel({(work_ / "scratch").string(), (work_ / "nowhere").string(),
                             (work_ / "nowhere").string(), queries("x\n").string()},
                            work_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find((work_ / "nowhere").string()), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

// A shell would split or expand this name, so it must come back unchanged in the result line. The
// USM directory differs from the dataset here, and the Algo 3 names come from the former.
TEST_F(KestrelRun, OddFileNamesAndBinaryFilesInTheUsmDirectory) {
  fs::path pdb = dataset({"1ard.pdb", "1znf.pdb"});
  fs::path usm = work_ / "usm";
  fs::create_directories(usm);
  const std::string odd = "it's $HOME; a \"b\" `c`.pdb";
  fs::copy_file(pdb / "1ard.pdb", usm / odd);
  // The explicit length keeps the zero bytes; without it the string would end at the first one and
  // the file would be empty. Ten counts nine written bytes and the literal's own terminating zero.
  std::ofstream(usm / "binary.bin", std::ios::binary) << std::string("\0\x01\xff\x7f  \0zz", 10);
  RunResult run = run_kestrel({(work_ / "scratch").string(), pdb.string(), usm.string(),
                         queries("it's").string()},
                        work_);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = with_prefix(run.lines, "Algo: 3,");
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind("Algo: 3, Protein1: " + odd + ", Protein2: binary.bin, len1: ", 0), 0u)
      << lines[0];
}

}  // namespace
