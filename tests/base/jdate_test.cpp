/*
 * Pins the conversion between day numbers and PDB-style dates in both directions, with fixed
 * tables and a round trip over a span of days. The arrays and texts that jdate and fromJday return
 * belong to the caller, which frees them with delete[].
 */
#include <gtest/gtest.h>

#include <string>

#include "base/jdate.h"

namespace {

struct DayCase {
  const char* text;
  int day;
};

TEST(JDate, ToJdayTable) {
  // Two-digit years turn over between 71 and 72: "31-DEC-71" is in 2071, "01-MAR-72" in 1972. An
  // unknown month or blank text gives -1.
  const DayCase cases[] = {
      {"01-JAN-00", 2451545}, {"28-FEB-99", 2451238}, {"01-MAR-72", 2441378},
      {"15-XYZ-99", -1},      {"", -1},               {"         ", -1},
      {"01-jan-00", 2451545}, {"03-FEB-94", 2449387}, {"31-DEC-71", 2477842},
      {"01-Mar-00", 2451605}, {"29-FEB-00", 2451604},
  };
  for (const DayCase& c : cases) EXPECT_EQ(c.day, toJday(c.text)) << c.text;
}

TEST(JDate, NumericMonthAndYears) {
  EXPECT_EQ(2451545, JDate::jday(1, 1, 2000));
  EXPECT_EQ(2451545, JDate::jday(1, 1, 0));
  EXPECT_EQ(2441378, JDate::jday(3, 1, 72));
  EXPECT_EQ(2441378, JDate::jday(3, 1, 1972));
  EXPECT_EQ(JDate::jday(12, 31, 2071), JDate::jday(12, 31, 71));
  EXPECT_EQ(-1, JDate::jday(13, 1, 2000));
  EXPECT_EQ(-1, JDate::jday(0, 1, 2000));
  EXPECT_EQ(2451545, JDate::jday("January", 1, 0));
  EXPECT_EQ(-1, JDate::jday(static_cast<const char*>(nullptr), 1, 0));
}

TEST(JDate, JdateInvertsJday) {
  // The 37-day step samples varied months, days and leap years without testing each day.
  for (int day = 2415021; day < 2470000; day += 37) {
    int* d = JDate::jdate(day);
    EXPECT_EQ(day, JDate::jday(d[0], d[1], d[2])) << day;
    EXPECT_GE(d[2], 1900);
    delete[] d;
  }
  int* d = JDate::jdate(2451545);
  EXPECT_EQ(1, d[0]);
  EXPECT_EQ(1, d[1]);
  EXPECT_EQ(2000, d[2]);
  EXPECT_EQ(6, d[3]);  // a Saturday
  delete[] d;
}

TEST(JDate, FromJday) {
  const DayCase cases[] = {
      {"???", 0}, {"01-JAN-00", 2451545}, {"28-FEB-99", 2451238},
      {"01-MAR-72", 2441378}, {"03-FEB-94", 2449387}, {"31-DEC-71", 2477842},
  };
  for (const DayCase& c : cases) {
    char* text = fromJday(c.day);
    EXPECT_STREQ(c.text, text) << c.day;
    delete[] text;
  }
}

TEST(JDate, FromJdayFarOutsideKeepsWholeText) {
  // A day number far outside the PDB era gives a longer year field; the
  // text is sized to it.
  char* text = fromJday(-1);
  // The usual form, such as "01-JAN-00", has 9 characters, so a longer year field makes the text
  // exceed that.
  std::string s(text);
  delete[] text;
  EXPECT_GT(s.size(), 9u);
  EXPECT_NE(std::string::npos, s.find('-'));
}

TEST(JDate, MonthNames) {
  // The table counts months from 0, while the numeric jday takes them from 1.
  EXPECT_STREQ("Jan", JDate::months[0][0]);
  EXPECT_STREQ("January", JDate::months[0][1]);
  EXPECT_STREQ("May", JDate::months[4][0]);
  EXPECT_STREQ("May", JDate::months[4][1]);
  EXPECT_STREQ("December", JDate::months[11][1]);
}

}  // namespace
