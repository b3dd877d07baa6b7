#include "Production/ProductionDay.h"

#include "DateUtils/DateUtils.h"

namespace Production {

bool InSupportedRange(const Day& day) {
  return DateUtils::IsSupportedDay(day);
}

std::string CheckDay(const std::string& text, Day& day) {
  Day parsed;
  if (!DateUtils::ParseIsoDate(text, parsed.year, parsed.month, parsed.day)) {
    return "not a calendar date YYYY-MM-DD: " + text;
  }
  if (!InSupportedRange(parsed)) {
    return text + " is " + kSupportedRangeText;
  }
  day = parsed;
  return "";
}

std::vector<Day> DaysBetween(const Day& first, const Day& last) {
  std::vector<Day> days;
  for (Day day = first; !(last < day); day = AddDays(day, 1)) {
    days.push_back(day);
  }
  return days;
}

} // namespace Production
