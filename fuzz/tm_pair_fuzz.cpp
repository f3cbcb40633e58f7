// The two halves of a PDB text read as CA traces and compared by TM-align.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel_fuzz::compare_ca_traces(data, size);
  return 0;
}
