// A plain second implementation of the alignment iteration (scoring of a
// candidate alignment, refinement, keeping the best).  It drives the module's
// own initial alignments and dynamic programming, but scores with the plain
// search of xcheck_reference.h, so the best alignment it finds can be compared
// with the module's.
#ifndef KESTREL_TESTS_TMALIGN_XCHECK_ALIGN_REFERENCE_H
#define KESTREL_TESTS_TMALIGN_XCHECK_ALIGN_REFERENCE_H

#include <cmath>
#include <vector>

#include "tests/tmalign/xcheck_reference.h"
#include "tmalign/tm_internal.h"

namespace xref {

struct AlignRun {
  float tm = 0;     // latest
  float tmmax = 0;  // best
  std::vector<int> best;
};

// Scores the current alignment of dpc into run->tm and refills the score matrix.
inline void get_score(tmalign::Dpc* dpc, const Backbone* bb, AlignRun* run, float d0,
                      float anseq, float d0min, float d8) {
  using tmalign::x1c;
  using tmalign::x2c;
  const int len1 = tmalign::length_.len1, len2 = tmalign::length_.len2;
  std::vector<float> x1, y1, z1, x2, y2, z2;
  for (int j = 1; j <= len2; j++) {
    int i = dpc->align[j];
    if (i <= 0) continue;
    x1.push_back(x1c(bb, i, 0));
    y1.push_back(x1c(bb, i, 1));
    z1.push_back(x1c(bb, i, 2));
    x2.push_back(x2c(bb, j, 0));
    y2.push_back(x2c(bb, j, 1));
    z2.push_back(x2c(bb, j, 2));
  }
  const int n = static_cast<int>(x1.size());
  std::vector<double> orig(3 * n), mov(3 * n);
  for (int k = 0; k < n; k++) {
    orig[3 * k] = x1[k];
    orig[3 * k + 1] = y1[k];
    orig[3 * k + 2] = z1[k];
  }
  SearchResult r = tmscore_search(Variant::kSearch8, d0, n, x1, y1, z1, n, x2, y2, z2, d0min, d8);
  run->tm = r.tm * n / anseq;
  for (int k = 0; k < n; k++) {
    mov[3 * k] = x1[k];
    mov[3 * k + 1] = y1[k];
    mov[3 * k + 2] = z1[k];
  }
  double rms, u[3][3], t[3];
  int ier;
  u3b(orig, mov, n, &rms, u, t, &ier);
  const float d02 = d0 * d0;
  for (int i = 1; i <= len1; i++) {
    double ax = x1c(bb, i, 0), ay = x1c(bb, i, 1), az = x1c(bb, i, 2);
    float mx = mv(u, t, 0, ax, ay, az), my = mv(u, t, 1, ax, ay, az), mz = mv(u, t, 2, ax, ay, az);
    for (int j = 1; j <= len2; j++) {
      float dx = mx - x2c(bb, j, 0), dy = my - x2c(bb, j, 1), dz = mz - x2c(bb, j, 2);
      float dd = dx * dx + dy * dy + dz * dz;
      dpc->at(i, j) = 1 / (1 + dd / d02);
    }
  }
}

// Runs the whole iteration on the pair state set up by main_process; d0min is
// the search minimum of the pair (main_process leaves 0.5 behind).
inline AlignRun tm_align(const Backbone* bb, float d0min) {
  const int len1 = tmalign::length_.len1, len2 = tmalign::length_.len2;
  const float d0 = tmalign::d0_.d0, anseq = tmalign::d0_.anseq, d8 = tmalign::d8_;
  tmalign::d0min_ = d0min;
  AlignRun run;
  run.best.assign(tmalign::kMax + 1, -1);
  for (int j = 0; j <= tmalign::kMax; j++) tmalign::alignrst_[j] = -1;
  tmalign::Dpc dpc;
  tmalign::dpc_reset(&dpc, len1, len2);
  const float ratio = anseq <= 40 ? 0.1f : 0.4f;
  auto keep = [&]() {
    if (run.tm > run.tmmax) {
      run.tmmax = run.tm;
      for (int j = 1; j <= len2; j++) tmalign::alignrst_[j] = run.best[j] = dpc.align[j];
    }
  };
  auto score = [&]() { get_score(&dpc, bb, &run, d0, anseq, d0min, d8); };
  auto start = [&]() {
    for (int j = 1; j <= len2; j++) dpc.align[j] = tmalign::init_[j];
    score();
    keep();
  };
  auto refine = [&](std::vector<float> gaps, int limit, bool early) {
    for (float g : gaps) {
      dpc.gap_open = g;
      float prev = 0;
      for (int r = 1; r <= limit; r++) {
        tmalign::dp_(len1, len2, &dpc);
        score();
        keep();
        if (early && r >= 2 && std::fabs(run.tm - prev) < 1e-6) break;
        prev = run.tm;
      }
    }
  };
  tmalign::get_initial__(&dpc, bb);
  start();
  refine({-0.6f, 0.f}, 30, true);
  tmalign::get_initial2__(&dpc, bb);
  start();
  if (run.tm > 0.2 * run.tmmax) refine({-0.6f, 0.f}, 30, true);
  tmalign::get_initial5__(&dpc, bb);
  start();
  if (run.tm > ratio * run.tmmax) refine({-0.6f, 0.f}, 2, false);
  tmalign::get_initial3__(&dpc, bb);
  start();
  if (run.tm > ratio * run.tmmax) refine({-0.6f, 0.f}, 30, true);
  tmalign::get_initial4__(&dpc, bb);
  start();
  if (run.tm > ratio * run.tmmax) refine({0.f}, 2, false);
  return run;
}

}  // namespace xref

#endif
