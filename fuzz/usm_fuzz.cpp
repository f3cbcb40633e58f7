// USM tokenising and compression, and the distance of an input's two halves.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel_fuzz::usm_distance(data, size);
  return 0;
}
