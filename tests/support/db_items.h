// Items of a database read back through Property and Collection; each read
// opens and closes the file, so it sees what is on disk.
#ifndef KESTREL_TESTS_SUPPORT_DB_ITEMS_H
#define KESTREL_TESTS_SUPPORT_DB_ITEMS_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/cairn.h"

namespace support {

class Items {
 public:
  // Opens the database in dir (which also makes it the default database).
  explicit Items(const std::string& dir) : owned_(new DB(dir.c_str())), db_(owned_.get()) {}
  // Reads a database that the caller has open.
  explicit Items(DB* db) : db_(db) {}

  int count(const char* name) {
    Property p(name, db_);
    return p.count;
  }
  // A text item up to its terminator.
  std::string text(const char* name, int i) {
    Property p(name, db_);
    int n = 0;
    const char* t = p.item1n(i, n, 0);
    return std::string(t, strnlen(t, static_cast<size_t>(n)));
  }
  // Every byte of a character item, terminators and separators included.
  std::string bytes(const char* name, int i) {
    Property p(name, db_);
    int n = 0;
    const char* t = p.item1n(i, n, 0);
    return std::string(t, static_cast<size_t>(n));
  }
  char byte(const char* name, int i) {
    Property p(name, db_);
    return p.item1(i, 0)[0];
  }
  std::vector<int> ints(const char* name, int i) {
    Property p(name, db_);
    int n = 0;
    const int* v = p.item4n(i, n, 0);
    return std::vector<int>(v, v + n);
  }
  int int4(const char* name, int i) { return ints(name, i).at(0); }
  std::vector<short> shorts(const char* name, int i) {
    Property p(name, db_);
    int n = 0;
    const short* v = p.item2n(i, n, 0);
    return std::vector<short>(v, v + n);
  }
  int int2(const char* name, int i) {
    Property p(name, db_);
    return p.item2(i, 0)[0];
  }
  std::vector<float> floats(const char* name, int i) {
    Property p(name, db_);
    int n = 0;
    const float* v = p.itemfn(i, n, 0);
    return std::vector<float>(v, v + n);
  }
  // The rows of a collection that list entry e.
  std::vector<int> rows_of(const char* name, int e) {
    Collection c(db_);
    c.open(name, 1, db_, 1000);
    std::vector<int> rows;
    for (int row = 0; row < c.count; ++row) {
      int n = 0;
      const int* v = c.item4n(row, n);
      for (int k = 0; k < n; ++k)
        if (v[k] == e) rows.push_back(row);
    }
    return rows;
  }
  int rows(const char* name) {
    Collection c(db_);
    c.open(name, 1, db_, 1000);
    return c.count;
  }
  DB& db() { return *db_; }

 private:
  std::unique_ptr<DB> owned_;
  DB* db_;
};

}  // namespace support

#endif
