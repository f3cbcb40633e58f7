// Alignment iteration: every initial alignment is scored and refined by
// alternating superposition and dynamic programming; the best one is kept.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "tmalign/tm_internal.h"

namespace tmalign {

namespace {

// An alias into pair_state_, so the arrays filled here are shared storage and hold one alignment
// at a time.
ScoreState& sc_ = pair_state_.sc_;

// A tie keeps the earlier alignment. Index 0 is copied along because residues count from 1.
// get_initial3__ later starts from the alignment saved here.
void keep_best(const Dpc* dpc_) {
  if (tm_.tm > tm_.tmmax) {
    tm_.tmmax = tm_.tm;
    std::memcpy(alignrst_, dpc_->align, sizeof(int) * (length_.len2 + 1));
  }
}

void start_from_init(Dpc* dpc_, const Backbone* backbone_) {
  std::memcpy(dpc_->align, init_, sizeof(int) * (length_.len2 + 1));
  get_score__(dpc_, backbone_);
  keep_best(dpc_);
}

// Each round aligns on the matrix that the last get_score__ filled, then rescores and refills it,
// so a scored alignment must come first. The matrix carries over from one gap penalty to the next.
void refine(Dpc* dpc_, const Backbone* backbone_, std::initializer_list<float> gaps, int limit,
            bool early_stop) {
  for (float gap : gaps) {
    dpc_->gap_open = gap;
    float previous = 0.f;
    for (int r = 1; r <= limit; ++r) {
      dp_(length_.len1, length_.len2, dpc_);
      get_score__(dpc_, backbone_);
      keep_best(dpc_);
      // Needs a second round, since in the first one previous is only a placeholder.
      if (early_stop && r > 1 && std::fabs(tm_.tm - previous) < 1e-6) break;
      previous = tm_.tm;
    }
  }
}

}  // namespace

float threshold_ratio(float anseq) { return anseq <= 40.f ? 0.1f : 0.4f; }

void get_score__(Dpc* dpc_, const Backbone* backbone_) {
  const int l2 = length_.len2;
  int n = 0;
  for (int j = 1; j <= l2; ++j) {
    const int i = dpc_->align[j];
    if (i > 0) {
      sc_.xa[n] = x1c(backbone_, i, 0);
      sc_.ya[n] = x1c(backbone_, i, 1);
      sc_.za[n] = x1c(backbone_, i, 2);
      // Keeps the chain-1 coordinates as they were before the search; the fit below needs them.
      sc_.r1[n][0] = sc_.xa[n];
      sc_.r1[n][1] = sc_.ya[n];
      sc_.r1[n][2] = sc_.za[n];
      sc_.xb[n] = x2c(backbone_, j, 0);
      sc_.yb[n] = x2c(backbone_, j, 1);
      sc_.zb[n] = x2c(backbone_, j, 2);
      ++n;
    }
  }
  float tm = 0.f, rcomm = 0.f;
  int lcomm = 0;
  tmscore8_search__(d0_.d0, n, sc_.xa, sc_.ya, sc_.za, n, sc_.xb, sc_.yb, sc_.zb, &tm, &rcomm,
                    &lcomm);
  // The search normalises by n; alignment scores are normalised by the length.
  tm_.tm = tm * static_cast<float>(n) / d0_.anseq;

  // Fitting the coordinates from before the search to those after it recovers the search's
  // superposition as u and t, which can then move the whole chain and not just the aligned
  // residues.
  for (int k = 0; k < n; ++k) {
    sc_.r2[k][0] = sc_.xa[k];
    sc_.r2[k][1] = sc_.ya[k];
    sc_.r2[k][2] = sc_.za[k];
  }
  double u[3][3], t[3], rms;
  int ier = 0;
  u3b_(sc_.r1, sc_.r2, n, &rms, u, t, &ier);
  fill_scores(dpc_, backbone_, u, t, d0_.d0);
}

void tm_align__(const Backbone* backbone_) {
  const int l1 = length_.len1, l2 = length_.len2;
  auto dpc_ = std::make_unique<Dpc>();
  dpc_reset(dpc_.get(), l1, l2);
  tm_.tmmax = 0.f;
  tm_.tm = 0.f;
  const float ddcc = threshold_ratio(d0_.anseq);
  // A routine that finds no candidate leaves init_ as it is; start from nothing aligned.
  for (int j = 0; j <= l2; ++j) {
    init_[j] = -1;
    alignrst_[j] = -1;
  }

  get_initial__(dpc_.get(), backbone_);
  start_from_init(dpc_.get(), backbone_);
  refine(dpc_.get(), backbone_, {-0.6f, 0.f}, 30, true);

  get_initial2__(dpc_.get(), backbone_);
  start_from_init(dpc_.get(), backbone_);
  // start_from_init has already updated tmmax, so a start that is the new best passes. With a best
  // of 0.5, others need more than 0.1.
  if (tm_.tm > 0.2f * tm_.tmmax) refine(dpc_.get(), backbone_, {-0.6f, 0.f}, 30, true);

  // Runs its dynamic programming with the gap penalty left by the step before.
  get_initial5__(dpc_.get(), backbone_);
  start_from_init(dpc_.get(), backbone_);
  if (tm_.tm > ddcc * tm_.tmmax) refine(dpc_.get(), backbone_, {-0.6f, 0.f}, 2, false);

  // Must follow the steps above: it builds on the best alignment so far and on the codes that
  // get_initial2__ stored.
  get_initial3__(dpc_.get(), backbone_);
  start_from_init(dpc_.get(), backbone_);
  if (tm_.tm > ddcc * tm_.tmmax) refine(dpc_.get(), backbone_, {-0.6f, 0.f}, 30, true);

  get_initial4__(dpc_.get(), backbone_);
  start_from_init(dpc_.get(), backbone_);
  if (tm_.tm > ddcc * tm_.tmmax) refine(dpc_.get(), backbone_, {0.f}, 2, false);
}

}  // namespace tmalign
