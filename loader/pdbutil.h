// Line reading and column fields of PDB records.
#ifndef KESTREL_LOADER_PDBUTIL_H
#define KESTREL_LOADER_PDBUTIL_H

#include <cstdio>
#include <string>

// Longest piece delivered by one read: a longer physical line comes in
// pieces of this many characters, each handled as a line of its own.
constexpr int kPdbLinePiece = 99;

// Reads the next piece of at most kPdbLinePiece characters into `line`; a
// final character of code 31 or less (the line feed) is dropped, a carriage
// return before it is kept.  A NUL byte ends the piece's text.  Returns
// false at end of file.
bool readPdbLine(std::FILE* file, std::string& line);

// Columns first .. first + width - 1 (1-based) of `line`; columns past the
// end of the line read as blanks.
std::string pdbField(const std::string& line, int first, int width);
// The character in column `col` (1-based), a blank past the end.
char pdbColumn(const std::string& line, int col);

// The decimal number that starts the text (leading blanks skipped), 0 when
// none does.
double pdbNumber(const std::string& text);
// The decimal integer that starts the text, 0 when none does; values beyond
// the range of int are clamped.
int pdbInteger(const std::string& text);

// True when `line` starts with `tag` (compared over the tag's length).
bool pdbTag(const std::string& line, const char* tag);

#endif
