// End-to-end runs on a dataset that holds one structure as PDB, PDB.gz,
// mmCIF and mmCIF.gz, next to unreadable gzip and mmCIF files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/driver/run_kestrel.h"
#include "tests/support/gzip_file.h"

namespace fs = std::filesystem;

namespace {

using kestrel_test::results;
using kestrel_test::Results;
using kestrel_test::run_kestrel;
using support::read_file;
using support::write_file;

// Runs the kestrel program on a small data directory that each test builds afresh, and compares
// its result lines and error messages across runs. The fixture copies and packs the structures and
// writes the query list. Its run() starts the program, keeps the text of both streams in out and
// err, and hands back the lines keyed by algorithm number, query name and target name. The tests
// then look up or walk those keys.
const fs::path kData = KESTREL_TEST_DATA;

class Formats : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    work = fs::temp_directory_path() / ("kestrel_formats_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "scratch");
    fs::create_directories(work / "data");
    // The queries: one structure in the four forms.
    const fs::path pdb = kData / "pdb/d1cih__.pdb", cif = kData / "pdb/d1cih__.cif";
    fs::copy_file(pdb, work / "data/q_pdb.pdb");
    support::write_gzip_copy(pdb, work / "data/q_pdbgz.pdb.gz");
    fs::copy_file(cif, work / "data/q_cif.cif");
    support::write_gzip_copy(cif, work / "data/q_cifgz.cif.gz");
    fs::copy_file(kData / "pdb/d1crj__.pdb", work / "data/d1crj__.pdb");
    fs::copy_file(kData / "pdb/1a5z_A.cif.gz", work / "data/1a5z_A.cif.gz");
    // The query list holds a name prefix, so the four q_ files are the queries and files with
    // other names serve as targets.
    support::write_file(work / "queries", "q_\n");
  }
  void TearDown() override { fs::remove_all(work); }

  // Each call overwrites out and err, so after a second run they describe that run alone. The data
  // directory is passed twice.
  Results run() {
    auto r = run_kestrel({(work / "scratch").string(), (work / "data").string(),
                          (work / "data").string(), (work / "queries").string()},
                         work / "run");
    EXPECT_EQ(r.status, 0) << r.err;
    err = r.err;
    out = r.out;
    return results(r.out);
  }

  fs::path work;
  std::string out, err;
};

TEST_F(Formats, SameResultLinesWhateverTheFormat) {
  Results found = run();
  EXPECT_EQ(err, "");
  for (const char* other : {"d1crj__.pdb:_", "1a5z_A.cif.gz:A"}) {
    for (int algo : {0, 1}) {
      // Algorithms 0 and 1 name a structure with its chain after a colon. Indexing adds an empty
      // string for an absent key, which the next assertion catches.
      const std::string reference = found[std::make_tuple(algo, "q_pdb.pdb:_", other)];
      ASSERT_FALSE(reference.empty()) << algo << " " << other;
      for (const char* query : {"q_pdbgz.pdb.gz:_", "q_cif.cif:_", "q_cifgz.cif.gz:_"})
        EXPECT_EQ(found[std::make_tuple(algo, query, other)], reference) << algo << " " << query;
    }
  }
  // USM compares text: the gzip copies read as the text they hold.
  for (const char* other : {"d1crj__.pdb", "1a5z_A.cif.gz"}) {
    EXPECT_EQ(found[std::make_tuple(3, "q_pdbgz.pdb.gz", other)],
              found[std::make_tuple(3, "q_pdb.pdb", other)]);
    EXPECT_EQ(found[std::make_tuple(3, "q_cifgz.cif.gz", other)],
              found[std::make_tuple(3, "q_cif.cif", other)]);
  }
}

TEST_F(Formats, BadFilesAreReportedOnceAndGoodPairsStay) {
  const Results clean = run();
  const std::string packed = support::read_file(work / "data/q_pdbgz.pdb.gz");
  const std::string cif = support::read_file(work / "data/q_cif.cif");
  support::write_file(work / "data/cut.pdb.gz", packed.substr(0, packed.size() / 2));
  // Four binary bytes precede the packed data before it is compressed again, so unpacking succeeds
  // and the content is what gets rejected.
  support::write_file(work / "data/junk.pdb.gz", support::gzipped(std::string("\x7f\x00\x01\x02", 4) + packed));
  support::write_file(work / "data/syntax.cif", cif.substr(0, 400) + "\n'unterminated\n" + cif.substr(400));
  support::write_file(work / "data/no_atoms.cif", "data_x\n_entry.id X\n");
  std::string nan = cif;
  // Seven characters, the number with its two spaces, give way to a word, which keeps the columns
  // separated.
  nan.replace(nan.find(" 5.082 "), 7, " five ");
  support::write_file(work / "data/nan.cif", nan);

  const Results mixed = run();
  const std::string dir = (work / "data").string();
  for (const std::string& line :
       {"kestrel: " + dir + "/cut.pdb.gz: the gzip stream is truncated\n",
        "kestrel: " + dir + "/junk.pdb.gz: the gzip file holds binary data, not a structure text\n",
        "kestrel: " + dir + "/no_atoms.cif: no _atom_site table with Cartn_x, Cartn_y and Cartn_z\n",
        "kestrel: " + dir + "/nan.cif: atom 2: _atom_site.Cartn_x 'five' is not a number\n"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "in\n" << err;
  }
  // The line number is left open; only the text before it is compared.
  EXPECT_NE(err.find("kestrel: " + dir + "/syntax.cif: mmCIF syntax error at line "), std::string::npos)
      << err;
  // Five bad files give five lines, although several methods meet each file.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  for (const char* name : {"cut.pdb.gz", "junk.pdb.gz", "syntax.cif", "no_atoms.cif", "nan.cif"})
    EXPECT_NE(out.find(std::string("Chain ") + name + " not found\n"), std::string::npos) << name;

  // Every pair of the clean run keeps its line; the bad files add USM lines only.
  for (const auto& [key, value] : clean) EXPECT_EQ(mixed.at(key), value) << std::get<1>(key);
  for (const auto& [key, value] : mixed) {
    if (clean.count(key) == 0) {
      EXPECT_EQ(std::get<0>(key), 3) << std::get<2>(key);
    }
  }
}

}  // namespace
