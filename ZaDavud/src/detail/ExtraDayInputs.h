// The files an extra-data day reads besides its merged SD file, shared by the
// writer and the extra step so that neither replaces one of them.
#pragma once

#include <string>
#include <vector>

namespace ZaDavud::detail {

// The day's tank-life, quality, raining and weather files (the weather of the day
// and of the next), for the check that an output is none of them.
std::vector<std::string> DayInputs(int year, int month, int day, bool production,
                                   bool centreStorage);

} // namespace ZaDavud::detail
