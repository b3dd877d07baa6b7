// End to end on simulated days: simulate into a scratch storage prefix, build both
// tank-life products with the day's step, score them against the ground truth read
// back from its file; the step's counts are those of the truth.
#include "Simulation/DayCatalogue.h"
#include "Simulation/GroundTruth.h"
#include "Simulation/T2Writer.h"
#include "Simulation/TankLifeScore.h"

#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavudTest/CaseNames.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ZaDavud::Simulation;

namespace {

// Each parameter pairs a day with the storage tree to use, true for the computing-centre one. The
// test body writes simulated T2 files and a truth file below a scratch prefix, runs the step in
// this process, then holds its summary, its two product files and the truth against one another.
class TankLifeDay : public ::testing::TestWithParam<std::tuple<CalendarDay, bool>> {};

// Joins the date as one number with the tree, so 2004-06-02 gives "d20040602_local" or
// "d20040602_centre". GoogleTest wants unique names of letters, digits and underscores, hence no
// dashes.
std::string DayName(const ::testing::TestParamInfo<std::tuple<CalendarDay, bool>>& info) {
  const CalendarDay d = std::get<0>(info.param);
  return "d" + std::to_string(d.year * 10000 + d.month * 100 + d.day) +
         (std::get<1>(info.param) ? "_centre" : "_local");
}

} // namespace

TEST_P(TankLifeDay, EveryStationFoundNothingMissedOrWrong) {
  const auto [day, centre] = GetParam();
  // Must come before the writers and the step: WriteT2Files and the request are given no
  // directory, and the layout is read from the environment.
  ZaDavudTest::ScopedStoragePrefix prefix;

  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue(day, 20040602, catalogue));
  std::vector<T2FileSummary> files;
  std::string error, truthPath;
  ASSERT_TRUE(WriteT2Files(catalogue, centre, files, error)) << error;
  ASSERT_TRUE(WriteStationTruth(catalogue, prefix.Path(), truthPath, error)) << error;
  DayCatalogue truth;
  ASSERT_TRUE(ReadStationTruth(truthPath, truth, error)) << error;

  ZaDavud::TankLifeRequest request;
  request.day = day;
  // The same flag as for WriteT2Files, so that the step reads the tree just filled.
  request.storage.centre = centre;
  ZaDavud::TankLifeSummary summary;
  std::string out;
  {
    // The text is copied to the outer string because the capture ends with this block.
    ZaDavudTest::CapturedOutput captured;
    ASSERT_TRUE(ZaDavud::BuildTankLifeDay(request, summary)) << summary.error;
    out = captured.Stdout();
  }
  EXPECT_EQ(out.find("serious problem"), std::string::npos);
  EXPECT_EQ(out.find("missing"), std::string::npos) << out;

  // Both arrays run parallel to summary.files and the first two summary.products: plain first,
  // then 120.
  const char* counts[] = {"stations alive", "stations alive 120"};
  const char* roles[] = {"tank life", "tank life 120"};
  for (int i = 0; i < 2; ++i) {
    const ZaDavud::TankLifeProductSummary& built = summary.files[i];
    SCOPED_TRACE(built.name);
    ASSERT_EQ(built.status, ZaDavud::ProductStatus::Written);
    const std::string product = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
        {day.year, day.month, day.day}, {false, centre}, built.variant);
    EXPECT_EQ(built.path, product);
    EXPECT_EQ(summary.products.at(i).role, roles[i]);
    EXPECT_EQ(summary.products.at(i).path,
              std::filesystem::path(product).lexically_normal().string());

    TankLifeScore score;
    ASSERT_TRUE(ScoreTankLifeFile(product, truth, built.variant, score, error)) << error;
    // Without this floor an empty truth would pass, as 0 found equals 0 alive.
    EXPECT_GT(score.truthAlive, 1400);
    EXPECT_EQ(score.found, score.truthAlive);
    EXPECT_EQ(score.missed, 0);
    EXPECT_EQ(score.wrong, 0);
    EXPECT_EQ(summary.Count(counts[i]), score.truthAlive);
    EXPECT_EQ(built.stationsAlive, score.truthAlive);
  }
}

// A pair listed twice would give two cases the same name.
INSTANTIATE_TEST_SUITE_P(
    Days, TankLifeDay,
    ::testing::Values(std::tuple{CalendarDay{2004, 6, 2}, false},   // the demo day
                      std::tuple{CalendarDay{2004, 6, 2}, true},    // computing-centre tree
                      std::tuple{CalendarDay{2004, 6, 30}, false},  // month end
                      std::tuple{CalendarDay{2004, 2, 28}, false},  // into a leap day
                      std::tuple{CalendarDay{2005, 12, 31}, false}, // leap second, year end
                      std::tuple{CalendarDay{2019, 3, 10}, false}),
    DayName);
