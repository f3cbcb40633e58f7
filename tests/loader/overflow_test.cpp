// Counts that do not fit the entry's 16-bit fields: residues per chain,
// atoms per residue, chains per entry.  Nothing may wrap.
#include <cstdio>
#include <string>

#include "db/files.h"
#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

// n single-atom residues 1.5 Å apart along a snake through a box, so that
// each one links to the next.
std::string linked_chain(int n, const char* name = "GLY") {
  std::string out;
  for (int k = 0; k < n; ++k) {
    // Every second row and every second layer runs backwards, so each step moves 1.5 Å along one
    // axis. Residue k = 99 sits at column 99 of row 0, and k = 100 at column 99 of row 1. Without
    // the flip it would be back at column 0, 148.5 Å away in x, and the link would break.
    int row = k / 100, col = k % 100, layer = row / 100, r = row % 100;
    if (row % 2 == 1) col = 99 - col;
    if (layer % 2 == 1) r = 99 - r;
    double x = 1.5 * col, y = 1.5 * r, z = 1.5 * layer;
    char number[16];
    std::snprintf(number, sizeof number, "%5d", k + 1);
    std::string line = atom_line("ATOM", " CA ", ' ', name, 'A', 0, ' ', x, y, z);
    // Five characters from index 22 cover the residue number and the insertion code column, which
    // makes room for numbers above 9999 such as 32768. Replacing exactly five keeps the
    // coordinates in their columns.
    line.replace(22, 5, std::string(number).substr(0, 5));
    out += line;
  }
  return out;
}

// SEQRES lines of serial number 0 stand for `count` UNK residues each.
std::string seqres_unk(int lines, int count) {
  std::string out;
  for (int k = 0; k < lines; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "SEQRES   0 A %4d  UNK\n", count);
    out += line;
  }
  return out;
}

TEST(Overflow, LongChainIsSplitAtTheLimit) {
  Loading l;
  testing::internal::CaptureStdout();
  l.load(l.file("long.pdb", linked_chain(32800)));
  testing::internal::GetCapturedStdout();
  Molecule& m = l.molecule();
  // 32800 residues split into 32767 and 33, so the second chain starts at residue 32768.
  ASSERT_EQ(2, m.nChains);
  EXPECT_EQ(2, m.nPolymers);
  EXPECT_EQ(32767, m.chainResCounts[0]);
  EXPECT_EQ(33, m.chainResCounts[1]);
  EXPECT_EQ("32768", m.chainResNumbers[1][0]);
  // Closing completes the files but destroys the molecule, so m must not be used after this.
  l.close();
  EXPECT_EQ(32767, Items(l.db()).shorts(dbfile::kNSeEnc, 0)[0]);
  // The explicit length of 9 keeps the terminating NUL, which is part of the stored name.
  EXPECT_EQ(std::string("USR1:A:1\0", 9), Items(l.db()).bytes(dbfile::kNameEnc, 1));
}

TEST(Overflow, MergedChainBeyondTheLimitIsCut) {
  Loading l;
  testing::internal::CaptureStdout();
  // Four SEQRES lines of 8200 give 32800 residues. The 100 UNK atoms join that chain instead of
  // forming their own, and the cut drops 33 residues but no atoms.
  l.load(l.file("long.pdb", seqres_unk(4, 8200) + linked_chain(100, "UNK")));
  std::string out = testing::internal::GetCapturedStdout();
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(32767, m.chainResCounts[0]);
  EXPECT_EQ(100, m.chainAtomCounts[0]);
  EXPECT_NE(std::string::npos, out.find("has 32800 residues, only the first 32767 are kept"));
  l.close();
  EXPECT_EQ(32767, Items(l.db()).shorts(dbfile::kNSeEnp, 0)[0]);
  EXPECT_EQ(100, Items(l.db()).ints(dbfile::kNXyzEnc, 0)[0]);
}

TEST(Overflow, HugeResidueIsSplitAtTheLimit) {
  std::string text;
  // One atom more than the limit, all in residue 1 of chain L; the last one goes into a second
  // chain with its own residue record.
  for (int k = 0; k < 32768; ++k) {
    double x = 3.0 * (k % 100), y = 3.0 * ((k / 100) % 100), z = 3.0 * (k / 10000);
    text += atom_line("HETATM", " C  ", ' ', "LIG", 'L', 1, ' ', x, y, z);
  }
  Loading l;
  l.load(l.file("big.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(2, m.nChains);
  EXPECT_EQ(32767, m.chainAtomCounts[0]);
  EXPECT_EQ(1, m.chainAtomCounts[1]);
  l.close();
  EXPECT_EQ(32767, Items(l.db()).shorts(dbfile::kNAtomMon, 0)[0]);
  EXPECT_EQ(1, Items(l.db()).shorts(dbfile::kNAtomMon, 1)[0]);
}

TEST(Overflow, TooManyChainsKeepTheFirst) {
  std::string text;
  for (int k = 0; k < 32800; ++k) {
    double x = 3.0 * (k % 100), y = 3.0 * ((k / 100) % 100), z = 3.0 * (k / 10000);
    // The number is taken modulo 10000 to fit four columns, so it repeats, yet each water still
    // counts as a chain.
    text += atom_line("HETATM", " O  ", ' ', "HOH", 'W', k % 10000, ' ', x, y, z);
  }
  Loading l;
  testing::internal::CaptureStdout();
  l.load(l.file("wet.pdb", text));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(32767, l.molecule().nChains);
  EXPECT_NE(std::string::npos, out.find("has 32800 chains, only the first 32767 are kept"));
  l.close();
  EXPECT_EQ(32767, Items(l.db()).shorts(dbfile::kNEncCom, 0)[0]);
  EXPECT_EQ(32767, Items(l.db()).count(dbfile::kNameEnc));
  // Index 32766 is the last chain kept. The name is 14 characters plus the NUL.
  EXPECT_EQ(std::string("USR1:HOH:32766\0", 15), Items(l.db()).bytes(dbfile::kNameEnc, 32766));
}

}  // namespace
