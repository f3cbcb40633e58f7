// A second, deliberately plain implementation of the TM-align final scoring,
// the TM-score superposition searches and the rotation fit, written apart
// from the module so that the two can be compared bit for bit.
#ifndef KESTREL_TESTS_TMALIGN_XCHECK_REFERENCE_H
#define KESTREL_TESTS_TMALIGN_XCHECK_REFERENCE_H

#include <cmath>
#include <cstring>
#include <vector>

namespace xref {

// ---------------------------------------------------------------- rotation fit
// e0 = sum over points of (|x - xc|^2 + |y - yc|^2): by default each point's
// two squared lengths are formed first and then added; the other reading
// accumulates coordinate by coordinate.  They differ in the last bits of rms.
inline bool e0_per_coordinate = false;

// Weights are all 1.0 everywhere in the system, so they are taken as such.
inline void u3b(const std::vector<double>& x, const std::vector<double>& y, int n, double* rms,
                double u[3][3], double t[3], int* ier) {
  const double tol = 0.01;
  const double sqrt3 = 1.73205080756888;
  // Row j lists where column j of a symmetric 3x3 matrix sits in the packed order 11 12 22 13 23
  // 33; column 1, for instance, is entries 1, 2 and 4.
  static const int ip[9] = {0, 1, 3, 1, 2, 4, 3, 4, 5};  // 0-based packed index
  // Entries j and j + 1 are the two axes after axis j in cyclic order: j = 1 gives 2 and 0.
  static const int ip2312[4] = {1, 2, 0, 1};             // 0-based
  *rms = 0;
  // Identity and zero shift are set first, so the early returns leave a defined transform. The
  // search depends on this when it fits an empty selection.
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) u[i][j] = (i == j) ? 1.0 : 0.0;
    t[i] = 0;
  }
  *ier = -1;
  if (n < 1) return;
  *ier = -2;
  double wc = 0, xc[3] = {0, 0, 0}, yc[3] = {0, 0, 0};
  for (int m = 0; m < n; m++) {
    const double wm = 1.0;
    wc += wm;
    for (int i = 0; i < 3; i++) {
      xc[i] += wm * x[3 * m + i];
      yc[i] += wm * y[3 * m + i];
    }
  }
  if (wc <= 0) return;
  for (int i = 0; i < 3; i++) {
    xc[i] /= wc;
    yc[i] /= wc;
  }
  // r[i][j] sums centred y component i times centred x component j; the rotation is found from
  // this matrix alone, while e0 serves only the residual.
  double e0 = 0, r[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int m = 0; m < n; m++) {
    const double wm = 1.0;
    if (!e0_per_coordinate) {
      double sx = 0, sy = 0;
      for (int i = 0; i < 3; i++) {
        sx += (x[3 * m + i] - xc[i]) * (x[3 * m + i] - xc[i]);
        sy += (y[3 * m + i] - yc[i]) * (y[3 * m + i] - yc[i]);
      }
      e0 += wm * (sx + sy);
    }
    for (int i = 0; i < 3; i++) {
      if (e0_per_coordinate)
        e0 += wm * ((x[3 * m + i] - xc[i]) * (x[3 * m + i] - xc[i]) +
                    (y[3 * m + i] - yc[i]) * (y[3 * m + i] - yc[i]));
      double d = wm * (y[3 * m + i] - yc[i]);
      for (int j = 0; j < 3; j++) r[i][j] += d * (x[3 * m + j] - xc[j]);
    }
  }
  // Determinant of r. A negative sign means that the best orthogonal match would be a mirror
  // image, which the residual below has to pay for.
  double sigma = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                 r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                 r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  double rr[6];  // s11 s12 s22 s13 s23 s33
  int m = 0;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i <= j; i++) {
      rr[m++] = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
    }
  // Coefficients of the cubic whose roots are the eigenvalues of rr: a third of the trace, a third
  // of the sum of the principal 2x2 minors, and the determinant, which is sigma squared because rr
  // is r transposed times r.
  double spur = (rr[0] + rr[2] + rr[5]) / 3.0;
  double cof = (rr[2] * rr[5] - rr[4] * rr[4] + rr[0] * rr[5] - rr[3] * rr[3] + rr[0] * rr[2] -
                rr[1] * rr[1]) / 3.0;
  double det = sigma * sigma;
  double e[3] = {spur, spur, spur};
  double a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // a[i][k]: component i of vector k
  double b[3][3];
  bool ident = false;
  // A single point, or points that all coincide, make r zero. No rotation is defined then, so u
  // stays the identity and only the centroids are brought together.
  if (spur <= 0) {
    ident = true;
  } else {
    double h = spur * spur - cof;
    double g = (spur * cof - det) / 2.0 - spur * h;
    // h at or below zero means three equal eigenvalues. Any orthonormal basis will do, so a stays
    // the identity and e stays at spur.
    bool skip_vectors = h <= 0;
    if (!skip_vectors) {
      double sqrth = std::sqrt(h);
      double q = h * h * h - g * g;
      // Rounding can push q just below zero when two roots coincide, and the square root would
      // then give NaN.
      if (q < 0) q = 0;
      // The angle lies between 0 and a third of pi, which gives the roots in falling order: e[0]
      // >= e[1] >= e[2]. The steps below rely on that order.
      double phi = std::atan2(std::sqrt(q), -g) / 3.0;
      double c = sqrth * std::cos(phi);
      double s = sqrth * sqrt3 * std::sin(phi);
      e[0] = (spur + c) + c;
      e[1] = (spur - c) + s;
      e[2] = (spur - c) - s;
      // Vectors for the largest and the smallest root only; the middle one comes later from a
      // cross product. ss is the packed cofactor matrix of rr - d, whose columns are all multiples
      // of the eigenvector.
      for (int l = 0; l < 3; l += 2) {
        double d = e[l];
        double ss[6];
        ss[0] = (d - rr[2]) * (d - rr[5]) - rr[4] * rr[4];
        ss[1] = (d - rr[5]) * rr[1] + rr[3] * rr[4];
        ss[2] = (d - rr[0]) * (d - rr[5]) - rr[3] * rr[3];
        ss[3] = (d - rr[2]) * rr[3] + rr[1] * rr[4];
        ss[4] = (d - rr[0]) * rr[4] + rr[1] * rr[3];
        ss[5] = (d - rr[0]) * (d - rr[2]) - rr[1] * rr[1];
        // Takes the column with the largest diagonal cofactor, since a column near zero would lose
        // its direction when normalised.
        int j = 0;
        if (std::fabs(ss[0]) < std::fabs(ss[2])) {
          j = 1;
          if (std::fabs(ss[2]) < std::fabs(ss[5])) j = 2;
        } else if (std::fabs(ss[0]) < std::fabs(ss[5])) {
          j = 2;
        }
        double p = 0;
        for (int i = 0; i < 3; i++) {
          a[i][l] = ss[ip[3 * j + i]];
          p += a[i][l] * a[i][l];
        }
        // For a double root the cofactors vanish and the vector stays zero; the perpendicular
        // fallback below then replaces it.
        if (p > 0) {
          p = std::sqrt(p);
          for (int i = 0; i < 3; i++) a[i][l] /= p;
        }
      }
      double d = a[0][0] * a[0][2] + a[1][0] * a[1][2] + a[2][0] * a[2][2];
      int m1, mref;
      // The vector whose root lies further from the middle one is the more accurate and serves as
      // reference; the other is made perpendicular to it. Roots 10, 2, 1 have gaps 8 and 1, so
      // vector 0 is kept and vector 2 corrected.
      if (e[0] - e[1] > e[1] - e[2]) {
        m1 = 2;
        mref = 0;
      } else {
        m1 = 0;
        mref = 2;
      }
      double p = 0;
      for (int i = 0; i < 3; i++) {
        a[i][m1] -= d * a[i][mref];
        p += a[i][m1] * a[i][m1];
      }
      if (p <= tol) {
        // Too little is left after the projection, so a perpendicular is built from the reference:
        // its smallest component j is dropped and the other two are swapped with one sign changed.
        // (0, 0, 1) gives j = 1, as ties go to the later index, and the result is (1, 0, 0).
        p = 1;
        int j = 0;
        for (int i = 0; i < 3; i++) {
          if (p < std::fabs(a[i][mref])) continue;
          p = std::fabs(a[i][mref]);
          j = i;
        }
        int k = ip2312[j], l = ip2312[j + 1];
        p = std::sqrt(a[k][mref] * a[k][mref] + a[l][mref] * a[l][mref]);
        if (p <= tol) {
          ident = true;
        } else {
          a[j][m1] = 0;
          a[k][m1] = -a[l][mref] / p;
          a[l][m1] = a[k][mref] / p;
        }
      } else {
        p = std::sqrt(p);
        for (int i = 0; i < 3; i++) a[i][m1] /= p;
      }
      if (!ident) {
        // Vector 2 cross vector 0, which makes the three vectors a right-handed frame.
        a[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        a[1][1] = a[2][2] * a[0][0] - a[2][0] * a[0][2];
        a[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
      }
    }
    if (!ident) {
      // images
      for (int l = 0; l < 2; l++) {
        // Only the images of the two leading vectors are taken from r; the weakest could be zero
        // or point the mirrored way.
        double d = 0;
        for (int i = 0; i < 3; i++) {
          b[i][l] = r[i][0] * a[0][l] + r[i][1] * a[1][l] + r[i][2] * a[2][l];
          d += b[i][l] * b[i][l];
        }
        if (d > 0) {
          d = std::sqrt(d);
          for (int i = 0; i < 3; i++) b[i][l] /= d;
        }
      }
      double d = b[0][0] * b[0][1] + b[1][0] * b[1][1] + b[2][0] * b[2][1];
      double p = 0;
      for (int i = 0; i < 3; i++) {
        b[i][1] -= d * b[i][0];
        p += b[i][1] * b[i][1];
      }
      // Collinear points, such as a selection of two, have no second image direction. The same
      // perpendicular construction picks one, so u is still a rotation although not a unique one.
      if (p <= tol) {
        p = 1;
        int j = 0;
        for (int i = 0; i < 3; i++) {
          if (p < std::fabs(b[i][0])) continue;
          p = std::fabs(b[i][0]);
          j = i;
        }
        int k = ip2312[j], l = ip2312[j + 1];
        p = std::sqrt(b[k][0] * b[k][0] + b[l][0] * b[l][0]);
        if (p <= tol) {
          ident = true;
        } else {
          b[j][1] = 0;
          b[k][1] = -b[l][0] / p;
          b[l][1] = b[k][0] / p;
        }
      } else {
        p = std::sqrt(p);
        for (int i = 0; i < 3; i++) b[i][1] /= p;
      }
      if (!ident) {
        // The cross product makes b right-handed like a, so u = b times a transposed is a proper
        // rotation, never a reflection.
        b[0][2] = b[1][0] * b[2][1] - b[1][1] * b[2][0];
        b[1][2] = b[2][0] * b[0][1] - b[2][1] * b[0][0];
        b[2][2] = b[0][0] * b[1][1] - b[0][1] * b[1][0];
        for (int i = 0; i < 3; i++)
          for (int j = 0; j < 3; j++)
            u[i][j] = b[i][0] * a[j][0] + b[i][1] * a[j][1] + b[i][2] * a[j][2];
      }
    }
  }
  // Computed for the identity case too, so the centroid of x always lands on that of y.
  for (int i = 0; i < 3; i++) t[i] = yc[i] - u[i][0] * xc[0] - u[i][1] * xc[1] - u[i][2] * xc[2];
  for (int i = 0; i < 3; i++) {
    // A root that rounding left below zero is clamped before the square root; from here on e holds
    // the singular values of r.
    if (e[i] < 0) e[i] = 0;
    e[i] = std::sqrt(e[i]);
  }
  *ier = 0;
  // A negligible second singular value means that the rotation is not unique. It is reported
  // through ier only; u and t stay filled in.
  if (e[1] <= e[0] * 1.0e-05) *ier = -1;
  double d = e[2];
  if (sigma < 0.0) {
    d = -d;
    if (e[1] - e[2] <= e[0] * 1.0e-05) *ier = -1;
  }
  // rms is the sum of squared deviations, not yet a mean or a root; callers divide by the count
  // and take the root. The grouping of the sum and the two separate subtractions decide the last
  // bits, so they must not be rearranged.
  d = (d + e[1]) + e[0];
  *rms = (e0 - d) - d;
  if (*rms < 0) *rms = 0;
}

// One row of the transform, evaluated in double and rounded to float once at the end. Rounding
// earlier would change the last bits.
inline float mv(const double u[3][3], const double t[3], int r, double x, double y, double z) {
  return static_cast<float>(t[r] + u[r][0] * x + u[r][1] * y + u[r][2] * z);
}

// Stays in float throughout, unlike the fit.
inline float fdist(float ax, float ay, float az, float bx, float by, float bz) {
  float dx = ax - bx, dy = ay - by, dz = az - bz;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ------------------------------------------------------- superposition search
enum class Variant { kSearch8, kExhaustive8, kExhaustive };

// tm belongs to the best superposition, but rmsd to the plain fit of all pairs, so the two
// describe different placements. count is the n passed in.
struct SearchResult {
  float tm = 0;
  float rmsd = 0;
  int count = 0;
};

// List 1 (x1, y1, z1) is overwritten with its best superposition.
inline SearchResult tmscore_search(Variant variant, float d, int n, std::vector<float>& x1,
                                   std::vector<float>& y1, std::vector<float>& z1, int nn,
                                   const std::vector<float>& x2, const std::vector<float>& y2,
                                   const std::vector<float>& z2, float d0min, float d8) {
  SearchResult res;
  res.count = n;
  const bool use_d8 = variant != Variant::kExhaustive;
  // Every fit starts from these unmoved copies, so rounding does not pile up from one
  // superposition to the next.
  std::vector<float> xa(x1.begin(), x1.begin() + n), ya(y1.begin(), y1.begin() + n),
      za(z1.begin(), z1.begin() + n);
  std::vector<float> xm(n), ym(n), zm(n);
  float d0 = d;
  // Two scales: d0 enters the score and has only the lower bound d0min, while d0_search sets the
  // selection cutoffs and is held between 4.5 and 8. With d0 = 0.5 the cutoffs are 3.5 at first
  // and 5.5 in the refinement.
  if (d0 < d0min) d0 = d0min;
  float d0_search = d0;
  if (d0_search > 8) d0_search = 8;
  if (d0_search < 4.5f) d0_search = 4.5f;

  std::vector<int> sel;  // selection of the last scoring (1-based)
  double score = 0;
  // Scores the moved list 1; leaves the selection in sel.
  auto score_fun_sum = [&](float start_cut) -> double {
    float c = start_cut;
    double sum;
    while (true) {
      sel.clear();
      sum = 0;
      for (int k = 0; k < n; k++) {
        float dis = fdist(xm[k], ym[k], zm[k], x2[k], y2[k], z2[k]);
        if (dis < c) sel.push_back(k + 1);
        // A pair beyond d8 adds nothing, but the divisor nn still counts it. Selection by c does
        // not depend on this test.
        if (!use_d8 || dis <= d8) {
          float q = dis / d0;
          sum += 1 / (1 + q * q);
        }
      }
      // A fit needs three pairs, so the cutoff widens by 0.5 until there are enough. Lists of up
      // to 3 pairs are exempt and may leave sel short or even empty.
      if (static_cast<int>(sel.size()) < 3 && n > 3) {
        c += 0.5f;
        continue;
      }
      break;
    }
    return sum / nn;
  };

  auto fit = [&](const std::vector<int>& pairs, double* rms, double u[3][3], double t[3]) {
    int m = static_cast<int>(pairs.size());
    std::vector<double> rx(3 * m), ry(3 * m);
    for (int k = 0; k < m; k++) {
      int p = pairs[k] - 1;
      rx[3 * k] = xa[p];
      rx[3 * k + 1] = ya[p];
      rx[3 * k + 2] = za[p];
      ry[3 * k] = x2[p];
      ry[3 * k + 1] = y2[p];
      ry[3 * k + 2] = z2[p];
    }
    int ier;
    // ier is ignored because u and t are filled in whatever its value.
    u3b(rx, ry, m, rms, u, t, &ier);
  };
  auto move_all = [&](const double u[3][3], const double t[3]) {
    for (int k = 0; k < n; k++) {
      xm[k] = mv(u, t, 0, xa[k], ya[k], za[k]);
      ym[k] = mv(u, t, 1, xa[k], ya[k], za[k]);
      zm[k] = mv(u, t, 2, xa[k], ya[k], za[k]);
    }
  };

  int lmin = n < 4 ? n : 4;
  std::vector<int> lens;
  // Window lengths halve up to four times and end with lmin: n = 100 gives 100, 50, 25, 12, 6, 4,
  // and n = 20 gives 20, 10, 5, 4. The first is always n.
  for (int i = 1; i <= 5; i++) {
    int l = n / (1 << (i - 1));
    if (l <= lmin) {
      lens.push_back(lmin);
      break;
    }
    lens.push_back(l);
    if (i == 5) lens.push_back(lmin);
  }
  double best = -1;
  std::vector<int> best_pairs;
  float rmsd = 0;
  for (size_t il = 0; il < lens.size(); il++) {
    int L = lens[il];
    int last = n - L + 1;
    std::vector<int> starts;
    if (variant == Variant::kSearch8) {
      // Coarse starts, 40 apart, with the last full window added unless already there: n = 100 and
      // L = 50 give 1, 41, 51.
      for (int s = 1; s <= last; s += 40) starts.push_back(s);
      if (starts.empty() || starts.back() != last) starts.push_back(last);
    } else {
      for (int s = 1; s <= last; s++) starts.push_back(s);
    }
    for (int s : starts) {
      std::vector<int> cur;
      for (int k = s; k <= s + L - 1; k++) cur.push_back(k);
      double rms, u[3][3], t[3];
      fit(cur, &rms, u, t);
      // The first length is n and has one window, so this is the deviation over all pairs,
      // whichever window wins later.
      if (il == 0) {
        rmsd = static_cast<float>(std::sqrt(rms / L));
      }
      move_all(u, t);
      score = score_fun_sum(d0_search - 1);
      // Strictly greater, so the earliest of equal scores wins. The pairs that were fitted are
      // kept, not the ones just selected, because refitting them reproduces this placement.
      if (score > best) {
        best = score;
        best_pairs = cur;
      }
      // Refits on the pairs that came close under the last placement, with a wider cutoff, until
      // the selection repeats or 20 rounds are done.
      for (int it = 1; it <= 20; it++) {
        cur = sel;
        fit(cur, &rms, u, t);
        move_all(u, t);
        score = score_fun_sum(d0_search + 1);
        if (score > best) {
          best = score;
          best_pairs = cur;
        }
        if (sel.size() == cur.size() && sel == cur) break;
      }
    }
  }
  if (n > 0) {
    double rms, u[3][3], t[3];
    fit(best_pairs, &rms, u, t);
    for (int k = 0; k < n; k++) {
      float a = xa[k], b = ya[k], c = za[k];
      x1[k] = mv(u, t, 0, a, b, c);
      y1[k] = mv(u, t, 1, a, b, c);
      z1[k] = mv(u, t, 2, a, b, c);
    }
  } else {
    // An empty list has no deviation, so rmsd is set to NaN and list 1 is left as it was.
    rmsd = static_cast<float>(std::sqrt(0.0 / 0.0));
  }
  res.tm = static_cast<float>(best);
  res.rmsd = rmsd;
  return res;
}

// ---------------------------------------------------------- pair-state values
struct Scales {
  float anseq, d8, d0, d0min, d00, d002;
};

// Depends on the shorter chain only. For 23 residues d0 is about 1.24 * 2 - 1.8 + 0.8 = 1.48, so
// d00 is raised to 4.5 and d002 is 20.25; up to 19 residues d0 is fixed at 0.968.
inline Scales scales(int len1, int len2) {
  Scales s;
  float lmin = static_cast<float>(len1 < len2 ? len1 : len2);
  s.anseq = lmin;
  s.d8 = static_cast<float>(1.5 * std::pow(static_cast<double>(lmin), 0.3) + 3.5);
  if (lmin > 19) {
    float diff = lmin - 15;
    s.d0min = static_cast<float>(1.24f * std::pow(static_cast<double>(diff), 1.0 / 3.0) - 1.8f +
                                 0.8);
    s.d0 = s.d0min;
  } else {
    s.d0min = 0.968f;
    s.d0 = 0.968f;
  }
  s.d00 = s.d0;
  if (s.d00 > 8) s.d00 = 8;
  if (s.d00 < 4.5f) s.d00 = 4.5f;
  s.d002 = s.d00 * s.d00;
  return s;
}

// Normalising scale for one chain, without the 0.8 that scales adds: 23 residues give about 0.68,
// and 21 or fewer give 0.5.
inline float final_d0(int len) {
  if (len > 21) {
    float d = static_cast<float>(1.24f * std::pow(static_cast<double>(len - 15), 1.0 / 3.0) - 1.8f);
    if (d >= 0.5f) return d;
  }
  return 0.5f;
}

// ---------------------------------------------------------- final scoring
struct Final {
  int aligned = 0;
  float rmsd = 0, tm1 = 0, tm2 = 0, identity = 0;
  int identical = 0;
  float search_tm1 = 0, search_tm2 = 0;  // the searches' own scores, before K / length
};

// coords1/coords2: 3 floats per residue from residue 1; names: 3 chars per residue.
inline Final final_scores(const int* alignrst, int len1, int len2, const float* coords1,
                          const float* coords2, const char* names1, const char* names2) {
  Scales sc = scales(len1, len2);
  std::vector<float> x1, y1, z1, x2, y2, z2;
  std::vector<int> pi, pj;
  // alignrst is indexed from 1 by residue of chain 2 and holds the residue of chain 1; zero or
  // less is a gap.
  for (int j = 1; j <= len2; j++) {
    int i = alignrst[j];
    if (i > 0) {
      x1.push_back(coords1[3 * (i - 1)]);
      y1.push_back(coords1[3 * (i - 1) + 1]);
      z1.push_back(coords1[3 * (i - 1) + 2]);
      x2.push_back(coords2[3 * (j - 1)]);
      y2.push_back(coords2[3 * (j - 1) + 1]);
      z2.push_back(coords2[3 * (j - 1) + 2]);
      pi.push_back(i);
      pj.push_back(j);
    }
  }
  int n = static_cast<int>(pi.size());
  // Called for its effect on x1, y1 and z1, which it leaves superposed on chain 2. The distance
  // test below needs that, and the returned score is dropped.
  tmscore_search(Variant::kExhaustive8, sc.d0, n, x1, y1, z1, n, x2, y2, z2, sc.d0min, sc.d8);
  int k = 0, ident = 0;
  // Drops distant pairs in place; k never passes m, so no unread entry is overwritten. pi and pj
  // are not compacted and must be read at m.
  for (int m = 0; m < n; m++) {
    float dis = fdist(x1[m], y1[m], z1[m], x2[m], y2[m], z2[m]);
    if (dis <= sc.d8) {
      x1[k] = x1[m];
      y1[k] = y1[m];
      z1[k] = z1[m];
      x2[k] = x2[m];
      y2[k] = y2[m];
      z2[k] = z2[m];
      if (std::strncmp(names1 + 3 * (pi[m] - 1), names2 + 3 * (pj[m] - 1), 3) == 0) ident++;
      k++;
    }
  }
  Final f;
  f.aligned = k;
  f.identical = ident;
  // The small term keeps the division defined when no pair is left, giving 0.
  f.identity = static_cast<float>(ident / (k + 1e-8));
  const float d0min = 0.5f;
  SearchResult r1 =
      tmscore_search(Variant::kExhaustive, final_d0(len1), k, x1, y1, z1, k, x2, y2, z2, d0min,
                     sc.d8);
  f.rmsd = r1.rmsd;
  f.search_tm1 = r1.tm;
  // The search averages over the k pairs, and this turns the average into a score per residue of
  // chain 1: 80 pairs at 0.75 with length 100 give 0.6.
  f.tm1 = k * r1.tm / len1;
  // Starts from list 1 as the first search moved it, so swapping the two searches could change the
  // last bits.
  SearchResult r2 =
      tmscore_search(Variant::kExhaustive, final_d0(len2), k, x1, y1, z1, k, x2, y2, z2, d0min,
                     sc.d8);
  f.search_tm2 = r2.tm;
  f.tm2 = k * r2.tm / len2;
  return f;
}

}  // namespace xref

#endif
