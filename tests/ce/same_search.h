// Production's AFP search against the reference's, pool entry by pool entry.
#ifndef KESTREL_TESTS_CE_SAME_SEARCH_H
#define KESTREL_TESTS_CE_SAME_SEARCH_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ce/ce_align.h"
#include "tests/reference/ce_reference.h"

// Scores are compared bit for bit; the starts of each entry over its length.
inline void expect_same_search(const CeSearch& fast, const xref::Search& ref,
                               const std::string& what) {
  // Comparing bytes tells 0.0 from -0.0 and accepts a NaN with the same bits, neither of which ==
  // would do.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  EXPECT_EQ(fast.best_length, ref.L) << what;
  // Without a path no score was set by the search, so there is nothing to compare.
  if (fast.best_length > 0) {
    EXPECT_TRUE(same(fast.best_score, ref.best_score)) << what;
  }
  EXPECT_EQ(fast.candidates, ref.candidates) << what;
  EXPECT_EQ(fast.filled, ref.filled) << what;
  // Bounded by both counts, so a mismatch already reported above does not lead to reading past the
  // shorter filled part.
  for (int k = 0; k < fast.filled && k < ref.filled; k++) {
    const CePath& a = fast.pool[k];
    const xref::PoolPath& b = ref.pool[k];
    EXPECT_EQ(a.length, b.length) << what << " pool entry " << k;
    EXPECT_TRUE(same(a.score, b.score)) << what << " pool entry " << k << ": " << a.score
                                        << " vs " << b.score;
    // Sizes are checked before the loop indexes the four vectors. They may exceed the length; the
    // surplus is ignored.
    bool starts = static_cast<int>(a.starts1.size()) >= a.length &&
                  static_cast<int>(a.starts2.size()) >= a.length &&
                  static_cast<int>(b.s1.size()) >= a.length &&
                  static_cast<int>(b.s2.size()) >= a.length;
    for (int q = 0; starts && q < a.length; q++)
      starts = a.starts1[q] == b.s1[q] && a.starts2[q] == b.s2[q];
    EXPECT_TRUE(starts) << what << " pool entry " << k;
  }
}

#endif
