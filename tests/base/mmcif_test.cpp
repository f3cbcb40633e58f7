// mmCIF atom records and header values in the form a PDB file has them.
#include "base/mmcif.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Two models; an alternate location, an insertion code, a calcium ion and
// a 4-character hydrogen name; chain B has a 2-letter author id.
const char kTwoModels[] = R"(data_TEST
_entry.id 9TST
_struct_keywords.pdbx_keywords 'METAL BINDING'
_pdbx_database_status.recvd_initial_deposition_date 2001-02-03
_struct.title 'A test structure'
_exptl.method 'SOLUTION NMR'
_symmetry.space_group_name_H-M 'P 1'
_cell.length_a 1.0
_cell.length_b 2.0
_cell.length_c 3.0
_cell.angle_alpha 90
_cell.angle_beta 91.5
_cell.angle_gamma 92
_cell.Z_PDB 4
loop_
_pdbx_audit_revision_history.ordinal
_pdbx_audit_revision_history.revision_date
1 2002-03-04
2 2010-01-01
loop_
_entity_poly_seq.entity_id
_entity_poly_seq.num
_entity_poly_seq.mon_id
_entity_poly_seq.hetero
1 1 GLY n
1 2 ALA y
1 2 SER y
1 3 DA n
loop_
_atom_site.group_PDB
_atom_site.id
_atom_site.type_symbol
_atom_site.label_atom_id
_atom_site.label_alt_id
_atom_site.label_comp_id
_atom_site.label_asym_id
_atom_site.label_entity_id
_atom_site.label_seq_id
_atom_site.pdbx_PDB_ins_code
_atom_site.Cartn_x
_atom_site.Cartn_y
_atom_site.Cartn_z
_atom_site.B_iso_or_equiv
_atom_site.auth_seq_id
_atom_site.auth_asym_id
_atom_site.pdbx_PDB_model_num
ATOM   1 N  N    . GLY A 1 1 ? 1.000 2.000 3.000 10.5 1   XY 1
ATOM   2 C  CA   B GLY A 1 1 ? 1.500 2.000 3.000 11.0 1   XY 1
ATOM   3 H  HA21 . GLY A 1 1 ? 1.500 2.500 3.000 12.0 1   XY 1
ATOM   4 C  CA   . ALA A 1 2 A 4.000 5.000 6.000 ?    10  XY 1
HETATM 5 CA CA   . CA  B 2 . ? 7.000 8.000 9.000 20.0 101 XY 1
ATOM   6 N  N    . GLY A 1 1 ? 0.000 0.000 0.000 10.5 1   XY 2
)";

// Names and numbers are compared with their blanks, because their place within the PDB columns
// carries meaning. The chain comes from the author id and the subchain from the label id, so the
// first atom has XY and A.
TEST(ReadMmcif, AtomsInPdbColumns) {
  MmcifStructure s;
  std::string problem;
  ASSERT_TRUE(read_mmcif(kTwoModels, false, s, problem)) << problem;
  ASSERT_EQ(s.atoms.size(), 5u);  // the first model only
  const AtomSite& n = s.atoms[0];
  EXPECT_FALSE(n.hetatm);
  // A one-letter element stands in the second column of the four-character name, with blanks
  // around it.
  EXPECT_EQ(n.name, " N  ");
  EXPECT_EQ(n.altloc, ' ');
  EXPECT_EQ(n.res_name, "GLY");
  EXPECT_EQ(n.chain, "XY");
  EXPECT_EQ(n.res_number, "   1 ");
  EXPECT_EQ(n.seq_number, 1);
  EXPECT_EQ(n.subchain, "A");
  EXPECT_FLOAT_EQ(n.x, 1.0f);
  EXPECT_FLOAT_EQ(n.bfactor, 10.5f);
  EXPECT_EQ(s.atoms[1].altloc, 'B');
  EXPECT_EQ(s.atoms[2].name, "HA21");
  // The number is right-aligned in four columns and the insertion code takes the fifth, so 10 with
  // code A ends in "10A". An unknown code '?' leaves a blank there, as in the first atom.
  EXPECT_EQ(s.atoms[3].res_number, "  10A");
  // An unknown B factor reads as zero, whereas an unknown coordinate makes the whole read fail.
  EXPECT_FLOAT_EQ(s.atoms[3].bfactor, 0.0f);
  const AtomSite& ion = s.atoms[4];
  EXPECT_TRUE(ion.hetatm);
  // The two-letter element CA starts in the first column, which tells calcium from an alpha
  // carbon, whose name has a leading blank.
  EXPECT_EQ(ion.name, "CA  ");
  EXPECT_EQ(ion.res_name, " CA");
  EXPECT_EQ(ion.subchain, "B");

  MmcifStructure all;
  // With the flag set, the one atom of model 2 joins the five of model 1.
  ASSERT_TRUE(read_mmcif(kTwoModels, true, all, problem));
  EXPECT_EQ(all.atoms.size(), 6u);
}

TEST(ReadMmcif, SequenceAndHeader) {
  MmcifStructure s;
  std::string problem;
  ASSERT_TRUE(read_mmcif(kTwoModels, false, s, problem)) << problem;
  // Only entity 1 has rows in the sequence table, so the calcium of entity 2 gives no sequence.
  // That table holds no chain id; XY appears only in the atom rows, which tie it to entity 1.
  ASSERT_EQ(s.sequences.size(), 1u);
  EXPECT_EQ(s.sequences[0].chain, "XY");
  // The first residue of a microheterogeneous position stands for it.
  EXPECT_EQ(s.sequences[0].names, (std::vector<std::string>{"GLY", "ALA", " DA"}));
  EXPECT_EQ(s.entry_id, "9TST");
  EXPECT_EQ(s.keywords, "METAL BINDING");
  EXPECT_EQ(s.deposition_date, "03-FEB-01");
  // Ordinal 1 gives the release date; the later revision, 2010-01-01, is passed over.
  EXPECT_EQ(s.release_date, "04-MAR-02");
  EXPECT_EQ(s.title, "A test structure");
  EXPECT_EQ(s.method, "SOLUTION NMR");
  // The text has no resolution item, and -1 marks that.
  EXPECT_FLOAT_EQ(s.resolution, -1.0f);
  EXPECT_TRUE(s.has_cell);
  // The three lengths come first, then the angles, so index 4 is beta.
  EXPECT_FLOAT_EQ(s.cell[4], 91.5f);
  EXPECT_EQ(s.space_group, "P 1");
  EXPECT_EQ(s.z_value, 4);
}

// The problem field is the required start of the message, not all of it.
struct BadCase {
  const char* text;
  const char* problem;
};

TEST(ReadMmcif, BadInputSaysWhy) {
  const BadCase cases[] = {
      {"data_x\nloop_\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n1 2 3\n",
       "mmCIF syntax error at line 2, column 1: Wrong number of values in the loop"},
      {"data_x\n_entry.id 'open\n", "mmCIF syntax error at line 2"},
      {"data_x\n_entry.id X\n", "no _atom_site table with Cartn_x, Cartn_y and Cartn_z"},
      {"data_x\nloop_\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 2 3\n1 two 3\n",
       "atom 2: _atom_site.Cartn_y 'two' is not a number"},
      {"data_x\nloop_\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n? 2 3\n",
       "atom 1: _atom_site.Cartn_x '?' is not a number"},
      {"# no block at all\n", "no data block"},
  };
  for (const BadCase& c : cases) {
    MmcifStructure s;
    std::string problem;
    EXPECT_FALSE(read_mmcif(c.text, false, s, problem)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It lets the unclosed quote fix the line number and leave the rest of the message open.
    EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
  }
}

}  // namespace
