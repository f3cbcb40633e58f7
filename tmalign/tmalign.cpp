#include "tmalign/tmalign.h"

#include <cstdio>

// Placeholder until the aligner lands: tables exist, nothing is read.
float* seq_coords = nullptr;
char* seq_amino_acids = nullptr;
int* atom_index = nullptr;
int* seq_length = nullptr;

void tmalign_load_data(int count, char**, char*) {
  seq_coords = new float[static_cast<size_t>(count) * 15000];
  seq_amino_acids = new char[static_cast<size_t>(count) * 15000];
  atom_index = new int[static_cast<size_t>(count) * 5000];
  seq_length = new int[count > 0 ? count : 1];
  for (int k = 0; k < count; ++k) seq_length[k] = 0;
}

int tmalign_read_pdb_structure(const char*, float*, char*, int*) { return 0; }

void main_process(char*, char*, ClientToMasterTransferBlock* result, Backbone*, int*, int*,
                  int length1, int length2) {
  std::printf("do alignment\n");
  *result = ClientToMasterTransferBlock{0, length1, length2, 0.f, 0.f, 0.f, 0.f, 0};
}
