// Compares the module's final scoring, superposition searches and rotation fit
// bit for bit with the plain second implementation in xcheck_reference.h, on
// real CA traces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/tmalign/xcheck_align_reference.h"
#include "tests/tmalign/xcheck_reference.h"
#include "tmalign/tm_internal.h"
#include "tmalign/tmalign.h"

namespace {

// The buffers have full capacity whatever the length, because the tests copy kTmMaxResidues
// triplets out of coords. Entries not filled by the reader stay zero.
struct Trace {
  std::vector<float> coords = std::vector<float>(3 * kTmMaxResidues);
  std::vector<char> names = std::vector<char>(3 * kTmMaxResidues);
  std::vector<int> numbers = std::vector<int>(kTmMaxResidues);
  int length = 0;
};

Trace read_trace(const std::string& file, int cut) {
  Trace t;
  std::string path = std::string(KESTREL_TEST_DATA) + "/pdb/" + file;
  t.length = tmalign_read_pdb_structure(path.c_str(), t.coords.data(), t.names.data(),
                                        t.numbers.data());
  // A cut only lowers the length; the residues after it stay in the buffers. Zero, or a cut beyond
  // the end, keeps the whole chain.
  if (cut > 0 && cut < t.length) t.length = cut;
  return t;
}

// Comparing bit patterns is stricter than ==: it tells 0 from -0, and it lets a NaN equal a NaN
// with the same bits.
uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}
uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

struct PairCase {
  const char* file1;
  const char* file2;
  int cut1;  // keep only the first cut residues when above 0
  int cut2;
};

const PairCase kPairs[] = {
    {"1zaa1.pdb", "1ard.pdb", 0, 0},
    {"d1cih__.pdb", "d1crj__.pdb", 0, 0},
    {"d1crj__.pdb", "1zaa1.pdb", 0, 0},
    {"1a5z_A.pdb", "1ldn_A.pdb", 0, 0},
    // Chains too short for the seed lengths and the fragment routines.
    {"1zaa1.pdb", "1ard.pdb", 4, 0},
    {"1zaa1.pdb", "1ard.pdb", 0, 3},
    {"1zaa1.pdb", "1ard.pdb", 7, 0},
};

class XcheckPair : public ::testing::TestWithParam<PairCase> {};

// Runs the whole module once, then checks from the outside in: scales, final scores, the fit alone
// and each search alone. A failure in an early group can thus be traced to the later one that
// fails with it.
TEST_P(XcheckPair, FinalScoresMatchPlainImplementation) {
  Trace a = read_trace(GetParam().file1, GetParam().cut1);
  Trace b = read_trace(GetParam().file2, GetParam().cut2);
  ASSERT_GE(a.length, 3);
  ASSERT_GE(b.length, 3);
  auto bb = std::make_unique<Backbone>();
  // Chain 2 starts at a fixed offset of kTmMaxResidues triplets, not straight after the last
  // residue of chain 1.
  std::memcpy(bb->xyz, a.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  std::memcpy(bb->xyz + 3 * kTmMaxResidues, b.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  ClientToMasterTransferBlock res{};
  // The output is captured so that the exact text printed by the module is checked too.
  testing::internal::CaptureStdout();
  main_process(a.names.data(), b.names.data(), &res, bb.get(), a.numbers.data(),
               b.numbers.data(), a.length, b.length);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "do alignment\n");

  // These globals are read after main_process and before the search loop below, which assigns d8_
  // itself.
  xref::Scales sc = xref::scales(a.length, b.length);
  EXPECT_EQ(bits(tmalign::d8_), bits(sc.d8));
  EXPECT_EQ(bits(tmalign::d0_.d0), bits(sc.d0));
  EXPECT_EQ(bits(tmalign::d0_.anseq), bits(sc.anseq));
  EXPECT_EQ(bits(tmalign::d00_.d00), bits(sc.d00));
  EXPECT_EQ(bits(tmalign::d00_.d002), bits(sc.d002));

  // Scores the module's own alignment, so a difference here comes from the scoring and not from a
  // different choice of pairs.
  xref::Final f = xref::final_scores(tmalign::alignrst_, a.length, b.length, a.coords.data(),
                                     b.coords.data(), a.names.data(), b.names.data());
  EXPECT_EQ(res.length1, a.length);
  EXPECT_EQ(res.length2, b.length);
  EXPECT_EQ(res.aligned_count, f.aligned);
  EXPECT_EQ(res.identical_count, f.identical);
  EXPECT_EQ(bits(res.identity), bits(f.identity));
  EXPECT_EQ(bits(res.rmsd), bits(f.rmsd)) << res.rmsd << " vs " << f.rmsd;
  EXPECT_EQ(bits(res.tm1), bits(f.tm1)) << res.tm1 << " vs " << f.tm1;
  EXPECT_EQ(bits(res.tm2), bits(f.tm2)) << res.tm2 << " vs " << f.tm2;

  // The three searches and the fit on the pairs of the final alignment.
  std::vector<float> x1, y1, z1, x2, y2, z2;
  // Gathers pairs by the same rule as final_scores, but without its distance filter, so the
  // searches below see every aligned pair.
  for (int j = 1; j <= b.length; j++) {
    int i = tmalign::alignrst_[j];
    if (i <= 0) continue;
    x1.push_back(a.coords[3 * (i - 1)]);
    y1.push_back(a.coords[3 * (i - 1) + 1]);
    z1.push_back(a.coords[3 * (i - 1) + 2]);
    x2.push_back(b.coords[3 * (j - 1)]);
    y2.push_back(b.coords[3 * (j - 1) + 1]);
    z2.push_back(b.coords[3 * (j - 1) + 2]);
  }
  int n = static_cast<int>(x1.size());
  ASSERT_GT(n, 0);

  // The same points in two layouts, flat for the reference and rows of three for the module.
  // Widening float to double is exact, so both fits start from identical values.
  std::vector<double> px(3 * n), py(3 * n);
  auto rx = std::make_unique<double[][3]>(n);
  auto ry = std::make_unique<double[][3]>(n);
  for (int k = 0; k < n; k++) {
    px[3 * k] = rx[k][0] = x1[k];
    px[3 * k + 1] = rx[k][1] = y1[k];
    px[3 * k + 2] = rx[k][2] = z1[k];
    py[3 * k] = ry[k][0] = x2[k];
    py[3 * k + 1] = ry[k][1] = y2[k];
    py[3 * k + 2] = ry[k][2] = z2[k];
  }
  // Small counts reach the special branches: one point has no rotation, two are collinear and
  // three lie in a plane. The larger counts take the general path.
  for (int m : {1, 2, 3, n / 2, n}) {
    double rms1, u1[3][3], t1[3], rms2, u2[3][3], t2[3];
    int ier1, ier2;
    tmalign::u3b_(rx.get(), ry.get(), m, &rms1, u1, t1, &ier1);
    xref::u3b(px, py, m, &rms2, u2, t2, &ier2);
    EXPECT_EQ(ier1, ier2) << m;
    EXPECT_EQ(bits(rms1), bits(rms2)) << m;
    for (int r = 0; r < 3; r++) {
      EXPECT_EQ(bits(t1[r]), bits(t2[r])) << m;
      for (int c = 0; c < 3; c++) EXPECT_EQ(bits(u1[r][c]), bits(u2[r][c])) << m;
    }
  }

  const xref::Variant variants[] = {xref::Variant::kSearch8, xref::Variant::kExhaustive8,
                                    xref::Variant::kExhaustive};
  // The branches below must follow the order of variants, since v picks the module's function in
  // one and the reference's rules in the other.
  for (int v = 0; v < 3; v++) {
    // Both sides overwrite list 1 with its superposition, so each variant and each side gets its
    // own fresh copy.
    std::vector<float> ax = x1, ay = y1, az = z1, bx = x1, by = y1, bz = z1;
    float tm = 0, rcomm = 0;
    int lcomm = 0;
    // The module's searches have no parameter for d0min or d8, so both are set through its globals
    // to the values that the reference receives as arguments.
    tmalign::d0min_ = sc.d0min;
    tmalign::d8_ = sc.d8;
    if (v == 0)
      tmalign::tmscore8_search__(sc.d0, n, ax.data(), ay.data(), az.data(), n, x2.data(),
                                 y2.data(), z2.data(), &tm, &rcomm, &lcomm);
    else if (v == 1)
      tmalign::tmscore8_(sc.d0, n, ax.data(), ay.data(), az.data(), n, x2.data(), y2.data(),
                         z2.data(), &tm, &rcomm, &lcomm);
    else
      tmalign::tmscore_(sc.d0, n, ax.data(), ay.data(), az.data(), n, x2.data(), y2.data(),
                        z2.data(), &tm, &rcomm, &lcomm);
    xref::SearchResult r = xref::tmscore_search(variants[v], sc.d0, n, bx, by, bz, n, x2, y2, z2,
                                                sc.d0min, sc.d8);
    EXPECT_EQ(bits(tm), bits(r.tm)) << v;
    EXPECT_EQ(bits(rcomm), bits(r.rmsd)) << v;
    EXPECT_EQ(lcomm, r.count) << v;
    for (int k = 0; k < n; k++) {
      // ASSERT stops at the first differing coordinate; one different rotation would otherwise
      // report nearly every residue.
      ASSERT_EQ(bits(ax[k]), bits(bx[k])) << v << " " << k;
      ASSERT_EQ(bits(ay[k]), bits(by[k])) << v << " " << k;
      ASSERT_EQ(bits(az[k]), bits(bz[k])) << v << " " << k;
    }
  }
}

// Compares the alignment itself, which the test above takes from the module as given.
TEST_P(XcheckPair, BestAlignmentMatchesPlainIteration) {
  Trace a = read_trace(GetParam().file1, GetParam().cut1);
  Trace b = read_trace(GetParam().file2, GetParam().cut2);
  auto bb = std::make_unique<Backbone>();
  std::memcpy(bb->xyz, a.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  std::memcpy(bb->xyz + 3 * kTmMaxResidues, b.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  ClientToMasterTransferBlock res{};
  testing::internal::CaptureStdout();
  main_process(a.names.data(), b.names.data(), &res, bb.get(), a.numbers.data(),
               b.numbers.data(), a.length, b.length);
  testing::internal::GetCapturedStdout();
  // Copied out before the reference runs, so the comparison uses what main_process left behind.
  // Element 0 is skipped because residues count from 1.
  std::vector<int> prod(tmalign::alignrst_ + 1, tmalign::alignrst_ + b.length + 1);
  const float prod_best = tmalign::tm_.tmmax;

  // Gets the same backbone block and only d0min from the plain scales. Both the best score and
  // every residue of the alignment have to agree.
  xref::AlignRun run = xref::tm_align(bb.get(), xref::scales(a.length, b.length).d0min);
  EXPECT_EQ(bits(run.tmmax), bits(prod_best)) << run.tmmax << " vs " << prod_best;
  std::vector<int> mine(run.best.begin() + 1, run.best.begin() + b.length + 1);
  EXPECT_EQ(mine, prod);
}

// Four cases use the same two files, and test names within a suite must be unique, so the cuts
// become part of the name: _first4, _second3 and _first7 beside the uncut one.
INSTANTIATE_TEST_SUITE_P(RealPairs, XcheckPair, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase>& info) {
                           const PairCase& c = info.param;
                           std::string name = support::param_name(c.file1) + "_vs_" +
                                              support::param_name(c.file2);
                           if (c.cut1 > 0) name += "_first" + std::to_string(c.cut1);
                           if (c.cut2 > 0) name += "_second" + std::to_string(c.cut2);
                           return name;
                         });

}  // namespace
