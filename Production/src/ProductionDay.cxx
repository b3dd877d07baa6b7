/*
 * Checks days against the supported range and lists the days of a range, both ends included and
 * empty when the last comes before the first.
 */
#include "Production/ProductionDay.h"

#include "DateUtils/DateUtils.h"

namespace Production {

bool InSupportedRange(const Day& day) {
  return DateUtils::IsSupportedDay(day);
}

std::string CheckDay(const std::string& text, Day& day) {
  std::string refusal;
  ParseDay(text, day, &refusal);
  return refusal;
}

std::vector<Day> DaysBetween(const Day& first, const Day& last) {
  std::vector<Day> days;
  for (Day day = first; !(last < day); day = AddDays(day, 1)) {
    days.push_back(day);
  }
  return days;
}

} // namespace Production
