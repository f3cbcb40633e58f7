#include "loader/tlpdb.h"

// Placeholder until the loader lands.
void alt_entry(int, char**) {}
