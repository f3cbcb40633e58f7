// Growable heap arrays that store no capacity: the owner keeps the element
// count, and the room of an array follows from that count and a growth step
// (room up to the next multiple of the step; a count that is a multiple has
// no spare room; a count of 0 owns no storage).
#ifndef KESTREL_DB_GROWABLE_H
#define KESTREL_DB_GROWABLE_H

// Stores value as element `count` of *arr; the caller then increments count.
template <typename T>
void AddToArray(T** arr, T value, int count, int step) {
  if (count % step != 0) {
    (*arr)[count] = value;
    return;
  }
  T* grown = new T[count + step - ((count + 1) % step) + 1];
  for (int k = 0; k < count; ++k) grown[k] = (*arr)[k];
  grown[count] = value;
  if (count >= 1) delete[] *arr;
  *arr = grown;
}

// Appends the n elements at src after the count elements of *arr.
template <typename T>
void AddToArrayN(T** arr, const T* src, int count, int n, int step) {
  if (n <= 0) return;
  int used = count % step;
  if (used != 0 && n < step - used) {
    for (int k = 0; k < n; ++k) (*arr)[count + k] = src[k];
    return;
  }
  int m = count + n + 1;
  T* grown = new T[m + step - (m % step)];
  for (int k = 0; k < count; ++k) grown[k] = (*arr)[k];
  for (int k = 0; k < n; ++k) grown[count + k] = src[k];
  if (count != 0) delete[] *arr;
  *arr = grown;
}

// A new array of new_count elements keeping the first count old ones; the
// others are left unset.
template <typename T>
void ExtendArray(T** arr, int count, int new_count) {
  T* grown = new T[new_count];
  int keep = count < new_count ? count : new_count;
  for (int k = 0; k < keep; ++k) grown[k] = (*arr)[k];
  if (count != 0) delete[] *arr;
  *arr = grown;
}

// As ExtendArray, with elements count .. new_count-1 set to value.
template <typename T>
void ExtendArrayValue(T** arr, int count, int new_count, T value) {
  ExtendArray(arr, count, new_count);
  for (int k = count < 0 ? 0 : count; k < new_count; ++k) (*arr)[k] = value;
}

// Releases the first count elements (arrays themselves) and the table.  A
// count of 0 only forgets the table; a negative count releases the table
// without its elements.
template <typename T>
void DeleteArray(T** arr, int count) {
  if (count == 0) {
    *arr = nullptr;
    return;
  }
  if (*arr != nullptr) {
    for (int k = 0; k < count; ++k) delete[] (*arr)[k];
    delete[] *arr;
  }
  *arr = nullptr;
}

#endif
