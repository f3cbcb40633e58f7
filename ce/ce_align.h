// CE: combinatorial extension of aligned fragment pairs (AFPs).  ce_1 cuts
// both CA traces into fragments, chains matching fragment pairs into paths,
// refines the best path and realigns the chains on its superposition.  The
// stages are exposed below so that each can be checked on its own.
#ifndef KESTREL_CE_CE_ALIGN_H
#define KESTREL_CE_CE_ALIGN_H

#include <cstdint>
#include <vector>

#include "ce/cmp_util.h"

// Aligns chain 2 onto chain 1; returns the z-score.  With no path found it
// sets alignment_length to 0 and leaves every other output unwritten.
double ce_1(char* name1, char* name2, XYZ* ca1, XYZ* ca2, int length1, int length2,
            int* alignment1, int* alignment2, int& alignment_length, int fragment_length,
            double afp_cutoff, double path_cutoff, double* transform, int print_mode,
            int* aligned_pairs, int* gap_count, float* rmsd);

// ---------------------------------------------------------------------------
// Statistics of paths between unrelated structures.

// z-score of a path of n AFPs of length m (6 or 8) with score x and g
// residues skipped between its AFPs; never negative.
double zStrAlign(int m, int n, double x, int g);

extern const double tableZtoP[150];  // two-sided normal tail at z = k / 10
extern const double tablePtoZ[150];  // z of the two-sided tail 10^(-k/3)
extern const double scoreAv8[20], scoreSd8[20], gapsAv8[20], gapsSd8[20];
extern const double scoreAv6[20], scoreSd6[20], gapsAv6[20], gapsSd6[20];

// ---------------------------------------------------------------------------
// Stages of ce_1.

constexpr int kPoolSize = 30;
constexpr int64_t kCandidateLimit = 50000000;
// Realignment passes after which ce_1 gives up widening the cutoff (it is
// then 2 + 0.5 * passes angstrom, far beyond any distance in a protein).
constexpr int kRealignPassLimit = 1000;

// A chain of AFPs: AFP k starts at residue starts1[k] of chain 1 and
// starts2[k] of chain 2.
struct CePath {
  int length = 0;
  double score = 100.0;
  std::vector<int> starts1, starts2;
};

struct CeSearch {
  std::vector<CePath> pool;  // kPoolSize entries, the first `filled` in use
  int filled = 0;
  int best_length = 0;  // 0: no path of two or more AFPs
  double best_score = 0.0;
  int64_t candidates = 0;
  bool stopped = false;  // the candidate limit was hit
};

// The AFP search: every start, greedy extension, the pool of kept paths.
// It stops at once when the candidate counter exceeds candidate_limit (ce_1
// always uses kCandidateLimit).
CeSearch ce_search(XYZ* ca1, XYZ* ca2, int length1, int length2, int m, double afp_cutoff,
                   double path_cutoff, int64_t candidate_limit = kCandidateLimit);

// Index of the pool entry of the best length whose AFPs superpose best
// (the first on equal RMSD, entry 0 when none beats 100); transform is
// left with the superposition of the last entry tried.
int ce_select_path(const CeSearch& search, XYZ* ca1, XYZ* ca2, int m, double* transform);

// A run of aligned residues.
struct CeBlock {
  int start1, start2, length;
};

// Residues skipped between consecutive AFPs, both chains summed.
int ce_afp_gaps(const CePath& path, int m);
// Merges AFPs that follow each other without a gap in either chain.
std::vector<CeBlock> ce_blocks(const CePath& path, int m);
// Superposes the blocks (into transform), then moves each boundary between
// blocks by up to m/2 residues while that lowers the RMSD; never moves a
// residue without coordinates into a block.  Returns the RMSD of the kept
// configuration; transform holds the last superposition computed.
double ce_move_boundaries(XYZ* ca1, XYZ* ca2, int length1, int length2,
                          std::vector<CeBlock>& blocks, int m, double* transform);

struct CeRealignment {
  int aligned_pairs = 0;
  int gap_count = 0;
  double rmsd = 0.0;
  int passes = 0;
  bool limit_hit = false;
};

// The signature of dpAlign, so that a reference version can stand in for it.
using CeDynamicProgramming = double (*)(double**, int, int, int*, int*, int&, double, double, int,
                                        int);

// Dynamic programming on chain 1 against chain 2 under transform, widening
// the distance cutoff until the alignment holds 95 % of block_residues pairs
// and stops improving.  Fills the alignment; the RMSD is that of the final
// pairs under their own superposition (block_rmsd while none has more than
// three pairs).
CeRealignment ce_realign(XYZ* ca1, XYZ* ca2, int length1, int length2, double* transform,
                         int block_residues, double block_rmsd, int* alignment1, int* alignment2,
                         int& alignment_length, int pass_limit = kRealignPassLimit,
                         CeDynamicProgramming dynamic_programming = dpAlign);

#endif
