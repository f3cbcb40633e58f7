// The final alignment read back after main_process agrees with the figures
// main_process reported for the same pair.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tmalign/report.h"
#include "tmalign/tmalign.h"

namespace {

// Buffers have full capacity and start as zeros, because the test copies the whole coordinate
// array into the backbone, including the part past length.
struct Structure {
  int length = 0;
  std::vector<float> coords = std::vector<float>(3 * kTmMaxResidues, 0.f);
  std::vector<char> names = std::vector<char>(3 * kTmMaxResidues, 0);
  std::vector<int> numbers = std::vector<int>(kTmMaxResidues, 0);
};

Structure read_structure(const std::string& file) {
  Structure s;
  const std::string path = std::string(KESTREL_TEST_DATA) + "/pdb/" + file;
  s.length = tmalign_read_pdb_structure(path.c_str(), s.coords.data(), s.names.data(), s.numbers.data());
  EXPECT_GT(s.length, 0) << file;
  return s;
}

struct Case {
  const char* file1;
  const char* file2;
};

class FinalAlignment : public testing::TestWithParam<Case> {};

// Recomputes the identity count, the pair distances and the RMSD from the input coordinates and
// the returned transform, so the final alignment and the transfer block are checked against
// independent arithmetic.
TEST_P(FinalAlignment, MatchesTheReportedCountsAndRmsd) {
  Structure a = read_structure(GetParam().file1), b = read_structure(GetParam().file2);
  auto backbone = std::make_unique<Backbone>();
  std::memcpy(backbone->xyz, a.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  // The second structure starts at a fixed offset of 3 * kTmMaxResidues, whatever the length of
  // the first.
  std::memcpy(backbone->xyz + 3 * kTmMaxResidues, b.coords.data(), sizeof(float) * 3 * kTmMaxResidues);
  ClientToMasterTransferBlock block{};
  testing::internal::CaptureStdout();
  main_process(a.names.data(), b.names.data(), &block, backbone.get(), a.numbers.data(),
               b.numbers.data(), a.length, b.length);
  testing::internal::GetCapturedStdout();
  // Takes only the backbone; the alignment itself comes from what main_process left behind, so
  // this call has to follow it for the same pair.
  const TmFinalAlignment f = tmalign_final_alignment(backbone.get());

  ASSERT_EQ(static_cast<int>(f.pairs.size()), block.aligned_count);
  ASSERT_TRUE(f.superposed);
  int identical = 0;
  double sum = 0.0;
  for (size_t k = 0; k < f.pairs.size(); ++k) {
    const TmAlignedPair& p = f.pairs[k];
    if (k > 0) {
      // Both indices must grow strictly: the alignment keeps sequence order and uses no residue
      // twice.
      EXPECT_GT(p.i, f.pairs[k - 1].i);
      EXPECT_GT(p.j, f.pairs[k - 1].j);
    }
    // Names are three characters without a terminator, so the comparison is limited to 3; a match
    // adds 1.
    identical += std::strncmp(&a.names[3 * p.i], &b.names[3 * p.j], 3) == 0;
    double d2 = 0.0;
    for (int r = 0; r < 3; ++r) {
      // Applies translation + rotation * a, which carries the first structure onto the second,
      // with the rotation indexed by row and then column.
      double moved = f.translation[r];
      for (int c = 0; c < 3; ++c) moved += f.rotation[r][c] * a.coords[3 * p.i + c];
      d2 += (moved - b.coords[3 * p.j + r]) * (moved - b.coords[3 * p.j + r]);
    }
    EXPECT_NEAR(std::sqrt(d2), p.distance, 1e-4);
    sum += d2;
  }
  EXPECT_EQ(identical, block.identical_count);
  EXPECT_NEAR(std::sqrt(sum / f.pairs.size()), block.rmsd, 1e-3);
  EXPECT_EQ(tmalign_one_letter_sequence(a.names.data(), a.length).size(),
            static_cast<size_t>(a.length));
}

INSTANTIATE_TEST_SUITE_P(RealPairs, FinalAlignment,
                         testing::Values(Case{"d1cih__.pdb", "d1crj__.pdb"},
                                         Case{"1a5z_A.pdb", "1ldn_A.pdb"},
                                         Case{"1ard.pdb", "1zaa1.pdb"}),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = std::string(info.param.file1) + "_" + info.param.file2;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "d1cih__.pdb" becomes "d1cih___pdb". The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(OneLetterSequence, StandardNamesAndOthers) {
  // Five names of three letters run together; the length passed counts residues, not characters.
  // MSE is not mapped to M but gives X, like UNK.
  const char names[] = "ALAGLYTRPMSEUNK";
  EXPECT_EQ(tmalign_one_letter_sequence(names, 5), "AGWXX");
}

}  // namespace
