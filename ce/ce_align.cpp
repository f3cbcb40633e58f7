#include "ce/ce_align.h"

// Placeholder until the search lands: no path is ever found.
double ce_1(char*, char*, XYZ*, XYZ*, int, int, int*, int*, int& alignment_length, int, double,
            double, double*, int, int*, int*, float*) {
  alignment_length = 0;
  return 0.0;
}
