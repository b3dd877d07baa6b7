// The date in the name of a daily merged SD file, "sdm_<year>_<month>_<day>_12h00.root":
// the one reader of it, for every step that takes its day from such a name.
#pragma once

#include "DateUtils/CalendarDay.h"

#include <string_view>

namespace DateUtils {

struct SdmNameDate {
  bool hasSdm = false; // the text holds "sdm_"
  int fields = 0;      // how many of year, month, day were read (0-3)
  CalendarDay day;     // the numbers read; 0 where one could not be read

  // All three read and a supported day.
  bool IsDay() const { return fields == 3 && IsSupportedDay(day); }
};

// Reads "%d_%d_%d" from the text after the first "sdm_" of `text` (a file name, or a
// path when the caller wants the whole path searched).
SdmNameDate ReadSdmNameDate(std::string_view text);

// The last component of a path ("" for a path ending in '/').
std::string_view FileNameOf(std::string_view path);

} // namespace DateUtils
