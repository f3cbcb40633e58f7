/*
 * Checks how coordinate files become a CA trace and how the trace becomes contact-map text, for
 * PDB and mmCIF input, plain or gzipped. Most reader cases build their records in memory and give
 * each one its own x, so the x values that come back show which records were kept.
 * contact_map_text is tested on hand-placed points, and read_contact_map then joins both steps on
 * real files. There, a file without atoms gives an empty map and no error, while a file that
 * cannot be read says why in unreadable.
 */
#include "usm/contact_map.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

const std::string kData = KESTREL_TEST_DATA;

// One coordinate record; name is the four columns 13-16 as they stand, and
// the residue's position along x tells the records apart.
std::string atom(const char* record, const char* name, char alt, const char* residue, char chain,
                 int number, char insertion, double x) {
  // The widths put x, y and z in columns 31-54, where the PDB format has them. The residue number
  // doubles as the serial number.
  char line[100];
  std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00\n",
                record, number, name, alt, residue, chain, number, insertion, x, 0.0, 0.0);
  return line;
}

// The leading space matters: " CA " is an alpha carbon, whereas "CA  " is calcium.
std::string ca(int number, double x, char chain = 'A') {
  return atom("ATOM", " CA ", ' ', "ALA", chain, number, ' ', x);
}

// Puts the carriage return before the final newline, so the line passed in must end with one.
std::string crlf(std::string line) { return line.insert(line.size() - 1, "\r"); }

std::vector<double> xs_of(const std::string& pdb) {
  std::istringstream in(pdb);
  std::vector<double> xs;
  for (const CaPosition& p : read_pdb_ca_trace(in)) xs.push_back(p.x);
  return xs;
}

struct ReadCase {
  const char* what;
  std::string pdb;
  std::vector<double> xs;
};

TEST(ReadPdbCaTrace, WhichRecordsGiveResidues) {
  // Cut to 53 characters below, this record loses the last digit of z and must be skipped. The
  // CRLF case cuts at 54, just after z, and must be kept.
  const std::string full_line = ca(2, 2.0);
  // Some cases turn on order. The first alternate location is the first in the file, not letter A,
  // so residue 2 keeps its B record. A TER before any CA does not end the chain, while the one
  // after it does. In the unreadable case, replacing three characters at index 40 spoils y, not x.
  const std::vector<ReadCase> cases = {
      {"calcium is not a CA",
       ca(1, 1) + atom("HETATM", "CA  ", ' ', "CA", 'A', 2, ' ', 2) + ca(3, 3), {1, 3}},
      {"first alternate location kept",
       atom("ATOM", " CA ", 'A', "SER", 'A', 1, ' ', 1) +
           atom("ATOM", " CA ", 'B', "SER", 'A', 1, ' ', 1.5) +
           atom("ATOM", " CA ", 'B', "SER", 'A', 2, ' ', 2) +
           atom("ATOM", " CA ", 'A', "SER", 'A', 2, ' ', 2.5),
       {1, 2}},
      {"insertion codes are residues of their own",
       ca(52, 1) + atom("ATOM", " CA ", ' ', "ALA", 'A', 52, 'A', 2) + ca(53, 3), {1, 2, 3}},
      {"a residue without CA is left out",
       ca(1, 1) + atom("ATOM", " N  ", ' ', "GLY", 'A', 2, ' ', 2) + ca(3, 3), {1, 3}},
      {"HETATM MSE inside the chain counts",
       ca(1, 1) + atom("HETATM", " CA ", ' ', "MSE", 'A', 2, ' ', 2) + ca(3, 3), {1, 2, 3}},
      {"second model ignored",
       "MODEL        1\n" + ca(1, 1) + ca(2, 2) + "ENDMDL\nMODEL        2\n" + ca(1, 10) +
           ca(2, 20) + ca(3, 30) + "ENDMDL\n",
       {1, 2}},
      {"END ends the file", ca(1, 1) + "END\n" + ca(2, 2), {1}},
      {"chain of the first CA, up to the TER after it",
       "TER\n" + ca(1, 1) + ca(1, 5, 'B') + ca(2, 2) + "TER       3      ALA A   2\n" + ca(3, 3),
       {1, 2}},
      {"a repeated residue key keeps its first CA", ca(1, 1) + ca(2, 2) + ca(1, 3), {1, 2}},
      {"short lines and unreadable numbers are skipped",
       full_line.substr(0, 53) + "\n" + ca(1, 1).replace(40, 3, "x.0") + ca(3, 3), {3}},
      {"CRLF line ends", crlf(ca(1, 1)) + crlf(ca(2, 2).substr(0, 54) + "\n"), {1, 2}},
      {"plain text", "hello, world\nATOM\n", {}},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the message shows the whole input.
  for (const ReadCase& c : cases) EXPECT_EQ(xs_of(c.pdb), c.xs) << c.what << "\n" << c.pdb;
}

TEST(ContactMapText, OffsetsBytesAndCutoff) {
  // All points start at the origin, so everything not moved is in contact and only the three moved
  // points and the sequence distance shape the result.
  std::vector<CaPosition> p(12, CaPosition{0, 0, 0});
  p[1].y = 100;   // touches nothing
  p[10].x = 8.0;  // exactly 8 A: no contact
  p[11].x = 7.99;
  // Line i lists offsets j - i, not indices, and starts at offset 3. Point 0 therefore misses 1
  // and 2 as too near in sequence and 10 as exactly 8 away, but has 11 at 7.99. Point 2 reaches
  // that same point as offset 9.
  EXPECT_EQ(contact_map_text(p),
            "3 4 5 6 7 8 9 11\n\n3 4 5 6 7 9\n3 4 5 6 8\n3 4 5 7\n3 4 6\n3 5\n4\n3\n\n\n\n");
  EXPECT_EQ(contact_map_text({}), "");
  // Three coinciding points are all within 2 places of each other, so each gets an empty line; no
  // points at all give no line.
  EXPECT_EQ(contact_map_text({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), "\n\n\n");
}

TEST(ReadContactMap, ZincFinger) {
  ContactMap map = read_contact_map(kData + "/pdb/1zaa1.pdb");
  EXPECT_EQ(map.unreadable, "");
  EXPECT_EQ(map.residues, 31);
  // rfind with position 0 tests for a prefix, so only the first three lines are pinned; the
  // newline count then shows one line per residue.
  EXPECT_EQ(map.text.rfind("3 12 13 14 15\n11 12 13 14\n10 11 12 13 14 17\n", 0), 0u) << map.text;
  EXPECT_EQ(std::count(map.text.begin(), map.text.end(), '\n'), 31);
}

// Atoms other than CA must not influence the map.
TEST(ReadContactMap, CaOnlyFileEqualsFullAtomFile) {
  ContactMap full = read_contact_map(kData + "/pdb/1ubi.pdb");
  ContactMap trace = read_contact_map(kData + "/pdb/1ubi_ca.pdb");
  EXPECT_EQ(full.residues, 76);
  EXPECT_EQ(full.text, trace.text);
}

TEST(ReadContactMap, FilesWithoutMap) {
  const std::string dir = testing::TempDir() + "cmap_files/";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "empty.pdb").close();
  std::ofstream(dir + "notes.txt") << "any text, no atoms\n";
  // Both files open without trouble and hold no atoms, which is an empty result and not an error.
  for (const std::string name : {"empty.pdb", "notes.txt"}) {
    ContactMap map = read_contact_map(dir + name);
    EXPECT_EQ(map.unreadable, "") << name;
    EXPECT_EQ(map.residues, 0) << name;
    EXPECT_EQ(map.text, "") << name;
  }
  ContactMap one_atom = read_contact_map(kData + "/pdb/1ejg_oneatom.pdb");
  EXPECT_EQ(one_atom.text, "");
  EXPECT_EQ(read_contact_map(dir + "missing.pdb").unreadable, "No such file or directory");
  // A directory has to be reported as such, not taken for an empty file.
  EXPECT_EQ(read_contact_map(dir).unreadable, "is a directory");
}

// mmCIF has no column spacing to set calcium apart, and its atom name here is plain CA, so other
// fields must exclude it. The N row of residue 11 comes before its CA and must not use up the
// residue. Insertion code A shares number 11 and still counts on its own.
TEST(ReadCifCaTrace, SameRulesByAuthorFields) {
  // Calcium, a second alternate location, another chain and a second model
  // are left out; MSE and an insertion code count.
  const std::string text =
      "data_test\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n"
      "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
      "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n"
      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.auth_atom_id\n_atom_site.pdbx_PDB_model_num\n"
      "HETATM CA CA . CA  C . ? 9.0 0 0 99 A CA 1\n"
      "ATOM   C  CA A ALA A 1 ? 1.0 0 0 10 A CA 1\n"
      "ATOM   C  CA B ALA A 1 ? 1.5 0 0 10 A CA 1\n"
      "ATOM   N  N  . MSE A 2 ? 1.9 0 0 11 A N  1\n"
      "HETATM C  CA . MSE A 2 ? 2.0 0 0 11 A CA 1\n"
      "ATOM   C  CA . ALA B 1 ? 5.0 0 0 11 B CA 1\n"
      "ATOM   C  CA . ALA A 3 ? ?   0 0 11 A CA 1\n"
      "ATOM   C  CA . ALA A 3 A 3.0 0 0 11 A CA 1\n"
      "ATOM   C  CA . ALA A 4 ? 4.0 0 0 12 A CA 2\n";
  std::vector<double> xs;
  for (const CaPosition& p : read_cif_ca_trace(text, "test.cif")) xs.push_back(p.x);
  EXPECT_EQ(xs, (std::vector<double>{1, 2, 3}));
}

// Unpacks with zlib directly, so the reader's own gzip path has something independent to be
// compared with. The loop ends at the end of the data or on a read error.
std::string gunzipped(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  std::string bytes;
  char buffer[4096];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  gzclose(file);
  return bytes;
}

TEST(ReadContactMap, MmcifAndGzipFiles) {
  // Converted from the PDB file of the same cytochrome.
  EXPECT_EQ(read_contact_map(kData + "/pdb/d1cih__.cif").text,
            read_contact_map(kData + "/pdb/d1cih__.pdb").text);
  ContactMap mse = read_contact_map(kData + "/pdb/5i55.cif");
  EXPECT_EQ(mse.residues, 22);
  std::istringstream lysozyme(gunzipped(kData + "/pdb/1lzh.pdb.gz"));
  ContactMap gz = read_contact_map(kData + "/pdb/1lzh.pdb.gz");
  EXPECT_EQ(gz.residues, 129);
  EXPECT_EQ(gz.text, contact_map_text(read_pdb_ca_trace(lysozyme)));

  const std::string cut = testing::TempDir() + "cut.pdb.gz";
  // Works on a copy, so the test data stays whole. The temporary stream closes at the end of this
  // statement, and the bytes are on file before the resize.
  std::ofstream(cut, std::ios::binary)
      << std::ifstream(kData + "/pdb/1lzh.pdb.gz", std::ios::binary).rdbuf();
  std::filesystem::resize_file(cut, 3000);
  EXPECT_EQ(read_contact_map(cut).unreadable, "the gzip stream is truncated");

  const std::string bad = testing::TempDir() + "bad.cif";
  // The quote is never closed, which breaks mmCIF syntax. Only the start of the message is
  // compared, leaving the parser's own wording free.
  std::ofstream(bad) << "data_bad\nloop_\n_atom_site.id\n'unterminated\n";
  EXPECT_EQ(read_contact_map(bad).unreadable.rfind("not valid mmCIF: ", 0), 0u);
}

}  // namespace
