// Internals shared by the property sources; not part of the module's face.
//
// The data arrays and the reference table of a property never leave it
// (reads that hand out an array copy into new[]), so they live in malloc
// storage: growing a large array by the next block of 1000 is then a
// realloc, which the C library can do without copying, and appending stays
// cheap however long the property gets.  The room of every array still
// follows the growth rule of the growable arrays with step 1000.
#ifndef KESTREL_DB_PROPERTY_DETAIL_H
#define KESTREL_DB_PROPERTY_DETAIL_H

#include <cstddef>
#include <cstdlib>
#include <type_traits>

#include "base/miscutil.h"

namespace property_detail {

// Growth step of every in-memory array of a property.
constexpr int kGrowthStep = 1000;

// Elements to allocate for an array of n elements opened with `step`.
int room_for(int n, int step);

// Resizes (or first allocates) an internal array to `room` elements,
// keeping its contents.
template <typename T>
void resize_storage(T*& data, int room) {
  static_assert(std::is_trivially_copyable<T>::value, "property elements are plain numbers");
  size_t bytes = sizeof(T) * static_cast<size_t>(room > 0 ? room : 1);
  void* moved = std::realloc(data, bytes);
  if (moved == nullptr) fatal("Property - out of memory for %zu bytes\n", bytes);
  data = static_cast<T*>(moved);
}

template <typename T>
T* new_storage(int room) {
  T* data = nullptr;
  resize_storage(data, room);
  return data;
}

template <typename T>
void free_storage(T*& data) {
  std::free(data);
  data = nullptr;
}

// Element `count` becomes value (the AddToArray rule: a count at a multiple
// of the step has no spare room).
template <typename T>
void store_at(T*& data, int count, T value) {
  if (count % kGrowthStep == 0) resize_storage(data, count + kGrowthStep);
  data[count] = value;
}

// The n elements at src follow the count elements (the AddToArrayN rule).
// src must not point into data.
template <typename T>
void append_block(T*& data, const T* src, int count, int n) {
  if (n <= 0) return;
  int used = count % kGrowthStep;
  if (used == 0 || n >= kGrowthStep - used) {
    int m = count + n + 1;
    resize_storage(data, m + kGrowthStep - (m % kGrowthStep));
  }
  for (int k = 0; k < n; ++k) data[count + k] = src[k];
}

}  // namespace property_detail

#endif
