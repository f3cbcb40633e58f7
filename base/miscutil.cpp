/*
 * Builds and replaces heap-allocated C strings and string lists through the caller's pointer, and
 * adds a pattern match, a sort, the fatal exits and a wall clock. The functions that change a text
 * or list build the new array first, then release the old one and store the new pointer. Lists
 * carry no length, so the caller passes the count and must keep it in step with the array. The
 * fatal functions flush standard output before printing their message and then exit, so control
 * does not come back.
 */
#include "base/miscutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <sys/time.h>

namespace {

size_t text_length(const char* text) { return text ? std::strlen(text) : 0; }

char* copy_of(const char* src) {
  size_t n = text_length(src);
  char* out = new char[n + 1];
  if (n) std::memcpy(out, src, n);
  out[n] = '\0';
  return out;
}

}  // namespace

void setText(char** text, const char* src) { *text = copy_of(src); }

// Both parts are copied before the old buffer is released, so suffix may point into *text itself.
void addText(char** text, const char* suffix) {
  size_t a = text_length(*text), b = text_length(suffix);
  char* out = new char[a + b + 1];
  if (a) std::memcpy(out, *text, a);
  if (b) std::memcpy(out + a, suffix, b);
  out[a + b] = '\0';
  delete[] *text;
  *text = out;
}

// The pointer array is reallocated but the strings already listed keep their addresses. With count
// 0, *list is neither read nor released, so it may be uninitialised.
void AddBuffer(char*** list, const char* text, int count) {
  char** grown = new char*[count + 1];
  for (int i = 0; i < count; ++i) grown[i] = (*list)[i];
  grown[count] = copy_of(text);
  if (count > 0) delete[] *list;
  *list = grown;
}

// A null element packs like an empty one: {"ab", null} becomes "ab", 0x01, 0x01, which is 3 + 1
// bytes plus the NUL. An element must not hold 0x01 itself, or unpacking splits it in two.
void StringArrayToBuffer(int count, char** buffer, char*** list) {
  *buffer = nullptr;
  if (count < 1) return;
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += text_length((*list)[i]) + 1;
  char* out = new char[total + 1];
  char* p = out;
  for (int i = 0; i < count; ++i) {
    size_t n = text_length((*list)[i]);
    if (n) std::memcpy(p, (*list)[i], n);
    p += n;
    *p++ = '\x01';
  }
  *p = '\0';
  *buffer = out;
}

void BufferToStringArray(int count, char** buffer, char*** list) {
  char** out = new char*[count > 0 ? count : 0];
  int made = 0;
  const char* start = *buffer;
  // Text after the last separator is dropped: "a", 0x01, "b" with count 2 gives "a" and a null
  // pointer.
  for (const char* p = *buffer; *p && made < count; ++p) {
    if (*p != '\x01') continue;
    size_t n = static_cast<size_t>(p - start);
    char* piece = new char[n + 1];
    if (n) std::memcpy(piece, start, n);
    piece[n] = '\0';
    out[made++] = piece;
    start = p + 1;
  }
  // Elements beyond the last separator are not produced; keep them readable.
  for (int i = made; i < count; ++i) out[i] = nullptr;
  delete[] *buffer;
  *buffer = nullptr;
  *list = out;
}

void compressText(char** text) {
  const char* src = *text;
  if (!src || !*src) return;
  size_t len = std::strlen(src);
  bool ends_blank = src[len - 1] == ' ';

  // Sizing pass: one blank is counted for each run. This is an upper bound, as the copy below may
  // drop blanks at the ends.
  size_t keep = 0;
  bool last_blank = false;
  for (const char* p = src; *p; ++p) {
    if (*p != ' ') {
      ++keep;
      last_blank = false;
    } else if (!last_blank) {
      ++keep;
      last_blank = true;
    }
  }
  char* out = new char[keep + 1];
  size_t k = 0;
  last_blank = ends_blank;
  for (const char* p = src; *p && k < keep; ++p) {
    if (*p != ' ') {
      out[k++] = *p;
      last_blank = false;
    } else if (!last_blank) {
      out[k++] = ' ';
      last_blank = true;
    }
  }
  if (k > 0 && out[k - 1] == ' ') --k;
  out[k] = '\0';
  delete[] *text;
  *text = out;
}

int file_cmp(const char* name, const char* pattern) {
  const char* star = std::strchr(pattern, '*');
  if (!star) return std::strcmp(name, pattern);
  // "pdb*.ent" splits into the prefix "pdb" and the suffix ".ent", which are compared with the two
  // ends of name. A second '*' would be an ordinary character of the suffix.
  size_t prefix = static_cast<size_t>(star - pattern);
  if (std::strncmp(name, pattern, prefix) != 0) return 1;
  const char* suffix = star + 1;
  size_t name_len = std::strlen(name), suffix_len = std::strlen(suffix);
  if (name_len < suffix_len) return 1;
  return std::strcmp(name + name_len - suffix_len, suffix);
}

int leftOver(int value, int block) { return block == 0 ? 0 : value % block; }

void bubbleSort(int** array, int count) {
  int* a = *array;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (int i = 0; i + 1 < count; ++i) {
      // The strict comparison keeps equal values in order and lets the loop end; with >= two equal
      // neighbours would swap forever.
      if (a[i] > a[i + 1]) {
        int t = a[i];
        a[i] = a[i + 1];
        a[i + 1] = t;
        swapped = true;
      }
    }
  }
}

namespace {

// The message on each of streams in turn, standard output flushed first so
// that the message follows everything printed before it.
[[noreturn]] void fatal_on(std::initializer_list<std::FILE*> streams, const char* format,
                           va_list args) {
  std::cout.flush();
  std::fflush(stdout);
  for (std::FILE* stream : streams) {
    // vfprintf uses up the argument list it is given, so each stream needs its own copy.
    va_list copy;
    va_copy(copy, args);
    std::vfprintf(stream, format, copy);
    va_end(copy);
    std::fflush(stream);
  }
  std::exit(1);
}

}  // namespace

void fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Standard output is often redirected into a results file; the cause of
  // the stop must still reach whoever started the run.
  fatal_on({stdout, stderr}, format, args);
}

void fatal_stderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fatal_on({stderr}, format, args);
}

void fatal_perror(const char* what) {
  std::cout.flush();
  std::fflush(stdout);
  std::perror(what);
  std::exit(1);
}

WallTime wall_now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return WallTime{static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec / 1000)};
}

// The millisecond parts may differ negatively: from 10 s 900 ms to 12 s 100 ms is 2000 + 100 - 900
// = 1200.
long elapsed_msec(const WallTime& start, const WallTime& end) {
  return (end.sec - start.sec) * 1000 + end.msec - start.msec;
}
