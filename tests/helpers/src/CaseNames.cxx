/*
 * Builds names from letters, digits and underscores, and prints a CalendarDay through FormatDay.
 */
#include "ZaDavudTest/CaseNames.h"

#include <cctype>

namespace ZaDavudTest {

std::string CaseName(const std::string& text) {
  std::string name;
  bool separated = false;
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      // A separator waits for a later character, so "--a - b!" gives "a_b".
      if (separated && !name.empty()) {
        name += '_';
      }
      name += static_cast<char>(c);
      separated = false;
    } else {
      separated = true;
    }
  }
  return name;
}

} // namespace ZaDavudTest

namespace DateUtils {

void PrintTo(const CalendarDay& day, std::ostream* out) {
  *out << FormatDay(day);
}

} // namespace DateUtils
