/*
 * Does day arithmetic and text conversion on plain year, month and day numbers, taking month
 * lengths from DaysInMonth and GPS seconds from date2gps. ParseDay works on a local value and
 * checks first that the date exists, then that it is in range, before the caller's date is
 * written. AddDays, FormatDay and MidnightGps make no such check, so they rely on being given a
 * real date.
 */
#include "DateUtils/CalendarDay.h"

#include "DateUtils/DateUtils.h"

#include <cstdio>

namespace DateUtils {

const char* const kSupportedDayRangeText = "outside 1980-01-07 to 2105-12-31";

bool IsSupportedDay(const CalendarDay& date) {
  // After the GPS epoch day (GPS second 0 is the T2 readers' "no start known"), up
  // to where two days more still fit in 32-bit GPS seconds.
  const bool afterEpoch =
      date.year > 1980 || (date.year == 1980 && (date.month > 1 || date.day >= 7));
  return afterEpoch && date.year <= 2105 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= DaysInMonth(date.year, date.month);
}

CalendarDay NextDay(const CalendarDay& date) {
  return AddDays(date, 1);
}

// Walks one day at a time, so the cost grows with the offset. 2024-02-28 plus 2 passes the 29th
// and becomes 2024-03-01.
CalendarDay AddDays(const CalendarDay& date, int offset) {
  CalendarDay moved = date;
  for (; offset > 0; --offset) {
    if (++moved.day > DaysInMonth(moved.year, moved.month)) {
      moved.day = 1;
      if (++moved.month > 12) {
        moved.month = 1;
        ++moved.year;
      }
    }
  }
  for (; offset < 0; ++offset) {
    if (--moved.day < 1) {
      if (--moved.month < 1) {
        moved.month = 12;
        --moved.year;
      }
      // The month has already stepped back here, so 2024-03-01 minus 1 takes February's length,
      // 29.
      moved.day = DaysInMonth(moved.year, moved.month);
    }
  }
  return moved;
}

std::string FormatDay(const CalendarDay& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

bool ParseDay(std::string_view text, CalendarDay& date, std::string* refusal) {
  const std::string given(text);
  CalendarDay parsed;
  char tail = 0;
  // sscanf alone would accept 2024-1-5; the length and dash tests fix the field positions.
  // Requiring exactly 3 conversions refuses a leftover character, as in 2024-01-0x.
  const bool calendarDate = given.size() == 10 && given[4] == '-' && given[7] == '-' &&
                            std::sscanf(given.c_str(), "%4d-%2d-%2d%c", &parsed.year, &parsed.month,
                                        &parsed.day, &tail) == 3 &&
                            parsed.month >= 1 && parsed.month <= 12 && parsed.day >= 1 &&
                            parsed.day <= DaysInMonth(parsed.year, parsed.month);
  // The two tests stay apart to pick the message: 2023-02-29 is no date, 1979-05-01 only out of
  // range.
  if (!calendarDate || !IsSupportedDay(parsed)) {
    if (refusal != nullptr) {
      *refusal = calendarDate ? given + " is " + kSupportedDayRangeText
                              : "not a calendar date YYYY-MM-DD: " + given;
    }
    return false;
  }
  date = parsed;
  return true;
}

std::uint32_t MidnightGps(const CalendarDay& date) {
  return date2gps(date.year, date.month, date.day, 0, 0, 0);
}

} // namespace DateUtils
