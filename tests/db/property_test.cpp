// Property files: the file format, opening modes, the typed reads and their
// ownership, the searches, clear, and the checks of a header at open.
#include <climits>
#include <cstdio>
#include <functional>

#include "db/cairn.h"
#include "db/files.h"
#include "tests/db/db_test_util.h"

namespace {

using dbtest::concat;
using dbtest::file_bytes;
using dbtest::le_words;
using support::TempDir;
using dbtest::word_at;
using dbtest::write_bytes;

// Each test gets an empty directory with a database on it. dir has to be declared before db, whose
// initializer reads its path.
class PropertyTest : public ::testing::Test {
 protected:
  TempDir dir;
  DB db{dir.path().c_str()};
  std::string path(const char* name) const { return dir.file(name); }

  // A text property of varying size holding `texts`, closed.
  void make_texts(const char* name, std::initializer_list<const char*> texts, int mode = 1) {
    // The property is closed by its destructor on return, so callers can read the finished file at
    // once.
    Property p(&db);
    p.create(name, DT_CHAR, 0, mode, &db, 1000);
    for (const char* t : texts) p.addItem(t);
  }
};

// The header is eight words: count 2, a 0, type 0, size 0, data offset 32, data length 5,
// reference offset 37, mode 1. The data "AB" and "C" with their zeros takes 5 bytes, and the
// references 0, 3, 5 mark the item borders. That makes 32 + 5 + 12 = 49 bytes.
TEST_F(PropertyTest, TextWorkedExampleIsByteExact) {
  make_texts(dbfile::kNameEnp, {"AB", "C"});
  std::vector<unsigned char> expected = concat(le_words({2, 0, 0, 0, 32, 5, 37, 1}), {0x41, 0x42, 0x00, 0x43, 0x00});
  expected = concat(expected, le_words({0, 3, 5}));
  ASSERT_EQ(expected.size(), 49u);
  EXPECT_EQ(file_bytes(path(dbfile::kNameEnp)), expected);
}

// Items of fixed size need no reference table: item k starts at 4 * k. The header still records
// where the data ends, 32 + 8 = 40, which is also the file size.
TEST_F(PropertyTest, FixedCodeExampleIsByteExact) {
  {
    Property p(&db);
    p.create(dbfile::kCode3Mon, DT_CHAR, 4, 1, &db, 1000);
    p.addItem("ALA");
    p.addItem("GLY");
  }
  std::vector<unsigned char> expected =
      concat(le_words({2, 0, 0, 4, 32, 8, 40, 1}), {0x41, 0x4C, 0x41, 0x00, 0x47, 0x4C, 0x59, 0x00});
  EXPECT_EQ(file_bytes(path(dbfile::kCode3Mon)), expected);
}

// Only the varying-size properties, with size 0, carry a ninth word: the single reference 0 that
// marks the end of no data. The third word numbers the types: 1 short, 2 int, 3 float, 4 double.
TEST_F(PropertyTest, NewPropertiesAreHeaderAndOneReference) {
  struct Case {
    DataType type;
    int size;
    int mode;
    std::vector<int32_t> words;
  };
  const Case cases[] = {
      {DT_FLOAT, 0, 1, {0, 0, 3, 0, 32, 0, 32, 1, 0}},
      {DT_DOUBLE, 0, 0, {0, 0, 4, 0, 32, 0, 32, 0, 0}},
      {DT_INT4, 1, 0, {0, 0, 2, 1, 32, 0, 32, 0}},
      {DT_INT2, 3, 1, {0, 0, 1, 3, 32, 0, 32, 1}},
  };
  for (const Case& c : cases) {
    {
      Property p(&db);
      p.create("new.enc", c.type, c.size, c.mode, &db, 1000);
    }
    EXPECT_EQ(file_bytes(path("new.enc")), le_words(c.words)) << "type " << c.type;
    // Each case has to start without a file, as create would otherwise work on the one left by the
    // case before.
    std::remove(path("new.enc").c_str());
  }
}

// The property is in on-disk mode, and the one int moves the data length to 1 and the reference
// offset to 36. The length counts elements, not bytes.
TEST_F(PropertyTest, IntAppendOnDiskExample) {
  {
    Property p(&db);
    p.create("n.com", DT_INT4, 1, 0, &db, 1000);
    p.addItem(7);
  }
  EXPECT_EQ(file_bytes(path("n.com")), le_words({1, 0, 2, 1, 32, 1, 36, 0, 7}));
}

// load_in_memory is the mode in use and stored_load_in_memory the one in the file. Naming a mode
// at open changes only the first, so a reader can work from disk without altering how others open
// the file.
TEST_F(PropertyTest, ModeComesFromTheFileUnlessNamed) {
  {
    Property p(&db);
    p.create("v.enp", DT_INT4, 0, 1, &db, 1000);
    int a[] = {1, 2, 3};
    p.addItem(a, 3);
    p.addItem(a, 1);
  }
  {
    Property p("v.enp", &db);
    EXPECT_EQ(p.load_in_memory, 1);
    EXPECT_EQ(p.stored_load_in_memory, 1);
    EXPECT_EQ(p.item4(1, 0), p.int_data + 3);  // borrowed from the whole area
  }
  {
    Property p("v.enp", 0, &db);
    EXPECT_EQ(p.load_in_memory, 0);
    EXPECT_EQ(p.stored_load_in_memory, 1);
    int n = 0;
    int* item = p.item4n(0, n, 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(item, p.int_data);  // the current item, not the data area
    p.addItem(9);                 // dirty: the close writes 28 header bytes
  }
  std::vector<unsigned char> bytes = file_bytes(path("v.enp"));
  EXPECT_EQ(word_at(bytes, 0), 3);
  // The stored mode is the eighth word, at byte 28. The header update stops just before it, so it
  // stays 1 although this handle worked with mode 0.
  EXPECT_EQ(word_at(bytes, 28), 1);
  Property p("v.enp", &db);
  EXPECT_EQ(p.item4(2, 0)[0], 9);
}

// Every type, both modes, items of fixed and of varying size come back as
// they were appended.
TEST_F(PropertyTest, RoundTripOfAllTypesInBothModes) {
  const short s[] = {-3, 4, 5, 6};
  const int i4[] = {INT_MIN, -1, 0, INT_MAX};
  const float f[] = {1.5f, -2.25f, 3e-7f, 1e10f};
  const double d[] = {1.0 / 3.0, -1e300, 0.0, 42.0};
  // 0 makes items of varying size, here one and then two elements; 2 makes both items two elements
  // long.
  for (int fixed : {0, 2}) {
    {
      Property ps(&db), pi(&db), pf(&db), pd(&db), pc(&db);
      ps.create("s.enc", DT_INT2, fixed, 0, &db, 1000);
      pi.create("i.enc", DT_INT4, fixed, 1, &db, 1000);
      pf.create("f.enc", DT_FLOAT, fixed, 0, &db, 1000);
      pd.create("d.enc", DT_DOUBLE, fixed, 1, &db, 1000);
      pc.create("c.enc", DT_CHAR, fixed, 0, &db, 1000);
      for (int k = 0; k < 2; ++k) {
        // Item k starts at element 2 * k of the source arrays in either case, so the varying form
        // skips element 1.
        int n = fixed ? 2 : k + 1;
        ps.addItem(s + 2 * k, n);
        pi.addItem(i4 + 2 * k, n);
        pf.addItem(f + 2 * k, n);
        pd.addItem(d + 2 * k, n);
        pc.addItem(fixed ? "x" : "xy");
      }
    }
    // Each file is read in both modes whatever mode it was created with, since the mode affects
    // only access and not the layout.
    for (int mode : {0, 1}) {
      Property ps("s.enc", mode, &db), pi("i.enc", mode, &db), pf("f.enc", mode, &db), pd("d.enc", mode, &db),
          pc("c.enc", mode, &db);
      for (int k = 0; k < 2; ++k) {
        int want = fixed ? 2 : k + 1;
        for (int copy : {0, 1}) {
          // Starting from -1 shows that each call really sets its count.
          int n1 = -1, n2 = -1, n4 = -1, nf = -1, nd = -1;
          short* vs = ps.item2n(k, n2, copy);
          int* vi = pi.item4n(k, n4, copy);
          float* vf = pf.itemfn(k, nf, copy);
          double* vd = pd.itemdn(k, nd, copy);
          char* vc = pc.item1n(k, n1, copy);
          EXPECT_EQ(n2, want);
          EXPECT_EQ(n4, want);
          EXPECT_EQ(nf, want);
          EXPECT_EQ(nd, want);
          EXPECT_EQ(pi.getItemSize(k), want);
          for (int e = 0; e < want; ++e) {
            EXPECT_EQ(vs[e], s[2 * k + e]);
            EXPECT_EQ(vi[e], i4[2 * k + e]);
            EXPECT_EQ(vf[e], f[2 * k + e]);
            EXPECT_EQ(vd[e], d[2 * k + e]);
          }
          EXPECT_STREQ(vc, fixed ? "x" : "xy");
          // The count of a text includes its terminating zero: "xy" is 3 elements.
          EXPECT_EQ(n1, fixed ? 2 : 3);
          // With copy set the caller owns the array and must delete it; without it the pointer
          // belongs to the property.
          if (copy) {
            delete[] vs;
            delete[] vi;
            delete[] vf;
            delete[] vd;
            delete[] vc;
          }
        }
        EXPECT_EQ(ps.item2(k, 0)[0], s[2 * k]);
        EXPECT_EQ(pi.item4(k, 0)[0], i4[2 * k]);
        EXPECT_EQ(pf.itemf(k, 0)[0], f[2 * k]);
        EXPECT_EQ(pd.itemd(k, 0)[0], d[2 * k]);
        EXPECT_EQ(pc.item1(k, 0)[0], 'x');
      }
    }
  }
}

// On disk, a borrowed read holds one item at a time, so the next borrowed read ends the life of
// the previous pointer. An owned copy neither replaces the current item nor depends on it.
TEST_F(PropertyTest, BorrowedReadsOnDiskReplaceTheCurrentItem) {
  {
    Property p(&db);
    p.create("c.enp", DT_INT4, 0, 0, &db, 1000);
    int a[] = {1, 2, 3, 4};
    p.addItem(a, 2);
    p.addItem(a + 2, 2);
    p.addItem(a, 0);
  }
  Property p("c.enp", &db);
  ASSERT_EQ(p.load_in_memory, 0);
  int* first = p.item4(0, 0);
  EXPECT_EQ(first, p.int_data);
  EXPECT_EQ(first[1], 2);
  int* second = p.item4(1, 0);  // releases `first` (ASan would see a reuse)
  EXPECT_EQ(second, p.int_data);
  EXPECT_EQ(second[0], 3);
  // Reads item 1 into a separate array while second stays the current item and stays valid.
  int* owned = p.item4(1, 1);
  EXPECT_NE(owned, p.int_data);
  EXPECT_EQ(p.int_data, second);
  EXPECT_EQ(owned[1], 4);
  delete[] owned;
  // An empty item is a valid read that reports zero elements.
  int n = -1;
  p.item4n(2, n, 0);
  EXPECT_EQ(n, 0);
  // close(0) also releases the current item, so second must not be used from here on.
  p.close(0);
  EXPECT_EQ(p.int_data, nullptr);
  EXPECT_EQ(p.isOpen(), 0);
}

TEST_F(PropertyTest, KeepLeavesBorrowedPointersValidUntilTheNextOpen) {
  make_texts("k.enp", {"keep", "me"});
  Property p("k.enp", &db);
  char* text = p.item1(1, 0);
  // close(1) ends the access but leaves the loaded data in memory. The open below may release it,
  // so text is not used after that.
  p.close(1);
  EXPECT_STREQ(text, "me");
  p.open("k.enp", &db);
  EXPECT_STREQ(p.item1(0, 0), "keep");
}

// The argument is the property's own name buffer, which open and create replace. The name has to
// be kept before the old state goes, or it would be read after its release.
TEST_F(PropertyTest, ReopeningWithItsOwnName) {
  make_texts("self.enp", {"a", "b"});
  Property p("self.enp", &db);
  p.open(p.name_, 1, &db, 1000);
  EXPECT_STREQ(p.name_, "self.enp");
  EXPECT_EQ(p.count, 2);
  // Creating over an existing file starts anew with the given type and no items.
  p.create(p.name_, DT_INT4, 1, 1, &db, 1000);
  EXPECT_STREQ(p.name_, "self.enp");
  EXPECT_EQ(p.count, 0);
}

// One typed read and a property whose type does not allow it. The message carries the size and
// type number of the property, not those of the read.
struct MismatchCase {
  const char* label;
  DataType type;
  int size;
  std::function<void(Property&)> read;
  const char* message;
};

TEST_F(PropertyTest, ReadsOfTheWrongTypeAreFatal) {
  const MismatchCase cases[] = {
      {"item1", DT_INT2, 1, [](Property& p) { p.item1(0, 0); },
       "Property::item1 - 'm.enc' access error size=1 type=1\n"},
      {"item1n", DT_INT4, 0, [](Property& p) { int n; p.item1n(0, n, 1); },
       "Property::item1 - 'm.enc' access error size=0 type=2\n"},
      {"item2", DT_CHAR, 0, [](Property& p) { p.item2(0, 0); },
       "Property::item2 - 'm.enc' access error size=0 type=0\n"},
      {"item2n", DT_CHAR, 4, [](Property& p) { int n; p.item2n(0, n, 0); },
       "Property::item2 - 'm.enc' access error size=4 type=0\n"},
      {"item4", DT_FLOAT, 1, [](Property& p) { p.item4(0, 0); },
       "Property::item4 - 'm.enc' access error size=1 type=3\n"},
      {"item4n", DT_DOUBLE, 0, [](Property& p) { int n; p.item4n(0, n, 0); },
       "Property::item4n - 'm.enc' access error size=0 type=4\n"},
      {"itemf", DT_INT4, 1, [](Property& p) { p.itemf(0, 0); },
       "Property::itemf - 'm.enc' access error size=1 type=2\n"},
      {"itemfn", DT_DOUBLE, 1, [](Property& p) { int n; p.itemfn(0, n, 0); },
       "Property::itemf - 'm.enc' access error size=1 type=4\n"},
      {"itemd", DT_FLOAT, 0, [](Property& p) { p.itemd(0, 0); },
       "Property::itemf - 'm.enc' access error size=0 type=3\n"},
      {"itemdn", DT_INT2, 1, [](Property& p) { int n; p.itemdn(0, n, 0); },
       "Property::itemf - 'm.enc' access error size=1 type=1\n"},
  };
  for (const MismatchCase& c : cases) {
    SCOPED_TRACE(c.label);
    Property p(&db);
    p.create("m.enc", c.type, c.size, 1, &db, 1000);
    // An item must exist, so that index 0 is valid and the type is the only thing wrong with the
    // read.
    p.addItem();
    EXPECT_FATAL(c.read(p), c.message);
  }
}

// The range in the message is inclusive, 0..1 for two items, and it is checked alike in both modes
// and for copied and borrowed reads.
TEST_F(PropertyTest, ReadIndexOutsideTheItemsIsFatal) {
  make_texts("idx.enp", {"a", "b"});
  for (int mode : {0, 1}) {
    Property p("idx.enp", mode, &db);
    EXPECT_FATAL(p.item1(2, 0), "Property::item1 - 'idx.enp' index 2 out of range 0..1\n");
    EXPECT_FATAL(p.item1(-1, 1), "Property::item1 - 'idx.enp' index -1 out of range 0..1\n");
    EXPECT_FATAL(p.getItemSize(5), "Property::getItemSize - 'idx.enp' index 5 out of range 0..1\n");
  }
}

// The text may start anywhere in an item but must fit inside it, and mismatches is the number of
// characters that may differ. "BB" with 1 matches "AB". "ABC" fits in neither item, so even 3
// mismatches do not help. "CC" with 1 differs from "AB" twice and is too long for "C".
TEST_F(PropertyTest, TextSearchOnTheWorkedExample) {
  make_texts(dbfile::kNameEnp, {"AB", "C"});
  Property p(dbfile::kNameEnp, &db);
  struct Case {
    const char* text;
    int mismatches;
    int expected;
  };
  const Case cases[] = {{"AB", 0, 0}, {"C", 0, 1}, {"B", 1, 0}, {"ABC", 0, -1}, {"ABC", 3, -1},
                        {"", 0, 0},   {"X", 0, -1}, {"X", 1, 0}, {"BB", 1, 0},  {"CC", 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(p.find(c.text, c.mismatches), c.expected) << c.text << " " << c.mismatches;
}

// The first item containing the text wins, so "1ABC" returns 2, inside "X1ABCD", before the exact
// match at 3. A caller that needs equality has to compare the item itself.
TEST_F(PropertyTest, TextSearchFindsContainedNamesAndSkipsEmptyItems) {
  {
    Property p(&db);
    p.create(dbfile::kIdCom, DT_CHAR, 0, 1, &db, 1000);
    p.addItem("2XYZ");
    p.addItem("", 0);  // an item without elements has no candidate
    p.addItem("X1ABCD");
    p.addItem("1ABC");
  }
  Property p(dbfile::kIdCom, &db);
  EXPECT_EQ(p.find("1ABC", 0), 2);
  EXPECT_EQ(p.find("", 0), 0);
  EXPECT_EQ(p.find("1ABCD", 0), 2);
  EXPECT_EQ(p.find("ABCDE", 0), -1);
}

// Mode 0 starts from the first item and is set to 1, which goes on one character after the last
// match. "A" is therefore found twice in "AA", at 0 and 1, then once in "A". pos receives the
// place within the item.
TEST_F(PropertyTest, ResumableSearchExample) {
  make_texts(dbfile::kCode3Mon, {"AA", "A"});
  Property p(dbfile::kCode3Mon, &db);
  int mode = 0, pos = -1;
  std::vector<std::pair<int, int>> hits;
  for (int r; (r = p.find("A", 0, pos, mode)) != -1;) hits.emplace_back(r, pos);
  std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 0}};
  EXPECT_EQ(hits, expected);
  EXPECT_EQ(mode, 1);
  // After the last hit the cursor stands one past the last item, at its first character.
  EXPECT_EQ(p.find_item, 2);
  EXPECT_EQ(p.find_pos, 0);

  mode = 0;
  EXPECT_EQ(p.find("A", 0, pos, mode), 0);
  mode = 2;  // skip the rest of item 0
  EXPECT_EQ(p.find("A", 0, pos, mode), 1);
  EXPECT_EQ(pos, 0);
  mode = 7;  // the cursor stays: the same match again
  EXPECT_EQ(p.find("A", 0, pos, mode), 1);
}

// "ALA" occurs in items 0 and 2, so the resumed search has to step over item 1 and then report -1.
TEST_F(PropertyTest, ResumableSearchOnFixedSizeTexts) {
  {
    Property p(&db);
    p.create(dbfile::kCode3Mon, DT_CHAR, 4, 1, &db, 1000);
    for (const char* c : {"ALA", "GLY", "ALA"}) p.addItem(c);
  }
  Property p(dbfile::kCode3Mon, &db);
  int mode = 0, pos = 0;
  EXPECT_EQ(p.find("ALA", 0, pos, mode), 0);
  EXPECT_EQ(p.find("ALA", 0, pos, mode), 2);
  EXPECT_EQ(p.find("ALA", 0, pos, mode), -1);
  EXPECT_EQ(p.find("GL", 0), 1);
}

// Text searches need a text property held in memory. t.enp is stored with mode 0, so opening it
// without a mode gives a handle that cannot be searched. The scalar search also needs items of one
// element, which size=0 is not.
TEST_F(PropertyTest, SearchesNeedTheRightKindOfProperty) {
  make_texts("t.enp", {"AB"}, 0);
  {
    Property p(&db);
    p.create("i.enp", DT_INT4, 0, 1, &db, 1000);
    p.addItem(1);
  }
  Property on_disk("t.enp", &db);
  Property ints("i.enp", &db);
  int mode = 0, pos = 0;
  EXPECT_FATAL(on_disk.find("A", 0), "Property::find - 't.enp' error type=0 load_in_memory=0\n");
  EXPECT_FATAL(ints.find("A", 0), "Property::find - 'i.enp' error type=2 load_in_memory=1\n");
  EXPECT_FATAL(on_disk.find("A", 0, pos, mode), "Property::find - 't.enp' access error type=0 load_in_memory=0\n");
  EXPECT_FATAL(ints.find(1, -1, mode), "Property::find - 'i.enp' access error size=0 type=2 load_in_memory=1\n");
}

class ScalarSearchTest : public PropertyTest {
 protected:
  // Writes each value in the element type of the property; the casts select the matching addItem
  // overload.
  void make(DataType type, std::initializer_list<int> values, int mode = 1) {
    Property p(&db);
    p.create("v.com", type, 1, mode, &db, 1000);
    for (int v : values) {
      switch (type) {
        case DT_CHAR: p.addItem(static_cast<char>(v)); break;
        case DT_INT2: p.addItem(static_cast<short>(v)); break;
        case DT_INT4: p.addItem(v); break;
        case DT_FLOAT: p.addItem(static_cast<float>(v)); break;
        default: p.addItem(static_cast<double>(v)); break;
      }
    }
  }
  // Collects every hit of a resumable search. A search that has run out must leave the cursor at
  // the item count, which the check after the loop confirms.
  template <typename T>
  std::vector<int> all(T lo, T hi) {
    Property p("v.com", &db);
    std::vector<int> hits;
    int mode = 0;
    for (int r; (r = p.find(lo, hi, mode)) != -1;) hits.push_back(r);
    EXPECT_EQ(p.find_item, p.count);
    return hits;
  }
};

// The two arguments are inclusive bounds, but a high bound of -1 with a low of 5 asks for values
// equal to 5. (-2, 5) is a true range and finds items 0, 2 and 3. The type of the bounds need not
// be that of the property, so each form runs over all three integer types.
TEST_F(ScalarSearchTest, EqualityAndRangesOverEveryIntegerType) {
  for (DataType type : {DT_CHAR, DT_INT2, DT_INT4}) {
    SCOPED_TRACE(type);
    make(type, {5, 7, 5, -2});
    EXPECT_EQ(all<short>(5, -1), (std::vector<int>{0, 2}));
    EXPECT_EQ(all<short>(6, 7), (std::vector<int>{1}));
    EXPECT_EQ(all<int>(5, -1), (std::vector<int>{0, 2}));
    EXPECT_EQ(all<int>(-2, 5), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(all<char>(7, -1), (std::vector<int>{1}));
    EXPECT_EQ(all<char>(-3, -2), (std::vector<int>{3}));
    EXPECT_EQ(all<int>(8, 9), (std::vector<int>{}));
  }
}

// (-1, -1) finds the -1 at item 3, and 4.5 to 6.5 takes in both fives but not the 7.
TEST_F(ScalarSearchTest, FloatForm) {
  make(DT_FLOAT, {5, 7, 5, -1});
  EXPECT_EQ(all<float>(5.0f, -1.0f), (std::vector<int>{0, 2}));
  EXPECT_EQ(all<float>(-1.0f, -1.0f), (std::vector<int>{3}));
  EXPECT_EQ(all<float>(4.5f, 6.5f), (std::vector<int>{0, 2}));
}

TEST_F(ScalarSearchTest, ResumesAfterTheLastHit) {
  make(DT_INT2, {5, 7, 5});
  Property p("v.com", &db);
  int mode = 0;
  EXPECT_EQ(p.find(static_cast<short>(5), static_cast<short>(-1), mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(p.find(static_cast<short>(5), static_cast<short>(-1), mode), 2);
  EXPECT_EQ(p.find(static_cast<short>(5), static_cast<short>(-1), mode), -1);
  // Setting mode back to 0 restarts an exhausted search, here with other bounds on the same
  // handle.
  mode = 0;
  EXPECT_EQ(p.find(static_cast<short>(6), static_cast<short>(7), mode), 1);
  EXPECT_EQ(p.find(static_cast<short>(6), static_cast<short>(7), mode), -1);
}

// Bounds and property must both be integer or both be float. A double property is refused even by
// the float form, and an int property opened with mode 0 is refused for not being in memory.
TEST_F(ScalarSearchTest, WrongTypeSizeOrModeIsFatal) {
  const char* message = "Property::find - 'v.com' access error size=1 type=%d load_in_memory=%d\n";
  char text[128];
  make(DT_INT4, {1});
  {
    Property p("v.com", &db);
    int mode = 0;
    std::snprintf(text, sizeof text, message, 2, 1);
    EXPECT_FATAL(p.find(1.0f, -1.0f, mode), text);
  }
  {
    Property p("v.com", 0, &db);
    int mode = 0;
    std::snprintf(text, sizeof text, message, 2, 0);
    EXPECT_FATAL(p.find(1, -1, mode), text);
  }
  make(DT_FLOAT, {1});
  {
    Property p("v.com", &db);
    int mode = 0;
    std::snprintf(text, sizeof text, message, 3, 1);
    EXPECT_FATAL(p.find(1, -1, mode), text);
  }
  make(DT_DOUBLE, {1});
  {
    Property p("v.com", &db);
    int mode = 0;
    std::snprintf(text, sizeof text, message, 4, 1);
    EXPECT_FATAL(p.find(1.0f, 2.0f, mode), text);
  }
}

// clear empties the property through a new header and returns to the stored mode: the handle was
// opened with 0 but has load_in_memory 1 afterwards.
TEST_F(PropertyTest, ClearKeepsNameTypeSizeAndStoredMode) {
  make_texts("c.enp", {"long text", "more"}, 1);
  size_t old_size = file_bytes(path("c.enp")).size();
  {
    Property p("c.enp", 0, &db);
    p.clear();
    EXPECT_STREQ(p.name_, "c.enp");
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.load_in_memory, 1);
    p.addItem("z");
  }
  std::vector<unsigned char> bytes = file_bytes(path("c.enp"));
  EXPECT_EQ(bytes.size(), old_size);  // never truncated
  // The used part is 32 header bytes, 2 for "z" with its zero and 8 for the references 0 and 2, so
  // 42. What follows is left from the longer old content.
  std::vector<unsigned char> head(bytes.begin(), bytes.begin() + 42);
  EXPECT_EQ(head, concat(concat(le_words({1, 0, 0, 0, 32, 2, 34, 1}), {'z', 0}), le_words({0, 2})));
  Property p("c.enp", &db);
  EXPECT_STREQ(p.item1(0, 0), "z");
}

// clear creates the empty property in the default database, not in the one the handle was opened
// on. The original file keeps its one item, and the handle moves to the default.
TEST_F(PropertyTest, ClearWorksOnTheDefaultDatabase) {
  make_texts("c.enp", {"x"});
  TempDir other;
  DB second(other.path().c_str());  // now the default
  {
    Property p("c.enp", &db);
    p.clear();
    EXPECT_EQ(p.db, &second);
  }
  EXPECT_EQ(file_bytes(other.file("c.enp")), le_words({0, 0, 0, 0, 32, 0, 32, 1, 0}));
  EXPECT_EQ(word_at(file_bytes(path("c.enp")), 0), 1);
  // Makes the fixture's database the default again before second is destroyed.
  db.setDefault();
}

TEST_F(PropertyTest, MissingDatabaseOrNameIsFatal) {
  // A property without a database can be constructed; only open and create require one.
  Property p(nullptr);
  EXPECT_EQ(p.isOpen(), 0);
  EXPECT_FATAL(p.open("x.com", nullptr), "Property::open x.com - no db\n");
  EXPECT_FATAL(p.create("x.com", DT_INT4, 1, 1, nullptr, 1000), "Property::create x.com - no db\n");
  EXPECT_FATAL(p.create(nullptr, DT_INT4, 1, 1, &db, 1000), "Property::create - name_ == NULL: (null)\n");
  EXPECT_FATAL(Property("absent.com", &db),
               "DB::openFile error - can't open " + path("absent.com") + ": No such file or directory");
  // q was created with an explicit database, yet clear fails, because it looks only at the
  // default.
  Property::db_default = nullptr;
  Property q(&db);
  q.create("q.com", DT_INT4, 1, 1, &db, 1000);
  EXPECT_FATAL(q.clear(), "Property::create q.com - no db\n");
  db.setDefault();
}

// A new file goes to the last directory of the list, while an existing one is used from the first
// directory that has it. Once a/id.com exists, create works on it although b is last, and the copy
// in b keeps its text.
TEST(PropertyDirectories, ReadFromTheFirstHolderCreatedInTheLast) {
  TempDir dir;
  std::string a = dir.sub("a"), b = dir.sub("b");
  DB db(a.c_str());
  db.addPath(b.c_str());
  {
    Property p(&db);
    p.create(dbfile::kIdCom, DT_CHAR, 0, 1, &db, 1000);
    p.addItem("in b");
  }
  EXPECT_FALSE(std::filesystem::exists(a + "/id.com"));
  std::filesystem::copy_file(b + "/id.com", a + "/id.com");
  {
    Property p(&db);
    p.create(dbfile::kIdCom, DT_CHAR, 0, 1, &db, 1000);  // reuses a/id.com
    p.addItem("in a");
  }
  Property p(dbfile::kIdCom, &db);
  EXPECT_STREQ(p.item1(0, 0), "in a");
  DB only_b(b.c_str());
  Property q(dbfile::kIdCom, &only_b);
  EXPECT_STREQ(q.item1(0, 0), "in b");
}

// Two items use three references, so 77 and 88 lie beyond the used part. Such leftovers are
// normal, as a file is not shortened when its content shrinks, and open must accept them.
TEST_F(PropertyTest, StaleBytesAfterTheUsedPartAreIgnored) {
  std::vector<unsigned char> bytes = concat(le_words({2, 0, 0, 0, 32, 5, 37, 1}), {0x41, 0x42, 0x00, 0x43, 0x00});
  bytes = concat(bytes, le_words({0, 3, 5, 77, 88}));
  write_bytes(path("stale.enp"), bytes);
  Property p("stale.enp", &db);
  EXPECT_STREQ(p.item1(1, 0), "C");
  EXPECT_EQ(p.count, 2);
}

// Each file departs in one place from the valid header {2, 0, 0, 0, 32, 5, 37, 1} with references
// 0, 3, 5, except the last, which describes fixed-size items, and the short one. The reason in the
// message thus shows which check caught it.
TEST_F(PropertyTest, HeadersThatDoNotFitTheFileAreFatal) {
  struct Case {
    const char* label;
    std::vector<unsigned char> bytes;
    const char* reason;
  };
  const std::vector<unsigned char> body = {0x41, 0x42, 0x00, 0x43, 0x00};
  // Joins header, the fixed five data bytes and references. With count 3 the table would need four
  // references, 16 bytes, where only 12 follow. INT_MAX also tests that count + 1 is not computed
  // in an int, where it would overflow.
  auto file = [&](std::vector<int32_t> header, std::vector<int32_t> refs) {
    return concat(concat(le_words(header), body), le_words(refs));
  };
  const Case cases[] = {
      {"short file", le_words({1, 0, 0}), "file shorter than its header"},
      {"unknown type", file({2, 0, 9, 0, 32, 5, 37, 1}, {0, 3, 5}), "unknown type"},
      {"negative count", file({-2, 0, 0, 0, 32, 5, 37, 1}, {0, 3, 5}), "negative count, length or size"},
      {"negative len", file({2, 0, 0, 0, 32, -5, 37, 1}, {0, 3, 5}), "negative count, length or size"},
      {"negative size", file({2, 0, 0, -1, 32, 5, 37, 1}, {0, 3, 5}), "negative count, length or size"},
      {"data past end", file({2, 0, 0, 0, 32, 500, 37, 1}, {0, 3, 5}), "data area past the end of the file"},
      {"data offset", file({2, 0, 0, 0, 2000000000, 5, 37, 1}, {0, 3, 5}), "data area past the end of the file"},
      {"refs past end", file({3, 0, 0, 0, 32, 5, 37, 1}, {0, 3, 5}), "reference table past the end of the file"},
      {"refs offset", file({2, 0, 0, 0, 32, 5, -4, 1}, {0, 3, 5}), "reference table past the end of the file"},
      {"huge count", file({INT_MAX, 0, 0, 0, 32, 5, 37, 1}, {0, 3, 5}), "reference table past the end of the file"},
      {"refs disorder", file({2, 0, 0, 0, 32, 5, 37, 1}, {0, 6, 5}), "reference table out of order"},
      {"refs beyond len", file({2, 0, 0, 0, 32, 5, 37, 1}, {0, 3, 9}), "reference table out of order"},
      {"fixed items", file({9, 0, 0, 1, 32, 5, 37, 1}, {}), "items past the end of the data area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_bytes(path("bad.enp"), c.bytes);
    EXPECT_FATAL(Property("bad.enp", &db), std::string("Property::open - 'bad.enp' bad header: ") + c.reason + "\n");
  }
}

}  // namespace
