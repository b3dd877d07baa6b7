// The SD monitoring files of a simulated day, derived from the catalogue's array, with
// their ground truth, and the score of the day's PMT quality and raining files
// against that truth.
//
// Files (storage prefix applied), four per calendar day for the day and the next, at
// the monitoring pattern of BuildQualityTable (ZaDavud/BuildQualityTable.h) with "*"
// replaced by "00h00", "06h00", "12h00", "18h00", each a monitoring file
// (SdMonitoring/SDMonCalFile.h).  Every station of the array writes one record every
// 5 minutes (kMonitoringRecordsPerDay a day), all stations of an interval together,
// stamped within the interval, in time order.  Each calendar day's files come from
// that day's own plan (its date and the seed), so they are the same whichever
// production day writes them.
//
// Each station has a plan (MonitoringStation): its tube masks, its calibration
// version (old or packed ToT word, with or without the 128 offset), its levels, and
// one condition per PMT.  Sound PMTs are steady; the faults are far beyond the quality
// thresholds (dynode or anode spread of 4, against 1.75; ratio spread 8, against 5;
// ratio mean 55 or 18, against 45 and 25); a raining station has a rain spell of 2 to
// 6 hours on the day, in which its ToT rate triples and its raining PMTs' ratio rises
// by 4 (a ratio spread near 1, against 0.5), while its other PMTs stay within 0.25.
// Some stations also send records that the quality builder must refuse: failed
// calibrations (all twelve PMT values 0) and restarts (no PMT in the tube mask).
//
// Truth: DIR/truth/YYYY_MM_DD/sd_monitoring.txt, lines ("#" starts a comment):
//   date YYYY-MM-DD
//   seed N
//   station ID MASK ALTMASK VERSION RAINFROM RAINTO C1 C2 C3 REFUSED QUALITY RAINING
// one line per station of the array, in id order: its tube mask (the three PMT bits)
// and the mask of its changing stretches (ALTMASK = MASK for a fixed mask), the
// calibration version, the rain spell [RAINFROM, RAINTO) in UTC seconds (0 0 when
// dry), the conditions of PMTs 1-3 (PmtConditionName), the number of records of the
// day to refuse, and the codes the quality file and the raining file should give the
// station (0 for none).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSDMonCal;

namespace ZaDavud::Simulation {

constexpr int kMonitoringRecordsPerDay = 288; // one every 5 minutes
constexpr int kMonitoringFilesPerDay = 4;

enum class PmtCondition {
  Sound,
  Off,           // not in the station's tube mask all day (fixed mask): never judged
  NeverOn,       // not in either of a changing mask's masks: judged on no values
  DynodeNoisy,   // a full fault
  AnodeNoisy,    // an anode fault (anode spread)
  RatioUnstable, // an anode fault (ratio spread)
  RatioHigh,     // an anode fault (ratio mean above 45)
  RatioLow,      // an anode fault (ratio mean below 25)
  Raining,       // sound, but its ratio follows the station's rain spell
};
// "sound", "off", "never-on", "dynode-noisy", "anode-noisy", "ratio-unstable",
// "ratio-high", "ratio-low", "raining".
const char* PmtConditionName(PmtCondition condition);
bool ParsePmtCondition(std::string_view name, PmtCondition& condition);

// What the quality builder should make of a PMT in that condition.
enum class PmtVerdict { Good, FullFault, AnodeFault, Raining };
PmtVerdict ExpectedVerdict(PmtCondition condition);

// The plan of one station's monitoring day.
struct MonitoringStation {
  int id = 0;
  int mask = 7;    // tube mask (bits 0-2)
  int altMask = 7; // the mask of the changing stretches; = mask when fixed
  int calibVersion = 0;
  unsigned rainFrom = 0; // rain spell [rainFrom, rainTo), UTC seconds; 0 0 when dry
  unsigned rainTo = 0;
  PmtCondition pmts[3] = {PmtCondition::Sound, PmtCondition::Sound, PmtCondition::Sound};
  int refused = 0; // records of the day the builder must refuse

  bool ChangingMask() const { return altMask != mask; }
  // The codes the day's quality and raining files should give the station.
  int ExpectedQualityCode() const;
  int ExpectedRainingCode() const;
  friend bool operator==(const MonitoringStation& a, const MonitoringStation& b);
};

struct MonitoringTruth {
  CalendarDay date;
  std::uint64_t seed = 0;
  std::vector<MonitoringStation> stations; // increasing id
};

// The plans of the catalogue's array (one per station, increasing id), drawn from the
// catalogue's own stream for monitoring.
std::vector<MonitoringStation> PlanMonitoringStations(const DayCatalogue& catalogue);

// The records of the stations' day `dayIndex` (0 the catalogue's day, 1 the next) in
// time order, intervals [firstInterval, firstInterval + intervals).  The same
// arguments give the same records, whatever the range asked for.
void BuildMonitoringRecords(const DayCatalogue& catalogue,
                            const std::vector<MonitoringStation>& stations, int dayIndex,
                            int firstInterval, int intervals, std::vector<TSDMonCal>& records);

// /Raid/monit/Sd/YYYY/MM/mc_YYYY_MM_DD_<HH>h00.root (or under the computing-centre
// tree), storage prefix applied, for file `file` (0-3) of the day.
std::string MonitoringFilePath(
    const CalendarDay& day, int file, bool centreStorage,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// Writes the monitoring files of the day and the next (creating directories, each
// file under a temporary name renamed into place); sets `files`.  False, with `error`
// set, on failure.
bool WriteMonitoringFiles(
    const DayCatalogue& catalogue, const std::vector<MonitoringStation>& stations,
    bool centreStorage, std::vector<std::string>& files, std::string& error,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

// DIR/truth/YYYY_MM_DD/sd_monitoring.txt
std::string MonitoringTruthPath(const std::string& outputDirectory, const CalendarDay& date);
// Writes the truth file (creating directories); false, with `error` set, on failure.
bool WriteMonitoringTruth(const MonitoringTruth& truth, const std::string& path,
                          std::string& error);
// Reads a truth file; false, with `error` naming the file and line, on failure.
bool ReadMonitoringTruth(const std::string& path, MonitoringTruth& truth, std::string& error);

// The score of a day's quality and raining files against the truth, PMT by PMT:
//   bad PMTs (full or anode fault): found when the quality file gives the PMT the
//   expected fault, missed when it gives it none, wrong when it gives a PMT a fault
//   the truth does not (no fault, or the other kind);
//   raining PMTs: found, missed, wrong likewise from the raining file.
// Stations of the files without a truth line count as having no faults.
struct QualityScore {
  int truthBad = 0;
  int badFound = 0;
  int badMissed = 0;
  int badWrong = 0;
  int truthRaining = 0;
  int rainingFound = 0;
  int rainingMissed = 0;
  int rainingWrong = 0;
  std::vector<int> missedStations; // stations with a missed PMT, increasing
  std::vector<int> wrongStations;  // stations with a wrong PMT, increasing
};
bool ScoreQualityFiles(const std::string& qualityPath, const std::string& rainingPath,
                       const MonitoringTruth& truth, QualityScore& score, std::string& error);

} // namespace ZaDavud::Simulation
