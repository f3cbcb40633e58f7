// CE's dataset loading: one scratch database per dataset file, then the first
// polymer chain of each read back into a protein_data record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "db/cairn.h"
#include "base/fileinput.h"
#include "base/miscutil.h"
#include "driver/kestrel.h"
#include "driver/scratch.h"
#include "loader/tlpdb.h"

namespace {

// Coordinate that marks a residue without a CA atom.
constexpr float kAbsent = 2e10f;

char* text_of(const std::string& s) {
  char* text = nullptr;
  setText(&text, s.c_str());
  return text;
}

void mark_not_found(protein_data& record) {
  record = protein_data{};
  record.first_chain = record.chain_end = record.entry = -1;
  record.length = -1;
}

// Reads the first chain of the entry "USR1" of the database in db_dir.
void read_record(const char* file_name, const std::string& db_dir, protein_data& record) {
  mark_not_found(record);
  char* dir = text_of(db_dir);
  DB* db = new DB(nullptr);
  db->setPath(dir);

  // Opened in this order; only six are read.
  const char* const kNames[] = {"name.enp", "n_se.enp", "c_a.enp",    "seq.enp",
                                "code3.mon", "se.enc",  "i_enc.enp",  "id.com",
                                "compnd.com", "i_com.enp", "i_enp.com"};
  Property* props[11];
  for (int k = 0; k < 11; ++k) {
    char* name = text_of(kNames[k]);
    // The id search needs the items in memory whatever the stored mode.
    props[k] = k == 7 ? new Property(name, 1, db) : new Property(name, db);
    delete[] name;
  }
  Property& name_enp = *props[0];
  Property& n_se = *props[1];
  Property& c_a = *props[2];
  Property& seq = *props[3];
  Property& id = *props[7];
  Property& i_enp = *props[10];

  char usr1[] = "USR1";
  int entry = id.find(usr1, 0);
  int first = -1, end = -1;
  if (entry >= 0 && entry + 1 < i_enp.count) {
    first = i_enp.item4(entry, 0)[0];
    end = i_enp.item4(entry + 1, 0)[0];
  }
  if (entry < 0 || first == -1 || end == -1 || first == end || first >= name_enp.count) {
    std::printf("Chain %s not found\n", file_name);
    std::fflush(stdout);
  } else {
    const char* chain = name_enp.item1(first, 0);
    std::string name = std::string(file_name) + ":" + (std::strlen(chain) > 5 ? chain + 5 : "");
    record.name = text_of(name);
    record.length = n_se.item2(first, 0)[0];
    record.sequence = seq.item1(first, 1);
    int n_floats = 0;
    float* floats = c_a.itemfn(first, n_floats, 1);
    if (n_floats < 3 * record.length) {
      // A short coordinate item reads as residues without coordinates.
      float* padded = new float[3 * static_cast<size_t>(record.length)];
      for (int k = 0; k < 3 * record.length; ++k) padded[k] = k < n_floats ? floats[k] : kAbsent;
      delete[] floats;
      floats = padded;
    }
    record.ca_floats = floats;
    record.ca = arrayToXYZ(floats, record.length);
    record.first_chain = first;
    record.chain_end = end;
    record.entry = entry;
    record.entry_id = "USR1:";
    record.spare = 0;
  }
  for (Property* p : props) delete p;
  delete db;
  delete[] dir;
}

// A FIFO or device would block the loader or never end.
bool readable_as_structure(const std::string& path) {
  const std::string kind = special_file_kind(path.c_str());
  if (kind.empty()) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "kestrel: %s: %s, not a regular file; skipped\n", path.c_str(),
               kind.c_str());
  return false;
}

void report_no_memory(const std::string& what, const std::string& path) {
  std::error_code unknown;
  const uintmax_t size = std::filesystem::file_size(path, unknown);
  const std::string of_size = unknown ? "" : " (a file of " + std::to_string(size) + " bytes)";
  std::fflush(stdout);
  std::fprintf(stderr, "kestrel: %s: not enough memory to %s%s; skipped\n", path.c_str(),
               what.c_str(), of_size.c_str());
}

// The per-file database of one structure; false when memory ran out.
bool build_database(const std::string& db_dir, const std::string& pdb_path,
                    const std::string& shown) {
  char mode[] = "scratch";
  std::vector<char> dir(db_dir.begin(), db_dir.end()), pdb(pdb_path.begin(), pdb_path.end());
  dir.push_back('\0');
  pdb.push_back('\0');
  char* args[] = {nullptr, mode, dir.data(), pdb.data(), nullptr};
  try {
    alt_entry(4, args);
  } catch (const std::bad_alloc&) {
    report_no_memory("load it", shown);
    return false;
  }
  return true;
}

// False when memory ran out; a chain that is not found was reported by read_record.
bool read_record_guarded(const char* file_name, const char* db_tmp_path, protein_data& record) {
  const std::string db_dir = std::string(db_tmp_path) + "/" + file_name;
  try {
    read_record(file_name, db_dir, record);
  } catch (const std::bad_alloc&) {
    report_no_memory("read its chain back", db_dir);
    return false;
  }
  return true;
}

}  // namespace

void CE::parse_dataset_files_make_entries(char* directory, char** names, int count,
                                          char* db_tmp_path, protein_data* records) {
  std::vector<char> loaded(static_cast<size_t>(count), 0);
  for (int k = 0; k < count; ++k) {
    std::string db_dir = std::string(db_tmp_path) + "/" + names[k];
    std::string pdb_path = std::string(directory) + "/" + names[k];
    // Messages name the file as the other methods do, without the doubled
    // separator of the loader's path.
    const size_t len = std::strlen(directory);
    const std::string shown =
        len > 0 && directory[len - 1] == '/' ? std::string(directory) + names[k] : pdb_path;
    if (!readable_as_structure(shown)) continue;
    make_per_file_directory(db_dir);
    loaded[k] = build_database(db_dir, pdb_path, shown);
  }
  for (int k = 0; k < count; ++k) {
    if (loaded[k]) loaded[k] = read_record_guarded(names[k], db_tmp_path, records[k]);
    if (!loaded[k]) {
      mark_not_found(records[k]);
      std::printf("Chain %s not found\n", names[k]);
      std::fflush(stdout);
    }
  }
}
