// CE: combinatorial extension of aligned fragment pairs.
#ifndef KESTREL_CE_CE_ALIGN_H
#define KESTREL_CE_CE_ALIGN_H

#include "ce/cmp_util.h"

// Aligns chain 2 onto chain 1; returns the z-score.  With no path found it
// sets alignment_length to 0 and leaves every other output unwritten.
double ce_1(char* name1, char* name2, XYZ* ca1, XYZ* ca2, int length1, int length2,
            int* alignment1, int* alignment2, int& alignment_length, int fragment_length,
            double afp_cutoff, double path_cutoff, double* transform, int print_mode,
            int* aligned_pairs, int* gap_count, float* rmsd);

#endif
