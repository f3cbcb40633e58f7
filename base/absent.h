// How a residue without a CA position is carried, from the database's
// "c_a.enp" through CE's dataset records into its distance matrices.
#ifndef KESTREL_BASE_ABSENT_H
#define KESTREL_BASE_ABSENT_H

// Written into x, y and z of a residue without a CA position, and as the
// distance of every pair that involves one.  Exact in float and in double.
constexpr float kAbsentMark = 2e10f;

// A coordinate at or above this counts as absent; the mark lies far above
// any real position, so a rounding of it still reads as absent.
constexpr double kAbsentCoordinate = 1e10;

#endif
