// A production day of the reprocessing and where its bookkeeping lives.
//
// Every day gets a day directory under the storage prefix:
//   local test area   /Raid/backup/testprod/Prod/v2r0/Days/YYYY/MM/DD/
//   local production  /Raid/data/Prod/v2r0/Days/YYYY/MM/DD/   (--production)
//   computing centre  /sps/zelmar/Prod/v2r0/Days/YYYY/MM/DD/  (--centre)
// It holds the day's summary day.json, the lock day.lock of the run that holds the day
// (DayRunner.h), one log per step (<step>.log) and is the
// working directory of the steps, so the products that the tools name relative to
// the working directory (the daily merged SD file, the merged MD file) lie in it.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "Storage/StorageLayout.h"

#include <string>
#include <vector>

namespace Production {

// A production day is a calendar day.
using Day = DateUtils::CalendarDay;

// "YYYY-MM-DD".
using DateUtils::FormatDay;
// Parses "YYYY-MM-DD" of a supported day; false (day untouched) otherwise.
using DateUtils::ParseDay;
// The days the chain handles: from 1980-01-07 (the day after the GPS epoch) to
// 2105-12-31 (two days more still fit in 32-bit GPS seconds).
bool InSupportedRange(const Day& day);
// "outside 1980-01-07 to 2105-12-31", for the messages refusing a day.
inline const char* const& kSupportedRangeText = DateUtils::kSupportedDayRangeText;
// Checks a command-line date: "" when `text` is a supported day (set in `day`), else
// why not ("not a calendar date YYYY-MM-DD: <text>" or "<text> is outside ...").
std::string CheckDay(const std::string& text, Day& day);
// The day `offset` days after (negative: before) `day`.
using DateUtils::AddDays;
// Every day from `first` to `last`, both included (empty when last < first).
std::vector<Day> DaysBetween(const Day& first, const Day& last);

// The storage area the steps of a day are run with; the day directory and its files
// are named by the storage layout.
using ZaDavud::StorageArea;
using ZaDavud::StorageLayout;

} // namespace Production
