// Chains from residues: breaks, the SEQRES merge with its placeholders,
// polymer order and residue numbering.
#include <cerrno>
#include <string>
#include <vector>

#include "db/files.h"
#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

// Checks how observed residues and SEQRES names are joined into chains. The tests draw a sequence
// from names(), print it as records with seqres() and print its observed part with backbone(),
// leaving out, renaming or adding residues. After make(), chain_names() gives the merged sequence,
// and chainResNumbers tells observed residues, with the file's number, from placeholders, with '#'
// and a counter. Tests that also look at the written database use load() and then close() before
// Items reads the files.
const char* const kCycle[] = {"ALA", "GLY", "SER", "THR", "VAL", "LEU", "ILE", "PRO",
                              "PHE", "TYR", "TRP", "ASP", "ASN", "GLU", "GLN", "HIS"};

// n names following the cycle from position `from`.
std::vector<std::string> names(int n, int from = 0) {
  std::vector<std::string> out;
  // The 16 names differ, so a sequence laid one place off disagrees at each residue. The cycle
  // repeats after 16: in names(30) position 16 is ALA again, and only a shift by 16 would match.
  for (int k = 0; k < n; ++k) out.push_back(kCycle[(from + k) % 16]);
  return out;
}

std::vector<std::string> slice(const std::vector<std::string>& v, int from, int n) {
  return std::vector<std::string>(v.begin() + from, v.begin() + from + n);
}

std::string seqres(char chain, const std::vector<std::string>& s) {
  std::string out;
  // A SEQRES record holds 13 names, so 30 residues take three records of 13, 13 and 4. The serial
  // number k / 13 + 1 starts at 1, since 0 has a meaning of its own to the reader.
  for (size_t k = 0; k < s.size(); k += 13) {
    std::string line = "SEQRES";
    char head[32];
    // After the six letters of SEQRES this puts the serial number in columns 8 to 10, the chain in
    // 12 and the residue count in 14 to 17, so that the names start in column 20. Each record
    // repeats the count of the whole chain.
    std::snprintf(head, sizeof head, " %3d %c %4d  ", static_cast<int>(k / 13 + 1), chain,
                  static_cast<int>(s.size()));
    line += head;
    for (size_t j = k; j < s.size() && j < k + 13; ++j) line += s[j] + " ";
    out += line + "\n";
  }
  return out;
}

// The three-letter names of a chain of the loaded molecule.
std::vector<std::string> chain_names(Loading& l, int c) {
  std::vector<std::string> out;
  // A chain stores each residue as an index into the dictionary, so the name has to be looked up
  // in code3.
  for (int e : l.molecule().chainResidues[c]) out.push_back(l.dictionary().code3->item1(e, 0));
  return out;
}

TEST(Seqres, GapIsFilledWithPlaceholders) {
  std::vector<std::string> s = names(30);
  Loading l;
  // Residues 1 to 12 and 16 to 30 are observed. The second piece starts at x = 100, far from the
  // end of the first, so only SEQRES can join the two, with three placeholders for 13 to 15.
  std::string text = seqres('A', s) + backbone('A', 1, slice(s, 0, 12)) +
                     backbone('A', 16, slice(s, 15, 15), 100.0);
  l.make(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(1, m.nPolymers);
  EXPECT_EQ(30, m.chainResCounts[0]);
  EXPECT_EQ(s, chain_names(l, 0));
  // 12 + 15 observed residues of four atoms each; the placeholders add none.
  EXPECT_EQ(27 * 4, m.chainAtomCounts[0]);
  std::vector<std::string> numbers = m.chainResNumbers[0];
  EXPECT_EQ("12", numbers[11]);
  EXPECT_EQ("#1", numbers[12]);
  EXPECT_EQ("#2", numbers[13]);
  EXPECT_EQ("#3", numbers[14]);
  EXPECT_EQ("16", numbers[15]);
  // The coordinates are packed without room for placeholders: 12 residues of 4 atoms with 3 values
  // each come first, so the second piece starts at index 144.
  EXPECT_FLOAT_EQ(100.0f, m.chainCoords[0][12 * 12]);  // first atom after the gap
}

TEST(Seqres, UnobservedEndsAndTwoChains) {
  std::vector<std::string> s = names(25, 3);
  Loading l;
  // Chain A lacks residues 1, 2 and 23 to 25 of the 25, and chain B is complete. The counter runs
  // on through the chain, so A's placeholders are #1 and #2 in front and #3 to #5 at the end.
  std::string text = seqres('A', s) + seqres('B', s) + backbone('A', 3, slice(s, 2, 20)) +
                     backbone('B', 1, slice(s, 0, 25), 200.0);
  l.load(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(2, m.nChains);
  EXPECT_EQ(25, m.chainResCounts[0]);
  EXPECT_EQ(25, m.chainResCounts[1]);
  EXPECT_EQ("#1", m.chainResNumbers[0][0]);
  EXPECT_EQ("#2", m.chainResNumbers[0][1]);
  EXPECT_EQ("3", m.chainResNumbers[0][2]);
  EXPECT_EQ("#3", m.chainResNumbers[0][22]);
  EXPECT_EQ("#5", m.chainResNumbers[0][24]);
  l.close();
  EXPECT_EQ("USR1:A", Items(l.db()).bytes(dbfile::kNameEnp, 0).substr(0, 6));
  // The placeholders have no atoms: empty ranges in se_xyz.enc.
  std::vector<int> first = Items(l.db()).ints(dbfile::kSeXyzEnc, 0);
  // 25 residues need 26 bounds. The two leading placeholders keep the bound at 0, the 20 observed
  // residues raise it to 80 at index 22, and the three at the end leave it there.
  ASSERT_EQ(26u, first.size());
  EXPECT_EQ(0, first[0]);
  EXPECT_EQ(0, first[2]);
  EXPECT_EQ(80, first[22]);
  EXPECT_EQ(80, first[25]);
}

TEST(Seqres, WithoutSeqresAGapMakesTwoChains) {
  std::vector<std::string> s = names(30);
  Loading l;
  // The same two pieces as in GapIsFilledWithPlaceholders, but with no SEQRES to tell that they
  // belong together.
  l.load(l.file("a.pdb", backbone('A', 1, slice(s, 0, 12)) + backbone('A', 16, slice(s, 15, 15), 100.0)));
  EXPECT_EQ(2, l.molecule().nChains);
  EXPECT_EQ(2, l.molecule().nPolymers);
  l.close();
  EXPECT_EQ("USR1:A", Items(l.db()).bytes(dbfile::kNameEnc, 0).substr(0, 6));
  // The second chain with letter A gets a number appended to keep the names distinct. The explicit
  // length 9 keeps the terminating zero in the expected string, because the stored item includes
  // it.
  EXPECT_EQ(std::string("USR1:A:1\0", 9), Items(l.db()).bytes(dbfile::kNameEnc, 1));
}

TEST(Seqres, ExtraResidueBeyondTheEnd) {
  std::vector<std::string> s = names(20);
  std::vector<std::string> observed = s;
  observed.push_back("NH2");
  Loading l;
  // The observed chain is one residue longer than SEQRES. The surplus NH2 does not prevent the
  // merge; it stays as residue 21 with its own number.
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 1, observed)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(21, m.chainResCounts[0]);
  EXPECT_EQ(observed, chain_names(l, 0));
  EXPECT_EQ("21", m.chainResNumbers[0][20]);
}

TEST(Seqres, ExtraResidueBeyondTheEndAfterAGap) {
  std::vector<std::string> s = names(20);
  // Residues 13 to 20 followed by NH2 as 21. Together with residues 1 to 10 this leaves 11 and 12
  // to be filled, and 20 + 1 gives the 21 residues expected.
  std::vector<std::string> tail = slice(s, 12, 8);
  tail.push_back("NH2");
  Loading l;
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 1, slice(s, 0, 10)) +
                             backbone('A', 13, tail, 100.0)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(21, m.chainResCounts[0]);
  std::vector<std::string> expected = s;
  expected.push_back("NH2");
  EXPECT_EQ(expected, chain_names(l, 0));
  EXPECT_EQ("#1", m.chainResNumbers[0][10]);
  EXPECT_EQ("#2", m.chainResNumbers[0][11]);
}

TEST(Seqres, MismatchesTable) {
  struct Case {
    const char* what;
    std::vector<int> wrong;  // 0-based residues whose name disagrees
    bool merged;
  };
  // The rows show the limits: no disagreement within the first ten residues, at most two after
  // them. Index 9 is residue 10 and still fails, while index 10 is residue 11 and passes.
  const Case cases[] = {
      {"no mismatch", {}, true},
      {"residue 5 within the first ten", {4}, false},
      {"residue 10 within the first ten", {9}, false},
      {"residues 15 and 40 tolerated", {14, 39}, true},
      {"residue 11 is tolerated", {10}, true},
      {"a third mismatch fails", {14, 39, 70}, false},
  };
  // Merged, the 100 observed residues gain the three unobserved ones.
  std::vector<std::string> s = names(103);
  for (const Case& c : cases) {
    std::vector<std::string> observed = slice(s, 0, 100);
    // MSE is not in the cycle, so it disagrees with SEQRES wherever it is put.
    for (int k : c.wrong) observed[k] = "MSE";
    Loading l;
    l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 1, observed)));
    Molecule& m = l.molecule();
    ASSERT_EQ(1, m.nChains) << c.what;
    EXPECT_EQ(c.merged ? 103 : 100, m.chainResCounts[0]) << c.what;
    std::vector<std::string> got = chain_names(l, 0);
    // Whether merged or not, the observed name wins: the first 100 residues carry MSE where the
    // atoms say so, not the SEQRES name.
    EXPECT_EQ(observed, slice(got, 0, 100)) << c.what;
  }
}

TEST(Seqres, DisagreeingSeqresContributesNothing) {
  std::vector<std::string> s = names(20);
  std::vector<std::string> observed = slice(s, 0, 12);
  observed[4] = "MSE";
  Loading l;
  // Residue 5 disagrees, so the merge is refused as a whole: residues 13 to 20 are not added
  // either, and the chain keeps its 12 observed residues.
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 1, observed)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(12, m.chainResCounts[0]);  // no placeholders
  EXPECT_EQ("1", m.chainResNumbers[0][0]);
}

TEST(Seqres, LeadingResidueNotInSeqres) {
  // An acetyl cap before residue 1: the offset placement.
  std::vector<std::string> s = names(30);
  std::vector<std::string> head = {"ACE"};
  std::vector<std::string> first = slice(s, 0, 12);
  head.insert(head.end(), first.begin(), first.end());
  Loading l;
  // The cap has number 0, so in the merged chain the index equals the residue number. Indexes 0 to
  // 12 and 16 to 25 are observed, 13 to 15 become #1 to #3 and 26 to 30 become #4 to #8, which
  // makes 1 + 30 = 31 residues.
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 0, head) +
                             backbone('A', 16, slice(s, 15, 10), 100.0)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  std::vector<std::string> expected = {"ACE"};
  expected.insert(expected.end(), s.begin(), s.end());
  EXPECT_EQ(expected, chain_names(l, 0));
  EXPECT_EQ(31, m.chainResCounts[0]);
  EXPECT_EQ("0", m.chainResNumbers[0][0]);
  EXPECT_EQ("12", m.chainResNumbers[0][12]);
  EXPECT_EQ("#1", m.chainResNumbers[0][13]);
  EXPECT_EQ("#3", m.chainResNumbers[0][15]);
  EXPECT_EQ("16", m.chainResNumbers[0][16]);
  EXPECT_EQ("25", m.chainResNumbers[0][25]);
  EXPECT_EQ("#4", m.chainResNumbers[0][26]);
  EXPECT_EQ("#8", m.chainResNumbers[0][30]);
  // Every observed residue once, in order.
  EXPECT_EQ(23 * 4, m.chainAtomCounts[0]);
}

TEST(Seqres, LeadingResidueAndAOneResiduePiece) {
  std::vector<std::string> s = names(20);
  std::vector<std::string> head = {"ACE"};
  std::vector<std::string> first = slice(s, 0, 11);
  head.insert(head.end(), first.begin(), first.end());
  Loading l;
  // The second piece is the single residue 15, too short to find its place in SEQRES by its
  // neighbours. It must still land at index 15, behind placeholders for 12 to 14.
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 0, head) +
                             backbone('A', 15, slice(s, 14, 1), 100.0)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  std::vector<std::string> expected = {"ACE"};
  expected.insert(expected.end(), s.begin(), s.end());
  EXPECT_EQ(expected, chain_names(l, 0));
  EXPECT_EQ("15", m.chainResNumbers[0][15]);
}

TEST(Seqres, LeadingResidueChainStaysAtTheStart) {
  // Residues 2 to 11 match SEQRES from its start, later ones disagree three
  // times: the chain still covers the SEQRES start, every residue once.
  std::vector<std::string> s = names(40);
  std::vector<std::string> head = {"ACE"};
  std::vector<std::string> first = slice(s, 0, 25);
  // Three disagreements, all behind the first ten residues. In MismatchesTable that many prevent
  // the merge; here, with the cap in front, placeholders are still expected.
  first[12] = first[16] = first[20] = "MSE";
  head.insert(head.end(), first.begin(), first.end());
  Loading l;
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 0, head) +
                             backbone('A', 31, slice(s, 30, 5), 150.0)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  std::vector<std::string> got = chain_names(l, 0);
  ASSERT_EQ(41u, got.size());
  // The cap and 25 observed residues fill indexes 0 to 25, MSE included. The other 15 names come
  // from SEQRES, with residues 31 to 35 observed among them, so 26 + 5 = 31 residues have atoms.
  EXPECT_EQ(head, slice(got, 0, 26));
  EXPECT_EQ(slice(s, 25, 15), slice(got, 26, 15));
  EXPECT_EQ("#1", m.chainResNumbers[0][26]);
  EXPECT_EQ("31", m.chainResNumbers[0][31]);
  EXPECT_EQ(31 * 4, m.chainAtomCounts[0]);
}

TEST(Seqres, LeadingResidueChainLongerThanSeqres) {
  std::vector<std::string> s = names(12);
  std::vector<std::string> head = {"ACE"};
  head.insert(head.end(), s.begin(), s.end());
  head.push_back("NH2");
  head.push_back("GLY");
  Loading l;
  // 15 observed residues against 12 in SEQRES: one extra in front and two behind. Nothing is left
  // to fill in, so no number may begin with '#'.
  l.make(l.file("a.pdb", seqres('A', s) + backbone('A', 0, head)));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(head, chain_names(l, 0));
  for (const std::string& number : m.chainResNumbers[0]) EXPECT_NE('#', number[0]);
}

TEST(Seqres, WatersLigandsAndShortChains) {
  std::vector<std::string> s = names(12);
  Loading l;
  // Six chains come out of this text: A, two waters, the zinc, B and C. A chain needs more than
  // one residue to count as a polymer, so C with two moves ahead of the waters, and B with one
  // stays last.
  std::string text = seqres('A', s) + backbone('A', 1, s) +
                     atom_line("HETATM", " O  ", ' ', "HOH", 'A', 101, ' ', 50, 0, 0) +
                     atom_line("HETATM", " O  ", ' ', "HOH", 'A', 102, ' ', 51, 0, 0) +
                     atom_line("HETATM", "ZN  ", ' ', " ZN", 'A', 201, ' ', 60, 0, 0) +
                     backbone('B', 1, {"GLY"}, 80.0) + backbone('C', 1, {"GLY", "ALA"}, 90.0);
  l.make(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(6, m.nChains);
  EXPECT_EQ(2, m.nPolymers);
  EXPECT_EQ("A", m.chainIds[0]);
  EXPECT_EQ("C", m.chainIds[1]);  // polymer chains first
  EXPECT_EQ(12, m.chainResCounts[0]);
  EXPECT_EQ("A", m.chainIds[2]);  // then the others in file order
  EXPECT_EQ(1, m.chainResCounts[2]);
  EXPECT_EQ("B", m.chainIds[5]);
}

TEST(Seqres, OnlyALigand) {
  Loading l;
  // Both atoms have the same residue number, so they form one residue, and a single residue is a
  // chain but no polymer.
  l.make(l.file("a.pdb", atom_line("HETATM", " C1 ", ' ', "NAG", 'A', 1, ' ', 0, 0, 0) +
                             atom_line("HETATM", " C2 ", ' ', "NAG", 'A', 1, ' ', 1.5, 0, 0)));
  EXPECT_EQ(1, l.molecule().nChains);
  EXPECT_EQ(0, l.molecule().nPolymers);
}

TEST(Seqres, MissingFileReturnsTheErrorNumber) {
  Loading l;
  std::string path = l.dir() + "/missing.pdb";
  testing::internal::CaptureStderr();
  // Called directly to see the return value, which is the errno of the failed open, here ENOENT.
  int r = l.molecule().makeMolecule(path.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ENOENT, r);
  EXPECT_EQ("****** Can't open " + path + ": No such file or directory\n", err);
}

}  // namespace
