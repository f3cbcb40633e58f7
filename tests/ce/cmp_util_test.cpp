/*
 * Tests the numeric helpers behind chain alignment: cubic roots, eigenvectors of symmetric 3x3
 * matrices, least-squares superposition, RMSD under a transform, and residue alignment by dynamic
 * programming. Superposition rests on the eigenvectors and those on the cubic's roots, so the
 * earliest failing group points at the lowest broken layer. A transform is twelve doubles, a
 * rotation by rows and then a shift, and it carries the second point set onto the first. The
 * alignment tests share one wrapper that runs production or a reference on its own copy of a
 * matrix.
 */
#include "base/absent.h"
#include "ce/cmp_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <random>
#include <vector>

#include "tests/ce/ca_trace.h"
#include "tests/reference/ce_reference.h"

namespace {

const std::string kData = std::string(KESTREL_TEST_DATA) + "/pdb/";

// Expands along the first row of the rotation in t[0..8]; the shift in t[9..11] plays no part. A
// proper rotation gives +1, and one combined with a mirror gives -1.
double determinant(const double* t) {
  return t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
         t[2] * (t[3] * t[7] - t[4] * t[6]);
}

// A proper rotation about an arbitrary axis, then a shift.
std::vector<XYZ> moved(const std::vector<XYZ>& points) {
  const double a = 0.7, b = -1.1, c = 2.3;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cc = std::cos(c), sc = std::sin(c);
  // Rz(c) * Ry(b) * Rx(a)
  const double u[3][3] = {{cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sc * sa},
                          {sc * cb, sc * sb * sa + cc * ca, sc * sb * ca - cc * sa},
                          {-sb, cb * sa, cb * ca}};
  std::vector<XYZ> out;
  for (const XYZ& p : points)
    out.push_back(XYZ{u[0][0] * p.x + u[0][1] * p.y + u[0][2] * p.z + 12.5,
                      u[1][0] * p.x + u[1][1] * p.y + u[1][2] * p.z - 40.0,
                      u[2][0] * p.x + u[2][1] * p.y + u[2][2] * p.z + 3.25});
  return out;
}

std::vector<XYZ> cytochrome() { return read_ca_trace(kData + "d1cih__.pdb"); }

TEST(CubicRoots, RootsInDocumentedOrder) {
  // Coefficients run from the constant term up, so {-6, 11, -6, 1} is x^3 - 6x^2 + 11x - 6.
  // Entries of roots past count are padding and are not compared.
  struct Case {
    double c[4];
    int count;
    double roots[3];
  };
  const Case cases[] = {
      {{-6, 11, -6, 1}, 3, {3, 2, 1}},   // (x-1)(x-2)(x-3)
      {{0, 0, 0, -1}, 1, {0, 0, 0}},     // -x^3
      {{2, -3, 0, 1}, 2, {-2, 1, 0}},    // (x-1)^2 (x+2): simple root first
      {{-1, 1, -1, 1}, 1, {1, 0, 0}},    // (x-1)(x^2+1)
      {{6, -11, 6, -1}, 3, {3, 2, 1}},   // leading coefficient -1, as eigen_values passes
  };
  for (const Case& test : cases) {
    double c[4] = {test.c[0], test.c[1], test.c[2], test.c[3]};
    double roots[3] = {-99, -99, -99};
    ASSERT_EQ(cubic_roots(c, roots), test.count) << test.c[0];
    for (int i = 0; i < test.count; i++) EXPECT_NEAR(roots[i], test.roots[i], 1e-9) << i;
  }
}

TEST(EigenValues, DescendingWithUnitVectors) {
  // The upper block has the eigenvalues (7 +- sqrt(5)) / 2, about 4.618 and 2.382, and the lone 1
  // comes last. Either sign of a vector satisfies the checks below.
  float m[3][3] = {{4, 1, 0}, {1, 3, 0}, {0, 0, 1}};
  float values[3], vectors[3][3];
  ASSERT_EQ(eigen_values(m, values, vectors), 3);
  EXPECT_GT(values[0], values[1]);
  EXPECT_GT(values[1], values[2]);
  EXPECT_NEAR(values[2], 1.0f, 1e-5);
  for (int i = 0; i < 3; i++) {
    const float* v = vectors[i];
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-6);
    for (int r = 0; r < 3; r++)  // M v = lambda v
      EXPECT_NEAR(m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2], values[i] * v[r], 1e-4);
  }
}

// When r0 x r1 vanishes the eigenvector is r0 x r2, then r1 x r2, each
// normalised with its own sign.
TEST(EigenValues, CrossProductsTriedInOrder) {
  struct Case {
    const char* what;
    float m[3][3];
    float values[3];
    float vectors[3][3];
  };
  const float h = static_cast<float>(1.0 / std::sqrt(2.0));
  const Case cases[] = {
      // lambda = 5: r0 x r1 = (0, 0, 15); lambda = 2 and 0: r0 is parallel to
      // r1, and r0 x r2 is (3, 3, 0), then (5, -5, 0).
      {"r0 parallel to r1",
       {{1, 1, 0}, {1, 1, 0}, {0, 0, 5}},
       {5, 2, 0},
       {{0, 0, 1}, {h, h, 0}, {h, -h, 0}}},
      // lambda = 3: r0 is zero, r1 x r2 = (2, 0, 0); lambda = 2: r1 is zero,
      // r0 x r2 = (0, 1, 0); lambda = 1: r0 x r1 = (0, 0, 2).
      {"a zero row", {{3, 0, 0}, {0, 2, 0}, {0, 0, 1}}, {3, 2, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    float m[3][3], values[3], vectors[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = c.m[i][j];
    ASSERT_EQ(eigen_values(m, values, vectors), 3) << c.what;
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(values[i], c.values[i], 1e-5) << c.what << " " << i;
      for (int k = 0; k < 3; k++) EXPECT_NEAR(vectors[i][k], c.vectors[i][k], 1e-6) << c.what << " " << i;
    }
  }
}

TEST(Kabsch, RotatedCopySuperposesExactly) {
  std::vector<XYZ> a = cytochrome();
  ASSERT_EQ(a.size(), 108u);
  std::vector<XYZ> b = moved(a);
  double t[12];
  EXPECT_EQ(sup_str(a.data(), b.data(), static_cast<int>(a.size()), t), 1);
  EXPECT_NEAR(determinant(t), 1.0, 1e-5);
  EXPECT_LT(calc_rmsd(a.data(), b.data(), static_cast<int>(a.size()), t), 2e-3);
  EXPECT_LT(kabsch(a.data(), b.data(), static_cast<int>(a.size()), t), 2e-3);
  std::vector<XYZ> back(b.size());
  rot_mol(b.data(), back.data(), static_cast<int>(b.size()), t);
  for (size_t k = 0; k < a.size(); k++) {
    EXPECT_NEAR(back[k].x, a[k].x, 5e-3);
    EXPECT_NEAR(back[k].y, a[k].y, 5e-3);
    EXPECT_NEAR(back[k].z, a[k].z, 5e-3);
  }
}

// If reflections were allowed, the best fit would be the mirror itself, with determinant -1 and
// RMSD near 0. A rotation cannot undo the change of sign in z, so a real misfit must remain.
TEST(Kabsch, MirrorImageGetsAProperRotation) {
  std::vector<XYZ> a = cytochrome();
  std::vector<XYZ> b = a;
  for (XYZ& p : b) p.z = -p.z;
  double t[12];
  sup_str(a.data(), b.data(), static_cast<int>(a.size()), t);
  EXPECT_NEAR(determinant(t), 1.0, 1e-5);
  EXPECT_GT(calc_rmsd(a.data(), b.data(), static_cast<int>(a.size()), t), 1.0);
}

// b lies 10 further along x and the transform carries b back onto a, so the shift is -10, not +10.
TEST(Kabsch, TranslationAlone) {
  std::vector<XYZ> a = cytochrome();
  std::vector<XYZ> b = a;
  for (XYZ& p : b) p.x += 10.0;
  double t[12];
  sup_str(a.data(), b.data(), static_cast<int>(a.size()), t);
  EXPECT_NEAR(t[0], 1.0, 1e-5);
  EXPECT_NEAR(t[4], 1.0, 1e-5);
  EXPECT_NEAR(t[8], 1.0, 1e-5);
  EXPECT_NEAR(t[9], -10.0, 1e-3);
}

// Points whose correlation matrix has two equal eigenvalues: whatever the
// cubic makes of the pair, the fit must stay a proper rotation.
TEST(Kabsch, EqualEigenvaluesStayProper) {
  // The centroid is 0 and the coordinate products sum to 2, 2 and 18 on the diagonal. Squared,
  // they give the eigenvalues 4, 4 and 324, which turning b does not change.
  std::vector<XYZ> a = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 3}, {0, 0, -3}};
  std::vector<XYZ> b = moved(a);
  double t[12];
  sup_str(a.data(), b.data(), static_cast<int>(a.size()), t);
  EXPECT_NEAR(determinant(t), 1.0, 1e-4);
  EXPECT_LT(calc_rmsd(a.data(), b.data(), static_cast<int>(a.size()), t), 1e-3);
}

// Here rounding leaves the cubic of R*R^T with a single real root, so the
// second axis comes from the fallback orthogonal to the first.
TEST(Kabsch, SingleRootFallbackStaysProper) {
  // The correlation diagonal is 2u^2 = 7.1442 twice and 2s^2 = 160.205. In exact arithmetic the
  // eigenvalues would be about 51.04 twice and 25666, so the outcome hangs on float rounding, and
  // the sums below must stay in float.
  const double u = 1.89, s = 8.95;
  std::vector<XYZ> a = {{u, 0, 0}, {-u, 0, 0}, {0, u, 0}, {0, -u, 0}, {0, 0, s}, {0, 0, -s}};
  float r[3][3] = {{0}};  // centroid 0: the correlation matrix as kabsch builds it
  for (const XYZ& p : a) {
    const double d[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r[i][j] += d[i] * d[j];
  }
  float m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      float dot = 0.0f;
      for (int k = 0; k < 3; k++) dot += r[i][k] * r[j][k];
      m[i][j] = dot;
    }
  float values[3], vectors[3][3];
  // Confirms that this input really meets the single-root case. With more roots, the checks below
  // could pass without the fallback having run.
  ASSERT_EQ(eigen_values(m, values, vectors), 1);

  double t[12];
  sup_str(a.data(), a.data(), static_cast<int>(a.size()), t);
  EXPECT_NEAR(determinant(t), 1.0, 1e-6);
  EXPECT_LT(calc_rmsd(a.data(), a.data(), static_cast<int>(a.size()), t), 1e-6);
}

// kabsch's own RMSD: the squared distance of each pair under the fit,
// summed pair by pair into a float.
TEST(Kabsch, ReturnsTheFloatSumOfSquaredDistances) {
  // The two sets are unrelated, so the residuals are large and a change in the order or type of
  // the sums can show in the last bits.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(-30.0, 30.0);
  int compared = 0;
  for (int trial = 0; trial < 40; trial++) {
    const int n = 8 + trial;
    std::vector<XYZ> a(n), b(n);
    for (int k = 0; k < n; k++) {
      a[k] = XYZ{coordinate(random), coordinate(random), coordinate(random)};
      b[k] = XYZ{coordinate(random), coordinate(random), coordinate(random)};
    }
    double t[12];
    // The transform comes from kabsch itself, so this test judges how the RMSD is summed, not how
    // good the fit is.
    const double returned = kabsch(a.data(), b.data(), n, t);
    float sa[3] = {0, 0, 0}, sb[3] = {0, 0, 0};
    for (int k = 0; k < n; k++) {
      sa[0] += a[k].x, sa[1] += a[k].y, sa[2] += a[k].z;
      sb[0] += b[k].x, sb[1] += b[k].y, sb[2] += b[k].z;
    }
    const float count = static_cast<float>(n);
    float ca[3], cb[3];
    for (int i = 0; i < 3; i++) ca[i] = sa[i] / count, cb[i] = sb[i] / count;
    float sum = 0.0f;
    for (int k = 0; k < n; k++) {
      const double bd[3] = {b[k].x - cb[0], b[k].y - cb[1], b[k].z - cb[2]};
      const double ad[3] = {a[k].x - ca[0], a[k].y - ca[1], a[k].z - ca[2]};
      // The three axes are added in double and the pair reaches the float sum once. Adding axis by
      // axis to the float would round three times per pair.
      double squared = 0.0;
      for (int i = 0; i < 3; i++) {
        // Both points are taken relative to their centroids, so the rotation is enough and the
        // shift in t[9..11] is not used.
        const double diff = t[3 * i] * bd[0] + t[3 * i + 1] * bd[1] + t[3 * i + 2] * bd[2] - ad[i];
        squared += diff * diff;
      }
      sum += squared;
    }
    EXPECT_EQ(returned, static_cast<double>(std::sqrt(sum / count))) << n;
    compared++;
  }
  EXPECT_EQ(compared, 40);
}

TEST(Kabsch, DegenerateSetEndsTheProcess) {
  // Five equal points sit on their own centroid, so the correlation matrix is zero and no cross
  // product gives a direction. The call then ends the process and returns no transform.
  std::vector<XYZ> a(5, XYZ{1.0, 2.0, 3.0});
  double t[12];
  // The message goes to standard output; the death test watches standard error.
  EXPECT_EXIT((dup2(2, 1), sup_str(a.data(), a.data(), 5, t)), testing::ExitedWithCode(1),
              "eigen: no solution for eigen vector 0");
}

TEST(RotMol, AbsentPointsPassUnchangedInPlace) {
  double t[12] = {0, -1, 0, 1, 0, 0, 0, 0, 1, 1, 2, 3};  // 90 degrees about z, then a shift
  std::vector<XYZ> p = {{1, 0, 0}, {1e10, 5, 6}, {kAbsentMark, kAbsentMark, kAbsentMark}, {0, 0, 1}};
  // Source and target are the same array, so a point's three old coordinates must be read before
  // its first new one is stored.
  rot_mol(p.data(), p.data(), 4, t);
  EXPECT_DOUBLE_EQ(p[0].x, 1.0);
  EXPECT_DOUBLE_EQ(p[0].y, 3.0);
  EXPECT_DOUBLE_EQ(p[0].z, 3.0);
  EXPECT_EQ(p[1].x, 1e10);
  EXPECT_EQ(p[1].y, 5.0);
  EXPECT_EQ(p[2].z, kAbsentMark);
  EXPECT_DOUBLE_EQ(p[3].z, 4.0);
}

TEST(CalcRmsd, UsesTheGivenTransform) {
  double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<XYZ> a = {{0, 0, 0}, {1, 0, 0}};
  std::vector<XYZ> b = {{0, 3, 4}, {1, 3, 4}};
  // Both pairs are sqrt(9 + 16) = 5 apart. A fresh fit would slide b onto a and give 0, so a
  // recomputed transform would fail here.
  EXPECT_DOUBLE_EQ(calc_rmsd(a.data(), b.data(), 2, identity), 5.0);
}

// ---------------------------------------------------------------------------

struct Matrix {
  std::vector<std::vector<double>> cells;
  // Points into cells. The rows of a copied Matrix would still point at the original's cells, and
  // growing a row could leave its pointer dangling.
  std::vector<double*> rows;
  explicit Matrix(std::vector<std::vector<double>> values) : cells(std::move(values)) {
    for (auto& row : cells) rows.push_back(row.data());
  }
};

struct Alignment {
  std::vector<int> one, two;
  int length = 0;
  double score = 0;
};

Alignment align(std::vector<std::vector<double>> values, bool literal = false) {
  Matrix m(std::move(values));
  const int r = static_cast<int>(m.cells.size());
  const int c = static_cast<int>(m.cells[0].size());
  Alignment out;
  // A position uses up at least one row or column, so r + c entries hold the longest alignment.
  // The -7 is neither an index nor the gap mark, so an unwritten entry stands out.
  out.one.assign(r + c, -7);
  out.two.assign(r + c, -7);
  auto dp = literal ? xref::dpAlign_rows : dpAlign;
  out.score = dp(m.rows.data(), r, c, out.one.data(), out.two.data(), out.length, 5.0, 0.5, 0, 0);
  out.one.resize(out.length);
  out.two.resize(out.length);
  return out;
}

// A cell whose best total is negative becomes 0 and is marked as an end. That happens to all 20
// cells here, so the first of the equal maxima, (0,0), both starts and ends the alignment.
TEST(DpAlign, AllNegativeGivesOnePosition) {
  Alignment a = align(std::vector<std::vector<double>>(4, std::vector<double>(5, -1.0)));
  ASSERT_EQ(a.length, 1);
  EXPECT_EQ(a.one[0], 0);
  EXPECT_EQ(a.two[0], 0);
  EXPECT_EQ(a.score, 0.0);
}

// (0,0) leads; from (1,1) the diagonal is worth 1, a gap of one residue
// costs 5.5, so a gap target must exceed 6.5.
TEST(DpAlign, GapOnlyWhenItBeatsTheDiagonalByMoreThanItsCost) {
  struct Case {
    const char* what;
    double below, right;  // cells (2,1) and (1,2)
    std::vector<int> one, two;
  };
  // With 6.75 below, the gap is worth 6.75 - 5.5 = 1.25 against 1, so row 1 stands alone and row 2
  // pairs with column 1. With 6.5 both are worth 1 and the diagonal stays, because a gap must be
  // strictly better. With 7.0 twice, both gaps are worth 1.5 and the one tried first is kept.
  const Case cases[] = {
      {"equal to the diagonal", 6.5, 0.0, {0, 1, 2}, {0, 1, 2}},
      {"gap in chain 2 beats it", 6.75, 0.0, {0, 1, 2}, {0, -1, 1}},
      {"gap in chain 1 beats it", 0.0, 6.75, {0, -1, 1}, {0, 1, 2}},
      {"equal gaps: chain 2 first", 7.0, 7.0, {0, 1, 2}, {0, -1, 1}},
  };
  for (const Case& test : cases) {
    Alignment a = align({{10, 0, 0}, {0, 1, test.right}, {0, test.below, 0}});
    EXPECT_EQ(a.one, test.one) << test.what;
    EXPECT_EQ(a.two, test.two) << test.what;
  }
}

TEST(DpAlign, StopsAfterTheFirstMarkedPair) {
  // (1,1) is negative with nothing after it: it ends the alignment.
  Alignment a = align({{3, -1, -1}, {-1, -2, -1}, {-1, -1, -1}});
  EXPECT_EQ(a.one, (std::vector<int>{0, 1}));
  EXPECT_EQ(a.two, (std::vector<int>{0, 1}));
  EXPECT_EQ(a.score, 3.0);
}

TEST(DpAlign, RunningBestMatchesTheFullScan) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 300; trial++) {
    const int r = 1 + static_cast<int>(random() % 40);
    const int c = 1 + static_cast<int>(random() % 40);
    std::vector<std::vector<double>> values(r, std::vector<double>(c));
    // Half the trials on a coarse grid, where candidates tie often.
    const bool coarse = trial % 2 == 0;
    // Coarse values run from -4.0 to 6.0 in steps of 0.5. Binary holds these and the gap costs
    // exactly, so equal sums compare equal and the tie rules are put to work.
    for (auto& row : values)
      for (double& v : row)
        v = coarse ? 0.5 * static_cast<int>(random() % 21) - 4.0
                   : std::uniform_real_distribution<double>(-3.0, 2.5)(random);
    Alignment fast = align(values);
    Alignment literal = align(values, true);
    ASSERT_EQ(fast.score, literal.score) << trial;
    ASSERT_EQ(fast.one, literal.one) << trial;
    ASSERT_EQ(fast.two, literal.two) << trial;
  }
}

}  // namespace
