/*
 * Checks the calendar conversions against fixed tables of UTC dates, GPS seconds and Unix seconds.
 * The GPS table is used twice, once from date to seconds and once back, so a new row tests both
 * directions. The other tests cover Unix seconds, day numbers within a year and the parsing of ISO
 * dates. The rows are chosen where a conversion easily goes wrong: leap seconds, leap years and
 * century years, days before 1970 and malformed text.
 */
#include "DateUtils/DateUtils.h"
#include "DateUtils/CalendarDay.h"

#include <gtest/gtest.h>

namespace {

struct CalendarTime {
  int year, month, day, hour, minute, second;
};

struct GpsCase {
  CalendarTime utc;
  unsigned int gps;
};

// Known GPS seconds, on both sides of leap seconds and at the epoch.
const GpsCase kGpsCases[] = {
    {{1980, 1, 6, 0, 0, 0}, 0u},
    {{1981, 6, 30, 23, 59, 59}, 46828799u},
    {{1981, 7, 1, 0, 0, 0}, 46828801u}, // first leap second skipped over
    {{2004, 4, 30, 23, 59, 59}, 767404812u},
    {{2004, 6, 21, 22, 59, 59}, 771894012u},
    {{2005, 12, 31, 23, 59, 59}, 820108812u},
    {{2006, 1, 1, 0, 0, 0}, 820108814u},
    {{2017, 1, 1, 0, 0, 0}, 1167264018u},
    {{2026, 12, 22, 12, 0, 0}, 1481976018u},
};

TEST(DateUtils, Date2GpsGivesKnownSeconds) {
  for (const GpsCase& c : kGpsCases) {
    const CalendarTime& t = c.utc;
    // GPS time counts leap seconds and UTC dates do not, so the table jumps: 1981-07-01 is 542
    // days after the epoch, 542 * 86400 = 46828800, and the leap second before it makes 46828801.
    EXPECT_EQ(date2gps(t.year, t.month, t.day, t.hour, t.minute, t.second), c.gps)
        << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
        << t.second;
  }
}

TEST(DateUtils, Gps2DateInvertsDate2Gps) {
  for (const GpsCase& c : kGpsCases) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // GPS2Date takes day, month, year, whereas date2gps takes year, month, day. All are plain
    // ints, so the compiler does not notice a swap.
    kNimbeUtil::GPS2Date(c.gps, day, month, year, hour, minute, second);
    const CalendarTime& t = c.utc;
    EXPECT_EQ(year, t.year);
    EXPECT_EQ(month, t.month);
    EXPECT_EQ(day, t.day);
    EXPECT_EQ(hour, t.hour);
    EXPECT_EQ(minute, t.minute);
    EXPECT_EQ(second, t.second);
  }
}

TEST(DateUtils, NoonsOfConsecutiveDaysAreOneDayApartExceptAcrossALeapSecond) {
  EXPECT_EQ(date2gps(2004, 6, 3, 12, 0, 0) - date2gps(2004, 6, 2, 12, 0, 0), 86400u);
  // A leap second was added at the end of 2005, so these two noons lie 86401 seconds apart.
  EXPECT_EQ(date2gps(2006, 1, 1, 12, 0, 0) - date2gps(2005, 12, 31, 12, 0, 0), 86401u);
}

TEST(DateUtils, UnixAndGpsConversionsAreInverse) {
  const unsigned int unixTimes[] = {315964800u,  362793599u,  362793600u, 1086177600u,
                                    1483228799u, 1483228800u, 1800000000u};
  for (unsigned int unixTime : unixTimes) {
    const unsigned int gps = FdUtil::TimeConvert::GetGPSTimeFromUnixTime(unixTime);
    EXPECT_EQ(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps), unixTime) << unixTime;
  }
  // Takes the plain Unix difference since the GPS epoch away from the converted value, which
  // leaves the 13 leap seconds counted by June 2004.
  EXPECT_EQ(FdUtil::TimeConvert::GetGPSTimeFromUnixTime(1086177600u) - (1086177600u - 315964800u),
            13u);
}

TEST(DateUtils, UtcDatesRoundTrip) {
  struct Case {
    int day, month, year;
    long utc;
  };
  const Case cases[] = {{1, 1, 1970, 0},
                        {31, 12, 1969, -86400},
                        {29, 2, 2004, 1078012800},
                        {1, 3, 2100, 4107542400},
                        {2, 6, 2004, 1086134400}};
  for (const Case& c : cases) {
    EXPECT_EQ(kNimbeUtil::Date2UTC(c.day, c.month, c.year), c.utc);
    int day = 0, month = 0, year = 0;
    // For 1969-12-31 this is -86400 + 86399 = -1, which must round down to the day before 1970 and
    // not towards zero.
    kNimbeUtil::UTC2Date(c.utc + 86399, day, month, year); // any second of the day
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(year, c.year);
  }
}

TEST(DateUtils, DayNumbersFollowTheGregorianCalendar) {
  struct Case {
    int year, dayNumber, month, day;
  };
  // Day 60 separates the leap years: 31 + 29 = 60 is 29 February in 2004 and 2000, but 1 March in
  // 2003 and in 2100, a century year without a leap day.
  const Case cases[] = {{2004, 1, 1, 1},     {2004, 60, 2, 29}, {2003, 60, 3, 1},
                        {2000, 60, 2, 29},   {2100, 60, 3, 1},  {2004, 366, 12, 31},
                        {2005, 365, 12, 31}, {2004, 154, 6, 2}};
  for (const Case& c : cases) {
    int month = 0, day = 0;
    daynumber2date(c.year, c.dayNumber, month, day);
    EXPECT_EQ(month, c.month) << c.year << " day " << c.dayNumber;
    EXPECT_EQ(day, c.day) << c.year << " day " << c.dayNumber;
  }
}

TEST(DateUtils, IsoDatesAreParsedStrictly) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"2004-06-02", true},  {"2004-02-29", true},  {"2003-02-29", false},
                        {"2004-13-01", false}, {"2004-6-2", false},   {"2004-06-02x", false},
                        {"", false},           {"20040602xx", false}, {"2004-04-31", false}};
  for (const Case& c : cases) {
    // The -1 values are markers: after a refused text the year must still be -1, so a failed parse
    // leaves its output alone.
    DateUtils::CalendarDay day{-1, -1, -1};
    EXPECT_EQ(DateUtils::ParseDay(c.text, day), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(day.year, -1) << c.text;
    }
  }
}

} // namespace
