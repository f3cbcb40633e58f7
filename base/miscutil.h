// Text buffers, packed lists and the small helpers shared by the database
// engine, the loader and the runner; the process-wide fatal-error exit; the
// wall clock in milliseconds.
#ifndef KESTREL_BASE_MISCUTIL_H
#define KESTREL_BASE_MISCUTIL_H

// A text is a NUL-terminated array from new[]; its owner holds the char*.
// The helpers take the address of that pointer and replace it.  A null text
// reads as the empty text.

// Stores a fresh copy of src (empty when src is null); *text is not released.
void setText(char** text, const char* src);
// Replaces *text by *text followed by suffix; releases the old buffer.
void addText(char** text, const char* suffix);
// Appends a copy of text as element count of *list (count + 1 entries after).
void AddBuffer(char*** list, const char* text, int count);
// Packs list[0 .. count-1], each followed by the separator byte 0x01.
void StringArrayToBuffer(int count, char** buffer, char*** list);
// Unpacks at most count elements of *buffer into a new list; releases *buffer.
void BufferToStringArray(int count, char** buffer, char*** list);
// Collapses runs of blanks (0x20) and trims, as padded record fields need.
void compressText(char** text);
// 0 when name matches pattern (at most one '*' wildcard), non-zero otherwise.
int file_cmp(const char* name, const char* pattern);
// Remainder of value / block with the sign of value; 0 when block is 0.
int leftOver(int value, int block);
// Ascending, stable, in place.
void bubbleSort(int** array, int count);

// Ends the process with status 1 after printing a printf-style message on
// standard output (flushed together with std::cout) and again on standard
// error.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the message on standard error only (standard output flushed
// first), for the messages that have always gone there.
[[noreturn]] void fatal_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// perror(what) on standard error, then ends the process with status 1.
[[noreturn]] void fatal_perror(const char* what);

// Wall-clock reading: whole seconds since the epoch and milliseconds within it.
struct WallTime {
  long sec;
  long msec;
};
WallTime wall_now();
// (end.sec - start.sec) * 1000 + end.msec - start.msec
long elapsed_msec(const WallTime& start, const WallTime& end);

#endif
