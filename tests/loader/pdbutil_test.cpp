/*
 * Checks the low-level reading of PDB text: cutting a stream into lines, picking out fields by
 * column, converting numbers and matching record tags. The line tests go through pieces_of, which
 * puts text in a temporary file and calls readPdbLine until it reports the end. The other tests
 * call the helpers directly on strings and share no state.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loader/pdbutil.h"

namespace {

std::vector<std::string> pieces_of(const std::string& text) {
  std::FILE* f = tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // The stream must be repositioned between writing and reading; without this the first read would
  // start at the end.
  std::rewind(f);
  std::vector<std::string> out;
  std::string line;
  while (readPdbLine(f, line)) out.push_back(line);
  std::fclose(f);
  return out;
}

TEST(PdbUtil, LinesArePiecesOf99) {
  // 200 characters come back as 99, 99 and 2; only the last piece reaches the newline.
  std::string long_line(200, 'x');
  std::vector<std::string> got = pieces_of(long_line + "\nEND\n");
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(std::string(99, 'x'), got[0]);
  EXPECT_EQ(std::string(99, 'x'), got[1]);
  EXPECT_EQ("xx", got[2]);
  EXPECT_EQ("END", got[3]);
}

TEST(PdbUtil, LineEndsTable) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line of exactly 99 characters leaves its newline unread, which then yields an empty piece. A
  // carriage return is kept, a trailing tab is dropped, and text after a NUL is lost.
  const Case cases[] = {
      {"ATOM\r\nEND\r\n", {"ATOM\r", "END\r"}},
      {"NOEND", {"NOEND"}},
      {"", {}},
      {"\n\n", {"", ""}},
      {std::string(99, 'a') + "\n", {std::string(99, 'a'), ""}},
      {std::string("AB\0CD\n", 6), {"AB"}},
      {"TAB\t", {"TAB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, pieces_of(c.text));
}

TEST(PdbUtil, FieldsPastTheEndAreBlank) {
  std::string line = "HEADER    X";
  // Columns count from 1, so column 11 is index 10; column 0 reads as blank too.
  EXPECT_EQ("X   ", pdbField(line, 11, 4));
  EXPECT_EQ("    ", pdbField(line, 50, 4));
  EXPECT_EQ("HEAD", pdbField(line, 1, 4));
  EXPECT_EQ(' ', pdbColumn(line, 80));
  EXPECT_EQ('X', pdbColumn(line, 11));
  EXPECT_EQ(' ', pdbColumn(line, 0));
}

TEST(PdbUtil, NumbersTable) {
  struct Case {
    const char* text;
    double number;
    int integer;
  };
  // Integers truncate toward zero, so -7.5 gives -7, and values out of range stop at the int
  // limits.
  const Case cases[] = {
      {"  12.345", 12.345, 12}, {"   -7.5 ", -7.5, -7}, {"        ", 0.0, 0},
      {"abc", 0.0, 0},          {"  12A", 12.0, 12},    {" 99999999999", 99999999999.0, 2147483647},
      {"-99999999999", -99999999999.0, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.number, pdbNumber(c.text)) << c.text;
    EXPECT_EQ(c.integer, pdbInteger(c.text)) << c.text;
  }
}

TEST(PdbUtil, Tags) {
  EXPECT_TRUE(pdbTag("REVDAT   1   03-FEB-94", "REVDAT   1"));
  EXPECT_FALSE(pdbTag("REVDAT   2", "REVDAT   1"));
  EXPECT_FALSE(pdbTag("SIT", "SITE"));
  EXPECT_TRUE(pdbTag("SITE", "SITE"));
}

}  // namespace
