// File bytes, little-endian words and message matching for the db tests.
#ifndef KESTREL_TESTS_DB_DB_TEST_UTIL_H
#define KESTREL_TESTS_DB_DB_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dbtest {

inline std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian 32-bit words, as every database file stores its numbers.
inline std::vector<unsigned char> le_words(const std::vector<int32_t>& words) {
  std::vector<unsigned char> bytes;
  for (int32_t w : words) {
    uint32_t u = static_cast<uint32_t>(w);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(u >> (8 * k)));
  }
  return bytes;
}

inline int32_t word_at(const std::vector<unsigned char>& bytes, size_t offset) {
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(bytes.at(offset + k)) << (8 * k);
  return static_cast<int32_t>(u);
}

inline std::vector<unsigned char> concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A regular expression that matches `text` literally.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Death-test statements send standard output to standard error, where
// EXPECT_EXIT looks for the message.
inline void stdout_to_stderr() {
  fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace dbtest

// The statement must end the process with status 1 after printing `message`
// (on standard output or standard error).
#define EXPECT_FATAL(statement, message)                                                   \
  EXPECT_EXIT(                                                                              \
      {                                                                                     \
        dbtest::stdout_to_stderr();                                                         \
        statement;                                                                          \
      },                                                                                    \
      ::testing::ExitedWithCode(1), dbtest::literal(message))

#endif
