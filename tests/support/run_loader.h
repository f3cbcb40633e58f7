// The loader's command line run in this process, as folio runs it.
#ifndef KESTREL_TESTS_SUPPORT_RUN_LOADER_H
#define KESTREL_TESTS_SUPPORT_RUN_LOADER_H

#include <string>
#include <vector>

#include "loader/tlpdb.h"

namespace support {

// Runs the loader with the given arguments (argv[0] is a dummy).
inline void run_loader(const std::vector<std::string>& args) {
  std::vector<std::string> all{"folio"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  alt_entry(static_cast<int>(all.size()), argv.data());
}

}  // namespace support

#endif
