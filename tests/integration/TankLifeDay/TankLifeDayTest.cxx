// End to end on simulated days: simulate into a scratch storage prefix, build both
// tank-life products, score them against the ground truth read back from its file.
#include "Simulation/DayCatalogue.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/T2Writer.h"
#include "Simulation/TankLifeScore.h"

#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ZaDavud::Simulation;
using ZaDavud::TankLifeVariant;

namespace {

class TankLifeDay : public ::testing::TestWithParam<std::tuple<CalendarDay, bool>> {};

std::string DayName(const ::testing::TestParamInfo<std::tuple<CalendarDay, bool>>& info) {
  const CalendarDay d = std::get<0>(info.param);
  return "d" + std::to_string(d.year * 10000 + d.month * 100 + d.day) +
         (std::get<1>(info.param) ? "_centre" : "_local");
}

} // namespace

TEST_P(TankLifeDay, EveryStationFoundNothingMissedOrWrong) {
  const auto [day, centre] = GetParam();
  ZaDavudTest::ScopedStoragePrefix prefix;

  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue(day, 20040602, catalogue));
  std::vector<T2FileSummary> files;
  std::string error, truthPath;
  ASSERT_TRUE(WriteT2Files(catalogue, centre, files, error)) << error;
  ASSERT_TRUE(WriteStationTruth(catalogue, prefix.Path(), truthPath, error)) << error;
  DayCatalogue truth;
  ASSERT_TRUE(ReadStationTruth(truthPath, truth, error)) << error;

  for (auto variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
    const std::string product =
        ZaDavud::TankLifePath(day.year, day.month, day.day, false, centre, variant);
    std::filesystem::create_directories(std::filesystem::path(product).parent_path());
    ZaDavud::ProductStatus status;
    std::string out;
    {
      ZaDavudTest::CapturedOutput captured;
      status =
          ZaDavud::BuildDailyTankLife(day.year, day.month, day.day, false, centre, false, variant);
      out = captured.Stdout();
    }
    ASSERT_EQ(status, ZaDavud::ProductStatus::Written) << out;
    EXPECT_EQ(out.find("serious problem"), std::string::npos);
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;

    TankLifeScore score;
    ASSERT_TRUE(ScoreTankLifeFile(product, truth, variant, score, error)) << error;
    EXPECT_GT(score.truthAlive, 1400);
    EXPECT_EQ(score.found, score.truthAlive);
    EXPECT_EQ(score.missed, 0);
    EXPECT_EQ(score.wrong, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Days, TankLifeDay,
    ::testing::Values(std::tuple{CalendarDay{2004, 6, 2}, false},   // the demo day
                      std::tuple{CalendarDay{2004, 6, 2}, true},    // computing-centre tree
                      std::tuple{CalendarDay{2004, 6, 30}, false},  // month end
                      std::tuple{CalendarDay{2004, 2, 28}, false},  // into a leap day
                      std::tuple{CalendarDay{2005, 12, 31}, false}, // leap second, year end
                      std::tuple{CalendarDay{2019, 3, 10}, false}),
    DayName);
