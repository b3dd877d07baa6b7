// SimulateDay: the simulate step.  One catalogue of simulated activity for a
// production day, the day's input files derived from it under an output prefix, and
// the catalogue's ground truth in <prefix>/truth/YYYY_MM_DD/.  The same date and seed
// always give the same files.
#pragma once

#include "ProductIO/StepSummary.h"
#include "Simulation/DayCatalogue.h"
#include "Simulation/FdWriter.h"
#include "Simulation/MdWriter.h"
#include "Simulation/RadioWriter.h"
#include "Simulation/SdMonitoringWriter.h"
#include "Simulation/SdRawWriter.h"
#include "Simulation/T2Writer.h"
#include "Simulation/WeatherWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ZaDavud::Simulation {

// The seed of a campaign simulated without one.  One seed for every day: a day's run
// also writes the next day's first hours, which must come from the same campaign.
constexpr std::uint64_t kDefaultSeed = 20040602;

struct SimulateRequest {
  CalendarDay day;
  // The storage prefix every file goes under; it also holds the truth.  Made
  // absolute by the step.
  std::string outputPrefix;
  bool hasSeed = false;   // false: the campaign's default seed, kDefaultSeed
  std::uint64_t seed = 0; // the catalogue's seed when `hasSeed`
  double scale = 1;       // the activity factor (DayCatalogue::scale)
  bool centre = false;    // T2, monitoring and weather files in the computing-centre tree
  // Called with the name of each stage as it begins (the tool's progress line).
  std::function<void(const std::string&)> progress;
};

// What the step wrote.  Products are the truth files ("station truth", "shower
// truth", "SD raw truth", "MD truth", "SD monitoring truth", "FD truth",
// "radio truth"); counts are of the files and events written.
struct SimulateSummary : ProductIO::StepSummary {
  std::string outputPrefix; // absolute
  std::uint64_t seed = 0;
  DayCatalogue catalogue;
  std::vector<T2FileSummary> t2Files;
  SdRawDay sdRaw;
  std::string sdRawTruth;
  MdDay md;
  std::string mdTruth;
  MonitoringTruth monitoring;
  std::vector<std::string> monitoringFiles;
  std::string monitoringTruth;
  bool monitoringWritten = false;
  WeatherWriteSummary weather;
  bool weatherWritten = false;
  FdWriteSummary fd;
  RadioDay radio;
  std::string stationTruth;
  std::string showerTruth;
};

// Runs the whole step; false (summary failed, error set) at the first file that
// cannot be written.  Nothing here reads or sets the process environment's storage
// prefix; the FD root is "$OBRIX_FILE_ROOT" as for every FD path.
bool SimulateDay(const SimulateRequest& request, SimulateSummary& summary);

} // namespace ZaDavud::Simulation
