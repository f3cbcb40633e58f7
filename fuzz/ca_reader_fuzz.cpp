// A PDB text read by the TM-align CA reader.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel_fuzz::read_ca_trace(data, size);
  return 0;
}
