// Property files: one typed item per record of a level, held in memory or
// read item by item from disk, appended to and edited in place.
//
// File layout (little-endian 32-bit words): count, reserved, type, size,
// data offset (32), len, reference offset, load_in_memory; then the len
// elements of all items; then, for items of varying size (size 0), the
// count + 1 element indexes where each item starts.
#ifndef KESTREL_DB_PROPERTY_H
#define KESTREL_DB_PROPERTY_H

#include "db/database.h"

enum DataType { DT_CHAR = 0, DT_INT2 = 1, DT_INT4 = 2, DT_FLOAT = 3, DT_DOUBLE = 4 };

// Bytes per element of a DataType code; 0 for an unknown code.
int dataTypeWidth(int type);

class Property {
 public:
  // Database used by clear() and by callers that name none.
  static DB* db_default;

  int fd;
  int load_in_memory;         // current access mode
  int stored_load_in_memory;  // header word 7 of the file
  DB* db;
  int dirty;                  // header and reference table due at close
  char* name_;                // null while closed
  int count;
  int reserved;
  int type;                   // DataType code
  int size;                   // elements per item, 0 when varying
  int data_offset;
  int ref_offset;             // end of the data area
  // Only the array of the property's type is used: the whole data area when
  // held in memory, the current item when held on disk.
  char* char_data;
  short* short_data;
  int* int_data;
  float* float_data;
  double* double_data;
  int len;                    // elements in the data area
  int* refs;                  // count + 1 item starts (varying size only)
  int find_item;
  int find_pos;

  explicit Property(DB* db);
  Property(const char* name, DB* db);
  Property(const char* name, int load_in_memory, DB* db);
  ~Property();
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;

  // load_in_memory -1 takes the mode stored in the file.
  void open(const char* name, DB* db);
  void open(const char* name, int load_in_memory, DB* db, int step);
  void create(const char* name, DataType type, int size, int load_in_memory, DB* db, int step);
  void clear();
  // keep nonzero leaves the data array alive until the next open, create
  // or destruction, so that borrowed pointers survive the close.
  void close(int keep);
  int isOpen();
  void saveHeader(int full);
  int getItemSize(int i);

  // Reads: copy 0 borrows (into the in-memory array, or the current item
  // when held on disk, released by the next borrowing read); copy 1 hands a
  // new[] array to the caller.  The n forms store the element count first.
  char* item1(int i, int copy);
  char* item1n(int i, int& n, int copy);
  short* item2(int i, int copy);
  short* item2n(int i, int& n, int copy);
  int* item4(int i, int copy);
  int* item4n(int i, int& n, int copy);
  float* itemf(int i, int copy);
  float* itemfn(int i, int& n, int copy);
  double* itemd(int i, int copy);
  double* itemdn(int i, int& n, int copy);

  // Searches of properties held in memory.  Text: index of the first item
  // containing `text` with at most `mismatches` differing bytes, -1 if none.
  int find(const char* text, int mismatches);
  // Resumable: mode 0 starts over (and becomes 1), 1 resumes one position
  // after the last match, 2 skips to the next item; pos is the match's
  // position within its item.
  int find(const char* text, int mismatches, int& pos, int& mode);
  // Next one-element item equal to lo (hi == -1) or within lo..hi.
  int find(char lo, char hi, int& mode);
  int find(short lo, short hi, int& mode);
  int find(int lo, int hi, int& mode);
  int find(float lo, float hi, int& mode);

  // Appends.  Scalar forms check the type; array and text forms trust it.
  void addItem(char c);
  void addItem(short v);
  void addItem(int v);
  void addItem(float v);
  void addItem(double v);
  void addItem(const char* s, int n);
  void addItem(const short* a, int n);
  void addItem(const int* a, int n);
  void addItem(const float* a, int n);
  void addItem(const double* a, int n);
  // size bytes when fixed, else the text with its zero; null is "".
  void addItem(const char* s);
  // size elements (fatal when size is 0).
  void addItem(const short* a);
  void addItem(const int* a);
  void addItem(const float* a);
  void addItem(const double* a);
  // An empty item, nothing written.
  void addItem();

  // Replace item i.  Fixed-size items are rewritten in place; items of
  // varying size need the property held in memory.
  void setItem(int i, char c);
  void setItem(int i, short v);
  void setItem(int i, int v);
  void setItem(int i, float v);
  void setItem(int i, double v);
  void setItem(int i, const char* s, int n);
  void setItem(int i, const short* a, int n);
  void setItem(int i, const int* a, int n);
  void setItem(int i, const float* a, int n);
  void setItem(int i, const double* a, int n);
  void setItem(int i, const char* s);
  void setItem(int i, const short* a);
  void setItem(int i, const int* a);
  void setItem(int i, const float* a);
  void setItem(int i, const double* a);

  // Append elements to item i (varying size, held in memory).
  void extendItem(int i, int v);
  void extendItem(int i, const int* a, int n);
  void extendItem(int i, const char* t, int n);
  void extendItem(int i, const char* t);

  // refs[i .. count] += delta.
  void updateRef(int i, int delta);

 private:
  void release_data();
  const char* shown_name() const;
  void check_index(const char* op, int i);
  template <typename T> T* read_item(T*& data, int expected, const char* msg, int i, int* n_out, int copy);
  // single: a scalar append, which grows the in-memory array element-wise.
  template <typename T> void append(T*& data, const T* src, int e, bool single);
  template <typename T> void add_fixed(T*& data, const T* a);
  template <typename T> void replace(T*& data, int i, const T* src, int n);
  template <typename T> void rebuild(T*& data, int i, const T* src, int n);
  void check_set(int expected, int i, int n);
  void check_add_type(int expected);
  void check_writable(const char* op);
  template <typename T> void set_scalar(T*& data, int expected, int i, T v);
  template <typename T> void set_array(T*& data, int expected, int i, const T* a, int n);
  template <typename T> void set_fixed(T*& data, int expected, int i, const T* a);
  template <typename T> int scalar_find(T lo, T hi, int& mode, bool float_form);
};

#endif
