/*
 * Checks the steps that build a starting alignment, from secondary structure codes to threading
 * one chain along the other, and then a whole alignment run. The functions under test exchange
 * data through globals of the tmalign namespace, such as length_, sec_ and init_, so a test fills
 * what its call reads beforehand and finds results there afterwards. Residues count from 1 in
 * those arrays, while backbone->xyz counts from 0 and holds chain 2 from 3 * kMax on. The helpers
 * smoothed, TwoChains and self_pair prepare this state for their groups of tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tmalign/tm_internal.h"

namespace {

int sec_of(float d13, float d14, float d15, float d24, float d25, float d35) {
  return tmalign::make_sec__(d13, d14, d15, d24, d25, d35);
}

// Code 1 is coil, 2 helix and 4 strand. Two pairs of calls differ in d15 alone and pin a limit
// from both sides: 7.9 gives 3 where 8.0 gives 1, and 11.59 gives 4 where 11.58 gives 1.
TEST(SecondaryStructure, CodesFromLocalDistances) {
  EXPECT_EQ(sec_of(5.45f, 5.18f, 6.37f, 5.45f, 5.18f, 5.45f), 2);
  EXPECT_EQ(sec_of(6.5f, 6.0f, 8.3f, 4.5f, 4.0f, 6.2f), 2);
  EXPECT_EQ(sec_of(6.1f, 10.4f, 13.f, 6.1f, 10.4f, 6.1f), 4);
  EXPECT_EQ(sec_of(6.1f, 10.4f, 11.59f, 6.1f, 10.4f, 6.1f), 4);
  EXPECT_EQ(sec_of(5.45f, 5.18f, 7.9f, 5.45f, 9.f, 5.45f), 3);
  EXPECT_EQ(sec_of(5.45f, 5.18f, 8.f, 5.45f, 9.f, 5.45f), 1);
  EXPECT_EQ(sec_of(6.1f, 10.4f, 11.58f, 6.1f, 10.4f, 6.1f), 1);  // just outside the strand window
}

// Runs smooth_ on chain 1 given as a string of codes.
std::string smoothed(const std::string& codes) {
  tmalign::length_.len1 = static_cast<int>(codes.size());
  // A length of 0 leaves smooth_ nothing to do for chain 2, whose codes are not set here.
  tmalign::length_.len2 = 0;
  for (size_t i = 0; i < codes.size(); ++i) tmalign::sec_.s[0][i + 1] = codes[i] - '0';
  tmalign::smooth_();
  std::string out;
  for (size_t i = 0; i < codes.size(); ++i) out += static_cast<char>('0' + tmalign::sec_.s[0][i + 1]);
  return out;
}

TEST(SecondaryStructure, Smoothing) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The order of the passes shows in the results. In 1121211 the helix residues at 3 and 5 survive
  // the isolation test because they are two apart, and only then is residue 4 filled in. In 2232
  // the residue filled in is a 3, so a gap need not be coil.
  const std::vector<Case> cases = {
      {"1112111", "1111111"},      // isolated helix residue
      {"3334333", "3331333"},      // isolated strand residue becomes coil
      {"2111", "1111"},            // at the chain start, outside counts as coil
      {"1112211", "1111111"},      // two-residue helix
      {"3344133", "3311133"},      // two-residue strand
      {"22111", "22111"},          // the two-residue test starts at residue 3
      {"1122211", "1122211"},      // three helix residues stay
      {"2221222", "2222222"},      // one-residue gap closed
      {"4441444", "4444444"},
      {"222122", "222222"},        // the gap is closed after the two-residue test
      {"1121211", "1122211"},      // residues two apart are not isolated; the gap closes
      {"2232", "2222"},
  };
  for (const auto& c : cases) EXPECT_EQ(smoothed(c.in), c.out) << c.in;
}

TEST(SecondaryStructure, ShortChainsAreAllCoil) {
  auto backbone = std::make_unique<Backbone>();
  // A tight helix-like trace: would be helix if a residue had two neighbours each side.
  for (int i = 0; i < 4; ++i) {
    backbone->xyz[3 * i] = 2.3f * std::cos(1.745f * i);
    backbone->xyz[3 * i + 1] = 2.3f * std::sin(1.745f * i);
    backbone->xyz[3 * i + 2] = 1.5f * i;
    // Chain 2 is a copy of chain 1, so both must get the same codes.
    backbone->xyz[3 * tmalign::kMax + 3 * i] = backbone->xyz[3 * i];
    backbone->xyz[3 * tmalign::kMax + 3 * i + 1] = backbone->xyz[3 * i + 1];
    backbone->xyz[3 * tmalign::kMax + 3 * i + 2] = backbone->xyz[3 * i + 2];
  }
  tmalign::length_.len1 = 4;
  tmalign::length_.len2 = 4;
  tmalign::Dpc dpc;
  tmalign::dpc_reset(&dpc, 4, 4);
  tmalign::get_initial2__(&dpc, backbone.get());
  for (int c = 0; c < 2; ++c)
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(tmalign::sec_.s[c][i], 1) << c << " " << i;
  EXPECT_EQ(dpc.gap_open, -1.f);
  // With every residue coil, no pair of residues stands out, and the diagonal aligns all four
  // without a gap.
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(tmalign::init_[j], j);
}

}  // namespace

namespace {

// Two straight chains; link k of a chain (from residue k to k+1) has length gaps[k-1] or `step`.
struct TwoChains {
  std::unique_ptr<Backbone> backbone = std::make_unique<Backbone>();
  // Lays the chain along the x axis, so the distance between neighbours is the step itself. From
  // residue number_gap_at on, the numbers are one higher, as if a residue were missing.
  // far_link_at names the residue at the far end of the 9-unit link: 26 stretches the link from 25
  // to 26. Zero turns either break off.
  void chain(int c, int len, float step, int number_gap_at = 0, float far_link_at = 0) {
    float x = 0.f;
    for (int i = 1; i <= len; ++i) {
      if (i > 1) x += (far_link_at > 0 && i == static_cast<int>(far_link_at)) ? 9.f : step;
      float* p = backbone->xyz + 3 * tmalign::kMax * c + 3 * (i - 1);
      p[0] = x;
      p[1] = 0.f;
      p[2] = 0.f;
      tmalign::initial4_.n[c][i] = i + ((number_gap_at > 0 && i >= number_gap_at) ? 1 : 0);
    }
    (c == 0 ? tmalign::length_.len1 : tmalign::length_.len2) = len;
  }
};

TEST(FragmentThreading, ChoosesTheFragment) {
  struct Case {
    const char* what;
    int len1, len2;
    float step1;
    int number_gap1;
    int far_link1;
    bool from1;
    int start, length;
  };
  // A fragment that spans its whole chain loses a tenth at each end: 50 residues drop 5 and 5,
  // leaving 40 from residue 6, and 30 drop 3 and 3, leaving 24 from residue 4. A fragment cut by a
  // break is not trimmed. The numbering gap at 21 leaves two halves of 20, and the first one is
  // reported.
  const std::vector<Case> cases = {
      {"both whole: shorter chain, trimmed", 50, 60, 3.8f, 0, 0, true, 6, 40},
      {"chain 2 shorter", 60, 50, 3.8f, 0, 0, false, 6, 40},
      {"equal: chain 1", 50, 50, 3.8f, 0, 0, true, 6, 40},
      {"numbering gap cuts the first fragment", 40, 60, 3.8f, 21, 0, true, 1, 20},
      {"long link cuts it", 40, 60, 3.8f, 0, 26, true, 1, 25},
      {"limit raised until the links join", 30, 60, 4.5f, 0, 0, true, 4, 24},
  };
  for (const auto& c : cases) {
    TwoChains t;
    t.chain(0, c.len1, c.step1, c.number_gap1, static_cast<float>(c.far_link1));
    t.chain(1, c.len2, 3.8f);
    int start = 0, length = 0;
    const bool from1 = tmalign::thread_fragment(t.backbone.get(), &start, &length);
    EXPECT_EQ(from1, c.from1) << c.what;
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

TEST(FragmentThreading, UnjoinableLinksEndTheSearch) {
  TwoChains t;
  t.chain(0, 20, 3.8f);
  t.chain(1, 20, 3.8f);
  // A distance computed from NaN compares false with any limit, so raising the limit can never
  // join these links. The search has to stop by itself with a single residue.
  for (int k = 0; k < 3 * 20; ++k) t.backbone->xyz[k] = std::nanf("");
  int start = 0, length = 0;
  EXPECT_TRUE(tmalign::thread_fragment(t.backbone.get(), &start, &length));
  EXPECT_EQ(start, 1);
  EXPECT_EQ(length, 1);
  for (int k = 0; k < 3 * 20; k += 3) t.backbone->xyz[k] = 1e6f * static_cast<float>(k);
  EXPECT_TRUE(tmalign::thread_fragment(t.backbone.get(), &start, &length));
  EXPECT_EQ(length, 1);
}

}  // namespace

namespace {

// Pair state for two copies of the first `len` residues of a real chain.
std::unique_ptr<Backbone> self_pair(int len) {
  // The reader needs room for kTmMaxResidues even though only len residues are used.
  std::vector<float> coords(3 * kTmMaxResidues);
  std::vector<char> names(3 * kTmMaxResidues);
  std::vector<int> numbers(kTmMaxResidues);
  const std::string path = std::string(KESTREL_TEST_DATA) + "/pdb/d1cih__.pdb";
  EXPECT_GE(tmalign_read_pdb_structure(path.c_str(), coords.data(), names.data(), numbers.data()), len);
  auto backbone = std::make_unique<Backbone>();
  std::copy(coords.begin(), coords.begin() + 3 * len, backbone->xyz);
  std::copy(coords.begin(), coords.begin() + 3 * len, backbone->xyz + 3 * tmalign::kMax);
  // The lengths, distance scales and cutoffs are globals, so they are set here for this pair
  // before any function reads them.
  tmalign::length_ = {len, len};
  tmalign::d0_ = {tmalign::search_d0(static_cast<float>(len)), static_cast<float>(len)};
  tmalign::d0min_ = tmalign::d0_.d0;
  // The cutoff is held between 4.5 and 8: a d0 of 3 gives 4.5, and d002 is then 20.25. The square
  // must be taken after the clamp.
  tmalign::d00_.d00 = std::min(std::max(tmalign::d0_.d0, 4.5f), 8.f);
  tmalign::d00_.d002 = tmalign::d00_.d00 * tmalign::d00_.d00;
  tmalign::d8_ = tmalign::search_d8(static_cast<float>(len));
  std::fill(tmalign::w, tmalign::w + tmalign::kMax, 1.0);
  return backbone;
}

TEST(GaplessThreading, IdenticalChainsAlignResidueByResidue) {
  const int len = 100;
  auto backbone = self_pair(len);
  tmalign::Dpc dpc;
  tmalign::dpc_reset(&dpc, len, len);
  tmalign::get_initial__(&dpc, backbone.get());
  for (int j = 1; j <= len; ++j) ASSERT_EQ(tmalign::init_[j], j) << j;
  // get_score__ rates the alignment in dpc.align, so the initial one is copied over first, with
  // slot 0 included to keep the numbering from 1.
  std::copy(tmalign::init_, tmalign::init_ + len + 1, dpc.align);
  tmalign::get_score__(&dpc, backbone.get());
  EXPECT_NEAR(tmalign::tm_.tm, 1.f, 1e-5);
  // The refilled matrix scores every residue against itself at 1.
  for (int i = 1; i <= len; ++i) ASSERT_NEAR(dpc.at(i, i), 1.f, 1e-5) << i;
}

TEST(GaplessThreading, ShortChainsLeaveTheInitialAlignment) {
  const int len = 4;
  auto backbone = self_pair(len);
  tmalign::Dpc dpc;
  tmalign::dpc_reset(&dpc, len, len);
  // The -1 entries are markers: any alignment written for chains this short would replace them.
  for (int j = 0; j <= len; ++j) tmalign::init_[j] = -1;
  tmalign::get_initial__(&dpc, backbone.get());
  for (int j = 1; j <= len; ++j) EXPECT_EQ(tmalign::init_[j], -1) << j;
}

TEST(AlignmentRun, IdenticalChainsKeepTheIdentityAlignment) {
  const int len = 60;
  auto backbone = self_pair(len);
  // Runs the complete search instead of one step, so this also checks that no later stage replaces
  // a perfect start with something worse.
  tmalign::tm_align__(backbone.get());
  EXPECT_NEAR(tmalign::tm_.tmmax, 1.f, 1e-5);
  for (int j = 1; j <= len; ++j) ASSERT_EQ(tmalign::alignrst_[j], j) << j;
}

}  // namespace
