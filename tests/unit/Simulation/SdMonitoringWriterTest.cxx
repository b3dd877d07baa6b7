/*
 * Follows one simulated day of SD monitoring from plan to verdict: each station gets a condition
 * per PMT, records are built from that plan, written to files, judged by the quality builder and
 * scored against the same plan. The tests share one catalogue, and all but the first and the
 * scorer's own work on a thinned plan that keeps a few stations of every kind. The truth file and
 * the scorer are also tried alone on hand-written text, so the closing test, which runs the whole
 * chain, rests on stages already checked one by one.
 */
#include "Simulation/SdMonitoringWriter.h"

#include "DateUtils/DateUtils.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "Simulation/GroundTruth.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ZaDavud::Simulation;

namespace {

const CalendarDay kDay{2004, 6, 2};

// Built once, on the first call, and shared by the tests. EXPECT is used inside the lambda because
// ASSERT returns nothing and can't stand in a function that returns a value.
const DayCatalogue& Catalogue() {
  static const DayCatalogue catalogue = [] {
    DayCatalogue built;
    EXPECT_TRUE(BuildDayCatalogue(kDay, 20040602, built));
    return built;
  }();
  return catalogue;
}

// First second of the day, on the same scale as the record time stamps. Date2UTC takes day, month,
// year, the reverse of the order in which CalendarDay is filled.
long DayStart() {
  return kNimbeUtil::Date2UTC(kDay.day, kDay.month, kDay.year);
}

bool Has(const MonitoringStation& station, PmtCondition condition) {
  return std::count(std::begin(station.pmts), std::end(station.pmts), condition) > 0;
}

// A small array with a few stations of every condition, mask kind and refusal,
// and some sound ones: enough to show every simulated fault to the builder.
std::vector<MonitoringStation> SmallArray() {
  std::map<std::string, int> taken;
  std::vector<MonitoringStation> chosen;
  // The key joins everything that tells two stations apart here: both expected codes, whether the
  // mask changes, the mask, and whether any record is refused. Stations are taken in plan order,
  // so the ids stay ascending, which the truth reader demands.
  for (const MonitoringStation& station : PlanMonitoringStations(Catalogue())) {
    std::string kind = std::to_string(station.ExpectedQualityCode()) + "/" +
                       std::to_string(station.ExpectedRainingCode()) + "/" +
                       std::to_string(station.ChangingMask()) + "/" + std::to_string(station.mask) +
                       "/" + std::to_string(station.refused > 0);
    // Conditions are added in PMT order, so the same fault on PMT 1 and on PMT 3 makes two kinds.
    for (const PmtCondition condition : station.pmts) {
      kind += std::string("/") + PmtConditionName(condition);
    }
    // The prefix 0/0/0/7/0 means no fault code, no rain, a steady mask of all three PMTs and
    // nothing refused; up to 20 such stations are kept, and 2 of every other kind. The count is
    // raised after the comparison, so a third station of a rarer kind sees 2 < 2 and is left out.
    if (taken[kind]++ < (kind.rfind("0/0/0/7/0", 0) == 0 ? 20 : 2)) {
      chosen.push_back(station);
    }
  }
  return chosen;
}

TEST(SdMonitoringPlan, CoversTheArrayWithEveryConditionWhereItCanBeJudged) {
  const std::vector<MonitoringStation> plan = PlanMonitoringStations(Catalogue());
  ASSERT_EQ(plan.size(), Catalogue().stations.size());
  std::map<PmtCondition, int> conditions;
  int changing = 0, refusing = 0, bad = 0, raining = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const MonitoringStation& station = plan[i];
    EXPECT_EQ(station.id, Catalogue().stations[i].id);
    changing += station.ChangingMask();
    refusing += station.refused > 0;
    bad += station.ExpectedQualityCode() != 0;
    raining += station.ExpectedRainingCode() != 0;
    for (int k = 0; k < 3; ++k) {
      const PmtCondition condition = station.pmts[k];
      ++conditions[condition];
      // Bit k of a mask stands for PMT k + 1. With mask 7 and altMask 3, PMT 3 is on under the
      // first mask only, which the last branch allows only for a sound tube.
      const bool inMask = (station.mask >> k) & 1, inAltMask = (station.altMask >> k) & 1;
      // Off and NeverOn both mean a tube that is in no mask; what separates them is whether the
      // station's mask changes during the day.
      if (condition == PmtCondition::Off) {
        EXPECT_FALSE(station.ChangingMask() || inMask) << station.id;
      } else if (condition == PmtCondition::NeverOn) {
        EXPECT_TRUE(station.ChangingMask() && !inMask && !inAltMask) << station.id;
      } else {
        // Faults and rain go to tubes that take part all day.
        EXPECT_TRUE(inMask && (inAltMask || condition == PmtCondition::Sound)) << station.id;
      }
    }
    // A raining PMT and a non-empty spell must come together; rainTo equal to rainFrom stands for
    // no rain.
    EXPECT_EQ(Has(station, PmtCondition::Raining), station.rainTo > station.rainFrom) << station.id;
    if (station.rainTo > station.rainFrom) {
      EXPECT_GE(station.rainFrom, DayStart());
      EXPECT_LE(station.rainTo, DayStart() + 86400);
      EXPECT_GE(station.rainTo - station.rainFrom, 2u * 3600);
      EXPECT_LE(station.rainTo - station.rainFrom, 6u * 3600);
    }
  }
  // Runs over the enumerators by value and so relies on Raining being the last one. A condition
  // added after it would not be checked here. The map gives 0 for a condition that never occurred,
  // which fails the test.
  for (int c = 0; c <= static_cast<int>(PmtCondition::Raining); ++c) {
    EXPECT_GT(conditions[static_cast<PmtCondition>(c)], 0)
        << PmtConditionName(static_cast<PmtCondition>(c));
  }
  EXPECT_GT(changing, 0);
  EXPECT_GT(refusing, 0);
  // Faults stay a minority of the array.
  EXPECT_GT(bad, 0);
  // The limits are whole-number divisions: a plan of 1600 stations would have to stay below 320
  // faulty and 160 raining ones.
  EXPECT_LT(bad, static_cast<int>(plan.size()) / 5);
  EXPECT_GT(raining, 0);
  EXPECT_LT(raining, static_cast<int>(plan.size()) / 10);

  EXPECT_TRUE(PlanMonitoringStations(Catalogue()) == plan) << "the same catalogue, the same plan";
  DayCatalogue other;
  ASSERT_TRUE(BuildDayCatalogue(kDay, 7, other));
  // The station list is made equal again, so the plans can't differ merely because the two
  // catalogues hold other stations.
  other.stations = Catalogue().stations;
  EXPECT_FALSE(PlanMonitoringStations(other) == plan) << "another seed, another plan";
}

// Compares records field by field and exactly, noise included. A field added to TSDMonCal must be
// added here too, or the reproducibility test won't notice when it differs.
bool SameRecord(const TSDMonCal& a, const TSDMonCal& b) {
  bool same = a.fStationId == b.fStationId && a.fFirstTimeStamp == b.fFirstTimeStamp &&
              a.fSecondTimeStamp == b.fSecondTimeStamp && a.fCalibVersion == b.fCalibVersion &&
              a.fTubeMask == b.fTubeMask && a.fIntervalStart == b.fIntervalStart &&
              a.fPackedWord == b.fPackedWord && a.fTriggerCount == b.fTriggerCount &&
              a.fRawMonitoring.fListOfMembers == b.fRawMonitoring.fListOfMembers &&
              a.fCalibration.fListOfMembers == b.fCalibration.fListOfMembers;
  for (int k = 0; k < 3; ++k) {
    same = same && a.fDynode[k] == b.fDynode[k] && a.fAnode[k] == b.fAnode[k] &&
           a.fDynodeAnode[k] == b.fDynodeAnode[k] && a.fVem[k] == b.fVem[k];
  }
  return same;
}

TEST(SdMonitoringRecords, AreReproducibleWhateverTheRangeAsked) {
  const std::vector<MonitoringStation> stations = SmallArray();
  std::vector<TSDMonCal> day, again, slice;
  BuildMonitoringRecords(Catalogue(), stations, 0, 0, kMonitoringRecordsPerDay, day);
  // A second identical call shows that no random state is carried over from one call to the next.
  BuildMonitoringRecords(Catalogue(), stations, 0, 0, kMonitoringRecordsPerDay, again);
  BuildMonitoringRecords(Catalogue(), stations, 0, 100, 50, slice);
  ASSERT_EQ(day.size(), stations.size() * kMonitoringRecordsPerDay);
  ASSERT_EQ(again.size(), day.size());
  ASSERT_EQ(slice.size(), stations.size() * 50);
  for (size_t i = 0; i < day.size(); ++i) {
    ASSERT_TRUE(SameRecord(day[i], again[i])) << i;
  }
  for (size_t i = 0; i < slice.size(); ++i) {
    // Records run interval by interval, with all stations inside each. The slice starts at
    // interval 100, so with 60 stations its first record would be number 6000 of the full day.
    ASSERT_TRUE(SameRecord(slice[i], day[100 * stations.size() + i])) << i;
  }
  std::vector<TSDMonCal> next;
  // The 1 after the stations is a day offset: the time stamp moves by exactly 86400 s while the
  // noise must change.
  BuildMonitoringRecords(Catalogue(), stations, 1, 0, 1, next);
  EXPECT_FALSE(SameRecord(next[0], day[0])) << "the next day has its own noise";
  EXPECT_EQ(next[0].fFirstTimeStamp, day[0].fFirstTimeStamp + 86400);
}

// Every station's records of the day against its truth line: times, masks,
// calibration version, refused records and the rain spell in its ToT rate.
TEST(SdMonitoringRecords, AgreeWithTheTruth) {
  const std::vector<MonitoringStation> stations = SmallArray();
  std::vector<TSDMonCal> records;
  BuildMonitoringRecords(Catalogue(), stations, 0, 0, kMonitoringRecordsPerDay, records);
  std::map<int, const MonitoringStation*> plan;
  for (const MonitoringStation& station : stations) {
    // The map points into the vector above, which must not be changed while the map is in use.
    plan[station.id] = &station;
  }
  struct Seen {
    int records = 0, refused = 0;
    std::set<int> masks;
    double dryTot = 0, wetTot = 0;
    int dry = 0, wet = 0;
  };
  std::map<int, Seen> seen;
  UInt_t previous = 0;
  for (const TSDMonCal& record : records) {
    ASSERT_TRUE(plan.count(record.fStationId));
    const MonitoringStation& station = *plan[record.fStationId];
    Seen& s = seen[record.fStationId];
    ++s.records;
    // A record may lie up to 300 s before the one preceding it, since the stations of one interval
    // need not be in time order: after 1000, a stamp of 700 passes and 699 fails.
    EXPECT_GE(record.fFirstTimeStamp + 300, previous) << "time order, interval by interval";
    previous = record.fFirstTimeStamp;
    // The second stamp counts when it is set; zero means it is absent and the first one is taken.
    const UInt_t time = record.fSecondTimeStamp ? record.fSecondTimeStamp : record.fFirstTimeStamp;
    EXPECT_GE(time, DayStart());
    EXPECT_LT(time, DayStart() + 86400);
    EXPECT_EQ(record.fCalibVersion, station.calibVersion);
    // This asks the quality builder's own filter, so the refused count is what the builder will
    // really skip. Refused records are still checked for station, time and version above, but stay
    // out of the masks and ToT averages below.
    if (!ZaDavud::QualityUsesRecord(record, DayStart())) {
      ++s.refused;
      continue;
    }
    s.masks.insert(record.fTubeMask & 7);
    const double tot = ZaDavud::MonitoringTotRate(record);
    // The spell includes its start and excludes its end, so for a station without rain, where both
    // are equal, every record counts as dry.
    if (time >= station.rainFrom && time < station.rainTo) {
      s.wetTot += tot, ++s.wet;
    } else {
      s.dryTot += tot, ++s.dry;
    }
  }
  for (const MonitoringStation& station : stations) {
    // A station that gave no records gets an empty entry here and fails on the record count.
    const Seen& s = seen[station.id];
    EXPECT_EQ(s.records, kMonitoringRecordsPerDay) << station.id;
    EXPECT_EQ(s.refused, station.refused) << station.id;
    // Equal masks collapse to one entry: 7 and 7 expect {7}, while 7 and 3 expect both to be seen
    // among the used records and no third one.
    const std::set<int> masks = {station.mask, station.altMask};
    EXPECT_EQ(s.masks, masks) << station.id;
    // Stops before the division below if a station has no dry record.
    ASSERT_GT(s.dry, 0);
    const double dry = s.dryTot / s.dry;
    EXPECT_GT(dry, 1.3) << station.id;
    EXPECT_LT(dry, 2.7) << station.id;
    if (s.wet > 0) {
      // Rain triples the ToT rate: a dry mean of 2.0 asks for a wet mean between 5.4 and 6.6. The
      // ratio to the station's own dry mean takes out the differences between stations.
      EXPECT_NEAR(s.wetTot / s.wet / dry, 3.0, 0.3) << station.id;
    }
  }
}

TEST(SdMonitoringTruth, RoundTripsAndRefusesMalformedLines) {
  ZaDavudTest::ScratchDirectory dir;
  const MonitoringTruth truth{kDay, 20040602, SmallArray()};
  const std::string path = MonitoringTruthPath(dir.Path(), kDay);
  EXPECT_EQ(path, TruthDirectory(dir.Path(), kDay) + "/sd_monitoring.txt");
  std::string error;
  ASSERT_TRUE(WriteMonitoringTruth(truth, path, error)) << error;
  MonitoringTruth read;
  ASSERT_TRUE(ReadMonitoringTruth(path, read, error)) << error;
  EXPECT_EQ(read.date, truth.date);
  EXPECT_EQ(read.seed, truth.seed);
  EXPECT_TRUE(read.stations == truth.stations);

  // The header is valid, so the cases built on it can fail only through their station lines.
  const std::string header = "date 2004-06-02\nseed 1\n";
  const struct {
    const char* name;
    std::string text;
  } malformed[] = {
      {"unknown condition", header + "station 5 7 7 20 0 0 sound fine sound 0 0 0\n"},
      {"codes disagree with the conditions",
       header + "station 5 7 7 20 0 0 dynode-noisy sound sound 0 8 0\n"},
      {"ids out of order", header + "station 5 7 7 20 0 0 sound sound sound 0 0 0\n"
                                    "station 4 7 7 20 0 0 sound sound sound 0 0 0\n"},
      {"mask without a PMT", header + "station 5 0 0 20 0 0 sound sound sound 0 0 0\n"},
      {"no date", "seed 1\n"},
      {"trailing field", header + "station 5 7 7 20 0 0 sound sound sound 0 0 0 1\n"},
  };
  for (const auto& c : malformed) {
    ZaDavudTest::WriteTextFile(path, c.text);
    // Starts out filled with good data to show that a failed read leaves the caller's truth as it
    // was, with nothing half-read in it.
    MonitoringTruth untouched = truth;
    EXPECT_FALSE(ReadMonitoringTruth(path, untouched, error)) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name;
    EXPECT_TRUE(untouched.stations == truth.stations) << c.name;
  }
  EXPECT_FALSE(ReadMonitoringTruth(dir.Path() + "/none.txt", read, error));
}

// Truth: station 3 full fault of PMT 1, station 4 anode fault of PMT 3 (ratio high),
// station 6 raining PMT 2; station 8 sound.
MonitoringTruth ScoringTruth() {
  MonitoringTruth truth;
  truth.date = kDay;
  MonitoringStation station;
  station.id = 3;
  station.pmts[0] = PmtCondition::DynodeNoisy;
  truth.stations.push_back(station);
  // Reset to the defaults before each station, or the fault of station 3 would be carried into
  // station 4.
  station = MonitoringStation{};
  station.id = 4;
  station.pmts[2] = PmtCondition::RatioHigh;
  truth.stations.push_back(station);
  station = MonitoringStation{};
  station.id = 6;
  station.rainFrom = 1, station.rainTo = 2;
  station.pmts[1] = PmtCondition::Raining;
  truth.stations.push_back(station);
  station = MonitoringStation{};
  station.id = 8;
  truth.stations.push_back(station);
  return truth;
}

TEST(QualityScore, CountsFoundMissedAndWrongPmtByPmt) {
  const struct {
    const char* name;
    // Each line holds a station id and a code. Quality bits 1, 2, 4 mark a full fault of PMT 1, 2,
    // 3, and 8, 16, 32 an anode fault: 32 is PMT 3, and 9 = 1 + 8 puts both kinds on PMT 1.
    // Raining codes use 1, 2, 4 alone.
    std::string quality, raining;
    // truth, found, missed, wrong: bad PMTs then raining PMTs
    std::array<int, 8> expected;
    // Both lists cover the two tables together, in ascending order and with each station once:
    // station 8, wrong in both tables, appears a single time.
    std::vector<int> missed, wrong;
  } cases[] = {
      {"all as the truth says", "3 1\n4 32\n", "6 2\n", {2, 2, 0, 0, 1, 1, 0, 0}, {}, {}},
      {"nothing found", "", "", {2, 0, 2, 0, 1, 0, 1, 0}, {3, 4, 6}, {}},
      {"the other fault kind is wrong",
       "3 8\n4 4\n",
       "6 2\n",
       {2, 0, 0, 2, 1, 1, 0, 0},
       {},
       {3, 4}},
      {"both kinds on one PMT is wrong", "3 9\n4 32\n", "6 2\n", {2, 1, 0, 1, 1, 1, 0, 0}, {}, {3}},
      {"a sound station and an unknown one flagged",
       "3 1\n4 32\n8 2\n1999 1\n",
       "6 2\n8 1\n",
       {2, 2, 0, 2, 1, 1, 0, 1},
       {},
       {8, 1999}},
      {"rain on the wrong PMT", "3 1\n4 32\n", "6 1\n", {2, 2, 0, 0, 1, 0, 1, 1}, {6}, {6}},
  };
  ZaDavudTest::ScratchDirectory dir;
  const std::string quality = dir.Path() + "/qcn.dat", raining = dir.Path() + "/raining.dat";
  for (const auto& c : cases) {
    ZaDavudTest::WriteTextFile(quality, c.quality);
    ZaDavudTest::WriteTextFile(raining, c.raining);
    QualityScore score;
    std::string error;
    ASSERT_TRUE(ScoreQualityFiles(quality, raining, ScoringTruth(), score, error)) << error;
    // Must keep the order of the expected array: bad PMTs first, then raining ones.
    const std::array<int, 8> counts = {score.truthBad,      score.badFound,     score.badMissed,
                                       score.badWrong,      score.truthRaining, score.rainingFound,
                                       score.rainingMissed, score.rainingWrong};
    EXPECT_EQ(counts, c.expected) << c.name;
    EXPECT_EQ(score.missedStations, c.missed) << c.name;
    EXPECT_EQ(score.wrongStations, c.wrong) << c.name;
  }
}

TEST(QualityScore, UnreadableOrMalformedFilesAreErrors) {
  ZaDavudTest::ScratchDirectory dir;
  const std::string quality = dir.Path() + "/qcn.dat", raining = dir.Path() + "/raining.dat";
  ZaDavudTest::WriteTextFile(quality, "3 1\n");
  QualityScore score;
  std::string error;
  // The raining file doesn't exist yet. An absent file is an error, whereas an empty one, as in
  // the case where nothing is found, is a valid table without entries.
  EXPECT_FALSE(ScoreQualityFiles(quality, raining, ScoringTruth(), score, error));
  EXPECT_NE(error.find(raining), std::string::npos);
  ZaDavudTest::WriteTextFile(raining, "6 two\n");
  EXPECT_FALSE(ScoreQualityFiles(quality, raining, ScoringTruth(), score, error));
  EXPECT_NE(error.find(raining + ":1"), std::string::npos);
}

// The simulated day through the quality builder: every simulated fault and raining
// PMT is judged as the truth says, and nothing else.
TEST(SdMonitoringDay, TheBuilderFindsEverySimulatedFaultAndNothingElse) {
  // Must come before the writer and the builder: neither is given a directory, and both find their
  // storage through this prefix.
  ZaDavudTest::ScopedStoragePrefix prefix;
  const MonitoringTruth truth{kDay, 20040602, SmallArray()};
  std::vector<std::string> files;
  std::string error;
  ASSERT_TRUE(WriteMonitoringFiles(Catalogue(), truth.stations, false, files, error)) << error;
  ASSERT_EQ(files.size(), 2u * kMonitoringFilesPerDay);
  EXPECT_EQ(files.front(), prefix.Under("/Raid/monit/Sd/2004/06/mc_2004_06_02_00h00.root"));
  EXPECT_EQ(files.back(), prefix.Under("/Raid/monit/Sd/2004/06/mc_2004_06_03_18h00.root"));
  std::vector<TSDMonCal> written;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(files[1], written));
  // A file covers six hours, so it holds a quarter of the day's records for every station.
  EXPECT_EQ(written.size(), truth.stations.size() * kMonitoringRecordsPerDay / 4);

  {
    ZaDavudTest::CapturedOutput output;
    ASSERT_EQ(ZaDavud::BuildDailyQualityTable(2004, 6, 2, false, false, false),
              ZaDavud::ProductStatus::Written);
  }
  QualityScore score;
  ASSERT_TRUE(ScoreQualityFiles(
      ZaDavud::StorageLayout::FromEnvironment().QualityFile({2004, 6, 2}, {false, false}),
      ZaDavud::StorageLayout::FromEnvironment().RainingFile({2004, 6, 2}, {false, false}), truth,
      score, error))
      << error;
  // Lower bounds on the truth itself; without them the equalities below would also hold for a plan
  // with no faults at all.
  EXPECT_GT(score.truthBad, 10);
  EXPECT_GT(score.truthRaining, 3);
  EXPECT_EQ(score.badFound, score.truthBad);
  EXPECT_EQ(score.rainingFound, score.truthRaining);
  EXPECT_EQ(score.badWrong, 0);
  EXPECT_EQ(score.rainingWrong, 0);
  EXPECT_TRUE(score.missedStations.empty());
  EXPECT_TRUE(score.wrongStations.empty());
}

} // namespace
