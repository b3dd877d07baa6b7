/*
 * Plans, writes and scores simulated monitoring data of surface stations. PlanMonitoringStations
 * gives each station its masks, tube conditions, rain and refused records; BuildMonitoringRecords
 * turns such a plan into records at 300-second steps, and WriteMonitoringFiles stores them for the
 * catalogue's day and the next. The plan is also saved as a truth file, from whose conditions
 * ScoreQualityFiles derives the quality and raining codes it expects. Seeds are built from the
 * catalogue, station id, day and interval, so a record comes out the same whichever range it is
 * asked for in.
 */
#include "Simulation/SdMonitoringWriter.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/TextReader.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/Random.h"
#include "ZaDavud/BuildQualityTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace ZaDavud::Simulation {

namespace {

constexpr int kPmts = 3;
constexpr unsigned kInterval = 300; // seconds between a station's records
constexpr long kDaySeconds = 86400;
// The division must leave no remainder, or the last intervals of the day would end up in no file.
constexpr int kIntervalsPerFile = kMonitoringRecordsPerDay / kMonitoringFilesPerDay;

// Noise and levels of the records.  Sound spreads lie well below the thresholds of
// the quality rules, faulty ones well above (see the header).
constexpr double kDynodeSpread = 0.6, kNoisySpread = 4.0;
constexpr double kAnodeSpread = 0.5;
constexpr double kRatioSpread = 0.25, kUnstableRatioSpread = 8.0;
constexpr double kHighRatio = 55.0, kLowRatio = 18.0, kRainRatioRise = 4.0;
constexpr double kVemSpread = 1.5;
constexpr double kTotSpread = 0.02, kRainTotFactor = 3.0;
constexpr int kPackedTotScale = 50;    // the packed word's high byte: ToT = 4 * low / 50
constexpr long kSecondStampDelay = 12; // the calibration follows the monitoring

// Indexed by the numeric value of PmtCondition, in both directions, so the order must match the
// enum. The words are also the format of the truth file, so renaming one makes older files
// unreadable.
const char* const kConditionNames[] = {"sound",        "off",         "never-on",
                                       "dynode-noisy", "anode-noisy", "ratio-unstable",
                                       "ratio-high",   "ratio-low",   "raining"};

// Calibration versions in use: old ToT counters (20, 150 = 22 + 128) and the packed
// ToT word (30, 158 = 30 + 128).
constexpr int kVersions[] = {20, 150, 30, 158};

// Versions from 129 on carry an offset of 128, which is removed before the comparison: 150 becomes
// 22 and uses the old counters, 158 becomes 30 and uses the packed word.
bool PackedTot(int version) {
  return (version >= 129 ? version - 128 : version) > 23;
}

// One normal value with mean 0 and spread 1. Each call takes two uniform draws and keeps no second
// value for later, so the draws used up by a call do not depend on earlier calls.
double Normal(RandomStream& random) {
  // Box-Muller; 1 - Uniform() lies in (0, 1].
  const double radius = std::sqrt(-2.0 * std::log(1.0 - random.Uniform()));
  return radius * std::cos(2.0 * M_PI * random.Uniform());
}

std::uint64_t MonitoringSeed(const DayCatalogue& catalogue) {
  return StreamSeed(catalogue, StreamLabel::SdMonitoring);
}

// What a station's records hold apart from the plan: its levels, its changing-mask
// stretch, the upper mask bits it sets, its counter and its refused records.
struct StationLevels {
  float dynode[kPmts], anode[kPmts], ratio[kPmts], vem[kPmts];
  float tot = 2.0f;
  int upperMaskBits = 0;
  std::uint32_t counterBase = 0;
  int stretchFrom = 0, stretchTo = 0;        // intervals of each day in the alternative mask
  std::vector<std::pair<int, bool>> refused; // day-one interval, true: failed calibration
  int stampOffset = 1;                       // seconds into the interval
};

StationLevels LevelsOf(const DayCatalogue& catalogue, const MonitoringStation& station) {
  // The stream depends on the catalogue and the station id alone, so a station has the same levels
  // in each file of a day and whatever other stations are in the plan.
  RandomStream random(MixSeed(MonitoringSeed(catalogue), static_cast<std::uint64_t>(station.id)));
  StationLevels levels;
  for (int k = 0; k < kPmts; ++k) {
    levels.dynode[k] = static_cast<float>(80.0 + 40.0 * random.Uniform());
    levels.anode[k] = static_cast<float>(30.0 + 30.0 * random.Uniform());
    levels.ratio[k] = static_cast<float>(28.0 + 10.0 * random.Uniform());
    levels.vem[k] = static_cast<float>(100.0 + 40.0 * random.Uniform());
  }
  levels.tot = static_cast<float>(1.5 + random.Uniform());
  levels.upperMaskBits = random.Chance(0.3) ? 0x18 : 0;
  // Some old counters run across the signed 32-bit limit during the two days.
  levels.counterBase = random.Chance(0.2)
                           ? 0x80000000u - static_cast<std::uint32_t>(random.Between(1, 172800))
                           : static_cast<std::uint32_t>(random.Bits());
  // The latest start leaves 73 intervals and the stretch is at most 72 long, so it ends within the
  // day. At 300 seconds each, 24 to 72 intervals are 2 to 6 hours.
  levels.stretchFrom = static_cast<int>(random.Between(0, kMonitoringRecordsPerDay - 73));
  levels.stretchTo = levels.stretchFrom + static_cast<int>(random.Between(24, 72));
  std::set<int> taken;
  // Draws until enough different intervals are found, since a repeated one would refuse fewer
  // records than planned. The loop ends only if no more are asked for than the day has;
  // PlanStation asks for 3 at most.
  while (static_cast<int>(levels.refused.size()) < station.refused) {
    const int interval = static_cast<int>(random.Below(kMonitoringRecordsPerDay));
    if (taken.insert(interval).second) {
      levels.refused.emplace_back(interval, random.Chance(0.5));
    }
  }
  // Spreads the stations over the interval: id 100 gives 1 + 700 % 280 = 141. The largest offset,
  // 280, plus the 12 seconds of the second stamp still stays inside the 300-second interval.
  levels.stampOffset = 1 + (station.id * 7) % 280;
  return levels;
}

// Encodes the same ToT in one of two layouts, chosen by the calibration version. A reader has to
// make the same choice, since fPackedWord holds the packed value in one and the end of the
// counting interval in the other.
void FillTot(const MonitoringStation& station, const StationLevels& levels, int globalInterval,
             float tot, RandomStream& random, TSDMonCal& record) {
  record.fCalibVersion = static_cast<UShort_t>(station.calibVersion);
  if (PackedTot(station.calibVersion)) {
    // A ToT of 2.0 is stored as 2.0 * 50 / 4 = 25 and read back as 4 * 25 / 50 = 2.0. The cap of
    // 127 corresponds to a ToT of 10.16. The middle 16 bits are random filler, so a reader must
    // mask them out.
    const long low = std::min(127L, std::lround(tot * kPackedTotScale / 4.0));
    const auto middle = static_cast<std::uint32_t>(random.Below(1u << 16));
    record.fPackedWord =
        static_cast<Int_t>((static_cast<std::uint32_t>(kPackedTotScale) << 24) | (middle << 8) |
                           (static_cast<std::uint32_t>(low) & 0xff));
    return;
  }
  // The start is advanced by 300 per interval in unsigned arithmetic. Even if the counter passes
  // the signed limit between start and end, their unsigned difference remains 300.
  const std::uint32_t start =
      levels.counterBase + kInterval * static_cast<std::uint32_t>(globalInterval);
  record.fIntervalStart = static_cast<Int_t>(start);
  record.fPackedWord = static_cast<Int_t>(start + kInterval); // may wrap
  // The inverse of ToT = 100 * count / interval: a ToT of 2.0 over 300 seconds gives a count of 6.
  record.fTriggerCount = static_cast<float>(tot * kInterval / 100.0);
}

// Fills the four values of one tube. The mask decides first, so Off and NeverOn need no case of
// their own: their tubes are missing from the masks. Each remaining fault changes only the
// quantity it is named for, and the others keep their sound spread, so that one condition leads to
// one verdict.
void FillPmt(int k, PmtCondition condition, const StationLevels& levels, bool inMask, bool rain,
             RandomStream& random, TSDMonCal& record) {
  if (!inMask) { // a tube that takes no part: pedestal-like readings, never 0
    record.fDynode[k] = static_cast<float>(0.2 + 0.5 * random.Uniform());
    record.fAnode[k] = static_cast<float>(0.2 + 0.5 * random.Uniform());
    record.fDynodeAnode[k] = static_cast<float>(1.0 + random.Uniform());
    record.fVem[k] = static_cast<float>(0.5 + random.Uniform());
    return;
  }
  const double dynodeSpread = condition == PmtCondition::DynodeNoisy ? kNoisySpread : kDynodeSpread;
  const double anodeSpread = condition == PmtCondition::AnodeNoisy ? kNoisySpread : kAnodeSpread;
  // Sound ratios lie between 28 and 38, so the fixed values 55 and 18 fall clearly outside on
  // either side. Rain adds 4 to the station's own level, and only while the rain window is open.
  double ratio = levels.ratio[k];
  if (condition == PmtCondition::RatioHigh) {
    ratio = kHighRatio;
  } else if (condition == PmtCondition::RatioLow) {
    ratio = kLowRatio;
  } else if (condition == PmtCondition::Raining && rain) {
    ratio += kRainRatioRise;
  }
  const double ratioSpread =
      condition == PmtCondition::RatioUnstable ? kUnstableRatioSpread : kRatioSpread;
  record.fDynode[k] = static_cast<float>(levels.dynode[k] + dynodeSpread * Normal(random));
  record.fAnode[k] = static_cast<float>(levels.anode[k] + anodeSpread * Normal(random));
  record.fDynodeAnode[k] = static_cast<float>(ratio + ratioSpread * Normal(random));
  record.fVem[k] = static_cast<float>(levels.vem[k] + kVemSpread * Normal(random));
}

TSDMonCal MakeRecord(const DayCatalogue& catalogue, const MonitoringStation& station,
                     const StationLevels& levels, int dayIndex, int interval, long dayStart) {
  // A separate stream for each station, day and interval: day 0, interval 5 mixes in the number 6.
  // Extra draws in one record therefore cannot change any other record.
  RandomStream random(
      MixSeed(MixSeed(MonitoringSeed(catalogue), static_cast<std::uint64_t>(station.id)),
              static_cast<std::uint64_t>(dayIndex) * kMonitoringRecordsPerDay +
                  static_cast<std::uint64_t>(interval) + 1));
  TSDMonCal record;
  record.fStationId = station.id;
  const long time = dayStart + static_cast<long>(kInterval) * interval + levels.stampOffset;
  record.fFirstTimeStamp = static_cast<UInt_t>(time);
  // About one record in twenty has no second stamp. The record time below then falls back to the
  // first one, and the rain window is tested with that same time.
  record.fSecondTimeStamp =
      random.Chance(0.05) ? 0u : static_cast<UInt_t>(time + kSecondStampDelay);
  const unsigned recordTime =
      record.fSecondTimeStamp ? record.fSecondTimeStamp : record.fFirstTimeStamp;
  // The window includes rainFrom but not rainTo, so equal values mean no rain at all.
  const bool rain = recordTime >= station.rainFrom && recordTime < station.rainTo;
  const bool stretch = interval >= levels.stretchFrom && interval < levels.stretchTo;
  const int mask = stretch ? station.altMask : station.mask;
  // The upper bits are 0x18 or 0 and lie above the three tube bits. Readers must look at the low
  // three bits only, as the loop below does by using the mask without them.
  record.fTubeMask = static_cast<UShort_t>(mask | levels.upperMaskBits);

  // Rain raises the ToT of the whole station threefold, whereas the ratio rises only in the tubes
  // marked as raining.
  const float tot =
      static_cast<float>(levels.tot * (rain ? kRainTotFactor : 1.0) + kTotSpread * Normal(random));
  FillTot(station, levels, dayIndex * kMonitoringRecordsPerDay + interval, tot, random, record);
  for (int k = 0; k < kPmts; ++k) {
    FillPmt(k, station.pmts[k], levels, (mask >> k) & 1, rain, random, record);
  }
  record.fRawMonitoring.fListOfMembers.resize(8);
  for (float& value : record.fRawMonitoring.fListOfMembers) {
    value = static_cast<float>(100.0 + Normal(random));
  }
  record.fCalibration.fListOfMembers.resize(6);
  for (float& value : record.fCalibration.fListOfMembers) {
    value = static_cast<float>(10.0 + Normal(random));
  }

  // Refusals are applied last, so that they overwrite finished values. No random draw depends on
  // them, and the rest of the record is what it would have been without the refusal.
  if (dayIndex == 0) {
    for (const auto& [refusedInterval, failedCalibration] : levels.refused) {
      if (refusedInterval != interval) {
        continue;
      }
      if (failedCalibration) { // all twelve PMT values 0
        for (int k = 0; k < kPmts; ++k) {
          record.fDynode[k] = record.fAnode[k] = record.fDynodeAnode[k] = record.fVem[k] = 0;
        }
      } else { // a restart: no PMT in the mask
        record.fTubeMask = static_cast<UShort_t>(levels.upperMaskBits);
      }
    }
  }
  return record;
}

// Utc second of 00:00:00 of the catalogue's day (dayIndex 0) or of the next.
long DayStart(const DayCatalogue& catalogue, int dayIndex) {
  return kNimbeUtil::Date2UTC(catalogue.date.day, catalogue.date.month, catalogue.date.year) +
         dayIndex * kDaySeconds;
}

// Picks a PMT among `candidates` (a bit set); -1 when there is none.
int PickPmt(unsigned candidates, RandomStream& random) {
  std::vector<int> pmts;
  for (int k = 0; k < kPmts; ++k) {
    if (candidates & (1u << k)) {
      pmts.push_back(k);
    }
  }
  // An empty set returns before the draw, so it uses nothing from the random stream.
  return pmts.empty() ? -1 : pmts[random.Below(pmts.size())];
}

// Draws one station's plan from a stream shared by the whole plan. The order of the draws, and
// whether a branch draws at all, therefore also decides the plans of the stations after it.
MonitoringStation PlanStation(int id, long dayStart, RandomStream& random) {
  MonitoringStation station;
  station.id = id;
  station.calibVersion = kVersions[random.Below(4)];
  const double maskDraw = random.Uniform();
  const int toggled = static_cast<int>(random.Below(kPmts));
  if (maskDraw < 0.03) { // one tube off all day
    station.mask = station.altMask = 7 & ~(1 << toggled);
    station.pmts[toggled] = PmtCondition::Off;
  } else if (maskDraw < 0.06) { // one tube off for a stretch of each day
    station.altMask = 7 & ~(1 << toggled);
  } else if (maskDraw < 0.07) { // changing mask, and a tube in neither mask
    // The step of 1 or 2 modulo 3 always lands on a tube other than the toggled one. With toggled
    // 1 and a step of 2, dark is 0, the mask is 6 and the alternative mask is 4, so one tube stays
    // on all day.
    const int dark = (toggled + 1 + static_cast<int>(random.Below(2))) % kPmts;
    station.mask = 7 & ~(1 << dark);
    station.altMask = station.mask & ~(1 << toggled);
    station.pmts[dark] = PmtCondition::NeverOn;
  }
  // Faults go to tubes that take part all day.
  unsigned steady = static_cast<unsigned>(station.mask & station.altMask);
  const double faultDraw = random.Uniform();
  static constexpr PmtCondition kAnodeFaults[] = {PmtCondition::AnodeNoisy,
                                                  PmtCondition::RatioUnstable,
                                                  PmtCondition::RatioHigh, PmtCondition::RatioLow};
  // A tube that gets a fault leaves the steady set, so no tube gets two. When none is left, the
  // fault is silently not given, which happens for the second one on a station with a single
  // steady tube.
  const auto fault = [&](PmtCondition condition) {
    const int k = PickPmt(steady, random);
    if (k >= 0) {
      station.pmts[k] = condition;
      steady &= ~(1u << k);
    }
  };
  // About 3 percent of stations get a noisy dynode, 3 percent an anode fault and 1 percent both,
  // on different tubes. The remaining 93 percent get none from this draw.
  if (faultDraw < 0.03) {
    fault(PmtCondition::DynodeNoisy);
  } else if (faultDraw < 0.06) {
    fault(kAnodeFaults[random.Below(4)]);
  } else if (faultDraw < 0.07) {
    fault(PmtCondition::DynodeNoisy);
    fault(kAnodeFaults[random.Below(4)]);
  }
  // Rain needs a steady tube without a fault, since otherwise no tube could show it. The latest
  // start is the day's end minus the length, which keeps the whole window within the day.
  if (random.Chance(0.04) && steady != 0) {
    const long length = random.Between(std::int64_t{2} * 3600, std::int64_t{6} * 3600);
    station.rainFrom = static_cast<unsigned>(dayStart + random.Between(0, kDaySeconds - length));
    station.rainTo = station.rainFrom + static_cast<unsigned>(length);
    fault(PmtCondition::Raining);
    if (random.Chance(0.4)) {
      fault(PmtCondition::Raining);
    }
  }
  if (random.Chance(0.03)) {
    station.refused = static_cast<int>(random.Between(1, 3));
  }
  return station;
}

// Writes the fields in the order ParseStationLine reads them. With numbers of 11 characters and
// names of 14 the line takes 161 characters, so the buffer is not filled; a new field has to be
// checked against it.
std::string StationLine(const MonitoringStation& station) {
  char line[200];
  std::snprintf(line, sizeof line, "station %d %d %d %d %u %u %s %s %s %d %d %d\n", station.id,
                station.mask, station.altMask, station.calibVersion, station.rainFrom,
                station.rainTo, PmtConditionName(station.pmts[0]),
                PmtConditionName(station.pmts[1]), PmtConditionName(station.pmts[2]),
                station.refused, station.ExpectedQualityCode(), station.ExpectedRainingCode());
  return line;
}

bool ParseStationLine(std::string_view rest, MonitoringStation& station) {
  long id = 0, mask = 0, altMask = 0, version = 0, refused = 0, quality = 0, raining = 0;
  unsigned long from = 0, to = 0;
  // The chain stops at the first bad token, so later fields are not parsed from a shifted
  // position. The final empty token rejects lines with extra fields.
  bool ok = ProductIO::ParseLong(ProductIO::NextToken(rest), id) &&
            ProductIO::ParseLong(ProductIO::NextToken(rest), mask) &&
            ProductIO::ParseLong(ProductIO::NextToken(rest), altMask) &&
            ProductIO::ParseLong(ProductIO::NextToken(rest), version) &&
            ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), from) &&
            ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), to);
  for (int k = 0; ok && k < kPmts; ++k) {
    ok = ParsePmtCondition(ProductIO::NextToken(rest), station.pmts[k]);
  }
  ok = ok && ProductIO::ParseLong(ProductIO::NextToken(rest), refused) &&
       ProductIO::ParseLong(ProductIO::NextToken(rest), quality) &&
       ProductIO::ParseLong(ProductIO::NextToken(rest), raining) &&
       ProductIO::NextToken(rest).empty();
  // A mask of 0 is refused because a station needs at least one tube in each mask, and 7 is all
  // three. The id must also lie below kArraySize.
  if (!ok || id < 0 || id >= kArraySize || mask < 1 || mask > 7 || altMask < 1 || altMask > 7) {
    return false;
  }
  station.id = static_cast<int>(id);
  station.mask = static_cast<int>(mask);
  station.altMask = static_cast<int>(altMask);
  station.calibVersion = static_cast<int>(version);
  station.rainFrom = static_cast<unsigned>(from);
  station.rainTo = static_cast<unsigned>(to);
  station.refused = static_cast<int>(refused);
  // The codes are derived from the conditions; a line that disagrees is malformed.
  return quality == station.ExpectedQualityCode() && raining == station.ExpectedRainingCode();
}

// Reads "<station> <code>" lines into `codes`; false when the file cannot be read or
// a line is not two integers.
bool ReadCodes(const std::string& path, std::map<int, int>& codes, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read " + path;
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view first = ProductIO::NextToken(rest);
    if (first.empty()) {
      continue;
    }
    long station = 0, code = 0;
    if (!ProductIO::ParseLong(first, station) ||
        !ProductIO::ParseLong(ProductIO::NextToken(rest), code) ||
        !ProductIO::NextToken(rest).empty()) {
      error =
          path + ":" + std::to_string(reader.LineNumber()) + ": not a \"<station> <code>\" line";
      return false;
    }
    codes[static_cast<int>(station)] = static_cast<int>(code);
  }
  return true;
}

// Compares with the last entry only, which is enough because the scoring visits ids in rising
// order. A station with several failing tubes is thus listed once.
void AddStation(std::vector<int>& stations, int id) {
  if (stations.empty() || stations.back() != id) {
    stations.push_back(id);
  }
}

} // namespace

const char* PmtConditionName(PmtCondition condition) {
  return kConditionNames[static_cast<int>(condition)];
}

// Leaves the condition unchanged when the name is unknown.
bool ParsePmtCondition(std::string_view name, PmtCondition& condition) {
  for (int i = 0; i < static_cast<int>(std::size(kConditionNames)); ++i) {
    if (name == kConditionNames[i]) {
      condition = static_cast<PmtCondition>(i);
      return true;
    }
  }
  return false;
}

// Maps what was simulated to what the quality rules should report. A tube that is off all day
// counts as good, while one that is in neither of two changing masks counts as an anode fault.
PmtVerdict ExpectedVerdict(PmtCondition condition) {
  switch (condition) {
  case PmtCondition::Sound:
  case PmtCondition::Off:
    return PmtVerdict::Good;
  case PmtCondition::DynodeNoisy:
    return PmtVerdict::FullFault;
  case PmtCondition::Raining:
    return PmtVerdict::Raining;
  default: // NeverOn and the four anode faults
    return PmtVerdict::AnodeFault;
  }
}

// Bits 0-2 mark full faults and bits 3-5 anode faults, one bit per tube. A noisy dynode on tube 1
// and a high ratio on tube 2 give 2 + 32 = 34.
int MonitoringStation::ExpectedQualityCode() const {
  int code = 0;
  for (int k = 0; k < kPmts; ++k) {
    const PmtVerdict verdict = ExpectedVerdict(pmts[k]);
    code |= verdict == PmtVerdict::FullFault ? 1 << k : 0;
    code |= verdict == PmtVerdict::AnodeFault ? 8 << k : 0;
  }
  return code;
}

int MonitoringStation::ExpectedRainingCode() const {
  int code = 0;
  for (int k = 0; k < kPmts; ++k) {
    code |= ExpectedVerdict(pmts[k]) == PmtVerdict::Raining ? 1 << k : 0;
  }
  return code;
}

bool operator==(const MonitoringStation& a, const MonitoringStation& b) {
  return a.id == b.id && a.mask == b.mask && a.altMask == b.altMask &&
         a.calibVersion == b.calibVersion && a.rainFrom == b.rainFrom && a.rainTo == b.rainTo &&
         std::equal(std::begin(a.pmts), std::end(a.pmts), std::begin(b.pmts)) &&
         a.refused == b.refused;
}

// Goes through the stations in catalogue order with one stream, so inserting or moving a station
// changes the plans of those behind it.
std::vector<MonitoringStation> PlanMonitoringStations(const DayCatalogue& catalogue) {
  RandomStream random(MixSeed(MonitoringSeed(catalogue), 0x91a7));
  const long dayStart = DayStart(catalogue, 0);
  std::vector<MonitoringStation> stations;
  stations.reserve(catalogue.stations.size());
  for (const StationActivity& activity : catalogue.stations) {
    stations.push_back(PlanStation(activity.id, dayStart, random));
  }
  return stations;
}

// Replaces the contents of records with the given intervals, clipped to the day; a range outside
// it gives an empty result. The order is by interval and then by station in plan order, and since
// the stamp offsets differ, times are not sorted within an interval.
void BuildMonitoringRecords(const DayCatalogue& catalogue,
                            const std::vector<MonitoringStation>& stations, int dayIndex,
                            int firstInterval, int intervals, std::vector<TSDMonCal>& records) {
  std::vector<StationLevels> levels;
  levels.reserve(stations.size());
  for (const MonitoringStation& station : stations) {
    levels.push_back(LevelsOf(catalogue, station));
  }
  const long dayStart = DayStart(catalogue, dayIndex);
  const int last = std::min(kMonitoringRecordsPerDay, firstInterval + intervals);
  records.clear();
  records.reserve(stations.size() * static_cast<size_t>(std::max(0, last - firstInterval)));
  for (int interval = std::max(0, firstInterval); interval < last; ++interval) {
    for (size_t s = 0; s < stations.size(); ++s) {
      records.push_back(
          MakeRecord(catalogue, stations[s], levels[s], dayIndex, interval, dayStart));
    }
  }
}

std::string MonitoringFilePath(const CalendarDay& day, int file, bool centreStorage,
                               const ZaDavud::StorageLayout& layout) {
  // Turns the file number into the hour at which the file starts. Multiplying before dividing
  // keeps the integer division from losing the fraction.
  return layout.MonitoringFile(day, file * 24 / kMonitoringFilesPerDay, centreStorage);
}

bool WriteMonitoringFiles(const DayCatalogue& catalogue,
                          const std::vector<MonitoringStation>& stations, bool centreStorage,
                          std::vector<std::string>& files, std::string& error,
                          const ZaDavud::StorageLayout& layout) {
  files.clear();
  // The next day's files come from that day's own plan, as its own catalogue makes
  // them: a calendar day's monitoring is the same whichever production day writes it.
  DayCatalogue nextDay;
  nextDay.date = NextDay(catalogue.date);
  // The plan depends on the seed, the date and the station list, so these are what the next day
  // must take over. The activity itself does not enter the plan and is left empty.
  nextDay.seed = catalogue.seed;
  nextDay.stations.reserve(catalogue.stations.size());
  for (const StationActivity& station : catalogue.stations) {
    nextDay.stations.push_back({station.id, station.behaviour, {}});
  }
  const std::vector<MonitoringStation> nextPlan = PlanMonitoringStations(nextDay);
  std::vector<TSDMonCal> records;
  for (int dayIndex = 0; dayIndex < 2; ++dayIndex) {
    const DayCatalogue& day = dayIndex == 0 ? catalogue : nextDay;
    const std::vector<MonitoringStation>& plan = dayIndex == 0 ? stations : nextPlan;
    for (int file = 0; file < kMonitoringFilesPerDay; ++file) {
      const std::string path = MonitoringFilePath(day.date, file, centreStorage, layout);
      std::error_code ec;
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (ec) {
        error = "cannot create the directory of " + path + ": " + ec.message();
        return false;
      }
      // The day index is 0 for both days because each has its own catalogue, whose date already
      // gives the right start. Passing 1 for the second would shift its records by another day.
      BuildMonitoringRecords(day, plan, 0, file * kIntervalsPerFile, kIntervalsPerFile, records);
      // The records go to a temporary path first and reach the final name only through Commit, so
      // a failed write is reported before the path is added to the list. Files written earlier
      // stay in place and listed.
      ProductIO::ProductFile product(path);
      if (!SdMonitoring::WriteSDMonCalFile(product.TemporaryPath(), records) || !product.Commit()) {
        error = "cannot write the monitoring file " + path;
        return false;
      }
      files.push_back(path);
    }
  }
  return true;
}

std::string MonitoringTruthPath(const std::string& outputDirectory, const CalendarDay& date) {
  return TruthDirectory(outputDirectory, date) + "/sd_monitoring.txt";
}

bool WriteMonitoringTruth(const MonitoringTruth& truth, const std::string& path,
                          std::string& error) {
  std::string text =
      "# station ID MASK ALTMASK VERSION RAINFROM RAINTO C1 C2 C3 REFUSED QUALITY RAINING\n";
  text += "date " + FormatDay(truth.date) + "\n";
  text += "seed " + std::to_string(truth.seed) + "\n";
  for (const MonitoringStation& station : truth.stations) {
    text += StationLine(station);
  }
  return WriteTruthFile(path, text, error);
}

// Collects into a local value and hands it over at the end, so the caller's truth is unchanged on
// any failure. A date line is required, while a missing seed is accepted.
bool ReadMonitoringTruth(const std::string& path, MonitoringTruth& truth, std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot open the truth file " + path;
    return false;
  }
  MonitoringTruth read;
  bool haveDate = false;
  std::string_view line;
  while (reader.Next(line)) {
    std::string_view rest = line;
    const std::string_view tag = ProductIO::NextToken(rest);
    bool ok = true;
    if (tag.empty() || tag.front() == '#') {
      continue;
    }
    if (tag == "date") {
      ok = ParseDay(ProductIO::NextToken(rest), read.date) && ProductIO::NextToken(rest).empty();
      haveDate = ok;
    } else if (tag == "seed") {
      unsigned long seed = 0;
      ok = ProductIO::ParseUnsignedLong(ProductIO::NextToken(rest), seed);
      read.seed = seed;
    } else if (tag == "station") {
      MonitoringStation station;
      ok = ParseStationLine(rest, station) &&
           (read.stations.empty() || read.stations.back().id < station.id);
      read.stations.push_back(station);
    } else {
      ok = false;
    }
    if (!ok) {
      error = path + ":" + std::to_string(reader.LineNumber()) + ": not a monitoring truth line";
      return false;
    }
  }
  if (!haveDate) {
    error = path + ": no date line";
    return false;
  }
  truth = std::move(read);
  return true;
}

// Compares two code files with the truth tube by tube. Both are read before the score is reset, so
// a file that cannot be read leaves the old score alone.
bool ScoreQualityFiles(const std::string& qualityPath, const std::string& rainingPath,
                       const MonitoringTruth& truth, QualityScore& score, std::string& error) {
  std::map<int, int> quality, raining;
  if (!ReadCodes(qualityPath, quality, error) || !ReadCodes(rainingPath, raining, error)) {
    return false;
  }
  std::map<int, std::pair<int, int>> expected; // station -> (quality, raining)
  for (const MonitoringStation& station : truth.stations) {
    expected[station.id] = {station.ExpectedQualityCode(), station.ExpectedRainingCode()};
  }
  std::set<int> ids;
  // The union of all three sources is needed: a station only in the files can be a false report,
  // and one only in the truth can be a miss.
  for (const auto* codes : {&quality, &raining}) {
    for (const auto& entry : *codes) {
      ids.insert(entry.first);
    }
  }
  for (const auto& entry : expected) {
    ids.insert(entry.first);
  }
  score = QualityScore{};
  // A station without a line counts as code 0, that is, no fault reported.
  const auto codeOf = [](const std::map<int, int>& codes, int id) {
    const auto it = codes.find(id);
    return it == codes.end() ? 0 : it->second;
  };
  for (const int id : ids) {
    const auto it = expected.find(id);
    const int wantQuality = it == expected.end() ? 0 : it->second.first;
    const int wantRaining = it == expected.end() ? 0 : it->second.second;
    const int gotQuality = codeOf(quality, id);
    const int gotRaining = codeOf(raining, id);
    for (int k = 0; k < kPmts; ++k) {
      // A PMT's fault as two bits: full, anode.
      const int want = ((wantQuality >> k) & 1) | (((wantQuality >> (k + 3)) & 1) << 1);
      // A code of 17 has bits 0 and 4 set, so tube 0 gives 1 for a full fault, tube 1 gives 2 for
      // an anode fault and tube 2 gives 0.
      const int got = ((gotQuality >> k) & 1) | (((gotQuality >> (k + 3)) & 1) << 1);
      score.truthBad += want != 0;
      score.badFound += want != 0 && got == want;
      score.badMissed += want != 0 && got == 0;
      // A fault reported with the wrong kind counts here but is neither found nor missed, so found
      // and missed need not add up to truthBad.
      score.badWrong += got != 0 && got != want;
      const bool wantRain = (wantRaining >> k) & 1;
      const bool gotRain = (gotRaining >> k) & 1;
      score.truthRaining += wantRain;
      score.rainingFound += wantRain && gotRain;
      score.rainingMissed += wantRain && !gotRain;
      score.rainingWrong += gotRain && !wantRain;
      // Quality and rain feed the same two lists, and a station can be in both when one tube is
      // missed and another is reported wrongly.
      if ((want != 0 && got == 0) || (wantRain && !gotRain)) {
        AddStation(score.missedStations, id);
      }
      if ((got != 0 && got != want) || (gotRain && !wantRain)) {
        AddStation(score.wrongStations, id);
      }
    }
  }
  return true;
}

} // namespace ZaDavud::Simulation
