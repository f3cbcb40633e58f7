// TM-align internals: the pair state shared by every routine of one pair
// comparison, and the routines that work on it.  Residues are numbered from
// 1; an alignment holds, for every residue j of chain 2, the chain-1 residue
// aligned to it or -1.
#ifndef KESTREL_TMALIGN_TM_INTERNAL_H
#define KESTREL_TMALIGN_TM_INTERNAL_H

#include <cstddef>
#include <vector>

#include "tmalign/tmalign.h"

namespace tmalign {

constexpr int kMax = kTmMaxResidues;

// Alignment record of one alignment run.  Everything is sized to the pair in
// hand (see dpc_reset), so a small pair never holds the tables of a large one.
struct Dpc {
  int len1 = 0;
  int len2 = 0;
  std::vector<float> score;  // score(i, j) at (j - 1) * len1 + (i - 1)
  float gap_open = 0.f;
  int align[kMax + 1] = {};  // current alignment, entries 1 .. len2
  // dp_ working tables: the path byte of every cell, (len1 + 1) x (len2 + 1)
  // with cell (i, j) at j * (len1 + 1) + i, and two columns of path values.
  std::vector<float> val;
  std::vector<unsigned char> path;

  float& at(int i, int j) { return score[static_cast<std::size_t>(j - 1) * len1 + (i - 1)]; }
};
// Sizes the record for len1 x len2 residues.
void dpc_reset(Dpc* dpc_, int len1, int len2);

struct Length { int len1, len2; };
struct D0 { float d0, anseq; };          // TM-score scale; normalisation length
struct D00 { float d00, d002; };         // quick-score scale and its square
struct Tm { float tm, tmmax; };          // latest and best TM-score
struct Sec { int s[2][kMax + 1]; };      // codes: 1 coil, 2 helix, 3 turn, 4 strand
struct Initial4 { int n[2][kMax + 1]; }; // residue numbers from the files

// Working storage of the quick score.
struct GlState {
  double r1[kMax][3], r2[kMax][3];
  float x1[kMax][3], x2[kMax][3];
  float dis2[kMax];
  int sel[kMax];
  float moved[3 * kMax];
};

// Positions of the alignment iteration's scoring.
struct ScoreState {
  float xa[kMax], ya[kMax], za[kMax];  // chain-1 positions, moved by the search
  double r1[kMax][3];                  // the same, unmoved
  double r2[kMax][3];                  // the same, moved
  float xb[kMax], yb[kMax], zb[kMax];  // chain-2 positions
};

// Working state of the search, sized for the largest chain so that the
// search itself never allocates.
struct SearchState {
  int n = 0;          // pairs
  int nn = 1;         // normaliser of the score
  float xa[kMax], ya[kMax], za[kMax];  // list 1 as passed in
  float xt[kMax], yt[kMax], zt[kMax];  // list 1 as currently moved
  float xb[kMax], yb[kMax], zb[kMax];  // list 2
  float dis[kMax];                     // distances of the last scoring
  int i_ali[kMax];                     // pairs selected by the last scoring (0-based)
  int n_cut = 0;
  int k_ali[kMax];                     // pairs of the current superposition
  int k_ali0[kMax];                    // pairs of the best superposition
  float d = 0.f;                       // start cut-off of the next scoring
  float d0 = 0.f;
  double score = 0.0;
  double r1[kMax][3], r2[kMax][3];     // fit input
};

// Pairs of the best alignment and their coordinates during the final scoring.
struct FinalState {
  int m1[kTmMaxResidues], m2[kTmMaxResidues];
  float xa[kTmMaxResidues], ya[kTmMaxResidues], za[kTmMaxResidues];
  float xb[kTmMaxResidues], yb[kTmMaxResidues], zb[kTmMaxResidues];
};

// Fit input of the fragment-pair superposition.
struct FragmentFit {
  double r1[kMax][3], r2[kMax][3];
};

// Everything one pair comparison works on, in one object: main_process and
// every routine under it read and write the members of pair_state_ (through
// the names below), so the final alignment (alignrst_, f_) stays there until
// the next pair.  Workers are separate processes, each with its own copy.
struct PairState {
  Length length_;
  D0 d0_;
  D00 d00_;
  float d0min_;
  float d8_;
  Tm tm_;
  int init_[kMax + 1];      // initial alignment of the current search
  int alignrst_[kMax + 1];  // best alignment so far; the final one after main_process
  Sec sec_;
  Initial4 initial4_;
  double w[kMax];           // fit weights
  ScoreState sc_;
  GlState g_;
  int candidate_[kMax + 1];
  SearchState s_;
  FinalState f_;
  FragmentFit fragment_;
};

extern PairState pair_state_;

// The documented names of the pair state.
inline Length& length_ = pair_state_.length_;
inline D0& d0_ = pair_state_.d0_;
inline D00& d00_ = pair_state_.d00_;
inline float& d0min_ = pair_state_.d0min_;
inline float& d8_ = pair_state_.d8_;
inline Tm& tm_ = pair_state_.tm_;
inline int (&init_)[kMax + 1] = pair_state_.init_;
inline int (&alignrst_)[kMax + 1] = pair_state_.alignrst_;
inline Sec& sec_ = pair_state_.sec_;
inline Initial4& initial4_ = pair_state_.initial4_;
inline double (&w)[kMax] = pair_state_.w;

// Coordinate c (0 = x) of residue i of chain 1 or residue j of chain 2.
inline float x1c(const Backbone* b, int i, int c) { return b->xyz[3 * (i - 1) + c]; }
inline float x2c(const Backbone* b, int j, int c) { return b->xyz[3 * kMax + 3 * (j - 1) + c]; }

// Least-squares rigid fit of x onto y (y ~ u x + t) under the weights w[0 .. n-1].
// rms is the minimal weighted sum of squared deviations; ier 0 unique, -1 not
// unique (or n < 1), -2 bad weights.
void u3b_(const double (*x)[3], const double (*y)[3], int n, double* rms, double u[3][3],
          double t[3], int* ier);

// Moves point p by (u, t) in double precision; the caller stores floats.
inline double moved(const double u[3][3], const double t[3], int r, double x, double y, double z) {
  return t[r] + u[r][0] * x + u[r][1] * y + u[r][2] * z;
}

// Global alignment of the score matrix, only gap openings charged.
void dp_(int len1, int len2, Dpc* dpc_);

// TM-score superposition searches.  List 1 (x1, y1, z1) is overwritten with its
// coordinates under the best superposition found.
void tmscore8_search__(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
                       const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm);
void tmscore8_(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
               const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm);
void tmscore_(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
              const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm);
// Scoring of the current search positions (state inside the search module).
void score_fun8__();
void score_fun__();

// Raises the cut c in steps of 0.5f, exactly as repeated float additions would,
// until value < c (strict) or value <= c (!strict).  Returns false when no
// number of steps can get there (value NaN or beyond float reach).
bool raise_cut(float* c, float value, bool strict);

// Fills the whole score matrix with 1 / (1 + dd / d^2), dd the squared distance
// between chain-1 residue i moved by (u, t) and chain-2 residue j.
void fill_scores(Dpc* dpc_, const Backbone* backbone_, const double u[3][3], const double t[3],
                 float d);

// Initial alignments and their quick score.
void get_gl__(float* gl, Dpc* dpc_, const Backbone* backbone_);
void get_initial__(Dpc* dpc_, const Backbone* backbone_);
int make_sec__(float& d13, float& d14, float& d15, float& d24, float& d25, float& d35);
void smooth_();
void get_initial2__(Dpc* dpc_, const Backbone* backbone_);
void get_score1__(Dpc* dpc_, const Backbone* backbone_);
void get_initial3__(Dpc* dpc_, const Backbone* backbone_);
void get_initial4__(Dpc* dpc_, const Backbone* backbone_);
void get_initial5__(Dpc* dpc_, const Backbone* backbone_);

// Alignment iteration.
void get_score__(Dpc* dpc_, const Backbone* backbone_);
void tm_align__(const Backbone* backbone_);

// Distance scales of a pair whose shorter chain has lmin residues.
float search_d8(float lmin);
float search_d0(float lmin);
// Final TM-score scale of a chain of len residues.
float final_d0(int len);
// Threshold ratio of the refinement for a normalisation length.
float threshold_ratio(float anseq);
// Seed lengths of the superposition search; returns their count (1 .. 6).
int seed_lengths(int n, int lengths[6]);
// Least number of aligned residues of a gapless shift for the shorter length aL;
// the shifts run from idel - len2 to len1 - idel.
int gapless_idel(int al);
// Fragment starts of one chain in the fragment-pair superposition (none when m is 0).
std::vector<int> fragment_starts(int len, int m);
// Fragment of the longest-fragment threading: its first residue and length;
// true when it comes from chain 1.
bool thread_fragment(const Backbone* backbone_, int* start, int* length);
// Fragment length of the fragment-pair superposition for the shorter length aL.
int fragment_length(int al);

}  // namespace tmalign

#endif
