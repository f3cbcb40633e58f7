// Property writing: appends, replacements and extensions.  Every write goes
// straight to the file; a property held in memory keeps its array in step.
// The header and the reference table follow at close (dirty).
#include <cstdint>
#include <cstring>
#include <vector>

#include "db/property.h"
#include "db/property_detail.h"
#include "base/miscutil.h"

using property_detail::append_block;
using property_detail::free_storage;
using property_detail::kGrowthStep;
using property_detail::new_storage;
using property_detail::room_for;
using property_detail::store_at;

namespace {

// `size` bytes of the text s: the text and its zero, zero-padded, or its
// first `size` bytes when it is longer.  Never reads past the text.
std::vector<char> fixed_text(const char* s, int size) {
  // The zero fill supplies the padding, and the whole result when s is null. With size 4, "AB"
  // gives A, B, 0, 0, while "ABCDE" gives A, B, C, D without a closing zero.
  std::vector<char> bytes(static_cast<size_t>(size), '\0');
  if (s != nullptr) std::memcpy(bytes.data(), s, strnlen(s, static_cast<size_t>(size)));
  return bytes;
}

}  // namespace

void Property::check_writable(const char* op) {
  if (name_ == nullptr || db == nullptr) fatal("Property::%s - property is not open\n", op);
}

void Property::check_add_type(int expected) {
  check_writable("addItem");
  if (type != expected) fatal("Property::addItem - %s type mismatch %d vs %d\n", name_, type, expected);
}

// Shared tail of the addItem forms that carry data. ref_offset and len move last, so both still
// give the old end while src is stored there, first in the file and then in memory.
template <typename T>
void Property::append(T*& data, const T* src, int e, bool single) {
  check_writable("addItem");
  if (e < 0) fatal("Property::addItem - %s negative item size %d\n", name_, e);
  // refs has count + 1 entries, so the new one gets index count + 1, before count rises. The 0
  // holds the place until the new len is known. At count 999 the index is 1000, a multiple of the
  // step, and the table grows to 2000 entries.
  if (size == 0) store_at(refs, count + 1, 0);
  ++count;
  // The elements go to ref_offset, over a reference table stored there, which is why the table has
  // to be written again at close. The address writeFile leaves in adr becomes the new ref_offset.
  int adr = ref_offset;
  db->writeFile(src, e, adr, static_cast<int>(sizeof(T)), fd);
  // A property read from disk keeps just its current item in data, so an append must not touch
  // that array.
  if (load_in_memory != 0 && e > 0) {
    if (single) {
      store_at(data, len, src[0]);
    } else if (data != nullptr && src >= data && src < data + len) {
      // Appending a piece of the property to itself: the growth may move it.
      std::vector<T> piece(src, src + e);
      append_block(data, piece.data(), len, e);
    } else {
      append_block(data, src, len, e);
    }
  }
  ref_offset = adr;
  len += e;
  // This closes the new item: with refs 0, 3 and two elements appended, refs becomes 0, 3, 5.
  if (size == 0) refs[count] = len;
  dirty = 1;
}

template <typename T>
void Property::add_fixed(T*& data, const T* a) {
  check_writable("addItem");
  if (size == 0) fatal("Property::addItem - %s size is 0\n", name_);
  append(data, a, size, false);
}

void Property::addItem(char c) {
  check_add_type(DT_CHAR);
  append(char_data, &c, 1, true);
}
void Property::addItem(short v) {
  check_add_type(DT_INT2);
  append(short_data, &v, 1, true);
}
void Property::addItem(int v) {
  check_add_type(DT_INT4);
  append(int_data, &v, 1, true);
}
void Property::addItem(float v) {
  check_add_type(DT_FLOAT);
  append(float_data, &v, 1, true);
}
void Property::addItem(double v) {
  check_add_type(DT_DOUBLE);
  append(double_data, &v, 1, true);
}

// These forms do not compare n with size. On a fixed-size property the caller must pass exactly
// size elements, since replace finds item i at element i * size.
void Property::addItem(const char* s, int n) { append(char_data, s, n, false); }
void Property::addItem(const short* a, int n) { append(short_data, a, n, false); }
void Property::addItem(const int* a, int n) { append(int_data, a, n, false); }
void Property::addItem(const float* a, int n) { append(float_data, a, n, false); }
void Property::addItem(const double* a, int n) { append(double_data, a, n, false); }

void Property::addItem(const char* s) {
  if (size != 0) {
    std::vector<char> bytes = fixed_text(s, size);
    append(char_data, bytes.data(), size, false);
    return;
  }
  const char* text = s != nullptr ? s : "";
  append(char_data, text, static_cast<int>(std::strlen(text)) + 1, false);
}

void Property::addItem(const short* a) { add_fixed(short_data, a); }
void Property::addItem(const int* a) { add_fixed(int_data, a); }
void Property::addItem(const float* a) { add_fixed(float_data, a); }
void Property::addItem(const double* a) { add_fixed(double_data, a); }

// For varying size the new refs entry repeats len: with len 7 the table ends in 7, 7, and the item
// is zero elements long.
void Property::addItem() {
  check_writable("addItem");
  if (size == 0) store_at(refs, count + 1, 0);
  ++count;
  db->testAdr(ref_offset);
  if (size == 0) refs[count] = len;
  dirty = 1;
}

void Property::check_set(int expected, int i, int n) {
  check_writable("setItem");
  if (type != expected) fatal("Property::setItem - %s type mismatch %d vs %d\n", name_, type, expected);
  // A fixed-size item can be overwritten on disk too. Replacing one of varying size may shift what
  // follows it, and rebuild needs the whole data area in memory for that.
  if (size != 0) {
    if (n != size) fatal("Property::setItem - %s size mismatch: %d %d\n", name_, size, n);
  } else if (load_in_memory == 0) {
    fatal("Property::setItem - %s is not editable\n", name_);
  }
  // Refusing i == count keeps refs[i + 1] within the table.
  if (i < 0 || i >= count) fatal("Property::setItem - %s Array index out of bounds: %d\n", name_, i);
  if (n < 0) fatal("Property::setItem - %s negative item size %d\n", name_, n);
}

template <typename T>
void Property::replace(T*& data, int i, const T* src, int n) {
  const int width = static_cast<int>(sizeof(T));
  if (size != 0) {
    int start = i * size;
    // memmove, because src may be a borrowed pointer into data itself.
    if (load_in_memory != 0 && data != nullptr) std::memmove(data + start, src, sizeof(T) * static_cast<size_t>(n));
    // Byte address of the item: with data_offset 32, size 3 and 4-byte elements, item 2 starts at
    // 32 + 6 * 4 = 56. The unsigned sum wraps where a signed one would overflow.
    int adr = static_cast<int>(static_cast<uint32_t>(data_offset) + static_cast<uint32_t>(start) * width);
    db->writeFile(src, n, adr, width, fd);
    return;
  }
  rebuild(data, i, src, n);
}

// Copies head, new item and shifted tail into a fresh array. With refs 0, 3, 5, giving item 0 five
// elements makes delta 2 and refs 0, 5, 7.
template <typename T>
void Property::rebuild(T*& data, int i, const T* src, int n) {
  const int width = static_cast<int>(sizeof(T));
  int s = refs[i];
  int old = refs[i + 1] - s;
  int delta = n - old;
  int old_len = len;
  len += delta;
  // The room must follow the growth rule, because later appends work out the spare room from the
  // element count alone.
  T* grown = new_storage<T>(room_for(len, kGrowthStep));
  for (int k = 0; k < s; ++k) grown[k] = data[k];
  for (int k = 0; k < n; ++k) grown[s + k] = src[k];
  for (int k = s + old; k < old_len; ++k) grown[k + delta] = data[k];
  // src may point into the old array, so that is freed after the copy, and the file writes below
  // take their bytes from data instead of src.
  free_storage(data);
  data = grown;
  int adr = static_cast<int>(static_cast<uint32_t>(data_offset) + static_cast<uint32_t>(s) * width);
  // At equal length nothing behind the item moves, so refs and ref_offset stay valid and dirty is
  // left alone.
  if (delta == 0) {
    db->writeFile(data + s, n, adr, width, fd);
    return;
  }
  for (int j = i + 1; j <= count; ++j) refs[j] += delta;
  ref_offset += delta * width;
  // Everything behind the item moved; the bytes a shrink leaves behind the
  // new end stay in the file.
  db->writeFile(data + s, len - s, adr, width, fd);
  dirty = 1;
}

template <typename T>
void Property::set_scalar(T*& data, int expected, int i, T v) {
  check_set(expected, i, 1);
  replace(data, i, &v, 1);
}

template <typename T>
void Property::set_array(T*& data, int expected, int i, const T* a, int n) {
  check_set(expected, i, n);
  replace(data, i, a, n);
}

template <typename T>
void Property::set_fixed(T*& data, int expected, int i, const T* a) {
  check_writable("setItem");
  if (size == 0) fatal("Property::setItem - %s size is 0\n", name_);
  set_array(data, expected, i, a, size);
}

void Property::setItem(int i, char c) { set_scalar(char_data, DT_CHAR, i, c); }
void Property::setItem(int i, short v) { set_scalar(short_data, DT_INT2, i, v); }
void Property::setItem(int i, int v) { set_scalar(int_data, DT_INT4, i, v); }
void Property::setItem(int i, float v) { set_scalar(float_data, DT_FLOAT, i, v); }
void Property::setItem(int i, double v) { set_scalar(double_data, DT_DOUBLE, i, v); }

void Property::setItem(int i, const char* s, int n) { set_array(char_data, DT_CHAR, i, s, n); }
void Property::setItem(int i, const short* a, int n) { set_array(short_data, DT_INT2, i, a, n); }
void Property::setItem(int i, const int* a, int n) { set_array(int_data, DT_INT4, i, a, n); }
void Property::setItem(int i, const float* a, int n) { set_array(float_data, DT_FLOAT, i, a, n); }
void Property::setItem(int i, const double* a, int n) { set_array(double_data, DT_DOUBLE, i, a, n); }

void Property::setItem(int i, const char* s) {
  if (size != 0) {
    std::vector<char> bytes = fixed_text(s, size);
    setItem(i, bytes.data(), size);
    return;
  }
  const char* text = s != nullptr ? s : "";
  setItem(i, text, static_cast<int>(std::strlen(text)) + 1);
}

void Property::setItem(int i, const short* a) { set_fixed(short_data, DT_INT2, i, a); }
void Property::setItem(int i, const int* a) { set_fixed(int_data, DT_INT4, i, a); }
void Property::setItem(int i, const float* a) { set_fixed(float_data, DT_FLOAT, i, a); }
void Property::setItem(int i, const double* a) { set_fixed(double_data, DT_DOUBLE, i, a); }

void Property::extendItem(int i, int v) { extendItem(i, &v, 1); }

// Joins old and new elements in a separate vector, then replaces the item through setItem, whose
// checks apply. The copy matters because old is borrowed and rebuild frees the array it may point
// into. Item {4, 7} extended by 9 becomes {4, 7, 9}; an n of 0 or less rewrites the item
// unchanged.
void Property::extendItem(int i, const int* a, int n) {
  int old_n = 0;
  const int* old = item4n(i, old_n, 0);
  std::vector<int> joined;
  if (old_n > 0) joined.assign(old, old + old_n);
  if (n > 0) joined.insert(joined.end(), a, a + n);
  setItem(i, joined.data(), old_n + (n > 0 ? n : 0));
}

void Property::extendItem(int i, const char* t, int n) {
  if (type != DT_CHAR)
    fatal("Property::item1 - '%s' access error size=%d type=%d\n", name_ != nullptr ? name_ : "(null)", size, type);
  int old_n = 0;
  const char* old = item1n(i, old_n, 0);
  std::vector<char> joined;
  if (old_n > 0) joined.assign(old, old + old_n);
  if (n > 0) {
    if (t != nullptr)
      joined.insert(joined.end(), t, t + n);
    else
      joined.resize(joined.size() + static_cast<size_t>(n), '\0');
  }
  setItem(i, joined.data(), old_n + (n > 0 ? n : 0));
}

void Property::extendItem(int i, const char* t) {
  if (t == nullptr) {
    char zero = '\0';
    extendItem(i, &zero, 1);
    return;
  }
  if (size != 0) {
    std::vector<char> bytes = fixed_text(t, size);
    extendItem(i, bytes.data(), size);
    return;
  }
  // The zero already stored stays inside the item: "AB" extended by "C" holds A, B, 0, C, 0, a run
  // of zero-terminated texts.
  extendItem(i, t, static_cast<int>(std::strlen(t)) + 1);
}

void Property::updateRef(int i, int delta) {
  if (refs == nullptr) return;  // fixed-size items have no reference table
  if (i < 0) fatal("Property::updateRef - %s Array index out of bounds: %d\n", name_ != nullptr ? name_ : "(null)", i);
  // Includes refs[count], the end mark of the last item; an i above count changes nothing.
  for (int j = i; j <= count; ++j) refs[j] += delta;
}
