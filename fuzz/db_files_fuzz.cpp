// A file's bytes opened as a property and as a collection, every item read.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrel_fuzz::DbRuns runs = kestrel_fuzz::read_db_files_guarded(data, size, true);
  kestrel_fuzz::abort_on_crash(runs.property);
  kestrel_fuzz::abort_on_crash(runs.collection);
  return 0;
}
