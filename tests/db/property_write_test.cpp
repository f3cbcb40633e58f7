// Property writing: appends of every form, in-memory growth, replacements
// with and without a size change, extensions, and their refusals.
#include <cstring>

#include "db/cairn.h"
#include "db/files.h"
#include "tests/db/db_test_util.h"

namespace {

using dbtest::concat;
using dbtest::file_bytes;
using dbtest::le_words;
using support::TempDir;
using dbtest::word_at;

// Writes small property files through the storage layer and checks both the counters in memory and
// the exact bytes on disk. A file starts with a 32-byte header of eight words, among them the item
// count, type, item size, data start, element count, reference offset and mode. The elements
// follow, and a property of item size 0 then ends with count + 1 references giving each item's
// start and the overall end. Tests that read a file back first close the property or let its scope
// end, except where they check that a write reaches the disk at once.
class PropertyWriteTest : public ::testing::Test {
 protected:
  // Declared before db because members are built in this order and destroyed in reverse: db needs
  // the path and must be gone before the directory is.
  TempDir dir;
  DB db{dir.path().c_str()};
  std::string path(const char* name) const { return dir.file(name); }
};

TEST_F(PropertyWriteTest, NullTextAppendsOneZeroByte) {
  Property p(&db);
  p.create("t.enp", DT_CHAR, 0, 1, &db, 1000);
  p.addItem("ab");
  p.addItem(static_cast<const char*>(nullptr));
  EXPECT_EQ(p.count, 2);
  // A text is stored with its closing zero, so "ab" takes elements 0 to 2 and the null text only
  // element 3. The references become 0, 3, 4, and the table starts at byte 32 + 4 = 36.
  EXPECT_EQ(p.refs[1], 3);
  EXPECT_EQ(p.refs[2], 4);
  EXPECT_EQ(p.getItemSize(1), 1);
  EXPECT_STREQ(p.item1(1, 0), "");
  p.close(0);
  EXPECT_EQ(file_bytes(path("t.enp")),
            concat(concat(le_words({2, 0, 0, 0, 32, 4, 36, 1}), {'a', 'b', 0, 0}), le_words({0, 3, 4})));
}

TEST_F(PropertyWriteTest, FixedTextsAreCutOrPaddedToTheSize) {
  {
    // The inner scope destroys the property, which completes the file before its bytes are read.
    Property p(&db);
    p.create(dbfile::kCode1Mon, DT_CHAR, 2, 0, &db, 1000);
    p.addItem("A");
    p.addItem("XYZ");  // only its first two bytes
    p.addItem(static_cast<const char*>(nullptr));
  }
  std::vector<unsigned char> bytes = file_bytes(path(dbfile::kCode1Mon));
  // Three items of 2 bytes end at 32 + 6 = 38. No reference table follows, since an item's place
  // is its index times the fixed size.
  EXPECT_EQ(bytes, concat(le_words({3, 0, 0, 2, 32, 6, 38, 0}), {'A', 0, 'X', 'Y', 0, 0}));
}

TEST_F(PropertyWriteTest, EveryAppendFormAdvancesTheDataArea) {
  struct Step {
    const char* label;
    void (*append)(Property&);
    int elements;
  };
  // Static, so that the lambdas below can use it without a capture; a capturing lambda would not
  // convert to the plain function pointer in Step.
  static const int ints[] = {4, 5, 6};
  const Step steps[] = {
      {"scalar", [](Property& p) { p.addItem(3); }, 1},
      {"array of 3", [](Property& p) { p.addItem(ints, 3); }, 3},
      {"array of 0", [](Property& p) { p.addItem(ints, 0); }, 0},
      {"empty item", [](Property& p) { p.addItem(); }, 0},
  };
  for (int mode : {0, 1}) {
    Property p(&db);
    // The second pass creates the same file name again and expects the same four items, so create
    // must discard what the first pass left.
    p.create("a.enc", DT_INT4, 0, mode, &db, 1000);
    int expected_len = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.label);
      s.append(p);
      expected_len += s.elements;
      EXPECT_EQ(p.len, expected_len);
      // ref_offset follows the end of the data. The element counts 1, 4, 4, 4 give 36, 48, 48, 48;
      // empty items leave it in place.
      EXPECT_EQ(p.ref_offset, 32 + 4 * expected_len);
      EXPECT_EQ(p.refs[p.count], expected_len);
      EXPECT_EQ(p.dirty, 1);
    }
    p.close(0);
    std::vector<unsigned char> bytes = file_bytes(path("a.enc"));
    // Five references serve four items. Equal neighbours, 4 and 4, mark an empty item, and the
    // last entry equals the element count.
    EXPECT_EQ(bytes, concat(le_words({4, 0, 2, 0, 32, 4, 48, mode, 3, 4, 5, 6}), le_words({0, 1, 4, 4, 4})));
  }
}

TEST_F(PropertyWriteTest, ScalarAppendsCheckTheirType) {
  struct Case {
    DataType type;
    void (*append)(Property&);
    const char* message;
  };
  const Case cases[] = {
      {DT_INT4, [](Property& p) { p.addItem(1.5f); }, "Property::addItem - s.com type mismatch 2 vs 3\n"},
      {DT_INT4, [](Property& p) { p.addItem('c'); }, "Property::addItem - s.com type mismatch 2 vs 0\n"},
      {DT_FLOAT, [](Property& p) { p.addItem(static_cast<short>(1)); },
       "Property::addItem - s.com type mismatch 3 vs 1\n"},
      {DT_CHAR, [](Property& p) { p.addItem(1); }, "Property::addItem - s.com type mismatch 0 vs 2\n"},
      {DT_INT2, [](Property& p) { p.addItem(2.0); }, "Property::addItem - s.com type mismatch 1 vs 4\n"},
  };
  for (const Case& c : cases) {
    Property p(&db);
    p.create("s.com", c.type, 1, 1, &db, 1000);
    // The message names the property's type first and the argument's second. Values are not
    // converted, not even a short for a float property.
    EXPECT_FATAL(c.append(p), c.message);
  }
}

TEST_F(PropertyWriteTest, SizedAppendsNeedAFixedSize) {
  Property p(&db);
  p.create("v.enp", DT_INT4, 0, 1, &db, 1000);
  int a[] = {1, 2};
  // Without a count the item size comes from the property, and a varying property has none to
  // give.
  EXPECT_FATAL(p.addItem(a), "Property::addItem - v.enp size is 0\n");
  EXPECT_FATAL(p.addItem(a, -1), "Property::addItem - v.enp negative item size -1\n");

  Property f(&db);
  f.create("f.enp", DT_DOUBLE, 2, 0, &db, 1000);
  double d[] = {1.25, -2.5};
  f.addItem(d);
  // The last argument 1 yields an array that the caller owns and must free with delete[].
  double* back = f.itemd(0, 1);
  EXPECT_EQ(back[0], 1.25);
  EXPECT_EQ(back[1], -2.5);
  delete[] back;
}

TEST_F(PropertyWriteTest, WritesOnAClosedPropertyAreFatal) {
  Property p(&db);
  EXPECT_FATAL(p.addItem(1), "Property::addItem - property is not open\n");
  EXPECT_FATAL(p.setItem(0, 1), "Property::setItem - property is not open\n");
}

// Appending byte 1000 fills the first block; byte 1001 grows the array to a
// block of 2000 (an ASan build would notice a smaller one).
TEST_F(PropertyWriteTest, InMemoryGrowthBoundary) {
  Property p(&db);
  p.create("g.enp", DT_CHAR, 1, 1, &db, 1000);
  p.addItem('a');
  char* first = p.char_data;
  // Starts at 1 because one byte is already stored, so the loop ends with exactly 1000 and the
  // pointer must not have moved.
  for (int k = 1; k < 1000; ++k) p.addItem(static_cast<char>('a' + k % 26));
  EXPECT_EQ(p.char_data, first);
  EXPECT_EQ(p.len, 1000);
  p.addItem('z');
  p.char_data[1999] = 0;  // room for 2000
  EXPECT_EQ(p.char_data[999], static_cast<char>('a' + 999 % 26));
  EXPECT_EQ(p.char_data[1000], 'z');
  // Items of a fixed size need no reference table.
  EXPECT_EQ(p.refs, nullptr);

  // The reference table of a varying property grows by the same rule.
  Property v(&db);
  // Mode 0 still keeps the reference table in memory, so its growth can be seen here. It holds one
  // entry more than there are items: 998 items need 999 entries, and the 1000th item needs entry
  // number 1001.
  v.create("gv.enp", DT_INT4, 0, 0, &db, 1000);
  for (int k = 0; k < 998; ++k) v.addItem(k);
  int* refs = v.refs;  // 999 entries
  v.addItem(998);      // entry 999 still fits
  EXPECT_EQ(v.refs, refs);
  v.addItem(999);      // entry 1000 does not
  v.refs[1999] = 0;
  EXPECT_EQ(v.refs[1000], 1000);
}

TEST_F(PropertyWriteTest, AppendingAPieceOfItselfSurvivesTheGrowth) {
  Property p(&db);
  p.create("self.enp", DT_INT4, 0, 1, &db, 1000);
  std::vector<int> values(999);
  for (int k = 0; k < 999; ++k) values[k] = k;
  p.addItem(values.data(), 999);
  // The source lies in the array that must grow from 999 to 1998 elements. The elements have to be
  // copied before the old block is released, or the append would read freed memory.
  p.addItem(p.item4(0, 0), 999);  // crosses the block boundary
  int n = 0;
  int* copy = p.item4n(1, n, 0);
  ASSERT_EQ(n, 999);
  EXPECT_EQ(copy[0], 0);
  EXPECT_EQ(copy[998], 998);
  // Source and target are again in the same array, this time with equal sizes, so nothing has to
  // move.
  p.setItem(0, p.item4(1, 0), 999);
  EXPECT_EQ(p.item4(0, 0)[500], 500);
}

TEST_F(PropertyWriteTest, AppendsAfterReopeningContinueTheFile) {
  {
    Property p(&db);
    p.create("r.enp", DT_CHAR, 0, 1, &db, 1000);
    p.addItem("one");
  }
  for (int mode : {0, 1}) {
    // Each pass closes the file before the next opens it, so "disk" is appended in mode 0 first
    // and "mem" in mode 1 after it.
    Property p("r.enp", mode, &db);
    p.addItem(mode ? "mem" : "disk");
  }
  Property p("r.enp", &db);
  ASSERT_EQ(p.count, 3);
  EXPECT_STREQ(p.item1(0, 0), "one");
  EXPECT_STREQ(p.item1(1, 0), "disk");
  EXPECT_STREQ(p.item1(2, 0), "mem");
}

// Items of 1, 3, 3 and 2 elements; item 2 becomes [9].
TEST_F(PropertyWriteTest, SetItemRebuildExample) {
  int items[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  {
    Property p(&db);
    p.create("r.enc", DT_INT4, 0, 1, &db, 1000);
    p.addItem(items, 1);
    p.addItem(items + 1, 3);
    p.addItem(items + 4, 3);
    p.addItem(items + 7, 2);
  }
  std::vector<unsigned char> old = file_bytes(path("r.enc"));
  // 32 header bytes, 9 elements of 4 bytes and 5 references of 4 bytes: 32 + 36 + 20 = 88.
  ASSERT_EQ(old.size(), 88u);
  {
    Property p("r.enc", &db);
    int old_ref_offset = p.ref_offset;
    p.setItem(2, 9);
    EXPECT_EQ(p.len, 7);
    EXPECT_EQ(p.ref_offset, old_ref_offset - 8);
    // The references were 0, 1, 4, 7, 9. Item 2 shrinks from 3 elements to 1, so the entries
    // behind its start drop by 2, and the table moves 8 bytes forward.
    EXPECT_EQ(std::vector<int>(p.refs, p.refs + 5), (std::vector<int>{0, 1, 4, 5, 7}));
    EXPECT_EQ(std::vector<int>(p.int_data, p.int_data + 7), (std::vector<int>{1, 2, 3, 4, 9, 8, 9}));
    EXPECT_EQ(p.dirty, 1);
  }
  std::vector<unsigned char> now = file_bytes(path("r.enc"));
  std::vector<unsigned char> expected = le_words({4, 0, 2, 0, 32, 7, 60, 1, 1, 2, 3, 4, 9, 8, 9, 0, 1, 4, 5, 7});
  // The new content takes 32 + 28 + 20 = 80 bytes, but the file is not shortened: its last 8 bytes
  // stay as they were.
  expected.insert(expected.end(), old.end() - 8, old.end());
  EXPECT_EQ(now, expected);
}

TEST_F(PropertyWriteTest, SetItemGrowingAnItemMovesTheRest) {
  Property p(&db);
  p.create("g.enp", DT_CHAR, 0, 1, &db, 1000);
  p.addItem("ab");
  p.addItem("cd");
  p.setItem(0, "wxyz");
  // The first replacement grows item 0 from 3 to 5 bytes and moves item 1 to offset 5. This one
  // shrinks item 1 from 3 bytes to a lone zero, giving references 0, 5, 6.
  p.setItem(1, static_cast<const char*>(nullptr));
  EXPECT_STREQ(p.item1(0, 0), "wxyz");
  EXPECT_STREQ(p.item1(1, 0), "");
  p.close(0);
  EXPECT_EQ(file_bytes(path("g.enp")),
            concat(concat(le_words({2, 0, 0, 0, 32, 6, 38, 1}), {'w', 'x', 'y', 'z', 0, 0}), le_words({0, 5, 6})));
}

TEST_F(PropertyWriteTest, SameSizeSetItemWritesOnlyTheElements) {
  {
    Property p(&db);
    p.create("s.enp", DT_INT4, 0, 1, &db, 1000);
    int a[] = {1, 2, 3, 4, 5};
    p.addItem(a, 2);
    p.addItem(a + 2, 3);
  }
  Property p("s.enp", &db);
  int b[] = {7, 8, 9};
  p.setItem(1, b, 3);
  // With the size unchanged, the header and references stay valid, so nothing is left for close to
  // write.
  EXPECT_EQ(p.dirty, 0);
  std::vector<unsigned char> bytes = file_bytes(path("s.enp"));  // before any close
  // Item 1 starts at element 2, byte 32 + 2 * 4 = 40; its last element is at byte 48.
  EXPECT_EQ(word_at(bytes, 40), 7);
  EXPECT_EQ(word_at(bytes, 48), 9);
  // An append sets dirty, and the same-size replacement after it must not clear the flag, or the
  // pending header and references could be lost.
  p.addItem(6);
  p.setItem(0, b, 2);
  EXPECT_EQ(p.dirty, 1);  // left as it was
}

TEST_F(PropertyWriteTest, FixedSizeSetItemInBothModes) {
  {
    Property p(&db);
    p.create("x.enp", DT_FLOAT, 3, 1, &db, 1000);
    float a[] = {1, 2, 3};
    p.addItem(a);
    p.addItem(a);
  }
  for (int mode : {0, 1}) {
    Property p("x.enp", mode, &db);
    // The first value is 7 in mode 0 and 8 in mode 1, so the second pass cannot succeed on what
    // the first one wrote.
    float b[] = {7.0f + mode, 8, 9};
    p.setItem(1, b);
    EXPECT_EQ(p.dirty, 0);
    EXPECT_EQ(p.itemf(1, 0)[0], 7.0f + mode);
    EXPECT_EQ(p.itemf(0, 0)[0], 1.0f);
  }
  {
    Property p(&db);
    p.create("one.enp", DT_INT2, 1, 0, &db, 1000);
    p.addItem(static_cast<short>(1));
    p.addItem(static_cast<short>(2));
    p.setItem(1, static_cast<short>(-5));
  }
  std::vector<unsigned char> bytes = file_bytes(path("one.enp"));
  ASSERT_EQ(bytes.size(), 36u);
  // Item 1 starts at byte 32 + 2 = 34. As 16 bits, -5 is 0xFFFB, stored low byte first.
  EXPECT_EQ(bytes[34], 0xFB);
  EXPECT_EQ(bytes[35], 0xFF);
}

TEST_F(PropertyWriteTest, SetItemRefusals) {
  {
    Property p(&db);
    p.create("v.enp", DT_INT4, 0, 1, &db, 1000);
    p.addItem(1);
    p.addItem(2);
  }
  Property mem("v.enp", &db);
  Property disk("v.enp", 0, &db);
  Property fixed(&db);
  fixed.create("f.enp", DT_INT4, 2, 1, &db, 1000);
  int a[] = {1, 2, 3};
  fixed.addItem(a);
  int c = 2;
  EXPECT_FATAL(mem.setItem(c, 5), "Property::setItem - v.enp Array index out of bounds: 2\n");
  EXPECT_FATAL(mem.setItem(-1, a, 2), "Property::setItem - v.enp Array index out of bounds: -1\n");
  EXPECT_FATAL(mem.setItem(0, 1.0f), "Property::setItem - v.enp type mismatch 2 vs 3\n");
  EXPECT_FATAL(mem.setItem(0, "x"), "Property::setItem - v.enp type mismatch 2 vs 0\n");
  EXPECT_FATAL(mem.setItem(0, a), "Property::setItem - v.enp size is 0\n");
  EXPECT_FATAL(mem.setItem(0, a, -2), "Property::setItem - v.enp negative item size -2\n");
  // Refused although the size would stay at one element: in mode 0 a varying property takes no
  // replacement, while a fixed one does.
  EXPECT_FATAL(disk.setItem(0, 5), "Property::setItem - v.enp is not editable\n");
  EXPECT_FATAL(fixed.setItem(0, 5), "Property::setItem - f.enp size mismatch: 2 1\n");
  EXPECT_FATAL(fixed.setItem(0, a, 3), "Property::setItem - f.enp size mismatch: 2 3\n");
  // Only item 0 exists. Setting the index just past the end does not append.
  EXPECT_FATAL(fixed.setItem(1, a, 2), "Property::setItem - f.enp Array index out of bounds: 1\n");
}

TEST_F(PropertyWriteTest, ExtendTextAppendsAfterTheZero) {
  Property p(&db);
  p.create("e.enp", DT_CHAR, 0, 1, &db, 1000);
  p.addItem("ab");
  p.addItem("c");
  p.extendItem(0, "xy");
  int n = 0;
  // The length has to come from n, because the zero kept from "ab" would end a string comparison
  // after two characters.
  char* item = p.item1n(0, n, 0);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(std::string(item, 6), std::string("ab\0xy\0", 6));
  p.extendItem(1, static_cast<const char*>(nullptr));
  // The explicit count of 1 adds 'p' without a closing zero. Item 1 thus has 2 + 1 + 1 = 4 bytes
  // and ends at 6 + 4 = 10.
  p.extendItem(1, "pq", 1);
  item = p.item1n(1, n, 0);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(std::string(item, 4), std::string("c\0\0p", 4));
  EXPECT_EQ(std::vector<int>(p.refs, p.refs + 3), (std::vector<int>{0, 6, 10}));
}

TEST_F(PropertyWriteTest, ExtendIntegers) {
  Property p(&db);
  p.create("i_list.enc", DT_INT4, 0, 1, &db, 1000);
  p.addItem();
  p.addItem(4);
  // Item 0 is empty and shares its start with item 1, so each extension must also push item 1 back
  // by one element.
  p.extendItem(0, 1);
  p.extendItem(0, 2);
  int more[] = {5, 6};
  p.extendItem(1, more, 2);
  int n = 0;
  int* a = p.item4n(0, n, 0);
  EXPECT_EQ(std::vector<int>(a, a + n), (std::vector<int>{1, 2}));
  a = p.item4n(1, n, 0);
  EXPECT_EQ(std::vector<int>(a, a + n), (std::vector<int>{4, 5, 6}));
  p.close(0);
  Property q("i_list.enc", &db);
  a = q.item4n(1, n, 1);
  EXPECT_EQ(std::vector<int>(a, a + n), (std::vector<int>{4, 5, 6}));
  delete[] a;
}

TEST_F(PropertyWriteTest, ExtendRefusals) {
  Property ints(&db);
  ints.create("i.enp", DT_INT4, 0, 1, &db, 1000);
  ints.addItem(1);
  Property fixed(&db);
  fixed.create("f.enp", DT_CHAR, 4, 1, &db, 1000);
  fixed.addItem("ALA");
  Property shorts(&db);
  shorts.create("s.enp", DT_INT2, 0, 1, &db, 1000);
  shorts.addItem(static_cast<short>(1));
  // Extending first reads the old item with the reader for the argument's type, so a wrong type is
  // reported in that reader's name.
  EXPECT_FATAL(ints.extendItem(0, "x"), "Property::item1 - 'i.enp' access error size=0 type=2\n");
  EXPECT_FATAL(shorts.extendItem(0, 3), "Property::item4n - 's.enp' access error size=0 type=1\n");
  // The types agree here, so the joined item of 8 bytes gets as far as setItem, which accepts only
  // the fixed 4.
  EXPECT_FATAL(fixed.extendItem(0, "x"), "Property::setItem - f.enp size mismatch: 4 8\n");
}

TEST_F(PropertyWriteTest, UpdateRefShiftsTheTail) {
  Property p(&db);
  p.create("u.enp", DT_CHAR, 0, 1, &db, 1000);
  p.addItem("a");
  p.addItem("b");
  p.updateRef(1, 3);
  // The references were 0, 2, 4; entry 1 and those after it rise by 3.
  EXPECT_EQ(std::vector<int>(p.refs, p.refs + 3), (std::vector<int>{0, 5, 7}));
  p.updateRef(3, 100);  // beyond count: nothing
  EXPECT_EQ(p.refs[2], 7);
  // Index 2 equals count and is still valid: it is the end entry, 7 - 3 = 4.
  p.updateRef(2, -3);
  EXPECT_EQ(p.refs[2], 4);
}

TEST_F(PropertyWriteTest, SaveHeaderFullRewritesTheStoredMode) {
  Property p(&db);
  p.create("m.enp", DT_INT4, 1, 1, &db, 1000);
  p.addItem(5);
  // Makes the mode in memory differ from the 1 stored at byte 28, which shows that saveHeader(0)
  // leaves that word alone and saveHeader(1) rewrites it.
  p.load_in_memory = 0;
  p.saveHeader(0);
  EXPECT_EQ(word_at(file_bytes(path("m.enp")), 28), 1);
  p.saveHeader(1);
  EXPECT_EQ(word_at(file_bytes(path("m.enp")), 28), 0);
  EXPECT_EQ(word_at(file_bytes(path("m.enp")), 0), 1);
  EXPECT_EQ(p.dirty, 0);
}

TEST_F(PropertyWriteTest, AppendBeyondTheAddressLimitIsFatal) {
  Property p(&db);
  p.create("far.enp", DT_INT4, 1, 0, &db, 1000);
  // Set by hand to reach the limit without writing a file of about 2 GB.
  p.ref_offset = 2140000001;
  EXPECT_FATAL(p.addItem(1), "DB::testAdr error - adr=2140000001\n");
  // Puts back the value of a property without elements before the destructor closes it.
  p.ref_offset = 32;
}

}  // namespace
