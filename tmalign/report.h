// What TM-align's last pair comparison aligned, for reports that show the
// residue alignment and the superposition behind the scores.
#ifndef KESTREL_TMALIGN_REPORT_H
#define KESTREL_TMALIGN_REPORT_H

#include <string>
#include <vector>

#include "tmalign/tmalign.h"

struct TmAlignedPair {
  int i;           // residue of structure 1, from 0
  int j;           // residue of structure 2, from 0
  float distance;  // in angstrom, structure 1 moved by the superposition below
};

struct TmFinalAlignment {
  // The pairs kept after the d8 cut-off, in increasing order in both chains:
  // the pairs behind the aligned count, the identity, the RMSD and the scores.
  std::vector<TmAlignedPair> pairs;
  // Least-squares superposition of the kept pairs, moving structure 1 onto
  // structure 2 (x' = rotation x + translation, rotation row by row); false
  // with fewer than three pairs.
  bool superposed = false;
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double translation[3] = {0, 0, 0};
};

// Reads the final alignment of the main_process call that just returned,
// for the same backbone.  Only meaningful right after that call: the next
// comparison overwrites the pair state it reads.
TmFinalAlignment tmalign_final_alignment(const Backbone* backbone);

// One-letter codes of count residues given as TM-align's three-character
// name blocks; X for a name that is not one of the standard amino acids.
std::string tmalign_one_letter_sequence(const char* names, int count);

#endif
