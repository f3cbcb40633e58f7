// What one comparison of two structures produced, and the result line that
// reports it.
#ifndef KESTREL_DRIVER_PAIR_RESULT_H
#define KESTREL_DRIVER_PAIR_RESULT_H

#include <string>
#include <vector>

#include "base/miscutil.h"

// The method numbers of the result lines.
constexpr int kAlgoTmAlign = 0;
constexpr int kAlgoCe = 1;
constexpr int kAlgoUsm = 3;

// One pair of a method's pair list: indices into that method's items (the
// dataset records for TM-align and CE, USM's files for USM).
struct PairJob {
  int i;  // the query
  int j;  // the structure compared with it
};

struct PairResult {
  int algo = kAlgoTmAlign;
  std::string name1, name2;
  long len1 = 0, len2 = 0;
  float rmsd = 0.f;      // TM-align and CE
  float tm1 = 0.f;       // TM-align; CE prints -1
  float tm2 = 0.f;
  double distance = 0.;  // USM
  WallTime start{}, end{};
};

// The result line of r, line feed included, exactly as printed.
std::string format_result_line(const PairResult& r);

// The texts one comparison contributes to each output of the run, in the
// order they are written.  An output the run does not make stays empty.
// A new text is added to kPairTextFields too, so that it travels from the
// worker that computed it.
struct PairTexts {
  std::string line;       // the result line, for standard output
  std::string table_row;  // the row of the tab-separated table
  std::string alignment;  // the residue alignment block
};

inline constexpr std::string PairTexts::*kPairTextFields[] = {
    &PairTexts::line, &PairTexts::table_row, &PairTexts::alignment};

// The texts as one byte string and back, for a comparison made in a worker.
std::string pack_texts(const PairTexts& texts);
PairTexts unpack_texts(const std::string& packed);

#endif
