/*
 * Feeds small PDB and mmCIF texts, and a few real structures, to the CA trace reader and checks
 * the residue count, names, numbers and coordinates it returns. Most tests build records with
 * atom_line or ca, store them in the temporary directory and read them back through read_path into
 * a Read. A length of -2 stands for a path that could not be read and 0 for input without a trace,
 * so checks that index the arrays first settle the length. The later tests take the plain PDB
 * reading as the reference for gzip and mmCIF copies of the same structure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gzip_file.h"
#include "tmalign/tmalign.h"

namespace {

// Prints one fixed-column record: name in columns 13-16, alternate location in 17, residue in
// 18-20, chain in 22, number in 23-26 and x from column 31. The name must come with its blanks,
// because " CA " and "CA  " place the atom differently. The serial number is 1 on every line.
std::string atom_line(const char* record, const char* name, char alt, const char* residue, char chain,
                      int number, float x, float y, float z) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-6s%5d %4s%c%3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", record, 1,
                name, alt, residue, chain, number, x, y, z);
  return buf;
}

std::string ca(int number, float x, const char* residue = "ALA", char chain = 'A', char alt = ' ') {
  return atom_line("ATOM", " CA ", alt, residue, chain, number, x, 2.f * number, -1.5f);
}

// The arrays have full capacity; only the first length entries (three times that for coords and
// names) belong to the trace, and length can be negative.
struct Read {
  int length;
  std::vector<float> coords;
  std::vector<char> names;
  std::vector<int> numbers;
  // Names are three bytes without a terminator. Going through c_str() cuts at the first NUL, so
  // the bytes "A\0\0" come back as "A".
  std::string name(int i) const { return std::string(names.data() + 3 * i, 3).c_str(); }
};

std::string write_file(const std::string& file, const std::string& text) {
  const std::string path = ::testing::TempDir() + file;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller opens the path.
  std::ofstream(path) << text;
  return path;
}

Read read_path(const std::string& path) {
  Read r;
  // The reader receives bare pointers without sizes, so each array has to hold the largest chain
  // it may write.
  r.coords.assign(3 * kTmMaxResidues, 0.f);
  // Filled with 'x' rather than NUL, so that the NULs expected after a short name must have been
  // written by the reader.
  r.names.assign(3 * kTmMaxResidues, 'x');
  r.numbers.assign(kTmMaxResidues, 0);
  r.length = tmalign_read_pdb_structure(path.c_str(), r.coords.data(), r.names.data(), r.numbers.data());
  return r;
}

Read read_text(const std::string& text) { return read_path(write_file("tm_reader.pdb", text)); }

TEST(CaTraceReader, RecordSelection) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> numbers;
  };
  // A TER ends the trace only once a CA has been kept, which is why a leading TER is harmless. For
  // alternate locations only blank or 'A' is taken: residue 2 exists only as 'B' and is lost,
  // leaving 1 and 3. The CA name may sit anywhere in its four columns, but "ca" and "CAX" do not
  // match.
  const std::vector<Case> cases = {
      {"first chain only", ca(1, 0) + ca(2, 0) + "TER\n" + ca(1, 5, "GLY", 'B'), {1, 2}},
      {"TER before the first CA", "TER\n" + ca(4, 0) + ca(5, 0) + "TER\n" + ca(9, 0), {4, 5}},
      {"no TER: every chain and model",
       "MODEL        1\n" + ca(1, 0) + ca(2, 0, "ALA", 'B') + "ENDMDL\nMODEL        2\n" + ca(3, 0) +
           "ENDMDL\n",
       {1, 2, 3}},
      {"alternate locations",
       ca(1, 0, "ALA", 'A', 'A') + ca(1, 0, "ALA", 'A', 'B') + ca(2, 0, "ALA", 'A', 'B') + ca(3, 0),
       {1, 3}},
      {"HETATM CA is never read",
       atom_line("HETATM", " CA ", ' ', " CA", 'A', 7, 0, 0, 0) + ca(8, 0), {8}},
      {"CA names", atom_line("ATOM", "CA  ", ' ', "ALA", 'A', 1, 0, 0, 0) +
                       atom_line("ATOM", "  CA", ' ', "ALA", 'A', 2, 0, 0, 0) +
                       atom_line("ATOM", "ca  ", ' ', "ALA", 'A', 3, 0, 0, 0) +
                       atom_line("ATOM", " CB ", ' ', "ALA", 'A', 4, 0, 0, 0) +
                       atom_line("ATOM", " CAX", ' ', "ALA", 'A', 5, 0, 0, 0) +
                       atom_line("ATOM", "CA  ", ' ', "ALA", 'A', 6, 0, 0, 0),
       {1, 2, 6}},
      {"blank chain identifier", ca(12, 0, "ALA", ' ') + ca(-3, 0, "ALA", ' '), {12, -3}},
      {"no CA at all", atom_line("ATOM", " N  ", ' ', "ALA", 'A', 1, 0, 0, 0) + "END\n", {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    const Read r = read_text(c.text);
    // Fatal on purpose: the next line builds a range from length, which would be invalid for a
    // negative or too large value.
    ASSERT_EQ(r.length, static_cast<int>(c.numbers.size())) << c.what;
    EXPECT_EQ(std::vector<int>(r.numbers.begin(), r.numbers.begin() + r.length), c.numbers) << c.what;
  }
}

TEST(CaTraceReader, FieldsOfAResidue) {
  // The third record is written by hand with x two columns left of where atom_line prints it and y
  // directly behind. Cutting at fixed columns would split -20.500, so the expected values need the
  // numbers to be scanned one after another.
  const Read r = read_text(atom_line("ATOM", " CA ", ' ', "ARG", 'A', 42, 11.104f, -6.134f, 0.5f) +
                           atom_line("ATOM", " CA ", ' ', "  A", 'A', 43, 1, 2, 3) +
                           "ATOM      3  CA  LYSXA  44    -1.000-20.500 300.250  1.00  0.00\n");
  ASSERT_EQ(r.length, 3);
  EXPECT_EQ(r.name(0), "ARG");
  // Exact equality is possible because the value is printed with three decimals and 11.104 parses
  // back to the same float as the literal.
  EXPECT_EQ(r.coords[0], 11.104f);
  EXPECT_EQ(r.coords[1], -6.134f);
  EXPECT_EQ(r.coords[2], 0.5f);
  EXPECT_EQ(r.numbers[0], 42);
  // A short name is kept with NULs after it; a long word keeps its first three characters.
  EXPECT_EQ(std::string(r.names.data() + 3, 3), std::string("A\0\0", 3));
  EXPECT_EQ(r.name(2), "LYS");
  // Numbers run together are separated by their sign.
  EXPECT_EQ(r.coords[6], -1.f);
  EXPECT_EQ(r.coords[7], -20.5f);
  EXPECT_EQ(r.coords[8], 300.25f);
}

TEST(CaTraceReader, KeepsAtMost5000Residues) {
  std::string text;
  // Number and x both equal k, so the checks below tell which atom landed in a slot. The modulo
  // keeps numbers within their four columns and changes nothing up to 6000.
  for (int k = 1; k <= 6000; ++k) text += ca(k % 10000, static_cast<float>(k));
  const Read r = read_text(text);
  EXPECT_EQ(r.length, 5000);
  // The first 5000 atoms are kept and the rest dropped: slot 4999 holds atom 5000, whose x is at
  // index 3 * 4999 = 14997.
  EXPECT_EQ(r.numbers[4999], 5000);
  EXPECT_EQ(r.coords[3 * 4999], 5000.f);
}

TEST(CaTraceReader, LongLinesAreReadInPieces) {
  // A 1200-character remark does not disturb the records around it; the
  // piece of a long line that starts at character 500 is handled as a line.
  const std::string remark = "REMARK " + std::string(1193, 'x') + "\n";
  // "REMARK " and 492 fillers make 499 characters, so the atom record starts exactly at character
  // 500 and opens the second piece. One filler more or less would move it off the boundary.
  const std::string carrier = "REMARK " + std::string(492, 'y') + ca(7, 1.f);
  const Read r = read_text(ca(1, 0) + remark + ca(2, 0) + carrier + ca(3, 0));
  ASSERT_EQ(r.length, 4);
  // Residue 7 comes from inside the carrier line and keeps its place in file order, between 2 and
  // 3.
  EXPECT_EQ(std::vector<int>(r.numbers.begin(), r.numbers.begin() + 4), (std::vector<int>{1, 2, 7, 3}));
}

TEST(CaTraceReader, MalformedFieldsReadAsZero) {
  // The first record has letters for its number and its y; the second ends right after the number.
  // Both atoms still count, with 0 in the fields that cannot be read, while the valid x = 1.000 of
  // the first is kept.
  const Read r = read_text("ATOM      1  CA  ALA A  ab    1.000  abc\nATOM      2  CA  GLY A   5\n");
  ASSERT_EQ(r.length, 2);
  EXPECT_EQ(r.numbers[0], 0);
  EXPECT_EQ(r.coords[0], 1.f);
  EXPECT_EQ(r.coords[1], 0.f);
  EXPECT_EQ(r.numbers[1], 5);
  EXPECT_EQ(r.coords[3], 0.f);
}

TEST(CaTraceReader, MissingFileReportsTheSystemError) {
  const std::string path = ::testing::TempDir() + "tm_no_such_file.pdb";
  ::testing::internal::CaptureStderr();
  const Read r = read_path(path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // A file that cannot be opened gives -2, which callers can tell from the 0 of a file that opens
  // but has no CA.
  EXPECT_EQ(r.length, -2);
  EXPECT_EQ(err, path + ": No such file or directory\n");
}

// Values no PDB file's columns can hold leave the atom out, reported once.
TEST(CaTraceReader, CoordinatesOutOfRangeLeaveTheAtomOut) {
  struct Case {
    const char* what;
    std::string bad;
  };
  // The limit applies to the magnitude, so -1000000 is already out, as are nan and an infinity of
  // either sign. The bad value moves through x, y and z to show that each coordinate is checked.
  const Case cases[] = {
      {"x = 1e10", "ATOM      1  CA  ALA A   7        1e10   1.000   2.000  1.00  0.00\n"},
      {"y = -1e6", "ATOM      1  CA  ALA A   7       1.000-1000000   2.000  1.00  0.00\n"},
      {"z = nan", "ATOM      1  CA  ALA A   7       1.000   2.000     nan  1.00  0.00\n"},
      {"x = inf", "ATOM      1  CA  ALA A   7        -inf   2.000   3.000  1.00  0.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bad atom appears twice to show that it is counted and not reported per line. The last
    // atom has x = 999999, just under the limit, and must survive although it is wider than its
    // eight columns.
    const std::string path = write_file("tm_range.pdb", ca(1, 0) + c.bad + c.bad + ca(2, 999999.f));
    ::testing::internal::CaptureStderr();
    const Read r = read_path(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(r.length, 2);
    // The rejected atoms carry number 7, so finding 2 in the second slot shows that they left no
    // gap.
    EXPECT_EQ(r.numbers[1], 2);
    EXPECT_EQ(err, "kestrel: " + path + ": 2 CA atoms left out: coordinates of 1e6 or more, nan or inf\n");
  }
}

// A FIFO would block the open and a device never end: neither is read.
TEST(CaTraceReader, OnlyRegularFilesAreRead) {
  const std::string fifo = ::testing::TempDir() + "tm_fifo.pdb";
  ::unlink(fifo.c_str());
  // mkfifo fails if the name exists, hence the unlink before it, which clears a pipe left by an
  // interrupted run.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read_path(path).length, -2) << path;
    // Unlike a missing file, a path of the wrong kind is refused without a message.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << path;
  }
  ::unlink(fifo.c_str());
}

TEST(CaTraceReader, ChainOfTheFirstCaKept) {
  struct Case {
    std::string text;
    std::string chain;
  };
  // The chain comes from the first CA that passes the selection, not from the first atom line: in
  // the third case the 'B' location in chain X is skipped and Y is reported. A blank chain, or no
  // kept CA at all, gives "_".
  const Case cases[] = {
      {ca(1, 0, "ALA", 'B') + ca(2, 0, "ALA", 'C'), "B"},
      {ca(1, 0, "ALA", ' '), "_"},
      {atom_line("ATOM", " CA ", 'B', "ALA", 'X', 1, 0, 0, 0) + ca(2, 0, "ALA", 'Y'), "Y"},
      {"HETATM    1  CA  ALA Q   1       1.000   2.000   3.000\n", "_"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tmalign_read_chain(write_file("tm_chain.pdb", c.text).c_str()).chain_id, c.chain)
        << c.text;
}

TEST(CaTraceReader, RealChains) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/pdb/";
  const Read ldh = read_path(dir + "1a5z_A.pdb");
  EXPECT_EQ(ldh.length, 312);
  EXPECT_EQ(ldh.name(0), "MET");
  // The file's own residue number is stored, not a running count, so the first residue of this
  // chain is 22.
  EXPECT_EQ(ldh.numbers[0], 22);
  EXPECT_EQ(ldh.coords[0], 112.023f);
  EXPECT_EQ(ldh.coords[1], 35.084f);
  EXPECT_EQ(ldh.coords[2], 47.316f);
  EXPECT_EQ(read_path(dir + "d1cih__.pdb").length, 108);
  EXPECT_EQ(read_path(dir + "1ard.pdb").length, 29);
}

TEST(CaTraceReader, LoadFillsOneSlotPerFile) {
  const std::string dir = std::string(KESTREL_TEST_DATA) + "/pdb/";
  std::vector<std::string> files = {"1ard.pdb", "missing.pdb", "1zaa1.pdb"};
  std::vector<char*> names;
  // The loader takes writable char pointers, so they point into the strings of files, which must
  // not be resized or destroyed before the call.
  for (auto& f : files) names.push_back(&f[0]);
  std::string directory = dir;
  ::testing::internal::CaptureStderr();
  // Directory and name are joined as they are, so dir has to end in a slash; the expected error
  // text shows the joined path.
  tmalign_load_data(3, names.data(), &directory[0]);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, dir + "missing.pdb: No such file or directory\n");
  const TmDataset& dataset = tm_dataset();
  ASSERT_EQ(dataset.size(), 3u);
  EXPECT_EQ(dataset.chain(0).length, 29);
  // A file that fails still takes its slot, with the error code as length and no coordinates, so
  // slot numbers keep matching the order of the names.
  EXPECT_EQ(dataset.chain(1).length, -2);
  EXPECT_TRUE(dataset.chain(1).coords.empty());
  EXPECT_EQ(dataset.chain(2).length, 31);
  // Each chain keeps exactly its own residues.
  const Read zaa = read_path(dir + "1zaa1.pdb");
  // 93 is 3 * 31: the dataset stores arrays cut to the chain's length, while read_path returns
  // full-capacity ones.
  EXPECT_EQ(dataset.chain(2).coords, std::vector<float>(zaa.coords.begin(), zaa.coords.begin() + 93));
  EXPECT_EQ(dataset.chain(2).numbers,
            std::vector<int>(zaa.numbers.begin(), zaa.numbers.begin() + 31));
  EXPECT_EQ(std::string(dataset.chain(2).names.begin(), dataset.chain(2).names.end()),
            std::string(zaa.names.data(), 93));
}

}  // namespace

namespace {

#if !defined(__SANITIZE_ADDRESS__)
// The count is the largest int, so allocating the tables is expected to fail and end the process
// with code 1 before the null name list or directory is needed. The test is left out under
// AddressSanitizer, which by default stops the program itself on oversized allocations.
TEST(CaTraceReaderDeathTest, TablesThatCannotBeAllocatedAreFatal) {
  // The message goes to standard output; the child sends that to the checked stream.
  EXPECT_EXIT((dup2(2, 1), tmalign_load_data(2147483647, nullptr, nullptr)),
              ::testing::ExitedWithCode(1),
              "tmalign_load_data - cannot allocate the tables of 2147483647 structures");
}
#endif

// mmCIF and gzip files: the rules of PDB text on the same structure give
// the same trace.
void expect_same_trace(const Read& a, const Read& b, const std::string& label) {
  ASSERT_EQ(a.length, b.length) << label;
  // A negative length is an error code; converted to size_t unchanged it would become a huge
  // count, so it is treated as no residues.
  const size_t n = static_cast<size_t>(a.length > 0 ? a.length : 0);
  // Fatal in the loop, so a mismatch reports the first differing coordinate instead of thousands.
  for (size_t k = 0; k < 3 * n; ++k) ASSERT_EQ(a.coords[k], b.coords[k]) << label << " at " << k;
  EXPECT_EQ(std::string(a.names.data(), 3 * n), std::string(b.names.data(), 3 * n)) << label;
  EXPECT_EQ(std::vector<int>(a.numbers.begin(), a.numbers.begin() + n),
            std::vector<int>(b.numbers.begin(), b.numbers.begin() + n))
      << label;
}

std::string data(const std::string& name) { return std::string(KESTREL_TEST_DATA) + "/" + name; }

std::string temp(const std::string& name) { return ::testing::TempDir() + "tm_formats_" + name; }

TEST(CaTraceFormats, SameTraceFromEveryFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"pdb/d1cih__.pdb", "pdb/d1cih__.cif"},
      {"pdb/1a5z_A.pdb", "pdb/1a5z_A.cif.gz"},
      {"pdb/1ubi.pdb", "pdb/1ubi.cif"},
  };
  for (const auto& [pdb, cif] : cases) {
    const Read reference = read_path(data(pdb));
    // Two failed reads would also compare equal, so the reference must first prove to be a real
    // trace.
    ASSERT_GT(reference.length, 50) << pdb;
    support::write_gzip_copy(data(pdb), temp("copy.pdb.gz"));
    // Each structure is to be read from a packed mmCIF file too. A plain .cif is compressed to a
    // temporary copy first; 1a5z_A is stored as .cif.gz and is used as it is.
    const std::string packed = std::string(cif).find(".gz") == std::string::npos ? temp("copy.cif.gz") : data(cif);
    if (packed != data(cif)) support::write_gzip_copy(data(cif), packed);
    expect_same_trace(reference, read_path(temp("copy.pdb.gz")), std::string(pdb) + ".gz");
    expect_same_trace(reference, read_path(data(cif)), cif);
    expect_same_trace(reference, read_path(packed), packed);
  }
}

// atom_site rows: group, atom, alt, residue, subchain, number, chain, x;
// the subchains A and B are polymers.
std::string cif_rows(const std::vector<std::string>& rows) {
  std::string text =
      "data_T\nloop_\n_struct_asym.id\n_struct_asym.entity_id\nA 1\nB 2\nC 3\n"
      "loop_\n_entity.id\n_entity.type\n1 polymer\n2 polymer\n3 water\n"
      "loop_\n_atom_site.label_entity_id\n_atom_site.group_PDB\n_atom_site.label_atom_id\n_atom_site.label_alt_id\n"
      "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
  for (const std::string& r : rows) {
    std::istringstream words(r);
    std::string group, atom, alt, residue, subchain;
    words >> group >> atom >> alt >> residue >> subchain;
    // Puts the entity number in front and y and z behind, so that a row has the 11 values of the
    // 11 tags: "ATOM CA . ALA A 1 A 1.0" becomes "1 ATOM CA . ALA A 1 A 1.0 0 0". Subchains other
    // than A and B are given entity 3, the water.
    text += std::string(subchain == "A" ? "1 " : subchain == "B" ? "2 " : "3 ") + r + " 0 0\n";
  }
  return text;
}

TEST(CaTraceFormats, MmcifRecordSelection) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::vector<int> numbers;
  };
  // The end of a polymer subchain acts like TER in PDB text, and likewise only after a CA was
  // kept. In the second case the nucleotide subchain A has no CA, so reading goes on into B; the
  // water row then ends B, and residue 8 is not read although it is in B again.
  const std::vector<Case> cases = {
      {"the first polymer only",
       {"ATOM CA . ALA A 1 A 1.0", "ATOM CA . GLY A 2 A 2.0", "ATOM CA . ALA B 1 B 3.0"},
       {1, 2}},
      {"a subchain without CA before it does not end the trace",
       {"ATOM P . DA A 1 A 0.0", "ATOM CA . ALA B 5 B 1.0", "ATOM CA . ALA B 6 B 2.0",
        "HETATM O . HOH C 7 B 3.0", "ATOM CA . ALA B 8 B 4.0"},
       {5, 6}},
      {"HETATM, other atoms and later alternate locations are skipped",
       {"HETATM CA . MSE A 1 A 1.0", "ATOM N . ALA A 2 A 1.5", "ATOM CA A ALA A 2 A 2.0",
        "ATOM CA B ALA A 2 A 2.1", "ATOM CA . GLY A 3 A 3.0"},
       {2, 3}},
      {"subchains that are not polymers have no TER between them",
       {"ATOM CA . ALA C 1 A 1.0", "ATOM CA . GLY D 2 A 2.0", "ATOM CA . GLY B 3 A 3.0"},
       {1, 2, 3}},
  };
  for (const Case& c : cases) {
    support::write_file(temp("rows.cif"), cif_rows(c.rows));
    Read t = read_path(temp("rows.cif"));
    EXPECT_EQ(std::vector<int>(t.numbers.begin(), t.numbers.begin() + (t.length > 0 ? t.length : 0)),
              c.numbers)
        << c.what;
  }
}

TEST(CaTraceFormats, UnreadableMmcifHasNoTrace) {
  support::write_file(temp("bad.cif"), "data_x\n_entry.id 'open\n");
  testing::internal::CaptureStderr();
  // The file opens but its quoted value is never closed, so the result is an empty trace of length
  // 0 with a message, not the -2 of an unreadable path.
  EXPECT_EQ(read_path(temp("bad.cif")).length, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("bad.cif: mmCIF syntax error at line 2"), std::string::npos) << err;
}

}  // namespace
