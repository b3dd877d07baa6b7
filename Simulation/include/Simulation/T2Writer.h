// The T2 files of a simulated day, derived from the catalogue's station activity.
//
// Format: one text line per event, in time order,
//   "+ <gps> <id> <id> ..."                  stations starting an alive period at <gps>
//   "- <gps> <id> <n> <rate> <rms> <id> ..."  stations ending their alive period at <gps>,
//                                             four values per station
// where <n> is the number of T2 triggers the station sent during the period, <rate>
// their mean rate in Hz and <rms> its spread (values the tank-life builder reads and
// ignores).  Stations sharing a second share a line; at one second "-" comes first.
//
// Each file covers one calendar day [00:00:00, next 00:00:00).  It starts with a "+"
// line at 00:00:00 listing every station alive then (possibly none) and ends with a
// "-" line at the next 00:00:00 for every station still alive: a station running
// across midnight is ended by one file and restarted by the next at the same second.
// A line is continued on another line with the same sign and second before its
// station list would pass 39,000 characters (the original reader took 39,999).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <string>
#include <vector>

namespace ZaDavud::Simulation {

struct T2FileSummary {
  CalendarDay day;
  std::string path;
  size_t lines = 0;
  size_t starts = 0; // station entries on "+" lines
  size_t ends = 0;   // station groups on "-" lines
};

// The text of the T2 file of the calendar day [dayBegin, dayEnd) (GPS seconds).
std::string FormatT2File(const DayCatalogue& catalogue, std::uint32_t dayBegin,
                         std::uint32_t dayEnd, T2FileSummary* summary = nullptr);

// Writes the T2 files of the catalogue's day and of the next day at
// the layout's T2File(day, centreStorage) (storage prefix applied), creating
// directories and replacing earlier files; each file is written under a temporary
// name and renamed into place.  False, with `error` set, when a file cannot be written.
bool WriteT2Files(const DayCatalogue& catalogue, bool centreStorage,
                  std::vector<T2FileSummary>& written, std::string& error,
                  const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

} // namespace ZaDavud::Simulation
