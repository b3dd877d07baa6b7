#include "Production/ProductionDay.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavud/StoragePath.h"

#include <cstdio>

namespace Production {

namespace {
constexpr long kSecondsPerDay = 86400;
}

bool operator==(const Day& a, const Day& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool operator<(const Day& a, const Day& b) {
  if (a.year != b.year) {
    return a.year < b.year;
  }
  return a.month != b.month ? a.month < b.month : a.day < b.day;
}

std::string FormatDay(const Day& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

bool ParseDay(const std::string& text, Day& day) {
  return DateUtils::ParseIsoDate(text, day.year, day.month, day.day);
}

const char* const kSupportedRangeText = "outside 1980-01-07 to 2105-12-31";

bool InSupportedRange(const Day& day) {
  const Day first{1980, 1, 7};
  const Day last{2105, 12, 31};
  return !(day < first) && !(last < day);
}

std::string CheckDay(const std::string& text, Day& day) {
  Day parsed;
  if (!ParseDay(text, parsed)) {
    return "not a calendar date YYYY-MM-DD: " + text;
  }
  if (!InSupportedRange(parsed)) {
    return text + " is " + kSupportedRangeText;
  }
  day = parsed;
  return "";
}

Day AddDays(const Day& day, int offset) {
  const long utc = kNimbeUtil::Date2UTC(day.day, day.month, day.year) + offset * kSecondsPerDay;
  Day result;
  kNimbeUtil::UTC2Date(utc, result.day, result.month, result.year);
  return result;
}

std::vector<Day> DaysBetween(const Day& first, const Day& last) {
  std::vector<Day> days;
  for (Day day = first; !(last < day); day = AddDays(day, 1)) {
    days.push_back(day);
  }
  return days;
}

std::string DaysRoot(const Storage& storage) {
  if (storage.centre) {
    return ZaDavud::StoragePath("/sps/zelmar/Prod/v2r0/Days");
  }
  return ZaDavud::StoragePath("/Raid/%s/v2r0/Days",
                              storage.production ? "data/Prod" : "backup/testprod/Prod");
}

std::string DayDirectory(const Day& day, const Storage& storage) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "/%04d/%02d/%02d", day.year, day.month, day.day);
  return DaysRoot(storage) + tail;
}

std::string DaySummaryPath(const Day& day, const Storage& storage) {
  return DayDirectory(day, storage) + "/day.json";
}

std::string DayLockPath(const Day& day, const Storage& storage) {
  return DayDirectory(day, storage) + "/day.lock";
}

} // namespace Production
