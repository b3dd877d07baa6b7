// CalendarDay: the one calendar-day type of the chain (a production day, a file's
// date), with its text form "YYYY-MM-DD" and the day arithmetic the steps need.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace DateUtils {

struct CalendarDay {
  int year = 0;
  int month = 0; // 1-12
  int day = 0;   // day of month, from 1

  friend bool operator==(const CalendarDay& a, const CalendarDay& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  }
  friend bool operator!=(const CalendarDay& a, const CalendarDay& b) { return !(a == b); }
  friend bool operator<(const CalendarDay& a, const CalendarDay& b) {
    if (a.year != b.year) {
      return a.year < b.year;
    }
    return a.month != b.month ? a.month < b.month : a.day < b.day;
  }
};

// True for a real Gregorian date from 1980-01-07 (the day after the GPS epoch) to
// 2105-12-31 (two days more still fit in 32-bit GPS seconds).
bool IsSupportedDay(const CalendarDay& date);
// "outside 1980-01-07 to 2105-12-31", for messages refusing a day.
extern const char* const kSupportedDayRangeText;
// The day `offset` days after (negative: before) `date`.
CalendarDay AddDays(const CalendarDay& date, int offset);
// The next calendar day.
CalendarDay NextDay(const CalendarDay& date);
// "YYYY-MM-DD".
std::string FormatDay(const CalendarDay& date);
// Parses "YYYY-MM-DD" of a supported day; false (output untouched) otherwise, and
// then, with `refusal`, why: "not a calendar date YYYY-MM-DD: <text>" or "<text> is
// outside 1980-01-07 to 2105-12-31".
bool ParseDay(std::string_view text, CalendarDay& date, std::string* refusal = nullptr);
// GPS second of 00:00:00 UTC of the day.
std::uint32_t MidnightGps(const CalendarDay& date);

} // namespace DateUtils
