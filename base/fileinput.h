// Reading input files defensively: only regular files are opened (a FIFO or
// a device would block or never end), whole texts are read into exactly
// their size, line lists are checked for bytes no name can hold, and
// coordinates are checked against what a PDB file's columns can carry.
#ifndef KESTREL_BASE_FILEINPUT_H
#define KESTREL_BASE_FILEINPUT_H

#include <cstdio>
#include <set>
#include <string>

// What a path's target is when that is not a regular file ("a directory",
// "a FIFO", ...), links followed; empty for a regular file and for a path
// that cannot be examined (missing, dangling link, link loop), whose open
// then fails and reports its own cause.
std::string special_file_kind(const char* path);

// Opens path for reading without blocking on a FIFO or device.  Returns null
// with errno set when it cannot be opened, and null with *special set to its
// kind when it is not a regular file.
std::FILE* open_regular_file(const char* path, std::string* special);

// Outcome of reading a whole text.
enum class TextRead { kRead, kCannotOpen, kSpecial };

// Reads the whole of a regular file into text, reserving its size once.
// kCannotOpen leaves errno set; kSpecial sets *special.
TextRead read_regular_text(const char* path, std::string& text, std::string* special);

// Longest line a name list may hold.
constexpr size_t kMaxListLine = 64 * 1024;

// Reads one name per line, each line exactly as it stands (a last line
// without newline counts).  A file that cannot be opened yields no names.
// Returns an empty text on success, else the reason the list is unusable
// (a NUL byte, a line longer than kMaxListLine), without reading further.
std::string read_name_list(const char* path, std::set<std::string>& names);

// Largest magnitude a coordinate of a PDB file's fixed columns can reach is
// far below this; a value at or beyond it (or nan, inf) is no position.
constexpr double kCoordinateLimit = 1e6;
inline bool usable_coordinate(double v) { return v > -kCoordinateLimit && v < kCoordinateLimit; }
// How the readers name such values when they leave atoms out.
extern const char kUnusableCoordinates[];

#endif
