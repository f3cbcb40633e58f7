// TM-align: CA-trace input, pair comparison and scores.
#ifndef KESTREL_TMALIGN_TMALIGN_H
#define KESTREL_TMALIGN_TMALIGN_H

#include <string>

// Residues kept per structure.
constexpr int kTmMaxResidues = 5000;

// Per-pair result record.
struct ClientToMasterTransferBlock {
  int aligned_count;    // pairs kept after the d8 cut-off
  int length1;
  int length2;
  float rmsd;
  float tm1;            // normalised by length 1
  float tm2;            // normalised by length 2
  float identity;
  int identical_count;
};

// CA coordinates of both chains of a pair: 5000 x 3 for chain 1, then chain 2.
struct Backbone {
  float xyz[2 * kTmMaxResidues * 3];
};

// Dataset tables, one block per structure in dataset-list order:
// 15000 floats, 15000 name characters, 5000 residue numbers, one length
// (-2 when the file could not be opened or is not a regular file).
extern float* seq_coords;
extern char* seq_amino_acids;
extern int* atom_index;
extern int* seq_length;

void tmalign_load_data(int count, char** names, char* directory);
int tmalign_read_pdb_structure(const char* path, float* coords, char* names, int* numbers);
// Chain identifier ('_' for a blank one) of the first CA atom the reader
// keeps from path; '_' when it keeps none.
std::string tmalign_chain_id(const char* path);

// Compares structure 1 (first half of backbone) with structure 2.
void main_process(char* names1, char* names2, ClientToMasterTransferBlock* result,
                  Backbone* backbone, int* numbers1, int* numbers2, int length1, int length2);

#endif
