// Collections: the file format, both access modes, growth, expansion and
// every way a collection refuses a request.
#include <functional>
#include <string>
#include <vector>

#include "db/cairn.h"
#include "tests/db/db_test_util.h"

namespace {

using dbtest::concat;
using dbtest::file_bytes;
using dbtest::le_words;
using support::TempDir;
using dbtest::write_bytes;

// The three-row collection after add(0, 5), add(2, 7), add(2, 9) and save.
const std::vector<unsigned char> kForty = le_words({3, 2, 16, 28, 5, 7, 9, 1, 0, 2});

// Writes the file that kForty describes. The local collection is saved and gone before the return,
// so callers can compare or reopen the file at once.
void build_forty(DB* db, const char* name) {
  Collection c(db);
  c.create(name, DT_INT4, 3, db);
  c.add(0, 5);
  c.add(2, 7);
  c.add(2, 9);
  c.save();
}

// The fourth header word, 28, is where the sizes table begins: 16 header bytes plus three 4-byte
// elements. Three 4-byte sizes follow, which makes 28 + 12 = 40 bytes.
TEST(CollectionFile, FortyByteExample) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  EXPECT_EQ(file_bytes(dir.file("x.col")), kForty);
}

// Nothing here calls save, so only the end of the inner block can bring the rows to the file. That
// is why the bytes are compared after the block and not inside it.
TEST(CollectionFile, DirtyCollectionIsSavedAtClose) {
  TempDir dir;
  DB db(dir.path().c_str());
  {
    Collection c(&db);
    c.create("x.col", DT_INT4, 3, &db);
    c.add(0, 5);
    int two[] = {7, 9};
    c.add(2, two, 2);
    EXPECT_EQ(c.dirty, 1);
  }
  EXPECT_EQ(file_bytes(dir.file("x.col")), kForty);
}

TEST(CollectionFile, CreateAloneIsTwentyEightBytes) {
  TempDir dir;
  DB db(dir.path().c_str());
  {
    Collection c(&db);
    c.create("e.col", DT_INT4, 3, &db);
    EXPECT_EQ(c.dirty, 0);
    EXPECT_EQ(c.isOpen(), 1);
  }
  EXPECT_EQ(file_bytes(dir.file("e.col")), le_words({3, 2, 16, 16, 0, 0, 0}));
}

// Zero rows need no sizes table, so the file ends at 16, the very offset where that table would
// begin.
TEST(CollectionFile, NoRowsIsJustTheHeader) {
  TempDir dir;
  DB db(dir.path().c_str());
  { Collection c(&db); c.create("z.col", DT_INT2, 0, &db); }
  EXPECT_EQ(file_bytes(dir.file("z.col")), le_words({0, 1, 16, 16}));
}

// The sizes table follows the elements without padding: three 2-byte elements end at 16 + 6 = 22,
// which is not a multiple of 4.
TEST(CollectionFile, ShortElementsTakeTwoBytes) {
  TempDir dir;
  DB db(dir.path().c_str());
  {
    Collection c(&db);
    c.create("s.col", DT_INT2, 2, &db);
    // The cast picks the short overload. A plain -1 is an int, and adding an int to a DT_INT2
    // collection is fatal.
    c.add(1, static_cast<short>(-1));
    short more[] = {3, 4};
    c.add(1, more, 2);
  }
  std::vector<unsigned char> expect = le_words({2, 1, 16, 22});
  for (unsigned char b : {0xFF, 0xFF, 0x03, 0x00, 0x04, 0x00}) expect.push_back(b);
  expect = concat(expect, le_words({0, 3}));
  EXPECT_EQ(file_bytes(dir.file("s.col")), expect);

  for (int mode : {1, 0}) {
    Collection c(&db);
    c.open("s.col", mode, &db, 1000);
    // The same stored bytes FF FF read two ways: itemValue2 returns them unsigned, 65535, while
    // itemValue keeps the sign and returns -1.
    EXPECT_EQ(c.itemValue2(1, 0), 65535);
    EXPECT_EQ(c.itemValue(1, 0), -1);
    EXPECT_EQ(c.itemValue(1, 2), 4);
    int n = -7;
    EXPECT_EQ(c.item2n(0, n), nullptr);
    EXPECT_EQ(n, 0);
  }
}

TEST(CollectionFile, ClearLeavesTheOldTailBehind) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  {
    Collection c("x.col", &db);
    // clear empties the rows but keeps their number and the type, so row 1 can be filled again
    // without another create.
    c.clear();
    c.add(1, 4);
  }
  // 3 rows, one element, sizes at 20; the last 8 bytes of the old file stay.
  EXPECT_EQ(file_bytes(dir.file("x.col")), le_words({3, 2, 16, 20, 4, 0, 1, 0, 0, 2}));
  // The leftover bytes don't disturb reading: the header places the sizes at 20 and three of them
  // end at 32, so what lies after that is not part of the collection.
  Collection again("x.col", &db);
  EXPECT_EQ(again.itemValue4(1, 0), 4);
}

TEST(CollectionRead, InMemoryRows) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  Collection c("x.col", nullptr);  // the default database, whatever is passed
  ASSERT_EQ(c.isOpen(), 1);
  EXPECT_EQ(c.load_in_memory, 1);
  EXPECT_EQ(c.count, 3);
  int n = -1;
  int* r0 = c.item4n(0, n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(r0[0], 5);
  EXPECT_EQ(c.item4n(1, n), nullptr);
  EXPECT_EQ(n, 0);
  int* r2 = c.item4n(2, n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(r2[0], 7);
  EXPECT_EQ(r2[1], 9);
  EXPECT_EQ(c.itemValue4(2, 1), 9);
  EXPECT_EQ(c.itemValue(0, 0), 5);
  // A row read from the file keeps `extra` elements of spare room.
  EXPECT_GE(c.lists4[2].capacity(), 1002u);
}

// Mode 0 leaves the elements in the file and holds one row at a time in memory. The checks follow
// cached_row through a hit, an empty row and a reread.
TEST(CollectionRead, OnDiskKeepsOneRow) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  Collection c(&db);
  c.open("x.col", 0, &db, 1000);
  EXPECT_EQ(c.load_in_memory, 0);
  // Each start counts the elements in the rows before it, not bytes: sizes 1, 0, 2 give 0, 1, 1.
  // Rows 1 and 2 share a start because row 1 is empty.
  EXPECT_EQ(c.starts, (std::vector<int>{0, 1, 1}));
  int* first = c.item4(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(c.cached_row, 2);
  EXPECT_EQ(c.item4(2), first);  // served from the cached row
  EXPECT_EQ(first[1], 9);
  // Asking for the empty row drops the cached one, so the pointer in first must not be used after
  // this call.
  EXPECT_EQ(c.item4(1), nullptr);
  EXPECT_EQ(c.cached_row, -1);
  int* again = c.item4(2);
  EXPECT_EQ(c.cached_row, 2);
  EXPECT_EQ(again[0], 7);
  // The value accessors go through the same one-row cache, so reading one value of row 0 replaces
  // row 2.
  EXPECT_EQ(c.itemValue4(0, 0), 5);
  EXPECT_EQ(c.cached_row, 0);
  c.close();
  EXPECT_EQ(c.isOpen(), 0);
  // Reading never writes: the file is unchanged.
  EXPECT_EQ(file_bytes(dir.file("x.col")), kForty);
}

// The new element lands in the middle of the file, between the 5 of row 0 and the 7 of row 2.
// Saving therefore has to move the later elements, and the sizes table goes from 28 to 32.
TEST(CollectionRead, ReopenedRowsCanGrowAndAreSaved) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  {
    Collection c("x.col", &db);
    c.add(1, 8);
  }
  EXPECT_EQ(file_bytes(dir.file("x.col")), le_words({3, 2, 16, 32, 5, 8, 7, 9, 1, 1, 2}));
}

// Moving a row to a larger block invalidates pointers that item4 returned for it earlier, so the
// exact moment matters. Single adds move when the block is full, array appends as soon as the new
// size would reach the capacity.
TEST(CollectionGrowth, RowsGrowInBlocksOfAThousand) {
  TempDir dir;
  DB db(dir.path().c_str());
  Collection c(&db);
  c.create("g.col", DT_INT4, 3, &db);
  c.add(0, 0);
  EXPECT_EQ(c.lists4[0].capacity(), 1000u);
  const int* block = c.item4(0);
  for (int v = 1; v < 1000; ++v) c.add(0, v);
  EXPECT_EQ(c.item4(0), block);  // elements 1 to 999 fit the first block
  c.add(0, 1000);
  EXPECT_EQ(c.lists4[0].capacity(), 2000u);
  EXPECT_EQ(c.sizes[0], 1001);
  EXPECT_EQ(c.itemValue4(0, 1000), 1000);
  EXPECT_EQ(c.itemValue4(0, 999), 999);

  // Array appends: 998 + 1 stays in place, 998 + 2 moves to room for 2000.
  std::vector<int> many(998, 3);
  c.add(1, many.data(), 998);
  EXPECT_EQ(c.lists4[1].capacity(), 1000u);
  int one = 4;
  c.add(1, &one, 1);
  EXPECT_EQ(c.lists4[1].capacity(), 1000u);
  int two[] = {5, 6};
  c.add(1, two, 2);
  EXPECT_EQ(c.lists4[1].capacity(), 2000u);
  EXPECT_EQ(c.sizes[1], 1001);
  c.add(1, two, 0);
  EXPECT_EQ(c.sizes[1], 1001);
  EXPECT_EQ(c.itemValue4(1, 1000), 6);

  // One element appended as an array follows the array rule: at 999 it
  // moves to room for 2000, where a single add would still fit.
  for (int v = 0; v < 999; ++v) c.add(2, v);
  EXPECT_EQ(c.lists4[2].capacity(), 1000u);
  c.add(2, &one, 1);
  EXPECT_EQ(c.lists4[2].capacity(), 2000u);
  EXPECT_EQ(c.itemValue4(2, 999), 4);
}

TEST(CollectionExpand, KeepsRowsAndAddsEmptyOnes) {
  TempDir dir;
  DB db(dir.path().c_str());
  build_forty(&db, "x.col");
  for (int mode : {1, 0}) {
    Collection c(&db);
    c.open("x.col", mode, &db, 1000);
    const std::string name = "y" + std::to_string(mode) + ".col";
    // expandCol turns c itself into the enlarged collection: afterwards it has five rows, is
    // loaded in memory even if it was opened on disk, and belongs to the new file.
    Collection::expandCol(&c, name.c_str(), 2);
    EXPECT_EQ(c.count, 5);
    EXPECT_EQ(c.load_in_memory, 1);
    EXPECT_EQ(c.dirty, 0);
    // The elements keep their place, so the sizes offset stays 28 and two zero sizes are added at
    // the end. c is still open here, so expandCol itself must have written the file.
    EXPECT_EQ(file_bytes(dir.file(name)), le_words({5, 2, 16, 28, 5, 7, 9, 1, 0, 2, 0, 0}));
    c.add(4, 11);
    EXPECT_EQ(c.itemValue4(4, 0), 11);
  }
  EXPECT_EQ(file_bytes(dir.file("x.col")), kForty);

  // Expanding under its own name rewrites the file in place.
  Collection c("x.col", &db);
  // The name passed points into the collection's own name_, so expandCol must not rely on it after
  // changing that member.
  Collection::expandCol(&c, c.name_.c_str(), 1);
  EXPECT_EQ(file_bytes(dir.file("x.col")), le_words({4, 2, 16, 28, 5, 7, 9, 1, 0, 2, 0}));

  // 16-bit rows survive as well.
  Collection s(&db);
  s.create("s.col", DT_INT2, 1, &db);
  short v[] = {-2, 3};
  s.add(0, v, 2);
  Collection::expandCol(&s, "t.col", 1);
  EXPECT_EQ(s.itemValue(0, 0), -2);
  EXPECT_EQ(s.itemValue2(0, 0), 65534);
  EXPECT_EQ(s.count, 2);
}

TEST(CollectionDefault, EveryDbBecomesTheDefault) {
  TempDir dir;
  DB a(dir.sub("a").c_str());
  EXPECT_EQ(Collection::db_default, &a);
  DB b(dir.sub("b").c_str());
  EXPECT_EQ(Collection::db_default, &b);
  build_forty(&a, "x.col");
  // A clear re-creates on the default database, here b.
  Collection c(&a);
  // Opening from a does not tie the clear to a: the empty 28-byte file appears in b. With several
  // databases, the right one has to be made the default before clearing.
  c.open("x.col", 1, &a, 1000);
  c.clear();
  c.close();
  EXPECT_EQ(file_bytes(dir.file("b/x.col")), le_words({3, 2, 16, 16, 0, 0, 0}));
  EXPECT_EQ(file_bytes(dir.file("a/x.col")), kForty);
}

// ------------------------------------------------------------ refusals

struct FatalCase {
  const char* what;
  std::function<void(DB*)> run;
  // Looked for as literal text anywhere in the output, so it may be just the beginning of a
  // message, as in the missing file case.
  std::string message;
};

// x.col holds ints and s.col has two empty rows of shorts, so a case can pick the right or the
// wrong element type. db_ is declared after dir_ and is therefore destroyed first.
class CollectionFatal : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<DB>(dir_.path().c_str());
    build_forty(db_.get(), "x.col");
    Collection s(db_.get());
    s.create("s.col", DT_INT2, 2, db_.get());
  }
  TempDir dir_;
  std::unique_ptr<DB> db_;
};

// The on-disk adds use the matching element type and a valid row, so that only the access mode can
// cause the refusal. The wrong-type cases are loaded in memory for the same reason.
TEST_F(CollectionFatal, MessagesOfTheSystem) {
  const std::vector<FatalCase> cases = {
      {"create without db", [](DB*) { Collection c(nullptr); c.create("n.col", DT_INT4, 1, nullptr); },
       "Collection::create n.col - no db\n"},
      {"create without name", [](DB* db) { Collection c(db); c.create(nullptr, DT_INT4, 1, db); },
       "Collection::create - name_ == NULL: (null)\n"},
      {"open without db", [](DB*) { Collection c(nullptr); c.open("x.col", 1, nullptr, 1000); },
       "Collection::open x.col - no db\n"},
      {"save on disk", [](DB* db) { Collection c(db); c.open("x.col", 0, db, 1000); c.save(); },
       "Collection::save - not loaded in memory: x.col\n"},
      {"add int on disk", [](DB* db) { Collection c(db); c.open("x.col", 0, db, 1000); c.add(0, 1); },
       "Collection::AddItem - not loaded in memory: x.col\n"},
      {"add short on disk",
       [](DB* db) { Collection c(db); c.open("s.col", 0, db, 1000); c.add(0, short{1}); },
       "Collection::addItem - not loaded in memory: s.col\n"},
      {"add ints on disk",
       [](DB* db) { Collection c(db); c.open("x.col", 0, db, 1000); int a = 1; c.add(0, &a, 1); },
       "Collection::addItem - not loaded in memory: x.col\n"},
      {"add shorts on disk",
       [](DB* db) { Collection c(db); c.open("s.col", 0, db, 1000); short a = 1; c.add(0, &a, 1); },
       "Collection::addItem - not loaded in memory: s.col\n"},
      {"add int to int2", [](DB* db) { Collection c("s.col", db); c.add(0, 1); },
       "Collection::Adding wrong type int4: s.col\n"},
      {"add short to int4", [](DB* db) { Collection c("x.col", db); c.add(0, short{1}); },
       "Collection::Adding wrong type int2: x.col\n"},
      {"add ints to int2", [](DB* db) { Collection c("s.col", db); int a = 1; c.add(0, &a, 1); },
       "Collection::Adding wrong type int4: s.col: int2\n"},
      {"add shorts to int4", [](DB* db) { Collection c("x.col", db); short a = 1; c.add(0, &a, 1); },
       "Collection::Adding wrong type int2\n"},
      {"missing file", [](DB* db) { Collection c("absent.col", db); },
       "DB::openFile error - can't open "},
  };
  for (const FatalCase& fc : cases) {
    SCOPED_TRACE(fc.what);
    DB* db = db_.get();
    EXPECT_FATAL(fc.run(db), fc.message);
  }
}

// Rows run from 0 to the row count minus 1, so 3 is the first refused row of x.col. Columns are
// checked against the size of their own row. item4n reports under the name item4.
TEST_F(CollectionFatal, IndexesOutsideTheCollection) {
  const std::vector<FatalCase> cases = {
      {"add past the rows", [](DB* db) { Collection c("x.col", db); c.add(3, 1); },
       "Collection::add - x.col row index out of range: 3 (rows 3)\n"},
      {"add negative row", [](DB* db) { Collection c("s.col", db); c.add(-1, short{1}); },
       "Collection::add - s.col row index out of range: -1 (rows 2)\n"},
      {"negative count", [](DB* db) { Collection c("x.col", db); int a = 1; c.add(0, &a, -1); },
       "Collection::addItem - x.col negative count: -1\n"},
      {"read past the rows", [](DB* db) { Collection c("x.col", db); c.item4(7); },
       "Collection::item4 - x.col row index out of range: 7 (rows 3)\n"},
      {"read on disk", [](DB* db) { Collection c(db); c.open("x.col", 0, db, 1000); int n; c.item4n(-2, n); },
       "Collection::item4 - x.col row index out of range: -2 (rows 3)\n"},
      {"column past the row", [](DB* db) { Collection c("x.col", db); c.itemValue4(2, 2); },
       "Collection::itemValue4 - x.col column index out of range: 2 (row 2 has 2)\n"},
      {"column of an empty row", [](DB* db) { Collection c("s.col", db); c.itemValue2(0, 0); },
       "Collection::itemValue2 - s.col column index out of range: 0 (row 0 has 0)\n"},
      {"read of a closed collection", [](DB* db) { Collection c(db); c.item2(0); },
       "Collection::item2 - (null) row index out of range: 0 (rows 0)\n"},
      {"wrong element width", [](DB* db) { Collection c("s.col", db); c.item4(0); },
       "Collection::item4 - s.col holds type 1\n"},
      {"negative rows", [](DB* db) { Collection c(db); c.create("n.col", DT_INT4, -1, db); },
       "Collection::create n.col - bad row count -1\n"},
  };
  for (const FatalCase& fc : cases) {
    SCOPED_TRACE(fc.what);
    DB* db = db_.get();
    EXPECT_FATAL(fc.run(db), fc.message);
  }
}

TEST_F(CollectionFatal, DamagedHeadersNameTheFile) {
  const std::string path = dir_.file("bad.col");
  struct Damage {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string why;
  };
  // In the last case the sizes at 20 are 1 and 5, so the rows need 16 + 6 * 4 = 40 bytes of a
  // 28-byte file. The huge count needs arithmetic wider than 32 bits, since 0x7fffffff * 4 does
  // not fit and a wrapped product could pass the check.
  const std::vector<Damage> damages = {
      {"short header", {1, 0, 0, 0, 2, 0}, "header past the end of the file"},
      {"negative count", le_words({-1, 2, 16, 16}), "negative row count -1"},
      {"unknown type", le_words({1, 3, 16, 16, 0}), "unknown type 3"},
      {"sizes past the end", le_words({3, 2, 16, 16, 0, 0}), "sizes table past the end of the file"},
      {"huge count", le_words({0x7fffffff, 2, 16, 16}), "sizes table past the end of the file"},
      {"negative sizes offset", le_words({1, 2, 16, -4, 0}), "negative offset"},
      {"negative size", le_words({2, 2, 16, 16, -1, 0}), "negative size -1 of row 0"},
      {"rows past the end", le_words({2, 2, 16, 20, 7, 1, 5}), "rows past the end of the file"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    write_bytes(path, d.bytes);
    // Both modes must refuse in open itself, since the lambda does nothing else and reads no row.
    for (int mode : {1, 0}) {
      DB* db = db_.get();
      auto open_bad = [db, mode] {
        Collection c(db);
        c.open("bad.col", mode, db, 1000);
      };
      EXPECT_FATAL(open_bad(), "Collection::open - " + dir_.path() + "/bad.col: " + d.why + "\n");
    }
  }
}

}  // namespace
