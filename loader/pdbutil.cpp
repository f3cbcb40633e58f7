/*
 * Turns PDB text into short lines, fixed-column fields and numbers. Callers cut a field with
 * pdbField and hand it to pdbNumber or pdbInteger, so a short line yields blanks and blanks yield
 * 0 instead of an error. A result of 0 therefore does not tell a missing value from a written
 * zero.
 */
#include "loader/pdbutil.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

bool readPdbLine(std::FILE* file, std::string& line) {
  char buffer[kPdbLinePiece + 1];
  if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
  size_t n = std::strlen(buffer);
  if (n > 0 && static_cast<unsigned char>(buffer[n - 1]) <= 31) --n;
  line.assign(buffer, n);
  return true;
}

std::string pdbField(const std::string& line, int first, int width) {
  std::string out(static_cast<size_t>(width > 0 ? width : 0), ' ');
  for (int k = 0; k < width; ++k) {
    size_t at = static_cast<size_t>(first - 1 + k);
    if (first - 1 + k >= 0 && at < line.size()) out[k] = line[at];
  }
  return out;
}

char pdbColumn(const std::string& line, int col) {
  if (col < 1 || static_cast<size_t>(col) > line.size()) return ' ';
  return line[col - 1];
}

double pdbNumber(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  double v = std::strtod(start, &end);
  if (end == start) return 0.0;
  return v;
}

int pdbInteger(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(start, &end, 10);
  if (end == start) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool pdbTag(const std::string& line, const char* tag) {
  // A line shorter than the tag compares unequal, so a truncated record name is not recognized.
  return line.compare(0, std::strlen(tag), tag) == 0;
}
