// The AFP search exactly as first written: one candidate at a time, every
// fit summed to its end, nothing skipped.  Kept as the reference that the
// side-by-side, early-stopping fits of ce_search must reproduce bit for bit.
#ifndef KESTREL_TESTS_CE_LITERAL_SEARCH_H
#define KESTREL_TESTS_CE_LITERAL_SEARCH_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "ce/ce_align.h"

inline CeSearch literal_search(const XYZ* ca1, const XYZ* ca2, int len1, int len2, int m,
                               double afp_cutoff, double path_cutoff,
                               int64_t limit = kCandidateLimit) {
  CeSearch out;
  out.pool.resize(kPoolSize);
  // With m below 3 the count P would be 0 or meaningless as a divisor. The pool is sized first, so
  // even this early return carries kPoolSize entries.
  if (m < 3 || len1 < m || len2 < m) return out;
  auto present = [](const XYZ& p) { return p.x < 1e10; };
  auto flags_of = [&](const XYZ* ca, int len) {
    std::vector<int> f(len, 0);
    for (int k = 0; k <= len - m; k++) {
      f[k] = 1;
      for (int r = 0; r < m; r++)
        if (!present(ca[k + r])) f[k] = 0;
    }
    return f;
  };
  auto distances = [&](const XYZ* ca, int len) {
    std::vector<std::vector<double>> d(len, std::vector<double>(len));
    for (int a = 0; a < len; a++)
      for (int b = 0; b < len; b++) {
        if (!present(ca[a]) || !present(ca[b])) {
          d[a][b] = 2e10;
          continue;
        }
        double dx = ca[a].x - ca[b].x, dy = ca[a].y - ca[b].y, dz = ca[a].z - ca[b].z;
        double sq = dx * dx + dy * dy + dz * dz;
        d[a][b] = sq > 0.0 ? std::sqrt(sq) : 0.0;
      }
    return d;
  };
  const std::vector<int> f1 = flags_of(ca1, len1), f2 = flags_of(ca2, len2);
  const auto D1 = distances(ca1, len1), D2 = distances(ca2, len2);
  const int P = (m - 1) * (m - 2) / 2;
  std::vector<std::vector<double>> S(len1, std::vector<double>(len2, -1.0));
  for (int i = 0; i <= len1 - m; i++)
    for (int j = 0; j <= len2 - m; j++) {
      if (!f1[i] || !f2[j]) continue;
      // Adds P terms, leaving out neighbours along the chain. For m = 8 that is 6 + 5 + 4 + 3 + 2
      // + 1 = 21, the same as 7 * 6 / 2.
      double sum = 0.0;
      for (int p = 0; p < m; p++)
        for (int q = p + 2; q <= m - 1; q++) sum += std::fabs(D1[i + p][i + q] - D2[j + p][j + q]);
      S[i][j] = sum / P;
    }
  const int shorter = len1 < len2 ? len1 : len2;
  std::vector<int64_t> W(shorter);
  // W[k] is the number of distances behind the score of a path with k + 1 fragments. For m = 8 it
  // runs 21, 50, 87: two fragments have 2 * 21 of their own and 8 between them.
  for (int k = 0; k < shorter; k++) W[k] = P * (k + 1) + m * k * (k + 1) / 2;

  int& L = out.best_length;
  int insert_at = 0;
  for (int i = 0; i < len1; i++)
    for (int j = 0; j < len2; j++) {
      // L aliases out.best_length, so the range of starts shrinks as longer paths are found. The
      // order of the two outer loops therefore affects which paths are tried.
      if (!(i <= len1 - (L - 1) * m && j <= len2 - (L - 1) * m && 0 <= S[i][j] &&
            S[i][j] <= afp_cutoff))
        continue;
      std::vector<int> p1 = {i}, p2 = {j};
      double score = S[i][j];
      for (;;) {
        const int d = static_cast<int>(p1.size());
        int a = p1.back() + m, b = p2.back() + m;
        // A negative S inside these bounds means that at least one of the two windows has an
        // absent residue, so each pass advances a or b and the loop ends.
        while (a < len1 - m && b < len2 - m && S[a][b] < 0) {
          if (f1[a] == 0) a++;
          if (f2[b] == 0) b++;
        }
        int best1 = -1, best2 = -1;
        double best = 0.0;
        // g = 0 is no gap, 1 and 2 skip one residue in chain 1 and then chain 2, and 60 skips 30
        // in chain 2. On equal fits the earlier candidate wins.
        for (int g = 0; g <= 60; g++) {
          const int h = (g + 1) / 2;
          const int c1 = (g + 1) % 2 == 0 ? a + h : a;
          const int c2 = (g + 1) % 2 == 0 ? b : b + h;
          if (!(c1 < len1 - m && c2 < len2 - m && 0 <= S[c1][c2] && S[c1][c2] <= afp_cutoff))
            continue;
          // Counted before the fit is computed. A limit of 0 thus returns at the first candidate
          // with candidates at 1, and the pool stays as it was.
          if (++out.candidates > limit) {
            out.stopped = true;
            return out;
          }
          double sum = 0.0;
          for (int k = 0; k < d; k++) {
            sum += std::fabs(D1[p1[k]][c1] - D2[p2[k]][c2]);
            sum += std::fabs(D1[p1[k] + m - 1][c1 + m - 1] - D2[p2[k] + m - 1][c2 + m - 1]);
            for (int s = 1; s <= m - 2; s++)
              sum += std::fabs(D1[p1[k] + s][c1 + m - 1 - s] - D2[p2[k] + s][c2 + m - 1 - s]);
          }
          const double inter = sum / (d * m);
          if (inter <= path_cutoff && (best1 < 0 || inter < best)) {
            best = inter;
            best1 = c1;
            best2 = c2;
          }
        }
        if (best1 < 0) break;
        // Mean over all distances so far: the old score stands for W[d - 1] of them, the new
        // fragment for d * m + P. With d = 1 and m = 8 those are 21 and 29, together W[1] = 50.
        const double fresh =
            (W[d - 1] * score + (W[d] - W[d - 1]) * ((m * best * d + P * S[best1][best2]) / (d * m + P))) /
            W[d];
        if (fresh > path_cutoff) break;
        p1.push_back(best1);
        p2.push_back(best2);
        score = fresh;
        const int n = d + 1;
        if (n > L || (n == L && score < out.best_score)) {
          L = n;
          out.best_score = score;
        }
        // While the pool fills, insert_at is the next free slot; after that it is the worst entry,
        // meaning the shortest and, among those, the highest score. A growing path is offered
        // again at each length.
        CePath& e = out.pool[insert_at];
        if (e.length < n || (e.length == n && e.score > score)) {
          e.length = n;
          e.score = score;
          e.starts1 = p1;
          e.starts2 = p2;
          if (out.filled < kPoolSize) {
            out.filled++;
            insert_at++;
          }
          if (out.filled == kPoolSize) {
            insert_at = 0;
            for (int k = 1; k < kPoolSize; k++) {
              const CePath& x = out.pool[k];
              const CePath& w = out.pool[insert_at];
              if (x.length < w.length || (x.length == w.length && x.score > w.score)) insert_at = k;
            }
          }
        }
      }
    }
  return out;
}

#endif
