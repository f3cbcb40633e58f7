// The pair state and the gap-opening-only dynamic programming.
#include "tmalign/tm_internal.h"

namespace tmalign {

Length length_;
D0 d0_;
D00 d00_;
float d0min_;
float d8_;
Tm tm_;
int init_[kMax + 1];
int alignrst_[kMax + 1];
Sec sec_;
Initial4 initial4_;
double w[kMax];

void dpc_reset(Dpc* dpc, int len1, int len2) {
  dpc->len1 = len1;
  dpc->len2 = len2;
  const std::size_t cells = static_cast<std::size_t>(len1) * static_cast<std::size_t>(len2);
  const std::size_t dp_cells = static_cast<std::size_t>(len1 + 1) * static_cast<std::size_t>(len2 + 1);
  // assign + shrink so a record reused for a smaller pair gives its memory back.
  dpc->score.assign(cells, 0.f);
  dpc->score.shrink_to_fit();
  dpc->val.assign(dp_cells, 0.f);
  dpc->val.shrink_to_fit();
  dpc->diag.assign(dp_cells, 0);
  dpc->diag.shrink_to_fit();
}

void dp_(int len1, int len2, Dpc* dpc) {
  if (len1 < 0) len1 = 0;
  if (len2 < 0) len2 = 0;
  const std::size_t dp_cells = static_cast<std::size_t>(len1 + 1) * static_cast<std::size_t>(len2 + 1);
  if (dpc->score.size() < static_cast<std::size_t>(len1) * static_cast<std::size_t>(len2)) {
    dpc_reset(dpc, len1, len2);
  } else if (dpc->val.size() != dp_cells) {
    dpc->val.assign(dp_cells, 0.f);
    dpc->diag.assign(dp_cells, 0);
  }
  const std::size_t stride = static_cast<std::size_t>(len1) + 1;
  float* val = dpc->val.data();
  unsigned char* diag = dpc->diag.data();
  const float gap = dpc->gap_open;
  int* align = dpc->align;

  val[0] = 0.f;
  diag[0] = 0;
  for (int i = 1; i <= len1; ++i) {
    val[i] = 0.f;
    diag[i] = 0;
  }
  for (int j = 1; j <= len2; ++j) {
    val[j * stride] = 0.f;
    diag[j * stride] = 0;
    align[j] = -1;
  }

  for (int j = 1; j <= len2; ++j) {
    const float* sc = dpc->score.data() + static_cast<std::size_t>(j - 1) * len1;
    float* cur = val + j * stride;
    const float* prev = val + (j - 1) * stride;
    unsigned char* fcur = diag + j * stride;
    const unsigned char* fprev = diag + (j - 1) * stride;
    for (int i = 1; i <= len1; ++i) {
      const float d = prev[i - 1] + sc[i - 1];
      float h = cur[i - 1];
      if (fcur[i - 1]) h += gap;
      float v = prev[i];
      if (fprev[i]) v += gap;
      if (d >= h && d >= v) {
        fcur[i] = 1;
        cur[i] = d;
      } else {
        fcur[i] = 0;
        cur[i] = (h <= v) ? v : h;
      }
    }
  }

  int i = len1;
  int j = len2;
  while (i > 0 && j > 0) {
    const std::size_t cell = j * stride + i;
    if (diag[cell]) {
      align[j] = i;
      --i;
      --j;
    } else {
      float h = val[cell - 1];
      if (diag[cell - 1]) h += gap;
      float v = val[cell - stride];
      if (diag[cell - stride]) v += gap;
      // Ties leave residue j of chain 2 unaligned.
      if (v >= h) {
        --j;
      } else {
        --i;
      }
    }
  }
}

}  // namespace tmalign
