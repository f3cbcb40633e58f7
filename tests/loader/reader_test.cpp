// The record reader: which atom lines make residues, and what the header
// records leave in the molecule.
#include <cstring>
#include <string>
#include <utility>

#include "base/jdate.h"
#include "tests/loader/loader_test_util.h"

namespace {

using namespace loader_test;
using namespace support;

// Feeds small PDB texts, written record by record, to the loader and checks the Molecule that
// comes out: its chain arrays, its header fields and its stderr messages. Lines come from atom(),
// atom_line(), backbone() or record(), and single columns are then damaged with substr, replace or
// insert. l.file() stores the text, l.make() reads it and l.molecule() gives the result. The
// tables take a new Loading per case, so no chains or header fields carry over. Settings that
// steer the reading, allModels and fixedId, go into the molecule before make().
std::string atom(const char* name, char alt, const char* res, char chain, int number, double x,
                 double b = 10.0) {
  return atom_line("ATOM", name, alt, res, chain, number, ' ', x, 0.0, 0.0, b);
}

// Residues and atoms of every chain together.
std::pair<int, int> residues_and_atoms(const Molecule& m) {
  // Summing over the chains keeps these tests independent of how residues are linked: two unlinked
  // residues count as 2, whether they end up in one chain or in two.
  int residues = 0, atoms = 0;
  for (int k = 0; k < m.nChains; ++k) {
    residues += m.chainResCounts[k];
    atoms += m.chainAtomCounts[k];
  }
  return {residues, atoms};
}

TEST(Reader, AtomSelectionTable) {
  struct Case {
    const char* what;
    std::string text;
    int residues;
    int atoms;
  };
  // The line ends in its own newline, so it is used as it stands, while the shortened copies below
  // need one added. The z coordinate ends in column 54, so the 55-character copy is the shortest
  // accepted line here.
  std::string full = atom(" CA ", ' ', "GLY", 'A', 1, 0.0);
  // The second character of the atom name, column 14, decides the hydrogen row: " HG1" and " QG "
  // have H and Q there and go, while "HG21" has G there and stays, which leaves 2 atoms. In the
  // alternate location row three of five atoms stay. Two names under number 5 still give one
  // residue, because the number and not the name separates residues there.
  const Case cases[] = {
      {"plain line", full, 1, 1},
      {"54 characters are ignored", full.substr(0, 54) + "\n", 0, 0},
      {"55 characters are read", full.substr(0, 55) + "\n", 1, 1},
      {"alt A, 1 and blank are read; B and 2 dropped",
       atom(" N  ", 'A', "GLY", 'A', 1, 0) + atom(" CA ", '1', "GLY", 'A', 1, 1) +
           atom(" C  ", ' ', "GLY", 'A', 1, 2) + atom(" O  ", 'B', "GLY", 'A', 1, 3) +
           atom(" OXT", '2', "GLY", 'A', 1, 4),
       1, 3},
      {"hydrogens in column 14 are dropped",
       atom(" HG1", ' ', "THR", 'A', 1, 0) + atom(" QG ", ' ', "THR", 'A', 1, 1) +
           atom(" CG1", ' ', "THR", 'A', 1, 2) + atom("HG21", ' ', "THR", 'A', 1, 3),
       1, 2},
      {"EXC residues are dropped", atom(" CA ", ' ', "EXC", 'A', 1, 0), 0, 0},
      {"names differ, one residue",
       atom(" CA ", ' ', "GLY", 'A', 5, 0) + atom(" CB ", ' ', "ALA", 'A', 5, 1), 1, 2},
      {"HETATM lines are atoms too", atom_line("HETATM", "ZN  ", ' ', " ZN", 'A', 9, ' ', 0, 0, 0), 1, 1},
      {"short records and other lines are skipped", "ATOM\nHETATM  1\nTER\nEND\n\n", 0, 0},
  };
  // The expectations do not stop the loop, so each carries c.what to tell which row failed.
  for (const Case& c : cases) {
    Loading l;
    l.make(l.file("a.pdb", c.text));
    const auto [residues, atoms] = residues_and_atoms(l.molecule());
    EXPECT_EQ(c.residues, residues) << c.what;
    EXPECT_EQ(c.atoms, atoms) << c.what;
  }
}

TEST(Reader, CoordinatesAndBfactorsAsFloat) {
  Loading l;
  std::string full = atom_line("ATOM", " CA ", ' ', "GLY", 'A', 1, ' ', 12.345, -6.789, 100.5, 45.67);
  // Cutting at 58 characters keeps the coordinates, which end in column 54, and loses the
  // B-factor, which starts in column 61. The new name at offset 12 makes the copy a second atom of
  // the same residue.
  l.make(l.file("a.pdb", full + full.substr(0, 58).replace(12, 4, " C  ") + "\n"));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  ASSERT_EQ(2, m.chainAtomCounts[0]);
  // Exact comparison works because both sides are the float nearest to the decimal text; a value
  // rounded to fewer digits or shifted on the way would fail.
  EXPECT_EQ(12.345f, m.chainCoords[0][0]);
  EXPECT_EQ(-6.789f, m.chainCoords[0][1]);
  EXPECT_EQ(100.5f, m.chainCoords[0][2]);
  EXPECT_EQ(45.67f, m.chainBfactors[0][0]);
  EXPECT_EQ(0.0f, m.chainBfactors[0][1]);  // the line ends before the B-factor
}

// Coordinates no PDB file's columns can hold make the atom absent, with one
// message for the file; an atom that would start a residue starts none.
TEST(Reader, CoordinatesOutOfRangeLeaveTheAtomOut) {
  const std::string good = atom(" CA ", ' ', "GLY", 'A', 1, 1.0);
  struct Case {
    const char* what;
    std::string text;
    int residues;
    int atoms;
  };
  std::string next = atom(" CA ", ' ', "ALA", 'A', 2, 2.0);
  // Offsets 30, 38 and 46 are the starts of x, y and z. Each replacement is exactly 8 characters
  // wide, so the later columns stay in place. The limit itself is out of range: 1000000 drops the
  // atom and 999999 is kept.
  const Case cases[] = {
      {"x = 1e10", good + std::string(next).replace(30, 8, "    1e10"), 1, 1},
      {"y = nan", good + std::string(next).replace(38, 8, "     nan"), 1, 1},
      {"z = -inf", good + std::string(next).replace(46, 8, "    -inf"), 1, 1},
      {"x = 1e6", good + std::string(next).replace(30, 8, " 1000000"), 1, 1},
      {"x = 999999", good + std::string(next).replace(30, 8, "  999999"), 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loading l;
    // The text after the good line is appended once more, so the damaged line occurs twice. That
    // gives the 2 in the message and shows that one message covers both. In the 999999 row the
    // same doubling gives 1 + 2 = 3 atoms in 2 residues.
    const std::string path = l.file("range.pdb", c.text + c.text.substr(good.size()));
    testing::internal::CaptureStderr();
    l.make(path);
    const std::string err = testing::internal::GetCapturedStderr();
    const auto [residues, atoms] = residues_and_atoms(l.molecule());
    EXPECT_EQ(residues, c.residues);
    EXPECT_EQ(atoms, c.atoms);
    // Three atoms mean that nothing was left out, and then stderr has to stay empty. Comparing the
    // whole text, not a part of it, also catches a message given once per atom.
    EXPECT_EQ(err, c.atoms == 3 ? ""
                                : "kestrel: " + path +
                                      ": 2 atoms left out: coordinates of 1e6 or more, nan or inf\n");
  }
}

TEST(Reader, ResidueNumbersAndInsertionCodes) {
  Loading l;
  // The CA atoms lie 9 apart along x, too far for a link, so each residue becomes a chain of its
  // own. 12A and 12B differ only in the insertion code, and the 7 after 12 shows that numbers may
  // fall.
  std::string text = atom_line("ATOM", " CA ", ' ', "GLY", 'A', 12, 'A', 0, 0, 0) +
                     atom_line("ATOM", " CA ", ' ', "GLY", 'A', 12, 'B', 9, 0, 0) +
                     atom_line("ATOM", " CA ", ' ', "GLY", 'A', 7, ' ', 18, 0, 0);
  l.make(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(3, m.nChains);  // not linked: three chains of one residue
  EXPECT_EQ("12A", m.chainResNumbers[0][0]);
  EXPECT_EQ("12B", m.chainResNumbers[1][0]);
  EXPECT_EQ("7", m.chainResNumbers[2][0]);
}

TEST(Reader, BlankResidueNumbersBecomeCounters) {
  Loading l;
  std::string a = atom(" CA ", ' ', "GLY", 'A', 1, 0);
  std::string b = a;
  // Offsets 22 to 26 hold the four-column residue number and the insertion code. With both blank
  // the residue gets a counter with a '#' in front, the same form that SEQRES placeholders carry.
  b.replace(22, 5, "     ");
  l.make(l.file("a.pdb", b));
  ASSERT_EQ(1, l.molecule().nChains);
  EXPECT_EQ("#1", l.molecule().chainResNumbers[0][0]);
}

TEST(Reader, ModelsTable) {
  std::string model1 = backbone('A', 1, {"ALA", "GLY", "SER"});
  std::string model2 = backbone('A', 1, {"ALA", "GLY", "SER"}, 50.0);
  std::string model3 = backbone('A', 1, {"ALA", "GLY", "SER"}, 100.0);
  struct Case {
    const char* what;
    std::string text;
    int all_models;
    int chains;
    int residues;  // of chain 0
    float first_x;
  };
  // Each model starts at another x, 0, 50 or 100, so first_x tells which model became chain 0. The
  // second text has three models but expects two chains: without ENDMDL the reading goes past the
  // second MODEL record and stops before the third model's atoms. With all_models set, ENDMDL no
  // longer ends it.
  const Case cases[] = {
      {"ENDMDL ends the reading after model 1",
       "MODEL        1\n" + model1 + "ENDMDL\nMODEL        2\n" + model2 + "ENDMDL\n", 0, 1, 3, 0.0f},
      {"without ENDMDL two models are read",
       "MODEL        1\n" + model1 + "MODEL        2\n" + model2 + "MODEL        3\n" + model3, 0,
       2, 3, 0.0f},
      {"all models", "MODEL        1\n" + model1 + "ENDMDL\nMODEL        2\n" + model2 + "ENDMDL\n",
       1, 2, 3, 0.0f},
  };
  for (const Case& c : cases) {
    Loading l;
    // Has to be set before make(), because the reading consults it when it meets the end of a
    // model.
    l.molecule().allModels = c.all_models;
    l.make(l.file("a.pdb", c.text));
    Molecule& m = l.molecule();
    EXPECT_EQ(c.chains, m.nChains) << c.what;
    // An assertion, since the lines after it index chain 0 and would read past the arrays if no
    // chain was made.
    ASSERT_GE(m.nChains, 1) << c.what;
    EXPECT_EQ(c.residues, m.chainResCounts[0]) << c.what;
    EXPECT_EQ(c.first_x, m.chainCoords[0][0]) << c.what;
    // Three residues of four backbone atoms each. A count of 24 would mean that a second model had
    // run into the first chain.
    EXPECT_EQ(12, m.chainAtomCounts[0]) << c.what;
  }
}

TEST(Reader, HeaderRecords) {
  Loading l;
  // Each pair is a 1-based column and the text that starts there. Several records are repeated
  // with other values to show which one counts: the first OBSLTE date, the first resolution given
  // and the first NDB reference are kept, while the release day comes from the second REVDAT.
  std::string text =
      record({{1, "HEADER"}, {11, "HYDROLASE"}, {51, "03-FEB-94"}, {63, "1ABC"}}) +
      record({{1, "OBSLTE"}, {12, "31-JUL-94"}, {22, "1ABC"}, {32, "2ABC"}, {37, "3ABC"}}) +
      record({{1, "OBSLTE"}, {12, "01-JAN-95"}, {32, "4ABC"}, {37, "    "}, {42, "5ABC"}}) +
      record({{1, "SPRSDE"}, {12, "01-JAN-00"}, {22, "1ABC"}, {32, "0XYZ"}}) +
      record({{1, "TITLE "}, {11, "  A   TITLE"}}) + record({{1, "TITLE "}, {9, " 2"}, {11, "CONTINUED"}}) +
      record({{1, "EXPDTA"}, {11, "NMR SOLUTION"}}) +
      record({{1, "REVDAT   1"}, {14, "01-MAR-72"}}) + record({{1, "REVDAT   1"}, {14, "01-JAN-00"}}) +
      record({{1, "REMARK   2"}}) + record({{1, "REMARK   2"}, {12, "RESOLUTION. 2.10 ANGSTROMS."}}) +
      record({{1, "REMARK   2"}, {12, "RESOLUTION. 3.10 ANGSTROMS."}}) +
      record({{1, "CRYST1"}, {7, "   50.840   42.770   28.950  90.00  90.00 120.00 P 21 21 21    4"}}) +
      record({{1, "SSBOND"}, {16, "A"}, {18, "  23"}, {30, "A"}, {32, "  45"}}) +
      record({{1, "SSBOND"}, {16, " "}, {18, "   6"}, {22, "B"}, {30, "B"}, {32, " 127"}}) +
      record({{1, "DBREF "}, {27, "NDB"}, {30, "AB1234  XY   Z"}}) +
      record({{1, "DBREF "}, {27, "NDB"}, {30, "SECOND"}}) +
      atom(" CA ", ' ', "GLY", 'A', 1, 0);
  // Lets the id in the HEADER record replace the entry id; FixedIdIsKept below checks the opposite
  // setting.
  l.molecule().fixedId = 0;
  l.make(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  EXPECT_STREQ("1ABC", m.entryId);
  EXPECT_STREQ("03-FEB-94", m.depDateText);
  // Julian day number of 3 February 1994. The other literal day, 2451545, is 1 January 2000, so
  // the two-digit year 00 has to be read as 2000.
  EXPECT_EQ(2449387, m.depDay);
  // The class text is kept at its full width, columns 11 to 50, with blanks after HYDROLASE.
  EXPECT_EQ(40u, m.headerText.size());
  EXPECT_EQ(0u, m.headerText.find("HYDROLASE   "));
  EXPECT_EQ(toJday("31-JUL-94"), m.obsDay);
  // Ids are gathered across both OBSLTE records, but a blank field ends the list of its record, so
  // 5ABC behind the blank is not taken.
  EXPECT_EQ((std::vector<std::string>{"2ABC", "3ABC", "4ABC"}), m.obsIds);
  EXPECT_EQ(3, m.nObsIds);
  EXPECT_EQ(2451545, m.sprDay);
  EXPECT_TRUE(m.sprIds.empty());  // "0" stops the list
  EXPECT_EQ(0u, m.titleText.find("  A   TITLE"));
  EXPECT_EQ(122u, m.titleText.size());
  EXPECT_EQ(4, m.expdtaCode);
  EXPECT_EQ(2451545, m.relDay);
  EXPECT_FLOAT_EQ(2.1f, m.resolution);
  EXPECT_FLOAT_EQ(50.84f, m.unitCell[0]);
  EXPECT_FLOAT_EQ(28.95f, m.unitCell[2]);
  EXPECT_FLOAT_EQ(120.0f, m.unitCell[5]);
  EXPECT_EQ("P 21 21 21 ", m.spcgrpText);
  EXPECT_EQ(4, m.zValue);
  // In the second bond the blank chain adds nothing in front of the 6, and the B in column 22
  // leaves no trace in the text.
  EXPECT_EQ("A23:A45;6:B127;", m.ssbondText);
  // The reference is cut after 13 characters, which drops the Z, and its inner blanks are kept.
  EXPECT_EQ("AB1234  XY   ", m.ndbText);
}

TEST(Reader, FixedIdIsKept) {
  Loading l;
  l.molecule().fixedId = 1;
  // Five bytes take the terminating zero along. The HEADER still supplies the deposition date
  // although its id is ignored.
  std::memcpy(l.molecule().entryId, "USR1", 5);
  l.make(l.file("a.pdb", record({{1, "HEADER"}, {51, "03-FEB-94"}, {63, "1ABC"}})));
  EXPECT_STREQ("USR1", l.molecule().entryId);
  EXPECT_EQ(2449387, l.molecule().depDay);
}

TEST(Reader, ExpdtaTable) {
  struct Case {
    const char* text;
    int code;
  };
  // Word order matters: a text that begins with NMR gives 4, while SOLUTION NMR gives 9. A file
  // without an EXPDTA record gives 9 too, as the check after the loop shows.
  const Case cases[] = {
      {"SOLUTION NMR", 9},     {"NMR SOLUTION", 4},        {"NMR SOLID-STATE", 4},
      {"X-RAY DIFFRACTION", 9}, {"ELECTRON MICROSCOPY", 0}, {"FIBER DIFFRACTION", 1},
      {"NEUTRON DIFFRACTION", 3}, {"THEORETICAL MODEL", 8}, {"FLUORESCENCE TRANSFER", 2},
  };
  for (const Case& c : cases) {
    Loading l;
    l.make(l.file("a.pdb", record({{1, "EXPDTA"}, {11, c.text}})));
    EXPECT_EQ(c.code, l.molecule().expdtaCode) << c.text;
  }
  Loading none;
  none.make(none.file("a.pdb", "REMARK   2 RESOLUTION. NOT APPLICABLE.\n"));
  EXPECT_EQ(9, none.molecule().expdtaCode);
  EXPECT_EQ(0.0f, none.molecule().resolution);
}

TEST(Reader, SeqresRecords) {
  Loading l;
  // EXC and the blank field are passed over, and the second record continues chain A, so the five
  // names are ALA GLY SER THR VAL; the lone L adds none. Serial number 0 turns chain B into 12
  // times UNK, whatever name is listed. Serial number 1 for A again opens a third sequence instead
  // of extending the first.
  std::string text =
      record({{1, "SEQRES"}, {8, "  1"}, {12, "A"}, {14, "   5"},
              {20, "ALA GLY EXC     SER"}}) +
      record({{1, "SEQRES"}, {8, "  2"}, {12, "A"}, {14, "   5"}, {20, "THR VAL L"}}) +
      record({{1, "SEQRES"}, {8, "  0"}, {12, "B"}, {14, "  12"}, {20, "ALA"}}) +
      record({{1, "SEQRES"}, {8, "  1"}, {12, "A"}, {14, "   1"}, {20, "TRP"}});
  l.make(l.file("a.pdb", text));
  Molecule& m = l.molecule();
  ASSERT_EQ(3u, m.seqresChainIds.size());
  EXPECT_EQ((std::vector<std::string>{"A", "B", "A"}), m.seqresChainIds);
  EXPECT_EQ((std::vector<std::string>{"ALA", "GLY", "SER", "THR", "VAL"}), m.seqresNames[0]);
  EXPECT_EQ(5, m.seqresCounts[0]);
  EXPECT_EQ(std::vector<std::string>(12, "UNK"), m.seqresNames[1]);
  EXPECT_EQ((std::vector<std::string>{"TRP"}), m.seqresNames[2]);
}

TEST(Reader, SiteText) {
  Loading l;
  // Site AC1 has 6 residues over two records, four and then two, joined under one name. Residue
  // names keep their three columns, hence "ZN B7", while a blank chain and the blanks before a
  // number vanish, hence "HOH301A". A count of 0 leaves the bare "AC3=;".
  std::string text =
      record({{1, "SITE  "}, {8, "  1"}, {12, "AC1"}, {16, " 6"}, {19, "HIS A  94"},
              {30, "GLU A 106"}, {41, "HOH   301A"}, {52, "ZN  B   7"}}) +
      record({{1, "SITE  "}, {8, "  2"}, {12, "AC1"}, {16, " 6"}, {19, "CYS A  10"},
              {30, "CYS A  12"}}) +
      record({{1, "SITE  "}, {8, "  1"}, {12, "AC2"}, {16, " 2"}, {19, "HIS A  94"},
              {30, "GLU A 106"}}) +
      record({{1, "SITE  "}, {8, "  1"}, {12, "AC3"}, {16, " 0"}});
  l.make(l.file("a.pdb", text));
  EXPECT_EQ("AC1=HISA94:GLUA106:HOH301A:ZN B7:CYSA10:CYSA12;AC2=HISA94:GLUA106;AC3=;",
            l.molecule().siteText);
}

TEST(Reader, CrlfAndLongLines) {
  Loading l;
  std::string a = atom(" CA ", ' ', "GLY", 'A', 1, 0);
  // Puts the carriage return before the final newline, as in a file with CRLF line ends. The
  // reader does not strip it: the title check below finds it in the text.
  a.insert(a.size() - 1, "\r");
  // Read in pieces of 99 characters, this line gives 99 + 99 + 2, and its newline ends the last
  // piece, so the atom line after it starts at column 1 again.
  std::string junk(200, 'Q');
  l.make(l.file("a.pdb", "TITLE     CR LINE\r\n" + junk + "\n" + a));
  Molecule& m = l.molecule();
  ASSERT_EQ(1, m.nChains);
  EXPECT_EQ(1, m.chainAtomCounts[0]);
  EXPECT_EQ(0u, m.titleText.find("CR LINE\r"));
}

TEST(Reader, PieceOfALongLineIsALineOfItsOwn) {
  Loading l;
  // The second 99-character piece begins with an atom record.
  std::string a = atom(" CA ", ' ', "GLY", 'A', 1, 0);
  // The 99 leading characters fill the first piece exactly. With 98 the first letter of ATOM would
  // still fall into that piece and the record would not be recognised.
  l.make(l.file("a.pdb", std::string(99, 'x') + a));
  ASSERT_EQ(1, l.molecule().nChains);
}

}  // namespace
