// Collections: a fixed number of integer rows, rewritten whole at save.
#include "db/collection.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/miscutil.h"

// Keeps a table of integer rows, all of one element width, in one file: a 16-byte header, the rows
// back to back, then a table of row sizes. A loaded collection holds its rows in vectors, which
// the add methods extend and mark dirty; save() rewrites the file, and close() calls it when
// changes are pending. A collection opened without loading is read-only: each fetch reads one row
// into a single buffer shared by all rows. The convenience open, clear() and expandCol() work
// through the shared db_default, which must be set before they run.
DB* Collection::db_default = nullptr;

namespace {

// The header is four 4-byte ints: row count, element type, offset of the rows and offset of the
// sizes table.
constexpr int kHeaderBytes = 16;
// save() puts the rows here, directly behind the header; open() instead follows the offset stored
// in the file.
constexpr int kDataOffset = 16;
// Rows grow in blocks of this many elements.
constexpr int kStep = 1000;

// The system's own messages.
constexpr const char* kMsgCreateNoDb = "Collection::create %s - no db\n";
constexpr const char* kMsgCreateNoName = "Collection::create - name_ == NULL: %s\n";
constexpr const char* kMsgOpenNoDb = "Collection::open %s - no db\n";
constexpr const char* kMsgSaveNotLoaded = "Collection::save - not loaded in memory: %s\n";
constexpr const char* kMsgAddNotLoadedInt = "Collection::AddItem - not loaded in memory: %s\n";
constexpr const char* kMsgAddNotLoaded = "Collection::addItem - not loaded in memory: %s\n";
constexpr const char* kMsgWrongInt4 = "Collection::Adding wrong type int4: %s\n";
constexpr const char* kMsgWrongInt2 = "Collection::Adding wrong type int2: %s\n";
// Takes two strings, the collection name and the type word, unlike the int2 array message below,
// which takes none.
constexpr const char* kMsgWrongInt4Array = "Collection::Adding wrong type int4: %s: %s\n";
constexpr const char* kMsgWrongInt2Array = "Collection::Adding wrong type int2\n";

// Messages of our own for files and requests that cannot be honoured.
constexpr const char* kMsgOpenNoName = "Collection::open - name_ == NULL: %s\n";
constexpr const char* kMsgBadFile = "Collection::open - %s: %s\n";
constexpr const char* kMsgBadCount = "Collection::create %s - bad row count %d\n";
constexpr const char* kMsgRowRange = "Collection::%s - %s row index out of range: %d (rows %d)\n";
constexpr const char* kMsgColRange =
    "Collection::%s - %s column index out of range: %d (row %d has %d)\n";
constexpr const char* kMsgNegativeCount = "Collection::addItem - %s negative count: %d\n";
constexpr const char* kMsgReadType = "Collection::%s - %s holds type %d\n";
constexpr const char* kMsgNegativeExtra = "Collection::expandCol - %s negative extra: %d\n";

// A null pointer must not reach a %s conversion, so it is replaced by a printable word.
const char* shown(const char* name) { return name ? name : "(null)"; }

// Element type in the words of the messages.
std::string type_word(int type) {
  if (type == DT_INT2) return "int2";
  if (type == DT_INT4) return "int4";
  return "type " + std::to_string(type);
}

// Every type other than int2 counts as 4 bytes wide, so open() rejects unknown types before it
// relies on this.
int width_of(int type) { return type == DT_INT2 ? 2 : 4; }

// Reserves room by the growth rules of the growable arrays before n
// elements are appended: one element as AddToArray does (single), several
// as AddToArrayN does.  A row whose length is a multiple of the step has no
// spare room, otherwise room runs to the next multiple.  The vector is only
// reallocated where the rule reallocates or where it really lacks room.
template <typename T>
void make_room(std::vector<T>& row, int n, bool single) {
  const int count = static_cast<int>(row.size());
  const int used = count % kStep;
  // An append that exactly fills the block already counts as not fitting: with 500 elements, 500
  // more take the reallocating branch, while 499 stay in place.
  const bool in_place = single ? used != 0 : (used != 0 && n < kStep - used);
  int room;
  if (in_place) {
    // Rounds up to the end of the current block: 1500 elements give 1500 - 500 + 1000 = 2000.
    room = count - used + kStep;
  } else if (single) {
    room = count + kStep;
  } else {
    // The extra 1 keeps room above the new length: 1500 elements plus 600 give m = 2101 and room
    // for 3000; 0 plus 999 give m = 1000 and room for 2000.
    const int m = count + n + 1;
    room = m + kStep - (m % kStep);
  }
  const size_t have = row.capacity();
  if (in_place ? have < static_cast<size_t>(count) + n : have < static_cast<size_t>(room))
    row.reserve(room);
}

}  // namespace

Collection::Collection(DB* db) : db(db) {}

// The db argument is ignored in favour of db_default. The rows are loaded, with room for 1000
// further elements in each row that is not empty.
Collection::Collection(const char* name, DB* /*db*/) { open(name, 1, Collection::db_default, 1000); }

// Pending additions are written here, through close(), so the database must still be usable when a
// dirty collection is destroyed.
Collection::~Collection() { close(); }

int Collection::isOpen() const { return fd >= 0 ? 1 : 0; }

void Collection::open(const char* name, DB* /*db*/) { open(name, 1, Collection::db_default, 1000); }

void Collection::open(const char* name, int load_in_memory_, DB* db_, int extra) {
  db = db_;
  if (!db) fatal(kMsgOpenNoDb, shown(name));
  if (!name) {
    close();
    fatal(kMsgOpenNoName, shown(name));
  }
  const std::string wanted = name;  // name may point into our own name_
  close();
  name_ = wanted;
  fd = db->openFile(name_.c_str());

  // The header is checked against the file before anything is allocated
  // from it, so that a damaged file cannot make us read or allocate wildly.
  auto path = [&] { return std::string(db->findPath(name_.c_str())) + name_; };
  struct stat st {};
  if (fstat(fd, &st) != 0) fatal_perror(("Collection::open - can't stat " + path()).c_str());
  const int64_t file_size = st.st_size;
  // Reports the full path with the reason. The checks build on each other, so their order matters:
  // the type must be known before its width is used, and the sizes must be valid before they are
  // summed.
  auto bad = [&](const std::string& why) { fatal(kMsgBadFile, path().c_str(), why.c_str()); };
  if (file_size < kHeaderBytes) bad("header past the end of the file");

  int header[4] = {0, 0, 0, 0};
  db->readFile(header, 4, 0, 4, fd);
  count = header[0];
  type = header[1];
  data_offset = header[2];
  sizes_offset = header[3];
  load_in_memory = load_in_memory_;
  dirty = 0;

  if (count < 0) bad("negative row count " + std::to_string(count));
  if (type != DT_INT2 && type != DT_INT4) bad("unknown type " + std::to_string(type));
  if (sizes_offset < 0 || data_offset < 0) bad("negative offset");
  // Computed in 64 bits, because an offset plus four bytes per row can exceed the range of int
  // with the values a damaged header may hold.
  if (static_cast<int64_t>(sizes_offset) + static_cast<int64_t>(count) * 4 > file_size)
    bad("sizes table past the end of the file");

  sizes.assign(count, 0);
  if (count > 0) db->readFile(sizes.data(), count, sizes_offset, 4, fd);
  const int width = width_of(type);
  // Counts elements, not bytes, and is 64-bit because the sum of many int sizes can overflow an
  // int.
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] < 0)
      bad("negative size " + std::to_string(sizes[i]) + " of row " + std::to_string(i));
    total += sizes[i];
  }
  if (static_cast<int64_t>(data_offset) + total * width > file_size)
    bad("rows past the end of the file");

  row2.clear();
  row4.clear();
  starts.clear();
  lists2.clear();
  lists4.clear();
  cached_row = -1;
  if (!load_in_memory) {
    // Running sums of the sizes, in elements: sizes 3, 0, 2 give starts 0, 3, 3. The row vectors
    // stay empty in this mode, which is why add() and save() refuse it.
    starts.assign(count, 0);
    int s = 0;
    for (int i = 0; i < count; ++i) {
      starts[i] = s;
      s += sizes[i];
    }
    return;
  }

  if (extra < 0) extra = 0;
  int adr = data_offset;
  if (type == DT_INT2)
    lists2.resize(count);
  else
    lists4.resize(count);
  for (int i = 0; i < count; ++i) {
    const int n = sizes[i];
    // An empty row gets no reserve, not even the extra; its first add() makes the room.
    if (n == 0) continue;
    if (type == DT_INT2) {
      lists2[i].reserve(static_cast<size_t>(n) + extra);
      lists2[i].resize(n);
      db->readFile(lists2[i].data(), n, adr, 2, fd);
    } else {
      lists4[i].reserve(static_cast<size_t>(n) + extra);
      lists4[i].resize(n);
      db->readFile(lists4[i].data(), n, adr, 4, fd);
    }
    adr += n * width;
  }
}

void Collection::create(const char* name, DataType type_, int count_, DB* db_) {
  db = db_;
  if (!db) fatal(kMsgCreateNoDb, shown(name));
  if (!name) {
    close();
    fatal(kMsgCreateNoName, shown(name));
  }
  const std::string wanted = name;  // name may point into our own name_
  close();
  if (count_ < 0) fatal(kMsgBadCount, wanted.c_str(), count_);
  name_ = wanted;
  // An existing file of this name is reused, and the save() at the end replaces its header and
  // sizes table.
  fd = db->testFile(name_.c_str()) ? db->openFile(name_.c_str()) : db->createFile(name_.c_str());
  count = count_;
  type = type_;
  data_offset = kDataOffset;
  // With every row still empty, the sizes table sits where the rows would begin. save() moves it
  // back once there are elements.
  sizes_offset = kDataOffset;
  dirty = 0;
  sizes.assign(count, 0);
  row2.clear();
  row4.clear();
  starts.clear();
  cached_row = -1;
  load_in_memory = 1;
  lists2.clear();
  lists4.clear();
  if (type == DT_INT2) lists2.resize(count);
  if (type == DT_INT4) lists4.resize(count);
  // Writes the header and a table of zero sizes at once, so the file can be opened even if nothing
  // is ever added.
  save();
}

void Collection::clear() {
  // Name, type and count are copied first because close() wipes the name and the count. The name
  // is passed on only if the collection was open; otherwise create() stops on the null name.
  const std::string name = name_;
  const int keep_type = type;
  const int keep_count = count;
  const bool was_open = isOpen();
  close();
  create(was_open ? name.c_str() : nullptr, static_cast<DataType>(keep_type), keep_count,
         Collection::db_default);
}

void Collection::save() {
  if (!isOpen() || !load_in_memory) fatal(kMsgSaveNotLoaded, shown_name());
  // Nothing in the loop changes adr, so the layout depends on writeFile moving it past the data
  // written. Two int4 rows of 3 and 2 elements run from 16 to 28 and 28 to 36, which puts the
  // sizes table at 36.
  int adr = kDataOffset;
  for (int i = 0; i < count; ++i) {
    if (sizes[i] == 0) continue;
    if (type == DT_INT2)
      db->writeFile(lists2[i].data(), sizes[i], adr, 2, fd);
    else if (type == DT_INT4)
      db->writeFile(lists4[i].data(), sizes[i], adr, 4, fd);
  }
  // Must be taken before the sizes are written, since that write moves adr on.
  sizes_offset = adr;
  if (count > 0) db->writeFile(sizes.data(), count, adr, 4, fd);
  db->testAdr(adr);
  dirty = 0;
  // The rows were just written from 16 on, whatever an opened file said.
  data_offset = kDataOffset;
  // Written last, because the offset of the sizes table is known only after the rows are out.
  int header[4] = {count, type, data_offset, sizes_offset};
  int at = 0;
  db->writeFile(header, 4, at, 4, fd);
}

// Assigning new vectors gives the memory back, whereas clear() on them would keep their capacity.
void Collection::release() {
  row2 = std::vector<short>();
  row4 = std::vector<int>();
  starts = std::vector<int>();
  lists2 = std::vector<std::vector<short>>();
  lists4 = std::vector<std::vector<int>>();
  sizes = std::vector<int>();
  cached_row = -1;
}

void Collection::close() {
  if (!isOpen()) return;
  // Saving has to come before the file is closed and the rows are released, as it needs the
  // descriptor, the sizes and the row vectors.
  if (dirty) save();
  db->closeFile(fd);
  fd = -1;
  release();
  name_.clear();
  count = 0;
  dirty = 0;
}

const char* Collection::shown_name() const { return isOpen() ? name_.c_str() : "(null)"; }

void Collection::check_row(int row, const char* what) const {
  // Uses the sizes table rather than count. release() empties it, so after close() every row index
  // is out of range and reads stop here.
  const int rows = static_cast<int>(sizes.size());
  if (row < 0 || row >= rows)
    fatal(kMsgRowRange, what, shown_name(), row, rows);
}

void Collection::check_col(int row, int col, int n, const char* what) const {
  // In an empty row n is 0, so every column is refused and the null row pointer is never
  // dereferenced by the callers.
  if (col < 0 || col >= n) fatal(kMsgColRange, what, shown_name(), col, row, n);
}

void Collection::add(int row, int v) {
  if (!isOpen() || !load_in_memory) fatal(kMsgAddNotLoadedInt, shown_name());
  if (type != DT_INT4) fatal(kMsgWrongInt4, shown_name());
  check_row(row, "add");
  std::vector<int>& r = lists4[row];
  make_room(r, 1, true);
  // Growing the row may move it, which invalidates pointers obtained earlier from item4() for this
  // row.
  r.push_back(v);
  // save() and the readers take the row length from sizes, so it must change together with the
  // vector.
  sizes[row] += 1;
  dirty = 1;
}

void Collection::add(int row, short v) {
  if (!isOpen() || !load_in_memory) fatal(kMsgAddNotLoaded, shown_name());
  if (type != DT_INT2) fatal(kMsgWrongInt2, shown_name());
  check_row(row, "add");
  std::vector<short>& r = lists2[row];
  make_room(r, 1, true);
  r.push_back(v);
  sizes[row] += 1;
  dirty = 1;
}

void Collection::add(int row, int* a, int n) {
  if (!isOpen() || !load_in_memory) fatal(kMsgAddNotLoaded, shown_name());
  if (type != DT_INT4) fatal(kMsgWrongInt4Array, shown_name(), type_word(type).c_str());
  check_row(row, "add");
  if (n < 0) fatal(kMsgNegativeCount, shown_name(), n);
  // Set before the empty case returns, so appending zero elements still leads to a save at close.
  dirty = 1;
  if (n == 0) return;
  std::vector<int>& r = lists4[row];
  make_room(r, n, false);
  // The source must not lie inside this same row: make_room may already have moved the row, and a
  // vector cannot insert a range of itself.
  r.insert(r.end(), a, a + n);
  sizes[row] += n;
}

void Collection::add(int row, short* a, int n) {
  if (!isOpen() || !load_in_memory) fatal(kMsgAddNotLoaded, shown_name());
  // This message has no placeholder for a name, so it is printed as plain text.
  if (type != DT_INT2) fatal("%s", kMsgWrongInt2Array);
  check_row(row, "add");
  if (n < 0) fatal(kMsgNegativeCount, shown_name(), n);
  dirty = 1;
  if (n == 0) return;
  std::vector<short>& r = lists2[row];
  make_room(r, n, false);
  r.insert(r.end(), a, a + n);
  sizes[row] += n;
}

short* Collection::item2n(int row, int& n) {
  check_row(row, "item2");
  // Set before the fetch, so an empty row yields a null pointer together with n = 0.
  n = sizes[row];
  return item2(row);
}

int* Collection::item4n(int row, int& n) {
  check_row(row, "item4");
  n = sizes[row];
  return item4(row);
}

short* Collection::item2(int row) {
  check_row(row, "item2");
  if (type != DT_INT2) fatal(kMsgReadType, "item2", shown_name(), type);
  const int n = sizes[row];
  // The pointer leads straight into the stored row and holds until that row grows or the
  // collection is closed.
  if (load_in_memory) return n == 0 ? nullptr : lists2[row].data();
  // On-demand reads share one buffer, so a pointer returned earlier is lost as soon as a different
  // row is fetched.
  if (row == cached_row) return row2.data();
  row2 = std::vector<short>();
  if (n == 0) {
    // The buffer has just been dropped; were the old index kept, the next request for that row
    // would be answered from an empty vector.
    cached_row = -1;
    return nullptr;
  }
  row2.resize(n);
  int adr = 0;
  // starts counts elements, so it is doubled to get bytes: a row starting at element 3 lies 6
  // bytes past data_offset.
  db->addAdr(data_offset, starts[row] * 2, adr);
  db->testAdr(adr);
  db->readFile(row2.data(), n, adr, 2, fd);
  cached_row = row;
  return row2.data();
}

int* Collection::item4(int row) {
  check_row(row, "item4");
  if (type != DT_INT4) fatal(kMsgReadType, "item4", shown_name(), type);
  const int n = sizes[row];
  if (load_in_memory) return n == 0 ? nullptr : lists4[row].data();
  if (row == cached_row) return row4.data();
  row4 = std::vector<int>();
  if (n == 0) {
    cached_row = -1;
    return nullptr;
  }
  row4.resize(n);
  int adr = 0;
  // Four bytes per element here: a row starting at element 3 lies 12 bytes past data_offset.
  db->addAdr(data_offset, starts[row] * 4, adr);
  db->testAdr(adr);
  db->readFile(row4.data(), n, adr, 4, fd);
  cached_row = row;
  return row4.data();
}

int Collection::itemValue2(int row, int col) {
  int n = 0;
  short* r = item2n(row, n);
  check_col(row, col, n, "itemValue2");
  // Reads the element as unsigned: a stored -1 comes back as 65535, whereas itemValue() returns -1
  // for the same element.
  return static_cast<unsigned short>(r[col]);
}

int Collection::itemValue4(int row, int col) {
  int n = 0;
  int* r = item4n(row, n);
  check_col(row, col, n, "itemValue4");
  return r[col];
}

int Collection::itemValue(int row, int col) {
  if (type == DT_INT2) {
    int n = 0;
    short* r = item2n(row, n);
    check_col(row, col, n, "itemValue");
    return r[col];
  }
  if (type == DT_INT4) {
    int n = 0;
    int* r = item4n(row, n);
    check_col(row, col, n, "itemValue");
    return r[col];
  }
  // Reached for a type that is neither int2 nor int4; row and column are not checked then.
  return 0;
}

void Collection::expandCol(Collection* c, const char* name, int extra) {
  if (extra < 0) fatal(kMsgNegativeExtra, shown(name), extra);
  const int old_type = c->type;
  const int old_count = c->count;
  // Only the table matching the type gets rows; the other stays empty, so its refill loop below
  // does nothing.
  std::vector<std::vector<int>> rows4(old_type == DT_INT4 ? old_count : 0);
  std::vector<std::vector<short>> rows2(old_type == DT_INT2 ? old_count : 0);
  for (int i = 0; i < old_count; ++i) {
    int n = 0;
    if (old_type == DT_INT4) {
      int* r = c->item4n(i, n);
      // Copied at once, because in an on-demand collection the next fetch replaces the buffer
      // behind r.
      if (n > 0) rows4[i].assign(r, r + n);
    } else if (old_type == DT_INT2) {
      short* r = c->item2n(i, n);
      if (n > 0) rows2[i].assign(r, r + n);
    }
  }
  // create() closes the collection and drops its rows, so the copies above must be complete by
  // now. Three rows with extra 2 become five, the last two empty, and the collection is held in
  // memory afterwards however it was opened.
  c->create(name, static_cast<DataType>(old_type), old_count + extra, Collection::db_default);
  for (int i = 0; i < static_cast<int>(rows4.size()); ++i)
    for (int v : rows4[i]) c->add(i, v);
  for (int i = 0; i < static_cast<int>(rows2.size()); ++i)
    for (short v : rows2[i]) c->add(i, v);
  // create() saved only empty rows, so the refilled ones are written now instead of waiting for
  // close().
  c->save();
}
