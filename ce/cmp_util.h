// Superposition geometry shared by CE (points, transforms, Kabsch fit, RMSD)
// and the residue-level dynamic programming that realigns two chains.
#ifndef KESTREL_CE_CMP_UTIL_H
#define KESTREL_CE_CMP_UTIL_H

#include "base/absent.h"

// A CA position in angstrom; x >= kAbsentCoordinate marks a residue without
// coordinates.
struct XYZ {
  double x, y, z;
};

// A transform is 12 doubles: the rotation U row by row (element 3*i + j is
// U[i][j]), then the translation t; a point p maps to U*p + t.

// Fills transform with the fit of B[0 .. n-1] onto A[0 .. n-1]; returns 1.
int sup_str(XYZ* A, XYZ* B, int n, double* transform);
// The same fit, worked in single precision; returns its RMSD.  A point set
// that leaves an eigenvector undetermined (collinear, fewer than three
// points) ends the process.
double kabsch(XYZ* A, XYZ* B, int n, double* transform);
// sqrt(sum |A[k] - (U*B[k] + t)|^2 / n); 0 for an empty list.
double calc_rmsd(XYZ* A, XYZ* B, int n, double* transform);
// destination[k] = U*source[k] + t for present points, absent ones copied;
// source and destination may be the same array.
void rot_mol(XYZ* source, XYZ* destination, int n, double* transform);
// One eigenvalue and unit eigenvector (a row of vectors) per real root of
// the characteristic polynomial of m, in the order of cubic_roots; returns
// the number of roots.
int eigen_values(float m[3][3], float values[3], float vectors[3][3]);
// Real roots of c[0] + c[1]*x + c[2]*x^2 + c[3]*x^3 (c[3] != 0), largest
// first when there are three; returns how many were stored (1, 2 or 3).
int cubic_roots(double c[4], double roots[3]);

// Local alignment of rows (chain 1) against columns (chain 2) of a score
// matrix, higher is better, traced from its best cell.  A gap of k residues
// costs gap_open + k * gap_extension.  The matrix is overwritten; alignment1
// and alignment2 need room for rows + columns entries and get -1 opposite a
// gap.  Returns the best cell's value.  The end-gap switches are accepted
// for interface compatibility and ignored: CE always passes 0.
double dpAlign(double** matrix, int rows, int columns, int* alignment1, int* alignment2,
               int& alignment_length, double gap_open, double gap_extension, int end_gaps1,
               int end_gaps2);

#endif
