/*
 * Recovers the residue pairs and the rigid transform behind the last comparison from the shared
 * pair state, and turns residue name blocks into one-letter sequences. Aligned pairs are collected
 * from alignrst_, superposed again by tmscore8_ and filtered by distance. A least-squares fit of
 * the survivors with u3b_ then gives the reported transform and distances. This has to run before
 * another comparison replaces alignrst_, d0_, d8_ and w.
 */
#include "tmalign/report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tmalign/tm_internal.h"

TmFinalAlignment tmalign_final_alignment(const Backbone* backbone) {
  using namespace tmalign;
  TmFinalAlignment out;
  const int l1 = length_.len1, l2 = length_.len2;
  if (l1 < 3 || l2 < 3) return out;

  // The final scoring keeps its superposed pairs to itself; the same search on
  // the same pairs, with the scales it used (still in d0_ and d8_), finds the
  // same superposition and so the same kept pairs.
  std::vector<int> m1, m2;
  std::vector<float> xa, ya, za, xb, yb, zb;
  for (int j = 1; j <= l2; ++j) {
    const int i = alignrst_[j];
    if (i <= 0) continue;
    m1.push_back(i);
    m2.push_back(j);
    xa.push_back(x1c(backbone, i, 0));
    ya.push_back(x1c(backbone, i, 1));
    za.push_back(x1c(backbone, i, 2));
    xb.push_back(x2c(backbone, j, 0));
    yb.push_back(x2c(backbone, j, 1));
    zb.push_back(x2c(backbone, j, 2));
  }
  const int n = static_cast<int>(m1.size());
  if (n == 0) return out;
  float tm = 0.f, rmsd = 0.f;
  int lcomm = 0;
  tmscore8_(d0_.d0, n, xa.data(), ya.data(), za.data(), n, xb.data(), yb.data(), zb.data(), &tm,
            &rmsd, &lcomm);

  auto r1 = std::make_unique<double[][3]>(static_cast<size_t>(n));
  auto r2 = std::make_unique<double[][3]>(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    // tmscore8_ has overwritten xa, ya and za with the moved coordinates, so this is the distance
    // after superposition.
    const float dx = xa[k] - xb[k], dy = ya[k] - yb[k], dz = za[k] - zb[k];
    const float dis = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated test so that a NaN distance is dropped too.
    if (!(dis <= d8_)) continue;
    const size_t p = out.pairs.size();
    for (int c = 0; c < 3; ++c) {
      // The fit needs chain 1 unmoved, so its coordinates come from the backbone again and not
      // from xa, ya, za.
      r1[p][c] = x1c(backbone, m1[k], c);
      r2[p][c] = x2c(backbone, m2[k], c);
    }
    out.pairs.push_back(TmAlignedPair{m1[k] - 1, m2[k] - 1, 0.f});
  }
  const int kept = static_cast<int>(out.pairs.size());
  // The short list is still returned, with distances left at 0 and the identity transform.
  if (kept < 3) return out;

  // The weights of the fit are all 1 after main_process.
  double rms = 0.0;
  int ier = 0;
  u3b_(r1.get(), r2.get(), kept, &rms, out.rotation, out.translation, &ier);
  out.superposed = true;
  for (int k = 0; k < kept; ++k) {
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double moved_c = moved(out.rotation, out.translation, c, r1[k][0], r1[k][1], r1[k][2]);
      d2 += (moved_c - r2[k][c]) * (moved_c - r2[k][c]);
    }
    out.pairs[k].distance = static_cast<float>(std::sqrt(d2));
  }
  return out;
}

std::string tmalign_one_letter_sequence(const char* names, int count) {
  // Both tables must keep the same order, since the index found here picks the letter in kOne: ARG
  // at index 1 gives R.
  static const char* const kThree[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU",
                                       "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "PHE",
                                       "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
  static const char kOne[] = "ARNDCQEGHILKMFPSTWYV";
  std::string sequence;
  for (int k = 0; k < count; ++k) {
    char letter = 'X';
    for (int a = 0; a < 20; ++a)
      if (std::strncmp(names + 3 * k, kThree[a], 3) == 0) letter = kOne[a];
    sequence.push_back(letter);
  }
  return sequence;
}
