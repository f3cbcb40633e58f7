// Property files: opening, creating, closing, typed reads and searches.
#include "db/property.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "db/property_detail.h"
#include "base/miscutil.h"

// Keeps the numbered items of one element type in a file and hands them out by index, either from
// an array loaded whole or by one disk read per item. A file holds a 32-byte header, a data area
// and, when size is 0 and item lengths vary, a table of count + 1 offsets right after the data.
// open checks this layout once, and read_item and the searches then rely on it. create starts an
// empty file, and close writes the header back first when dirty is set. The resumable searches
// share one cursor, find_item and find_pos, so two of them cannot be interleaved on one property.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "property files are little-endian and written from memory as they stand");

// clear() re-creates its file on this database, so it must be set before clear() is called.
DB* Property::db_default = nullptr;

// Bytes per element. The 0 for an unknown type is what open and create test to reject it.
int dataTypeWidth(int type) {
  switch (type) {
    case DT_CHAR: return 1;
    case DT_INT2: return 2;
    case DT_INT4: return 4;
    case DT_FLOAT: return 4;
    case DT_DOUBLE: return 8;
    default: return 0;
  }
}

namespace property_detail {

// Elements to allocate for n used ones, always more than n. With the growth step of 1000, n = 2500
// gives 3000 and n = 1000 gives 2000; a step of 4096 raises the first to 4096.
int room_for(int n, int step) {
  // The in-memory appends grow by 1000 whatever step the opening named, so
  // the room must satisfy both rules.
  int room = n + kGrowthStep - (n % kGrowthStep);
  // Steps 0 and 1 add nothing to the room above, and leaving out 0 also avoids a modulo by zero.
  if (step >= 2) {
    int other = n + step - (n % step);
    if (other > room) room = other;
  }
  return room;
}

}  // namespace property_detail

using property_detail::free_storage;
using property_detail::kGrowthStep;
using property_detail::new_storage;
using property_detail::room_for;

// Sets up the closed state, which is marked by a null name_. Both offsets start at 32, the size of
// the eight-integer header, because an empty data area ends where it begins.
Property::Property(DB* db_)
    : fd(-1),
      load_in_memory(0),
      stored_load_in_memory(0),
      db(db_),
      dirty(0),
      name_(nullptr),
      count(0),
      reserved(0),
      type(DT_CHAR),
      size(0),
      data_offset(32),
      ref_offset(32),
      char_data(nullptr),
      short_data(nullptr),
      int_data(nullptr),
      float_data(nullptr),
      double_data(nullptr),
      len(0),
      refs(nullptr),
      find_item(0),
      find_pos(0) {}

// Delegates first because open begins with close(0) and release_data(), which read name_ and the
// array pointers.
Property::Property(const char* name, DB* db_) : Property(db_) { open(name, -1, db_, kGrowthStep); }

Property::Property(const char* name, int load, DB* db_) : Property(db_) { open(name, load, db_, kGrowthStep); }

Property::~Property() {
  close(0);
  // Still needed after close(0), which returns at once when the property was already closed with
  // close(1) and its arrays were kept.
  release_data();
}

const char* Property::shown_name() const { return name_ != nullptr ? name_ : "(null)"; }

// Frees all five arrays without consulting type, so it works whichever type was open before.
void Property::release_data() {
  free_storage(char_data);
  free_storage(short_data);
  free_storage(int_data);
  free_storage(float_data);
  free_storage(double_data);
}

void Property::open(const char* name, DB* db_) { open(name, -1, db_, kGrowthStep); }

namespace {

template <typename T>
void load_area(DB* db, int fd, T*& data, int len, int data_offset, int step) {
  // Allocates spare room beyond len so that later appends can store in place; only the first len
  // elements are read.
  data = new_storage<T>(room_for(len, step));
  db->readFile(data, len, data_offset, static_cast<int>(sizeof(T)), fd);
}

}  // namespace

// Reads and checks the header, then loads the data area if the mode asks for it and the offset
// table if item lengths vary. A load of -1 takes the mode stored in the file; another value
// overrides it for this opening only, and stored_load_in_memory keeps the file's own.
void Property::open(const char* name_arg, int load, DB* db_, int step) {
  // The name may be this property's own name_, which close() releases.
  if (name_arg == nullptr) fatal("Property::open - name_ == NULL\n");
  const std::string name(name_arg);
  db = db_;
  if (db == nullptr) fatal("Property::open %s - no db\n", name.c_str());
  close(0);
  release_data();
  setText(&name_, name.c_str());
  fd = db->openFile(name_);

  int32_t header[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  db->readFile(header, 8, 0, 4, fd);
  count = header[0];
  reserved = header[1];
  type = header[2];
  size = header[3];
  data_offset = header[4];
  len = header[5];
  ref_offset = header[6];
  stored_load_in_memory = header[7];
  load_in_memory = load == -1 ? stored_load_in_memory : load;
  dirty = 0;
  find_item = 0;
  find_pos = 0;

  // A header that does not fit its file would make the reads below, or any
  // later item read, reach outside the file or the arrays.
  struct stat st;
  // A failed fstat counts as size 0 and is reported as a file shorter than its header.
  int64_t file_size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  int width = dataTypeWidth(type);
  const char* fault = nullptr;
  // The order matters: width and signs are settled before the products that use them, and those
  // are formed in 64 bits. For 2-byte elements with size 3 and count 4, len must be 12 and, with
  // data_offset 32, ref_offset must be 32 + 24 = 56. A count of INT32_MAX is refused for varying
  // lengths because count + 1 is computed as an int below.
  if (file_size < 32) fault = "file shorter than its header";
  else if (width == 0) fault = "unknown type";
  else if (count < 0 || len < 0 || size < 0) fault = "negative count, length or size";
  else if (data_offset < 32 || static_cast<int64_t>(data_offset) + static_cast<int64_t>(len) * width > file_size)
    fault = "data area past the end of the file";
  else if (size > 0 && static_cast<int64_t>(count) * size > len) fault = "items past the end of the data area";
  else if (size > 0 && static_cast<int64_t>(count) * size < len) fault = "data area longer than its items";
  else if (size == 0 && (ref_offset < 0 || count == INT32_MAX ||
                         static_cast<int64_t>(ref_offset) + (static_cast<int64_t>(count) + 1) * 4 > file_size))
    fault = "reference table past the end of the file";
  // Appends write at the reference offset and into the array at len: the
  // two must be the same place, or an update writes over the data.
  else if (static_cast<int64_t>(ref_offset) != static_cast<int64_t>(data_offset) + static_cast<int64_t>(len) * width)
    fault = "reference offset is not the end of the data area";
  if (fault != nullptr) fatal("Property::open - '%s' bad header: %s\n", name_, fault);

  // An empty data area leaves the array null; read_item allows for that.
  if (load_in_memory != 0 && len != 0) {
    switch (type) {
      case DT_CHAR: load_area(db, fd, char_data, len, data_offset, step); break;
      case DT_INT2: load_area(db, fd, short_data, len, data_offset, step); break;
      case DT_INT4: load_area(db, fd, int_data, len, data_offset, step); break;
      case DT_FLOAT: load_area(db, fd, float_data, len, data_offset, step); break;
      case DT_DOUBLE: load_area(db, fd, double_data, len, data_offset, step); break;
    }
  }
  // Item i spans refs[i] up to refs[i + 1], counted in elements. Lengths 3, 0 and 5 give 0, 3, 3,
  // 8 with len 8, so an empty item repeats its offset.
  if (size == 0) {
    refs = new_storage<int>(room_for(count + 1, step));
    std::memset(refs, 0, sizeof(int) * static_cast<size_t>(count + 1));
    db->readFile(refs, count + 1, ref_offset, 4, fd);
    // The last entry is the end of the data area: an item appended later
    // starts there.
    bool ordered = refs[0] >= 0 && refs[count] == len;
    for (int k = 0; ordered && k < count; ++k) ordered = refs[k] <= refs[k + 1];
    if (!ordered) fatal("Property::open - '%s' bad header: reference table out of order\n", name_);
  }
}

// Makes the named file an empty property, reusing the file if it exists. With size 0 the table's
// single entry, a zero, follows the header, which is the layout open expects for count 0.
void Property::create(const char* name_arg, DataType type_, int size_, int load, DB* db_, int step) {
  // The name may be this property's own name_, which close() releases.
  const std::string name(name_arg != nullptr ? name_arg : "(null)");
  db = db_;
  if (db == nullptr) fatal("Property::create %s - no db\n", name.c_str());
  close(0);
  release_data();
  dirty = 0;
  if (name_arg == nullptr) fatal("Property::create - name_ == NULL: %s\n", "(null)");
  if (dataTypeWidth(type_) == 0 || size_ < 0)
    fatal("Property::create - '%s' bad type %d or size %d\n", name.c_str(), static_cast<int>(type_), size_);
  setText(&name_, name.c_str());
  fd = db->testFile(name_) ? db->openFile(name_) : db->createFile(name_);
  count = 0;
  reserved = 0;
  type = type_;
  size = size_;
  data_offset = 32;
  len = 0;
  ref_offset = 32;
  load_in_memory = load;
  // The file now carries this mode; clear() re-creates with it.
  stored_load_in_memory = load;
  find_item = 0;
  find_pos = 0;
  if (size == 0) {
    refs = new_storage<int>(room_for(1, step));
    refs[0] = 0;
  }
  int32_t header[8] = {count, reserved, type, size, data_offset, len, ref_offset, load_in_memory};
  int adr = 0;
  db->writeFile(header, 8, adr, 4, fd);
  if (size == 0) {
    adr = 32;
    db->writeFile(refs, 1, adr, 4, fd);
  }
}

// Empties the property but keeps its name, type, item size and stored mode. These are copied first
// because close frees name_ and create overwrites the rest. The stored mode is used so that an
// override given to open does not become the file's mode.
void Property::clear() {
  std::string saved_name = name_ != nullptr ? name_ : "";
  bool had_name = name_ != nullptr;
  int saved_type = type, saved_size = size, saved_mode = stored_load_in_memory;
  close(0);
  if (db_default == nullptr) fatal("Property::create %s - no db\n", had_name ? saved_name.c_str() : "(null)");
  create(had_name ? saved_name.c_str() : nullptr, static_cast<DataType>(saved_type), saved_size, saved_mode,
         db_default, kGrowthStep);
  saveHeader(1);
}

// Does nothing on a closed property. A nonzero keep leaves the data arrays in memory, but refs is
// freed in either case, so items of varying length can no longer be located.
void Property::close(int keep) {
  if (name_ == nullptr) return;
  // Must come before the file is closed and name_ and refs are released, since saveHeader uses all
  // three.
  if (dirty) saveHeader(0);
  db->closeFile(fd);
  fd = -1;
  delete[] name_;
  name_ = nullptr;
  free_storage(refs);
  if (keep == 0) release_data();
}

int Property::isOpen() { return name_ != nullptr ? 1 : 0; }

// Writes the header and, for varying lengths, the offset table at ref_offset, behind the current
// end of the data.
void Property::saveHeader(int full) {
  if (name_ == nullptr || db == nullptr) fatal("Property::saveHeader - property is not open\n");
  dirty = 0;
  int32_t header[8] = {count, reserved, type, size, data_offset, len, ref_offset, load_in_memory};
  int adr = 0;
  // Unless full is set, the eighth integer, the load mode, is left as it is in the file, because
  // load_in_memory may only be this opening's override.
  db->writeFile(header, full ? 8 : 7, adr, 4, fd);
  if (size == 0) {
    adr = ref_offset;
    db->writeFile(refs, count + 1, adr, 4, fd);
  }
}

void Property::check_index(const char* op, int i) {
  if (i < 0 || i >= count)
    fatal("Property::%s - '%s' index %d out of range 0..%d\n", op, shown_name(), i, count - 1);
}

// Length in elements, not bytes. With a fixed size the index is not checked.
int Property::getItemSize(int i) {
  if (size != 0) return size;
  check_index("getItemSize", i);
  return refs[i + 1] - refs[i];
}

// Common body of the typed item reads; the stored type must equal the expected one, as nothing is
// converted. With copy 0 the result belongs to the property: it points into the loaded array, or
// to a buffer that the next such read from disk replaces. With copy nonzero the caller owns the
// array and frees it with delete[].
template <typename T>
T* Property::read_item(T*& data, int expected, const char* op, int i, int* n_out, int copy) {
  if (type != expected)
    fatal("Property::%s - '%s' access error size=%d type=%d\n", op, shown_name(), size, type);
  check_index(op, i);
  int s = size != 0 ? i * size : refs[i];
  int n = size != 0 ? size : refs[i + 1] - refs[i];
  if (n_out != nullptr) *n_out = n;
  // The array is null only when the data area is empty, so each item then has length 0.
  if (load_in_memory != 0 && copy == 0) return data != nullptr ? data + s : nullptr;
  if (load_in_memory == 0) {
    // The current item of a property on disk is its own storage; a copy
    // is the caller's new[] array.
    T* item = copy == 0 ? new_storage<T>(n) : new T[n > 0 ? n : 1];
    // s counts elements, so it is scaled to bytes here: item 2 of a 4-byte property with size 3
    // has s = 6 and address 32 + 24 = 56 when data_offset is 32.
    int adr = static_cast<int>(static_cast<uint32_t>(data_offset) + static_cast<uint32_t>(s) * sizeof(T));
    db->testAdr(adr);
    db->readFile(item, n, adr, static_cast<int>(sizeof(T)), fd);
    if (copy == 0) {
      // Pointers returned by earlier reads with copy 0 become invalid here.
      free_storage(data);
      data = item;
    }
    return item;
  }
  T* item = new T[n > 0 ? n : 1];
  if (n > 0) {
    std::memcpy(item, data + s, sizeof(T) * static_cast<size_t>(n));
  }
  return item;
}

char* Property::item1(int i, int copy) { return read_item(char_data, DT_CHAR, "item1", i, nullptr, copy); }
char* Property::item1n(int i, int& n, int copy) { return read_item(char_data, DT_CHAR, "item1", i, &n, copy); }
short* Property::item2(int i, int copy) { return read_item(short_data, DT_INT2, "item2", i, nullptr, copy); }
short* Property::item2n(int i, int& n, int copy) { return read_item(short_data, DT_INT2, "item2", i, &n, copy); }
int* Property::item4(int i, int copy) { return read_item(int_data, DT_INT4, "item4", i, nullptr, copy); }
int* Property::item4n(int i, int& n, int copy) { return read_item(int_data, DT_INT4, "item4n", i, &n, copy); }
float* Property::itemf(int i, int copy) { return read_item(float_data, DT_FLOAT, "itemf", i, nullptr, copy); }
float* Property::itemfn(int i, int& n, int copy) { return read_item(float_data, DT_FLOAT, "itemf", i, &n, copy); }
// The double reads have always reported themselves as itemf.
double* Property::itemd(int i, int copy) { return read_item(double_data, DT_DOUBLE, "itemf", i, nullptr, copy); }
double* Property::itemdn(int i, int& n, int copy) { return read_item(double_data, DT_DOUBLE, "itemf", i, &n, copy); }

namespace {

// Matches text[0..L) against data[p..p+L) allowing `mismatches` differences.
bool matches_at(const char* data, int p, const char* text, int L, int mismatches) {
  // The count includes the current difference, so with mismatches 1 "CAT" matches "CGT" but fails
  // against "GGT" at the second letter.
  int differences = 0;
  for (int k = 0; k < L; ++k) {
    if (text[k] != data[p + k] && ++differences > mismatches) return false;
  }
  return true;
}

}  // namespace

// Returns the lowest item containing text, or -1. Needs a character property held in memory. A
// null text acts as an empty one, which matches the first item that has at least one element.
int Property::find(const char* text, int mismatches) {
  if (type != DT_CHAR || load_in_memory == 0)
    fatal("Property::find - '%s' error type=%d load_in_memory=%d\n", shown_name(), type, load_in_memory);
  const char* pattern = text != nullptr ? text : "";
  int L = static_cast<int>(std::strlen(pattern));
  for (int i = 0; i < count; ++i) {
    int s = size != 0 ? i * size : refs[i];
    int e = size != 0 ? s + size : refs[i + 1];
    // The item's last element, the zero of a text, never takes part.
    for (int p = s; p + L < e; ++p) {
      if (matches_at(char_data, p, pattern, L, mismatches)) return i;
    }
  }
  return -1;
}

// Resumable form: mode 0 starts over and is changed to 1, mode 1 continues one position after the
// last hit, and mode 2 skips to the next item. Searching "AB" in an item "ABAB" plus its zero
// gives pos 0, then pos 2, before moving on. pos is relative to the item's start and is set only
// on a hit.
int Property::find(const char* text, int mismatches, int& pos, int& mode) {
  if (type != DT_CHAR || load_in_memory == 0)
    fatal("Property::find - '%s' access error type=%d load_in_memory=%d\n", shown_name(), type, load_in_memory);
  if (mode == 0) {
    find_item = 0;
    find_pos = 0;
    mode = 1;
  } else if (mode == 1) {
    ++find_pos;
  } else if (mode == 2) {
    ++find_item;
    find_pos = 0;
  }
  if (find_item < 0) {
    find_item = 0;
    find_pos = 0;
  }
  const char* pattern = text != nullptr ? text : "";
  int L = static_cast<int>(std::strlen(pattern));
  for (; find_item < count; ++find_item, find_pos = 0) {
    int s = size != 0 ? find_item * size : refs[find_item];
    int e = size != 0 ? s + size : refs[find_item + 1];
    for (int p = s + (find_pos > 0 ? find_pos : 0); p + L < e; ++p) {
      if (matches_at(char_data, p, pattern, L, mismatches)) {
        find_pos = p - s;
        pos = find_pos;
        return find_item;
      }
    }
  }
  // Parks the cursor past the last item, so further calls return -1 until mode 0 restarts the
  // search.
  find_item = count;
  find_pos = 0;
  return -1;
}

// Steps through the one-element items whose value lies in lo..hi, both ends included. Mode 0
// starts at item 0 and becomes 1; other values go on after the last hit.
template <typename T>
int Property::scalar_find(T lo, T hi, int& mode, bool float_form) {
  bool accepted = float_form ? type == DT_FLOAT : (type == DT_CHAR || type == DT_INT2 || type == DT_INT4);
  if (size != 1 || load_in_memory == 0 || !accepted)
    fatal("Property::find - '%s' access error size=%d type=%d load_in_memory=%d\n", shown_name(), size, type,
          load_in_memory);
  if (mode == 0) {
    find_item = 0;
    mode = 1;
  } else {
    ++find_item;
  }
  if (find_item < 0) find_item = 0;
  // A hi of -1 asks for values equal to lo, so a range ending at -1 cannot be expressed: -5 with
  // -1 finds only -5.
  bool exact = hi == static_cast<T>(-1);
  for (; find_item < count; ++find_item) {
    // Each form compares in its own kind: integers widened to int, floats.
    using Value = typename std::conditional<std::is_floating_point<T>::value, float, int>::type;
    Value value;
    switch (type) {
      // Bytes are compared as signed on every platform, so a stored 200 counts as -56.
      case DT_CHAR: value = static_cast<Value>(static_cast<signed char>(char_data[find_item])); break;
      case DT_INT2: value = static_cast<Value>(short_data[find_item]); break;
      case DT_INT4: value = static_cast<Value>(int_data[find_item]); break;
      default: value = static_cast<Value>(float_data[find_item]); break;
    }
    Value low = static_cast<Value>(lo), high = static_cast<Value>(hi);
    if (exact ? value == low : (low <= value && value <= high)) return find_item;
  }
  find_item = count;
  return -1;
}

int Property::find(char lo, char hi, int& mode) { return scalar_find(lo, hi, mode, false); }
int Property::find(short lo, short hi, int& mode) { return scalar_find(lo, hi, mode, false); }
int Property::find(int lo, int hi, int& mode) { return scalar_find(lo, hi, mode, false); }
int Property::find(float lo, float hi, int& mode) { return scalar_find(lo, hi, mode, true); }
