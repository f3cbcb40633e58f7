// CE's dataset loading: one scratch database per dataset file, then the first
// polymer chain of each read back into a protein_data record.
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "db/cairn.h"
#include "driver/kestrel.h"
#include "driver/workers.h"
#include "base/miscutil.h"
#include "loader/tlpdb.h"

namespace {

// Coordinate that marks a residue without a CA atom.
constexpr float kAbsent = 2e10f;

constexpr char kEntryId[] = "USR1:";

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
    record.entry_id = kEntryId;
    record.spare = 0;
  }
  for (Property* p : props) delete p;
  delete db;
  delete[] dir;
}

// What a reused database was built from: the source file's size,
// modification time and a hash of its bytes.  Empty when the source is not a
// readable regular file, which is then always rebuilt.
std::string source_stamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize k = 0; k < in.gcount(); ++k) {
      hash ^= static_cast<unsigned char>(buffer[k]);
      hash *= 1099511628211ull;
    }
    if (!in) break;
  }
  char text[128];
  std::snprintf(text, sizeof text, "size %lld mtime %lld.%09ld fnv1a64 %016" PRIx64 "\n",
                static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                static_cast<long>(st.st_mtim.tv_nsec), hash);
  return text;
}

std::string read_stamp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace

void build_scratch_database(const char* directory, const char* name, const char* db_tmp_path,
                            bool reuse) {
  std::string db_dir = std::string(db_tmp_path) + "/" + name;
  std::string pdb_path = std::string(directory) + "/" + name;
  const std::string stamp_path = db_dir + "/" + kSourceStamp;
  std::string stamp;
  if (reuse) {
    stamp = source_stamp(pdb_path);
    if (!stamp.empty() && read_stamp(stamp_path) == stamp) return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(db_dir, ignored);
  std::filesystem::create_directory(db_dir, ignored);
  char mode[] = "scratch";
  char* dir = text_of(db_dir);
  char* pdb = text_of(pdb_path);
  char* args[] = {nullptr, mode, dir, pdb, nullptr};
  alt_entry(4, args);
  delete[] dir;
  delete[] pdb;
  // Written last: a run stopped while building leaves no stamp, so the next
  // run rebuilds that database.
  if (!stamp.empty()) std::ofstream(stamp_path, std::ios::binary) << stamp;
}

void read_scratch_record(const char* name, const char* db_tmp_path, protein_data& record) {
  read_record(name, std::string(db_tmp_path) + "/" + name, record);
}

std::string read_packed_record(const char* name, const char* db_tmp_path) {
  protein_data record;
  read_scratch_record(name, db_tmp_path, record);
  std::string bytes;
  put_value(bytes, record.name != nullptr);
  if (record.name == nullptr) return bytes;
  put_value(bytes, record.first_chain);
  put_value(bytes, record.chain_end);
  put_value(bytes, record.entry);
  put_value(bytes, record.length);
  put_text(bytes, record.name);
  put_value(bytes, record.sequence != nullptr);
  if (record.sequence != nullptr) put_text(bytes, record.sequence);
  put_array(bytes, std::vector<float>(record.ca_floats, record.ca_floats + 3 * record.length));
  // Every array of a record comes from new[].
  delete[] record.name;
  delete[] record.sequence;
  delete[] record.ca_floats;
  delete[] record.ca;
  return bytes;
}

void unpack_record(const std::string& bytes, protein_data& record) {
  mark_not_found(record);
  Unpacker in(bytes);
  if (!in.value<bool>()) return;
  record.first_chain = in.value<int32_t>();
  record.chain_end = in.value<int32_t>();
  record.entry = in.value<int32_t>();
  record.length = in.value<int32_t>();
  record.name = text_of(in.text());
  if (in.value<bool>()) record.sequence = text_of(in.text());
  const std::vector<float> floats = in.array<float>();
  record.ca_floats = new float[floats.size() > 0 ? floats.size() : 1];
  std::copy(floats.begin(), floats.end(), record.ca_floats);
  record.ca = arrayToXYZ(record.ca_floats, record.length);
  record.entry_id = kEntryId;
  record.spare = 0;
}

void CE::parse_dataset_files_make_entries(char* directory, char** names, int count,
                                          char* db_tmp_path, protein_data* records) {
  for (int k = 0; k < count; ++k) build_scratch_database(directory, names[k], db_tmp_path, false);
  for (int k = 0; k < count; ++k) read_scratch_record(names[k], db_tmp_path, records[k]);
}
