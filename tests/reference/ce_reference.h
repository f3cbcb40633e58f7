// A second, deliberately plain implementation of every stage of CE: the AFP
// search (one candidate at a time, every fit summed to its end), the
// refinement, its statistics, the dynamic programming (every cell scans its
// whole row and column) and the superposition geometry.  It is kept apart
// from the production code so that the two can be compared bit for bit on
// real chains.  Plain loops, the precision of every step written out.
// Reference and production change together: a change of CE's results is made
// in both, in the same commit, or the cross-checks fail.
// Every call inside is qualified with xref::, since argument-dependent lookup
// would otherwise let the production overloads (XYZ is a global type) win.
#ifndef KESTREL_TESTS_REFERENCE_CE_REFERENCE_H
#define KESTREL_TESTS_REFERENCE_CE_REFERENCE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ce/cmp_util.h"

namespace xref {

// ---------------------------------------------------------------- geometry

inline int cubic_roots(const double c[4], double roots[3]) {
  // Dividing by c[3] makes the cubic monic, and substituting x = y - h removes its square term,
  // leaving y^3 + 3py + 2q = 0. The constant 0.07407407407407407 is 2/27. For roots 1, 2, 3 the
  // inputs give a = -6, h = -2, q = 0, p = -1/3.
  double a = c[2] / c[3], b = c[1] / c[3], d = c[0] / c[3];
  double h = a / 3;
  double q = (a * 0.07407407407407407 * a * a - b * h + d) * 0.5;
  double p = (b - a * a / 3) / 3;
  double D = q * q + p * p * p;
  int n;
  // The sign of D decides how many distinct real roots exist, and rounding makes an exact zero
  // unlikely, so a band of 1e-9 around it counts as zero. A repeated root is reported once, which
  // is why fewer than three values can come back.
  if (D > -1e-9 && D < 1e-9) {
    if (q > -1e-9 && q < 1e-9) {
      roots[0] = 0;
      n = 1;
    } else {
      double s = std::cbrt(-q);
      roots[0] = 2 * s;
      roots[1] = -s;
      n = 2;
    }
  } else if (D < 0) {
    // Three distinct real roots take the trigonometric form. Theta lies between 0 and pi/3, so the
    // roots come out in descending order. With q = 0 and p = -1/3, theta is pi/6 and E is 1.1547,
    // giving 1, 0, -1 before the shift and 3, 2, 1 after it.
    double C = std::sqrt(-p * p * p);
    double theta = std::acos(-q / C) / 3;
    double E = 2 * std::sqrt(-p);
    roots[0] = E * std::cos(theta);
    roots[1] = -E * std::cos(theta + 1.0471975511965976);
    roots[2] = -E * std::cos(theta - 1.0471975511965976);
    n = 3;
  } else {
    double sd = std::sqrt(D);
    roots[0] = std::cbrt(sd - q) - std::cbrt(sd + q);
    n = 1;
  }
  // Undoes the substitution, turning roots in y back into roots in x.
  for (int k = 0; k < n; k++) roots[k] -= h;
  return n;
}

inline bool tiny3(const double v[3]) {
  // The test is absolute, not relative to the size of the vectors that were crossed.
  for (int k = 0; k < 3; k++)
    if (!(v[k] > -1e-9 && v[k] < 1e-9)) return false;
  return true;
}

inline void cross(const double a[3], const double b[3], double r[3]) {
  r[0] = a[1] * b[2] - a[2] * b[1];
  r[1] = a[2] * b[0] - a[0] * b[2];
  r[2] = a[0] * b[1] - a[1] * b[0];
}

// Returns the number of roots; a degenerate case returns -1 instead of
// ending the process so that a comparison can report it.
inline int eigen_values(const float M[3][3], float values[3], float vectors[3][3]) {
  double m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = M[i][j];
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The sum of the three principal 2x2 minors, which is the linear coefficient of the
  // characteristic polynomial. The polynomial is expanded as det(M - lambda I), so its leading
  // coefficient is -1.
  double s = m[0][0] * m[1][1] + m[0][0] * m[2][2] + m[1][1] * m[2][2] - m[1][2] * m[2][1] -
             m[0][2] * m[2][0] - m[0][1] * m[1][0];
  double tr = m[0][0] + m[1][1] + m[2][2];
  double c[4] = {det, -s, tr, -1};
  double roots[3];
  int n = xref::cubic_roots(c, roots);
  for (int i = 0; i < n; i++) {
    double lambda = roots[i];
    values[i] = (float)lambda;
    double r[3][3];
    // An eigenvector is orthogonal to every row of M - lambda I, so the cross product of two
    // independent rows points along it. Parallel rows give a vanishing product, hence the attempts
    // with the other pairs. If all three vanish, the rows span at most one direction and no unique
    // eigenvector exists.
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) r[a][b] = m[a][b] - (a == b ? lambda : 0.0);
    double v[3];
    cross(r[0], r[1], v);
    if (tiny3(v)) cross(r[0], r[2], v);
    if (tiny3(v)) cross(r[1], r[2], v);
    if (tiny3(v)) return -1;
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++) vectors[i][k] = (float)(v[k] / len);
  }
  // With fewer than three roots, only the first n entries of values and vectors have been written.
  return n;
}

// The products of R.R^T and R^T.e are float products summed in float. The
// other reading (double products, each addition rounded back to float) is
// kept behind this switch to measure what the choice changes.
inline bool g_wide_products = false;

inline double coord(const XYZ& p, int i) { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

inline double kabsch(const XYZ* A, const XYZ* B, int n, double t[12]) {
  // Finds the rotation and translation that carry B onto A with the least squared distance. Both
  // centroids are accumulated in double per addition and rounded back to float each time; summing
  // in double throughout would change the low bits and break the bit-for-bit comparison.
  float sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
  for (int k = 0; k < n; k++)
    for (int i = 0; i < 3; i++) {
      sa[i] = (float)(sa[i] + coord(A[k], i));
      sb[i] = (float)(sb[i] + coord(B[k], i));
    }
  float a[3], b[3];
  for (int i = 0; i < 3; i++) {
    a[i] = sa[i] / (float)n;
    b[i] = sb[i] / (float)n;
  }
  // The correlation matrix has rows indexed by B's axes and columns by A's. Eigenvectors of R.R^T
  // therefore live in B's frame, while R^T applied to them gives the matching directions in A's
  // frame.
  float R[3][3] = {};
  for (int k = 0; k < n; k++)
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
        R[i][j] = (float)(R[i][j] + (coord(B[k], i) - b[i]) * (coord(A[k], j) - a[j]));
  float M[3][3] = {};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 3; k++) M[i][j] = g_wide_products ? (float)(M[i][j] + (double)R[i][k] * R[j][k])
                                   : M[i][j] + R[i][k] * R[j][k];
  // Zeroed because eigen_values may fill fewer than three rows.
  float vals[3], e[3][3] = {};
  int nr = xref::eigen_values(M, vals, e);
  if (nr < 0) {
    std::printf("xref: degenerate eigenvector\n");
    std::exit(1);
  }
  // The third axis is replaced by the cross product of the first two instead of using the third
  // eigenvector. Doing the same for f makes both frames right-handed, so U is a proper rotation
  // and not a reflection.
  e[2][0] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
  e[2][1] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
  e[2][2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];
  float f[3][3] = {};
  for (int k = 0; k < 2; k++) {
    for (int i = 0; i < 3; i++) {
      float s = 0;
      for (int j = 0; j < 3; j++) s = g_wide_products ? (float)(s + (double)R[j][i] * e[k][j]) : s + R[j][i] * e[k][j];
      f[k][i] = s;
    }
    // A direction of almost no length is left as it is, which avoids dividing by zero.
    float len = std::sqrt(f[k][0] * f[k][0] + f[k][1] * f[k][1] + f[k][2] * f[k][2]);
    if (len > 1e-9)
      for (int i = 0; i < 3; i++) f[k][i] /= len;
  }
  f[2][0] = f[0][1] * f[1][2] - f[0][2] * f[1][1];
  f[2][1] = f[0][2] * f[1][0] - f[0][0] * f[1][2];
  f[2][2] = f[0][0] * f[1][1] - f[0][1] * f[1][0];
  float U[3][3];
  // Sums the outer products of matching axes, so that U takes each e axis to its f axis, that is
  // from B's frame to A's.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) U[i][j] = f[0][i] * e[0][j] + f[1][i] * e[1][j] + f[2][i] * e[2][j];
  float tt[3];
  // The translation takes B's centroid, once rotated, onto A's centroid.
  for (int i = 0; i < 3; i++) tt[i] = a[i] - (U[i][0] * b[0] + U[i][1] * b[1] + U[i][2] * b[2]);
  // Layout shared with apply: t[0] to t[8] hold the rotation row by row, t[9] to t[11] the
  // translation.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) t[3 * i + j] = U[i][j];
  for (int i = 0; i < 3; i++) t[9 + i] = tt[i];
  float sum = 0;
  for (int k = 0; k < n; k++) {
    double sq = 0;
    for (int i = 0; i < 3; i++) {
      double d = U[i][0] * (B[k].x - b[0]) + U[i][1] * (B[k].y - b[1]) + U[i][2] * (B[k].z - b[2]) -
                 (coord(A[k], i) - a[i]);
      sq += d * d;
    }
    sum = (float)(sum + sq);  // one float addition per pair: the term is |.|^2
  }
  return std::sqrt(sum / n);
}

inline int sup_str(const XYZ* A, const XYZ* B, int n, double t[12]) {
  // The float rmsd is dropped here. Callers that need one follow up with calc_rmsd, which applies
  // the stored transform and sums in double, and so can differ in the last digits.
  xref::kabsch(A, B, n, t);
  return 1;
}

inline XYZ apply(const double t[12], const XYZ& p) {
  XYZ r;
  r.x = t[0] * p.x + t[1] * p.y + t[2] * p.z + t[9];
  r.y = t[3] * p.x + t[4] * p.y + t[5] * p.z + t[10];
  r.z = t[6] * p.x + t[7] * p.y + t[8] * p.z + t[11];
  return r;
}

inline double calc_rmsd(const XYZ* A, const XYZ* B, int n, const double t[12]) {
  double sum = 0;
  for (int k = 0; k < n; k++) {
    XYZ q = apply(t, B[k]);
    double dx = A[k].x - q.x, dy = A[k].y - q.y, dz = A[k].z - q.z;
    sum += dx * dx + dy * dy + dz * dz;
  }
  return std::sqrt(sum / n);
}

inline void rot_mol(const XYZ* src, XYZ* dst, int n, const double t[12]) {
  // A coordinate of 1e10 or more marks a residue without a position. It is copied unrotated,
  // because a transformed marker could fall below the threshold and pass for a real point.
  for (int k = 0; k < n; k++) dst[k] = src[k].x < 1e10 ? apply(t, src[k]) : src[k];
}

// ---------------------------------------------------------------- statistics

// Two-sided normal tail at k/10, three significant digits.
inline std::vector<double> table_z_to_p() {
  // Printing and reading back rounds each entry to the digits of a printed table. Entry 10 is z =
  // 1.0 and becomes 0.317.
  std::vector<double> t(150);
  char buf[64];
  for (int k = 0; k < 150; k++) {
    std::snprintf(buf, sizeof buf, "%.2e", (double)std::erfc((long double)k / (10.0L * std::sqrt(2.0L))));
    t[k] = std::strtod(buf, nullptr);
  }
  return t;
}

// z >= 0 whose two-sided tail is 10^(-k/3), two decimals.
inline std::vector<double> table_p_to_z() {
  std::vector<double> t(150);
  char buf[64];
  for (int k = 0; k < 150; k++) {
    long double target = std::pow(10.0L, -(long double)k / 3.0L);
    // The tail shrinks as z grows, so a tail above the target means mid is too small and the lower
    // bound moves up. The bracket of 40 lies beyond the smallest target, about 10^-49.7. Entry 0
    // has target 1 and converges to 0.00; entry 3 has target 0.1 and gives 1.64.
    long double lo = 0, hi = 40;
    for (int it = 0; it < 200; it++) {
      long double mid = (lo + hi) / 2;
      if (std::erfc(mid / std::sqrt(2.0L)) > target) lo = mid; else hi = mid;
    }
    std::snprintf(buf, sizeof buf, "%.2f", (double)((lo + hi) / 2));
    t[k] = std::strtod(buf, nullptr);
  }
  return t;
}

inline double zStrAlign(int m, int n, double x, int g) {
  static const double sAv8[20] = {2.54, 2.51, 2.72, 3.01, 3.31, 3.61, 3.9, 4.19, 4.47, 4.74,
                                  4.99, 5.22, 5.46, 5.7, 5.94, 6.13, 6.36, 6.52, 6.68, 6.91};
  static const double sSd8[20] = {1.33, 0.88, 0.73, 0.71, 0.74, 0.8, 0.86, 0.92, 0.98, 1.04,
                                  1.08, 1.1, 1.15, 1.19, 1.23, 1.25, 1.32, 1.34, 1.36, 1.45};
  static const double gAv8[20] = {0.0, 11.5, 23.32, 35.95, 49.02, 62.44, 76.28, 90.26, 104.86, 119.97,
                                  134.86, 150.54, 164.86, 179.57, 194.39, 209.38, 224.74, 238.96, 253.72, 270.79};
  static const double gSd8[20] = {0.0, 9.88, 14.34, 17.99, 21.1, 23.89, 26.55, 29.0, 31.11, 33.1,
                                  35.02, 36.03, 37.19, 38.82, 41.04, 43.35, 45.45, 48.41, 50.87, 52.27};
  static const double sAv6[20] = {1.98, 1.97, 2.22, 2.54, 2.87, 3.18, 3.48, 3.77, 4.05, 4.31,
                                  4.57, 4.82, 5.03, 5.24, 5.43, 5.64, 5.82, 6.02, 6.21, 6.42};
  static const double sSd6[20] = {1.15, 0.73, 0.63, 0.64, 0.71, 0.8, 0.87, 0.95, 1.01, 1.07,
                                  1.13, 1.19, 1.22, 1.25, 1.28, 1.32, 1.35, 1.39, 1.45, 1.5};
  static const double gAv6[20] = {0.0, 10.12, 20.25, 31.29, 42.95, 55.2, 67.53, 80.15, 93.3, 106.47,
                                  120.52, 134.38, 148.59, 162.58, 176.64, 191.23, 204.12, 218.64, 231.82, 243.43};
  static const double gSd6[20] = {0.0, 9.8, 14.44, 18.14, 21.35, 24.37, 27.0, 29.68, 32.22, 34.37,
                                  36.65, 38.63, 40.31, 42.16, 43.78, 44.98, 47.08, 49.09, 50.78, 52.15};
  static const std::vector<double> z2p = table_z_to_p();
  static const std::vector<double> p2z = table_p_to_z();
  // Both indices count tenths of a standard deviation below the expected value: a for the path
  // score x, b for the gap count g, over a path of n AFPs. Results at or above the mean get index
  // 0, which is probability 1. The tables serve n from 1 to 20, and straight lines take over from
  // 21.
  int a = 0, b = 0;
  if ((m == 6 || m == 8) && n > 0) {
    double mu, sd, gm, gs;
    if (n <= 20) {
      mu = m == 8 ? sAv8[n - 1] : sAv6[n - 1];
      sd = m == 8 ? sSd8[n - 1] : sSd6[n - 1];
      gm = m == 8 ? gAv8[n - 1] : gAv6[n - 1];
      gs = m == 8 ? gSd8[n - 1] : gSd6[n - 1];
    } else if (m == 8) {
      mu = 0.209874 * n + 2.944714;
      sd = 0.039487 * n + 0.675735;
      gm = 14.949173 * n - 14.581193;
      gs = 2.045067 * n + 13.191095;
    } else {
      mu = 0.198534 * n + 2.636477;
      sd = 0.040922 * n + 0.715636;
      gm = 13.57449 * n - 13.977223;
      gs = 1.719977 * n + 19.615014;
    }
    a = x > mu ? 0 : (int)((mu - x) / sd / 0.1);
    // One AFP has no gaps and its tabulated deviation is 0.0, so the division has to be skipped.
    if (n == 1) b = 0;
    else b = g > gm ? 0 : (int)((gm - g) / gs / 0.1);
  } else {
    return p2z[0];
  }
  // Indices are clamped before the lookup because each table ends at entry 149.
  if (a < 0) a = 0;
  if (a > 149) a = 149;
  if (b < 0) b = 0;
  if (b > 149) b = 149;
  // The two tails are multiplied and the product turned back into one z. With m = 8, n = 10, x =
  // 2.5 and g = 20, a is 21 and b is 30; the product 0.0357 * 0.0027 is about 9.64e-5, so k is 12
  // and the result 3.89.
  double p = z2p[a] * z2p[b];
  int k = (int)(-3 * std::log10(p));
  if (k < 0) k = 0;
  if (k > 149) k = 149;
  return p2z[k];
}

// ---------------------------------------------------------------- dynamic programming

inline double dpAlign(std::vector<std::vector<double>>& mat, int R, int C, std::vector<int>& al1,
                      std::vector<int>& al2, int& len, double go, double ge) {
  // A gap of k residues costs go + k * ge, so with 5.0 and 0.5 a single skipped residue costs 5.5.
  auto cost = [&](int k) { return go + k * ge; };
  std::vector<std::vector<char>> end(R, std::vector<char>(C, 0));
  // Filling runs from the last cell backwards, since each cell reads finished values below and to
  // its right. Afterwards mat[i][j] is the best score of an alignment that begins by pairing i
  // with j, floored at zero.
  for (int i = R - 1; i >= 0; i--)
    for (int j = C - 1; j >= 0; j--) {
      double cont = 0;
      if (i != R - 1 && j != C - 1) {
        // The next pair either follows directly or skips k rows or k columns, never both at once.
        // Cells in the last row or column have no successor and keep cont at 0.
        cont = mat[i + 1][j + 1];
        for (int k = 1; k <= R - 2 - i; k++) {
          double v = mat[i + 1 + k][j + 1] - cost(k);
          if (v > cont) cont = v;
        }
        for (int k = 1; k <= C - 2 - j; k++) {
          double v = mat[i + 1][j + 1 + k] - cost(k);
          if (v > cont) cont = v;
        }
      }
      double v = mat[i][j] + cont;
      // A negative total is cut to zero and flagged, which tells the traceback to go no further
      // than this cell.
      if (v < 0) {
        mat[i][j] = 0;
        end[i][j] = 1;
      } else {
        mat[i][j] = v;
      }
    }
  // The strict comparison keeps the first maximum in row order, so ties resolve the same way each
  // time. Reading mat[0][0] needs at least one row and one column.
  int r = 0, s = 0;
  for (int i = 0; i < R; i++)
    for (int j = 0; j < C; j++)
      if (mat[i][j] > mat[r][s]) {
        r = i;
        s = j;
      }
  double result = mat[r][s];
  al1.clear();
  al2.clear();
  len = 0;
  while (r < R && s < C) {
    // No step directions were stored, so each choice is made again from the finished matrix.
    // Strict comparisons let a tie go to the ungapped cell, then to the shorter skip, and to a row
    // skip before a column skip.
    int tr = r, ts = s;
    double best = mat[r][s];
    for (int g = r + 1; g < R; g++)
      if (mat[g][s] - cost(g - r) > best) {
        best = mat[g][s] - cost(g - r);
        tr = g;
        ts = s;
      }
    for (int h = s + 1; h < C; h++)
      if (mat[r][h] - cost(h - s) > best) {
        best = mat[r][h] - cost(h - s);
        tr = r;
        ts = h;
      }
    // At most one of these loops runs, because a step leaves either the row or the column
    // unchanged. A skipped residue is paired with -1.
    for (int q = r; q < tr; q++) { al1.push_back(q); al2.push_back(-1); len++; }
    for (int q = s; q < ts; q++) { al1.push_back(-1); al2.push_back(q); len++; }
    // The pair is stored before its flag is tested, so a flagged cell still becomes the closing
    // pair.
    al1.push_back(tr);
    al2.push_back(ts);
    len++;
    if (end[tr][ts]) break;
    r = tr + 1;
    s = ts + 1;
  }
  return result;
}

// The dynamic programming above behind the production signature
// (CeDynamicProgramming), so that a production stage can run on it: the
// matrix is overwritten and the alignment stored as dpAlign does.
inline double dpAlign_rows(double** matrix, int rows, int columns, int* alignment1,
                           int* alignment2, int& alignment_length, double gap_open,
                           double gap_extension, int, int) {
  // An empty matrix must return here, as dpAlign reads its first cell unconditionally.
  alignment_length = 0;
  if (rows <= 0 || columns <= 0) return 0.0;
  std::vector<std::vector<double>> mat(rows);
  for (int i = 0; i < rows; i++) mat[i].assign(matrix[i], matrix[i] + columns);
  std::vector<int> al1, al2;
  const double best =
      xref::dpAlign(mat, rows, columns, al1, al2, alignment_length, gap_open, gap_extension);
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < columns; j++) matrix[i][j] = mat[i][j];
  // Each entry uses up at least one row or column, so the caller's arrays need room for at most
  // rows + columns entries.
  for (int k = 0; k < alignment_length; k++) {
    alignment1[k] = al1[k];
    alignment2[k] = al2[k];
  }
  return best;
}

// ---------------------------------------------------------------- refinement

struct PoolPath {
  // Length counts AFPs, not residues; s1 and s2 hold the first residue of each AFP in the two
  // chains. The starting length of 0 makes an unused pool slot lose to any path found.
  int length = 0;
  double score = 100.0;
  std::vector<int> s1, s2;
};

struct Result {
  std::vector<int> al1, al2;
  int alignment_length = 0;
  // Carries chain 2 onto chain 1, in the layout that apply reads.
  double transform[12] = {};
  int aligned_pairs = 0;
  int gap_count = 0;
  float rmsd = 0;
  double z = 0;
  // Index into the pool of the path that was refined.
  int selected = -1;
};

struct Block {
  // An ungapped stretch of len residue pairs, starting at s1 in the first chain and s2 in the
  // second.
  int s1, s2, len;
};

inline bool collect(const std::vector<Block>& blocks, const XYZ* ca1, const XYZ* ca2,
                    std::vector<XYZ>& p1, std::vector<XYZ>& p2) {
  // Returns false at the first residue without a position, leaving the point lists incomplete, so
  // a caller that tests the result must not fit them.
  p1.clear();
  p2.clear();
  for (const Block& b : blocks)
    for (int k = 0; k < b.len; k++) {
      const XYZ& a = ca1[b.s1 + k];
      const XYZ& c = ca2[b.s2 + k];
      if (a.x > 1e10 || c.x > 1e10) return false;
      p1.push_back(a);
      p2.push_back(c);
    }
  return true;
}

inline Result refine(const XYZ* ca1, const XYZ* ca2, int len1, int len2, int m,
                     const std::vector<PoolPath>& pool, int filled, int L) {
  Result res;
  double* tr = res.transform;
  // path selection
  int sel = 0;
  double best = 100.0;
  for (int e = 0; e < filled; e++) {
    // Only paths of the greatest length L compete, and the lowest rmsd after superposition wins.
    // The search score plays no part in this choice.
    if (pool[e].length != L) continue;
    std::vector<XYZ> p1, p2;
    for (int k = 0; k < L; k++)
      for (int q = 0; q < m; q++) {
        p1.push_back(ca1[pool[e].s1[k] + q]);
        p2.push_back(ca2[pool[e].s2[k] + q]);
      }
    xref::sup_str(p1.data(), p2.data(), (int)p1.size(), tr);
    double r = xref::calc_rmsd(p1.data(), p2.data(), (int)p1.size(), tr);
    if (r < best) {
      best = r;
      sel = e;
    }
  }
  res.selected = sel;
  const PoolPath& path = pool[sel];
  int len = path.length;
  int afp_gaps = 0;
  // Counts residues left out between consecutive AFPs in both chains. With m = 8, starts going
  // from 10 to 20 and from 12 to 20 add 2 + 0.
  for (int k = 0; k + 1 < len; k++)
    afp_gaps += (path.s1[k + 1] - path.s1[k] - m) + (path.s2[k + 1] - path.s2[k] - m);
  std::vector<Block> blocks;
  for (int k = 0; k < len; k++) {
    // AFPs that adjoin in both chains merge into one block, so boundaries remain only where there
    // is a gap.
    if (k > 0 && path.s1[k] == path.s1[k - 1] + m && path.s2[k] == path.s2[k - 1] + m)
      blocks.back().len += m;
    else
      blocks.push_back({path.s1[k], path.s2[k], m});
  }
  int A = len * m;
  std::vector<XYZ> p1, p2;
  collect(blocks, ca1, ca2, p1, p2);
  // The selection loop left the transform of the last path it tried in tr, so the chosen path has
  // to be fitted again.
  xref::sup_str(p1.data(), p2.data(), (int)p1.size(), tr);
  double block_rmsd = xref::calc_rmsd(p1.data(), p2.data(), (int)p1.size(), tr);
  if (blocks.size() >= 2) {
    for (size_t b = 0; b + 1 < blocks.size(); b++) {
      int kept_minus = 0;
      // Each gap boundary is moved one residue at a time, first towards the start and then, only
      // if that gained nothing, towards the end. What one block loses the other gains, so the pair
      // total stays at A: lengths 8 and 8 become 7 and 9, with the second block starting one
      // residue earlier in both chains.
      for (int dir = -1; dir <= 1; dir += 2) {
        if (dir == 1 && kept_minus > 0) break;
        std::vector<Block> work = blocks;
        int kept = 0;
        while (true) {
          work[b].len += dir;
          work[b + 1].len -= dir;
          work[b + 1].s1 += dir;
          work[b + 1].s2 += dir;
          if (!collect(work, ca1, ca2, p1, p2)) break;
          xref::sup_str(p1.data(), p2.data(), (int)p1.size(), tr);
          double r = xref::calc_rmsd(p1.data(), p2.data(), (int)p1.size(), tr);
          // The first step that fails to lower the rmsd ends this direction. Accepted steps go
          // into blocks, so later boundaries build on them.
          if (!(r < block_rmsd)) break;
          blocks = work;
          block_rmsd = r;
          kept++;
          // A boundary moves by at most half an AFP, 4 residues for m = 8.
          if (kept == m / 2) break;
        }
        if (dir == -1) kept_minus = kept;
      }
    }
  }
  // The z-score describes the AFP path as the search found it; neither the boundary shifts nor the
  // realignment below enters it.
  res.z = xref::zStrAlign(m, A / m, path.score, afp_gaps);
  // final realignment
  double cutoff = 2.0;
  int count = 0, prev = -1;
  bool reached = false;
  double rmsd = block_rmsd, rmsd_reached = 0;
  int gaps = 0;
  std::vector<XYZ> rot(len2);
  std::vector<std::vector<double>> mat(len1, std::vector<double>(len2));
  double scratch[12];
  // The cutoff grows by 0.5 each round, from 2.5, until 95% of the path's residue pairs are
  // aligned; for A = 128 that takes 122. Rounds then go on while the pair count still changes and
  // the rmsd stays below 1.1 times its value when the target was first met.
  while (count < 0.95 * A || (reached && rmsd < 1.1 * rmsd_reached && count != prev)) {
    cutoff += 0.5;
    xref::rot_mol(ca2, rot.data(), len2, tr);
    for (int i = 0; i < len1; i++)
      for (int j = 0; j < len2; j++) {
        // Pairs lacking a position score just below zero, so they add nothing to an alignment. The
        // matrix is refilled every round because dpAlign overwrites it.
        mat[i][j] = -0.001;
        if (ca1[i].x < 1e10 && rot[j].x < 1e10) {
          double dx = ca1[i].x - rot[j].x, dy = ca1[i].y - rot[j].y, dz = ca1[i].z - rot[j].z;
          // Positive when the residues are closer than the cutoff, so a larger cutoff rewards more
          // distant pairs.
          mat[i][j] = cutoff - std::sqrt(dx * dx + dy * dy + dz * dz);
        }
      }
    xref::dpAlign(mat, len1, len2, res.al1, res.al2, res.alignment_length, 5.0, 0.5);
    p1.clear();
    p2.clear();
    int n = 0;
    gaps = 0;
    for (int k = 0; k < res.alignment_length; k++) {
      int a = res.al1[k], c = res.al2[k];
      if (a == -1 || c == -1) {
        gaps++;
      } else if (ca1[a].x < 1e10 && ca2[c].x < 1e10) {
        p1.push_back(ca1[a]);
        p2.push_back(ca2[c]);
        n++;
      }
    }
    if (n > 3) {
      // The fit goes to scratch, which leaves tr unchanged: rounds differ only in their cutoff.
      xref::sup_str(p1.data(), p2.data(), n, scratch);
      rmsd = xref::calc_rmsd(p1.data(), p2.data(), n, scratch);
      if (n >= 0.95 * A && !reached) {
        reached = true;
        rmsd_reached = rmsd;
      }
    }
    prev = count;
    count = n;
  }
  res.aligned_pairs = count;
  res.gap_count = gaps;
  res.rmsd = (float)rmsd;
  return res;
}


// ---------------------------------------------------------------- AFP search

// How a candidate's fit is summed. 0: one running sum of all terms divided
// by d*m (the production order); 1: a subtotal per AFP of the path, the
// total times 1/(d*m); 2: subtotals per AFP, divided by d*m. The text allows
// each; the alternatives are kept to measure what the choice changes.
inline int g_inter_mode = 0;

struct Search {
  // The pool keeps up to 30 paths, of which the first filled entries are valid. L and best_score
  // describe the longest path so far and, at that length, the lowest score; candidates counts gap
  // positions evaluated over the whole search.
  std::vector<PoolPath> pool = std::vector<PoolPath>(30);
  int filled = 0;
  int L = 0;
  double best_score = 0;
  long long candidates = 0;
};

inline Search search(const XYZ* ca1, const XYZ* ca2, int len1, int len2, int m, double afp_cutoff,
                     double path_cutoff, long long candidate_limit = 50000000) {
  Search out;
  auto flags = [&](const XYZ* ca, int len) {
    // A start is usable only if all m residues from it have positions.
    std::vector<int> f(len > 0 ? len : 0, 0);
    for (int k = 0; k <= len - m; k++) {
      f[k] = 1;
      for (int q = 0; q < m; q++)
        if (!(ca[k + q].x < 1e10)) f[k] = 0;
    }
    return f;
  };
  auto dist = [&](const XYZ* ca, int len) {
    std::vector<std::vector<double>> d(len, std::vector<double>(len));
    for (int a = 0; a < len; a++)
      for (int b = 0; b < len; b++) {
        if (!(ca[a].x < 1e10) || !(ca[b].x < 1e10)) {
          d[a][b] = 2e10;
          continue;
        }
        double dx = ca[a].x - ca[b].x, dy = ca[a].y - ca[b].y, dz = ca[a].z - ca[b].z;
        double sq = dx * dx + dy * dy + dz * dz;
        d[a][b] = sq > 0 ? std::sqrt(sq) : 0;
      }
    return d;
  };
  std::vector<int> f1 = flags(ca1, len1), f2 = flags(ca2, len2);
  std::vector<std::vector<double>> D1 = dist(ca1, len1), D2 = dist(ca2, len2);
  // The number of residue pairs within an AFP that are at least two apart: 21 for m = 8.
  int P = (m - 1) * (m - 2) / 2;
  // Minus one marks a pair of starts that cannot form an AFP. Otherwise S is the mean difference
  // between the two fragments' internal distances, where lower means more alike.
  std::vector<std::vector<double>> S(len1, std::vector<double>(len2, -1));
  for (int i = 0; i <= len1 - m; i++)
    for (int j = 0; j <= len2 - m; j++) {
      if (!f1[i] || !f2[j]) continue;
      double sum = 0;
      for (int p = 0; p < m; p++)
        for (int q = p + 2; q < m; q++) sum += std::fabs(D1[i + p][i + q] - D2[j + p][j + q]);
      S[i][j] = sum / P;
    }
  int mn = len1 < len2 ? len1 : len2;
  std::vector<int> W(mn > 0 ? mn : 0);
  // W[k] is the number of distances behind the score of a path of k + 1 AFPs: P inside each AFP
  // plus m for each pair of AFPs. For m = 8 it runs 21, 50, 87.
  for (int k = 0; k < mn; k++) W[k] = P * (k + 1) + m * k * (k + 1) / 2;
  int pos = 0;
  for (int i = 0; i < len1; i++)
    for (int j = 0; j < len2; j++) {
      // A start must leave room for at least L - 1 AFPs in both chains, so the scan narrows as
      // longer paths turn up. With m = 8, L = 5 and 100 residues, starts beyond 68 are passed
      // over.
      if (!(i <= len1 - (out.L - 1) * m && j <= len2 - (out.L - 1) * m && S[i][j] >= 0 &&
            S[i][j] <= afp_cutoff))
        continue;
      std::vector<int> p1{i}, p2{j};
      double score = S[i][j];
      while (true) {
        int d = (int)p1.size();
        int a = p1.back() + m, b = p2.back() + m;
        // Moves past residues that cannot start an AFP. A negative S here means at least one of
        // the two flags is 0, so every pass advances and the loop ends.
        while (a < len1 - m && b < len2 - m && S[a][b] < 0) {
          if (f1[a] == 0) a++;
          if (f2[b] == 0) b++;
        }
        int w1 = -1, w2 = -1;
        double best_inter = 0;
        // Tries the adjoining position first, then gaps of growing size alternately in chain 1 and
        // chain 2: g = 1 gives a + 1, g = 2 gives b + 1, and g = 60 gives b + 30. Only one chain
        // is gapped at a time, by at most 30 residues.
        for (int g = 0; g <= 60; g++) {
          int h = (g + 1) / 2;
          int c1 = (g + 1) % 2 == 0 ? a + h : a, c2 = (g + 1) % 2 == 0 ? b : b + h;
          if (!(c1 < len1 - m && c2 < len2 - m && S[c1][c2] >= 0 && S[c1][c2] <= afp_cutoff))
            continue;
          out.candidates++;
          if (out.candidates > candidate_limit) return out;  // the pool as it stands goes on
          double sum = 0;
          for (int k = 0; k < d; k++) {
            int q1 = p1[k], q2 = p2[k];
            if (g_inter_mode == 0) {
              // Compares m distances between each earlier AFP and the candidate: first to first,
              // last to last, and inner residues paired in opposite order. The order of the
              // additions affects the rounding of the sum.
              sum += std::fabs(D1[q1][c1] - D2[q2][c2]);
              sum += std::fabs(D1[q1 + m - 1][c1 + m - 1] - D2[q2 + m - 1][c2 + m - 1]);
              for (int sx = 1; sx <= m - 2; sx++)
                sum += std::fabs(D1[q1 + sx][c1 + m - 1 - sx] - D2[q2 + sx][c2 + m - 1 - sx]);
            } else {
              double t = std::fabs(D1[q1][c1] - D2[q2][c2]) +
                         std::fabs(D1[q1 + m - 1][c1 + m - 1] - D2[q2 + m - 1][c2 + m - 1]);
              for (int sx = 1; sx <= m - 2; sx++)
                t += std::fabs(D1[q1 + sx][c1 + m - 1 - sx] - D2[q2 + sx][c2 + m - 1 - sx]);
              sum += t;
            }
          }
          double inter = g_inter_mode == 1 ? (1.0 / (d * m)) * sum : sum / (d * m);
          // The strict comparison lets the smaller gap win when two candidates fit equally well.
          if (inter <= path_cutoff && (w1 < 0 || inter < best_inter)) {
            w1 = c1;
            w2 = c2;
            best_inter = inter;
          }
        }
        if (w1 < 0) break;
        // Updates the path score as a mean weighted by distance counts. For m = 8, d = 1, score
        // 2.0, best_inter 3.0 and S 1.0, the old part is 21 * 2 = 42 and the new part 24 + 21 =
        // 45, so nw = 87 / 50 = 1.74.
        double nw = (W[d - 1] * score + (W[d] - W[d - 1]) *
                                            ((m * best_inter * d + P * S[w1][w2]) / (d * m + P))) /
                    W[d];
        // Extension stops here, but the shorter versions of the path have already been offered to
        // the pool.
        if (nw > path_cutoff) break;
        p1.push_back(w1);
        p2.push_back(w2);
        score = nw;
        int nd = d + 1;
        if (nd > out.L || (nd == out.L && nw < out.best_score)) {
          out.L = nd;
          out.best_score = nw;
        }
        // Every extension is offered, so one start can fill several slots, while a lone AFP is
        // never stored. Until the pool is full, pos is the next empty slot.
        PoolPath& e = out.pool[pos];
        if (e.length < nd || (e.length == nd && e.score > nw)) {
          e.length = nd;
          e.score = nw;
          e.s1 = p1;
          e.s2 = p2;
          if (out.filled < 30) {
            out.filled++;
            pos++;
          }
          if (out.filled == 30) {
            // Once full, pos points to the entry to replace next: the shortest path and, among
            // equals, the one with the highest score. It is found again after each replacement.
            pos = 0;
            for (int k = 1; k < 30; k++)
              if (out.pool[k].length < out.pool[pos].length ||
                  (out.pool[k].length == out.pool[pos].length && out.pool[k].score > out.pool[pos].score))
                pos = k;
          }
        }
      }
    }
  return out;
}

}  // namespace xref

#endif
