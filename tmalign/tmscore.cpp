// TM-score superposition search: seed runs of consecutive pairs, then
// re-superposition on the pairs that came close, keeping the best score.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "tmalign/tm_internal.h"

namespace tmalign {

namespace {

SearchState& s_ = pair_state_.s_;

// Selections already superposed by the iteration of one search, with the
// number of iterations that were left when they were.  The iteration from a
// selection depends on nothing else, so a selection met again with no more
// iterations left can only repeat scores already seen: none of them can
// exceed the best score, and the iteration may stop there.
class Visited {
 public:
  // True when `sel` was superposed before with at least `budget` iterations
  // left; otherwise records it with `budget` and returns false.
  bool seen(const int* sel, int count, int budget) {
    std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(count);
    for (int k = 0; k < count; ++k) h = (h ^ static_cast<std::uint64_t>(sel[k])) * 1099511628211ull;
    auto range = index_.equal_range(h);
    for (auto it = range.first; it != range.second; ++it) {
      Entry& e = entries_[it->second];
      if (e.count == count && std::equal(sel, sel + count, pool_.begin() + e.offset)) {
        if (e.budget >= budget) return true;
        e.budget = budget;
        return false;
      }
    }
    // Past the limit nothing new is recorded: the search then merely repeats work.
    if (pool_.size() + static_cast<std::size_t>(count) > kPoolLimit) return false;
    index_.emplace(h, entries_.size());
    entries_.push_back(Entry{pool_.size(), count, budget});
    pool_.insert(pool_.end(), sel, sel + count);
    return false;
  }

 private:
  // Pair indices kept at most (16 MB), so that long chains do not pay in memory.
  static constexpr std::size_t kPoolLimit = std::size_t{1} << 22;
  struct Entry {
    std::size_t offset;
    int count;
    int budget;
  };
  std::unordered_multimap<std::uint64_t, std::size_t> index_;
  std::vector<Entry> entries_;
  std::vector<int> pool_;
};

enum class Variant { kSearch, kAllStartsD8, kAllStarts };

void fit_pairs(const int* pairs, int count, double u[3][3], double t[3], double* rms) {
  for (int k = 0; k < count; ++k) {
    const int m = pairs[k];
    s_.r1[k][0] = s_.xa[m];
    s_.r1[k][1] = s_.ya[m];
    s_.r1[k][2] = s_.za[m];
    s_.r2[k][0] = s_.xb[m];
    s_.r2[k][1] = s_.yb[m];
    s_.r2[k][2] = s_.zb[m];
  }
  int ier = 0;
  u3b_(s_.r1, s_.r2, count, rms, u, t, &ier);
}

void move_all(const double u[3][3], const double t[3]) {
  for (int k = 0; k < s_.n; ++k) {
    const double x = s_.xa[k], y = s_.ya[k], z = s_.za[k];
    s_.xt[k] = static_cast<float>(moved(u, t, 0, x, y, z));
    s_.yt[k] = static_cast<float>(moved(u, t, 1, x, y, z));
    s_.zt[k] = static_cast<float>(moved(u, t, 2, x, y, z));
  }
}

// Selects the pairs closer than the cut-off (raised in steps of 0.5 until at
// least three qualify, when there are more than three pairs) and sums their
// TM-score terms.  The distances do not change while the cut is raised, so
// they are computed once and the cut is advanced directly.
void score_common(bool d8_cut) {
  float c = s_.d;
  const float d0 = s_.d0;
  const float d8 = d8_;
  double sum = 0.0;
  int count = 0;
  for (int k = 0; k < s_.n; ++k) {
    const float dx = s_.xt[k] - s_.xb[k];
    const float dy = s_.yt[k] - s_.yb[k];
    const float dz = s_.zt[k] - s_.zb[k];
    const float dis = std::sqrt(dx * dx + dy * dy + dz * dz);
    s_.dis[k] = dis;
    if (dis < c) ++count;
    if (!d8_cut || dis <= d8) {
      const float r = dis / d0;
      sum += 1.f / (1.f + r * r);
    }
  }
  if (count < 3 && s_.n > 3) {
    // The third smallest distance decides how far the cut must go; NaN sorts last.
    float third = std::numeric_limits<float>::quiet_NaN();
    {
      float best[3] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity()};
      int finite = 0;
      for (int k = 0; k < s_.n; ++k) {
        const float v = s_.dis[k];
        if (!(v == v)) continue;
        ++finite;
        if (v < best[2]) {
          best[2] = v;
          if (best[2] < best[1]) std::swap(best[1], best[2]);
          if (best[1] < best[0]) std::swap(best[0], best[1]);
        }
      }
      if (finite >= 3) third = best[2];
    }
    // Out of reach (NaN or infinite coordinates): keep the pairs within the start cut.
    raise_cut(&c, third, true);
  }
  s_.n_cut = 0;
  for (int k = 0; k < s_.n; ++k)
    if (s_.dis[k] < c) s_.i_ali[s_.n_cut++] = k;
  s_.score = sum / s_.nn;
}

void search(Variant variant, float d, int n, float* x1, float* y1, float* z1, int nn,
            const float* x2, const float* y2, const float* z2, float* tm, float* rcomm,
            int* lcomm) {
  if (n > kMax) n = kMax;
  *lcomm = n;
  if (n < 1) {
    // Nothing to superpose: no score, no deviation (rather than 0 / 0).
    *tm = 0.f;
    *rcomm = 0.f;
    return;
  }
  s_.n = n;
  s_.nn = nn;
  for (int k = 0; k < n; ++k) {
    s_.xa[k] = x1[k];
    s_.ya[k] = y1[k];
    s_.za[k] = z1[k];
    s_.xb[k] = x2[k];
    s_.yb[k] = y2[k];
    s_.zb[k] = z2[k];
  }
  s_.d0 = d;
  if (s_.d0 < d0min_) s_.d0 = d0min_;
  float d0_search = s_.d0;
  if (d0_search > 8.f) d0_search = 8.f;
  if (d0_search < 4.5f) d0_search = 4.5f;

  int lengths[6];
  const int n_init = seed_lengths(n, lengths);
  const bool d8_cut = variant != Variant::kAllStarts;
  const int step = variant == Variant::kSearch ? 40 : 1;

  double score_max = -1.0;
  int ka0 = 0;
  Visited visited;
  double u[3][3], t[3], rms;
  for (int i_init = 0; i_init < n_init; ++i_init) {
    const int l_init = lengths[i_init];
    const int il_max = n - l_init + 1;
    // Starts 1, 1 + step, ... and always the last start itself.
    for (int il = 1;; il = std::min(il + step, il_max)) {
      for (int k = 0; k < l_init; ++k) s_.k_ali[k] = il - 1 + k;
      int ka = l_init;
      fit_pairs(s_.k_ali, ka, u, t, &rms);
      if (i_init == 0) *rcomm = static_cast<float>(std::sqrt(rms / l_init));
      move_all(u, t);
      s_.d = d0_search - 1.f;
      d8_cut ? score_fun8__() : score_fun__();
      if (s_.score > score_max) {
        score_max = s_.score;
        ka0 = ka;
        std::copy(s_.k_ali, s_.k_ali + ka, s_.k_ali0);
      }
      for (int it = 1; it <= 20; ++it) {
        ka = s_.n_cut;
        if (visited.seen(s_.i_ali, ka, 21 - it)) break;
        std::copy(s_.i_ali, s_.i_ali + ka, s_.k_ali);
        fit_pairs(s_.k_ali, ka, u, t, &rms);
        move_all(u, t);
        s_.d = d0_search + 1.f;
        d8_cut ? score_fun8__() : score_fun__();
        if (s_.score > score_max) {
          score_max = s_.score;
          ka0 = ka;
          std::copy(s_.k_ali, s_.k_ali + ka, s_.k_ali0);
        }
        if (it == 20) break;
        if (s_.n_cut == ka && std::equal(s_.i_ali, s_.i_ali + ka, s_.k_ali)) break;
      }
      if (il == il_max) break;
    }
  }

  fit_pairs(s_.k_ali0, ka0, u, t, &rms);
  for (int k = 0; k < n; ++k) {
    const double x = s_.xa[k], y = s_.ya[k], z = s_.za[k];
    x1[k] = static_cast<float>(moved(u, t, 0, x, y, z));
    y1[k] = static_cast<float>(moved(u, t, 1, x, y, z));
    z1[k] = static_cast<float>(moved(u, t, 2, x, y, z));
  }
  *tm = static_cast<float>(score_max);
}

}  // namespace

bool raise_cut(float* c, float value, bool strict) {
  auto reached = [&](float cut) { return strict ? value < cut : value <= cut; };
  if (std::isnan(value) || std::isinf(value)) return reached(*c);
  float cut = *c;
  while (!reached(cut)) {
    if (cut >= 1.f) {
      // Within one binade whose spacing is at most 0.5 every step is exact,
      // so many steps can be taken at once without changing the result.
      int e = 0;
      std::frexp(cut, &e);
      const double top = std::ldexp(1.0, e);
      const double spacing = std::ldexp(1.0, e - 24);
      if (spacing <= 0.5) {
        const double gap = 2.0 * (static_cast<double>(value) - cut);
        double need = strict ? std::floor(gap) + 1.0 : std::ceil(gap);
        if (need < 1.0) need = 1.0;
        const double room = std::ceil(2.0 * (top - cut)) - 1.0;
        const double k = std::min(need, room);
        if (k >= 1.0) {
          cut = static_cast<float>(cut + 0.5 * k);
          continue;
        }
      }
    }
    const float next = cut + 0.5f;
    if (next == cut) return false;
    cut = next;
  }
  *c = cut;
  return true;
}

int seed_lengths(int n, int lengths[6]) {
  const int l_min = n < 4 ? n : 4;
  int count = 0;
  for (int i = 1; i <= 5; ++i) {
    const int l = n >> (i - 1);
    if (l <= l_min) {
      lengths[count++] = l_min;
      return count;
    }
    lengths[count++] = l;
  }
  lengths[count++] = l_min;
  return count;
}

void score_fun8__() { score_common(true); }
void score_fun__() { score_common(false); }

void tmscore8_search__(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
                       const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm) {
  search(Variant::kSearch, d, n, x1, y1, z1, nn, x2, y2, z2, tm, rcomm, lcomm);
}

void tmscore8_(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
               const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm) {
  search(Variant::kAllStartsD8, d, n, x1, y1, z1, nn, x2, y2, z2, tm, rcomm, lcomm);
}

void tmscore_(float d, int n, float* x1, float* y1, float* z1, int nn, const float* x2,
              const float* y2, const float* z2, float* tm, float* rcomm, int* lcomm) {
  search(Variant::kAllStarts, d, n, x1, y1, z1, nn, x2, y2, z2, tm, rcomm, lcomm);
}

}  // namespace tmalign
