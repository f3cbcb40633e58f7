// Kabsch superposition solved through the closed-form eigenvalues of R^T R.
#include <cmath>

#include "tmalign/tm_internal.h"

namespace tmalign {

namespace {

// Bounds a squared length in u3b_, where a unit vector's remainder shorter than 0.1 counts as
// lost, but a plain length in rebuild_orthogonal.
constexpr double kTol = 0.01;
constexpr double kSqrt3 = 1.73205080756888;
// Packed index of the symmetric cofactor matrix, column by column (1-based).
constexpr int kIp[9] = {1, 2, 4, 2, 3, 5, 4, 5, 6};
// Cyclic successors of a coordinate (1-based).
constexpr int kIp2312[4] = {2, 3, 1, 2};

// Rebuilds a unit vector orthogonal to ref (both 0-based arrays of 3) from
// ref's two largest coordinates.  False when ref is too short for that.
bool rebuild_orthogonal(const double ref[3], double out[3]) {
  // No coordinate of a unit vector exceeds 1, so j ends on the smallest one. For (0, 0.6, 0.8) j
  // is 1, k is 2 and l is 3, which gives (0, -0.8, 0.6).
  double p = 1.0;
  int j = 1;
  for (int i = 1; i <= 3; ++i) {
    // Not above the bound: the last of equal smallest values wins.
    if (p < std::fabs(ref[i - 1])) continue;
    p = std::fabs(ref[i - 1]);
    j = i;
  }
  const int k = kIp2312[j - 1];
  const int l = kIp2312[j];
  p = std::sqrt(ref[k - 1] * ref[k - 1] + ref[l - 1] * ref[l - 1]);
  if (p <= kTol) return false;
  out[j - 1] = 0.0;
  out[k - 1] = -ref[l - 1] / p;
  out[l - 1] = ref[k - 1] / p;
  return true;
}

}  // namespace

// Builds the weighted correlation matrix R of the centred sets, takes the eigenvectors a of R^T R
// and their normalised images b under R, and composes u from the two frames. The residual comes
// from the eigenvalues alone, without moving any point. Reads the shared weights w, so entries 0
// to n-1 must be set before the call.
void u3b_(const double (*x)[3], const double (*y)[3], int n, double* rms, double u[3][3],
          double t[3], int* ier) {
  double xc[3] = {0, 0, 0}, yc[3] = {0, 0, 0};
  double r[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // a[.][l] is eigenvector l (column), b[.][l] its image.
  double a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double b[3][3];
  double e[3];
  *rms = 0.0;
  // Identity and zero shift are stored first, so the early returns below still leave a valid
  // transform.
  for (int i = 0; i < 3; ++i) {
    t[i] = 0.0;
    for (int j = 0; j < 3; ++j) u[i][j] = (i == j) ? 1.0 : 0.0;
  }
  *ier = -1;
  if (n < 1) return;
  *ier = -2;
  double wc = 0.0;
  for (int m = 0; m < n; ++m) {
    if (w[m] < 0.0) return;
    wc += w[m];
    for (int i = 0; i < 3; ++i) {
      xc[i] += w[m] * x[m][i];
      yc[i] += w[m] * y[m][i];
    }
  }
  if (wc <= 0.0) return;
  for (int i = 0; i < 3; ++i) {
    xc[i] /= wc;
    yc[i] /= wc;
  }

  // e0 collects the weighted squared spread of both sets about their centroids; the residual at
  // the end is what the rotation cannot remove from it.
  double e0 = 0.0;
  for (int m = 0; m < n; ++m) {
    double dx[3], dy[3];
    for (int i = 0; i < 3; ++i) {
      dx[i] = x[m][i] - xc[i];
      dy[i] = y[m][i] - yc[i];
    }
    e0 += w[m] * ((dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) +
                  (dy[0] * dy[0] + dy[1] * dy[1] + dy[2] * dy[2]));
    for (int i = 0; i < 3; ++i) {
      const double d = w[m] * dy[i];
      for (int j = 0; j < 3; ++j) r[i][j] += d * dx[j];
    }
  }

  // The determinant of R. Its sign tells whether the best orthogonal map would be a reflection,
  // and its square is the determinant of R^T R.
  const double sigma = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                       r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                       r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);

  // S = R^T R packed as s11, s12, s22, s13, s23, s33 (rr[1] .. rr[6]).
  double rr[7];
  {
    int m = 0;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i <= j; ++i) {
        ++m;
        rr[m] = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j];
      }
  }
  // spur is a third of the trace and cof a third of the sum of the principal 2x2 minors, the
  // coefficients of the characteristic cubic.
  const double spur = (rr[1] + rr[3] + rr[6]) / 3.0;
  const double cof =
      (((((rr[3] * rr[6] - rr[5] * rr[5]) + rr[1] * rr[6]) - rr[4] * rr[4]) + rr[1] * rr[3]) -
       rr[2] * rr[2]) /
      3.0;
  const double det = sigma * sigma;
  for (int i = 0; i < 3; ++i) e[i] = spur;

  bool rotate = false;  // false: u stays the identity
  // With spur 0 the matrix R vanishes, as for a single point, and the fit is a pure shift.
  if (spur > 0.0) {
    const double h = spur * spur - cof;
    const double g = (spur * cof - det) / 2.0 - spur * h;
    bool vectors_ok = true;
    // h is 0 when all three eigenvalues coincide; any frame is then an eigenframe, so a stays the
    // identity.
    if (h > 0.0) {
      const double sqrth = std::sqrt(h);
      double q = h * h * h - g * g;
      // Three real roots imply q >= 0; rounding can push it slightly below, which would make the
      // square root NaN.
      if (q < 0.0) q = 0.0;
      // Trigonometric solution of the cubic, giving the roots in descending order. Eigenvalues 3,
      // 2, 1 have spur 2, h 1/3 and g 0, so phi is 30 degrees, cth and sth are both 0.5, and e
      // becomes 3, 2, 1.
      const double phi = std::atan2(std::sqrt(q), -g) / 3.0;
      const double cth = sqrth * std::cos(phi);
      const double sth = sqrth * kSqrt3 * std::sin(phi);
      e[0] = (spur + cth) + cth;
      e[1] = (spur - cth) + sth;
      e[2] = (spur - cth) - sth;

      // Only the largest and smallest eigenvalues are handled here; the middle vector follows
      // later as a cross product.
      for (int l = 0; l < 3; l += 2) {
        const double d = e[l];
        double ss[7];
        // Cofactors of S - d I. At a simple eigenvalue each nonzero column is parallel to the
        // eigenvector, so the column with the largest diagonal entry is taken to limit rounding
        // loss.
        ss[1] = (d - rr[3]) * (d - rr[6]) - rr[5] * rr[5];
        ss[2] = (d - rr[6]) * rr[2] + rr[4] * rr[5];
        ss[3] = (d - rr[1]) * (d - rr[6]) - rr[4] * rr[4];
        ss[4] = (d - rr[3]) * rr[4] + rr[2] * rr[5];
        ss[5] = (d - rr[1]) * rr[5] + rr[2] * rr[4];
        ss[6] = (d - rr[1]) * (d - rr[3]) - rr[2] * rr[2];
        int j = 1;
        if (std::fabs(ss[1]) < std::fabs(ss[3])) {
          j = 2;
          if (std::fabs(ss[3]) < std::fabs(ss[6])) j = 3;
        } else if (std::fabs(ss[1]) < std::fabs(ss[6])) {
          j = 3;
        }
        double len2 = 0.0;
        for (int i = 0; i < 3; ++i) {
          a[i][l] = ss[kIp[3 * (j - 1) + i]];
          len2 += a[i][l] * a[i][l];
        }
        // A repeated eigenvalue can make all cofactors 0; the zero column is then left for the
        // rebuild below.
        if (len2 > 0.0) {
          const double len = std::sqrt(len2);
          for (int i = 0; i < 3; ++i) a[i][l] /= len;
        }
      }

      // Orthogonalise the less well separated eigenvector against the other.
      const double d = a[0][0] * a[0][2] + a[1][0] * a[1][2] + a[2][0] * a[2][2];
      int m1, m;
      // m is the vector whose eigenvalue lies farther from the middle one and is kept; m1 is
      // corrected against it.
      if ((e[0] - e[1]) > (e[1] - e[2])) {
        m1 = 2;
        m = 0;
      } else {
        m1 = 0;
        m = 2;
      }
      double p = 0.0;
      for (int i = 0; i < 3; ++i) {
        a[i][m1] -= d * a[i][m];
        p += a[i][m1] * a[i][m1];
      }
      // Too little is left after the projection to give a direction, so any unit vector orthogonal
      // to column m is used.
      if (p <= kTol) {
        const double ref[3] = {a[0][m], a[1][m], a[2][m]};
        double out[3];
        if (rebuild_orthogonal(ref, out)) {
          for (int i = 0; i < 3; ++i) a[i][m1] = out[i];
        } else {
          vectors_ok = false;
        }
      } else {
        const double sp = std::sqrt(p);
        for (int i = 0; i < 3; ++i) a[i][m1] /= sp;
      }
      if (vectors_ok) {
        // Column 2 cross column 0, in this order, keeps the frame right-handed.
        a[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        a[1][1] = a[2][2] * a[0][0] - a[2][0] * a[0][2];
        a[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
      }
    }

    if (vectors_ok) {
      // Only two images are computed. Column 0 belongs to the largest eigenvalue and is the most
      // reliable, so column 1 is adjusted to it.
      for (int l = 0; l < 2; ++l) {
        double len2 = 0.0;
        for (int i = 0; i < 3; ++i) {
          b[i][l] = r[i][0] * a[0][l] + r[i][1] * a[1][l] + r[i][2] * a[2][l];
          len2 += b[i][l] * b[i][l];
        }
        if (len2 > 0.0) {
          const double len = std::sqrt(len2);
          for (int i = 0; i < 3; ++i) b[i][l] /= len;
        }
      }
      const double d = b[0][0] * b[0][1] + b[1][0] * b[1][1] + b[2][0] * b[2][1];
      double p = 0.0;
      for (int i = 0; i < 3; ++i) {
        b[i][1] -= d * b[i][0];
        p += b[i][1] * b[i][1];
      }
      bool images_ok = true;
      if (p <= kTol) {
        const double ref[3] = {b[0][0], b[1][0], b[2][0]};
        double out[3];
        if (rebuild_orthogonal(ref, out)) {
          for (int i = 0; i < 3; ++i) b[i][1] = out[i];
        } else {
          images_ok = false;
        }
      } else {
        const double sp = std::sqrt(p);
        for (int i = 0; i < 3; ++i) b[i][1] /= sp;
      }
      if (images_ok) {
        // Taking the third image as a cross product and not as R times a makes b right-handed like
        // a, so u is a proper rotation even when sigma is negative.
        b[0][2] = b[1][0] * b[2][1] - b[1][1] * b[2][0];
        b[1][2] = b[2][0] * b[0][1] - b[2][1] * b[0][0];
        b[2][2] = b[0][0] * b[1][1] - b[0][1] * b[1][0];
        rotate = true;
      }
    }
  }

  if (rotate) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) u[i][j] = b[i][0] * a[j][0] + b[i][1] * a[j][1] + b[i][2] * a[j][2];
  }
  // Maps the centroid of x onto that of y; without a rotation this is just their difference.
  for (int i = 0; i < 3; ++i) t[i] = ((yc[i] - u[i][0] * xc[0]) - u[i][1] * xc[1]) - u[i][2] * xc[2];

  for (int i = 0; i < 3; ++i) {
    // Rounding can leave a tiny negative eigenvalue. The roots are the singular values of R.
    if (e[i] < 0.0) e[i] = 0.0;
    e[i] = std::sqrt(e[i]);
  }
  *ier = 0;
  // A vanishing second singular value, as for collinear points, leaves the turn about one axis
  // undetermined.
  if (e[1] <= e[0] * 1.0e-05) *ier = -1;
  double d = e[2];
  // Avoiding a reflection costs the smallest singular value: 3, 2, 1 sum to 6, but to 4 when sigma
  // is negative. If the last two are equal, the axis giving way is not unique.
  if (sigma < 0.0) {
    d = -d;
    if ((e[1] - e[2]) <= e[0] * 1.0e-05) *ier = -1;
  }
  d = (d + e[1]) + e[0];
  *rms = (e0 - d) - d;
  if (*rms < 0.0) *rms = 0.0;
}

}  // namespace tmalign
