// Databases for the feature tests: one scratch entry, or several entries
// added one update at a time, so that entry numbers follow the order of
// the calls.
#ifndef KESTREL_TESTS_FEATURES_FEATURES_TEST_UTIL_H
#define KESTREL_TESTS_FEATURES_FEATURES_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/db_items.h"
#include "tests/support/files.h"
#include "tests/support/pdb_text.h"
#include "tests/support/run_loader.h"
#include "tests/support/temp_dir.h"

namespace fixture {

// A scratch database of one written PDB file; returns its directory.
inline std::string scratch_db(const support::TempDir& tmp, const support::Pdb& pdb, const std::string& name = "e") {
  const std::string file = tmp / (name + ".pdb");
  const std::string dir = tmp / (name + "_db");
  pdb.save(file);
  support::make_dir(dir);
  support::run_loader({"scratch", dir, file});
  return dir;
}

// A database built by update mode from written PDB files.
class UpdatedDb {
 public:
  UpdatedDb() : live_(tmp_ / "live"), work_(tmp_ / "work") {
    support::make_dir(live_);
    // Scratch of a missing file leaves a complete database without entries.
    testing::internal::CaptureStderr();
    support::run_loader({"scratch", live_, tmp_ / "missing.pdb"});
    testing::internal::GetCapturedStderr();
  }
  // Adds one entry; the file is named so that it contains no entry id.
  void add(const support::Pdb& pdb) {
    const std::string dir = tmp_ / ("src" + std::to_string(added_));
    support::make_dir(dir);
    char name[32];
    std::snprintf(name, sizeof name, "/pdb_k%02d.ent", added_++);
    pdb.save(dir + name);
    files_.push_back(dir + name);
    testing::internal::CaptureStderr();
    support::run_loader({"update", live_, dir, work_});
    testing::internal::GetCapturedStderr();
  }
  const std::string& path() const { return live_; }
  const std::string& file(int k) const { return files_.at(k); }

 private:
  support::TempDir tmp_;
  std::string live_, work_;
  int added_ = 0;
  std::vector<std::string> files_;
};

// An entry of one short protein chain with the given history records.
inline support::Pdb entry(const std::string& id, const std::string& date) {
  support::Pdb pdb;
  pdb.header(date, id).revdat(date);
  return pdb;
}

}  // namespace fixture

#endif
