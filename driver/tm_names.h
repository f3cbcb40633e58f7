// Which dataset files TM-align compares, and under which names: its own
// reading decides, so a file CE cannot use (a CA-only model) still takes part.
#ifndef KESTREL_DRIVER_TM_NAMES_H
#define KESTREL_DRIVER_TM_NAMES_H

#include <set>
#include <string>
#include <vector>

#include "driver/kestrel.h"

struct TmStructures {
  std::vector<std::string> names;  // "file:chain"
  std::vector<int> flags;          // 1 query, 0 compared, -1 takes part in nothing
};

// From TM-align's loaded tables: a file counts when TM-align read at least
// one CA atom of it.  Its name is CE's record name where CE has a record of
// the file (the two name the same structure, so the lines of both methods
// keep matching), else the file name and the chain of TM-align's first CA.
TmStructures tm_structures(int count, char** names, const protein_data* records,
                           const std::set<std::string>& queries);

#endif
