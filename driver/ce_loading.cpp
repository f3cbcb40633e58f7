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
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/absent.h"
#include "base/fileinput.h"
#include "base/miscutil.h"
#include "base/mmcif.h"
#include "base/structure_file.h"
#include "db/cairn.h"
#include "db/files.h"
#include "driver/kestrel.h"
#include "driver/scratch.h"
#include "driver/workers.h"
#include "loader/tlpdb.h"

namespace {

// Records share this constant as entry_id, so it is neither packed nor freed with a record's own
// arrays.
constexpr char kEntryId[] = "USR1:";

char* text_of(const std::string& s) {
  char* text = nullptr;
  setText(&text, s.c_str());
  return text;
}

// Marks absence: name becomes null, which is what later steps test, and the indexes and the length
// become -1.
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
  const char* const kNames[] = {dbfile::kNameEnp, dbfile::kNSeEnp,   dbfile::kCAEnp,
                                dbfile::kSeqEnp,  dbfile::kCode3Mon, dbfile::kSeEnc,
                                dbfile::kIEncEnp, dbfile::kIdCom,    dbfile::kCompndCom,
                                dbfile::kIComEnp, dbfile::kIEnpCom};
  Property* props[11];
  for (int k = 0; k < 11; ++k) {
    char* name = text_of(kNames[k]);
    // The id search needs the items in memory whatever the stored mode.
    props[k] = k == 7 ? new Property(name, 1, db) : new Property(name, db);
    delete[] name;
  }
  // The indexes are positions in kNames and must change with it; 7, the id list, is also the one
  // forced into memory above.
  Property& name_enp = *props[0];
  Property& n_se = *props[1];
  Property& c_a = *props[2];
  Property& seq = *props[3];
  Property& id = *props[7];
  Property& i_enp = *props[10];

  char usr1[] = "USR1";
  int entry = id.find(usr1, 0);
  int first = -1, end = -1;
  // Item `entry` of i_enp is the entry's first chain and the next item is one past its last: 0 and
  // 3 mean chains 0 to 2, and equal values mean no chains. The numbers are taken out at once
  // because the next borrowing read may release the item.
  if (entry >= 0 && entry + 1 < i_enp.count) {
    first = i_enp.item4(entry, 0)[0];
    end = i_enp.item4(entry + 1, 0)[0];
  }
  if (entry < 0 || first == -1 || end == -1 || first == end || first >= name_enp.count) {
    std::printf("Chain %s not found\n", file_name);
    std::fflush(stdout);
  } else {
    const char* chain = name_enp.item1(first, 0);
    // Skips the first five characters of the stored name, the length of "USR1:", so "USR1:A" in
    // x.pdb becomes "x.pdb:A".
    std::string name = std::string(file_name) + ":" + (std::strlen(chain) > 5 ? chain + 5 : "");
    record.name = text_of(name);
    record.length = n_se.item2(first, 0)[0];
    // Copy 1 here and for the coordinates, because the record outlives the properties deleted
    // below.
    record.sequence = seq.item1(first, 1);
    int n_floats = 0;
    float* floats = c_a.itemfn(first, n_floats, 1);
    // A residue takes three floats. With length 4 and 9 floats stored, the last residue gets three
    // absent marks.
    if (n_floats < 3 * record.length) {
      // A short coordinate item reads as residues without coordinates.
      float* padded = new float[3 * static_cast<size_t>(record.length)];
      for (int k = 0; k < 3 * record.length; ++k) padded[k] = k < n_floats ? floats[k] : kAbsentMark;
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
  // The properties hold a pointer to the database, so they are deleted before it.
  for (Property* p : props) delete p;
  delete db;
  delete[] dir;
}

// A FIFO or device would block the loader or never end.
bool readable_as_structure(const std::string& path) {
  const std::string kind = special_file_kind(path.c_str());
  if (kind.empty()) return true;
  // Flushed so that the message lands after the output already printed when both streams share a
  // target.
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
  // alt_entry takes its arguments like main, as writable zero-terminated texts: a null program
  // name, the mode, the directory and the file, then a closing null not counted in the 4.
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
  // Running out of memory may leave the record half filled; read_scratch_record resets it on
  // false.
  try {
    read_record(file_name, db_dir, record);
  } catch (const std::bad_alloc&) {
    report_no_memory("read its chain back", db_dir);
    return false;
  }
  return true;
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
  // The last read comes up short and fails, yet gcount still tells how many bytes to hash: a file
  // of 70000 bytes gives 65536, then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize k = 0; k < in.gcount(); ++k) {
      // The cast keeps a byte of 128 or more from being sign-extended, which would alter the upper
      // bits of the hash where char is signed.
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

// A missing stamp file reads as an empty text, which cannot match a non-empty stamp and so leads
// to a rebuild.
std::string read_stamp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

}  // namespace

// Builds the database of one file, or keeps the one present when its stamp shows the same source.
// True means that read_scratch_record may read it.
bool build_scratch_database(const char* directory, const char* name, const char* db_tmp_path,
                            bool reuse) {
  const std::string db_dir = std::string(db_tmp_path) + "/" + name;
  const std::string pdb_path = std::string(directory) + "/" + name;
  // Messages name the file as the other methods do, without the doubled
  // separator of the loader's path.
  const size_t len = std::strlen(directory);
  // With directory "set/" and name "a.pdb" the loader gets "set//a.pdb", and messages show
  // "set/a.pdb".
  const std::string shown =
      len > 0 && directory[len - 1] == '/' ? std::string(directory) + name : pdb_path;
  if (!readable_as_structure(shown)) return false;
  const std::string stamp_path = db_dir + "/" + kSourceStamp;
  std::string stamp;
  if (reuse) {
    // Taken before the build, so a source changed while it is being loaded will not match at the
    // next run.
    stamp = source_stamp(pdb_path);
    if (!stamp.empty() && read_stamp(stamp_path) == stamp) return true;
  }
  make_per_file_directory(db_dir);
  if (!build_database(db_dir, pdb_path, shown)) return false;
  // Written last: a run stopped while building leaves no stamp, so the next
  // run rebuilds that database.
  if (!stamp.empty()) std::ofstream(stamp_path, std::ios::binary) << stamp;
  return true;
}

// Fills the record, or leaves it marked not found. A chain missing from a readable database still
// counts as read, since read_record has printed the line for it; the line here covers a failed
// build or lack of memory.
void read_scratch_record(const char* name, const char* db_tmp_path, bool built,
                         protein_data& record) {
  if (built && read_record_guarded(name, db_tmp_path, record)) return;
  mark_not_found(record);
  std::printf("Chain %s not found\n", name);
  std::fflush(stdout);
}

// Turns the record into bytes that unpack_record reads back, so the order and types of the values
// must agree in both. Without a name the first flag is the whole message.
std::string read_packed_record(const char* name, const char* db_tmp_path, bool built) {
  protein_data record;
  read_scratch_record(name, db_tmp_path, built, record);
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
  // ca is left out, since unpack_record derives it again from these 3 * length floats.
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
  // The databases are all built before the first is read, with reuse off. A failed build keeps its
  // slot, so records[k] belongs to names[k] throughout.
  std::vector<char> built(static_cast<size_t>(count), 0);
  for (int k = 0; k < count; ++k)
    built[k] = build_scratch_database(directory, names[k], db_tmp_path, false);
  for (int k = 0; k < count; ++k) read_scratch_record(names[k], db_tmp_path, built[k], records[k]);
}

namespace {

// The per-file database of a dataset file, opened for reading a few
// per-chain properties; closed with the object.
class ScratchEntry {
 public:
  explicit ScratchEntry(const std::string& db_dir) : dir_(text_of(db_dir)), db_(new DB(nullptr)) {
    db_->setPath(dir_);
  }
  ~ScratchEntry() {
    // Members are destroyed after this body has run, too late for the properties, which point to
    // db_; hence the explicit clear.
    props_.clear();
    delete db_;
    delete[] dir_;
  }
  ScratchEntry(const ScratchEntry&) = delete;
  ScratchEntry& operator=(const ScratchEntry&) = delete;

  Property& open(const char* name) {
    // Held by pointer, so the references handed out stay valid when the vector grows.
    props_.push_back(std::make_unique<Property>(name, db_));
    return *props_.back();
  }
  static std::string text(Property& p, int item) {
    int n = 0;
    // The item is borrowed, so it is copied before another read. The stored count may include the
    // closing zero, and the text is cut there.
    const char* data = p.item1n(item, n, 0);
    std::string s(data, static_cast<size_t>(n > 0 ? n : 0));
    return s.substr(0, s.find('\0'));
  }

 private:
  char* dir_;
  DB* db_;
  std::vector<std::unique_ptr<Property>> props_;
};

std::string chain_of(const protein_data& record) {
  const std::string name = record.name;
  // Takes what follows the last colon: "x.pdb:A" gives "A". Without a colon, npos + 1 wraps to 0
  // and the whole name is returned.
  return name.substr(name.rfind(':') + 1);
}

// SEQRES records for the chain (blank written "_"), or the polymer sequence
// an mmCIF file gives it: the loader's merge already joins such a chain's
// pieces.
bool has_seqres(const std::string& path, const std::string& chain) {
  const StructureText file = read_structure_file(path);
  const std::string id = chain == "_" ? " " : chain;
  if (file.format == StructureFormat::kMmcif) {
    MmcifStructure structure;
    std::string problem;
    if (!read_mmcif(file.text, false, structure, problem)) return false;
    for (const ChainSequence& sequence : structure.sequences)
      if (sequence.chain == id && !sequence.names.empty()) return true;
    return false;
  }
  // The chain id of a SEQRES record is in column 12, index 11, so the line must be longer than 11,
  // and an id of several characters cannot match.
  std::istringstream in(file.text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 6, "SEQRES") == 0 && line.size() > 11 && id.size() == 1 && line[11] == id[0])
      return true;
  return false;
}

// A piece split off a chain named `base` is named base:1, base:2, ...
bool is_piece_of(const std::string& name, const std::string& base) {
  // For base "USR1:A" this accepts "USR1:A:2" and refuses "USR1:AB", "USR1:A:" and "USR1:A:x".
  if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != ':')
    return false;
  return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

}  // namespace

// Rejoins into the record the pieces of a chain without SEQRES, reading them from the scratch
// databases, which must still exist.
void join_chain_breaks(char* directory, char** names, int count, char* db_tmp_path,
                       protein_data* records) {
  for (int k = 0; k < count; ++k) {
    protein_data& record = records[k];
    if (!record.name || record.first_chain + 1 >= record.chain_end) continue;
    if (has_seqres(std::string(directory) + "/" + names[k], chain_of(record))) continue;
    ScratchEntry db(std::string(db_tmp_path) + "/" + names[k]);
    Property& name_enp = db.open(dbfile::kNameEnp);
    Property& n_se = db.open(dbfile::kNSeEnp);
    Property& c_a = db.open(dbfile::kCAEnp);
    Property& seq = db.open(dbfile::kSeqEnp);
    const std::string base = ScratchEntry::text(name_enp, record.first_chain);
    int last = record.first_chain;
    // Pieces must follow the first chain without a gap. For USR1:A, USR1:A:1, USR1:A:2, USR1:B
    // starting at 0, last ends at 2.
    while (last + 1 < record.chain_end && last + 1 < name_enp.count &&
           is_piece_of(ScratchEntry::text(name_enp, last + 1), base))
      ++last;
    if (last == record.first_chain) continue;

    // CA coordinates as stored; a short item reads as residues without CA.
    std::string sequence;
    std::vector<float> floats;
    for (int e = record.first_chain; e <= last; ++e) {
      const int length = n_se.item2(e, 0)[0];
      sequence += ScratchEntry::text(seq, e);
      int n_floats = 0;
      const float* ca = c_a.itemfn(e, n_floats, 0);
      // Padding piece by piece keeps the floats of the next piece at its own residues.
      for (int f = 0; f < 3 * length; ++f) floats.push_back(f < n_floats ? ca[f] : kAbsentMark);
    }
    const int length = static_cast<int>(floats.size() / 3);
    // The old arrays are replaced after the pieces are read; name and the chain range stay, and
    // chain_break_note relies on both.
    delete[] record.sequence;
    delete[] record.ca;
    delete[] record.ca_floats;
    record.sequence = text_of(sequence);
    record.ca_floats = new float[floats.size()];
    std::copy(floats.begin(), floats.end(), record.ca_floats);
    record.ca = arrayToXYZ(record.ca_floats, length);
    record.length = length;
  }
}

std::string chain_break_note(const char* db_tmp_path, const char* file_name,
                             const protein_data& record) {
  ScratchEntry db(std::string(db_tmp_path) + "/" + file_name);
  Property& i_enc = db.open(dbfile::kIEncEnp);
  Property& sen_pdb = db.open(dbfile::kSenPdbEnc);
  // The record may hold pieces joined from several polymer entities.
  std::vector<std::string> numbers;
  // Gathers residue numbers chain by chain until record.length are there, which covers joined
  // pieces without a record of how many were joined.
  for (int e = record.first_chain;
       e < record.chain_end && e < i_enc.count && numbers.size() < static_cast<size_t>(record.length);
       ++e) {
    const std::string all = ScratchEntry::text(sen_pdb, i_enc.item4(e, 0)[0]);
    // A number counts when a 0x01 byte ends it; text behind the last such byte is ignored.
    for (size_t start = 0, end; (end = all.find('\x01', start)) != std::string::npos; start = end + 1)
      numbers.push_back(all.substr(start, end - start));
  }
  const std::string first = numbers.empty() ? "?" : numbers.front();
  // With length 5 and eight numbers read, the last is numbers[4]. With fewer numbers than residues
  // the last one read stands in, and with none a question mark.
  const std::string last = numbers.size() >= static_cast<size_t>(record.length) && record.length > 0
                               ? numbers[static_cast<size_t>(record.length) - 1]
                               : numbers.empty() ? "?" : numbers.back();
  return "CE used residues " + first + ".." + last + " of chain " + chain_of(record) +
         " (chain break, no SEQRES)";
}
