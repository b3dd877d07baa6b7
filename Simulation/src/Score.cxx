/*
 * Gives the separate scorers one common result and finds the truth they need. TruthReader builds
 * the day's truth paths from a directory and a date and loads the contents. The product functions
 * each run one scorer and copy its counts into a Score, with figures special to it stored as named
 * extras. They assign the caller's score only after the scorer succeeds, so a failure leaves it as
 * it was. ScoreHybridPairs does its own matching, from data already in memory.
 */
#include "Simulation/Score.h"

#include "ProductIO/TextReader.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/RadioWriter.h"
#include "Simulation/SdMergeScore.h"
#include "Simulation/TankLifeScore.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdio>
#include <set>

namespace ZaDavud::Simulation {

// Names stay unique: setting one again replaces its value in place, and a new one goes to the end,
// so extras keep the order of first use.
void Score::SetExtra(const std::string& name, long long value) {
  for (auto& [key, existing] : extras) {
    if (key == name) {
      existing = value;
      return;
    }
  }
  extras.emplace_back(name, value);
}

// The fallback lets a caller tell a missing extra from one whose value is zero.
long long Score::Extra(const std::string& name, long long fallback) const {
  for (const auto& [key, value] : extras) {
    if (key == name) {
      return value;
    }
  }
  return fallback;
}

TruthReader::TruthReader(std::string directory, const CalendarDay& date)
    : fDirectory(std::move(directory)), fDate(date) {}

// The switch has no default, so a compiler can warn when a new enumerator lacks a case.
std::string TruthReader::PathOf(TruthFile which) const {
  switch (which) {
  case TruthFile::Stations:
    return StationTruthPath(fDirectory, fDate);
  case TruthFile::Showers:
    return ShowerTruthPath(fDirectory, fDate);
  case TruthFile::SdRaw:
    return SdRawTruthPath(fDirectory, fDate);
  case TruthFile::Fd:
    return FdTruthPath(fDirectory, fDate);
  case TruthFile::Monitoring:
    return MonitoringTruthPath(fDirectory, fDate);
  case TruthFile::Md:
    return MdTruthPath(fDirectory, fDate);
  case TruthFile::Radio:
    return RadioTruthPath(fDirectory, fDate);
  }
  return {};
}

namespace {
// Guards against a truth file that lies under the expected path but states another day. The error
// is written only on a mismatch.
bool OfTheDay(const std::string& path, const CalendarDay& found, const CalendarDay& wanted,
              std::string& error) {
  if (!(found == wanted)) {
    error = "the truth file " + path + " is of " + FormatDay(found);
    return false;
  }
  return true;
}
} // namespace

bool TruthReader::ReadStations(DayCatalogue& catalogue, std::string& error) const {
  const std::string path = PathOf(TruthFile::Stations);
  // The order matters: catalogue.date holds the file's day only after a successful read.
  return ReadStationTruth(path, catalogue, error) && OfTheDay(path, catalogue.date, fDate, error);
}

bool TruthReader::ReadShowers(DayCatalogue& catalogue, std::string& error) const {
  catalogue.date = fDate;
  return ReadShowerTruth(PathOf(TruthFile::Showers), catalogue, error);
}

bool TruthReader::ReadSdRaw(SdRawDay& day, std::string& error) const {
  return ReadSdRawTruth(PathOf(TruthFile::SdRaw), day, error);
}

// Maps (eye, run, event) to the source that caused the trigger. Lines that do not match the event
// pattern are skipped without an error, and a repeated key takes the last line's source.
bool TruthReader::ReadFdSources(FdTruthSources& sources, std::string& error) const {
  const std::string path = PathOf(TruthFile::Fd);
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read " + path;
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    const std::string text(line);
    unsigned index, pos, eye, run, evt, t3, sec, ns;
    // Holds the 15 characters that %15s allows plus the terminating zero; the two sizes must
    // change together.
    char kind[16];
    int source = -1;
    // Only a line with all ten values converted is stored. The index, position, T3 and time are
    // read just to reach the kind and source behind them.
    if (std::sscanf(text.c_str(), "event %u %u %u %u %u %u %u %u %15s %d", &index, &pos, &eye, &run,
                    &evt, &t3, &sec, &ns, kind, &source) == 10) {
      sources[{eye, run, evt}] = {kind, source};
    }
  }
  // Next ends the loop at the end of the file and also on a read error, so the two must be told
  // apart here.
  if (reader.Failed()) {
    error = "cannot read " + path + " after line " + std::to_string(reader.LineNumber());
    return false;
  }
  return true;
}

bool TruthReader::ReadMonitoring(MonitoringTruth& truth, std::string& error) const {
  const std::string path = PathOf(TruthFile::Monitoring);
  return ReadMonitoringTruth(path, truth, error) && OfTheDay(path, truth.date, fDate, error);
}

bool TruthReader::ReadMd(MdDay& day, std::string& error) const {
  return ReadMdTruth(PathOf(TruthFile::Md), day, error);
}

Score ScoreTankLifeRecords(const std::vector<T2Tank>& records, const DayCatalogue& truth,
                           TankLifeVariant variant) {
  const TankLifeScore each = ScoreTankLife(records, truth, variant);
  Score score;
  score.truth = each.truthAlive;
  score.found = each.found;
  score.missed = each.missed;
  score.wrong = each.wrong;
  score.missedStations = each.missedStations;
  score.wrongStations = each.wrongStations;
  return score;
}

bool ScoreTankLifeProduct(const std::string& path, TankLifeVariant variant,
                          const DayCatalogue& truth, Score& score, std::string& error) {
  std::vector<T2Tank> records;
  if (!ReadTankLifeFile(path, records)) {
    error = "cannot read the tank-life file " + path;
    return false;
  }
  score = ScoreTankLifeRecords(records, truth, variant);
  return true;
}

bool ScoreQualityProducts(const std::string& qualityPath, const std::string& rainingPath,
                          const MonitoringTruth& truth, Score& score, std::string& error) {
  QualityScore each;
  if (!ScoreQualityFiles(qualityPath, rainingPath, truth, each, error)) {
    return false;
  }
  // Starting from an empty Score drops extras and lists left from an earlier use.
  score = Score{};
  score.truth = each.truthBad;
  score.found = each.badFound;
  score.missed = each.badMissed;
  score.wrong = each.badWrong;
  score.SetExtra("raining in the truth", each.truthRaining);
  score.SetExtra("raining found", each.rainingFound);
  score.SetExtra("raining missed", each.rainingMissed);
  score.SetExtra("raining wrong", each.rainingWrong);
  score.missedStations = each.missedStations;
  score.wrongStations = each.wrongStations;
  return true;
}

bool ScoreSdMergeProduct(const std::string& mergedPath, const SdRawDay& truth,
                         const CalendarDay& date, Score& score, std::string& error) {
  SdMergeScore each;
  if (!ScoreSdMergeFile(mergedPath, truth, date, each, error)) {
    return false;
  }
  score = Score{};
  score.truth = each.truthGroups;
  score.found = each.found;
  score.missed = each.missed;
  score.wrong = each.wrong;
  score.SetExtra("singles in the truth", each.truthSingles);
  score.SetExtra("singles found", each.singlesFound);
  score.SetExtra("wrong events", each.wrongEvents);
  score.SetExtra("lost copies", each.lostCopies);
  score.SetExtra("merged events", each.mergedEvents);
  // Differences in microseconds between the earliest copy and each later one, for the groups that
  // were found.
  score.values = each.duplicateTimeDifferences;
  return true;
}

Score ScoreLaserShots(const DayCatalogue& truth, const std::vector<FdTag>& tags) {
  const LaserTagScore each = ScoreLaserTags(truth, tags);
  Score score;
  score.truth = static_cast<long long>(each.trueShots);
  score.found = static_cast<long long>(each.found);
  score.missed = static_cast<long long>(each.missed);
  score.wrong = static_cast<long long>(each.wrong);
  return score;
}

// Joins FD triggers and merged SD records through the (kind, index) source both come from. A pair
// is expected when a trigger's source also has a merged SD record, and found when the trigger's
// hybrid entry leads to a record of that source. Counting is per source and eye, so several
// triggers of one shower in the same eye make one pair.
Score ScoreHybridPairs(const SdRawDay& raw, const FdTruthSources& fdSources,
                       const std::vector<std::vector<std::uint32_t>>& sdRecordIds,
                       const std::vector<FdT3>& fd, const std::vector<HdT3>& hd) {
  std::map<std::uint32_t, TruthSource> rawSources;
  for (const SdRawEvent& event : raw.events) {
    if (event.index >= 0) {
      rawSources[event.eventId] = {SdRawKindName(event.kind), event.index};
    }
  }
  // The source of every merged SD record: that of its raw events.
  std::vector<TruthSource> sdSource(sdRecordIds.size(), TruthSource("", -1));
  std::map<TruthSource, int> sdOfSource;
  for (size_t k = 0; k < sdRecordIds.size(); ++k) {
    for (const std::uint32_t id : sdRecordIds[k]) {
      const auto found = rawSources.find(id);
      if (found != rawSources.end()) {
        // When a record holds ids of several sources, the last known id decides.
        sdSource[k] = found->second;
      }
    }
    if (sdSource[k].second >= 0) {
      // Only the presence of a source is used below, so it does not matter that emplace keeps just
      // the first record.
      sdOfSource.emplace(sdSource[k], static_cast<int>(k));
    }
  }
  // Per (source, eye): found, or paired wrongly.
  std::map<std::pair<TruthSource, unsigned>, int> pairs; // 0 missed, 1 found
  std::set<std::pair<TruthSource, unsigned>> seen;
  long long wrong = 0;
  for (const FdT3& trigger : fd) {
    const auto found = fdSources.find({trigger.fEye, trigger.fRun, trigger.fEvt});
    const TruthSource source = found == fdSources.end() ? TruthSource("", -1) : found->second;
    const std::pair<TruthSource, unsigned> key{source, trigger.fEye};
    if (source.second >= 0 && sdOfSource.count(source)) {
      // emplace does not reset a pair already found. If two triggers of one shower in one eye
      // arrive and only the first is paired, the result is still one expected and one found.
      pairs.emplace(key, 0);
    }
    const int h = trigger.fHybridIndex;
    // Follows trigger to hybrid entry to SD record. An index out of range gives -1, meaning
    // unpaired, and the check below then skips the trigger; an expected pair stays at 0 and ends
    // up as missed.
    const int k =
        h >= 0 && static_cast<size_t>(h) < hd.size() ? hd[static_cast<size_t>(h)].fSdIndex : -1;
    if (k < 0 || static_cast<size_t>(k) >= sdSource.size()) {
      continue;
    }
    if (sdSource[static_cast<size_t>(k)] == source && source.second >= 0) {
      // The key is already in the map, because a record with this source has put the source into
      // sdOfSource.
      pairs[key] = 1;
    } else if (seen.insert(key).second) {
      // Counted once per source and eye. Triggers of unknown source share one key in each eye. A
      // pair can be both wrong and missed if its trigger was joined to another shower's record.
      ++wrong;
    }
  }
  Score score;
  score.truth = static_cast<long long>(pairs.size());
  for (const auto& [key, isFound] : pairs) {
    score.found += isFound;
  }
  score.missed = score.truth - score.found;
  score.wrong = wrong;
  return score;
}

bool ScoreMdProducts(const MdDay& truth, const std::string& mergedPath,
                     const std::string& reportPath, Score& score, std::string& error) {
  MdScore each;
  if (!ScoreMdMerge(truth, mergedPath, reportPath, each, error)) {
    return false;
  }
  score = Score{};
  score.found = each.found;
  score.missed = each.missed;
  score.wrong = each.wrong;
  // The scorer gives no total of its own, so the truth is the sum of found and missed.
  score.truth = each.found + each.missed;
  score.SetExtra("noise unmatched", each.noiseUnmatched);
  score.SetExtra("unknown", each.unknown);
  return true;
}

bool ScoreRadioProduct(const std::string& truthPath, const std::string& mergedPath, Score& score,
                       std::string& error) {
  RadioScore each;
  if (!ScoreRadioMerge(truthPath, mergedPath, each, error)) {
    return false;
  }
  score = Score{};
  score.truth = each.truthCoincident;
  score.found = each.found;
  score.missed = each.missed;
  score.wrong = each.wrong;
  // Pairs stay out of the truth total, which covers only the coincidences a merge should find.
  score.SetExtra("pairs in the truth", each.truthPairs);
  return true;
}

} // namespace ZaDavud::Simulation
