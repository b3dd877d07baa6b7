/*
 * Converts between calendar fields, Unix seconds and GPS seconds, with Unix time as the middle
 * step. Calendar fields become a day count since 1970, then Unix seconds, and GPS seconds follow
 * by moving the epoch and adding the leap seconds counted from one table. The way back removes the
 * leap seconds first and then splits the result into days and time of day. Nothing here keeps
 * state between calls.
 */
#include "DateUtils/DateUtils.h"

#include <array>
#include <cstdio>

namespace {

constexpr long kGpsEpochUnix = 315964800; // 1980-01-06 00:00:00 UTC
constexpr long kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (valid for any year).
long DaysFromCivil(long year, long month, long day) {
  // January and February count with the previous year, so a leap day comes last in its year and
  // the month formula needs no leap case.
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1980-01-06 this gives 4 *
  // 146097 + 138737 - 719468 = 3657 days.
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long days, int& year, int& month, int& day) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096, this is
  // 145999 / 365 = 399; without the final term it would be 400.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // Reads the month just assigned, so it must come after it: January and February go back to the
  // next calendar year.
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

// Rounds down where plain division rounds towards zero, so second -1 falls on day -1, 1969-12-31,
// and not on day 0.
long FloorDiv(long a, long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

long UnixFromCalendar(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600L + minute * 60L + second;
}

// First UTC second after each inserted leap second.
constexpr std::array<long, 18> kLeapSecondDates = {
    362793600,  // 1981-07-01
    394329600,  // 1982-07-01
    425865600,  // 1983-07-01
    489024000,  // 1985-07-01
    567993600,  // 1988-01-01
    631152000,  // 1990-01-01
    662688000,  // 1991-01-01
    709948800,  // 1992-07-01
    741484800,  // 1993-07-01
    773020800,  // 1994-07-01
    820454400,  // 1996-01-01
    867715200,  // 1997-07-01
    915148800,  // 1999-01-01
    1136073600, // 2006-01-01
    1230768000, // 2009-01-01
    1341100800, // 2012-07-01
    1435708800, // 2015-07-01
    1483228800, // 2017-01-01
};

} // namespace

namespace DateUtils {

int LeapSecondsBefore(long unixTime) {
  int count = 0;
  for (long date : kLeapSecondDates) {
    // The listed second itself counts: 1483228800 gives 18, 1483228799 gives 17.
    if (unixTime >= date) {
      ++count;
    }
  }
  return count;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A length of 0 makes a check of the day against it fail for a bad month.
  if (month < 1 || month > 12) {
    return 0;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

} // namespace DateUtils

unsigned int date2gps(int year, int month, int day, int hour, int minute, int second) {
  const long unixTime = UnixFromCalendar(year, month, day, hour, minute, second);
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned int>(unixTime));
}

// The year found is dropped, so the day number must lie within the year. Day 60 is 29 February in
// 2024 but 1 March in 2023.
void daynumber2date(int year, int dayNumber, int& month, int& day) {
  int y = 0;
  CivilFromDays(DaysFromCivil(year, 1, 1) + dayNumber - 1, y, month, day);
}

namespace kNimbeUtil {

void GPS2Date(unsigned int gps, int& day, int& month, int& year, int& hour, int& minute,
              int& second) {
  const long unixTime = FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps);
  CivilFromDays(FloorDiv(unixTime, kSecondsPerDay), year, month, day);
  const long secondOfDay = unixTime - FloorDiv(unixTime, kSecondsPerDay) * kSecondsPerDay;
  hour = static_cast<int>(secondOfDay / 3600);
  minute = static_cast<int>(secondOfDay / 60 % 60);
  second = static_cast<int>(secondOfDay % 60);
}

long Date2UTC(int day, int month, int year) {
  return UnixFromCalendar(year, month, day, 0, 0, 0);
}

void UTC2Date(long utc, int& day, int& month, int& year) {
  CivilFromDays(FloorDiv(utc, kSecondsPerDay), year, month, day);
}

} // namespace kNimbeUtil

namespace FdUtil {

unsigned int TimeConvert::GetGPSTimeFromUnixTime(unsigned int unixTime) {
  const long utc = unixTime;
  return static_cast<unsigned int>(utc - kGpsEpochUnix + DateUtils::LeapSecondsBefore(utc));
}

unsigned int TimeConvert::GetUnixTimeFromGPSTime(unsigned int gps) {
  // The offset depends on the UTC time sought; two refinements settle it.
  long utc = static_cast<long>(gps) + kGpsEpochUnix;
  // This utc still includes the leap seconds, so the first count can be one too high just before a
  // table entry.
  int leaps = DateUtils::LeapSecondsBefore(utc);
  // Within a leap second the count never settles and the pass limit ends the loop. GPS 1167264017
  // swings between 18 and 17, stops at 17 and gives 1483228800, the same as GPS 1167264018; an
  // even number of passes would give 1483228799.
  for (int pass = 0; pass < 3; ++pass) {
    const int refined = DateUtils::LeapSecondsBefore(utc - leaps);
    if (refined == leaps) {
      break;
    }
    leaps = refined;
  }
  return static_cast<unsigned int>(utc - leaps);
}

} // namespace FdUtil
