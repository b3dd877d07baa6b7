// Daily PMT quality table: judges every PMT of every surface station from a day of
// monitoring and calibration records, and writes the day's two text products into
// the day's log directory:
//   "qcn_Y_MM_DD.dat"     one line "<station id> <code>" per station with a faulty
//                         PMT, code = full faults of PMTs 1-3 in bits 0-2 + anode
//                         faults of PMTs 1-3 in bits 3-5 (1..63);
//   "raining_Y_MM_DD.dat" one line "<station id> <code>" per station with a raining
//                         PMT, bit k of the code = PMT k+1 (1..7);
// both in increasing station id, possibly empty.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/StepSummary.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/StationStatistics.h"

#include <functional>
#include <map>
#include <string>

class TSDMonCal;

// Builds the day's quality and raining files from the monitoring files of the day
// and of the next (records of the UTC day only).  Ends the process with status -1
// when `day` is beyond the month's length.  Monitoring files and records that
// cannot be read are skipped.
void BuildQualityTable(int year, int month, int day, bool production, bool centreStorage,
                       bool mirrorCopy);

namespace ZaDavud {

// Whether the quality table uses a monitoring record of the day starting at `utc`:
// false when its time is outside [utc, utc + 86400], its station id outside
// 0..1999, its tube mask without any of the three PMT bits, or more than three of
// its twelve PMT values exactly 0.
bool QualityUsesRecord(const TSDMonCal& record, long utc);
// Time-over-threshold trigger rate of a monitoring record, by its calibration version.
float MonitoringTotRate(const TSDMonCal& record);

// The builder behind BuildQualityTable as a step, telling written, already
// there, or failed: returns instead of ending the process (a day beyond the
// month's length is a failure with `failure->malformedInput`, no message
// written), and fails (nothing published, a message naming the file and entry
// on standard error) where the wrapper skips: a monitoring match that is no
// regular file, a file or record that cannot be read, a mirror copy of an
// existing product that cannot be made, an output that is one of the inputs.
// Both products (and their mirror copies) are published together.
ProductStatus BuildDailyQualityTable(int year, int month, int day, bool production,
                                     bool centreStorage, bool mirrorCopy,
                                     BuildFailure* failure = nullptr);

// What one quality step of a day takes.
struct QualitySummary;

struct QualityRequest {
  DateUtils::CalendarDay day;
  ZaDavud::StorageArea storage; // the production area (local tree), the computing-centre tree
  bool mirrorCopy = false;      // copy existing products to the mirror directory first
  // An optional plot published with the day's products (also when they were
  // already there): `drawPlot` draws it into the temporary file it is given.
  std::string plotPath;
  std::function<bool(const QualitySummary&, const std::string& temporaryPath)> drawPlot;
};

// What the step did: counts "stations with bad PMTs", "stations with raining
// PMTs", "full faults", "anode faults", "raining PMTs"; products "quality",
// "raining" and, with a plot, "plot".
struct QualitySummary : ProductIO::StepSummary {
  bool ran = false; // the builder ran: not refused before (mirror directory, day beyond the month)
  ProductStatus status = ProductStatus::Failed; // written, already there, failed
  std::string qualityPath;
  std::string rainingPath;
  bool read = false; // both products read back into the numbers below
  int badStations = 0;
  int fullFaults = 0;  // PMTs, bits 0-2 of the quality codes
  int anodeFaults = 0; // PMTs, bits 3-5
  int rainingStations = 0;
  int rainingPmts = 0;
};

// The quality step of a day: creates the mirror directory with `mirrorCopy`,
// builds both products as BuildDailyQualityTable does and reads them back for
// the summary.  False, with `summary.error` set, when the day is beyond its
// month (exit status 255, the message on standard error), the products cannot
// be built or cannot be read back; existing products are no failure.
bool BuildQualityDay(const QualityRequest& request, QualitySummary& summary);

// Storage paths (storage prefix applied) of the day's products, their mirror
// location and the monitoring file-name pattern of a day ("*" matches any text).

// The statistics the builder judges each station of the day on, read from the same
// records (stations without an accepted record are left out); prints nothing.  For
// plots and checks of a day's judgement.
std::map<int, StationStatistics> DailyQualityStatistics(int year, int month, int day,
                                                        bool centreStorage);

} // namespace ZaDavud
