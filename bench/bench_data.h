// The files the benchmarks read: ten lactate dehydrogenase chains of the
// test data pool.
#ifndef KESTREL_BENCH_BENCH_DATA_H
#define KESTREL_BENCH_BENCH_DATA_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel_bench {

inline std::vector<std::string> ldh_files() {
  const char* const names[] = {"1a5z_A.pdb", "1bmd_B.pdb", "1ez4_A.pdb", "1guy_C.pdb",
                               "1gv0_A.pdb", "1gv1_D.pdb", "1hyh_A.pdb", "1i0z_B.pdb",
                               "1i10_E.pdb", "1ib6_B.pdb"};
  std::vector<std::string> files;
  for (const char* name : names)
    files.push_back(std::string(KESTREL_SOURCE_DIR) + "/tests/data/pdb/" + name);
  return files;
}

// A directory holding only those files (copied once per process).
inline std::string ldh_directory() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/kestrel_bench_ldh_XXXXXX";
    std::string made = mkdtemp(pattern);
    for (const std::string& file : ldh_files())
      std::filesystem::copy_file(file, made + "/" + std::filesystem::path(file).filename().string());
    return made;
  }();
  return dir;
}

}  // namespace kestrel_bench

#endif
