// The hybrid step of a day: from the daily merged SD file and the day's eye-event
// files to the combined events.  The merged-SD list (BuildT3List), the FD file
// list (FdToolsBuildFdFileList or FdToolsBuildFilteredFdFileList) and trigger list
// (FdToolsBuildFdT3List), the hybrid list (ZaDavudBuildHybridList, its report
// lines on standard output; or ZaDavudBuildLaserList), and one combined event per
// hybrid record (the SD event by position, the eye events through the step's own
// EyeEventReader, FixEyeEvent, laser shots marked by a TimeTagger) written through
// ObrixFile.  All or nothing: the combined event file (and the caller's plot) are
// written under temporary names and published together once every read and write
// has succeeded.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "ProductIO/StepSummary.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/TimeTagger.h"
#include "ZaDavud/ZaDavud.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZaDavud {

struct HybridSummary;

// What one hybrid day takes.
struct HybridRequest {
  DateUtils::CalendarDay day;   // the production day; unset: the date in the merged SD file's name
  std::string sdmFile;          // the daily merged SD file; its name's "sdm_" date picks the FD day
  bool filtered = false;        // the filtered FD layout (nobackup/Fd/) instead of raw
  bool laser = false;           // laser files and the laser grouping instead of matching
  ZaDavud::StorageArea storage; // its `centre`: the computing-centre tree instead of the local one
  std::string outFile;          // combined event file; "" gives HybridOutputName(sdmFile)
  LaserTagConfig tagConfig;     // the laser shots marked in the combined events
  // An optional plot published with the combined events: `draw` writes it to the
  // temporary path given, from the filled summary; false fails the step.
  std::string plotFile;
  std::function<bool(const HybridSummary&, const std::string& temporaryPath)> drawPlot;
  // Told the name of each stage as it starts (progress lines); may be empty.
  std::function<void(const std::string&)> onStage;
};

// What it did.  counts: "merged SD records", "FD triggers", "hybrid records",
// "SD only", "FD only", "unmatched FD triggers", "recovered", "eye events skipped",
// "laser tagged", "events written"; products: "combined events" (and "plot").
struct HybridSummary : ProductIO::StepSummary {
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::vector<HdT3> hd;
  std::vector<std::string> files; // the day's eye-event files, the FD list's file order
  std::size_t sdOnly = 0;
  std::size_t fdOnly = 0;
  std::map<std::size_t, std::size_t> hybridsByEyes; // distinct eyes -> records
  std::size_t recovered = 0;                        // FD triggers matched by nearness only
  std::size_t unmatchedFd = 0;                      // FD triggers of FD-only records
  std::size_t eyeEventsSkipped = 0;
  std::size_t laserTagged = 0;
  std::size_t written = 0;
  std::string outputPath; // the combined event file, as given (or named)
};

// "hybrid_<the ten characters after the first sdm_ of the file name>.root".
std::string HybridOutputName(const std::string& sdmFile);

// The hybrid day.  Every reason for a failure goes to standard error as
// "zadavud hybrid: ..." naming the file (failed reads with their entries), followed
// by "nothing written to ..."; summary.error holds the first reason.  Without a day
// and without an "sdm_" date in the merged SD file's name nothing is read.  Exit status 2
// (summary.exitStatus) when an output is one of the inputs, 1 for any other failure.
bool BuildHybridDay(const HybridRequest& request, HybridSummary& summary);

} // namespace ZaDavud
