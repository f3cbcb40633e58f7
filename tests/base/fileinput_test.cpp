/*
 * Checks that the file readers take regular files only, return text byte for byte and split or
 * refuse name lists by fixed rules, and that coordinates are held to a range. The cases write most
 * of their input through temp_file into the test directory, and several preload the outputs with
 * junk so that a result left untouched shows up as a failure.
 */
#include "base/fileinput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// The unnamed stream is destroyed at the end of its statement, so the bytes are in the file before
// the path is returned.
std::string temp_file(const std::string& name, const std::string& bytes) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Entries that are no regular file once links are followed, and a FIFO that
// nobody writes to: none may block or be read.
TEST(RegularFiles, OthersAreRecognisedWithoutBlocking) {
  const std::string fifo = testing::TempDir() + "fileinput_fifo";
  const std::string link = testing::TempDir() + "fileinput_link";
  const std::string dangling = testing::TempDir() + "fileinput_dangling";
  ::unlink(fifo.c_str());
  ::unlink(link.c_str());
  ::unlink(dangling.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  ASSERT_EQ(::symlink("/nonexistent/x", dangling.c_str()), 0);
  const std::string plain = temp_file("fileinput_plain", "abc");
  struct Case {
    std::string path, kind;
  };
  // An empty kind covers both the regular file and the dangling link; only opening tells them
  // apart, as kRead and kCannotOpen.
  const Case cases[] = {{fifo, "a FIFO"},
                        {link, "a character device"},
                        {testing::TempDir(), "a directory"},
                        {plain, ""},
                        {dangling, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(special_file_kind(c.path.c_str()), c.kind);
    std::string special = "x", text = "x";
    std::FILE* f = open_regular_file(c.path.c_str(), &special);
    EXPECT_EQ(special, c.kind);
    EXPECT_EQ(f != nullptr, c.path == plain);
    if (f) std::fclose(f);
    TextRead read = read_regular_text(c.path.c_str(), text, &special);
    EXPECT_EQ(read, c.path == plain ? TextRead::kRead
                                    : c.kind.empty() ? TextRead::kCannotOpen : TextRead::kSpecial);
    EXPECT_EQ(text, c.path == plain ? "abc" : "");
  }
  ::unlink(fifo.c_str());
  ::unlink(link.c_str());
  ::unlink(dangling.c_str());
}

TEST(RegularFiles, WholeTextAtItsSize) {
  // 200000 + 3 + 4 gives 200007 bytes; the NULs inside show that the length is not taken from a
  // terminator.
  const std::string bytes = std::string(200000, 'a') + std::string(3, '\0') + "\nend";
  const std::string path = temp_file("fileinput_text", bytes);
  std::string text, special;
  ASSERT_EQ(read_regular_text(path.c_str(), text, &special), TextRead::kRead);
  EXPECT_EQ(text, bytes);
  EXPECT_EQ(text.capacity(), bytes.size());
}

TEST(NameList, LinesAsTheyStand) {
  struct Case {
    std::string bytes;
    std::set<std::string> names;
  };
  // Only the newline is cut off: "a \r" keeps its blank and carriage return, an empty line is an
  // empty name, the repeated "b" merges in the set, and a final newline adds no further name.
  const Case cases[] = {
      {"", {}},
      {"1abc\n2xyz", {"1abc", "2xyz"}},
      {"a \r\n\nb\nb\n", {"a \r", "", "b"}},
      {std::string(kMaxListLine, 'q') + "\n", {std::string(kMaxListLine, 'q')}},
  };
  for (const Case& c : cases) {
    std::set<std::string> names = {"stale"};
    EXPECT_EQ(read_name_list(temp_file("fileinput_list", c.bytes).c_str(), names), "");
    EXPECT_EQ(names, c.names) << c.bytes.substr(0, 40);
  }
  std::set<std::string> names = {"stale"};
  EXPECT_EQ(read_name_list("/nonexistent/list", names), "");
  EXPECT_TRUE(names.empty());
}

TEST(NameList, BytesNoNameHoldsAreRefused) {
  struct Case {
    std::string path, reason;
  };
  // The length 11 is passed because a plain literal would end at the NUL inside it. The second
  // file's line is one byte over the longest that LinesAsTheyStand accepts.
  const Case cases[] = {
      {temp_file("fileinput_nul", std::string("1abc\n2x\0yz\n", 11)), "line 2 holds a NUL byte"},
      {temp_file("fileinput_long", "a\n" + std::string(kMaxListLine + 1, 'q')),
       "line 2 is longer than 65536 bytes"},
      // Would otherwise be read until memory ran out.
      {"/dev/zero", "line 1 holds a NUL byte"},
  };
  for (const Case& c : cases) {
    std::set<std::string> names;
    EXPECT_EQ(read_name_list(c.path.c_str(), names), c.reason) << c.path;
    EXPECT_TRUE(names.empty());
  }
}

TEST(Coordinates, WhatAPdbFileCanHold) {
  // The bound lies between 999999.9 and 1e6 on either side of zero; NaN and the infinities are
  // refused as well.
  for (double v : {0.0, -999.999, 9999.999, 999999.9, -999999.9}) EXPECT_TRUE(usable_coordinate(v)) << v;
  for (double v : {1e6, -1e6, 1e10, 0.0 / 0.0, 1.0 / 0.0, -1.0 / 0.0})
    EXPECT_FALSE(usable_coordinate(v)) << v;
}

}  // namespace
