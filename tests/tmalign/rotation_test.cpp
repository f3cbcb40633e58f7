/*
 * Checks the least-squares fit u3b_, which finds the rotation u and translation t that carry
 * points x onto y, along with a residual and a status code. The helper fit sets the global weights
 * to 1 before it calls u3b_, so a test that needs other weights calls u3b_ directly. The tests
 * cover exact recovery, mirror images, inputs without a unique answer and a rejected weight.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tmalign/tm_internal.h"

namespace {

using tmalign::u3b_;

struct Fit {
  double rms;
  double u[3][3];
  double t[3];
  int ier;
};

Fit fit(const std::vector<std::array<double, 3>>& x, const std::vector<std::array<double, 3>>& y) {
  std::fill(tmalign::w, tmalign::w + tmalign::kMax, 1.0);
  Fit f{};
  // A vector of std::array<double, 3> is laid out as consecutive rows of three doubles, which is
  // the form u3b_ takes.
  u3b_(reinterpret_cast<const double(*)[3]>(x.data()), reinterpret_cast<const double(*)[3]>(y.data()),
       static_cast<int>(x.size()), &f.rms, f.u, f.t, &f.ier);
  return f;
}

// The points do not lie in one plane, which the mirror test needs: a rotation could carry a flat
// set exactly onto its mirror image.
std::vector<std::array<double, 3>> points() {
  return {{1.0, 2.0, 3.0}, {4.5, -1.0, 2.0}, {0.0, 0.5, -3.0}, {-2.0, 3.0, 1.0}, {3.0, 3.0, 3.5},
          {-1.5, -2.5, 0.5}};
}

// A rotation has determinant +1 and a reflection -1, which tells the two apart when both are
// orthogonal.
double det3(const double u[3][3]) {
  return u[0][0] * (u[1][1] * u[2][2] - u[1][2] * u[2][1]) -
         u[0][1] * (u[1][0] * u[2][2] - u[1][2] * u[2][0]) +
         u[0][2] * (u[1][0] * u[2][1] - u[1][1] * u[2][0]);
}

void expect_matrix(const double u[3][3], const double want[3][3], double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(u[i][j], want[i][j], tol) << i << "," << j;
}

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(RotationFit, IdenticalSetsGiveIdentity) {
  const auto x = points();
  const Fit f = fit(x, x);
  expect_matrix(f.u, kIdentity, 1e-12);
  for (double v : f.t) EXPECT_NEAR(v, 0.0, 1e-12);
  EXPECT_GE(f.rms, 0.0);
  EXPECT_NEAR(f.rms, 0.0, 1e-9);
  EXPECT_EQ(f.ier, 0);
}

TEST(RotationFit, RecoversQuarterTurnAndShift) {
  const double rz[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  const double shift[3] = {5.0, -2.0, 7.5};
  const auto x = points();
  std::vector<std::array<double, 3>> y;
  for (const auto& p : x) {
    std::array<double, 3> q{};
    // Turns (x, y, z) into (-y, x, z) and then shifts, so (1, 2, 3) becomes (3, -1, 10.5).
    for (int i = 0; i < 3; ++i) q[i] = rz[i][0] * p[0] + rz[i][1] * p[1] + rz[i][2] * p[2] + shift[i];
    y.push_back(q);
  }
  const Fit f = fit(x, y);
  expect_matrix(f.u, rz, 1e-10);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(f.t[i], shift[i], 1e-9);
  EXPECT_NEAR(f.rms, 0.0, 1e-8);
  EXPECT_EQ(f.ier, 0);
}

TEST(RotationFit, MirrorImageStaysAProperRotation) {
  const auto x = points();
  auto y = x;
  // Negating z is a reflection, which would fit with no error at all. The fit has to refuse it, so
  // a clear residual must remain.
  for (auto& p : y) p[2] = -p[2];
  const Fit f = fit(x, y);
  EXPECT_NEAR(det3(f.u), 1.0, 1e-10);
  EXPECT_GT(f.rms, 0.1);
}

TEST(RotationFit, SinglePairIsATranslation) {
  const Fit f = fit({{1.0, 2.0, 3.0}}, {{4.0, 6.0, -1.0}});
  expect_matrix(f.u, kIdentity, 0.0);
  // With one pair the translation is simply y - x, here 4 - 1 = 3, and the rotation stays the
  // identity. The status is -1 because any rotation would fit equally well.
  EXPECT_DOUBLE_EQ(f.t[0], 3.0);
  EXPECT_DOUBLE_EQ(f.t[1], 4.0);
  EXPECT_DOUBLE_EQ(f.t[2], -4.0);
  EXPECT_EQ(f.rms, 0.0);
  EXPECT_EQ(f.ier, -1);
}

TEST(RotationFit, DegenerateInputsAreNotUnique) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 3>> x, y;
  };
  const std::vector<Case> cases = {
      {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
       {{0, 0, 0}, {1, -1, 0}, {2, -2, 0}, {3, -3, 0}}},
      {"no points", {}, {}},
  };
  for (const auto& c : cases) {
    const Fit f = fit(c.x, c.y);
    EXPECT_EQ(f.ier, -1) << c.what;
    // Collinear points leave the turn about their line open, so no particular matrix is expected,
    // only a proper rotation.
    EXPECT_NEAR(det3(f.u), 1.0, 1e-10) << c.what;
    EXPECT_GE(f.rms, 0.0) << c.what;
  }
}

TEST(RotationFit, NegativeWeightReturnsIdentity) {
  const auto x = points();
  std::fill(tmalign::w, tmalign::w + tmalign::kMax, 1.0);
  tmalign::w[2] = -1.0;
  // rms starts at 1 so that the 0 expected below must come from the call.
  double rms = 1, u[3][3], t[3];
  int ier = 0;
  u3b_(reinterpret_cast<const double(*)[3]>(x.data()), reinterpret_cast<const double(*)[3]>(x.data()),
       static_cast<int>(x.size()), &rms, u, t, &ier);
  std::fill(tmalign::w, tmalign::w + tmalign::kMax, 1.0);
  EXPECT_EQ(ier, -2);
  EXPECT_EQ(rms, 0.0);
  expect_matrix(u, kIdentity, 0.0);
  for (double v : t) EXPECT_EQ(v, 0.0);
}

}  // namespace
