// Production CE against the plain second implementation of
// tests/reference/ce_reference.h, bit for bit, on real chains. The pool of paths
// comes from the production search for both sides. XCHECK_CE_PAIRS may name
// extra files (absolute paths separated by blanks) for a wider sweep of all
// their ordered pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ce/ce_align.h"
#include "ce/cmp_util.h"
#include "tests/ce/ca_trace.h"
#include "tests/ce/same_search.h"
#include "tests/reference/ce_reference.h"
#include "tests/support/param_name.h"

namespace {

const std::string kData = std::string(KESTREL_TEST_DATA) + "/pdb/";

// Stricter than ==, which treats 0.0 and -0.0 as equal, and it lets a NaN match itself when the
// bits agree.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// %a prints the exact binary value, so two numbers that differ in the last bit also look different
// in a failure message.
std::string hex(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// Returns whether a path was found (and the refinement compared).
bool compare_traces(std::vector<XYZ> ca1, std::vector<XYZ> ca2) {
  int len1 = (int)ca1.size(), len2 = (int)ca2.size();

  CeSearch search = ce_search(ca1.data(), ca2.data(), len1, len2, 8, 3.0, 4.0);
  expect_same_search(search, xref::search(ca1.data(), ca2.data(), len1, len2, 8, 3.0, 4.0), "");
  // Room for the longest alignment, in which no residue is paired. The -7 here and the -1 values
  // below are not valid results, so an output left unset shows up as a mismatch.
  std::vector<int> al1(len1 + len2, -7), al2(len1 + len2, -7);
  int alen = -1, pairs = -1, gaps = -1;
  float rmsd = -1;
  double transform[12] = {};
  // Window length and cutoffs repeat those of the search above. They must stay equal, or the
  // results would not belong to the pool handed to the reference below.
  double z = ce_1(const_cast<char*>("a"), const_cast<char*>("b"), ca1.data(), ca2.data(), len1,
                  len2, al1.data(), al2.data(), alen, 8, 3.0, 4.0, transform, 0, &pairs, &gaps,
                  &rmsd);
  // A path enters the record when a second fragment joins it, so best_length is 0 or at least 2.
  // With 0 there is nothing to refine, and the outputs must say so.
  if (search.best_length == 0) {
    EXPECT_EQ(alen, 0);
    EXPECT_EQ(z, 0.0);
    return false;
  }
  // The reference refines production's own pool. A fault in the search is therefore reported by
  // the comparison above and does not carry over as a difference between the two refinements.
  std::vector<xref::PoolPath> pool(search.pool.size());
  for (size_t k = 0; k < pool.size(); k++) {
    pool[k].length = search.pool[k].length;
    pool[k].score = search.pool[k].score;
    pool[k].s1 = search.pool[k].starts1;
    pool[k].s2 = search.pool[k].starts2;
  }
  xref::Result ref = xref::refine(ca1.data(), ca2.data(), len1, len2, 8, pool, search.filled,
                                  search.best_length);

  double scratch[12];
  EXPECT_EQ(ce_select_path(search, ca1.data(), ca2.data(), 8, scratch), ref.selected);
  EXPECT_TRUE(same(z, ref.z)) << hex(z) << " vs " << hex(ref.z);
  EXPECT_TRUE(same(rmsd, ref.rmsd)) << hex(rmsd) << " vs " << hex(ref.rmsd);
  EXPECT_EQ(pairs, ref.aligned_pairs);
  EXPECT_EQ(gaps, ref.gap_count);
  EXPECT_EQ(alen, ref.alignment_length);
  // Stops at the first difference, since one shifted gap would otherwise report nearly all later
  // positions. The bound covers lengths that already disagree.
  for (int k = 0; k < alen && k < ref.alignment_length; k++)
    if (al1[k] != ref.al1[k] || al2[k] != ref.al2[k]) {
      ADD_FAILURE() << "alignment differs at position " << k;
      break;
    }
  for (int k = 0; k < 12; k++)
    EXPECT_TRUE(same(transform[k], ref.transform[k]))
        << "transform " << k << ": " << hex(transform[k]) << " vs " << hex(ref.transform[k]);
  return true;
}

bool compare_pair(const std::string& f1, const std::string& f2) {
  SCOPED_TRACE(f1 + " vs " + f2);
  return compare_traces(read_ca_trace(f1), read_ca_trace(f2));
}

// The search stopped by the candidate counter leaves the same pool.
TEST(CeCrossCheck, CandidateLimit) {
  std::vector<XYZ> a = read_ca_trace(kData + "d1cih__.pdb"), b = read_ca_trace(kData + "d1lfma_.pdb");
  int len1 = (int)a.size(), len2 = (int)b.size();
  // 0 stops at the first candidate, before a path can be extended; the larger limits cut the
  // search at later points, some possibly in the middle of a path.
  for (long long limit : {0LL, 1LL, 7LL, 100LL, 1000LL, 20000LL}) {
    SCOPED_TRACE(limit);
    CeSearch p = ce_search(a.data(), b.data(), len1, len2, 8, 3.0, 4.0, limit);
    expect_same_search(p, xref::search(a.data(), b.data(), len1, len2, 8, 3.0, 4.0, limit), "");
  }
}

// Chains too short for a path, or for more than a few AFPs, on both sides.
TEST(CeCrossCheck, ShortChains) {
  std::vector<XYZ> full = read_ca_trace(kData + "d1cih__.pdb");
  // 5 is shorter than the window of 8, so there are no fragments; 8 allows one start and 9 allows
  // two. 17 is the shortest length that can hold a second fragment, because the next start, 0 + 8,
  // must lie strictly below 17 - 8 = 9.
  for (int len : {5, 8, 9, 17, 30}) {
    std::vector<XYZ> part(full.begin() + 10, full.begin() + 10 + len);
    SCOPED_TRACE(len);
    // Both orders are run because the two chains are not treated alike: on equal fits, a gap in
    // chain 1 is tried before the same gap in chain 2.
    compare_traces(part, full);
    compare_traces(full, part);
  }
}

TEST(CeCrossCheck, StatisticsTables) {
  std::vector<double> z2p = xref::table_z_to_p(), p2z = xref::table_p_to_z();
  for (int k = 0; k < 150; k++) {
    EXPECT_TRUE(same(tableZtoP[k], z2p[k])) << k << ": " << tableZtoP[k] << " vs " << z2p[k];
    EXPECT_TRUE(same(tablePtoZ[k], p2z[k])) << k << ": " << tablePtoZ[k] << " vs " << p2z[k];
  }
}

TEST(CeCrossCheck, ZScoreGrid) {
  for (int m : {5, 6, 8})
    for (int n = 0; n <= 40; n++)
      for (int gi = 0; gi <= 60; gi++)
        for (int xi = 0; xi <= 80; xi++) {
          int g = gi * 10;
          // Computed afresh from the integer, so rounding does not build up over the 81 steps from
          // 0 to 8.
          double x = xi * 0.1;
          double a = zStrAlign(m, n, x, g), b = xref::zStrAlign(m, n, x, g);
          ASSERT_TRUE(same(a, b)) << m << " " << n << " " << x << " " << g << ": " << a << " vs "
                                  << b;
        }
}

TEST(CeCrossCheck, CubicRoots) {
  const double cases[][4] = {{-6, 11, -6, 1}, {0, 0, 0, -1}, {1, -3, 3, -1},  {2, 0, 0, 1},
                             {-1, 0, 1, 0.5}, {5e3, -2e2, 3, -1}, {0.25, -1, 1, 0}};
  for (const auto& c0 : cases) {
    // The coefficient of x^3 comes last; with 0 there the polynomial is not a cubic, so that row
    // is passed over.
    if (c0[3] == 0) continue;
    double c[4] = {c0[0], c0[1], c0[2], c0[3]}, r[3] = {}, q[3] = {};
    int n = cubic_roots(c, r), nq = xref::cubic_roots(c0, q);
    ASSERT_EQ(n, nq);
    for (int k = 0; k < n; k++) EXPECT_TRUE(same(r[k], q[k])) << hex(r[k]) << " vs " << hex(q[k]);
  }
}

// Kabsch, calc_rmsd and rot_mol on every window of 8 .. 60 residues of two
// real chains.
TEST(CeCrossCheck, GeometryOnRealWindows) {
  std::vector<XYZ> a = read_ca_trace(kData + "d1cih__.pdb"), b = read_ca_trace(kData + "d1crj__.pdb");
  int n = (int)std::min(a.size(), b.size());
  // Residue s + k of one chain is paired with the same index in the other, without an alignment,
  // so poor fits are exercised as well as good ones. Starts advance by 3.
  for (int w : {8, 16, 33, 60})
    for (int s = 0; s + w <= n; s += 3) {
      double t1[12], t2[12];
      double r1 = kabsch(a.data() + s, b.data() + s, w, t1);
      double r2 = xref::kabsch(a.data() + s, b.data() + s, w, t2);
      ASSERT_TRUE(same(r1, r2)) << w << " " << s << ": " << hex(r1) << " vs " << hex(r2);
      // Settled before the transforms are used: from here on both sides work with identical bits,
      // so a later difference belongs to calc_rmsd or rot_mol.
      for (int k = 0; k < 12; k++) ASSERT_TRUE(same(t1[k], t2[k])) << w << " " << s << " " << k;
      double c1 = calc_rmsd(a.data() + s, b.data() + s, w, t1);
      double c2 = xref::calc_rmsd(a.data() + s, b.data() + s, w, t2);
      ASSERT_TRUE(same(c1, c2));
      std::vector<XYZ> o1(w), o2(w);
      rot_mol(b.data() + s, o1.data(), w, t1);
      xref::rot_mol(b.data() + s, o2.data(), w, t2);
      for (int k = 0; k < w; k++)
        ASSERT_TRUE(same(o1[k].x, o2[k].x) && same(o1[k].y, o2[k].y) && same(o1[k].z, o2[k].z));
    }
}

TEST(CeCrossCheck, DynamicProgrammingOnRealChains) {
  std::vector<XYZ> a = read_ca_trace(kData + "d1cih__.pdb"), b = read_ca_trace(kData + "d1lfma_.pdb");
  int R = (int)a.size(), C = (int)b.size();
  for (double cutoff : {2.5, 4.0, 8.0}) {
    std::vector<std::vector<double>> m1(R, std::vector<double>(C));
    for (int i = 0; i < R; i++)
      for (int j = 0; j < C; j++) {
        double dx = a[i].x - b[j].x, dy = a[i].y - b[j].y, dz = a[i].z - b[j].z;
        // The chains are not superposed first. A cell is positive when the two residues are closer
        // than ten times the cutoff, for instance 25 for a cutoff of 2.5, so the three cutoffs
        // give different shares of negative cells.
        m1[i][j] = cutoff - std::sqrt(dx * dx + dy * dy + dz * dz) * 0.1;
      }
    // The copy has to come before the first call, because the fill overwrites m1 through rows.
    std::vector<std::vector<double>> m2 = m1;
    std::vector<double*> rows(R);
    for (int i = 0; i < R; i++) rows[i] = m1[i].data();
    std::vector<int> p1(R + C), p2(R + C), q1, q2;
    int lp = 0, lq = 0;
    double sp = dpAlign(rows.data(), R, C, p1.data(), p2.data(), lp, 5.0, 0.5, 0, 0);
    double sq = xref::dpAlign(m2, R, C, q1, q2, lq, 5.0, 0.5);
    ASSERT_TRUE(same(sp, sq)) << hex(sp) << " vs " << hex(sq);
    ASSERT_EQ(lp, lq);
    for (int k = 0; k < lp; k++) {
      ASSERT_EQ(p1[k], q1[k]);
      ASSERT_EQ(p2[k], q2[k]);
    }
    // Compares the filled matrices too, which catches a wrong cell that the traced path happens to
    // miss.
    for (int i = 0; i < R; i++)
      for (int j = 0; j < C; j++) ASSERT_TRUE(same(m1[i][j], m2[i][j]));
  }
}

struct PairCase {
  const char* a;
  const char* b;
};

class CeCrossCheckPairs : public ::testing::TestWithParam<PairCase> {};

// Requires that a path was found. Otherwise a pair could pass through the early return without its
// refinement having been compared.
TEST_P(CeCrossCheckPairs, WholePipelineMatches) {
  EXPECT_TRUE(compare_pair(kData + GetParam().a, kData + GetParam().b));
}

// The last pair sets a chain against itself. The names built below must be unique and may hold
// only letters, digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(RealChains, CeCrossCheckPairs,
                         ::testing::Values(PairCase{"d1cih__.pdb", "d1crj__.pdb"},
                                           PairCase{"d1cih_gaps.pdb", "d1lfma_.pdb"},
                                           PairCase{"d1lfma_.pdb", "d1m60a_.pdb"},
                                           PairCase{"d1cih__.pdb", "d1cih__.pdb"}),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           return support::param_name(info.param.a) + "_vs_" +
                                  support::param_name(info.param.b);
                         });

TEST(CeCrossCheck, ExtraFilesFromEnvironment) {
  const char* list = std::getenv("XCHECK_CE_PAIRS");
  if (!list) GTEST_SKIP() << "XCHECK_CE_PAIRS not set";
  std::istringstream in(list);
  std::vector<std::string> files;
  // Splits on whitespace, so a path containing a blank would come apart into two names.
  for (std::string f; in >> f;) files.push_back(f);
  // XCHECK_CE_QUERY restricts the first file of each pair, to split a sweep.
  const char* query = std::getenv("XCHECK_CE_QUERY");
  int refined = 0, pairs = 0;
  // Visits both orders of a pair and leaves out a file against itself. The query must match a
  // listed path character for character; if it matches none, no pair is compared.
  for (size_t i = 0; i < files.size(); i++)
    for (size_t j = 0; j < files.size(); j++)
      if (i != j && (!query || files[i] == query)) {
        pairs++;
        if (compare_pair(files[i], files[j])) refined++;
      }
  std::printf("%d ordered pairs, %d with a path\n", pairs, refined);
}

}  // namespace
