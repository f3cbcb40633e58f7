// Test main shared by every test program.  CTest runs the cases of one
// program as separate processes in parallel, so each process gets a scratch
// directory of its own: testing::TempDir() and std::filesystem's
// temp_directory_path() both point into it.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  std::string base = std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/kestrel-test-XXXXXX";
  const char* dir = mkdtemp(pattern.data());
  if (dir) {
    setenv("TEST_TMPDIR", dir, 1);
    setenv("TMPDIR", dir, 1);
  }
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  if (dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return status;
}
