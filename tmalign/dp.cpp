// The pair state and the gap-opening-only dynamic programming.
#include "tmalign/tm_internal.h"

namespace tmalign {

PairState pair_state_;

void dpc_reset(Dpc* dpc_, int len1, int len2) {
  dpc_->len1 = len1;
  dpc_->len2 = len2;
  const std::size_t cells = static_cast<std::size_t>(len1) * static_cast<std::size_t>(len2);
  const std::size_t dp_cells = static_cast<std::size_t>(len1 + 1) * static_cast<std::size_t>(len2 + 1);
  // assign + shrink so a record reused for a smaller pair gives its memory back.
  dpc_->score.assign(cells, 0.f);
  dpc_->score.shrink_to_fit();
  dpc_->val.assign(2 * (static_cast<std::size_t>(len1) + 1), 0.f);
  dpc_->val.shrink_to_fit();
  dpc_->path.assign(dp_cells, 0);
  dpc_->path.shrink_to_fit();
}

namespace {
// Path byte of a cell: reached by a diagonal step; or, when not, whether the
// step from the previous j (v) is at least the one from the previous i (h).
constexpr unsigned char kDiag = 1;
constexpr unsigned char kVertical = 2;
}  // namespace

void dp_(int len1, int len2, Dpc* dpc_) {
  if (len1 < 0) len1 = 0;
  if (len2 < 0) len2 = 0;
  const std::size_t stride = static_cast<std::size_t>(len1) + 1;
  const std::size_t dp_cells = stride * static_cast<std::size_t>(len2 + 1);
  if (dpc_->score.size() < static_cast<std::size_t>(len1) * static_cast<std::size_t>(len2)) {
    dpc_reset(dpc_, len1, len2);
  }
  if (dpc_->path.size() != dp_cells) dpc_->path.assign(dp_cells, 0);
  if (dpc_->val.size() != 2 * stride) dpc_->val.assign(2 * stride, 0.f);
  unsigned char* path = dpc_->path.data();
  const float gap = dpc_->gap_open;
  // Adding 0 leaves a value as it is, so the penalty can be picked by the flag.
  const float open[2] = {0.f, gap};
  int* align = dpc_->align;

  // Only two columns of path values are kept: the traceback needs the path
  // bytes alone, since they record the choice the fill made.
  float* prev = dpc_->val.data();
  float* cur = prev + stride;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(len1); ++i) {
    prev[i] = 0.f;
    path[i] = 0;
  }
  for (int j = 1; j <= len2; ++j) align[j] = -1;

  for (int j = 1; j <= len2; ++j) {
    const float* sc = dpc_->score.data() + static_cast<std::size_t>(j - 1) * len1;
    unsigned char* pcur = path + j * stride;
    const unsigned char* pprev = path + (j - 1) * stride;
    cur[0] = 0.f;
    pcur[0] = 0;
    float left = 0.f;             // value(i - 1, j)
    unsigned char left_diag = 0;  // flag(i - 1, j)
    for (int i = 1; i <= len1; ++i) {
      const float d = prev[i - 1] + sc[i - 1];
      const float h = left + open[left_diag];
      const float v = prev[i] + open[pprev[i] & kDiag];
      // Written without branches: which case wins varies from cell to cell.
      const bool diag = (d >= h) & (d >= v);
      const bool vertical = v >= h;  // also h <= v, so the better of h and v is v
      const float hv = vertical ? v : h;
      const float value = diag ? d : hv;
      const unsigned char flag =
          static_cast<unsigned char>(diag ? kDiag : (vertical ? kVertical : 0));
      pcur[i] = flag;
      cur[i] = value;
      left = value;
      left_diag = flag & kDiag;
    }
    float* t = prev;
    prev = cur;
    cur = t;
  }

  int i = len1;
  int j = len2;
  while (i > 0 && j > 0) {
    const unsigned char flag = path[j * stride + i];
    if (flag & kDiag) {
      align[j] = i;
      --i;
      --j;
    } else if (flag & kVertical) {
      // Ties leave residue j of chain 2 unaligned.
      --j;
    } else {
      --i;
    }
  }
}

}  // namespace tmalign
