// Database files saved from fuzzing, replayed through the fuzz target's own
// code path: opened as a property in its three modes and as a collection in
// both, every item read, one item appended and read back.  Each must end
// cleanly or with the documented message, never with a sanitizer report, a
// signal or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace {

using kestrel_fuzz::ChildRun;
using kestrel_fuzz::Outcome;

const std::string kInputs = std::string(KESTREL_TEST_DATA) + "/fuzz/db_files";

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Outcome of one reader, and the end of its last output line for kFatal.
struct Expected {
  Outcome outcome;
  const char* message_end;
};

struct Case {
  Expected property;
  Expected collection;
};

const Expected kClean = {Outcome::kClean, nullptr};
// Word 1 of a property file is 0, which no collection type has.
const Expected kNotACollection = {Outcome::kFatal, ": unknown type 0"};

// Headers an update would have appended through: the append went to the
// reference offset in the file and to element len in memory, so a header
// where the two disagree, or where the items do not end at len, made the
// update write over the data or read back an item that was never written.
const std::map<std::string, Case>& expectations() {
  static const std::map<std::string, Case> table = {
      {"refs_end_below_len.enp",
       {{Outcome::kFatal, "Property::open - 'fz.enp' bad header: reference table out of order"}, kNotACollection}},
      {"fixed_data_longer.enp",
       {{Outcome::kFatal, "Property::open - 'fz.enp' bad header: data area longer than its items"}, kNotACollection}},
      {"ref_offset_inside_data.enp",
       {{Outcome::kFatal, "Property::open - 'fz.enp' bad header: reference offset is not the end of the data area"},
        kNotACollection}},
      {"fixed_ref_offset_far.enp",
       {{Outcome::kFatal, "Property::open - 'fz.enp' bad header: reference offset is not the end of the data area"},
        kNotACollection}},
      {"engine_c_a.enp", {kClean, kNotACollection}},
      {"engine_res.col", {{Outcome::kFatal, "Property::open - 'fz.enp' bad header: unknown type"}, kClean}},
  };
  return table;
}

std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void check(const char* reader, const ChildRun& run, const Expected& expected) {
  SCOPED_TRACE(reader);
  EXPECT_EQ(static_cast<int>(run.outcome), static_cast<int>(expected.outcome)) << run.why << "\n" << run.output;
  if (expected.message_end != nullptr) {
    EXPECT_TRUE(ends_with(last_line(run.output), expected.message_end)) << run.output;
  }
}

TEST(DbFuzzRegression, SavedInputsEndCleanlyOrWithTheirMessage) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kInputs)) names.push_back(entry.path().filename());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = read_bytes(kInputs + "/" + name);
    kestrel_fuzz::DbRuns runs = kestrel_fuzz::read_db_files_guarded(bytes.data(), bytes.size(), true);
    EXPECT_NE(runs.property.outcome, Outcome::kCrash) << runs.property.why << "\n" << runs.property.output;
    EXPECT_NE(runs.collection.outcome, Outcome::kCrash) << runs.collection.why << "\n" << runs.collection.output;
    auto it = expectations().find(name);
    if (it == expectations().end()) continue;  // a new saved input: no crash is all it must show
    check("property", runs.property, it->second.property);
    check("collection", runs.collection, it->second.collection);
  }
}

// Every input the table names is present, so that a renamed file does not
// silently drop its check.
TEST(DbFuzzRegression, TableNamesOnlySavedInputs) {
  for (const auto& [name, expected] : expectations()) {
    EXPECT_TRUE(std::filesystem::exists(kInputs + "/" + name)) << name;
  }
}

}  // namespace
