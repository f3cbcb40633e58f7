// End-to-end runs of the two USM inputs: the option's command line, the
// contact-map run on real files with files that have no map, and the
// unchanged text run.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/driver/run_kestrel.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::RunResult;
using kestrel_test::run_kestrel;
using support::read_file;
using kestrel_test::with_prefix;

// Runs kestrel with 1ard as the only query and checks the USM results for text input and for
// contact-map input. The fixture builds a fresh directory tree named after the test, and args()
// puts the options under test before the fixed positional arguments. usm_results() then cuts the
// clock fields, so that the results of separate runs can be compared as plain strings.
class UsmInputRun : public testing::Test {
 protected:
  void SetUp() override {
    work_ = fs::path(testing::TempDir()) /
            ("usm_input_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The parent directory can outlive a test run, and copy_file below throws on an existing
    // target, so leftovers must go first.
    fs::remove_all(work_);
    fs::create_directories(work_ / "scratch");
    fs::create_directories(work_ / "pdb");
    for (const char* f : {"1ard.pdb", "1sp1.pdb", "1znf.pdb"})
      fs::copy_file(fs::path(KESTREL_TEST_DATA) / "pdb" / f, work_ / "pdb" / f);
    std::ofstream(work_ / "queries.txt") << "1ard\n";
  }
  // The four positional arguments, after the given options.
  std::vector<std::string> args(std::vector<std::string> options) {
    // The order is the program's positional order; pdb appears twice because it serves as both
    // dataset and USM directory.
    for (const char* a : {"scratch", "pdb", "pdb", "queries.txt"})
      options.push_back((work_ / a).string());
    return options;
  }
  fs::path work_;
};

// USM result lines without their clock fields.
std::vector<std::string> usm_results(const RunResult& run) {
  static const std::regex clock(", sec_job_start: .*");
  std::vector<std::string> out;
  for (const std::string& line : with_prefix(run.lines, "Algo: 3,"))
    out.push_back(std::regex_replace(line, clock, ""));
  return out;
}

TEST_F(UsmInputRun, CommandLine) {
  RunResult help = run_kestrel({"--help"}, work_);
  EXPECT_NE(help.out.find("--usm-input"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--write-contact-maps"), std::string::npos) << help.out;

  // An unknown value, an option followed directly by the scratch path instead of a value, and map
  // writing without contact-map input, whether the input is left out or given as text.
  const std::vector<std::vector<std::string>> wrong = {
      {"--usm-input", "contactmap"},
      {"--usm-input"},
      {"--write-contact-maps", (work_ / "maps").string()},
      {"--usm-input", "text", "--write-contact-maps", (work_ / "maps").string()},
  };
  for (const auto& options : wrong) {
    RunResult run = run_kestrel(args(options), work_);
    EXPECT_EQ(run.status, 2) << options[0];
    EXPECT_NE(run.err.find("usage: kestrel"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A rejected command line must leave no output directory behind.
  EXPECT_FALSE(fs::exists(work_ / "maps"));
}

TEST_F(UsmInputRun, TextIsTheDefault) {
  RunResult plain = run_kestrel(args({}), work_);
  RunResult text = run_kestrel(args({"--usm-input", "text"}), work_);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(text.status, 0) << text.err;
  // One query against two others gives two lines; the count also keeps two empty lists from
  // passing as equal.
  EXPECT_EQ(usm_results(plain).size(), 2u);
  EXPECT_EQ(usm_results(plain), usm_results(text));
  EXPECT_EQ(plain.err, text.err);
}

// Two files without a CA atom join the three structures, so the one query meets four others.
TEST_F(UsmInputRun, ContactMapsOfRealAndMaplessFiles) {
  std::ofstream(work_ / "pdb" / "empty.pdb").close();
  std::ofstream(work_ / "pdb" / "readme.txt") << "not a structure\n";
  RunResult run = run_kestrel(
      args({"--usm-input", "contact-map", "--write-contact-maps", (work_ / "maps").string()}),
      work_);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = usm_results(run);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  static const std::regex line(
      "Algo: 3, Protein1: 1ard.pdb, Protein2: ([^,]+), len1: 29, len2: ([0-9]+), USM: ([^,]+), "
      "TM1: -1, TM2: -1, id: -1");
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    const bool mapless = m[1] == "empty.pdb" || m[1] == "readme.txt";
    // Holds in both directions: len2 is 0 for the two added files and must not be 0 for a real
    // structure.
    EXPECT_EQ(m[2] == "0", mapless) << l;
    if (mapless) {
      // A file without a map gets the value 1, compared as text, while real structures must stay
      // below it.
      EXPECT_EQ(m[3], "1") << l;
    } else {
      EXPECT_LT(std::stod(m[3]), 1.0) << l;
    }
  }
  // Such files are reported on standard error, but the run still ends with status 0.
  for (const char* f : {"empty.pdb", "readme.txt"})
    EXPECT_NE(run.err.find("kestrel: " + (work_ / "pdb" / f).string() + ": no CA atom"),
              std::string::npos)
        << run.err;
  const std::string map = read_file(work_ / "maps" / "1ard.pdb.cmap");
  // The map has 29 lines, the same number as len1 of 1ard in the results.
  EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 29);
  // A map file is written even for a file that has no CA atom.
  EXPECT_TRUE(fs::exists(work_ / "maps" / "readme.txt.cmap"));
}

}  // namespace
