/*
 * Pins down the numeric helpers of the alignment search: the distance scales derived from chain
 * length, the seed and fragment sizes for the starting alignments, and the raising of the distance
 * cut. Most tests are tables with values on both sides of a limit. Formula results are compared
 * with a tolerance, while fixed values and rounding behaviour are compared bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tmalign/tm_internal.h"

namespace {

TEST(DistanceScales, SearchScalesFollowTheShorterChain) {
  struct Case {
    float lmin, d8, d0, d00;
  };
  const std::vector<Case> cases = {
      {100.f, 9.47f, 4.45f, 4.5f},
      {300.f, 11.80f, 7.16f, 7.16f},
      {19.f, 1.5f * std::pow(19.f, 0.3f) + 3.5f, 0.968f, 4.5f},
      {1000.f, 1.5f * std::pow(1000.f, 0.3f) + 3.5f, 1.24f * std::cbrt(985.f) - 1.f, 8.f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(tmalign::search_d8(c.lmin), c.d8, 0.005) << c.lmin;
    const float d0 = tmalign::search_d0(c.lmin);
    EXPECT_NEAR(d0, c.d0, 0.005) << c.lmin;
    // The clamp to 4.5 .. 8 is done here on the returned d0: length 100 gives 4.45 and is lifted
    // to 4.5, length 1000 gives about 11.3 and is cut to 8.
    EXPECT_NEAR(std::min(std::max(d0, 4.5f), 8.f), c.d00, 0.005) << c.lmin;
  }
  EXPECT_EQ(tmalign::search_d0(19.f), 0.968f);
}

TEST(DistanceScales, SearchD0IsRoundedOnceFromDouble) {
  // Lengths at which adding a float 0.8 instead of the double 0.8 changes the
  // last bit of d0 (44 to 98), and some at which it does not.
  struct Case {
    // Hexadecimal literals state the float bits exactly, so the comparison below notices a change
    // in the last bit.
    float lmin, d0;
  };
  const std::vector<Case> cases = {
      {20.f, 0x1.1ed096p+0f}, {44.f, 0x1.67a35cp+1f},  {53.f, 0x1.959cdcp+1f},
      {59.f, 0x1.b0563ep+1f}, {90.f, 0x1.0eac9p+2f},   {98.f, 0x1.1a2c86p+2f},
      {100.f, 0x1.1ceeb2p+2f}, {300.f, 0x1.ca417ep+2f},
  };
  for (const auto& c : cases) EXPECT_EQ(tmalign::search_d0(c.lmin), c.d0) << c.lmin;
}

TEST(DistanceScales, FinalScaleOfEachChain) {
  struct Case {
    int len;
    float d0;
  };
  // The values follow 1.24 * cbrt(len - 15) - 1.8 with a floor of 0.5. Length 22 gives 0.57, while
  // 21 would give about 0.45 and is raised to 0.5.
  const std::vector<Case> cases = {{3, 0.5f}, {21, 0.5f}, {22, 0.57f}, {100, 3.65f}, {300, 6.36f}};
  for (const auto& c : cases) EXPECT_NEAR(tmalign::final_d0(c.len), c.d0, 0.005) << c.len;
  EXPECT_EQ(tmalign::final_d0(21), 0.5f);
}

TEST(DistanceScales, ThresholdRatioChangesAbove40) {
  EXPECT_EQ(tmalign::threshold_ratio(40.f), 0.1f);
  EXPECT_EQ(tmalign::threshold_ratio(41.f), 0.4f);
}

TEST(SuperpositionSearch, SeedLengths) {
  struct Case {
    int n;
    std::vector<int> want;
  };
  // The length is halved, rounding down, until it would fall to 4 or below, and 4 closes the list:
  // 100, 50, 25, 12, 6, 4. At most six entries are made, so for 300 the sixth is 4 in place of 9.
  // Lists of up to 4 pairs have their own length as the only seed.
  const std::vector<Case> cases = {
      {0, {0}}, {1, {1}}, {3, {3}}, {4, {4}}, {5, {5, 4}}, {8, {8, 4}}, {9, {9, 4}},
      {100, {100, 50, 25, 12, 6, 4}}, {300, {300, 150, 75, 37, 18, 4}}, {64, {64, 32, 16, 8, 4}},
  };
  for (const auto& c : cases) {
    int lengths[6];
    const int count = tmalign::seed_lengths(c.n, lengths);
    EXPECT_EQ(std::vector<int>(lengths, lengths + count), c.want) << c.n;
  }
}

TEST(InitialAlignments, GaplessThreadingShifts) {
  EXPECT_EQ(tmalign::gapless_idel(100), 50);  // shifts -50 .. 50, 101 of them
  // Half the length, rounded down, but at least 5, which is why 11, 10 and 3 give the same result.
  EXPECT_EQ(tmalign::gapless_idel(11), 5);
  EXPECT_EQ(tmalign::gapless_idel(10), 5);
  EXPECT_EQ(tmalign::gapless_idel(3), 5);
}

TEST(InitialAlignments, FragmentPairSizes) {
  struct Case {
    int al, m;
  };
  // The limits 250, 200 and 150 belong to the smaller size. Short chains are held to a third of
  // their length: 60 gives 20, 30 gives 10 and 2 gives 0, which leaves no fragment to start.
  const std::vector<Case> cases = {{400, 50}, {251, 50}, {250, 40}, {201, 40}, {200, 30},
                                   {180, 30}, {150, 20}, {60, 20},  {30, 10},  {2, 0}};
  for (const auto& c : cases) EXPECT_EQ(tmalign::fragment_length(c.al), c.m) << c.al;
  // Starts advance by the fragment length. After 110 the next would be 140, whose fragment ends at
  // 169, closer to the end of 180 than the margin of 20 kept at the front.
  EXPECT_EQ(tmalign::fragment_starts(180, 30), (std::vector<int>{20, 50, 80, 110}));
  EXPECT_EQ(tmalign::fragment_starts(300, 30),
            (std::vector<int>{20, 50, 80, 110, 140, 170, 200, 230}));
  EXPECT_EQ(tmalign::fragment_starts(30, 10), (std::vector<int>{10}));
  EXPECT_TRUE(tmalign::fragment_starts(2, 0).empty());
}

// The cut raised one float addition at a time, as the scoring describes it.
float naive_raise(float c, float value, bool strict) {
  while (!(strict ? value < c : value <= c)) c += 0.5f;
  return c;
}

TEST(SuperpositionSearch, RaisedCutMatchesStepwiseAdditions) {
  // Starts such as 7.16 - 1 are not multiples of 0.5, so repeated additions round along the way,
  // and raise_cut must arrive at the same rounded float.
  const std::vector<float> starts = {3.5f, 5.5f, 20.25f, 21.25f, 7.16f - 1.f, 4.4523f + 1.f};
  const std::vector<float> values = {3.5f, 3.9f, 4.0f, 10.f, 10.25f, 63.99f, 64.f, 64.3f,
                                     127.9f, 511.7f, 1000.001f, 5000.f, 33333.3f};
  for (float c0 : starts)
    for (float v : values)
      for (bool strict : {true, false}) {
        float c = c0;
        ASSERT_TRUE(tmalign::raise_cut(&c, v, strict));
        EXPECT_EQ(c, naive_raise(c0, v, strict)) << c0 << " " << v << " " << strict;
      }
}

TEST(SuperpositionSearch, UnreachableCutGivesUp) {
  // Comparisons with NaN are false, and infinity cannot be passed. For 1e30 the steps stall: from
  // 8388608 on, adding 0.5 to a float rounds back to the same value.
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  1e30f}) {
    float c = 3.5f;
    EXPECT_FALSE(tmalign::raise_cut(&c, v, true)) << v;
  }
}

}  // namespace
