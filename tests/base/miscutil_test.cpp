/*
 * Pins the behaviour of the text-buffer helpers, the small matching, rounding and sorting
 * functions, and the two fatal exits. The buffer helpers take the address of the caller's pointer
 * and may replace it, so a pointer saved before such a call must not be used after it. The fatal
 * tests run in child processes because the calls end the process.
 */
#include "base/miscutil.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string text(const char* t) { return t ? std::string(t) : std::string("<null>"); }

TEST(TextBuffers, SetAndAdd) {
  char* t = nullptr;
  addText(&t, "abc");
  EXPECT_STREQ(t, "abc");
  char* before = t;
  addText(&t, nullptr);
  EXPECT_STREQ(t, "abc");
  EXPECT_NE(t, nullptr);
  (void)before;  // released by addText
  char* copy = nullptr;
  setText(&copy, t);
  EXPECT_STREQ(copy, "abc");
  EXPECT_NE(copy, t);
  char* empty = nullptr;
  setText(&empty, nullptr);
  EXPECT_STREQ(empty, "");
  delete[] t;
  delete[] copy;
  delete[] empty;
}

TEST(TextBuffers, AddBufferIgnoresOldPointerAtCountZero) {
  char** list = reinterpret_cast<char**>(0x1);  // never read with count 0
  AddBuffer(&list, "first", 0);
  AddBuffer(&list, "second", 1);
  EXPECT_STREQ(list[0], "first");
  EXPECT_STREQ(list[1], "second");
  delete[] list[0];
  delete[] list[1];
  delete[] list;
}

TEST(TextBuffers, PackAndUnpack) {
  char a[] = "a", empty[] = "", b[] = "b";
  char* items[] = {a, empty, b};
  char** list = items;
  char* packed = reinterpret_cast<char*>(0x1);
  StringArrayToBuffer(3, &packed, &list);
  // Each item ends with \x01, the last one too, so the empty item shows as two in a row. The
  // literal is split because b is a hex digit and would be read as part of the escape.
  EXPECT_EQ(std::string(packed), std::string("a\x01\x01" "b\x01"));
  char** out = nullptr;
  BufferToStringArray(3, &packed, &out);
  EXPECT_STREQ(out[0], "a");
  EXPECT_STREQ(out[1], "");
  EXPECT_STREQ(out[2], "b");
  for (int k = 0; k < 3; ++k) delete[] out[k];
  delete[] out;

  char* none = reinterpret_cast<char*>(0x1);
  StringArrayToBuffer(0, &none, &list);
  EXPECT_EQ(none, nullptr);

  // The piece after the last separator is dropped.
  char* unterminated = nullptr;
  setText(&unterminated, "x\x01y");
  BufferToStringArray(2, &unterminated, &out);
  EXPECT_STREQ(out[0], "x");
  EXPECT_EQ(out[1], nullptr);
  delete[] out[0];
  delete[] out;
}

TEST(TextBuffers, CompressText) {
  // Runs of blanks shrink to one and tabs stay. A leading blank survives in "  a   b" but not in "
  // a   b ", which ends in a blank.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a   b ", "a b"},    {"  a   b", " a b"}, {"a", "a"},   {"   ", ""},
      {"a\t\tb", "a\t\tb"},   {" a", " a"},        {"a ", "a"},  {"", ""},
      {"ab  cd  ", "ab cd"},
  };
  for (const auto& c : cases) {
    char* t = nullptr;
    setText(&t, c.in);
    compressText(&t);
    EXPECT_EQ(text(t), c.out) << "'" << c.in << "'";
    delete[] t;
  }
  char* null_text = nullptr;
  compressText(&null_text);
  EXPECT_EQ(null_text, nullptr);
}

TEST(SmallHelpers, FileCmp) {
  // The parts before and after the star may overlap, as in "abc" against "ab*bc". A second star is
  // literal: "a**b" needs a name that ends in "*b", so "ab" fails.
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"pdb1abc.ent", "pdb*.ent", true}, {"pdb1abc.ent", "pdb*.gz", false},
      {"abc", "ab*bc", true},            {"ab", "ab*bc", false},
      {"same", "same", true},            {"same", "sam", false},
      {"pdb.ent", "pdb*.ent", true},     {"xpdb1.ent", "pdb*.ent", false},
      {"a*b", "a**b", true}, {"ab", "a**b", false},            {"a*b", "a*b", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_cmp(c.name, c.pattern) == 0, c.match) << c.name << " ~ " << c.pattern;
}

TEST(SmallHelpers, LeftOverAndBlockRounding) {
  EXPECT_EQ(leftOver(-7, 3), -1);
  EXPECT_EQ(leftOver(7, 0), 0);
  EXPECT_EQ(leftOver(7, 3), 1);
  // An exact multiple still moves up a whole block: 2000 + 1000 - 0 is 3000, while 1999 + 1000 -
  // 999 is 2000.
  EXPECT_EQ(2000 + 1000 - leftOver(2000, 1000), 3000);
  EXPECT_EQ(1999 + 1000 - leftOver(1999, 1000), 2000);
}

TEST(SmallHelpers, BubbleSort) {
  std::vector<int> v = {5, -1, 3, 3, 0, 9, -7};
  int* p = v.data();
  bubbleSort(&p, static_cast<int>(v.size()));
  EXPECT_EQ(v, (std::vector<int>{-7, -1, 0, 3, 3, 5, 9}));
  std::vector<int> partial = {3, 2, 1};
  p = partial.data();
  // Only the first two elements are sorted, so the final 1 stays where it is.
  bubbleSort(&p, 2);
  EXPECT_EQ(partial, (std::vector<int>{2, 3, 1}));
}

// Standard output often goes to a results file: the message reaches
// standard error as well.
TEST(Fatal, ExitsWithStatusOneAndTheMessageOnBothOutputs) {
  // EXPECT_EXIT runs its block in a child process, so the redirection leaves this process's stdout
  // alone, and the file is read here after the child has ended.
  const std::string out = testing::TempDir() + "fatal_stdout";
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        fatal("Property::open %s - no db\n", "x.com");
      },
      testing::ExitedWithCode(1), "^Property::open x.com - no db\n$");
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "Property::open x.com - no db\n");
}

// The message goes to standard error, not to standard output.
TEST(Fatal, StderrVariantPrintsItsMessageThere) {
  // The pattern is matched against standard error alone and anchored at both ends, so "pending "
  // must not appear there.
  EXPECT_EXIT(
      {
        std::printf("pending ");
        fatal_stderr("folio: %s: broken\n", "x");
      },
      testing::ExitedWithCode(1), "^folio: x: broken\n$");
}

}  // namespace
