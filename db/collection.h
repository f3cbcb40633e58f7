// Collections: database files (".col") holding a fixed number of integer
// lists, one per row.  Used as inverted indexes, e.g. "res.col" lists the
// compounds of each resolution bin.  Unlike a property, a collection is
// rewritten whole from memory when it is saved.
//
// File layout (little-endian 32-bit words):
//   0  count          number of rows
//   4  type           1 (16-bit elements) or 2 (32-bit elements)
//   8  data offset    16
//  12  sizes offset   byte address of the sizes table, just past the elements
//  16  the elements of all rows, row 0 first (an empty row takes no room)
//      then the sizes table: count lengths.
#ifndef KESTREL_DB_COLLECTION_H
#define KESTREL_DB_COLLECTION_H

#include <string>
#include <vector>

#include "db/database.h"
#include "db/property.h"

class Collection {
 public:
  // The database used by every open and re-creation that takes no database
  // of its own; set by each DB construction.
  static DB* db_default;

  explicit Collection(DB* db);
  // Opens name held in memory through Collection::db_default; db is ignored.
  Collection(const char* name, DB* db);
  ~Collection();

  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // open(name, 1, Collection::db_default, 1000); db is ignored.
  void open(const char* name, DB* db);
  // Opens an existing collection file; extra is the spare room (in
  // elements) given to each row read into memory.
  void open(const char* name, int load_in_memory, DB* db, int extra);
  // count empty rows of type on the named file, held in memory, saved at once.
  void create(const char* name, DataType type, int count, DB* db);
  // Re-creates the collection empty (same name, type, rows) on the default db.
  void clear();
  void save();
  void close();
  int isOpen() const;

  void add(int row, int v);
  void add(int row, short v);
  void add(int row, int* a, int n);
  void add(int row, short* a, int n);

  // The row's elements, owned by the collection; null for an empty row.
  // Held in memory the pointer lives until the row grows or close; held on
  // disk until the next row read or close.
  short* item2(int row);
  int* item4(int row);
  short* item2n(int row, int& n);
  int* item4n(int row, int& n);
  // 16-bit element as an unsigned value 0..65535.
  int itemValue2(int row, int col);
  int itemValue4(int row, int col);
  // Any element type: 16-bit sign-extended, 32-bit unchanged, 0 otherwise.
  int itemValue(int row, int col);

  // Re-creates c under name with extra more rows, keeping the old rows.
  static void expandCol(Collection* c, const char* name, int extra);

  // Members in file/record order; public like the other database objects.
  int fd = -1;
  DB* db = nullptr;
  int dirty = 0;
  std::string name_;  // meaningful only while open (fd >= 0)
  int count = 0;
  int type = 0;
  int data_offset = 16;
  int sizes_offset = 16;
  int load_in_memory = 0;
  // Held on disk: the row read last, by type.
  std::vector<short> row2;
  std::vector<int> row4;
  // Held on disk: element index of each row's start.
  std::vector<int> starts;
  int cached_row = -1;
  // Held in memory: the rows; a row's length is its entry in sizes.
  std::vector<std::vector<short>> lists2;
  std::vector<std::vector<int>> lists4;
  std::vector<int> sizes;

 private:
  void check_row(int row, const char* what) const;
  void check_col(int row, int col, int n, const char* what) const;
  void release();
  const char* shown_name() const;
};

#endif
