/*
 * Checks the alignment step on small score matrices. Each test sizes a Dpc with dpc_reset, then
 * sets the gap penalty, and scores where it needs them, and reads the partners chosen for chain 2
 * through run_dp. The reset comes first because the later writes go into the state it prepares.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tmalign/tm_internal.h"

namespace {

using tmalign::Dpc;

std::vector<int> run_dp(Dpc* dpc, int l1, int l2) {
  tmalign::dp_(l1, l2, dpc);
  // Residues count from 1, so slot 0 is left out; -1 marks a residue of chain 2 without a partner.
  return std::vector<int>(dpc->align + 1, dpc->align + 1 + l2);
}

TEST(DynamicProgramming, ZeroScoresAlignTheEnds) {
  struct Case {
    int l1, l2;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {5, 3, {3, 4, 5}},
      {3, 5, {-1, -1, 1, 2, 3}},
      {4, 4, {1, 2, 3, 4}},
      {1, 3, {-1, -1, 1}},
  };
  for (const auto& c : cases) {
    Dpc dpc;
    tmalign::dpc_reset(&dpc, c.l1, c.l2);
    dpc.gap_open = 0.f;
    EXPECT_EQ(run_dp(&dpc, c.l1, c.l2), c.want) << c.l1 << "x" << c.l2;
  }
}

TEST(DynamicProgramming, EmptyFirstChainLeavesAllUnaligned) {
  Dpc dpc;
  tmalign::dpc_reset(&dpc, 0, 4);
  // Leftover 7s would show if dp_ returned without writing the alignment.
  for (int j = 1; j <= 4; ++j) dpc.align[j] = 7;
  dpc.gap_open = -0.6f;
  EXPECT_EQ(run_dp(&dpc, 0, 4), (std::vector<int>{-1, -1, -1, -1}));
}

TEST(DynamicProgramming, FollowsTheBestPathThroughAGap) {
  // Chain 2 matches chain 1 with residue 3 of chain 1 missing from chain 2.
  const int l1 = 6, l2 = 5;
  const int match[l2 + 1] = {0, 1, 2, 4, 5, 6};
  Dpc dpc;
  tmalign::dpc_reset(&dpc, l1, l2);
  for (int j = 1; j <= l2; ++j) dpc.at(match[j], j) = 1.f;
  // Matching all five residues takes one gap and nets 5 - 0.6 = 4.4, against 3 for the ungapped
  // shifted run; at -5 the gapped path nets 0 and the shift wins.
  dpc.gap_open = -0.6f;
  EXPECT_EQ(run_dp(&dpc, l1, l2), (std::vector<int>{1, 2, 4, 5, 6}));
  // A gap costing more than it gains: the longer matching run, shifted by one
  // (end gaps are free), beats the chains in register.
  dpc.gap_open = -5.f;
  EXPECT_EQ(run_dp(&dpc, l1, l2), (std::vector<int>{2, 3, 4, 5, 6}));
}

TEST(DynamicProgramming, AlignmentsIncreaseInBothChains) {
  const int l1 = 37, l2 = 29;
  Dpc dpc;
  tmalign::dpc_reset(&dpc, l1, l2);
  unsigned state = 12345;
  for (int j = 1; j <= l2; ++j)
    for (int i = 1; i <= l1; ++i) {
      // The fixed seed repeats the same scores in each run, from 0 to 0.999; unsigned overflow
      // wraps by definition.
      state = state * 1103515245u + 12345u;
      dpc.at(i, j) = static_cast<float>((state >> 8) % 1000) / 1000.f;
    }
  for (float gap : {0.f, -0.6f, -1.f}) {
    dpc.gap_open = gap;
    const std::vector<int> a = run_dp(&dpc, l1, l2);
    int last = 0;
    int aligned = 0;
    for (int v : a) {
      if (v == -1) continue;
      EXPECT_GT(v, last);
      EXPECT_LE(v, l1);
      last = v;
      ++aligned;
    }
    EXPECT_GT(aligned, 0);
  }
}

}  // namespace
