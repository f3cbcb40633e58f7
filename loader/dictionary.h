// The residue dictionary: one entry per residue form, with its bonding.
#ifndef KESTREL_LOADER_DICTIONARY_H
#define KESTREL_LOADER_DICTIONARY_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/cairn.h"

struct Monomer;

// The residue dictionary: nine ".mon" properties, one item per residue form.
class Connectivity {
 public:
  Connectivity();  // nine closed properties, no database
  ~Connectivity();
  Connectivity(const Connectivity&) = delete;
  Connectivity& operator=(const Connectivity&) = delete;

  // Opens the nine files in `db` (they must exist).
  void read();
  // Entry number of the residue's exact form; a new entry when none matches.
  int search(const Monomer* monomer);

  DB* db;
  std::unique_ptr<Property> code3, code1, n_bond, bond, n_atom, atom, prev, next, type;

 private:
  // Entries of each residue name, in entry order; filled at read().
  std::unordered_map<std::string, std::vector<int>> by_name_;
};

#endif
