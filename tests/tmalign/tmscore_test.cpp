/*
 * Runs the three superposition searches on the same point lists and checks the score, RMSD and
 * pair count they report. Both lists start as the same stretch of a real chain; a test then moves
 * or perturbs one of them and calls run. The searches read global weights and scales, which the
 * fixture resets before each test, and they move list 1 in place, so tests that reuse a list work
 * on copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tmalign/tm_internal.h"

namespace {

struct Lists {
  std::vector<float> x1, y1, z1, x2, y2, z2;
  int n() const { return static_cast<int>(x1.size()); }
};

// The first n CA atoms of a real chain as both lists.
Lists real_lists(int n) {
  static std::vector<float> coords(3 * kTmMaxResidues);
  static std::vector<char> names(3 * kTmMaxResidues);
  static std::vector<int> numbers(kTmMaxResidues);
  const std::string path = std::string(KESTREL_TEST_DATA) + "/pdb/d1cih__.pdb";
  const int len = tmalign_read_pdb_structure(path.c_str(), coords.data(), names.data(), numbers.data());
  EXPECT_GE(len, n);
  Lists l;
  for (int k = 0; k < n; ++k) {
    l.x1.push_back(coords[3 * k]);
    l.y1.push_back(coords[3 * k + 1]);
    l.z1.push_back(coords[3 * k + 2]);
  }
  l.x2 = l.x1;
  l.y2 = l.y1;
  l.z2 = l.z1;
  return l;
}

using SearchFn = void (*)(float, int, float*, float*, float*, int, const float*, const float*,
                          const float*, float*, float*, int*);

struct Result {
  float tm, rmsd;
  int lcomm;
};

Result run(SearchFn fn, float d0, Lists* l) {
  // Impossible starting values, so that a result the search does not write shows up in the checks.
  Result r{-5.f, -5.f, -5};
  fn(d0, l->n(), l->x1.data(), l->y1.data(), l->z1.data(), l->n(), l->x2.data(), l->y2.data(),
     l->z2.data(), &r.tm, &r.rmsd, &r.lcomm);
  return r;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(tmalign::w, tmalign::w + tmalign::kMax, 1.0);
    tmalign::d0min_ = 0.5f;
    tmalign::d8_ = 10.f;
  }
};

const SearchFn kAll[] = {tmalign::tmscore8_search__, tmalign::tmscore8_, tmalign::tmscore_};

TEST_F(SearchTest, IdenticalListsScoreOne) {
  for (int n : {60, 4, 3, 1}) {
    for (SearchFn fn : kAll) {
      Lists l = real_lists(n);
      // Move list 1 away rigidly: the search has to find the way back.
      for (int k = 0; k < n; ++k) {
        // x and y are saved first because both are overwritten. The change is a quarter turn about
        // z plus a shift, so a rigid motion can undo it exactly.
        const float x = l.x1[k], y = l.y1[k];
        l.x1[k] = -y + 30.f;
        l.y1[k] = x - 12.f;
        l.z1[k] += 5.f;
      }
      const Result r = run(fn, 3.f, &l);
      EXPECT_NEAR(r.tm, 1.f, 1e-5) << n;
      EXPECT_NEAR(r.rmsd, 0.f, 1e-3) << n;
      EXPECT_EQ(r.lcomm, n);
      // List 1 is left in its superposed position, so its points must now lie on list 2.
      for (int k = 0; k < n; ++k) EXPECT_NEAR(l.x1[k], l.x2[k], 1e-3) << n << " " << k;
    }
  }
}

TEST_F(SearchTest, EmptyListScoresZeroWithoutNaN) {
  for (SearchFn fn : kAll) {
    Lists l;
    const Result r = run(fn, 3.f, &l);
    // A division by the zero count would give NaN, which compares unequal to 0 and fails here.
    EXPECT_EQ(r.tm, 0.f);
    EXPECT_EQ(r.rmsd, 0.f);
    EXPECT_EQ(r.lcomm, 0);
  }
}

TEST_F(SearchTest, PairsBeyondD8DoNotCount) {
  const int n = 21;
  const float d0 = 3.f;
  for (float shift : {-0.01f, 0.01f}) {
    Lists l = real_lists(n);
    const float dist = tmalign::d8_ + shift;
    l.x2[10] += dist;
    // One of 21 pairs is pulled about 10 apart. At 9.99 its term is 1 / (1 + 3.33^2) = 0.083 and
    // the score 0.9563; at 10.01 it is dropped and the score is 20 / 21 = 0.9524, still divided by
    // all 21 pairs.
    const float term = 1.f / (1.f + (dist / d0) * (dist / d0));
    for (SearchFn fn : {tmalign::tmscore8_, tmalign::tmscore8_search__}) {
      Lists copy = l;
      const Result r = run(fn, d0, &copy);
      const float want = shift < 0 ? (20.f + term) / n : 20.f / n;
      EXPECT_NEAR(r.tm, want, 1e-4) << shift;
    }
    Lists copy = l;
    // tmscore_ has no such cut, so it counts the distant pair on both sides of d8.
    EXPECT_NEAR(run(tmalign::tmscore_, d0, &copy).tm, (20.f + term) / n, 1e-4) << shift;
  }
}

TEST_F(SearchTest, SecondCallOnMovedListFindsTheSameScore) {
  Lists l = real_lists(80);
  // Perturb list 2 so the best superposition is not exact.
  for (int k = 0; k < l.n(); ++k) {
    l.x2[k] += 0.7f * std::sin(0.9f * k);
    l.y2[k] += 0.5f * std::cos(1.3f * k);
    if (k > 60) l.z2[k] += 6.f;
  }
  for (SearchFn fn : kAll) {
    Lists copy = l;
    const Result first = run(fn, 3.f, &copy);
    // Starts from list 1 as the first call left it; the score must not depend on where the list
    // lies.
    const Result second = run(fn, 3.f, &copy);
    EXPECT_GT(first.tm, 0.5f);
    EXPECT_LT(first.tm, 1.f);
    EXPECT_NEAR(first.tm, second.tm, 1e-5);
  }
}

TEST_F(SearchTest, ScaleIsRaisedToTheLeastD0) {
  Lists l = real_lists(40);
  for (int k = 0; k < l.n(); ++k) l.x2[k] += (k % 2 == 0) ? 1.f : -1.f;
  Lists a = l, b = l;
  // Overrides the fixture's 0.5. A requested scale of 0.1 is then lifted to 2, so both calls do
  // the same arithmetic and the scores can be compared exactly.
  tmalign::d0min_ = 2.f;
  const float tm_low = run(tmalign::tmscore_, 0.1f, &a).tm;
  const float tm_min = run(tmalign::tmscore_, 2.f, &b).tm;
  EXPECT_EQ(tm_low, tm_min);
}

}  // namespace
