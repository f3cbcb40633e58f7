// The test data pool and whole-file reads and writes.
#ifndef KESTREL_TESTS_SUPPORT_FILES_H
#define KESTREL_TESTS_SUPPORT_FILES_H

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

// A structure file of the shared pool tests/data/pdb.
inline std::string data_file(const std::string& name) {
  return std::string(KESTREL_TEST_DATA) + "/pdb/" + name;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void make_dir(const std::string& path) { std::filesystem::create_directories(path); }

// Number of open file descriptors of this process.
inline int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace support

#endif
