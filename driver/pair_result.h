// What one comparison of two structures produced, and the result line that
// reports it.
#ifndef KESTREL_DRIVER_PAIR_RESULT_H
#define KESTREL_DRIVER_PAIR_RESULT_H

#include <optional>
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

// One aligned residue pair of a residue alignment.
struct AlignedResidues {
  int i;           // residue of the query, from 0
  int j;           // residue of the target, from 0
  float distance;  // in angstrom after the superposition; NaN without coordinates
};

// A method's residue alignment of a pair and the superposition behind it.
struct ResidueAlignment {
  std::string sequence1, sequence2;     // both chains as the method read them
  std::vector<AlignedResidues> pairs;   // increasing in both chains
  bool superposed = false;              // false: too few pairs to superpose
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // query onto target
  double translation[3] = {0, 0, 0};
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

  // Figures of the table beyond the result line; an absent one is NA.
  bool scored = true;  // false: no RMSD or scores (unusable structure, no CE path)
  std::optional<int> aligned;
  std::optional<int> identical;
  std::optional<int> gaps;        // CE
  std::optional<double> z_score;  // CE
  std::string note;               // why figures are missing or partial
  std::optional<ResidueAlignment> alignment;  // only when alignments are written
};

// The result line of r, line feed included, exactly as printed.
std::string format_result_line(const PairResult& r);

// The header row of the tab-separated table, line feed included.
const std::string& table_header();
// The row of r in that table, line feed included.
std::string format_table_row(const PairResult& r);
// The residue alignment block of r (empty without an alignment).
std::string format_alignment_block(const PairResult& r);

// Splits a record name "FILE:CHAIN" at its last colon; a name without one is
// all file name.
void split_record_name(const std::string& name, std::string& file, std::string& chain);

// The texts one comparison contributes to each output of the run, in the
// order they are written.  An output the run does not make stays empty.
// A new text is added to kPairTextFields too, so that it travels from the
// worker that computed it.
struct PairTexts {
  std::string line;       // the result line, for standard output
  std::string table_row;  // the row of the tab-separated table
  std::string alignment;  // the residue alignment block
  // A message for standard error, given once per run, for the first pair
  // that has one.
  std::string warning;
};

inline constexpr std::string PairTexts::*kPairTextFields[] = {
    &PairTexts::line, &PairTexts::table_row, &PairTexts::alignment, &PairTexts::warning};

// The texts as one byte string and back, for a comparison made in a worker.
std::string pack_texts(const PairTexts& texts);
PairTexts unpack_texts(const std::string& packed);

#endif
