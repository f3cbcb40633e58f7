// The five initial alignments of an alignment run and their quick score.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tmalign/tm_internal.h"

namespace tmalign {

namespace {

// Scratch space shared by the routines below; each call overwrites what the last one left.
GlState& g_ = pair_state_.g_;
// Indexed by chain-2 residue from 1; holds the chain-1 residue, or -1 for none.
int (&candidate_)[kMax + 1] = pair_state_.candidate_;

float dist(float ax, float ay, float az, float bx, float by, float bz) {
  const float dx = ax - bx, dy = ay - by, dz = az - bz;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Residues count from 1 while the coordinates start at 0; the second chain begins 3 * kMax floats
// in.
float dist_chain(const Backbone* b, int chain, int i, int k) {
  const float* p = b->xyz + chain * 3 * kMax;
  return dist(p[3 * (i - 1)], p[3 * (i - 1) + 1], p[3 * (i - 1) + 2], p[3 * (k - 1)],
              p[3 * (k - 1) + 1], p[3 * (k - 1) + 2]);
}

// Squared distances of all n collected pairs under (u, t) and their quick-score sum.
float pair_sum(int n, const double u[3][3], const double t[3], float d02) {
  float g = 0.f;
  for (int k = 0; k < n; ++k) {
    const double x = g_.x1[k][0], y = g_.x1[k][1], z = g_.x1[k][2];
    const float mx = static_cast<float>(moved(u, t, 0, x, y, z));
    const float my = static_cast<float>(moved(u, t, 1, x, y, z));
    const float mz = static_cast<float>(moved(u, t, 2, x, y, z));
    const float dx = mx - g_.x2[k][0], dy = my - g_.x2[k][1], dz = mz - g_.x2[k][2];
    const float dd = dx * dx + dy * dy + dz * dz;
    g_.dis2[k] = dd;
    // A pair at distance d0 adds 0.5 and a perfect one 1. The sum is not divided by a length, so
    // it ranks alignments of the same two chains only.
    g += 1.f / (1.f + dd / d02);
  }
  return g;
}

// Selects the pairs with dis2 <= t, raising t by 0.5 until three qualify
// (when there are more than three pairs); returns their count.
int select_close(int n, float t) {
  int count = 0;
  for (int k = 0; k < n; ++k)
    if (g_.dis2[k] <= t) ++count;
  // With three pairs or fewer, raising the cut is not tried.
  if (count < 3 && n > 3) {
    std::vector<float> finite;
    finite.reserve(n);
    // Only NaN differs from itself; dropping it keeps the ordering that nth_element relies on
    // valid.
    for (int k = 0; k < n; ++k)
      if (g_.dis2[k] == g_.dis2[k]) finite.push_back(g_.dis2[k]);
    if (finite.size() >= 3) {
      // Puts the third smallest distance at index 2, the least value a cut must reach to take in
      // three pairs.
      std::nth_element(finite.begin(), finite.begin() + 2, finite.end());
      raise_cut(&t, finite[2], false);
    }
  }
  // Counted afresh, because t may have been raised since the first count.
  count = 0;
  for (int k = 0; k < n; ++k)
    if (g_.dis2[k] <= t) g_.sel[count++] = k;
  return count;
}

// Fits the unmoved chain-1 coordinates, so the new u and t replace the earlier transform and are
// not applied on top of it.
void fit_selected(int count, double u[3][3], double t[3]) {
  for (int m = 0; m < count; ++m) {
    const int k = g_.sel[m];
    for (int c = 0; c < 3; ++c) {
      g_.r1[m][c] = g_.x1[k][c];
      g_.r2[m][c] = g_.x2[k][c];
    }
  }
  double rms = 0.0;
  int ier = 0;
  u3b_(g_.r1, g_.r2, count, &rms, u, t, &ier);
}

float shifted_d01() {
  float d01 = d0_.d0 + 1.5f;
  if (d01 < d0min_) d01 = d0min_;
  return d01;
}

// Scores candidate_ as the current alignment and keeps it in init_ when it
// beats *best.
void try_candidate(Dpc* dpc_, const Backbone* backbone_, float* best) {
  // get_gl__ reads the alignment from dpc_, so the candidate has to be copied there first.
  std::memcpy(dpc_->align, candidate_, sizeof(int) * (length_.len2 + 1));
  float gl = 0.f;
  get_gl__(&gl, dpc_, backbone_);
  if (gl > *best) {
    *best = gl;
    std::memcpy(init_, candidate_, sizeof(int) * (length_.len2 + 1));
  }
}

// Advances the limit in steps of 0.01f, as repeated float additions would,
// until next < limit.  False when no number of steps gets there.
bool raise_step(float* limit, float next) {
  // Written as a negation so that NaN is turned away along with infinity.
  if (!(next < std::numeric_limits<float>::infinity())) return false;
  float l = *limit;
  // Stops only when the limit is strictly above next, since longest_fragment joins residues at d <
  // limit.
  while (!(next < l)) {
    const float nl = l + 0.01f;
    // From 262144 on, adding 0.01 to a float is lost in rounding and the loop would never end. The
    // caller's limit is left untouched in that case.
    if (nl == l) return false;
    l = nl;
  }
  *limit = l;
  return true;
}

// Cuts a chain into fragments of consecutive residues closer than `limit`
// (and, on the first cut, numbered consecutively); returns the longest,
// the first among equals, as its first residue and length.
void longest_fragment(const Backbone* backbone_, int chain, int len, float limit, bool numbers,
                      int* start, int* length) {
  *start = 1;
  *length = len > 0 ? 1 : 0;
  int cur_start = 1;
  for (int i = 2; i <= len; ++i) {
    const float d = dist_chain(backbone_, chain, i - 1, i);
    bool joined = d < limit;
    // The residue numbers are subtracted as long long, since the difference of two distant ints
    // could overflow.
    if (joined && numbers)
      joined = static_cast<long long>(initial4_.n[chain][i]) - initial4_.n[chain][i - 1] == 1;
    // A broken link makes residue i the first of a new fragment. If only the link 3-4 of five
    // residues is broken, the fragments are 1-3 and 4-5 and the first wins with length 3.
    if (!joined) cur_start = i;
    const int cur_len = i - cur_start + 1;
    if (cur_len > *length) {
      *length = cur_len;
      *start = cur_start;
    }
  }
}

// The longest fragment of a chain, with the distance limit raised from 4.25
// in steps of 0.01 until it reaches min(len / 3, 4) residues.
void chain_fragment(const Backbone* backbone_, int chain, int len, int* start, int* length) {
  // A chain of 9 residues needs a fragment of 3; from 12 on, 4 are enough.
  const float r = std::min(static_cast<float>(len) / 3.f, 4.f);
  float limit = 4.25f;
  longest_fragment(backbone_, chain, len, limit, true, start, length);
  if (!(static_cast<float>(*length) < r)) return;
  // From the second cut on, the residue numbers no longer matter and distance alone decides.
  limit += 0.01f;
  longest_fragment(backbone_, chain, len, limit, false, start, length);
  // Later cuts change only when the limit passes one of the link distances, so
  // the limit is advanced from one such distance to the next.
  while (static_cast<float>(*length) < r) {
    float next = std::numeric_limits<float>::infinity();
    for (int i = 2; i <= len; ++i) {
      const float d = dist_chain(backbone_, chain, i - 1, i);
      // Links at or above the limit are the ones still broken; the shortest of them is the next to
      // close.
      if (d >= limit && d < next) next = d;
    }
    // Every reachable link is in: a larger limit changes nothing.
    if (!raise_step(&limit, next)) return;
    // Each pass closes at least one more link, so the loop ends.
    longest_fragment(backbone_, chain, len, limit, false, start, length);
  }
}

}  // namespace

// Fills the score matrix with 1 / (1 + dd / d01^2), dd the squared distance
// between chain-1 residue i moved by (u, t) and chain-2 residue j.
void fill_scores(Dpc* dpc_, const Backbone* backbone_, const double u[3][3], const double t[3],
                 float d01) {
  const int l1 = length_.len1, l2 = length_.len2;
  const float d012 = d01 * d01;
  // Separate x, y and z rows keep the inner loop on contiguous data.
  float* mx = g_.moved;
  float* my = g_.moved + kMax;
  float* mz = g_.moved + 2 * kMax;
  for (int i = 1; i <= l1; ++i) {
    const double x = x1c(backbone_, i, 0), y = x1c(backbone_, i, 1), z = x1c(backbone_, i, 2);
    mx[i - 1] = static_cast<float>(moved(u, t, 0, x, y, z));
    my[i - 1] = static_cast<float>(moved(u, t, 1, x, y, z));
    mz[i - 1] = static_cast<float>(moved(u, t, 2, x, y, z));
  }
  for (int j = 1; j <= l2; ++j) {
    const float bx = x2c(backbone_, j, 0), by = x2c(backbone_, j, 1), bz = x2c(backbone_, j, 2);
    // One column per chain-2 residue with the chain-1 index running fastest, the layout dp_ reads.
    float* col = dpc_->score.data() + static_cast<std::size_t>(j - 1) * l1;
    for (int i = 0; i < l1; ++i) {
      const float dx = mx[i] - bx, dy = my[i] - by, dz = mz[i] - bz;
      const float dd = dx * dx + dy * dy + dz * dz;
      col[i] = 1.f / (1.f + dd / d012);
    }
  }
}

// Superposes all aligned pairs, then twice refits on the close ones only, and returns the best of
// the three sums. The later fits can do worse, so the last is not simply taken. The alignment and
// the score matrix in dpc_ stay as they were.
void get_gl__(float* gl, Dpc* dpc_, const Backbone* backbone_) {
  const int l2 = length_.len2;
  int n = 0;
  for (int j = 1; j <= l2; ++j) {
    const int i = dpc_->align[j];
    if (i > 0) {
      for (int c = 0; c < 3; ++c) {
        g_.x1[n][c] = x1c(backbone_, i, c);
        g_.x2[n][c] = x2c(backbone_, j, c);
        g_.r1[n][c] = g_.x1[n][c];
        g_.r2[n][c] = g_.x2[n][c];
      }
      ++n;
    }
  }
  const float d02 = d0_.d0 * d0_.d0;
  double u[3][3], t[3], rms;
  int ier = 0;
  u3b_(g_.r1, g_.r2, n, &rms, u, t, &ier);
  const float g1 = pair_sum(n, u, t, d02);

  // Selects by the distances pair_sum has just stored, so the sum must come before the selection.
  int count = select_close(n, d00_.d002);
  fit_selected(count, u, t);
  const float g2 = pair_sum(n, u, t, d02);

  // The cut is on squared distances and is now wider by 1; it applies to the distances after the
  // second fit.
  count = select_close(n, d00_.d002 + 1.f);
  fit_selected(count, u, t);
  const float g3 = pair_sum(n, u, t, d02);

  float g = g1;
  if (g2 > g) g = g2;
  if (g3 > g) g = g3;
  *gl = g;
}

// The least overlap of a gapless alignment: half the shorter length, rounded down, but at least 5.
// A length of 31 gives 15 and a length of 8 gives 5.
int gapless_idel(int al) {
  const int idel = static_cast<int>(al * 0.5);
  return idel <= 5 ? 5 : idel;
}

// Slides one chain along the other without gaps and keeps the best shift in init_, which stays
// untouched when no shift qualifies.
void get_initial__(Dpc* dpc_, const Backbone* backbone_) {
  const int l1 = length_.len1, l2 = length_.len2;
  const int idel = gapless_idel(std::min(l1, l2));
  float best = 0.f;
  // The ends of the range are where just idel residues overlap: two chains of 20 give idel 10 and
  // shifts from -10 to 10.
  for (int s = idel - l2; s <= l1 - idel; ++s) {
    int aligned = 0;
    for (int j = 1; j <= l2; ++j) {
      const int i = j + s;
      if (i >= 1 && i <= l1) {
        candidate_[j] = i;
        ++aligned;
      } else {
        candidate_[j] = -1;
      }
    }
    // Matters when a chain is shorter than idel: with lengths 4 and 100 the shifts -95 to -1 are
    // visited, but at most 4 residues overlap and 5 are needed.
    if (aligned >= idel) try_candidate(dpc_, backbone_, &best);
  }
}

// Codes the middle of five residues by their six distances: 2 when all are near the compact
// pattern, 4 when all are near the extended one. Otherwise the end-to-end distance decides between
// 3 and 1. At d15 = 9 neither pattern fits (8.47 is the most for 2, 11.58 the least for 4) and 9
// is not below 8, so the code is 1.
int make_sec__(float& d13, float& d14, float& d15, float& d24, float& d25, float& d35) {
  const float delta = 2.1f;
  if (std::fabs(d15 - 6.37f) < delta && std::fabs(d14 - 5.18f) < delta &&
      std::fabs(d25 - 5.18f) < delta && std::fabs(d13 - 5.45f) < delta &&
      std::fabs(d24 - 5.45f) < delta && std::fabs(d35 - 5.45f) < delta)
    return 2;
  const float delta_e = 1.42f;
  if (std::fabs(d15 - 13.f) < delta_e && std::fabs(d14 - 10.4f) < delta_e &&
      std::fabs(d25 - 10.4f) < delta_e && std::fabs(d13 - 6.1f) < delta_e &&
      std::fabs(d24 - 6.1f) < delta_e && std::fabs(d35 - 6.1f) < delta_e)
    return 4;
  // Has to come after the test for 2, which accepts many of the same d15 values.
  if (d15 < 8.f) return 3;
  return 1;
}

// Three passes in place, each working on the result of the one before. A write never leaves the
// chain, because positions outside read as 1 and the patterns demand a 2 or 4 at or beyond the
// changed position.
void smooth_() {
  const int lens[2] = {length_.len1, length_.len2};
  for (int c = 0; c < 2; ++c) {
    int* s = sec_.s[c];
    const int len = lens[c];
    // Positions outside the chain read as coil.
    auto at = [&](int i) { return (i >= 1 && i <= len) ? s[i] : 1; };
    // Drops single codes: 1 1 2 1 1 becomes all 1. In 2 1 2 both survive, as each sees the other
    // two places away.
    for (int i = 1; i <= len; ++i) {
      const int code = s[i];
      if ((code == 2 || code == 4) && at(i - 2) != code && at(i - 1) != code &&
          at(i + 1) != code && at(i + 2) != code)
        s[i] = 1;
    }
    // Drops lone pairs: 1 1 4 4 1 1 becomes all 1.
    for (int i = 1; i <= len; ++i) {
      for (int code : {2, 4}) {
        if (at(i) != code && at(i + 1) != code && at(i + 2) == code && at(i + 3) == code &&
            at(i + 4) != code && at(i + 5) != code) {
          s[i + 2] = 1;
          s[i + 3] = 1;
        }
      }
    }
    // Fills one-residue holes: 2 1 2 becomes 2 2 2.
    for (int i = 1; i <= len; ++i) {
      if (at(i) == 2 && at(i + 1) != 2 && at(i + 2) == 2) {
        s[i + 1] = 2;
      } else if (at(i) == 4 && at(i + 1) != 4 && at(i + 2) == 4) {
        s[i + 1] = 4;
      }
    }
  }
}

// Aligns the chains by their codes alone. The codes stay in sec_, where get_initial3__ uses them
// again.
void get_initial2__(Dpc* dpc_, const Backbone* backbone_) {
  const int lens[2] = {length_.len1, length_.len2};
  for (int c = 0; c < 2; ++c) {
    const int len = lens[c];
    // The first and last two residues have no full window of five around them and keep this 1, as
    // does every residue of a chain shorter than five.
    for (int i = 1; i <= len; ++i) sec_.s[c][i] = 1;
    for (int i = 3; i <= len - 2; ++i) {
      float d13 = dist_chain(backbone_, c, i - 2, i);
      float d14 = dist_chain(backbone_, c, i - 2, i + 1);
      float d15 = dist_chain(backbone_, c, i - 2, i + 2);
      float d24 = dist_chain(backbone_, c, i - 1, i + 1);
      float d25 = dist_chain(backbone_, c, i - 1, i + 2);
      float d35 = dist_chain(backbone_, c, i, i + 2);
      sec_.s[c][i] = make_sec__(d13, d14, d15, d24, d25, d35);
    }
  }
  smooth_();
  const int l1 = length_.len1, l2 = length_.len2;
  for (int j = 1; j <= l2; ++j)
    for (int i = 1; i <= l1; ++i) dpc_->at(i, j) = (sec_.s[0][i] == sec_.s[1][j]) ? 1.f : 0.f;
  dpc_->gap_open = -1.f;
  dp_(l1, l2, dpc_);
  std::memcpy(init_, dpc_->align, sizeof(int) * (l2 + 1));
}

// Superposes the current alignment once, without a search, and fills the matrix with a distance
// scale wider than d0.
void get_score1__(Dpc* dpc_, const Backbone* backbone_) {
  const int l2 = length_.len2;
  int n = 0;
  for (int j = 1; j <= l2; ++j) {
    const int i = dpc_->align[j];
    if (i > 0) {
      for (int c = 0; c < 3; ++c) {
        g_.r1[n][c] = x1c(backbone_, i, c);
        g_.r2[n][c] = x2c(backbone_, j, c);
      }
      ++n;
    }
  }
  double u[3][3], t[3], rms;
  int ier = 0;
  u3b_(g_.r1, g_.r2, n, &rms, u, t, &ier);
  fill_scores(dpc_, backbone_, u, t, shifted_d01());
}

// Mixes both kinds of evidence: closeness under the best alignment so far, plus 0.5 where the
// codes agree. It therefore needs alignrst_ and sec_ from the earlier steps.
void get_initial3__(Dpc* dpc_, const Backbone* backbone_) {
  const int l1 = length_.len1, l2 = length_.len2;
  std::memcpy(dpc_->align, alignrst_, sizeof(int) * (l2 + 1));
  get_score1__(dpc_, backbone_);
  for (int j = 1; j <= l2; ++j)
    for (int i = 1; i <= l1; ++i)
      if (sec_.s[0][i] == sec_.s[1][j]) dpc_->at(i, j) += 0.5f;
  dpc_->gap_open = -1.f;
  dp_(l1, l2, dpc_);
  std::memcpy(init_, dpc_->align, sizeof(int) * (l2 + 1));
}

bool thread_fragment(const Backbone* backbone_, int* start, int* length) {
  const int l1 = length_.len1, l2 = length_.len2;
  int start1, f1, start2, f2;
  chain_fragment(backbone_, 0, l1, &start1, &f1);
  chain_fragment(backbone_, 1, l2, &start2, &f2);
  // The shorter fragment; on a tie the one of the shorter chain, then chain 1.
  const bool from1 = (f1 != f2) ? f1 < f2 : l1 <= l2;
  *start = from1 ? start1 : start2;
  *length = from1 ? f1 : f2;
  const int len = from1 ? l1 : l2;
  // The fragment is the whole chain, so its ends are trimmed. For 150 residues p is 15 and q is
  // 133, which gives start 16 and length 119, that is residues 16 to 134.
  if (*length == len) {
    const int p = static_cast<int>(static_cast<float>(len) * 0.1f);
    const int q = static_cast<int>(static_cast<float>(len) * 0.89f);
    *start = p + 1;
    *length = q - p + 1;
  }
  return from1;
}

// Slides the chosen fragment along the other chain without gaps, in the manner of get_initial__
// but with a smaller least overlap.
void get_initial4__(Dpc* dpc_, const Backbone* backbone_) {
  const int l1 = length_.len1, l2 = length_.len2;
  int start = 0, f = 0;
  const bool from1 = thread_fragment(backbone_, &start, &f);
  const int other = from1 ? l2 : l1;
  const int al = std::min(f, other);
  // An overlap of 50 gives 20; short ones are held at 3 or more.
  int idel = static_cast<int>(al / 2.5);
  if (idel <= 3) idel = 3;
  float best = 0.f;
  if (from1) {
    for (int s = idel - l2; s <= f - idel; ++s) {
      int aligned = 0;
      for (int j = 1; j <= l2; ++j) {
        const int k = j + s;
        if (k >= 1 && k <= f) {
          // k counts within the fragment, so start - 1 turns it back into a chain-1 residue: k = 1
          // is start itself.
          candidate_[j] = start - 1 + k;
          ++aligned;
        } else {
          candidate_[j] = -1;
        }
      }
      if (aligned >= idel) try_candidate(dpc_, backbone_, &best);
    }
  } else {
    for (int s = idel - f; s <= l1 - idel; ++s) {
      // Only the fragment's own residues are written below, so matches from the shift before must
      // be cleared first.
      for (int j = 1; j <= l2; ++j) candidate_[j] = -1;
      int aligned = 0;
      for (int k = 1; k <= f; ++k) {
        const int i = k + s;
        if (i >= 1 && i <= l1) {
          candidate_[start - 1 + k] = i;
          ++aligned;
        }
      }
      if (aligned >= idel) try_candidate(dpc_, backbone_, &best);
    }
  }
}

// The limits are strict, so 200 still gives 30. A third of the length caps the result: 45 gives
// 15, and lengths below 3 give 0.
int fragment_length(int al) {
  int m = 20;
  if (al > 250) {
    m = 50;
  } else if (al > 200) {
    m = 40;
  } else if (al > 150) {
    m = 30;
  }
  return std::min(m, al / 3);
}

std::vector<int> fragment_starts(int len, int m) {
  std::vector<int> starts;
  // A zero fragment length would never advance.
  if (m <= 0) return starts;
  const int s0 = std::min(20, m);
  // Fragments follow each other without overlap and keep clear of both ends. For len 100 and m 20
  // the starts are 20, 40 and 60, and the last fragment ends at 79.
  for (int a = s0; a <= len - m - s0; a += m) starts.push_back(a);
  return starts;
}

// Superposes every fragment of one chain on every fragment of the other and runs a full dynamic
// programming for each. Two chains of 100 residues with three fragments each make 9 rounds, so the
// cost grows with the product of the counts.
void get_initial5__(Dpc* dpc_, const Backbone* backbone_) {
  const int l1 = length_.len1, l2 = length_.len2;
  const float d01 = shifted_d01();
  const int m = fragment_length(std::min(l1, l2));
  const std::vector<int> starts1 = fragment_starts(l1, m);
  const std::vector<int> starts2 = fragment_starts(l2, m);
  float best = 0.f;
  auto& r1 = pair_state_.fragment_.r1;
  auto& r2 = pair_state_.fragment_.r2;
  for (int a : starts1) {
    for (int b : starts2) {
      for (int k = 0; k < m; ++k)
        for (int c = 0; c < 3; ++c) {
          r1[k][c] = x1c(backbone_, a + k, c);
          r2[k][c] = x2c(backbone_, b + k, c);
        }
      double u[3][3], t[3], rms;
      int ier = 0;
      u3b_(r1, r2, m, &rms, u, t, &ier);
      fill_scores(dpc_, backbone_, u, t, d01);
      // gap_open is not set here: it is 0 when tm_align__ has refined the start before, otherwise
      // the -1 of get_initial2__.
      dp_(l1, l2, dpc_);
      float gl = 0.f;
      // Scores the alignment dp_ has just left in dpc_, so no candidate array is needed.
      get_gl__(&gl, dpc_, backbone_);
      if (gl > best) {
        best = gl;
        std::memcpy(init_, dpc_->align, sizeof(int) * (l2 + 1));
      }
    }
  }
}

}  // namespace tmalign
