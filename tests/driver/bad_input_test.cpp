// End-to-end runs on datasets that mix good structure files with bad ones:
// the bad files are reported and left out, the good pairs keep their lines,
// and the run still ends with status 0.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "db/files.h"
#include "tests/driver/run_kestrel.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::result_line;
using kestrel_test::results;
using kestrel_test::Results;
using kestrel_test::kPdb;
using kestrel_test::RunResult;
using kestrel_test::run_kestrel;
using kestrel_test::with_prefix;

// A name the shell would split, quote, expand and end a command at, and that
// printf would take for conversions.
const std::string kOddName = "a b'c\"$d;e\nf%s%n.pdb";


std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One polyalanine chain of N, CA and C atoms on a helix with 1.45 A between
// consecutive atoms, so that every residue is linked to the next one.
std::string long_chain(int residues) {
  const double radius = 10.0, rise = 0.5;
  const double step = 2 * std::asin(std::sqrt(1.45 * 1.45 - rise * rise) / (2 * radius));
  const char* const atoms[] = {" N  ", " CA ", " C  "};
  std::string text;
  char line[100];
  for (int k = 0; k < 3 * residues; ++k) {
    std::snprintf(line, sizeof line, "ATOM  %5d %s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n",
                  (k + 1) % 100000, atoms[k % 3], k / 3 + 1, radius * std::cos(step * k),
                  radius * std::sin(step * k), rise * k);
    text += line;
  }
  return text + "END\n";
}

std::string waters(int count) {
  std::string text;
  char line[100];
  for (int k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line,
                  "HETATM%5d  O   HOH A%4d    %8.3f%8.3f%8.3f  1.00  0.00           O\n", k + 1,
                  101 + k, 3.0 * k, 1.0, 2.0);
    text += line;
  }
  return text + "END\n";
}

// Every line padded with blanks to 198 characters and ended with CR LF.
std::string long_crlf_lines(const std::string& text) {
  std::string out;
  for (std::string line : split_lines(text)) {
    line.resize(198, ' ');
    out += line + "\r\n";
  }
  return out;
}

// The lines of the first count residues.
std::string first_residues(const std::string& text, int count) {
  std::string out;
  for (const std::string& line : split_lines(text))
    if (line.compare(0, 4, "ATOM") == 0 && line.size() >= 26 &&
        std::stoi(line.substr(22, 4)) <= count)
      out += line + "\n";
  return out;
}

// CA atoms of complete ATOM lines, as both readers count them.
int ca_lines(const std::string& text) {
  int count = 0;
  for (const std::string& line : split_lines(text))
    if (line.size() >= 55 && line.compare(0, 4, "ATOM") == 0 && line.compare(12, 4, " CA ") == 0)
      ++count;
  return count;
}

// Protein2 of the lines of one method, in output order.
std::vector<std::string> others_in_order(const std::string& out, int algo) {
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), result_line());
       it != std::sregex_iterator(); ++it)
    if (std::stoi((*it)[1].str()) == algo) names.push_back((*it)[3].str());
  return names;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The second names of the lines of one method whose first name is query.
std::set<std::string> partners(const Results& found, int algo, const std::string& query) {
  std::set<std::string> names;
  for (const auto& [key, rest] : found)
    if (std::get<0>(key) == algo && std::get<1>(key) == query) names.insert(std::get<2>(key));
  return names;
}

class BadInput : public testing::Test {
 protected:
  void SetUp() override { work_ = tmp_.path(); }
  fs::path queries(const std::string& text) {
    support::write_file(work_ / "queries.txt", text);
    return work_ / "queries.txt";
  }
  // Runs with the dataset directory doubling as the USM directory.
  RunResult run(const fs::path& scratch, const fs::path& data, const fs::path& query_list) {
    fs::create_directories(scratch);
    return run_kestrel({scratch.string(), data.string() + "/", data.string() + "/",
                        query_list.string()},
                       work_);
  }
  support::TempDir tmp_;
  fs::path work_;
};

TEST_F(BadInput, GoodPairsSurviveAMixedDataset) {
  const bool root = geteuid() == 0;
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* good : {"1ard.pdb", "1znf.pdb", "3znf.pdb"})
    fs::copy_file(kPdb / good, data / good);
  const std::string znf = support::read_file(kPdb / "1znf.pdb");
  const std::string sp1 = support::read_file(kPdb / "1sp1.pdb");
  const std::string truncated = sp1.substr(0, sp1.size() / 3);
  ASSERT_NE(truncated.back(), '\n');
  support::write_file(data / "truncated.pdb", truncated);
  support::write_file(data / "long6000.pdb", long_chain(6000));
  support::write_file(data / "longcrlf.pdb", long_crlf_lines(znf));
  fs::copy_file(kPdb / "3znf.pdb", data / kOddName);
  support::write_file(data / "empty.pdb", "");
  support::write_file(data / "binary.pdb", std::string("\x7f" "ELF\0\0\x01\xff\n\r\0ATOM  \x80\x81", 18) +
                                      std::string(3000, '\0'));
  support::write_file(data / "waters.pdb", waters(12));
  // The loader reads HETATM records, TM-align's reader does not.
  support::write_file(data / "hetatm.pdb", std::regex_replace(znf, std::regex("(^|\n)ATOM  "), "$1HETATM"));
  support::write_file(data / "two.pdb", first_residues(znf, 2));
  fs::create_directories(data / "subdir");
  fs::create_symlink(work_ / "nowhere.pdb", data / "dangling.pdb");
  fs::copy_file(kPdb / "1sp1.pdb", data / "unreadable.pdb");
  fs::permissions(data / "unreadable.pdb", fs::perms::none);

  RunResult result = run(work_ / "scratch", data, queries("1ard\n"));
  ASSERT_EQ(result.status, 0) << result.err;

  std::vector<std::string> not_found = {"empty.pdb", "binary.pdb", "waters.pdb", "subdir",
                                        "dangling.pdb"};
  // Root reads the file whatever its mode: then it is one more good file.
  if (!root) not_found.push_back("unreadable.pdb");
  for (const std::string& name : not_found)
    EXPECT_EQ(count_of(result.out, "\nChain " + name + " not found\n"), 1u) << name;
  EXPECT_EQ(with_prefix(result.lines, "Chain ").size(), not_found.size()) << result.out;
  EXPECT_NE(result.err.find(data.string() + "/dangling.pdb: No such file or directory\n"),
            std::string::npos)
      << result.err;

  Results found = results(result.out);
  std::set<std::string> structures = {"1znf.pdb:E",      "3znf.pdb:G",      "longcrlf.pdb:E",
                                      kOddName + ":G",   "truncated.pdb:L", "long6000.pdb:A",
                                      "two.pdb:E"};
  if (root) structures.insert("unreadable.pdb:L");
  // TM-align reads no CA atom of HETATM records: that file takes no part.
  EXPECT_EQ(partners(found, 0, "1ard.pdb:D"), structures);
  structures.insert("hetatm.pdb:E");
  EXPECT_EQ(partners(found, 1, "1ard.pdb:D"), structures);

  // Both methods walk the structures in directory-listing order, bad files
  // left out.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(data)) {
    std::string file = entry.path().filename().string();
    for (const std::string& s : structures)
      if (s.rfind(file + ":", 0) == 0) listed.push_back(s);
  }
  EXPECT_EQ(others_in_order(result.out, 1), listed);
  listed.erase(std::find(listed.begin(), listed.end(), "hetatm.pdb:E"));
  EXPECT_EQ(others_in_order(result.out, 0), listed);

  // USM reads every entry of its directory that is or links to a regular
  // file, readable or not; the subdirectory is reported and left out.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().filename() != "1ard.pdb" && entry.path().filename() != "subdir")
      files.insert(entry.path().filename().string());
  EXPECT_EQ(partners(found, 3, "1ard.pdb"), files);
  EXPECT_EQ(found.size(), 2 * structures.size() - 1 + files.size()) << result.out;
  // Once by CE's loading, once by USM's.
  EXPECT_EQ(count_of(result.err, "kestrel: " + data.string() +
                                     "/subdir: a directory, not a regular file; skipped\n"),
            2u)
      << result.err;

  // The line of the query 1ard against another structure.
  auto line = [&](int algo, const std::string& other) {
    return found[{algo, "1ard.pdb:D", other}];
  };
  for (int algo : {0, 1}) {
    SCOPED_TRACE(algo);
    // Long lines and CR LF ends change nothing; neither does the odd name.
    EXPECT_EQ(line(algo, "longcrlf.pdb:E"), line(algo, "1znf.pdb:E"));
    EXPECT_EQ(line(algo, kOddName + ":G"), line(algo, "3znf.pdb:G"));
    if (root) {
      EXPECT_NE(line(algo, "unreadable.pdb:L").find("len2: 29,"), std::string::npos);
    }
    std::string cut = "len2: " + std::to_string(ca_lines(truncated)) + ",";
    EXPECT_NE(line(algo, "truncated.pdb:L").find(cut), std::string::npos)
        << line(algo, "truncated.pdb:L");
  }
  // TM-align keeps 5000 residues of a structure; CE all of its chain.
  EXPECT_EQ(line(0, "long6000.pdb:A").rfind("len1: 29, len2: 5000, ", 0), 0u)
      << line(0, "long6000.pdb:A");
  EXPECT_EQ(line(1, "long6000.pdb:A").rfind("len1: 29, len2: 6000, ", 0), 0u)
      << line(1, "long6000.pdb:A");
  // Fewer than three CA atoms for TM-align: the pair is printed with zero scores.
  EXPECT_EQ(line(0, "two.pdb:E"), "len1: 29, len2: 2, Rmsd: 0.00A, TM1: 0.00, TM2: 0.00, id: 0");
  EXPECT_EQ(line(1, "hetatm.pdb:E"), line(1, "1znf.pdb:E"));
  // Too short for one fragment: CE finds no path.
  EXPECT_EQ(line(1, "two.pdb:E"), "len1: 29, len2: 2, Rmsd: 0.00A, TM1: -1.00, TM2: -1.00, id: 0");

  auto usm = [&](const std::string& other) { return found[{3, "1ard.pdb", other}]; };
  EXPECT_EQ(usm("longcrlf.pdb"), usm("1znf.pdb"));
  EXPECT_EQ(usm(kOddName), usm("3znf.pdb"));
  std::vector<std::string> unread = {"empty.pdb", "dangling.pdb"};
  if (!root) unread.push_back("unreadable.pdb");
  for (const std::string& name : unread)
    EXPECT_NE(usm(name).find(", len2: 0, "), std::string::npos) << name << ": " << usm(name);
  EXPECT_EQ(usm("binary.pdb").find(", len2: 0, "), std::string::npos);
}

TEST_F(BadInput, QueryListsThatMatchNothingOrEverything) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb", "3znf.pdb"})
    fs::copy_file(kPdb / file, data / file);
  struct Case {
    const char* what;
    std::string list;
    size_t lines_per_method;
  };
  const Case cases[] = {
      {"plain lines", "1ard\n3znf\n", 2},
      {"last line without its end", "1ard", 2},
      // The carriage return stays part of the name, which then matches nothing.
      {"CR LF ends", "1ard\r\n3znf\r\n", 0},
      {"a trailing blank", "1ard \n", 0},
      // The empty name is a prefix of every name: all are queries.
      {"an empty line", "1ard\n\n3znf\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult result = run(work_ / "scratch", data, queries(c.list));
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* algo : {"Algo: 0,", "Algo: 1,", "Algo: 3,"})
      EXPECT_EQ(with_prefix(result.lines, algo).size(), c.lines_per_method) << algo << result.out;
  }
}

TEST_F(BadInput, LongScratchAndDatasetPaths) {
  fs::path deep = work_ / std::string(120, 'x') / std::string(120, 'y');
  fs::path data = deep / "data";
  fs::create_directories(data);
  fs::path short_data = work_ / "data";
  fs::create_directories(short_data);
  for (const char* file : {"1ard.pdb", "1znf.pdb", "3znf.pdb"}) {
    fs::copy_file(kPdb / file, data / file);
    fs::copy_file(kPdb / file, short_data / file);
  }
  fs::path scratch = deep / "scratch";
  ASSERT_GT(scratch.string().size(), 250u);

  RunResult far = run(scratch, data, queries("1ard\n"));
  ASSERT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(far.err, "");
  EXPECT_TRUE(fs::exists(scratch / "1znf.pdb" / "folio_log"));
  RunResult near = run(work_ / "scratch", short_data, queries("1ard\n"));
  ASSERT_EQ(near.status, 0) << near.err;
  Results found = results(far.out);
  EXPECT_EQ(found.size(), 6u) << far.out;
  EXPECT_EQ(found, results(near.out));
}

// A scratch directory that cannot hold the per-file databases, or whose
// databases would replace input files or land at the root, stops the run with
// a message on both outputs and status 1 before anything is written.
TEST_F(BadInput, UnusableScratchDirectoryIsFatal) {
  fs::path data = work_ / "data";
  fs::path usm = work_ / "usm";
  fs::create_directories(data);
  fs::create_directories(usm);
  fs::copy_file(kPdb / "1ard.pdb", data / "1ard.pdb");
  fs::copy_file(kPdb / "1ard.pdb", usm / "1ard.pdb");
  support::write_file(work_ / "a_file", "");
  auto no_lock = [](const fs::path& scratch, const std::string& cause) {
    return "kestrel: " + (scratch / ".kestrel.lock").string() +
           ": cannot create the scratch directory's lock file: " + cause;
  };
  struct Case {
    std::string scratch, dataset;
    std::string message;  // the last line of standard output and all of standard error
  };
  const Case cases[] = {
      {(work_ / "missing").string(), data.string() + "/",
       no_lock(work_ / "missing", "No such file or directory")},
      {(work_ / "a_file").string(), data.string() + "/", no_lock(work_ / "a_file", "Not a directory")},
      {"", data.string() + "/", "kestrel: the scratch directory must not be empty"},
      {data.string(), data.string() + "/",
       "kestrel: the scratch directory " + data.string() + " is also an input directory"},
      {usm.string() + "/", data.string(),
       "kestrel: the scratch directory " + usm.string() + "/ is also an input directory"},
      // A dataset file named like the dataset directory would remove it.
      {work_.string(), data.string() + "/",
       "kestrel: the scratch directory " + work_.string() + " contains the input directory " +
           data.string() + "/"},
      {"/", data.string() + "/",
       "kestrel: the scratch directory / contains the input directory " + data.string() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scratch + " " + c.dataset);
    RunResult result =
        run_kestrel({c.scratch, c.dataset, usm.string(), queries("1ard\n").string()}, work_);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message + "\n");
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines.back(), c.message);
  }
  // The cause is the real one; root writes whatever the mode says.
  if (geteuid() != 0) {
    fs::path closed = work_ / "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    RunResult result = run_kestrel(
        {closed.string(), data.string(), usm.string(), queries("1ard\n").string()}, work_);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, no_lock(closed, "Permission denied") + "\n");
    fs::permissions(closed, fs::perms::owner_all);
  }
  // A dataset directory that cannot be listed is no fatal() of the runner:
  // its message goes to standard error alone.
  fs::create_directories(work_ / "scratch");
  RunResult unlisted =
      run_kestrel({(work_ / "scratch").string(), "", usm.string(), queries("1ard\n").string()},
                  work_);
  EXPECT_EQ(unlisted.status, 1);
  EXPECT_EQ(unlisted.err, "kestrel: cannot list directory : No such file or directory\n");
  EXPECT_FALSE(fs::exists(work_ / "missing"));
  EXPECT_TRUE(fs::is_regular_file(data / "1ard.pdb"));
  EXPECT_TRUE(fs::is_regular_file(usm / "1ard.pdb"));
}

// A FIFO would block the run and a device never end it: entries that are
// not regular files once links are followed are reported and left out.
TEST_F(BadInput, EntriesThatAreNoRegularFilesAreSkipped) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* good : {"1ard.pdb", "1znf.pdb", "3znf.pdb"})
    fs::copy_file(kPdb / good, data / good);
  ASSERT_EQ(::mkfifo((data / "fifo.pdb").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", data / "zero.pdb");
  RunResult result = run(work_ / "scratch", data, queries("1ard\n"));
  ASSERT_EQ(result.status, 0) << result.err;
  Results found = results(result.out);
  for (int algo : {0, 1})
    EXPECT_EQ(partners(found, algo, "1ard.pdb:D"), (std::set<std::string>{"1znf.pdb:E", "3znf.pdb:G"}));
  EXPECT_EQ(partners(found, 3, "1ard.pdb"), (std::set<std::string>{"1znf.pdb", "3znf.pdb"}));
  for (const char* name : {"fifo.pdb", "zero.pdb"})
    EXPECT_EQ(count_of(result.out, std::string("\nChain ") + name + " not found\n"), 1u) << name;
  // Once by CE's loading, once by USM's; TM-align's reader adds nothing.
  EXPECT_EQ(count_of(result.err, "/fifo.pdb: a FIFO, not a regular file; skipped\n"), 2u) << result.err;
  EXPECT_EQ(count_of(result.err, "/zero.pdb: a character device, not a regular file; skipped\n"), 2u)
      << result.err;
}

// A query list that cannot be one stops the run before any comparison.
TEST_F(BadInput, QueryListsThatAreNoListsAreFatal) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data / file);
  struct Case {
    std::string list;  // its path
    std::string cause;
  };
  support::write_file(work_ / "nul.txt", std::string("1znf\n1a\0rd\n", 11));
  support::write_file(work_ / "long.txt", "1znf\n\n" + std::string(65537, 'x') + "\n");
  const Case cases[] = {
      {(work_ / "nul.txt").string(), "line 2 holds a NUL byte"},
      {(work_ / "long.txt").string(), "line 3 is longer than 65536 bytes"},
      {"/dev/zero", "line 1 holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    fs::create_directories(work_ / "scratch");
    RunResult result =
        run_kestrel({(work_ / "scratch").string(), data.string(), data.string(), c.list}, work_);
    const std::string message = "kestrel: " + c.list + ": not a query list: " + c.cause;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, message + "\n");
    EXPECT_EQ(result.lines.back(), message);
    EXPECT_TRUE(with_prefix(result.lines, "Algo").empty());
  }
}

// A structure flattened at x = 1e10 once scored TM 1.00 against the real
// one: such atoms are no positions, so that copy has none left.
TEST_F(BadInput, CoordinatesNoPdbFileCanHoldAreLeftOut) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data / file);
  std::string flat;
  for (std::string line : split_lines(support::read_file(kPdb / "1znf.pdb"))) {
    if (line.compare(0, 4, "ATOM") == 0) line.replace(30, 8, "    1e10");
    flat += line + "\n";
  }
  support::write_file(data / "flat.pdb", flat);
  RunResult result = run(work_ / "scratch", data, queries("1znf\n"));
  ASSERT_EQ(result.status, 0) << result.err;
  Results found = results(result.out);
  EXPECT_EQ(partners(found, 0, "1znf.pdb:E"), (std::set<std::string>{"1ard.pdb:D"}));
  EXPECT_EQ(partners(found, 1, "1znf.pdb:E"), (std::set<std::string>{"1ard.pdb:D"}));
  EXPECT_EQ(count_of(result.out, "\nChain flat.pdb not found\n"), 1u);
  const std::string cause = " atoms left out: coordinates of 1e6 or more, nan or inf\n";
  const int atoms = static_cast<int>(with_prefix(split_lines(flat), "ATOM").size());
  EXPECT_EQ(count_of(result.err, "/flat.pdb: " + std::to_string(atoms) + cause), 1u) << result.err;
  EXPECT_EQ(count_of(result.err, "/flat.pdb: 25 CA" + cause), 1u) << result.err;
}

// TM-align needs CA atoms only: a CA-only model, which has no CE record, is
// compared by TM-align under the chain TM-align read, and by CE not at all.
TEST_F(BadInput, CaOnlyFilesAreComparedByTmAlign) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data / file);
  fs::copy_file(kPdb / "1ubi_ca.pdb", data / "1ubi_ca.pdb");
  for (const char* query : {"1ard", "1ubi"}) {
    SCOPED_TRACE(query);
    RunResult result = run(work_ / "scratch", data, queries(std::string(query) + "\n"));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(count_of(result.out, "\nChain 1ubi_ca.pdb not found\n"), 1u);
    Results found = results(result.out);
    if (std::string(query) == "1ard") {
      EXPECT_EQ(partners(found, 0, "1ard.pdb:D"), (std::set<std::string>{"1znf.pdb:E", "1ubi_ca.pdb:A"}));
      EXPECT_EQ(partners(found, 1, "1ard.pdb:D"), (std::set<std::string>{"1znf.pdb:E"}));
      const std::string line = found[std::make_tuple(0, "1ard.pdb:D", "1ubi_ca.pdb:A")];
      EXPECT_EQ(line.rfind("len1: 29, len2: 76, ", 0), 0u) << line;
    } else {
      EXPECT_EQ(partners(found, 0, "1ubi_ca.pdb:A"), (std::set<std::string>{"1ard.pdb:D", "1znf.pdb:E"}));
      EXPECT_TRUE(with_prefix(result.lines, "Algo: 1,").empty()) << result.out;
    }
  }
}

// A chain as long as a record holds (32767 residues, nearly all of them
// SEQRES only) needs about 8.6 GB for one CE pair.  Where that memory cannot
// be had, the pair is reported and skipped; the others keep their lines.
TEST_F(BadInput, PairWithoutMemoryIsSkipped) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run in a limited address space";
#endif
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data / file);
  std::string atoms, sequence;
  for (const std::string& line : split_lines(support::read_file(kPdb / "1znf.pdb"))) {
    if (line.compare(0, 4, "ATOM") != 0) continue;
    atoms += line + "\n";
    if (line.compare(12, 4, " CA ") == 0) sequence += line.substr(17, 3) + " ";
  }
  const int residues = 32767;
  for (int k = static_cast<int>(sequence.size() / 4); k < residues; ++k) sequence += "ALA ";
  std::string seqres;
  char head[32];
  for (int k = 0, serial = 1; k < residues; k += 13, ++serial) {
    std::snprintf(head, sizeof head, "SEQRES%4d E%5d  ", serial % 10000, residues);
    seqres += head + sequence.substr(4 * static_cast<size_t>(k), 4 * 13) + "\n";
  }
  support::write_file(data / "long.pdb", seqres + atoms + "END\n");
  fs::create_directories(work_ / "scratch");
  RunResult result = run_kestrel({(work_ / "scratch").string(), data.string(), data.string(),
                                  queries("1ard\n").string()},
                                 work_, "", 3000000);
  ASSERT_EQ(result.status, 0) << result.err;
  Results found = results(result.out);
  EXPECT_EQ(partners(found, 0, "1ard.pdb:D"), (std::set<std::string>{"1znf.pdb:E", "long.pdb:E"}));
  EXPECT_EQ(partners(found, 1, "1ard.pdb:D"), (std::set<std::string>{"1znf.pdb:E"}));
  EXPECT_EQ(result.err,
            "kestrel: CE of 1ard.pdb:D and long.pdb:E: not enough memory for 29 x 32767 residues "
            "(about 8597 MB); pair skipped\n");
}

TEST_F(BadInput, LostStandardOutputIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb"}) fs::copy_file(kPdb / file, data / file);
  fs::create_directories(work_ / "scratch");
  RunResult result = run_kestrel({(work_ / "scratch").string(), data.string() + "/",
                                  data.string() + "/", queries("1ard\n").string()},
                                 work_, "/dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "kestrel: cannot write the results to standard output\n");
}

TEST_F(BadInput, DamagedScratchDatabaseIsRebuilt) {
  fs::path data = work_ / "data";
  fs::create_directories(data);
  for (const char* file : {"1ard.pdb", "1znf.pdb", "3znf.pdb"})
    fs::copy_file(kPdb / file, data / file);
  fs::path scratch = work_ / "scratch";
  RunResult first = run(scratch, data, queries("1ard\n"));
  ASSERT_EQ(first.status, 0) << first.err;

  // As if a run had been killed while writing: property files cut short.
  std::map<fs::path, uintmax_t> sizes;
  for (const char* name : {dbfile::kCAEnp, dbfile::kNameEnp, dbfile::kIdCom, dbfile::kIEnpCom}) {
    fs::path file = scratch / "1znf.pdb" / name;
    sizes[file] = fs::file_size(file);
    ASSERT_GT(sizes[file], 0u) << file;
    fs::resize_file(file, sizes[file] / 2);
  }
  RunResult second = run(scratch, data, queries("1ard\n"));
  ASSERT_EQ(second.status, 0) << second.err;
  Results found = results(second.out);
  EXPECT_EQ(found.size(), 6u) << second.out;
  EXPECT_EQ(found, results(first.out));
  for (const auto& [file, size] : sizes) EXPECT_EQ(fs::file_size(file), size) << file;
}

}  // namespace
