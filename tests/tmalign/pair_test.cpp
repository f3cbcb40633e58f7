/*
 * Checks the comparison of two structures from end to end, through the calls in tmalign.h. A Slot
 * holds one structure, read from a file by load or built by helix; compare copies two of them into
 * a fresh Backbone, runs main_process and returns the result block with the captured standard
 * output. The tests cover self-comparison, fixed figures of real pairs, independence from earlier
 * calls, and input that is too short, too large or not finite.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tmalign/tmalign.h"

namespace {

// Zero-filled to full capacity, so a test can change length or coordinates without resizing
// anything.
struct Slot {
  int length = 0;
  std::vector<float> coords = std::vector<float>(3 * kTmMaxResidues, 0.f);
  std::vector<char> names = std::vector<char>(3 * kTmMaxResidues, 0);
  std::vector<int> numbers = std::vector<int>(kTmMaxResidues, 0);
};

Slot load(const std::string& file) {
  Slot s;
  const std::string path = std::string(KESTREL_TEST_DATA) + "/pdb/" + file;
  s.length = tmalign_read_pdb_structure(path.c_str(), s.coords.data(), s.names.data(), s.numbers.data());
  EXPECT_GT(s.length, 0) << file;
  return s;
}

struct Outcome {
  ClientToMasterTransferBlock r;
  std::string out;
};

// The structures are taken by value because main_process gets pointers that are not const; the
// caller's copies stay as they were and can be used again.
Outcome compare(Slot a, Slot b) {
  auto backbone = std::make_unique<Backbone>();
  std::memcpy(backbone->xyz, a.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  // Chain 2 starts at the fixed offset of kTmMaxResidues residues, whatever the length of chain 1.
  std::memcpy(backbone->xyz + 3 * kTmMaxResidues, b.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  Outcome o{};
  ::testing::internal::CaptureStdout();
  main_process(a.names.data(), b.names.data(), &o.r, backbone.get(), a.numbers.data(), b.numbers.data(),
               a.length, b.length);
  o.out = ::testing::internal::GetCapturedStdout();
  return o;
}

std::string two(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

TEST(PairComparison, StructureAgainstItself) {
  for (const char* file : {"1ard.pdb", "d1cih__.pdb", "1zaa1.pdb"}) {
    const Slot s = load(file);
    const Outcome o = compare(s, s);
    EXPECT_EQ(o.out, "do alignment\n");
    EXPECT_NEAR(o.r.tm1, 1.f, 1e-5) << file;
    EXPECT_NEAR(o.r.tm2, 1.f, 1e-5) << file;
    EXPECT_NEAR(o.r.rmsd, 0.f, 1e-3) << file;
    // The printed form is stricter than the tolerance above: a tiny negative value would be within
    // 1e-3 but print as -0.00.
    EXPECT_EQ(two(o.r.rmsd), "0.00");
    EXPECT_EQ(o.r.aligned_count, s.length);
    EXPECT_EQ(o.r.identical_count, s.length);
    EXPECT_FLOAT_EQ(o.r.identity, 1.f);
    EXPECT_EQ(o.r.length1, s.length);
    EXPECT_EQ(o.r.length2, s.length);
  }
}

// Here kept is the expected aligned_count. Each TM-score goes with the chain of the same number,
// so the first two rows, one pair in both orders, have tm1 and tm2 swapped while the other figures
// stay equal.
struct Regression {
  const char* a;
  const char* b;
  int len1, len2, kept, identical;
  float rmsd, tm1, tm2;
};

// Figures of real pairs; they must not drift.
const Regression kPairs[] = {
    {"1a5z_A.pdb", "1ldn_A.pdb", 312, 316, 306, 123, 2.101, 0.9220, 0.9108},
    {"1ldn_A.pdb", "1a5z_A.pdb", 316, 312, 306, 123, 2.101, 0.9108, 0.9220},
    {"1ard.pdb", "1zaa1.pdb", 29, 31, 27, 13, 1.636, 0.6146, 0.6053},
    {"d1cih__.pdb", "d1crj__.pdb", 108, 108, 108, 104, 0.1694, 0.9980, 0.9980},
};

TEST(PairComparison, RealPairs) {
  for (const auto& p : kPairs) {
    const Outcome o = compare(load(p.a), load(p.b));
    SCOPED_TRACE(std::string(p.a) + " " + p.b);
    EXPECT_EQ(o.r.length1, p.len1);
    EXPECT_EQ(o.r.length2, p.len2);
    EXPECT_EQ(o.r.aligned_count, p.kept);
    EXPECT_EQ(o.r.identical_count, p.identical);
    EXPECT_NEAR(o.r.rmsd, p.rmsd, 1e-3);
    EXPECT_NEAR(o.r.tm1, p.tm1, 1e-4);
    EXPECT_NEAR(o.r.tm2, p.tm2, 1e-4);
    EXPECT_EQ(two(o.r.rmsd), two(p.rmsd));
    EXPECT_EQ(two(o.r.tm1), two(p.tm1));
    EXPECT_EQ(two(o.r.tm2), two(p.tm2));
    // Identity is a share of the aligned pairs, not of a chain length: 123 / 306 is about 0.402
    // for the first pair.
    EXPECT_FLOAT_EQ(o.r.identity, static_cast<float>(p.identical) / p.kept);
  }
}

TEST(PairComparison, EarlierPairsLeaveNoTrace) {
  const Slot a = load("1ard.pdb"), b = load("1zaa1.pdb"), c = load("d1cih__.pdb");
  const Outcome first = compare(a, b);
  // The pair in between has a longer first chain, so it can leave values in shared arrays beyond
  // the ends of the short chains compared again next.
  compare(c, a);
  const Outcome again = compare(a, b);
  // Compares the whole block byte for byte, so even a difference in the last bit of a score fails.
  EXPECT_EQ(std::memcmp(&first.r, &again.r, sizeof first.r), 0);
}

// Below three residues there is nothing to score. The coordinates stay those of a real chain, so
// the length alone decides, and it is reported back unchanged even when it is negative.
TEST(PairComparison, TooShortStructuresGiveZeroScores) {
  const Slot real = load("1ard.pdb");
  for (int short_len : {2, 1, 0, -2}) {
    for (bool first : {true, false}) {
      Slot tiny = real;
      tiny.length = short_len;
      const Outcome o = first ? compare(tiny, real) : compare(real, tiny);
      EXPECT_EQ(o.out, "do alignment\n");
      EXPECT_EQ(o.r.aligned_count, 0);
      EXPECT_EQ(o.r.length1, first ? short_len : real.length);
      EXPECT_EQ(o.r.length2, first ? real.length : short_len);
      EXPECT_EQ(o.r.rmsd, 0.f);
      EXPECT_EQ(o.r.tm1, 0.f);
      EXPECT_EQ(o.r.tm2, 0.f);
      EXPECT_EQ(o.r.identity, 0.f);
      EXPECT_EQ(o.r.identical_count, 0);
    }
  }
}

// From three residues on a comparison is made. The exact scores are left open; they only have to
// be numbers in range, with 1.0001 leaving room for rounding.
TEST(PairComparison, SmallestComparableChains) {
  const Slot real = load("1ard.pdb");
  for (int len : {3, 4, 5}) {
    Slot small = real;
    small.length = len;
    const Outcome o = compare(small, real);
    EXPECT_FALSE(std::isnan(o.r.rmsd)) << len;
    EXPECT_FALSE(std::isnan(o.r.tm1)) << len;
    EXPECT_GE(o.r.tm1, 0.f) << len;
    EXPECT_LE(o.r.tm1, 1.0001f) << len;
    EXPECT_LE(o.r.aligned_count, len);
  }
}

TEST(PairComparison, VeryLargeStructuresEndTheCall) {
  // Geometry of a real chain blown up a thousand and a million times.
  for (float scale : {1e3f, 1e6f}) {
    Slot big = load("1zaa1.pdb");
    for (int k = 0; k < 3 * big.length; ++k) big.coords[k] *= scale;
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = compare(big, load("1ard.pdb"));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time limit catches a search that keeps widening its distance limits to reach residues
    // this far apart.
    EXPECT_LT(secs, 20.0) << scale;
    EXPECT_FALSE(std::isnan(o.r.tm1)) << scale;
    EXPECT_FALSE(std::isnan(o.r.rmsd)) << scale;
    EXPECT_LT(o.r.tm1, 0.2f) << scale;
  }
}

TEST(PairComparison, UnusableCoordinatesEndTheCall) {
  const Slot real = load("1zaa1.pdb");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float value;
    int every;  // poison every k-th coordinate
  };
  // The steps 4, 5 and 7 are not multiples of 3, so the bad values fall on x, y and z in turn. The
  // step 3 hits x alone and puts the whole chain into one distant plane.
  const Case cases[] = {{"some nan", nan, 7},  {"all nan", nan, 1},    {"some inf", inf, 5},
                        {"all inf", inf, 1},   {"huge", 1e30f, 1},     {"some huge", 3e5f, 4},
                        {"far", 2e4f, 3}};
  for (const auto& c : cases) {
    Slot bad = real;
    for (int k = 0; k < 3 * bad.length; k += c.every) bad.coords[k] = c.value;
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = compare(bad, real);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.out, "do alignment\n") << c.what;
    EXPECT_LT(secs, 20.0) << c.what;
    // No score is checked, since none is meaningful here; the call must end in time, print its
    // line and keep the count within the chain.
    EXPECT_LE(o.r.aligned_count, real.length) << c.what;
  }
}

// An ideal helix of n residues.
Slot helix(int n) {
  Slot s;
  s.length = n;
  // Each residue turns by 1.745 radians, about 100 degrees, and rises 1.5, the usual shape of an
  // alpha helix with 3.6 residues per turn.
  for (int i = 0; i < n; ++i) {
    s.coords[3 * i] = 2.3f * std::cos(1.745f * static_cast<float>(i));
    s.coords[3 * i + 1] = 2.3f * std::sin(1.745f * static_cast<float>(i));
    s.coords[3 * i + 2] = 1.5f * static_cast<float>(i);
    std::memcpy(&s.names[3 * i], "ALA", 3);
    s.numbers[i] = i + 1;
  }
  return s;
}

// Chain 1 fills its arrays to the last slot. All 30 residues of chain 2 find a match, so tm2 is 1,
// while tm1 is the same sum divided by the full length of chain 1.
TEST(PairComparison, LongestChainsFit) {
  const Outcome o = compare(helix(kTmMaxResidues), helix(30));
  EXPECT_EQ(o.r.length1, kTmMaxResidues);
  EXPECT_EQ(o.r.aligned_count, 30);
  EXPECT_NEAR(o.r.tm2, 1.f, 1e-3);
  EXPECT_NEAR(o.r.tm1, 30.f / kTmMaxResidues, 1e-3);
  EXPECT_NEAR(o.r.rmsd, 0.f, 1e-2);
}

}  // namespace
