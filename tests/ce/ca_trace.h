// CA traces read straight from PDB files, shaped like the runner's CE
// records: every residue of the first chain of the first model in file
// order, the first alternate location of its CA, and x = 2e10 for a residue
// that has atoms but no CA.
#ifndef KESTREL_TESTS_CE_CA_TRACE_H
#define KESTREL_TESTS_CE_CA_TRACE_H

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/absent.h"
#include "ce/cmp_util.h"

inline std::vector<XYZ> read_ca_trace(const std::string& path) {
  std::vector<XYZ> trace;
  std::ifstream in(path);
  std::string line, residue, chain;
  bool have_chain = false, have_ca = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "ENDMDL") == 0) break;
    if (line.compare(0, 6, "ATOM  ") != 0 || line.size() < 54) continue;
    std::string this_chain = line.substr(21, 1);
    if (!have_chain) {
      chain = this_chain;
      have_chain = true;
    }
    if (this_chain != chain) break;
    std::string key = line.substr(17, 10);  // residue name, chain, number, insertion code
    if (trace.empty() || key != residue) {
      residue = key;
      trace.push_back(XYZ{kAbsentMark, kAbsentMark, kAbsentMark});
      have_ca = false;
    }
    if (line.compare(12, 4, " CA ") == 0 && !have_ca) {
      trace.back() = XYZ{std::atof(line.substr(30, 8).c_str()), std::atof(line.substr(38, 8).c_str()),
                         std::atof(line.substr(46, 8).c_str())};
      have_ca = true;
    }
  }
  return trace;
}

#endif
