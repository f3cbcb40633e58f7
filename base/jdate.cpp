#include "base/jdate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

const char* const JDate::months[12][2] = {
    {"Jan", "January"}, {"Feb", "February"}, {"Mar", "March"},     {"Apr", "April"},
    {"May", "May"},     {"Jun", "June"},     {"Jul", "July"},      {"Aug", "August"},
    {"Sep", "September"}, {"Oct", "October"}, {"Nov", "November"}, {"Dec", "December"}};

int JDate::jday(const char* month, int day, int year) {
  if (month == nullptr) return -1;
  for (int m = 0; m < 12; ++m) {
    if (strncasecmp(month, months[m][0], 3) == 0) return jday(m + 1, day, year);
  }
  return -1;
}

int JDate::jday(int month, int day, int year) {
  if (month < 1 || month > 12) return -1;
  if (year < 72) {
    year += 2000;
  } else if (year < 100) {
    year += 1900;
  }
  // Wider than int so that absurd years cannot overflow; the result of any
  // date of the PDB era fits easily.
  long long y = year, d = day;
  int a = month <= 2 ? 1 : 0;
  y -= a;
  long long c = y / 100;
  long long ya = y - 100 * c;
  long long m = a ? month + 9 : month - 3;
  long long j = (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + d + 1721119;
  return static_cast<int>(j);
}

int* JDate::jdate(int jday) {
  long long j = static_cast<long long>(jday) - 1721119;
  long long y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  long long d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  long long m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  int* out = new int[4];
  out[0] = static_cast<int>(m);
  out[1] = static_cast<int>(d);
  out[2] = static_cast<int>(y);
  long long w = (static_cast<long long>(jday) + 1) % 7;
  out[3] = static_cast<int>(w < 0 ? w + 7 : w);
  return out;
}

namespace {

// Characters from..from+width-1 (0-based) of text, stopping at its end.
std::string piece(const char* text, size_t from, size_t width) {
  size_t n = std::strlen(text);
  if (from >= n) return std::string();
  return std::string(text + from, std::min(width, n - from));
}

}  // namespace

int toJday(const char* text) {
  if (text == nullptr) return -1;
  int day = std::atoi(piece(text, 0, 2).c_str());
  std::string month = piece(text, 3, 3);
  int year = std::atoi(piece(text, 7, 2).c_str());
  return JDate::jday(month.c_str(), day, year);
}

char* fromJday(int jday) {
  if (jday == 0) {
    char* out = new char[4];
    std::memcpy(out, "???", 4);
    return out;
  }
  int* date = JDate::jdate(jday);
  int month = date[0], day = date[1], year = date[2];
  delete[] date;
  int yy = year < 2000 ? year - 1900 : year - 2000;
  const char* name = (month >= 1 && month <= 12) ? JDate::months[month - 1][0] : "???";
  // Ten bytes for every date of 1900 to 2099; day numbers far outside give
  // longer texts, so the buffer is sized to the text.
  int n = std::snprintf(nullptr, 0, "%2.2d-%s-%2.2d", day, name, yy);
  char* out = new char[n + 1];
  std::snprintf(out, n + 1, "%2.2d-%s-%2.2d", day, name, yy);
  // The month's second and third letters follow the day and its "-".
  int month_at = std::snprintf(nullptr, 0, "%2.2d-", day);
  for (int k = month_at + 1; k <= month_at + 2 && k < n; ++k) {
    out[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[k])));
  }
  return out;
}
