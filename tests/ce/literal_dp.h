// The residue-level dynamic programming exactly as first written: every
// cell scans its whole row and column of successors, O(R*C*(R+C)).  Kept as
// the reference that the running-best fill of dpAlign must reproduce.
#ifndef KESTREL_TESTS_CE_LITERAL_DP_H
#define KESTREL_TESTS_CE_LITERAL_DP_H

#include <vector>

// Fills backwards, so that a cell ends up with the best total of an alignment starting there, then
// traces forwards from the largest cell and returns its value. The matrix is overwritten, and both
// output arrays need room for rows + columns entries, with -1 for a gap.
inline double literal_dpAlign(double** matrix, int rows, int columns, int* alignment1,
                              int* alignment2, int& alignment_length, double gap_open,
                              double gap_extension, int, int) {
  alignment_length = 0;
  if (rows <= 0 || columns <= 0) return 0.0;
  std::vector<std::vector<char>> ends(rows, std::vector<char>(columns, 0));
  for (int i = rows - 1; i >= 0; i--) {
    for (int j = columns - 1; j >= 0; j--) {
      double continuation = 0.0;
      if (i < rows - 1 && j < columns - 1) {
        continuation = matrix[i + 1][j + 1];
        // k is the number of rows skipped. Its bound keeps i + 1 + k at rows - 1 or less, and the
        // cells read are already final.
        for (int k = 1; k <= rows - 2 - i; k++) {
          double v = matrix[i + 1 + k][j + 1] - (gap_open + k * gap_extension);
          if (v > continuation) continuation = v;
        }
        for (int k = 1; k <= columns - 2 - j; k++) {
          double v = matrix[i + 1][j + 1 + k] - (gap_open + k * gap_extension);
          if (v > continuation) continuation = v;
        }
      }
      double v = matrix[i][j] + continuation;
      // The clamp stops a losing tail from lowering earlier cells; the mark keeps such a cell
      // apart from one that totals exactly 0.
      if (v < 0.0) {
        matrix[i][j] = 0.0;
        ends[i][j] = 1;
      } else {
        matrix[i][j] = v;
      }
    }
  }
  int r = 0, s = 0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < columns; j++)
      if (matrix[i][j] > matrix[r][s]) {
        r = i;
        s = j;
      }
  double start_value = matrix[r][s];
  while (r < rows && s < columns) {
    int tr = r, tc = s;
    double best = matrix[r][s];
    // The choice is made again from the filled cells. Only a strictly better gap replaces the
    // diagonal, and a gap along the row must also beat the best one down the column.
    for (int g = r + 1; g < rows; g++) {
      double v = matrix[g][s] - (gap_open + (g - r) * gap_extension);
      if (v > best) {
        best = v;
        tr = g;
        tc = s;
      }
    }
    for (int h = s + 1; h < columns; h++) {
      double v = matrix[r][h] - (gap_open + (h - s) * gap_extension);
      if (v > best) {
        best = v;
        tr = r;
        tc = h;
      }
    }
    for (int row = r; row < tr; row++) {
      alignment1[alignment_length] = row;
      alignment2[alignment_length++] = -1;
    }
    for (int column = s; column < tc; column++) {
      alignment1[alignment_length] = -1;
      alignment2[alignment_length++] = column;
    }
    alignment1[alignment_length] = tr;
    alignment2[alignment_length++] = tc;
    if (ends[tr][tc]) break;
    r = tr + 1;
    s = tc + 1;
  }
  return start_value;
}

#endif
