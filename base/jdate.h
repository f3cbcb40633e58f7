// Dates as 32-bit Julian day numbers (day 2451545 is 1 January 2000), and
// the DD-MMM-YY texts of PDB records.
#ifndef KESTREL_BASE_JDATE_H
#define KESTREL_BASE_JDATE_H

class JDate {
 public:
  // Short and long month names, "Jan" "January" to "Dec" "December".
  static const char* const months[12][2];

  // Day number of a date.  The month text is matched case-insensitively on
  // its first three characters; an unknown month gives -1.  A year from 72
  // to 99 means 19yy, one below 72 means 20yy, larger years are taken as
  // they are.
  static int jday(const char* month, int day, int year);
  // The same with the month as a number from 1 to 12 (-1 outside).
  static int jday(int month, int day, int year);
  // A new int[4]: month (1-12), day, four-digit year, weekday (0 = Sunday).
  // The caller releases it with delete[].
  static int* jdate(int jday);
};

// DD-MMM-YY (columns 1-2, 4-6, 8-9) to a day number; -1 for an unknown month.
int toJday(const char* text);

// A new DD-MMM-YY text with the month in capitals ("01-JAN-00" for 2451545),
// or "???" for 0.  The caller releases it with delete[].
char* fromJday(int jday);

#endif
