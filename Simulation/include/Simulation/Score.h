// Scores of a step's products against the ground truth of their simulated day:
// one score type for every step, and one reader of the truth files.
//
// The truth of a day lies in DIR/truth/YYYY_MM_DD/ (DIR as given to `zadavud
// simulate --out DIR`; GroundTruth.h and the writers describe the files).
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Simulation/FdWriter.h"
#include "Simulation/MdWriter.h"
#include "Simulation/SdMonitoringWriter.h"
#include "Simulation/SdRawWriter.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct FdT3;
struct HdT3;

namespace ZaDavud::Simulation {

// How a product fares against the truth: of `truth` things the truth holds (alive
// stations, bad PMTs, duplicate groups, laser shots, hybrid pairs ...), those the
// product shows rightly (found) or not at all (missed), and those it shows wrongly
// (wrong).  What more a step measures is in `extras` (named figures, in the step's
// order) and `values` (the step's measured differences, when it has any).
struct Score {
  long long truth = 0;
  long long found = 0;
  long long missed = 0;
  long long wrong = 0;
  std::vector<int> missedStations; // stations with something missed, increasing
  std::vector<int> wrongStations;  // stations with something wrong, increasing
  std::vector<std::pair<std::string, long long>> extras;
  std::vector<double> values;

  void SetExtra(const std::string& name, long long value);
  // The extra figure called `name`, or `fallback` when there is none.
  long long Extra(const std::string& name, long long fallback = -1) const;
};

// The truth files of a day.
enum class TruthFile { Stations, Showers, SdRaw, Fd, Monitoring, Md, Radio };

// The source (kind "shower" or "laser", index) of every eye event of the FD truth,
// by (eye, run, event).
using TruthSource = std::pair<std::string, int>;
using FdTruthSources = std::map<std::tuple<unsigned, unsigned, unsigned>, TruthSource>;

// Reads the truth of one simulated day.  Every read is false, with `error` naming
// the file (and line), when the file is missing, unreadable, malformed or of
// another day.
class TruthReader {
public:
  TruthReader(std::string directory, const CalendarDay& date);

  const CalendarDay& Date() const { return fDate; }
  // DIR/truth/YYYY_MM_DD/<file of `which`>
  std::string PathOf(TruthFile which) const;

  bool ReadStations(DayCatalogue& catalogue, std::string& error) const;
  // The showers and laser shots, into `catalogue` (its date set to the day's).
  bool ReadShowers(DayCatalogue& catalogue, std::string& error) const;
  bool ReadSdRaw(SdRawDay& day, std::string& error) const;
  bool ReadFdSources(FdTruthSources& sources, std::string& error) const;
  bool ReadMonitoring(MonitoringTruth& truth, std::string& error) const;
  bool ReadMd(MdDay& day, std::string& error) const;

private:
  std::string fDirectory;
  CalendarDay fDate;
};

// tank-life: stations truly alive (TankLifeScore.h tells what is expected).
bool ScoreTankLifeProduct(const std::string& path, TankLifeVariant variant,
                          const DayCatalogue& truth, Score& score, std::string& error);
Score ScoreTankLifeRecords(const std::vector<T2Tank>& records, const DayCatalogue& truth,
                           TankLifeVariant variant);

// quality: bad PMTs (full or anode fault); extras "raining in the truth", "raining
// found", "raining missed", "raining wrong".  The stations are those of either kind.
bool ScoreQualityProducts(const std::string& qualityPath, const std::string& rainingPath,
                          const MonitoringTruth& truth, Score& score, std::string& error);

// sd-merge: duplicate groups (SdMergeScore.h); extras "singles in the truth",
// "singles found", "wrong events", "lost copies", "merged events"; values: the T3
// time of every later copy of a group found after its first copy (microseconds).
bool ScoreSdMergeProduct(const std::string& mergedPath, const SdRawDay& truth,
                         const CalendarDay& date, Score& score, std::string& error);

// fd-list: laser shots of the production day tagged (ScoreLaserTags).
Score ScoreLaserShots(const DayCatalogue& truth, const std::vector<FdTag>& tags);

// hybrid: pairs of the truth (a shower with a merged SD event, an eye that saw it).
// Found when a trigger of that eye sits in the shower's SD record, wrong (once per
// pair) when one sits in another shower's SD record, missed otherwise.
// `sdRecordIds` holds the raw event identifiers of every merged SD record (its own
// and those merged into it), in the order of the hybrid list's SD indices.
Score ScoreHybridPairs(const SdRawDay& raw, const FdTruthSources& fdSources,
                       const std::vector<std::vector<std::uint32_t>>& sdRecordIds,
                       const std::vector<FdT3>& fd, const std::vector<HdT3>& hd);

// md-merge: shower events reported matched (found) or not (missed), noise matched
// (wrong); extras "noise unmatched", "unknown".
bool ScoreMdProducts(const MdDay& truth, const std::string& mergedPath,
                     const std::string& reportPath, Score& score, std::string& error);

// rd-merge: radio events of showers attached rightly; extras "pairs in the truth".
bool ScoreRadioProduct(const std::string& truthPath, const std::string& mergedPath, Score& score,
                       std::string& error);

} // namespace ZaDavud::Simulation
