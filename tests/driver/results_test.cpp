// End-to-end runs of the table, alignment and all-pairs outputs.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// Runs the kestrel program and checks its table, its alignments file and its standard streams
// against each other and against the structure files. Text helpers turn a table into rows keyed by
// column name and an alignments file into blocks, while a small PDB reader rebuilds the chains
// independently of the program. The fixture gives each test a work directory and builds the
// command lines. Tests that use the table go through read_table, which also holds the program to
// this exact header.
const char kHeader[] =
    "method\tquery\ttarget\tquery_chain\ttarget_chain\tquery_length\ttarget_length\taligned\t"
    "rmsd\ttm_query\ttm_target\tidentity\tgaps\tz_score\tdistance\ttime_ms\tnote";

// Keeps empty fields, including one at the end of the line, so a row has as many fields as it has
// columns. An empty line gives no fields.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, sep)) fields.push_back(field);
  // getline yields nothing after a final separator, so "a\tb\t" would give two fields instead of
  // three. Rows with an empty note, the last column, end this way.
  if (!line.empty() && line.back() == sep) fields.push_back("");
  return fields;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A table row by column name.
using Row = std::map<std::string, std::string>;

// The first line must equal kHeader, and its names become the keys of the rows. The checks are
// EXPECT ones because gtest's ASSERT macros work only in functions that return void, hence the
// explicit return on empty text.
std::vector<Row> read_table(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0], kHeader);
  const std::vector<std::string> names = split(lines[0], '\t');
  std::vector<Row> rows;
  for (size_t k = 1; k < lines.size(); ++k) {
    std::vector<std::string> fields = split(lines[k], '\t');
    EXPECT_EQ(fields.size(), names.size()) << lines[k];
    Row row;
    // Stops at the shorter of the two lists, so a malformed row is reported by the check above
    // without reading past its end.
    for (size_t c = 0; c < names.size() && c < fields.size(); ++c) row[names[c]] = fields[c];
    rows.push_back(row);
  }
  return rows;
}

// One residue of a chain as read from its PDB file: one-letter code and CA.
struct Residue {
  char letter;
  // Tells whether ca was filled in; until then the coordinates are zeros and carry no meaning.
  bool has_ca;
  double ca[3];
};

// Names outside the twenty standard amino acids give X, so a modified residue or a ligand still
// takes one place in the sequence.
char one_letter(const std::string& name) {
  static const std::map<std::string, char> codes = {
      {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'},
      {"GLN", 'Q'}, {"GLU", 'E'}, {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'},
      {"LEU", 'L'}, {"LYS", 'K'}, {"MET", 'M'}, {"PHE", 'F'}, {"PRO", 'P'},
      {"SER", 'S'}, {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}};
  auto it = codes.find(name);
  return it == codes.end() ? 'X' : it->second;
}

// The residues of the first chain up to TER.  tm_view: TM-align's, the ATOM
// records' residues with a CA atom; otherwise CE's of a file without SEQRES,
// every residue of ATOM and HETATM records but waters.
std::vector<Residue> read_chain(const fs::path& path, bool tm_view) {
  std::vector<Residue> residues;
  std::ifstream in(path);
  std::string last_key;
  for (std::string line; std::getline(in, line);) {
    // A TER line before the first residue is passed over; after that it ends the chain.
    if (line.rfind("TER", 0) == 0 && !residues.empty()) break;
    const bool atom = line.rfind("ATOM", 0) == 0;
    const bool hetatm = line.rfind("HETATM", 0) == 0 && line.substr(17, 3) != "HOH";
    // The z coordinate ends at character 54, so a shorter line has no complete position.
    if (!(atom || (hetatm && !tm_view)) || line.size() < 54) continue;
    // These ten characters hold the residue name, chain, number and insertion code, so the key
    // changes when a new residue begins.
    const std::string key = line.substr(17, 10);
    // The atom name is compared with its padding, because a calcium atom is written "CA  " and
    // must not match. Of alternate locations, only the blank one and A count.
    const bool ca = line.substr(12, 4) == " CA " && (line[16] == ' ' || line[16] == 'A');
    // In the CE view a residue is added as soon as its key changes, before it is known whether it
    // has a CA atom.
    if (key != last_key && !tm_view) residues.push_back(Residue{one_letter(line.substr(17, 3)), false, {}});
    // In the TM-align view the CA atom itself adds the residue, so residues without one leave no
    // trace in the sequence.
    if (ca && tm_view) residues.push_back(Residue{one_letter(line.substr(17, 3)), false, {}});
    last_key = key;
    // The first accepted CA of a residue wins. In the TM-align view the residue was just added, so
    // this always fills it.
    if (ca && !residues.empty() && !residues.back().has_ca) {
      residues.back().has_ca = true;
      // Coordinates are eight characters wide, starting at offsets 30, 38 and 46.
      for (int c = 0; c < 3; ++c) residues.back().ca[c] = std::stod(line.substr(30 + 8 * c, 8));
    }
  }
  return residues;
}

std::string sequence_of(const std::vector<Residue>& residues) {
  std::string s;
  for (const Residue& r : residues) s += r.letter;
  return s;
}

// Takes an aligned line back to the plain sequence: "AC--D" becomes "ACD".
std::string without_gaps(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
  return s;
}

// One block of the alignments file.
struct Block {
  std::map<std::string, std::string> header;  // word after each field name
  std::string method, query_line, markers, target_line;
  // Rotation and translation move the query onto the target. They are filled only when superposed
  // is true.
  double rotation[3][3];
  double translation[3];
  bool superposed = false;
};

// Blocks are read by position: a heading, the query line, the markers and the target line, then an
// optional superposition. Empty lines between blocks are skipped, so k must land on a heading or
// an empty line after each block.
std::vector<Block> read_blocks(const std::string& text) {
  std::vector<Block> blocks;
  std::vector<std::string> lines = lines_of(text);
  for (size_t k = 0; k < lines.size();) {
    if (lines[k].empty()) {
      ++k;
      continue;
    }
    Block b;
    // Drops the two leading characters of the heading; the first word left is the method and the
    // rest are pairs of name and value.
    std::istringstream head(lines[k].substr(2));
    head >> b.method;
    for (std::string key, value; head >> key >> value;) b.header[key] = value;
    EXPECT_LT(k + 3, lines.size());
    b.query_line = lines[k + 1];
    b.markers = lines[k + 2];
    b.target_line = lines[k + 3];
    k += 4;
    if (k < lines.size() && lines[k].rfind("# superposition", 0) == 0) {
      b.superposed = true;
      for (int row = 0; row < 3; ++row) {
        // Each row reads as the letter U, three rotation entries, the letter t and one translation
        // entry.
        std::istringstream in(lines[k + 1 + row]);
        std::string u, t;
        in >> u >> b.rotation[row][0] >> b.rotation[row][1] >> b.rotation[row][2] >> t >>
            b.translation[row];
        EXPECT_EQ(u, "U");
        EXPECT_EQ(t, "t");
      }
      // Steps over the superposition heading and its three rows.
      k += 4;
    } else {
      ++k;
    }
    blocks.push_back(b);
  }
  return blocks;
}

class ResultsRun : public testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory after the test keeps the tests apart, and clearing it first removes
    // what an earlier run of the same test left.
    work_ = fs::path(testing::TempDir()) /
            ("kestrel_results_" +
             std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "scratch");
  }
  // The example dataset with its query list.
  std::vector<std::string> example_args() {
    const fs::path examples(KESTREL_EXAMPLES);
    return {(work_ / "scratch").string(), (examples / "pdb").string(),
            (examples / "pdb").string(), (examples / "queries.txt").string()};
  }
  // Copies the files under their own names into one directory. copy_file fails if the name is
  // already there, so call this once per test for a given file.
  fs::path dataset(const std::vector<fs::path>& files) {
    fs::path dir = work_ / "pdb";
    fs::create_directories(dir);
    for (const auto& f : files) fs::copy_file(f, dir / f.filename());
    return dir;
  }
  // Options go in front of the positional arguments.
  RunResult run(std::vector<std::string> options, const std::vector<std::string>& positional) {
    options.insert(options.end(), positional.begin(), positional.end());
    return run_kestrel(options, work_);
  }
  // The table of a run on the dataset dir whose structures named prefix...
  // are the queries.
  std::vector<Row> table_of(const fs::path& dir, const std::string& prefix,
                            std::vector<std::string> options = {}) {
    // The temporary stream is closed at the end of this statement, so the query list is complete
    // on disk before the program starts.
    std::ofstream(work_ / "q") << prefix << "\n";
    // Repeated calls in one test reuse this path, and the rows are read before the next call
    // replaces the file.
    const fs::path table = work_ / "t.tsv";
    options.insert(options.end(), {"--tsv", table.string()});
    RunResult r = run(options, {(work_ / "scratch").string(), dir.string(), dir.string(),
                                (work_ / "q").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_table(read_file(table));
  }
  fs::path work_;
};

// Links the number in a result line to the method name in the table.
const std::map<std::string, std::string> kAlgoMethod = {{"0", "tmalign"}, {"1", "ce"},
                                                        {"3", "usm"}};

TEST_F(ResultsRun, TableHoldsOneRowPerResultLineWithTheLinesFigures) {
  const fs::path table = work_ / "t.tsv";
  RunResult r = run({"--tsv", table.string()}, example_args());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows = read_table(read_file(table));
  std::vector<std::string> results = with_prefix(r.lines, "Algo: ");
  ASSERT_EQ(rows.size(), results.size());
  ASSERT_EQ(results.size(), 18u);
  // Groups 1 to 5 are the algorithm, the two names and the two lengths. Group 7 is the RMSD or the
  // USM distance, as group 6 says, and groups 8 and 9 are the TM-scores.
  static const std::regex line(
      "^Algo: (\\d), Protein1: ([^,]+), Protein2: ([^,]+), len1: (-?\\d+), len2: (-?\\d+), "
      "(Rmsd|USM): ([0-9.]+)A?, TM1: (-?[0-9.]+), TM2: (-?[0-9.]+),.*");
  for (size_t k = 0; k < rows.size(); ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(results[k], m, line)) << results[k];
    Row& row = rows[k];
    EXPECT_EQ(row["method"], kAlgoMethod.at(m[1]));
    EXPECT_EQ(row["query_length"], m[4].str());
    EXPECT_EQ(row["target_length"], m[5].str());
    if (row["method"] == "usm") {
      // USM compares whole files, so the name in its result line has no chain after it and equals
      // the query column as it stands.
      EXPECT_EQ(row["query"], m[2].str());
      EXPECT_NEAR(std::stod(row["distance"]), std::stod(m[7]), 5e-6);
      EXPECT_EQ(row["rmsd"], "NA");
      EXPECT_EQ(row["query_chain"], "");
      // The checks below concern structural alignments, which a USM row does not have.
      continue;
    }
    EXPECT_EQ(row["query"] + ":" + row["query_chain"], m[2].str());
    EXPECT_EQ(row["target"] + ":" + row["target_chain"], m[3].str());
    // Half a unit of the second decimal allows for a result line rounded more coarsely than the
    // table: 1.2350 against 1.24 passes. The tiny extra term absorbs floating-point error at that
    // limit.
    EXPECT_NEAR(std::stod(row["rmsd"]), std::stod(m[7]), 0.005 + 1e-9);
    EXPECT_EQ(row["distance"], "NA");
    if (row["method"] == "tmalign") {
      EXPECT_NEAR(std::stod(row["tm_query"]), std::stod(m[8]), 0.005 + 1e-9);
      EXPECT_NEAR(std::stod(row["tm_target"]), std::stod(m[9]), 0.005 + 1e-9);
      EXPECT_EQ(row["gaps"], "NA");
      EXPECT_EQ(row["z_score"], "NA");
    } else {
      EXPECT_EQ(row["tm_query"], "NA");
      EXPECT_GE(std::stod(row["z_score"]), 0.0);
      EXPECT_GE(std::stoi(row["gaps"]), 0);
    }
    // An alignment pairs a residue at most once, so the shorter chain bounds its length.
    EXPECT_LE(std::stoi(row["aligned"]), std::min(std::stoi(m[4]), std::stoi(m[5])));
    EXPECT_GT(std::stod(row["identity"]), 0.5);  // cytochromes c
    EXPECT_EQ(row["note"], "");
  }
}

// The timing fields and phase durations differ from run to run.
std::vector<std::string> masked(const std::vector<std::string>& lines) {
  static const std::regex timing(
      "(sec_job_start|sec_result_send|processing_time_msec|load time|Total time \\(msec\\)): -?[0-9]+");
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(std::regex_replace(line, timing, "$1: T"));
  return out;
}

TEST_F(ResultsRun, StandardOutputIsUnchangedByTheOutputFiles) {
  RunResult plain = run({}, example_args());
  RunResult with_files = run({"--tsv", (work_ / "t.tsv").string(), "--alignments",
                              (work_ / "a.txt").string()},
                             example_args());
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(with_files.status, 0);
  EXPECT_EQ(masked(with_files.lines), masked(plain.lines));
  EXPECT_EQ(with_files.err, plain.err);
}

TEST_F(ResultsRun, AStructureAgainstItsCopyAlignsEveryResidueIdentically) {
  const fs::path file = fs::path(KESTREL_EXAMPLES) / "pdb/d1cih__.pdb";
  fs::path pdb = dataset({file});
  // The copy's name does not begin with the query prefix d1cih, so it is only a target. That
  // leaves one pair and a row for each of the three methods.
  fs::copy_file(file, pdb / "copy.pdb");
  std::vector<Row> rows = table_of(pdb, "d1cih");
  ASSERT_EQ(rows.size(), 3u);
  for (Row& row : rows) {
    SCOPED_TRACE(row["method"]);
    if (row["method"] == "usm") continue;
    EXPECT_EQ(row["aligned"], row["query_length"]);
    EXPECT_EQ(row["identity"], "1.0000");
    // Compared as text, so the value must print as zero to all four decimals.
    EXPECT_EQ(row["rmsd"], "0.0000");
    if (row["method"] == "tmalign") {
      EXPECT_EQ(row["tm_query"], "1.0000");
      EXPECT_EQ(row["tm_target"], "1.0000");
    } else {
      EXPECT_EQ(row["gaps"], "0");
    }
  }
}

TEST_F(ResultsRun, AlignmentBlocksMatchTheChainsAndTheirSuperposition) {
  const fs::path table = work_ / "t.tsv", alignments = work_ / "a.txt";
  RunResult r = run({"--tsv", table.string(), "--alignments", alignments.string()}, example_args());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows = read_table(read_file(table));
  std::vector<Block> blocks = read_blocks(read_file(alignments));
  std::vector<Row> structural;
  // USM rows have no alignment block. With them left out, block k belongs to row k.
  for (const Row& row : rows)
    if (row.at("method") != "usm") structural.push_back(row);
  ASSERT_EQ(blocks.size(), structural.size());
  for (size_t k = 0; k < blocks.size(); ++k) {
    Block& b = blocks[k];
    Row& row = structural[k];
    SCOPED_TRACE(b.method + " " + row["query"] + " " + row["target"]);
    EXPECT_EQ(b.method, row["method"]);
    EXPECT_EQ(b.header["aligned"], row["aligned"]);
    EXPECT_EQ(b.header["rmsd"], row["rmsd"]);
    // The two methods see different residues of the same file, so the chain is read in the view of
    // the block's method.
    const bool tm_view = b.method == "tmalign";
    const fs::path dir = fs::path(KESTREL_EXAMPLES) / "pdb";
    std::vector<Residue> query = read_chain(dir / row["query"], tm_view);
    std::vector<Residue> target = read_chain(dir / row["target"], tm_view);
    // Without its gaps, an aligned line must spell the whole chain, including residues the
    // alignment left unpaired.
    EXPECT_EQ(without_gaps(b.query_line), sequence_of(query));
    EXPECT_EQ(without_gaps(b.target_line), sequence_of(target));
    // The walk below indexes the three lines by the same column, so it needs equal lengths.
    ASSERT_EQ(b.query_line.size(), b.markers.size());
    ASSERT_EQ(b.target_line.size(), b.markers.size());

    // Walk the columns: a column with two residues is an aligned pair.
    size_t qi = 0, ti = 0;
    int markers = 0, pairs = 0;
    double sum = 0.0;
    for (size_t c = 0; c < b.markers.size(); ++c) {
      const bool q = b.query_line[c] != '-', t = b.target_line[c] != '-';
      if (b.markers[c] != ' ') {
        ++markers;
        EXPECT_TRUE(q && t) << "column " << c;
      }
      // Only pairs in which both residues have a CA atom have a distance. In the CE view a residue
      // may lack one.
      if (q && t && query[qi].has_ca && target[ti].has_ca) {
        double d2 = 0.0;
        for (int row_ = 0; row_ < 3; ++row_) {
          // Applies the printed superposition to the query atom: the translation plus the matrix
          // row times the coordinates.
          double moved = b.translation[row_];
          for (int col = 0; col < 3; ++col) moved += b.rotation[row_][col] * query[qi].ca[col];
          d2 += (moved - target[ti].ca[row_]) * (moved - target[ti].ca[row_]);
        }
        // The limit is exclusive: a pair 4.9 apart is marked with a colon, a pair exactly 5.0
        // apart with a dot.
        EXPECT_EQ(b.markers[c], std::sqrt(d2) < 5.0 ? ':' : '.') << "column " << c;
        sum += d2;
        ++pairs;
      }
      // Advances only in the chain that has a residue in this column, since the flags add 0 or 1.
      // This must follow the use of both positions above.
      qi += q;
      ti += t;
    }
    EXPECT_EQ(pairs, std::stoi(row["aligned"]));
    if (b.method == "tmalign") {
      EXPECT_EQ(markers, std::stoi(row["aligned"]));
    }
    ASSERT_TRUE(b.superposed);
    // The root of the mean squared distance, recomputed from the file's own coordinates. The
    // tolerance leaves room for the rounding of the printed matrix.
    EXPECT_NEAR(std::sqrt(sum / pairs), std::stod(row["rmsd"]), 0.01);
  }
}

TEST_F(ResultsRun, AllPairsComparesEveryUnorderedPairOnceWithoutAQueryList) {
  const fs::path table = work_ / "t.tsv";
  std::vector<std::string> args = example_args();
  // A dash stands where the path of the query list would be.
  args[3] = "-";
  RunResult r = run({"--all-pairs", "--tsv", table.string()}, args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Row> rows = read_table(read_file(table));
  // For each method, the pairs as sets of two names, so A with B and B with A are the same entry
  // and the second insertion reports a repeat.
  std::map<std::string, std::set<std::set<std::string>>> pairs;
  for (Row& row : rows) {
    // A structure paired with itself would shrink to a set of one name, so it is ruled out
    // separately.
    EXPECT_NE(row["query"], row["target"]);
    EXPECT_TRUE(pairs[row["method"]].insert({row["query"], row["target"]}).second)
        << "twice: " << row["method"] << " " << row["query"] << " " << row["target"];
  }
  // Ten is the number of unordered pairs among five structures, 5 * 4 / 2; three methods then give
  // the 30 result lines checked next.
  for (const char* method : {"tmalign", "ce", "usm"}) EXPECT_EQ(pairs[method].size(), 10u) << method;
  EXPECT_EQ(with_prefix(r.lines, "Algo: ").size(), 30u);
}

TEST_F(ResultsRun, TableOnStandardOutputReplacesTheResultLines) {
  RunResult r = run({"--tsv", "-"}, example_args());
  ASSERT_EQ(r.status, 0) << r.err;
  // The header and the 18 rows that the same arguments give in a table file, with no log lines
  // mixed in.
  ASSERT_EQ(r.lines.size(), 19u) << r.out;
  EXPECT_EQ(r.lines[0], kHeader);
  for (const std::string& line : r.lines) EXPECT_EQ(split(line, '\t').size(), 17u) << line;
  // The log goes to standard error, without the result lines.
  EXPECT_NE(r.err.find("reading params\n"), std::string::npos);
  EXPECT_NE(r.err.find("CE Total time (msec): "), std::string::npos);
  EXPECT_EQ(r.err.find("Algo: "), std::string::npos);
}

TEST_F(ResultsRun, AnOutputFileThatCannotBeWrittenStopsTheRun) {
  // The parent directories do not exist, so opening the file for writing must fail.
  const std::string missing = (work_ / "no/such/dir/out").string();
  for (const char* option : {"--tsv", "--alignments"}) {
    SCOPED_TRACE(option);
    RunResult r = run({option, missing}, example_args());
    // Status 1 is for a run that could not go on; a wrong command line gives 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestrel: " + missing + ": cannot open for writing: No such file or directory\n");
  }
}

TEST_F(ResultsRun, UnusableStructuresGetRowsWithNotes) {
  const fs::path data(KESTREL_TEST_DATA);
  // The second structure has too few CA atoms for TM-align. table_of still expects status 0, so an
  // unusable structure must not fail the run.
  fs::path pdb = dataset({fs::path(KESTREL_EXAMPLES) / "pdb/d1cih__.pdb", data / "pdb/tiny.pdb"});
  std::vector<Row> rows = table_of(pdb, "d1cih");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1]["method"], "tmalign");
  EXPECT_EQ(rows[1]["aligned"], "NA");
  EXPECT_EQ(rows[1]["rmsd"], "NA");
  EXPECT_EQ(rows[1]["tm_query"], "NA");
  EXPECT_EQ(rows[1]["note"], "TM-align read 2 CA atoms of tiny.pdb (fewer than 3)");
  EXPECT_EQ(rows[2]["method"], "ce");
  // The two methods report failure differently: CE ran and aligned nothing, which is 0, while
  // TM-align has no count at all and gives NA.
  EXPECT_EQ(rows[2]["aligned"], "0");
  EXPECT_EQ(rows[2]["rmsd"], "NA");
  EXPECT_EQ(rows[2]["z_score"], "NA");
  EXPECT_EQ(rows[2]["note"], "CE found no alignment path");
}

// 2i6t_A has no SEQRES and breaks after its first 35 residues; 1bhl has
// SEQRES, which already joins its pieces.
TEST_F(ResultsRun, ChainBreaksAreNotedAndJoinedOnRequest) {
  const fs::path data(KESTREL_TEST_DATA);
  fs::path pdb = dataset({data / "pdb/2i6t_A.pdb", data / "pdb/1bhl.pdb"});
  // Holds the rows of both runs: CE's under the mode name, TM-align's under the mode name followed
  // by " tmalign".
  std::map<std::string, Row> ce;
  for (const char* mode : {"split", "joined"}) {
    std::vector<std::string> options;
    if (std::string(mode) == "joined") options.push_back("--join-chain-breaks");
    for (Row& row : table_of(pdb, "2i6t", options)) {
      if (row["method"] == "ce") ce[mode] = row;
      if (row["method"] == "tmalign") ce[std::string(mode) + " tmalign"] = row;
    }
  }
  // Residues 182 to 216 are 216 - 182 + 1 = 35, the piece before the break.
  EXPECT_EQ(ce["split"]["query_length"], "35");
  EXPECT_EQ(ce["split"]["note"], "CE used residues 182..216 of chain A (chain break, no SEQRES)");
  // TM-align's length counts the residues with a CA atom across the break, so it serves as the
  // full length that CE must reach once the pieces are joined.
  EXPECT_EQ(ce["joined"]["query_length"], ce["joined tmalign"]["query_length"]);
  EXPECT_EQ(ce["joined"]["note"], "");
  // The target has SEQRES, so the option must leave its length alone.
  EXPECT_EQ(ce["joined"]["target_length"], ce["split"]["target_length"]);
  EXPECT_GT(std::stoi(ce["joined"]["aligned"]), std::stoi(ce["split"]["aligned"]));
}

}  // namespace

namespace {

TEST_F(ResultsRun, HelpListsTheOutputOptionsAndAMissingValueIsAUsageError) {
  RunResult help = run({"--help"}, {});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--tsv FILE", "--alignments FILE", "--all-pairs", "--join-chain-breaks"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  for (const char* option : {"--tsv", "--alignments"}) {
    // The option comes last with nothing after it, so its value is missing. The usage text then
    // belongs on standard error, and standard output stays empty.
    RunResult r = run({option}, {});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("usage: kestrel [OPTIONS]"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
