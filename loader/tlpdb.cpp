#include "loader/tlpdb.h"

// Interim body until the loader's database handle is wired in.
Tlpdb::Tlpdb()
    : dictionary(nullptr), molecule(nullptr), db(nullptr), filePattern("pdb*.ent"),
      nLoad(0), nKnownIds(0), skipKnown(0), appendMode(0), logMode(0), allModels(0),
      fixedId(0), fixedIdCode{'U', 'S', 'R', '1', '\0'}, liveLockHeld_(0) {}
Tlpdb::~Tlpdb() {}

void alt_entry(int, char**) {}
