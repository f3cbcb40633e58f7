// A fresh structure database in a temporary directory, with the residue
// dictionary and a molecule ready to load files into it.
#ifndef KESTREL_TESTS_LOADER_TEST_UTIL_H
#define KESTREL_TESTS_LOADER_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"

namespace loader_test {

inline std::string entry_path(const std::string& name) {
  return std::string(KESTREL_TEST_DATA) + "/entries/" + name;
}

inline std::string make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrel_loader_XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  return std::string(buffer.data());
}

// Creates every enabled file of the entry layout, as a fresh load does.
inline void create_layout(DB* db) {
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    if (!row->enabled) continue;
    Property p(db);
    p.create(row->name, row->type, row->size, row->load_in_memory, db, 1000);
  }
  Property lock("lock_pid.misc", db);
  lock.addItem(-1);
  Property enp("i_enp.com", db);
  enp.addItem(0);
  Property enc("i_enc.com", db);
  enc.addItem(0);
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A database being loaded: molecule and dictionary live until close().
class Loading {
 public:
  explicit Loading(const std::string& dir = make_temp_dir()) : dir_(dir) {
    db_.reset(new DB(dir_.c_str()));
    create_layout(db_.get());
    dictionary_.reset(new Connectivity());
    molecule_.reset(new Molecule(dictionary_.get(), nullptr));
    dictionary_->read();
  }
  ~Loading() {
    close();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  Molecule& molecule() { return *molecule_; }
  Connectivity& dictionary() { return *dictionary_; }
  DB* db() { return db_.get(); }
  const std::string& dir() const { return dir_; }

  // A PDB text written to a file of the database directory.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    write_file(path, text);
    return path;
  }

    // makeMolecule only: the header fields stay as read.
  void make(const std::string& path) { ASSERT_EQ(0, molecule_->makeMolecule(path.c_str())); }

  // makeMolecule + writeDB, as the loader does for one file.
  void load(const std::string& path, const char* fixed_id = "USR1") {
    if (fixed_id != nullptr) {
      molecule_->fixedId = 1;
      std::snprintf(molecule_->entryId, sizeof molecule_->entryId, "%s", fixed_id);
    }
    ASSERT_EQ(0, molecule_->makeMolecule(path.c_str()));
    molecule_->writeDB();
  }

  // Closes the molecule and dictionary so that every file is complete.
  void close() {
    molecule_.reset();
    dictionary_.reset();
  }

 private:
  std::string dir_;
  std::unique_ptr<DB> db_;
  std::unique_ptr<Connectivity> dictionary_;
  std::unique_ptr<Molecule> molecule_;
};

// The items of a finished database file, read back through Property.
inline int item_count(DB* db, const char* name) {
  Property p(name, db);
  return p.count;
}

inline std::string text_item(DB* db, const char* name, int i) {
  Property p(name, db);
  int n = 0;
  char* t = p.item1n(i, n, 0);
  return std::string(t, static_cast<size_t>(n));
}

inline std::vector<int> int_item(DB* db, const char* name, int i) {
  Property p(name, db);
  int n = 0;
  int* v = p.item4n(i, n, 0);
  return std::vector<int>(v, v + n);
}

inline std::vector<short> short_item(DB* db, const char* name, int i) {
  Property p(name, db);
  int n = 0;
  short* v = p.item2n(i, n, 0);
  return std::vector<short>(v, v + n);
}

inline std::vector<float> float_item(DB* db, const char* name, int i) {
  Property p(name, db);
  int n = 0;
  float* v = p.itemfn(i, n, 0);
  return std::vector<float>(v, v + n);
}

// An ATOM record with the given fields at their columns.
inline std::string atom_line(const char* record, const char* name, char alt, const char* res,
                             char chain, int number, char insertion, double x, double y, double z,
                             double b = 10.0) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%-6s%5d %-4s%c%-3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f",
                record, 1, name, alt, res, chain, number, insertion, x, y, z, 1.0, b);
  return std::string(buffer) + "\n";
}

// A record line with texts placed at 1-based columns, blanks between.
inline std::string record(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string line;
  for (const auto& f : fields) {
    size_t at = static_cast<size_t>(f.first - 1);
    if (line.size() < at + f.second.size()) line.resize(at + f.second.size(), ' ');
    line.replace(at, f.second.size(), f.second);
  }
  return line + "\n";
}

// A small peptide backbone: residue k at x = 3.8 k, with N, CA, C, O.
inline std::string backbone(char chain, int first, const std::vector<std::string>& names,
                            double x0 = 0.0) {
  std::string out;
  for (size_t k = 0; k < names.size(); ++k) {
    double x = x0 + 3.3 * static_cast<double>(k);
    int number = first + static_cast<int>(k);
    out += atom_line("ATOM", " N  ", ' ', names[k].c_str(), chain, number, ' ', x, 0.0, 0.0);
    out += atom_line("ATOM", " CA ", ' ', names[k].c_str(), chain, number, ' ', x + 1.2, 0.8, 0.0);
    out += atom_line("ATOM", " C  ", ' ', names[k].c_str(), chain, number, ' ', x + 2.2, 0.0, 0.0);
    out += atom_line("ATOM", " O  ", ' ', names[k].c_str(), chain, number, ' ', x + 2.2, -1.2, 0.0);
  }
  return out;
}

}  // namespace loader_test

#endif
