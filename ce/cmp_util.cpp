#include "ce/cmp_util.h"

#include <cmath>
#include <vector>

#include "base/miscutil.h"

namespace {

constexpr double kTwoOver27 = 0.07407407407407407;
constexpr double kPiOver3 = 1.0471975511965976;
constexpr double kZeroBand = 1e-9;

bool near_zero(double v) { return v > -kZeroBand && v < kZeroBand; }

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// A unit vector orthogonal to e: when two eigenvalues of R*R^T coincide, any
// direction of their plane is an eigenvector, and R^T of it stays orthogonal
// to R^T*e, so the fit remains a proper rotation.
void orthogonal_unit(const float e[3], float out[3]) {
  int axis = 0;
  for (int i = 1; i < 3; i++)
    if (std::fabs(e[i]) < std::fabs(e[axis])) axis = i;
  float unit[3] = {0.0f, 0.0f, 0.0f};
  unit[axis] = 1.0f;
  cross(e, unit, out);
  float len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  for (int i = 0; i < 3; i++) out[i] /= len;
}

}  // namespace

int cubic_roots(double c[4], double roots[3]) {
  double a = c[2] / c[3];
  double b = c[1] / c[3];
  double d = c[0] / c[3];
  double h = a / 3.0;
  double a2 = a * a;
  double q = (a * kTwoOver27 * a2 - b * h + d) * 0.5;
  double p = (b - a2 / 3.0) / 3.0;
  double D = q * q + p * p * p;
  int count;
  if (near_zero(D)) {
    if (near_zero(q)) {
      roots[0] = 0.0;
      count = 1;
    } else {
      double s = std::cbrt(-q);
      roots[0] = 2.0 * s;
      roots[1] = -s;
      count = 2;
    }
  } else if (D < 0.0) {
    double C = std::sqrt(-(p * p * p));
    // Rounding may push the ratio a hair outside [-1, 1], where acos has no value.
    double ratio = -q / C;
    if (ratio > 1.0) ratio = 1.0;
    if (ratio < -1.0) ratio = -1.0;
    double theta = std::acos(ratio) / 3.0;
    double E = 2.0 * std::sqrt(-p);
    roots[0] = E * std::cos(theta);
    roots[1] = -E * std::cos(theta + kPiOver3);
    roots[2] = -E * std::cos(theta - kPiOver3);
    count = 3;
  } else {
    double sd = std::sqrt(D);
    roots[0] = std::cbrt(sd - q) - std::cbrt(sd + q);
    count = 1;
  }
  for (int i = 0; i < count; i++) roots[i] -= h;
  return count;
}

int eigen_values(float m[3][3], float values[3], float vectors[3][3]) {
  double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  double det = m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) +
               m02 * (m10 * m21 - m11 * m20);
  double s = m00 * m11 + m00 * m22 + m11 * m22 - m12 * m21 - m02 * m20 - m01 * m10;
  double trace = m00 + m11 + m22;
  double coefficients[4] = {det, -s, trace, -1.0};
  double roots[3];
  int count = cubic_roots(coefficients, roots);
  for (int i = 0; i < count; i++) {
    double lambda = roots[i];
    values[i] = static_cast<float>(lambda);
    double r[3][3];
    for (int row = 0; row < 3; row++)
      for (int col = 0; col < 3; col++) r[row][col] = m[row][col] - (row == col ? lambda : 0.0);
    // Cross products of two rows of M - lambda*I span its null space; try
    // the pairs in turn until one is not (numerically) zero.
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    double v[3] = {0.0, 0.0, 0.0};
    bool found = false;
    for (const auto& pair : kPairs) {
      const double* u = r[pair[0]];
      const double* w = r[pair[1]];
      v[0] = u[1] * w[2] - u[2] * w[1];
      v[1] = u[2] * w[0] - u[0] * w[2];
      v[2] = u[0] * w[1] - u[1] * w[0];
      if (!(near_zero(v[0]) && near_zero(v[1]) && near_zero(v[2]))) {
        found = true;
        break;
      }
    }
    if (!found) fatal("eigen: no solution for eigen vector %d\n", i);
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++) vectors[i][k] = static_cast<float>(v[k] / len);
  }
  return count;
}

double kabsch(XYZ* A, XYZ* B, int n, double* transform) {
  // No points: the centroids do not exist, which is the degenerate case.
  if (n <= 0) fatal("eigen: no solution for eigen vector %d\n", 0);
  // Every accumulator is a float; adding a double term rounds back to float.
  float sum_a[3] = {0.0f, 0.0f, 0.0f};
  float sum_b[3] = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < n; k++) {
    sum_a[0] += A[k].x;
    sum_a[1] += A[k].y;
    sum_a[2] += A[k].z;
    sum_b[0] += B[k].x;
    sum_b[1] += B[k].y;
    sum_b[2] += B[k].z;
  }
  const float count = static_cast<float>(n);
  float ca[3], cb[3];
  for (int i = 0; i < 3; i++) {
    ca[i] = sum_a[i] / count;
    cb[i] = sum_b[i] / count;
  }

  // Rows follow B's coordinates, columns A's.
  float r[3][3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
  for (int k = 0; k < n; k++) {
    double bd[3] = {B[k].x - cb[0], B[k].y - cb[1], B[k].z - cb[2]};
    double ad[3] = {A[k].x - ca[0], A[k].y - ca[1], A[k].z - ca[2]};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r[i][j] += bd[i] * ad[j];
  }

  float mm[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float dot = 0.0f;
      for (int k = 0; k < 3; k++) dot += r[i][k] * r[j][k];
      mm[i][j] = dot;
    }

  float values[3];
  float vectors[3][3];
  int roots = eigen_values(mm, values, vectors);
  float e[3][3];
  for (int k = 0; k < 3; k++) e[0][k] = vectors[0][k];
  if (roots >= 2) {
    for (int k = 0; k < 3; k++) e[1][k] = vectors[1][k];
  } else {
    orthogonal_unit(e[0], e[1]);
  }
  cross(e[0], e[1], e[2]);

  float f[3][3];
  for (int v = 0; v < 2; v++) {
    for (int i = 0; i < 3; i++) f[v][i] = r[0][i] * e[v][0] + r[1][i] * e[v][1] + r[2][i] * e[v][2];
    float len = std::sqrt(f[v][0] * f[v][0] + f[v][1] * f[v][1] + f[v][2] * f[v][2]);
    if (len > 1e-9)
      for (int i = 0; i < 3; i++) f[v][i] /= len;
  }
  cross(f[0], f[1], f[2]);

  float u[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) u[i][j] = f[0][i] * e[0][j] + f[1][i] * e[1][j] + f[2][i] * e[2][j];
  float t[3];
  for (int i = 0; i < 3; i++) t[i] = ca[i] - (u[i][0] * cb[0] + u[i][1] * cb[1] + u[i][2] * cb[2]);

  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) transform[3 * i + j] = u[i][j];
  for (int i = 0; i < 3; i++) transform[9 + i] = t[i];

  float sum = 0.0f;
  for (int k = 0; k < n; k++) {
    double bd[3] = {B[k].x - cb[0], B[k].y - cb[1], B[k].z - cb[2]};
    double ad[3] = {A[k].x - ca[0], A[k].y - ca[1], A[k].z - ca[2]};
    // One float addition per pair: the squared distance is the term.
    double squared = 0.0;
    for (int i = 0; i < 3; i++) {
      double diff = u[i][0] * bd[0] + u[i][1] * bd[1] + u[i][2] * bd[2] - ad[i];
      squared += diff * diff;
    }
    sum += squared;
  }
  return std::sqrt(sum / count);
}

int sup_str(XYZ* A, XYZ* B, int n, double* transform) {
  kabsch(A, B, n, transform);
  return 1;
}

double calc_rmsd(XYZ* A, XYZ* B, int n, double* transform) {
  if (n <= 0) return 0.0;
  const double* u = transform;
  const double* t = transform + 9;
  double sum = 0.0;
  for (int k = 0; k < n; k++) {
    double x = u[0] * B[k].x + u[1] * B[k].y + u[2] * B[k].z + t[0];
    double y = u[3] * B[k].x + u[4] * B[k].y + u[5] * B[k].z + t[1];
    double z = u[6] * B[k].x + u[7] * B[k].y + u[8] * B[k].z + t[2];
    double dx = A[k].x - x;
    double dy = A[k].y - y;
    double dz = A[k].z - z;
    sum += dx * dx + dy * dy + dz * dz;
  }
  return std::sqrt(sum / n);
}

void rot_mol(XYZ* source, XYZ* destination, int n, double* transform) {
  const double* u = transform;
  const double* t = transform + 9;
  for (int k = 0; k < n; k++) {
    XYZ p = source[k];
    if (p.x < kAbsentCoordinate) {
      destination[k].x = u[0] * p.x + u[1] * p.y + u[2] * p.z + t[0];
      destination[k].y = u[3] * p.x + u[4] * p.y + u[5] * p.z + t[1];
      destination[k].z = u[6] * p.x + u[7] * p.y + u[8] * p.z + t[2];
    } else {
      destination[k] = p;
    }
  }
}

// ---------------------------------------------------------------------------
// Dynamic programming

namespace {

// Exactly whether x1 - c1 > x2 - c2, that is x1 + c2 > x2 + c1: each sum is
// split into its rounded value and its exact rounding error.
bool exceeds_exactly(double x1, double c1, double x2, double c2) {
  auto two_sum = [](double a, double b, double& err) {
    double s = a + b;
    double bb = s - a;
    err = (a - (s - bb)) + (b - bb);
    return s;
  };
  double e1, e2;
  double s1 = two_sum(x1, c2, e1);
  double s2 = two_sum(x2, c1, e2);
  if (s1 != s2) return s1 > s2;
  return e1 > e2;
}

bool dyadic(double v) {
  double scaled = std::ldexp(v, 20);
  return std::isfinite(v) && scaled == std::floor(scaled);
}

// A cell keeps its own score plus the best continuation; a path that would
// go negative there ends instead.
inline void store_cell(double** matrix, unsigned char* ends, int columns, int i, int j,
                       double continuation) {
  double v = matrix[i][j] + continuation;
  const bool end_here = v < 0.0;
  matrix[i][j] = end_here ? 0.0 : v;
  ends[static_cast<size_t>(i) * columns + j] = end_here ? 1 : 0;
}

// Every continuation scans the whole column and row below-right of a cell.
void fill_by_scan(double** matrix, int rows, int columns, unsigned char* ends, double gap_open,
                  double gap_extension) {
  for (int i = rows - 1; i >= 0; i--) {
    for (int j = columns - 1; j >= 0; j--) {
      double continuation = 0.0;
      if (i < rows - 1 && j < columns - 1) {
        continuation = matrix[i + 1][j + 1];
        for (int k = 1; k <= rows - 2 - i; k++) {
          double v = matrix[i + 1 + k][j + 1] - (gap_open + k * gap_extension);
          if (v > continuation) continuation = v;
        }
        for (int k = 1; k <= columns - 2 - j; k++) {
          double v = matrix[i + 1][j + 1 + k] - (gap_open + k * gap_extension);
          if (v > continuation) continuation = v;
        }
      }
      store_cell(matrix, ends, columns, i, j, continuation);
    }
  }
}

// The same values in O(rows * columns).  Moving one cell up (or left) adds
// one residue to every gap behind it, which shifts every gap candidate by
// the same gap_extension; with costs that are exact in binary the ranking of
// the candidates therefore never changes, and only the best one per column
// (and per row) needs keeping.  Its value is then computed exactly as the
// scan computes it, and since rounding is monotone the maximum of the
// rounded candidates is the rounded value of the exact best.
void fill_by_running_best(double** matrix, int rows, int columns, unsigned char* ends,
                          double gap_open, double gap_extension) {
  auto cost = [&](int k) { return gap_open + k * gap_extension; };
  // column_best[c]: row >= i + 2 with the best gap candidate in column c.
  std::vector<int> column_best(columns, -1);
  for (int i = rows - 1; i >= 0; i--) {
    if (i + 2 <= rows - 1) {
      const int fresh = i + 2;
      for (int c = 0; c < columns; c++) {
        int best = column_best[c];
        if (best < 0 || exceeds_exactly(matrix[fresh][c], cost(fresh - i - 1), matrix[best][c],
                                        cost(best - i - 1)))
          column_best[c] = fresh;
      }
    }
    int row_best = -1;  // column >= j + 2 with the best gap candidate in row i + 1
    for (int j = columns - 1; j >= 0; j--) {
      double continuation = 0.0;
      if (i < rows - 1 && j < columns - 1) {
        const double* next = matrix[i + 1];
        if (j + 2 <= columns - 1) {
          const int fresh = j + 2;
          if (row_best < 0 ||
              exceeds_exactly(next[fresh], cost(fresh - j - 1), next[row_best], cost(row_best - j - 1)))
            row_best = fresh;
        }
        continuation = next[j + 1];
        const int below = column_best[j + 1];
        if (below >= 0) {
          double v = matrix[below][j + 1] - cost(below - i - 1);
          if (v > continuation) continuation = v;
        }
        if (row_best >= 0) {
          double v = next[row_best] - cost(row_best - j - 1);
          if (v > continuation) continuation = v;
        }
      }
      store_cell(matrix, ends, columns, i, j, continuation);
    }
  }
}

}  // namespace

double dpAlign(double** matrix, int rows, int columns, int* alignment1, int* alignment2,
               int& alignment_length, double gap_open, double gap_extension, int, int) {
  alignment_length = 0;
  if (rows <= 0 || columns <= 0) return 0.0;
  std::vector<unsigned char> ends(static_cast<size_t>(rows) * columns);

  // The running best needs every cost gap_open + k * gap_extension to be
  // exact, so that all candidates shift by exactly the same amount.
  int longest = rows > columns ? rows : columns;
  bool exact_costs = dyadic(gap_open) && dyadic(gap_extension) &&
                     std::fabs(gap_open) + longest * std::fabs(gap_extension) < 4294967296.0;
  if (exact_costs)
    fill_by_running_best(matrix, rows, columns, ends.data(), gap_open, gap_extension);
  else
    fill_by_scan(matrix, rows, columns, ends.data(), gap_open, gap_extension);

  int r = 0, s = 0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < columns; j++)
      if (matrix[i][j] > matrix[r][s]) {
        r = i;
        s = j;
      }
  const double start_value = matrix[r][s];

  while (r < rows && s < columns) {
    int target_row = r, target_column = s;
    double best = matrix[r][s];
    for (int g = r + 1; g < rows; g++) {
      double v = matrix[g][s] - (gap_open + (g - r) * gap_extension);
      if (v > best) {
        best = v;
        target_row = g;
        target_column = s;
      }
    }
    for (int h = s + 1; h < columns; h++) {
      double v = matrix[r][h] - (gap_open + (h - s) * gap_extension);
      if (v > best) {
        best = v;
        target_row = r;
        target_column = h;
      }
    }
    for (int row = r; row < target_row; row++) {
      alignment1[alignment_length] = row;
      alignment2[alignment_length] = -1;
      alignment_length++;
    }
    for (int column = s; column < target_column; column++) {
      alignment1[alignment_length] = -1;
      alignment2[alignment_length] = column;
      alignment_length++;
    }
    alignment1[alignment_length] = target_row;
    alignment2[alignment_length] = target_column;
    alignment_length++;
    if (ends[static_cast<size_t>(target_row) * columns + target_column]) break;
    r = target_row + 1;
    s = target_column + 1;
  }
  return start_value;
}
