// An mmCIF text as the atom records and header values that a PDB file of
// the same structure carries, read with gemmi.  Every field is in the form
// the PDB format writes it, so that one set of rules reads both formats.
#ifndef KESTREL_BASE_MMCIF_H
#define KESTREL_BASE_MMCIF_H

#include <string>
#include <vector>

// One row of _atom_site.
struct AtomSite {
  bool hetatm = false;     // group_PDB is HETATM
  std::string name;        // atom name in the 4 columns PDB gives it (" CA ", "FE  ")
  char altloc = ' ';       // first character of label_alt_id, blank for none
  std::string res_name;    // residue name, right-justified in 3 columns
  std::string chain;       // author chain id, any length; " " when absent
  std::string res_number;  // author number right-justified in 4 columns + insertion code
  int seq_number = 0;      // author residue number
  std::string subchain;    // label_asym_id: one polymer, ligand or water group
  bool polymer = false;    // the subchain's entity is a polymer
  float x = 0, y = 0, z = 0;
  float bfactor = 0;
};

// The residue names of one chain's polymer entity, as a SEQRES block has them.
struct ChainSequence {
  std::string chain;
  std::vector<std::string> names;  // right-justified in 3 columns
};

struct MmcifStructure {
  std::vector<AtomSite> atoms;  // in file order
  // One per author chain with a polymer entity, in order of first atom.
  std::vector<ChainSequence> sequences;
  std::string entry_id;         // _entry.id
  std::string keywords;         // _struct_keywords.pdbx_keywords
  std::string deposition_date;  // DD-MMM-YY, as PDB writes dates; empty when absent
  std::string release_date;     // DD-MMM-YY of the first revision; empty when absent
  std::string title;            // _struct.title
  std::string method;           // _exptl.method
  float resolution = -1.0f;     // -1 when absent
  bool has_cell = false;
  float cell[6] = {0, 0, 0, 0, 0, 0};
  std::string space_group;
  int z_value = -1;
};

// Parses `text` (the first data block).  The atoms are those of the first
// model unless all_models is set.  False, with the reason in `problem`, for
// a syntax error (gemmi's message), a missing _atom_site table or a
// coordinate that is not a number.
bool read_mmcif(const std::string& text, bool all_models, MmcifStructure& out,
                std::string& problem);

#endif
