// The ground truth file and the scoring of tank-life products against it.
#include "Simulation/DayCatalogue.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/TankLifeScore.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

using namespace ZaDavud::Simulation;
using ZaDavud::TankLifeVariant;

namespace {

// A hand-made truth for 2004-06-02 with the cases that matter.
struct SmallDay {
  // BuildDayCatalogue fills in the date and the window; the constructor then swaps the generated
  // stations for the six below.
  DayCatalogue truth;
  std::uint32_t F, L, M; // noon, noon + 86460, the midnight between the two T2 files

  SmallDay() {
    EXPECT_TRUE(BuildDayCatalogue({2004, 6, 2}, 1, truth));
    F = date2gps(2004, 6, 2, 12, 0, 0);
    L = F + 86460;
    M = truth.midnight;
    // Periods are absolute GPS seconds. Stations 10, 11, 13 and 14 have alive time between F and
    // L; 12 ends an hour before F and 15 has no period, so neither counts as alive.
    truth.stations = {
        {10, StationBehaviour::Steady, {{F - 3600, F + 7200}}},                  // clipped at noon
        {11, StationBehaviour::Steady, {{F + 3600, M + 3600}}},                  // across midnight
        {12, StationBehaviour::Steady, {{F - 7200, F - 3600}}},                  // before the day
        {13, StationBehaviour::Flaky, {{F + 100, F + 200}, {F + 300, F + 421}}}, // short ones
        {14, StationBehaviour::StopsForGood, {{L - 1000, L + 5000}}},            // cut at L
        {15, StationBehaviour::NeverStarts, {}},
    };
  }

  // Periods are given as GPS seconds, and the record gets its origin from the constructor. The
  // casts keep the values, as GPS seconds of 2004 are below 2^31.
  static T2Tank Record(int id, std::uint32_t first, const std::vector<AlivePeriod>& periods) {
    T2Tank record(id, first);
    for (const AlivePeriod& p : periods) {
      record.AddPeriod(static_cast<Int_t>(p.start), static_cast<Int_t>(p.end));
    }
    return record;
  }

  // What the builder writes for this truth.
  std::vector<T2Tank> Product(TankLifeVariant variant) const {
    // One record for each id from 0 up, so the index is the station id and the assignments below
    // can replace records by number. Stations 12 and 15 keep their empty records.
    std::vector<T2Tank> records;
    for (int id = 0; id < kArraySize; ++id) {
      records.emplace_back(id, F);
    }
    const bool shortened = variant == TankLifeVariant::Shortened120;
    // The shortened product takes s off each end: station 10 runs to F + 7200 - 120 = F + 7080.
    const std::uint32_t s = shortened ? 120 : 0;
    records[10] = Record(10, F, {{F, F + 7200 - s}});
    // Split at M, where one T2 file ends and the next begins, so both pieces lose s and the
    // shortened product has a gap from M - 120 to M.
    records[11] = Record(11, F, {{F + 3600, M - s}, {M, M + 3600 - s}});
    // The 100 s period would end at F + 200 - 120 = F + 80, before its start, and is dropped; the
    // 121 s one ends at F + 421 - 120 = F + 301.
    records[13] = shortened ? Record(13, F, {{F + 300, F + 301}})
                            : Record(13, F, {{F + 100, F + 200}, {F + 300, F + 421}});
    records[14] = Record(14, F, {{L - 1000, L - s}});
    return records;
  }
};

} // namespace

TEST(GroundTruth, RoundTrip) {
  ZaDavudTest::ScratchDirectory directory;
  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue({2004, 6, 2}, 20040602, catalogue));
  std::string path, error;
  ASSERT_TRUE(WriteStationTruth(catalogue, directory.Path(), path, error)) << error;
  EXPECT_EQ(path, directory.Path() + "/truth/2004_06_02/stations.txt");
  EXPECT_EQ(path, StationTruthPath(directory.Path(), {2004, 6, 2}));

  DayCatalogue read;
  ASSERT_TRUE(ReadStationTruth(path, read, error)) << error;
  EXPECT_EQ(read.date, catalogue.date);
  EXPECT_EQ(read.seed, catalogue.seed);
  EXPECT_EQ(read.windowBegin, catalogue.windowBegin);
  EXPECT_EQ(read.midnight, catalogue.midnight);
  EXPECT_EQ(read.windowEnd, catalogue.windowEnd);
  ASSERT_EQ(read.stations.size(), catalogue.stations.size());
  for (size_t i = 0; i < read.stations.size(); ++i) {
    EXPECT_EQ(read.stations[i].id, catalogue.stations[i].id);
    EXPECT_EQ(read.stations[i].behaviour, catalogue.stations[i].behaviour);
    EXPECT_EQ(read.stations[i].periods, catalogue.stations[i].periods);
  }
}

TEST(GroundTruth, MalformedOrMissingFiles) {
  ZaDavudTest::ScratchDirectory directory;
  DayCatalogue read;
  std::string error;
  EXPECT_FALSE(ReadStationTruth(directory.Path() + "/none.txt", read, error));
  EXPECT_NE(error.find("none.txt"), std::string::npos);

  const std::string path = directory.Path() + "/bad.txt";
  // The station line announces two periods but holds one pair of start and end, and the error has
  // to name that third line.
  ZaDavudTest::WriteTextFile(path, "date 2004-06-02\nwindow 1 2 3\nstation 5 steady 2 10 20\n");
  EXPECT_FALSE(ReadStationTruth(path, read, error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  ZaDavudTest::WriteTextFile(path, "station 5 steady 1 10 20\n");
  EXPECT_FALSE(ReadStationTruth(path, read, error)); // no date, no window
  // The header is sound here, so the unknown behaviour word is the reason for the refusal.
  ZaDavudTest::WriteTextFile(path, "# ok\ndate 2004-06-02\nseed 4\nwindow 1 2 3\n"
                                   "station 5 weird 0\n");
  EXPECT_FALSE(ReadStationTruth(path, read, error));
}

// Expected periods are the truth clipped to F and L; for the 120 variant they are also cut at M
// and shortened by 120 s, with pieces of 120 s or less left out.
TEST(TankLifeScore, ExpectedPeriodsFollowTheBuilderRules) {
  const SmallDay day;
  const auto& t = day.truth;
  using V = TankLifeVariant;
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[0], V::Plain),
            (std::vector<AlivePeriod>{{day.F, day.F + 7200}}));
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[0], V::Shortened120),
            (std::vector<AlivePeriod>{{day.F, day.F + 7080}}));
  // Across midnight: one stretch in the plain product, a 120 s gap in the other.
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[1], V::Plain),
            (std::vector<AlivePeriod>{{day.F + 3600, day.M + 3600}}));
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[1], V::Shortened120),
            (std::vector<AlivePeriod>{{day.F + 3600, day.M - 120}, {day.M, day.M + 3480}}));
  EXPECT_TRUE(ExpectedTankLifePeriods(t, t.stations[2], V::Plain).empty());
  // 100 s is dropped by the 120 variant, 121 s leaves one second.
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[3], V::Shortened120),
            (std::vector<AlivePeriod>{{day.F + 300, day.F + 301}}));
  EXPECT_EQ(ExpectedTankLifePeriods(t, t.stations[4], V::Plain),
            (std::vector<AlivePeriod>{{day.L - 1000, day.L}}));
  EXPECT_EQ(ProductionDayFirst({2004, 6, 2}), day.F);
  EXPECT_EQ(ProductionDayLast({2004, 6, 2}), day.L);
}

TEST(TankLifeScore, PerfectProductsAreAllFound) {
  const SmallDay day;
  for (auto variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
    const TankLifeScore score = ScoreTankLife(day.Product(variant), day.truth, variant);
    // Stations 10, 11, 13 and 14. Station 13 stays alive in the shortened product through its
    // single second, so the count is the same for both variants.
    EXPECT_EQ(score.truthAlive, 4);
    EXPECT_EQ(score.found, 4);
    EXPECT_EQ(score.missed, 0);
    EXPECT_EQ(score.wrong, 0);
  }
}

TEST(TankLifeScore, MissedAndWrongStations) {
  const SmallDay day;
  std::vector<T2Tank> records = day.Product(TankLifeVariant::Plain);
  records[10] = T2Tank(10, day.F);                                           // missed
  records[11] = SmallDay::Record(11, day.F, {{day.F + 3601, day.M + 3600}}); // one second short
  records[20] = SmallDay::Record(20, day.F, {{day.F, day.F + 10}});          // not in the array
  records[12] = SmallDay::Record(12, day.F, {{day.F, day.F + 10}});          // alive, truly not
  const TankLifeScore score = ScoreTankLife(records, day.truth, TankLifeVariant::Plain);
  // Stations 13 and 14 still match the truth. A station alive at the wrong seconds counts as wrong
  // and not as missed, as 11 shows.
  EXPECT_EQ(score.found, 2);
  EXPECT_EQ(score.missed, 1);
  EXPECT_EQ(score.wrong, 3);
  EXPECT_EQ(score.missedStations, std::vector<int>{10});
  // The lists are compared in order, so ScoreTankLife has to return the ids ascending.
  EXPECT_EQ(score.wrongStations, (std::vector<int>{11, 12, 20}));

  // The plain variant's product scored as the 120 one is wrong where it matters.
  const TankLifeScore mixed =
      ScoreTankLife(day.Product(TankLifeVariant::Plain), day.truth, TankLifeVariant::Shortened120);
  // Station 10 ends at F + 7200 where the 120 truth ends at F + 7080; the other three differ in
  // the same way, so none is found.
  EXPECT_EQ(mixed.found, 0);
  EXPECT_EQ(mixed.wrong, 4);
}

TEST(TankLifeScore, ComparesAliveSecondsNotPeriodLists) {
  const SmallDay day;
  std::vector<T2Tank> records = day.Product(TankLifeVariant::Plain);
  // The same seconds in two adjacent pieces, plus an empty and a reversed period.
  records[10] = SmallDay::Record(10, day.F,
                                 {{day.F, day.F + 100},
                                  {day.F + 100, day.F + 7200},
                                  {day.F + 50, day.F + 50},
                                  {day.F + 9, day.F + 1}});
  const TankLifeScore score = ScoreTankLife(records, day.truth, TankLifeVariant::Plain);
  // Joined, the 100 s and 7100 s pieces make the 7200 s of the truth; the periods of zero and
  // negative length add nothing.
  EXPECT_EQ(score.found, 4);
  EXPECT_EQ(score.wrong, 0);
}

TEST(TankLifeScore, UnreadableFile) {
  const SmallDay day;
  TankLifeScore score;
  std::string error;
  ZaDavudTest::CapturedOutput quiet;
  EXPECT_FALSE(ScoreTankLifeFile("/nonexistent/TankLife.root", day.truth, TankLifeVariant::Plain,
                                 score, error));
  EXPECT_NE(error.find("/nonexistent/TankLife.root"), std::string::npos);
}
