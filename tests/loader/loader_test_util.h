// A fresh structure database in a temporary directory, with the residue
// dictionary and a molecule ready to load files into it.  The database is
// read back with support::Items.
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

#include "db/files.h"
#include "tests/support/db_items.h"
#include "tests/support/files.h"
#include "tests/support/pdb_text.h"
#include "tests/support/temp_dir.h"
#include "loader/dictionary.h"
#include "loader/entry_layout.h"
#include "loader/molecule.h"

namespace loader_test {

// Creates every enabled file of the entry layout, as a fresh load does.
inline void create_layout(DB* db) {
  for (const PropertyListEntry* row = createPropertiesList; row->name != nullptr; ++row) {
    if (!row->enabled) continue;
    Property p(db);
    p.create(row->name, row->type, row->size, row->load_in_memory, db, 1000);
  }
  Property lock(dbfile::kLockPidMisc, db);
  lock.addItem(-1);
  Property enp(dbfile::kIEnpCom, db);
  enp.addItem(0);
  Property enc(dbfile::kIEncCom, db);
  enc.addItem(0);
}

// A database being loaded: molecule and dictionary live until close().
class Loading {
 public:
  Loading() : dir_(tmp_.path()) {
    db_.reset(new DB(dir_.c_str()));
    create_layout(db_.get());
    dictionary_.reset(new Connectivity());
    molecule_.reset(new Molecule(dictionary_.get(), nullptr));
    dictionary_->read();
  }
  ~Loading() { close(); }

  Molecule& molecule() { return *molecule_; }
  Connectivity& dictionary() { return *dictionary_; }
  DB* db() { return db_.get(); }
  const std::string& dir() const { return dir_; }

  // A PDB text written to a file of the database directory.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    support::write_file(path, text);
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
  support::TempDir tmp_;
  std::string dir_;
  std::unique_ptr<DB> db_;
  std::unique_ptr<Connectivity> dictionary_;
  std::unique_ptr<Molecule> molecule_;
};

}  // namespace loader_test

#endif
