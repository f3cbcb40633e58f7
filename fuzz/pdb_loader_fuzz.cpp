// A PDB text loaded by the loader's scratch mode into a fresh database.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel_fuzz::abort_on_crash(kestrel_fuzz::load_pdb_guarded(data, size, true));
  return 0;
}
