// Superposition geometry shared by CE: points, transforms, Kabsch fit, RMSD.
#ifndef KESTREL_CE_CMP_UTIL_H
#define KESTREL_CE_CMP_UTIL_H

// A CA position in angstrom; x >= 1e10 marks a residue without coordinates.
struct XYZ {
  double x, y, z;
};

#endif
