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

#include <cstddef>
#include <utility>
#include <vector>

// One structure's CA trace, stored at its real length.
struct TmChain {
  int length = 0;             // residues read; -2 when the file could not be opened
  std::vector<float> coords;  // x, y, z of every residue
  std::vector<char> names;    // three-letter residue names, 3 bytes each
  std::vector<int> numbers;   // residue numbers from the file
  std::string chain_id = "_";  // chain of the first CA read, "_" for a blank one or none
};

// The loaded dataset: one chain per structure, in dataset-list order.
class TmDataset {
 public:
  void resize(size_t count);
  void set(size_t k, TmChain chain) { chains_[k] = std::move(chain); }
  const TmChain& chain(size_t k) const { return chains_[k]; }
  size_t size() const { return chains_.size(); }

 private:
  std::vector<TmChain> chains_;
};

// The dataset tmalign_load_data fills.
TmDataset& tm_dataset();

void tmalign_load_data(int count, char** names, char* directory);
int tmalign_read_pdb_structure(const char* path, float* coords, char* names, int* numbers);
// The chain of one file, through tmalign_read_pdb_structure.
TmChain tmalign_read_chain(const char* path);

// Compares structure 1 (first half of backbone) with structure 2.
void main_process(char* names1, char* names2, ClientToMasterTransferBlock* result,
                  Backbone* backbone, int* numbers1, int* numbers2, int length1, int length2);

#endif
