/*
 * Checks the CE alignment of two CA traces, both as one call and stage by stage. A search fills a
 * pool of fragment paths, one path is selected by its fit, its touching fragments merge into
 * blocks, block boundaries are moved, and a repeated dynamic programming step realigns the chains
 * from that superposition. One helper runs the whole of ce_1 on traces read from the test data,
 * another runs the stages in the same order so that the dynamic programming can be exchanged.
 * Results are held against fixed figures, hand-traced small cases and slower reference versions
 * that must agree exactly.
 */
#include "base/absent.h"
#include "ce/ce_align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ce/ca_trace.h"
#include "tests/ce/same_search.h"
#include "tests/reference/ce_reference.h"

namespace {

const std::string kData = std::string(KESTREL_TEST_DATA) + "/pdb/";

std::vector<XYZ> trace(const std::string& file) { return read_ca_trace(kData + file); }

// Absent residues carry 2e10 in x, far beyond any real coordinate, so a threshold on x alone is
// enough.
bool absent(const XYZ& p) { return p.x >= 1e10; }

// The starting values are ones a finished alignment does not give, so a test can tell an output
// that ce_1 left unwritten from one it set.
struct CeResult {
  double z = -1.0;
  int alignment_length = -1;
  std::vector<int> one, two;
  int pairs = -1, gaps = -1;
  float rmsd = -1.0f;
  double transform[12] = {0};
};

// The traces are taken by value because ce_1 gets pointers to mutable data; the caller's copies
// stay as they were.
CeResult run_ce(std::vector<XYZ> a, std::vector<XYZ> b, int print_mode = 0) {
  CeResult r;
  const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
  // An alignment in which every position uses up a residue of at least one chain has at most l1 +
  // l2 positions, so both index arrays get that size.
  r.one.assign(l1 + l2, -9);
  r.two.assign(l1 + l2, -9);
  char n1[] = "one", n2[] = "two";
  // The figures are the fragment length 8, the cutoff 3.0 for a fragment pair and the cutoff 4.0
  // for a path, the same as in the direct ce_search calls below.
  r.z = ce_1(n1, n2, a.data(), b.data(), l1, l2, r.one.data(), r.two.data(), r.alignment_length, 8,
             3.0, 4.0, r.transform, print_mode, &r.pairs, &r.gaps, &r.rmsd);
  r.one.resize(r.alignment_length > 0 ? r.alignment_length : 0);
  r.two.resize(r.one.size());
  return r;
}

// ---------------------------------------------------------------------------

TEST(ZStrAlign, Cases) {
  // Here m is the fragment length, n the number of AFPs in the path, x its score, g its gap count
  // and z the expected result.
  struct Case {
    int m, n;
    double x;
    int g;
    double z;
  };
  const Case cases[] = {
      {8, 5, 3.31, 49, 0.0},   // score at its mean, gaps just below theirs
      {8, 5, 4.0, 10, 1.64},   // score above its mean: a = 0; gaps b = 18, p = 0.0719, k = 3
      {8, 25, 2.0, 100, 5.6},  // straight lines: a = 37, b = 40, k = 23
      {6, 25, 2.0, 100, 4.89}, // a = 32, b = 35, k = 18
      {7, 5, 0.0, 0, 0.0},     // no statistics for m = 7
      {8, 0, 0.0, 0, 0.0},
      {8, 12, 0.0, 0, 6.35},   // a = 47, b = 41, k = 29
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(zStrAlign(c.m, c.n, c.x, c.g), c.z) << c.m << " " << c.n;
  // Just below the mean gap count of 2-AFP paths: b = 1, p = 0.92, k = 0.
  EXPECT_DOUBLE_EQ(zStrAlign(8, 2, 2.51, 10), 0.0);
}

// A path of one AFP has no space between fragments, so its gap count must not enter the result.
TEST(ZStrAlign, OneAfpIgnoresTheGaps) {
  for (double x : {0.0, 1.0, 2.0, 3.0})
    EXPECT_EQ(zStrAlign(8, 1, x, 0), zStrAlign(8, 1, x, 500)) << x;
  // A probability p is turned into an index by cutting -3 * log10(p) to a whole number. For p =
  // 0.0719 this is 3.43, hence 3, and tablePtoZ[3] is the 1.64 expected in the second case above.
  EXPECT_DOUBLE_EQ(zStrAlign(8, 1, 0.0, 0), tablePtoZ[static_cast<int>(-3 * std::log10(tableZtoP[19]))]);
}

TEST(ZStrAlign, TablesHoldTheDocumentedValues) {
  EXPECT_EQ(tableZtoP[0], 1.0);
  EXPECT_EQ(tableZtoP[1], 0.92);
  EXPECT_EQ(tableZtoP[2], 0.841);
  EXPECT_EQ(tableZtoP[20], 0.0455);
  EXPECT_EQ(tableZtoP[149], 3.3e-50);
  EXPECT_EQ(tablePtoZ[0], 0.0);
  EXPECT_EQ(tablePtoZ[1], 0.73);
  EXPECT_EQ(tablePtoZ[2], 1.24);
  EXPECT_EQ(tablePtoZ[3], 1.64);
  EXPECT_EQ(tablePtoZ[6], 2.58);
  EXPECT_EQ(tablePtoZ[149], 14.93);
  // Both tables must be strictly monotonic over all 150 entries: a larger z means a smaller
  // probability, and a larger index into tablePtoZ stands for a smaller probability and so a
  // larger z.
  for (int k = 1; k < 150; k++) {
    EXPECT_LT(tableZtoP[k], tableZtoP[k - 1]) << k;
    EXPECT_GT(tablePtoZ[k], tablePtoZ[k - 1]) << k;
  }
  // The statistics are indexed by n - 1, so entry 4 belongs to paths of five AFPs. These are the
  // means behind the first case above: score 3.31, and 49 gaps just under 49.02.
  EXPECT_EQ(scoreAv8[4], 3.31);
  EXPECT_EQ(gapsAv8[4], 49.02);
  EXPECT_EQ(gapsSd6[19], 52.15);
}

// ---------------------------------------------------------------------------

TEST(Ce, ChainShorterThanAFragmentFindsNoPath) {
  std::vector<XYZ> full = trace("d1cih__.pdb");
  // Seven residues are one too few for a single fragment of 8.
  std::vector<XYZ> seven(full.begin(), full.begin() + 7);
  CeResult r = run_ce(seven, full);
  EXPECT_EQ(r.z, 0.0);
  EXPECT_EQ(r.alignment_length, 0);
  EXPECT_EQ(r.rmsd, -1.0f);  // left unwritten
  EXPECT_EQ(r.pairs, -1);
  EXPECT_EQ(r.gaps, -1);
  // The search itself must come back with an empty pool, which shows that the zero results above
  // come from there and not from a later stage.
  CeSearch search = ce_search(seven.data(), full.data(), 7, static_cast<int>(full.size()), 8, 3.0, 4.0);
  EXPECT_EQ(search.best_length, 0);
  EXPECT_EQ(search.filled, 0);
}

TEST(Ce, CompleteChainAgainstItself) {
  std::vector<XYZ> chain = trace("d1cih__.pdb");
  const int n = static_cast<int>(chain.size());
  ASSERT_EQ(n, 108);
  CeSearch search = ce_search(chain.data(), chain.data(), n, n, 8, 3.0, 4.0);
  // From (0, 0): AFPs at 0, 8, ..., 96; 100 = n - m could start a path but
  // is never appended.
  ASSERT_EQ(search.best_length, 13);
  ASSERT_GE(search.filled, 1);
  bool found = false;
  for (int k = 0; k < search.filled; k++) {
    const CePath& p = search.pool[k];
    // The pool may hold other paths as well, so only the one of full length that starts at (0, 0)
    // is examined.
    if (p.length != 13 || p.starts1[0] != 0 || p.starts2[0] != 0) continue;
    found = true;
    for (int a = 0; a < 13; a++) {
      EXPECT_EQ(p.starts1[a], 8 * a);
      EXPECT_EQ(p.starts2[a], 8 * a);
    }
    // Identical chains have identical inner distances, so the score is exactly zero and needs no
    // tolerance.
    EXPECT_EQ(p.score, 0.0);
    EXPECT_EQ(ce_afp_gaps(p, 8), 0);
    EXPECT_EQ(ce_blocks(p, 8).size(), 1u);
  }
  EXPECT_TRUE(found);

  CeResult r = run_ce(chain, chain);
  // Thirteen AFPs cover 13 * 8 = 104 residues, 0 to 103. The last four pairs can come only from
  // the realignment after the search.
  EXPECT_EQ(r.pairs, n);
  EXPECT_EQ(r.gaps, 0);
  EXPECT_LT(r.rmsd, 0.005f);  // prints as 0.00
  EXPECT_GT(r.z, 0.0);
  ASSERT_EQ(r.alignment_length, n);
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(r.one[k], k);
    EXPECT_EQ(r.two[k], k);
  }
}

// The last fragment position, length - m, can start a path but is never
// appended: 16 residues hold two fragments and still no path.
TEST(Ce, LastFragmentPositionIsNeverAppended) {
  const std::vector<XYZ> full = trace("d1cih__.pdb");
  struct Case {
    int length, best_length;
  };
  // With 16 residues the second fragment would start at 8 = 16 - 8, the excluded position, and one
  // AFP alone is no path. One more residue frees position 8 and gives two. In the same way 24
  // excludes position 16 and 25 allows it.
  for (const Case c : {Case{16, 0}, Case{17, 2}, Case{24, 2}, Case{25, 3}}) {
    std::vector<XYZ> chain(full.begin(), full.begin() + c.length);
    CeSearch search = ce_search(chain.data(), chain.data(), c.length, c.length, 8, 3.0, 4.0);
    EXPECT_EQ(search.best_length, c.best_length) << c.length;
    CeResult r = run_ce(chain, chain);
    if (c.best_length == 0) {
      EXPECT_EQ(r.rmsd, -1.0f) << c.length;
      EXPECT_EQ(r.z, 0.0);
    } else {
      // The final alignment covers the whole chain even where the path does not: at length 24 two
      // AFPs hold 16 residues, and all 24 are paired.
      EXPECT_EQ(r.pairs, c.length) << c.length;
      EXPECT_LT(r.rmsd, 0.005f);
    }
  }
}

// Residues 36-40 and 66 of this file lack their CA atom.
TEST(Ce, RunOfAbsentResiduesIsSteppedOver) {
  std::vector<XYZ> chain = trace("d1cih_gaps.pdb");
  const int n = static_cast<int>(chain.size());
  ASSERT_EQ(n, 108);
  std::vector<int> missing;
  for (int k = 0; k < n; k++)
    if (absent(chain[k])) missing.push_back(k);
  // Guards the test data: five residues in one run and a single one elsewhere.
  ASSERT_EQ(missing.size(), 6u);

  CeSearch search = ce_search(chain.data(), chain.data(), n, n, 8, 3.0, 4.0);
  ASSERT_GT(search.best_length, 0);
  bool jumped = false;
  for (int k = 0; k < search.filled; k++) {
    const CePath& p = search.pool[k];
    for (int a = 0; a < p.length; a++) {
      // No residue of any fragment in the pool may lack coordinates, in either chain; a check of
      // the fragment starts alone would miss a hole inside.
      for (int r = 0; r < 8; r++) {
        EXPECT_FALSE(absent(chain[p.starts1[a] + r]));
        EXPECT_FALSE(absent(chain[p.starts2[a] + r]));
      }
      // A step of more than 8 that is equal in both chains stays on the same diagonal, which is
      // how a path passes a hole the two chains share.
      if (a > 0 && p.starts1[a] - p.starts1[a - 1] > 8 &&
          p.starts1[a] - p.starts1[a - 1] == p.starts2[a] - p.starts2[a - 1])
        jumped = true;
    }
  }
  EXPECT_TRUE(jumped);

  CeResult r = run_ce(chain, chain);
  // The six residues without coordinates form no pairs, leaving 102, and they are not counted as
  // gaps either.
  EXPECT_EQ(r.pairs, n - 6);
  EXPECT_EQ(r.gaps, 0);
  EXPECT_LT(r.rmsd, 0.005f);
}

// ---------------------------------------------------------------------------

CePath make_path(std::vector<int> one, std::vector<int> two, double score = 1.0) {
  CePath p;
  // The length is read before the vector is moved from below; the other order would take the size
  // of a moved-from vector.
  p.length = static_cast<int>(one.size());
  p.score = score;
  p.starts1 = std::move(one);
  p.starts2 = std::move(two);
  return p;
}

TEST(CeSelectPath, BestLengthLowestRmsdFirstOnTies) {
  std::vector<XYZ> chain = trace("d1cih__.pdb");
  const CePath shorter = make_path({0, 8}, {0, 8});
  const CePath good = make_path({0, 8, 16}, {0, 8, 16});
  // The third AFP pairs residue 16 with 20 of the same chain, so this path cannot be superposed
  // exactly, while the one above fits perfectly.
  const CePath bad = make_path({0, 8, 16}, {0, 8, 20});
  struct Case {
    const char* what;
    std::vector<CePath> entries;
    int selected;
  };
  const Case cases[] = {
      {"equal entries: the first", {shorter, bad, bad}, 1},
      {"a strictly better later entry", {shorter, bad, bad, good}, 3},
      {"a shorter entry never competes, however well it fits", {shorter, bad}, 1},
      {"a single entry of the best length", {bad, shorter}, 0},
  };
  for (const Case& c : cases) {
    CeSearch search;
    // The pool has its full size, but only the first filled entries are candidates.
    search.pool.resize(kPoolSize);
    for (size_t k = 0; k < c.entries.size(); k++) search.pool[k] = c.entries[k];
    search.filled = static_cast<int>(c.entries.size());
    // No search has run here, so the best length is set by hand; entries of any other length are
    // passed over.
    search.best_length = 3;
    double t[12];
    EXPECT_EQ(ce_select_path(search, chain.data(), chain.data(), 8, t), c.selected) << c.what;
  }
}

TEST(CeBlocks, TouchingAfpsMerge) {
  CePath p = make_path({0, 8, 20, 28, 40}, {0, 8, 16, 24, 40});
  // After the second AFP, chain 1 skips residues 16 to 19 and chain 2 none; after the fourth,
  // chain 1 skips 36 to 39 and chain 2 skips 32 to 39. That makes 4 + 12 = 16, counted over both
  // chains.
  EXPECT_EQ(ce_afp_gaps(p, 8), (4 + 0) + (4 + 8));
  std::vector<CeBlock> blocks = ce_blocks(p, 8);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].start1, 0);
  EXPECT_EQ(blocks[0].length, 16);
  EXPECT_EQ(blocks[1].start1, 20);
  EXPECT_EQ(blocks[1].start2, 16);
  EXPECT_EQ(blocks[1].length, 16);
  EXPECT_EQ(blocks[2].start2, 40);
  EXPECT_EQ(blocks[2].length, 8);
}

// Block 1 pairs residue k + 2 with k of the same chain: each move of the
// boundary by +1 trades one such wrong pair for a right one.
TEST(CeMoveBoundaries, MovesStopAtAbsentResidues) {
  const std::vector<XYZ> chain = trace("d1cih__.pdb");
  struct Case {
    const char* what;
    int absent_in_chain2;  // -1: none
    CeBlock first, second;
  };
  // A move of +1 lengthens the first block by one and takes the first pair off the second, so the
  // total stays at 16 pairs. Four moves turn lengths 8 and 8 into 12 and 4, and starts 12 and 10
  // into 16 and 14. With residue 9 absent the first block may still take residue 8, which is one
  // move; with residue 8 absent it cannot grow at all.
  const Case cases[] = {
      {"four kept moves", -1, {0, 0, 12}, {16, 14, 4}},
      {"absent residue 9 of chain 2", 9, {0, 0, 9}, {13, 11, 7}},
      {"absent residue 8 of chain 2", 8, {0, 0, 8}, {12, 10, 8}},
  };
  for (const Case& c : cases) {
    std::vector<XYZ> two = chain;
    if (c.absent_in_chain2 >= 0) two[c.absent_in_chain2] = XYZ{kAbsentMark, kAbsentMark, kAbsentMark};
    // Chain 2 has two unpaired residues between the blocks, 8 and 9, the very ones that the cases
    // make absent.
    std::vector<CeBlock> blocks = {{0, 0, 8}, {12, 10, 8}};
    std::vector<XYZ> one = chain;
    double t[12];
    ce_move_boundaries(one.data(), two.data(), 108, 108, blocks, 8, t);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].length, c.first.length) << c.what;
    EXPECT_EQ(blocks[1].start1, c.second.start1) << c.what;
    EXPECT_EQ(blocks[1].start2, c.second.start2) << c.what;
    EXPECT_EQ(blocks[1].length, c.second.length) << c.what;
    for (const CeBlock& b : blocks)
      for (int r = 0; r < b.length; r++) EXPECT_FALSE(absent(two[b.start2 + r])) << c.what;
  }
}

TEST(CeMoveBoundaries, SingleBlockKeepsItsFit) {
  std::vector<XYZ> chain = trace("d1cih__.pdb");
  std::vector<CeBlock> blocks = {{10, 10, 24}};
  double t[12];
  // With one block there is no boundary to move, yet the superposition still has to be computed
  // and its RMSD returned.
  double rmsd = ce_move_boundaries(chain.data(), chain.data(), 108, 108, blocks, 8, t);
  EXPECT_LT(rmsd, 1e-3);
  EXPECT_EQ(blocks[0].start1, 10);
  EXPECT_EQ(blocks[0].length, 24);
}

// ---------------------------------------------------------------------------

// Chain 1 is chain 2 with a long run of residues without coordinates in the
// middle: the path steps over the run, and the realignment has to widen its
// cutoff for many passes before bridging the long gap pays.
std::vector<XYZ> with_hole(const std::vector<XYZ>& chain, int at, int hole) {
  // The result has hole more residues than the input, and those from position at onward shift by
  // that amount.
  std::vector<XYZ> out(chain.begin(), chain.begin() + at);
  out.insert(out.end(), hole, XYZ{kAbsentMark, kAbsentMark, kAbsentMark});
  out.insert(out.end(), chain.begin() + at, chain.end());
  return out;
}

TEST(CeRealign, LongRunsOfAbsentResiduesEnd) {
  std::vector<XYZ> full = trace("d1cih__.pdb");
  std::vector<XYZ> two(full.begin(), full.begin() + 32);
  std::vector<XYZ> one = with_hole(two, 16, 2000);
  CeResult r = run_ce(one, two);
  EXPECT_GT(r.z, 0.0);
  EXPECT_EQ(r.pairs, 32);
  // Each of the 2000 residues without coordinates counts as one gap, because chain 2 has nothing
  // opposite them. This differs from a hole that both chains share.
  EXPECT_EQ(r.gaps, 2000);
  EXPECT_LT(r.rmsd, 0.005f);
}

TEST(CeRealign, PassLimitIsReported) {
  std::vector<XYZ> full = trace("d1cih__.pdb");
  std::vector<XYZ> two(full.begin(), full.begin() + 32);
  std::vector<XYZ> one = with_hole(two, 16, 2000);
  const int l1 = static_cast<int>(one.size()), l2 = 32;
  // Nine rotation terms come first, then three for the translation. The identity is right as a
  // start because both chains keep the coordinates of the same source.
  double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::vector<int> a1(l1 + l2), a2(l1 + l2);
  int length = 0;
  testing::internal::CaptureStderr();
  // The 24 stands for three AFPs of 8 residues and 0.0 for the block RMSD, the two values that the
  // search and block stages would hand over. The last argument cuts the run off after ten passes.
  CeRealignment limited = ce_realign(one.data(), two.data(), l1, l2, identity, 24, 0.0, a1.data(),
                                     a2.data(), length, 10);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(limited.limit_hit);
  EXPECT_EQ(limited.passes, 10);
  EXPECT_EQ(err, "ce_1: realignment stopped after 10 passes, cutoff 7.0 A\n");
  // Sixteen is one side of the hole only.
  EXPECT_EQ(limited.aligned_pairs, 16);  // the long gap does not pay yet

  testing::internal::CaptureStderr();
  CeRealignment full_run = ce_realign(one.data(), two.data(), l1, l2, identity, 24, 0.0, a1.data(),
                                      a2.data(), length);
  // The same input without an explicit limit must finish by itself, so nothing is written to
  // stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(full_run.limit_hit);
  // The lower bound shows that a valid alignment can take more than a hundred passes, so a much
  // smaller default limit would cut it short.
  EXPECT_GT(full_run.passes, 100);
  EXPECT_LT(full_run.passes, kRealignPassLimit);
  EXPECT_EQ(full_run.aligned_pairs, 32);
}

// ---------------------------------------------------------------------------

TEST(Ce, PrintModes) {
  std::vector<XYZ> full = trace("d1cih__.pdb");
  // Five residues cannot hold a fragment, so no path is found and the output ends with the size=0
  // line.
  std::vector<XYZ> five(full.begin(), full.begin() + 5);
  const std::string header = "\n\nChain 1: one (Size=5) \nChain 2: two (Size=5)\n\nsize=0 time=0 comb=0\n";
  struct Case {
    int mode;
    std::string text;
  };
  // Mode 0 prints nothing, and the others differ only in what precedes the common header: a rule
  // of 85 dashes, a version line, or nothing.
  const Case cases[] = {
      {0, ""},
      {1, std::string(85, '-') + header},
      {2, "CE Algorithm, version 1.00, 1998." + header},
      {3, header},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    run_ce(five, five, c.mode);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.mode;
  }
}

TEST(Ce, PrintsTheAlignmentLine) {
  testing::internal::CaptureStdout();
  CeResult r = run_ce(trace("d1cih__.pdb"), trace("d1crj__.pdb"), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.pairs, 108);
  const std::string expected =
      "\n\nChain 1: one (Size=108) \nChain 2: two (Size=108)\n\n"
      "Alignment length = 108 Rmsd = 0.17A Z-Score = 6.6 Gaps = 0(0.0%) CPU = ";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  // The CPU time varies from run to run, so only the text before it and the unit after it are
  // compared.
  EXPECT_EQ(out.substr(out.size() - 3), "0s ");  // whole CPU seconds, then a blank
}

// ---------------------------------------------------------------------------
// Real pairs: regression figures, and the stages of ce_1 rerun with the
// reference dynamic programming give the very same bits.

struct Stages {
  double z;
  int alignment_length;
  std::vector<int> one, two;
  CeRealignment realignment;
  double transform[12];
};

// Runs the stages in the order ce_1 needs, with the dynamic programming routine as a parameter.
// The chains must yield a path, since the selected index is used directly on the pool.
Stages run_stages(std::vector<XYZ>& a, std::vector<XYZ>& b, CeDynamicProgramming dp) {
  Stages s{};
  const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
  CeSearch search = ce_search(a.data(), b.data(), l1, l2, 8, 3.0, 4.0);
  const CePath& path = search.pool[ce_select_path(search, a.data(), b.data(), 8, s.transform)];
  std::vector<CeBlock> blocks = ce_blocks(path, 8);
  // This fit replaces the transform from the path selection, so the realignment starts from the
  // moved blocks.
  double block_rmsd = ce_move_boundaries(a.data(), b.data(), l1, l2, blocks, 8, s.transform);
  // The Z-score depends on the path alone, its length, score and gaps; neither the boundary moves
  // nor the realignment change it.
  s.z = zStrAlign(8, path.length, path.score, ce_afp_gaps(path, 8));
  s.one.assign(l1 + l2, 0);
  s.two.assign(l1 + l2, 0);
  s.realignment = ce_realign(a.data(), b.data(), l1, l2, s.transform, path.length * 8, block_rmsd,
                             s.one.data(), s.two.data(), s.alignment_length, kRealignPassLimit, dp);
  s.one.resize(s.alignment_length);
  s.two.resize(s.alignment_length);
  return s;
}

struct RealPair {
  const char* one;
  const char* two;
  double rmsd, z;
  int pairs, gaps;
};

const RealPair kRealPairs[] = {
    {"d1cih__.pdb", "d1crj__.pdb", 0.1694, 6.58, 108, 0},
    {"d1cih__.pdb", "d1m60a_.pdb", 1.2261, 5.99, 103, 0},
    {"d1lfma_.pdb", "d1m60a_.pdb", 1.2216, 5.99, 103, 0},
    {"d1cih_gaps.pdb", "d1lfma_.pdb", 0.6404, 5.6, 97, 0},
    {"1a5z_A_backbone.pdb", "1ldb_A_backbone.pdb", 1.3365, 7.44, 287, 22},
    {"1hyh_A_backbone.pdb", "1ldb_A_backbone.pdb", 1.4266, 7.54, 285, 15},
};

TEST(Ce, RealPairsRegression) {
  for (const RealPair& p : kRealPairs) {
    CeResult r = run_ce(trace(p.one), trace(p.two));
    // The expected values are given to four decimals, so the tolerance is half a unit of the last
    // one.
    EXPECT_NEAR(r.rmsd, p.rmsd, 5e-5) << p.one << " " << p.two;
    EXPECT_DOUBLE_EQ(r.z, p.z) << p.one << " " << p.two;
    EXPECT_EQ(r.pairs, p.pairs) << p.one << " " << p.two;
    EXPECT_EQ(r.gaps, p.gaps) << p.one << " " << p.two;
  }
}

TEST(Ce, RunningBestDynamicProgrammingChangesNoBit) {
  // The three pairs cover a plain case, a chain with absent residues, and longer chains whose
  // alignment has 22 gaps.
  for (const RealPair& p : {kRealPairs[1], kRealPairs[3], kRealPairs[4]}) {
    std::vector<XYZ> a = trace(p.one), b = trace(p.two);
    Stages fast = run_stages(a, b, dpAlign);
    Stages literal = run_stages(a, b, xref::dpAlign_rows);
    // Plain equality is intended for the floating-point values here and below: the two routines
    // must lead to the same bits, not just to close results.
    EXPECT_EQ(fast.z, literal.z);
    EXPECT_EQ(fast.one, literal.one) << p.one;
    EXPECT_EQ(fast.two, literal.two) << p.one;
    EXPECT_EQ(fast.realignment.rmsd, literal.realignment.rmsd) << p.one;
    EXPECT_EQ(fast.realignment.aligned_pairs, literal.realignment.aligned_pairs);
    EXPECT_EQ(fast.realignment.gap_count, literal.realignment.gap_count);
    EXPECT_EQ(fast.realignment.passes, literal.realignment.passes);
    // ...and the stages are ce_1.
    CeResult r = run_ce(a, b);
    EXPECT_EQ(r.z, fast.z);
    // ce_1 hands its RMSD out as a float, so the double from the stages is narrowed before the
    // comparison.
    EXPECT_EQ(r.rmsd, static_cast<float>(fast.realignment.rmsd));
    EXPECT_EQ(r.one, fast.one);
  }
}

// ---------------------------------------------------------------------------
// The search against the one-candidate-at-a-time reference: the same pool,
// bit for bit, also where fits tie (a chain against itself) and where the
// fits are cut short early (tight path cutoffs).

TEST(CeSearch, MatchesTheOneCandidateAtATimeSearch) {
  struct Case {
    const char* one;
    const char* two;
    int m;
    double afp_cutoff, path_cutoff;
  };
  const Case cases[] = {
      {"d1cih__.pdb", "d1crj__.pdb", 8, 3.0, 4.0},
      {"d1cih__.pdb", "d1cih__.pdb", 8, 3.0, 4.0},    // ties everywhere
      {"d1cih_gaps.pdb", "d1lfma_.pdb", 8, 3.0, 4.0}, // absent residues
      {"d1lfma_.pdb", "d1m60a_.pdb", 8, 3.0, 4.0},
      {"d1m60a_.pdb", "d1cih_gaps.pdb", 6, 3.0, 4.0},
      {"d1cih__.pdb", "d1m60a_.pdb", 8, 3.0, 0.5},    // most fits ruled out early
      {"d1cih__.pdb", "d1m60a_.pdb", 8, 6.0, 8.0},    // long paths, a full pool
      {"d1crj__.pdb", "1ldb_A_backbone.pdb", 8, 3.0, 4.0},
  };
  for (const Case& c : cases) {
    std::vector<XYZ> a = trace(c.one), b = trace(c.two);
    const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
    const std::string what = std::string(c.one) + " " + c.two + " m=" + std::to_string(c.m) + " " +
                             std::to_string(c.path_cutoff);
    CeSearch fast = ce_search(a.data(), b.data(), l1, l2, c.m, c.afp_cutoff, c.path_cutoff);
    xref::Search literal = xref::search(a.data(), b.data(), l1, l2, c.m, c.afp_cutoff, c.path_cutoff);
    // Without this, two searches that both did nothing would count as a match.
    EXPECT_GT(literal.candidates, 0) << what;
    expect_same_search(fast, literal, what);
  }
}

// The search stops when the counter exceeds the limit, at the very
// candidate that passes it: a limit equal to the total changes nothing, one
// less stops at the last candidate, and a stop inside a step keeps nothing
// of that step.
TEST(CeSearch, CandidateLimit) {
  EXPECT_EQ(kCandidateLimit, 50000000);
  std::vector<XYZ> a = trace("d1cih__.pdb"), b = trace("d1m60a_.pdb");
  const int l1 = static_cast<int>(a.size()), l2 = static_cast<int>(b.size());
  const CeSearch full = ce_search(a.data(), b.data(), l1, l2, 8, 3.0, 4.0);
  ASSERT_FALSE(full.stopped);
  const int64_t total = full.candidates;
  ASSERT_GT(total, 1000);
  // The limits lie at the total, just under it, in the middle of the search and at its very start,
  // so that stops fall at different points of a step.
  const int64_t limits[] = {total, total - 1, total / 2, total / 2 + 1, total / 3, 100, 1, 0};
  for (int64_t limit : limits) {
    CeSearch fast = ce_search(a.data(), b.data(), l1, l2, 8, 3.0, 4.0, limit);
    xref::Search literal = xref::search(a.data(), b.data(), l1, l2, 8, 3.0, 4.0, limit);
    const std::string what = "limit " + std::to_string(limit);
    EXPECT_EQ(fast.stopped, limit < total) << what;
    // The counter has already been raised when it is found to exceed the limit, so a stopped
    // search reports limit + 1.
    EXPECT_EQ(fast.candidates, limit < total ? limit + 1 : total) << what;
    expect_same_search(fast, literal, what);
  }
  // A limit of zero stops at the first candidate, before any path has been kept.
  const CeSearch none = ce_search(a.data(), b.data(), l1, l2, 8, 3.0, 4.0, 0);
  EXPECT_EQ(none.best_length, 0);
  EXPECT_EQ(none.filled, 0);
}

// ce_1 itself stops at 50,000,000 candidates.  With no path cutoff that a
// fit can meet, no path ever grows, every start is tried and each counts up
// to 61 candidates; fragments of 3 keep every fit short.
TEST(Ce, StopsAfterFiftyMillionCandidates) {
  // Fragments of 3 have 938 start positions per chain, so there are 938 * 938 = 879,844 starts. At
  // 61 candidates each at most, that is about 53.7 million, only a little over the limit;
  // noticeably shorter chains would finish without reaching it.
  const int n = 940;
  std::vector<XYZ> a(n), b(n);
  for (int k = 0; k < n; k++) {
    // The first chain is a regular helix, and the second swaps x and y, which makes it the mirror
    // image.
    a[k] = XYZ{2.3 * std::cos(1.7 * k), 2.3 * std::sin(1.7 * k), 1.5 * k};
    b[k] = XYZ{a[k].y, a[k].x, a[k].z};
  }
  std::vector<int> one(2 * n), two(2 * n);
  int length = -1, pairs = -1, gaps = -1;
  float rmsd = -1.0f;
  double t[12];
  char n1[] = "one", n2[] = "two";
  testing::internal::CaptureStdout();
  // The cutoff of 1e9 lets every fragment pair through, while no RMSD can be below the path cutoff
  // of -1.0, so candidates are counted but never accepted.
  double z = ce_1(n1, n2, a.data(), b.data(), n, n, one.data(), two.data(), length, 3, 1e9, -1.0,
                  t, 3, &pairs, &gaps, &rmsd);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(z, 0.0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(rmsd, -1.0f);
  const std::string header = "\n\nChain 1: one (Size=940) \nChain 2: two (Size=940)\n\nexited size=0 time=";
  EXPECT_EQ(out.substr(0, header.size()), header);
  const std::string tail = " comb=50000001\n";
  // Checked first, because the subtraction below would wrap around if the output were shorter than
  // the tail.
  ASSERT_GE(out.size(), header.size() + tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

}  // namespace
