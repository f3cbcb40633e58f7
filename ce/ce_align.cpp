/*
 * Aligns two protein chains by the CE method, from their CA coordinates. ce_1 runs the steps in a
 * fixed order: ce_search chains pairs of similar fragments (AFPs) into a pool of paths,
 * ce_select_path picks the longest one that superposes best, ce_blocks and ce_move_boundaries turn
 * it into blocks and a transform, and ce_realign repeats a dynamic programming alignment under
 * that transform. The Z-score comes from the chosen path through zStrAlign, not from the final
 * alignment. Path scores are mean distance differences, so lower is better. Residues without
 * coordinates are marked in x and kept out of fragments and aligned pairs.
 */
#include "ce/ce_align.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// ---------------------------------------------------------------------------
// Statistics tables: means and deviations observed for paths between
// unrelated structures, entry n - 1 for paths of n AFPs.

const double tableZtoP[150] = {
    1.0, 0.92, 0.841, 0.764, 0.689, 0.617, 0.549, 0.484, 0.424, 0.368, 0.317, 0.271, 0.23, 0.194,
    0.162, 0.134, 0.11, 0.0891, 0.0719, 0.0574, 0.0455, 0.0357, 0.0278, 0.0214, 0.0164, 0.0124,
    0.00932, 0.00693, 0.00511, 0.00373, 0.0027, 0.00194, 0.00137, 0.000967, 0.000674, 0.000465,
    0.000318, 0.000216, 0.000145, 9.62e-05, 6.33e-05, 4.13e-05, 2.67e-05, 1.71e-05, 1.08e-05,
    6.8e-06, 4.22e-06, 2.6e-06, 1.59e-06, 9.58e-07, 5.73e-07, 3.4e-07, 1.99e-07, 1.16e-07, 6.66e-08,
    3.8e-08, 2.14e-08, 1.2e-08, 6.63e-09, 3.64e-09, 1.97e-09, 1.06e-09, 5.65e-10, 2.98e-10,
    1.55e-10, 8.03e-11, 4.11e-11, 2.08e-11, 1.05e-11, 5.2e-12, 2.56e-12, 1.25e-12, 6.02e-13,
    2.88e-13, 1.36e-13, 6.38e-14, 2.96e-14, 1.36e-14, 6.19e-15, 2.79e-15, 1.24e-15, 5.5e-16,
    2.4e-16, 1.04e-16, 4.46e-17, 1.9e-17, 7.97e-18, 3.32e-18, 1.37e-18, 5.58e-19, 2.26e-19,
    9.03e-20, 3.58e-20, 1.4e-20, 5.46e-21, 2.1e-21, 7.99e-22, 3.01e-22, 1.13e-22, 4.16e-23,
    1.52e-23, 5.52e-24, 1.98e-24, 7.05e-25, 2.48e-25, 8.64e-26, 2.98e-26, 1.02e-26, 3.44e-27,
    1.15e-27, 3.82e-28, 1.25e-28, 4.08e-29, 1.31e-29, 4.18e-30, 1.32e-30, 4.12e-31, 1.27e-31,
    3.9e-32, 1.18e-32, 3.55e-33, 1.06e-33, 3.11e-34, 9.06e-35, 2.61e-35, 7.47e-36, 2.11e-36,
    5.91e-37, 1.64e-37, 4.5e-38, 1.22e-38, 3.29e-39, 8.77e-40, 2.31e-40, 6.05e-41, 1.56e-41, 4e-42,
    1.02e-42, 2.55e-43, 6.33e-44, 1.56e-44, 3.8e-45, 9.16e-46, 2.19e-46, 5.17e-47, 1.21e-47,
    2.81e-48, 6.45e-49, 1.46e-49, 3.3e-50,
};

// The two lookup tables are entered on different scales. tableZtoP takes a deviation in tenths, so
// entry 10 (one standard deviation) is the two-sided normal tail 0.317. This one takes -3 *
// log10(p), so entry 3 stands for p = 0.1 and gives 1.64.
const double tablePtoZ[150] = {
    0.0, 0.73, 1.24, 1.64, 1.99, 2.3, 2.58, 2.83, 3.07, 3.29, 3.5, 3.7, 3.89, 4.07, 4.25, 4.42,
    4.58, 4.74, 4.89, 5.04, 5.19, 5.33, 5.46, 5.6, 5.73, 5.86, 5.99, 6.11, 6.23, 6.35, 6.47, 6.58,
    6.7, 6.81, 6.92, 7.02, 7.13, 7.24, 7.34, 7.44, 7.54, 7.64, 7.74, 7.84, 7.93, 8.03, 8.12, 8.21,
    8.3, 8.4, 8.49, 8.57, 8.66, 8.75, 8.84, 8.92, 9.01, 9.09, 9.17, 9.25, 9.34, 9.42, 9.5, 9.58,
    9.66, 9.73, 9.81, 9.89, 9.97, 10.04, 10.12, 10.19, 10.27, 10.34, 10.41, 10.49, 10.56, 10.63,
    10.7, 10.77, 10.84, 10.91, 10.98, 11.05, 11.12, 11.19, 11.26, 11.32, 11.39, 11.46, 11.52, 11.59,
    11.66, 11.72, 11.79, 11.85, 11.91, 11.98, 12.04, 12.1, 12.17, 12.23, 12.29, 12.35, 12.42, 12.48,
    12.54, 12.6, 12.66, 12.72, 12.78, 12.84, 12.9, 12.96, 13.02, 13.07, 13.13, 13.19, 13.25, 13.31,
    13.36, 13.42, 13.48, 13.53, 13.59, 13.65, 13.7, 13.76, 13.81, 13.87, 13.92, 13.98, 14.03, 14.09,
    14.14, 14.19, 14.25, 14.3, 14.35, 14.41, 14.46, 14.51, 14.57, 14.62, 14.67, 14.72, 14.77, 14.83,
    14.88, 14.93,
};

// The 8 and 6 in these names are the fragment length m. The tables stop at 20 AFPs; zStrAlign uses
// straight lines in n beyond that.
const double scoreAv8[20] = {2.54, 2.51, 2.72, 3.01, 3.31, 3.61, 3.9,  4.19, 4.47, 4.74,
                             4.99, 5.22, 5.46, 5.7,  5.94, 6.13, 6.36, 6.52, 6.68, 6.91};
const double scoreSd8[20] = {1.33, 0.88, 0.73, 0.71, 0.74, 0.8,  0.86, 0.92, 0.98, 1.04,
                             1.08, 1.1,  1.15, 1.19, 1.23, 1.25, 1.32, 1.34, 1.36, 1.45};
const double gapsAv8[20] = {0.0,    11.5,   23.32,  35.95,  49.02,  62.44,  76.28,
                            90.26,  104.86, 119.97, 134.86, 150.54, 164.86, 179.57,
                            194.39, 209.38, 224.74, 238.96, 253.72, 270.79};
const double gapsSd8[20] = {0.0,   9.88,  14.34, 17.99, 21.1,  23.89, 26.55, 29.0,  31.11, 33.1,
                            35.02, 36.03, 37.19, 38.82, 41.04, 43.35, 45.45, 48.41, 50.87, 52.27};
const double scoreAv6[20] = {1.98, 1.97, 2.22, 2.54, 2.87, 3.18, 3.48, 3.77, 4.05, 4.31,
                             4.57, 4.82, 5.03, 5.24, 5.43, 5.64, 5.82, 6.02, 6.21, 6.42};
const double scoreSd6[20] = {1.15, 0.73, 0.63, 0.64, 0.71, 0.8,  0.87, 0.95, 1.01, 1.07,
                             1.13, 1.19, 1.22, 1.25, 1.28, 1.32, 1.35, 1.39, 1.45, 1.5};
const double gapsAv6[20] = {0.0,    10.12,  20.25,  31.29,  42.95,  55.2,   67.53,
                            80.15,  93.3,   106.47, 120.52, 134.38, 148.59, 162.58,
                            176.64, 191.23, 204.12, 218.64, 231.82, 243.43};
const double gapsSd6[20] = {0.0,   9.8,   14.44, 18.14, 21.35, 24.37, 27.0,  29.68, 32.22, 34.37,
                            36.65, 38.63, 40.31, 42.16, 43.78, 44.98, 47.08, 49.09, 50.78, 52.15};

// Z-score of a path of n AFPs of length m with score x and g gap residues. Score and gaps each
// become a tail probability, and the product is turned back into one Z. With m = 8, n = 10, x =
// 2.74, g = 53: the score lies 19 tenths below 4.74 and the gaps 20 tenths below 119.97, so p =
// 0.0574 * 0.0455 = 0.0026, k = 7 and the result is 2.83.
double zStrAlign(int m, int n, double x, int g) {
  int a = 0, b = 0;
  // Statistics exist for fragments of 6 and 8 residues alone. With another m, or without AFPs, a
  // and b stay 0, p is 1 and the result is 0.
  if ((m == 6 || m == 8) && n > 0) {
    const bool eight = m == 8;
    double score_mean, score_sd;
    if (n <= 20) {
      score_mean = eight ? scoreAv8[n - 1] : scoreAv6[n - 1];
      score_sd = eight ? scoreSd8[n - 1] : scoreSd6[n - 1];
    } else if (eight) {
      score_mean = 0.209874 * n + 2.944714;
      score_sd = 0.039487 * n + 0.675735;
    } else {
      score_mean = 0.198534 * n + 2.636477;
      score_sd = 0.040922 * n + 0.715636;
    }
    // Deviations in tenths of a standard deviation, lower than average only.
    a = x > score_mean ? 0 : static_cast<int>((score_mean - x) / score_sd / 0.1);
    // One AFP has no gaps, and its table deviation is 0.0, so this test also prevents a division
    // by zero.
    if (n > 1) {
      double gaps_mean, gaps_sd;
      if (n <= 20) {
        gaps_mean = eight ? gapsAv8[n - 1] : gapsAv6[n - 1];
        gaps_sd = eight ? gapsSd8[n - 1] : gapsSd6[n - 1];
      } else if (eight) {
        gaps_mean = 14.949173 * n - 14.581193;
        gaps_sd = 2.045067 * n + 13.191095;
      } else {
        gaps_mean = 13.57449 * n - 13.977223;
        gaps_sd = 1.719977 * n + 19.615014;
      }
      b = g > gaps_mean ? 0 : static_cast<int>((gaps_mean - g) / gaps_sd / 0.1);
    }
  }
  // Keeps an index inside the 150 entries. The smallest factor is 3.3e-50, so p stays well above
  // zero and log10 finite; the largest possible result is the last entry, 14.93.
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 149 ? 149 : v); };
  a = clamp(a);
  b = clamp(b);
  double p = tableZtoP[a] * tableZtoP[b];
  int k = clamp(static_cast<int>(-3.0 * std::log10(p)));
  return tablePtoZ[k];
}

// ---------------------------------------------------------------------------
// AFP search

namespace {

bool present(const XYZ& p) { return p.x < kAbsentCoordinate; }

// User plus system time of the whole process so far, so callers take the difference of two calls.
// Time spent waiting is not in it.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Square matrix of CA-CA distances, the absent mark where either residue is
// absent.
std::vector<double> distance_matrix(const XYZ* ca, int length) {
  // The cast comes before the product, so the size of a long chain's matrix is not computed in
  // int.
  std::vector<double> d(static_cast<size_t>(length) * length);
  for (int a = 0; a < length; a++) {
    for (int b = a; b < length; b++) {
      double v;
      if (!present(ca[a]) || !present(ca[b])) {
        v = kAbsentMark;
      } else {
        double dx = ca[a].x - ca[b].x;
        double dy = ca[a].y - ca[b].y;
        double dz = ca[a].z - ca[b].z;
        double squared = dx * dx + dy * dy + dz * dz;
        v = squared > 0.0 ? std::sqrt(squared) : 0.0;
      }
      d[static_cast<size_t>(a) * length + b] = v;
      d[static_cast<size_t>(b) * length + a] = v;
    }
  }
  return d;
}

// flags[k] = 1 when residues k .. k + m - 1 all have coordinates.
std::vector<int> fragment_flags(const XYZ* ca, int length, int m) {
  // Scanned from the chain's end, so one counter suffices. With m = 3 and residues present,
  // present, present, absent, present, only flags[0] is set. Starts beyond length - m keep 0, as
  // no whole fragment fits there.
  std::vector<int> flags(length > 0 ? length : 0, 0);
  int run = 0;  // present residues from k on
  for (int k = length - 1; k >= 0; k--) {
    run = present(ca[k]) ? run + 1 : 0;
    if (k <= length - m) flags[k] = run >= m ? 1 : 0;
  }
  return flags;
}

// Position of the next store once the pool is full: the shortest path, the
// worst-scoring among the shortest, the first in pool order.
int weakest_entry(const std::vector<CePath>& pool) {
  // Reads all kPoolSize entries, so it makes sense only for a full pool. A higher score is a worse
  // one.
  int weakest = 0;
  for (int k = 1; k < kPoolSize; k++) {
    const CePath& e = pool[k];
    const CePath& w = pool[weakest];
    if (e.length < w.length || (e.length == w.length && e.score > w.score)) weakest = k;
  }
  return weakest;
}

constexpr int kCandidatesPerStep = 61;  // the straight step, then gaps of 1 .. 30 in either chain

// What stays constant over all calls of best_extension within one search. The pointers are
// borrowed from the matrices in ce_search, which must outlive it.
struct FitTables {
  const double* D1;
  const double* D2;
  size_t s1, s2;  // row lengths of D1 and D2
  int m;
};

// Picks, among the candidate AFPs (in gap order), the one whose distances
// to the d AFPs of the path agree best: the smallest mean difference not
// above path_cutoff, the first on ties.  Leaves best_c1 at -1 when none fits.
//
// Each fit is a long serial sum, so four candidates are summed side by side
// to keep the processor busy; every sum still adds its own terms in their
// own order.  The terms are never negative and rounding is monotone, so a
// partial sum only grows: once it is beyond the best fit known when its
// group began (or beyond path_cutoff), the candidate can no longer win and
// its group stops summing it.
void best_extension(const FitTables& t, const int* path1, const int* path2, int d,
                    const int* candidate1, const int* candidate2, int count, double path_cutoff,
                    int& best_c1, int& best_c2, double& best_inter) {
  constexpr int kLanes = 4;
  const int m = t.m;
  // Each path AFP adds m distance differences: first residue to first, last to last, and m - 2
  // crossed pairs. The mean is therefore taken over d * m terms.
  const int terms = d * m;
  for (int base = 0; base < count; base += kLanes) {
    // Fixed for the whole group of four, while best_inter may change in the closing loop below;
    // that loop therefore compares with the current best again.
    const double limit = best_c1 < 0 ? path_cutoff : best_inter;
    const bool strict = best_c1 >= 0;  // a later candidate must be strictly smaller
    // Below this a partial sum is clearly inside the limit: the exact test,
    // a division, is only needed above it.  (The margin dwarfs the rounding
    // of this product for any limit far from the subnormal range.)
    const double clearly_inside = limit > 1e-300 ? limit * terms * (1.0 - 1e-9) : -1.0;
    int c1[kLanes], c2[kLanes];
    bool alive[kLanes];
    int lanes_alive = 0;
    const int end = base + kLanes < count ? base + kLanes : count;
    for (int l = 0; l < kLanes; l++) {
      // A spare lane needs a valid column, since the sums below read the matrices for all four
      // lanes. It is not alive, so it can never be chosen.
      const int k = base + l < end ? base + l : end - 1;  // spare lanes repeat the last
      c1[l] = candidate1[k];
      c2[l] = candidate2[k];
      alive[l] = base + l < end;
      if (alive[l]) lanes_alive++;
    }
    double sum[kLanes] = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < d && lanes_alive > 0; k++) {
      const double* r1 = t.D1 + path1[k] * t.s1;
      const double* r2 = t.D2 + path2[k] * t.s2;
      const double* e1 = t.D1 + (path1[k] + m - 1) * t.s1 + m - 1;
      const double* e2 = t.D2 + (path2[k] + m - 1) * t.s2 + m - 1;
      for (int l = 0; l < kLanes; l++) sum[l] += std::fabs(r1[c1[l]] - r2[c2[l]]);
      for (int l = 0; l < kLanes; l++) sum[l] += std::fabs(e1[c1[l]] - e2[c2[l]]);
      // Residue s of the path's AFP against residue m - 1 - s of the candidate. With m = 8 these
      // are the pairs 1-6, 2-5, 3-4, 4-3, 5-2 and 6-1.
      for (int s = 1; s <= m - 2; s++) {
        const double* a1 = t.D1 + (path1[k] + s) * t.s1 + m - 1 - s;
        const double* a2 = t.D2 + (path2[k] + s) * t.s2 + m - 1 - s;
        for (int l = 0; l < kLanes; l++) sum[l] += std::fabs(a1[c1[l]] - a2[c2[l]]);
      }
      for (int l = 0; l < kLanes; l++) {
        // When clearly_inside is -1.0 no sum lies below it, so the exact test decides for each
        // live lane.
        if (!alive[l] || sum[l] < clearly_inside) continue;
        const double bound = sum[l] / terms;
        if (strict ? bound >= limit : bound > limit) {
          alive[l] = false;
          lanes_alive--;
        }
      }
    }
    for (int l = 0; l < kLanes; l++) {
      if (!alive[l]) continue;
      const double inter = sum[l] / terms;
      // Strictly smaller only: ties stay with the smaller gap, chain 1 first.
      if (inter <= path_cutoff && (best_c1 < 0 || inter < best_inter)) {
        best_inter = inter;
        best_c1 = c1[l];
        best_c2 = c2[l];
      }
    }
  }
}

}  // namespace

// Starts a path at each acceptable AFP and extends it greedily, one best candidate at a time,
// without backtracking. Every extension that is accepted is offered to the pool, so the
// intermediate paths compete as well as the finished ones. A single AFP is not recorded:
// best_length changes only once a second one has been added.
CeSearch ce_search(XYZ* ca1, XYZ* ca2, int length1, int length2, int m, double afp_cutoff,
                   double path_cutoff, int64_t candidate_limit) {
  CeSearch out;
  out.pool.resize(kPoolSize);
  // Fewer than three residues per fragment leave no distance pair to compare.
  if (m < 3 || length1 < m || length2 < m) return out;

  const int len1 = length1, len2 = length2;
  const std::vector<int> flags1 = fragment_flags(ca1, len1, m);
  const std::vector<int> flags2 = fragment_flags(ca2, len2, m);
  const std::vector<double> d1 = distance_matrix(ca1, len1);
  const std::vector<double> d2 = distance_matrix(ca2, len2);
  const double* D1 = d1.data();
  const double* D2 = d2.data();
  const size_t s1 = len1, s2 = len2;

  // Number of residue pairs at least two apart within a fragment, 21 for m = 8. Neighbouring
  // residues are left out because consecutive CA atoms lie at a nearly constant distance and tell
  // little about shape.
  const int P = (m - 1) * (m - 2) / 2;
  // -1.0 means that no AFP exists at (i, j), because a fragment would run past the chain's end or
  // lacks coordinates. Real values are means of absolute differences and never negative, so the
  // sign alone tells them apart.
  std::vector<double> afp(s1 * s2, -1.0);
  for (int i = 0; i <= len1 - m; i++) {
    if (!flags1[i]) continue;
    for (int j = 0; j <= len2 - m; j++) {
      if (!flags2[j]) continue;
      double sum = 0.0;
      for (int p = 0; p < m - 2; p++)
        for (int q = p + 2; q < m; q++)
          sum += std::fabs(D1[(i + p) * s1 + i + q] - D2[(j + p) * s2 + j + q]);
      afp[i * s2 + j] = sum / P;
    }
  }
  const double* S = afp.data();

  const int shorter = len1 < len2 ? len1 : len2;
  // W[k] counts the distance terms behind the score of a path of k + 1 AFPs: P inside each AFP and
  // m for each pair of AFPs. For m = 8 it begins 21, 50, 87.
  std::vector<int64_t> W(shorter);
  for (int k = 0; k < shorter; k++)
    W[k] = static_cast<int64_t>(P) * (k + 1) + static_cast<int64_t>(m) * k * (k + 1) / 2;

  // A path of d AFPs spans at least d * m residues of each chain.
  const int max_afps = shorter / m + 1;
  std::vector<int> path1(max_afps), path2(max_afps);
  int candidate1[kCandidatesPerStep], candidate2[kCandidatesPerStep];
  const FitTables fit{D1, D2, s1, s2, m};
  // An alias, so the pruning below tightens as soon as a longer path is found.
  int& L = out.best_length;
  // While the pool fills this is the next free slot; once it is full, the entry to be replaced.
  int insert_at = 0;

  for (int i = 0; i < len1 && !out.stopped; i++) {
    for (int j = 0; j < len2; j++) {
      // Skips starts that leave no room for L - 1 fragments in either chain. With L = 5 and m = 8,
      // a start needs at least 32 residues from there to the end.
      if (i > len1 - (L - 1) * m || j > len2 - (L - 1) * m) continue;
      const double start = S[i * s2 + j];
      if (!(start >= 0.0 && start <= afp_cutoff)) continue;
      path1[0] = i;
      path2[0] = j;
      int d = 1;
      double score = start;
      for (;;) {
        // The first residue after the last AFP in each chain, so fragments of a path never overlap
        // and both chains run forward.
        int a = path1[d - 1] + m;
        int b = path2[d - 1] + m;
        // Steps over stretches without coordinates before the gaps are counted, so they do not use
        // up the 30 residues a gap may have. Only the chain whose fragment is missing moves on.
        // The bounds are tested first because S is read at (a, b).
        while (a < len1 - m && b < len2 - m && S[a * s2 + b] < 0.0) {
          if (flags1[a] && flags2[b]) break;  // cannot happen: both fragments exist
          if (!flags1[a]) a++;
          if (!flags2[b]) b++;
        }
        // The candidates that count, in the order of their gaps.
        int counted = 0;
        // g = 0 is the straight step, odd g shifts chain 1 by h and even g shifts chain 2: 1 gives
        // a + 1, 2 gives b + 1, up to 59 with a + 30 and 60 with b + 30. The order matters,
        // because best_extension keeps the first of equal fits.
        for (int g = 0; g <= 60; g++) {
          const int h = (g + 1) / 2;
          const int c1 = (g + 1) % 2 == 0 ? a + h : a;
          const int c2 = (g + 1) % 2 == 0 ? b : b + h;
          if (c1 >= len1 - m || c2 >= len2 - m) continue;
          const double sc = S[c1 * s2 + c2];
          if (!(sc >= 0.0 && sc <= afp_cutoff)) continue;
          candidate1[counted] = c1;
          candidate2[counted] = c2;
          counted++;
        }
        // The search ends at the candidate that passes the limit, before its
        // fit is known, so nothing of this step would be used.
        if (out.candidates + counted > candidate_limit) {
          // One above the limit, however many candidates were still to be counted. Paths already
          // in the pool stay valid, and ce_1 goes on with them.
          out.candidates = candidate_limit + 1;
          out.stopped = true;
          break;
        }
        out.candidates += counted;
        int best_c1 = -1, best_c2 = -1;
        double best_inter = 0.0;
        best_extension(fit, path1.data(), path2.data(), d, candidate1, candidate2, counted,
                       path_cutoff, best_c1, best_c2, best_inter);
        if (out.stopped || best_c1 < 0) break;
        const double sc = S[best_c1 * s2 + best_c2];
        // Running mean over all distance terms of the path; W[d] - W[d - 1] equals d * m + P, the
        // number of new terms. With m = 8, d = 1, score 2.0, best_inter 3.0 and sc 1.0 the sum is
        // 21 * 2 + 8 * 3 + 21 * 1 = 87, and 87 / 50 gives 1.74.
        const double fresh =
            (W[d - 1] * score +
             (W[d] - W[d - 1]) * ((m * best_inter * d + P * sc) / (d * m + P))) /
            W[d];
        // Tested before the path is changed, so a rejected extension leaves neither path nor pool
        // touched.
        if (fresh > path_cutoff) break;
        path1[d] = best_c1;
        path2[d] = best_c2;
        d++;
        score = fresh;
        if (d > L || (d == L && score < out.best_score)) {
          L = d;
          out.best_score = score;
        }
        CePath& e = out.pool[insert_at];
        // A longer path wins whatever its score; at equal length the lower score wins. A path
        // longer than all before it therefore always gets in, and at least one of best_length
        // remains for ce_select_path.
        if (e.length < d || (e.length == d && e.score > score)) {
          e.length = d;
          e.score = score;
          e.starts1.assign(path1.begin(), path1.begin() + d);
          e.starts2.assign(path2.begin(), path2.begin() + d);
          if (out.filled < kPoolSize) {
            out.filled++;
            insert_at++;
          }
          // Must follow the increment above: the store that fills the pool leaves insert_at one
          // past its end, and this brings it back into range.
          if (out.filled == kPoolSize) insert_at = weakest_entry(out.pool);
        }
      }
      if (out.stopped) break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Refinement

namespace {

// The residues of a path's AFPs, AFP by AFP.
void path_points(const CePath& path, const XYZ* ca1, const XYZ* ca2, int m,
                 std::vector<XYZ>& points1, std::vector<XYZ>& points2) {
  points1.clear();
  points2.clear();
  for (int k = 0; k < path.length; k++)
    for (int r = 0; r < m; r++) {
      points1.push_back(ca1[path.starts1[k] + r]);
      points2.push_back(ca2[path.starts2[k] + r]);
    }
}

// The residues of the blocks, block by block; false as soon as one lies
// outside a chain or has no coordinates.
bool block_points(const std::vector<CeBlock>& blocks, const XYZ* ca1, const XYZ* ca2, int length1,
                  int length2, std::vector<XYZ>& points1, std::vector<XYZ>& points2) {
  // On false the two vectors hold only the residues before the failing one, so the caller must not
  // superpose them.
  points1.clear();
  points2.clear();
  for (const CeBlock& block : blocks) {
    for (int r = 0; r < block.length; r++) {
      const int i1 = block.start1 + r, i2 = block.start2 + r;
      if (i1 < 0 || i1 >= length1 || i2 < 0 || i2 >= length2) return false;
      if (ca1[i1].x > kAbsentCoordinate || ca2[i2].x > kAbsentCoordinate) return false;
      points1.push_back(ca1[i1]);
      points2.push_back(ca2[i2]);
    }
  }
  return true;
}

}  // namespace

// Index of the pool path of best_length with the lowest RMSD after superposition, the first on
// ties; 0 if none comes below 100. The transform serves as work space and ends up belonging to the
// last path tried, so ce_move_boundaries has to compute it anew.
int ce_select_path(const CeSearch& search, XYZ* ca1, XYZ* ca2, int m, double* transform) {
  int selected = 0;
  double lowest = 100.0;
  std::vector<XYZ> points1, points2;
  for (int k = 0; k < search.filled; k++) {
    const CePath& path = search.pool[k];
    if (path.length != search.best_length) continue;
    path_points(path, ca1, ca2, m, points1, points2);
    const int n = static_cast<int>(points1.size());
    sup_str(points1.data(), points2.data(), n, transform);
    const double rmsd = calc_rmsd(points1.data(), points2.data(), n, transform);
    if (rmsd < lowest) {
      lowest = rmsd;
      selected = k;
    }
  }
  return selected;
}

// Residues skipped between consecutive AFPs, both chains added up. With m = 8, starts 0, 8, 20 and
// 0, 10, 18 give 2 + 4 = 6.
int ce_afp_gaps(const CePath& path, int m) {
  int gaps = 0;
  for (int k = 0; k + 1 < path.length; k++)
    gaps += (path.starts1[k + 1] - path.starts1[k] - m) + (path.starts2[k + 1] - path.starts2[k] - m);
  return gaps;
}

// Joins AFPs that follow each other without a gap in both chains. With m = 8, starts 0, 8, 20 and
// 5, 13, 25 give a block of 16 residues at (0, 5) and one of 8 at (20, 25); the last AFP keeps the
// same offset but skips four residues, so it opens a new block.
std::vector<CeBlock> ce_blocks(const CePath& path, int m) {
  std::vector<CeBlock> blocks;
  for (int k = 0; k < path.length; k++) {
    if (!blocks.empty()) {
      CeBlock& last = blocks.back();
      // Index k - 1 is valid here, since a block exists only after the first AFP has been handled.
      if (path.starts1[k] == path.starts1[k - 1] + m && path.starts2[k] == path.starts2[k - 1] + m) {
        last.length += m;
        continue;
      }
    }
    blocks.push_back(CeBlock{path.starts1[k], path.starts2[k], m});
  }
  return blocks;
}

// Shifts the border between neighbouring blocks residue by residue, as long as this lowers the
// overall RMSD, and returns the RMSD reached. The blocks are changed in place, their total number
// of residues stays the same, and a path of one block is only superposed.
double ce_move_boundaries(XYZ* ca1, XYZ* ca2, int length1, int length2,
                          std::vector<CeBlock>& blocks, int m, double* transform) {
  std::vector<XYZ> points1, points2;
  block_points(blocks, ca1, ca2, length1, length2, points1, points2);
  int n = static_cast<int>(points1.size());
  sup_str(points1.data(), points2.data(), n, transform);
  double block_rmsd = calc_rmsd(points1.data(), points2.data(), n, transform);

  const int boundaries = static_cast<int>(blocks.size()) - 1;
  for (int b = 0; b < boundaries; b++) {
    bool moved = false;
    // Tries shortening the left block first; lengthening it is tried only if that brought nothing.
    for (int direction = -1; direction <= 1 && !moved; direction += 2) {
      std::vector<CeBlock> work = blocks;
      int kept = 0;
      while (kept < m / 2) {
        // One block gains the pair that the other gives up. Moving right turns {0, 0, 8} and {8,
        // 12, 8} into {0, 0, 9} and {9, 13, 7}: residue 8 of chain 1 is now paired with 8 of chain
        // 2 instead of 12.
        work[b].length += direction;
        work[b + 1].length -= direction;
        work[b + 1].start1 += direction;
        work[b + 1].start2 += direction;
        if (!block_points(work, ca1, ca2, length1, length2, points1, points2)) break;
        n = static_cast<int>(points1.size());
        sup_str(points1.data(), points2.data(), n, transform);
        const double rmsd = calc_rmsd(points1.data(), points2.data(), n, transform);
        // Written as a negation so that an RMSD that is not a number also ends the shift. Only
        // work holds the rejected step; blocks keeps the last good state.
        if (!(rmsd < block_rmsd)) break;
        blocks = work;
        block_rmsd = rmsd;
        kept++;
        moved = true;
      }
    }
  }
  return block_rmsd;
}

// Realigns the chains under a fixed transform, with a distance cutoff that grows by 0.5 per pass,
// until enough residues are paired. The alignment arrays are overwritten by each pass and hold the
// last one at the end, which is also the pass that the counts and the RMSD describe.
CeRealignment ce_realign(XYZ* ca1, XYZ* ca2, int length1, int length2, double* transform,
                         int block_residues, double block_rmsd, int* alignment1, int* alignment2,
                         int& alignment_length, int pass_limit,
                         CeDynamicProgramming dynamic_programming) {
  CeRealignment out;
  out.rmsd = block_rmsd;
  const size_t columns = length2;
  // The transform is the same for every pass, and so are the distances.
  std::vector<XYZ> rotated(ca2, ca2 + length2);
  rot_mol(ca2, rotated.data(), length2, transform);
  // -1.0 marks pairs with an absent residue; true distances are never negative.
  std::vector<double> distance(static_cast<size_t>(length1) * columns, -1.0);
  for (int i = 0; i < length1; i++) {
    if (!present(ca1[i])) continue;
    for (int j = 0; j < length2; j++) {
      if (!present(rotated[j])) continue;
      double dx = ca1[i].x - rotated[j].x;
      double dy = ca1[i].y - rotated[j].y;
      double dz = ca1[i].z - rotated[j].z;
      distance[i * columns + j] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  std::vector<double> scores(distance.size());
  std::vector<double*> rows(length1);
  // The rows point into scores, so that vector must not be resized from here on.
  for (int i = 0; i < length1; i++) rows[i] = scores.data() + i * columns;
  std::vector<XYZ> points1, points2;
  double scratch[12];

  // Ten AFPs of 8 residues give 80 block residues, so 76 pairs have to be reached.
  const double target = 0.95 * block_residues;
  double cutoff = 2.0;
  int count = 0, previous = -1;
  bool reached = false;
  double reached_rmsd = 0.0;
  // Once the target is met, widening goes on while the RMSD stays within 10 percent of its value
  // at that moment and the last pass still changed the number of pairs. Reached at 2.0, for
  // instance, it stops at 2.2 or more.
  while (count < target || (reached && out.rmsd < 1.1 * reached_rmsd && count != previous)) {
    // If the target is never met, nothing else ends the loop. The result of the last completed
    // pass is kept.
    if (out.passes >= pass_limit) {
      out.limit_hit = true;
      std::fprintf(stderr, "ce_1: realignment stopped after %d passes, cutoff %.1f A\n",
                   out.passes, cutoff);
      break;
    }
    out.passes++;
    cutoff += 0.5;
    // Pairs nearer than the cutoff score above zero, farther ones below: at 2.5 a distance of 1.0
    // gives 1.5 and one of 4.0 gives -1.5. An absent residue gets a slightly negative score at any
    // cutoff, so pairing it gains nothing. The matrix is refilled for each pass because the cutoff
    // has changed.
    for (size_t c = 0; c < scores.size(); c++)
      scores[c] = distance[c] < 0.0 ? -0.001 : cutoff - distance[c];
    dynamic_programming(rows.data(), length1, length2, alignment1, alignment2, alignment_length,
                        5.0, 0.5, 0, 0);
    points1.clear();
    points2.clear();
    int gaps = 0;
    for (int k = 0; k < alignment_length; k++) {
      const int i = alignment1[k], j = alignment2[k];
      // A negative index marks a gap. A pair in which a residue lacks coordinates counts neither
      // as a gap nor as an aligned pair.
      if (i < 0 || j < 0) {
        gaps++;
      } else if (present(ca1[i]) && present(ca2[j])) {
        points1.push_back(ca1[i]);
        points2.push_back(ca2[j]);
      }
    }
    const int n = static_cast<int>(points1.size());
    // With three pairs or fewer no new RMSD is computed; the earlier one, at first that of the
    // blocks, stands.
    if (n > 3) {
      // Goes to scratch so that the caller's transform, on which the distances rest, stays as it
      // was.
      sup_str(points1.data(), points2.data(), n, scratch);
      out.rmsd = calc_rmsd(points1.data(), points2.data(), n, scratch);
      if (n >= target && !reached) {
        reached = true;
        reached_rmsd = out.rmsd;
      }
    }
    previous = count;
    count = n;
    out.gap_count = gaps;
  }
  out.aligned_pairs = count;
  return out;
}

// ---------------------------------------------------------------------------

double ce_1(char* name1, char* name2, XYZ* ca1, XYZ* ca2, int length1, int length2,
            int* alignment1, int* alignment2, int& alignment_length, int fragment_length,
            double afp_cutoff, double path_cutoff, double* transform, int print_mode,
            int* aligned_pairs, int* gap_count, float* rmsd) {
  const double cpu_start = cpu_seconds();
  const int m = fragment_length;
  if (print_mode != 0) {
    if (print_mode == 2) std::printf("CE Algorithm, version 1.00, 1998.");
    if (print_mode == 1) std::printf("%s", std::string(85, '-').c_str());
    std::printf("\n\nChain 1: %s (Size=%d) \nChain 2: %s (Size=%d)\n\n", name1, length1, name2,
                length2);
  }

  CeSearch search = ce_search(ca1, ca2, length1, length2, m, afp_cutoff, path_cutoff);
  if (search.stopped && print_mode != 0) std::printf("exited ");
  alignment_length = 0;
  // No path of two or more AFPs was found. Only alignment_length is set in this case; the other
  // outputs keep what the caller put there.
  if (search.best_length == 0) {
    if (print_mode != 0)
      std::printf("size=0 time=%d comb=%d\n", static_cast<int>(cpu_seconds() - cpu_start),
                  static_cast<int>(search.candidates));
    return 0.0;
  }

  const CePath& path = search.pool[ce_select_path(search, ca1, ca2, m, transform)];
  // Taken from the path before the block borders move, to match path.score: both describe the AFPs
  // as found, which is what the Z-score tables expect.
  const int afp_gaps = ce_afp_gaps(path, m);
  std::vector<CeBlock> blocks = ce_blocks(path, m);
  const int block_residues = path.length * m;
  const double block_rmsd = ce_move_boundaries(ca1, ca2, length1, length2, blocks, m, transform);
  const double z = zStrAlign(m, block_residues / m, path.score, afp_gaps);

  CeRealignment final_pass = ce_realign(ca1, ca2, length1, length2, transform, block_residues,
                                        block_rmsd, alignment1, alignment2, alignment_length);
  *aligned_pairs = final_pass.aligned_pairs;
  *gap_count = final_pass.gap_count;
  *rmsd = static_cast<float>(final_pass.rmsd);
  if (print_mode != 0) {
    const int count = final_pass.aligned_pairs;
    std::printf("Alignment length = %d Rmsd = %.2fA Z-Score = %.1f Gaps = %d(%.1f%%) CPU = %ds ",
                count, final_pass.rmsd, z, final_pass.gap_count,
                count > 0 ? 100.0 * final_pass.gap_count / count : 0.0,
                static_cast<int>(cpu_seconds() - cpu_start));
  }
  return z;
}
