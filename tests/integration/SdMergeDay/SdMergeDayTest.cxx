// A simulated day merged end to end by the sd-merge step (MergeSdDay): raw SD files
// of two sources, the daily list, duplicate marking, merged events in the daily
// file, the merged-SD list read back with BuildT3List, and the score against the
// truth: every duplicate group found, none wrong, and the eye triggers named as the
// catalogue numbers them.
#include "Simulation/DayCatalogue.h"
#include "Simulation/SdMergeScore.h"
#include "Simulation/SdRawWriter.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/MdTools.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace ZaDavud::Simulation;

namespace {

// The seed goes into the catalogue together with the date, so a failing case can be built again
// from these two values.
struct DayCase {
  CalendarDay date;
  std::uint64_t seed;
};

// How a case shows in the test listing.
void PrintTo(const DayCase& day, std::ostream* out) {
  *out << FormatDay(day.date) << ", seed " << day.seed;
}

class SdMergeDay : public ::testing::TestWithParam<DayCase> {};

// Every (eye, T3 number) pair of the catalogue's eye triggers.
std::set<std::pair<unsigned int, unsigned int>> EyeTriggersOf(const DayCatalogue& catalogue) {
  // A set, because the test looks up the pair of each eye entry in the merged file, and because a
  // pair that occurs twice needs to be known only once.
  std::set<std::pair<unsigned int, unsigned int>> triggers;
  for (const AirShower& shower : catalogue.showers) {
    for (const EyeTrigger& eye : shower.eyes) {
      triggers.insert({eye.eye, eye.t3});
    }
  }
  for (const LaserShot& shot : catalogue.laserShots) {
    triggers.insert({shot.trigger.eye, shot.trigger.t3});
  }
  return triggers;
}

} // namespace

TEST_P(SdMergeDay, EveryDuplicateGroupIsFoundAndNoneIsWrong) {
  const DayCase& day = GetParam();
  ZaDavudTest::ScopedStoragePrefix prefix;
  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue(day.date, day.seed, catalogue));
  SdRawDay raw;
  std::string error;
  ASSERT_TRUE(WriteSdRawFiles(catalogue, prefix.Path(), raw, error)) << error;

  ZaDavud::SdMergeRequest request;
  request.day = day.date;
  request.rawFiles = raw.files;
  request.storage.centre = true;
  ZaDavud::SdMergeSummary summary;
  {
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::MergeSdDay(request, summary)) << summary.error;
  }
  // Three of each in each of the four raw files (two sources, two calendar days).
  EXPECT_EQ(summary.skips.corrupted, 12);
  EXPECT_EQ(summary.skips.strange, 12);
  ASSERT_EQ(summary.outputs.size(), 1u);
  EXPECT_EQ(summary.unreadable, 0);
  EXPECT_EQ(summary.writeFailures, 0);
  EXPECT_TRUE(summary.noOutput.empty());
  ASSERT_EQ(summary.products.size(), 1u);
  EXPECT_EQ(summary.products.front().role, "merged SD");
  EXPECT_TRUE(ProductIO::SameFile(summary.products.front().path, summary.outputs.front()));
  EXPECT_EQ(summary.Count("events written"), summary.written);
  EXPECT_EQ(summary.Count("records in"), summary.recordsIn);

  IoSd merged(summary.outputs.front().c_str(), "r");
  std::vector<SdmT3> records;
  BuildT3List(merged, records, 0);
  ASSERT_EQ(static_cast<int>(records.size()), summary.written);
  const std::uint32_t noon = date2gps(day.date.year, day.date.month, day.date.day, 12, 0, 0);
  const auto eyeTriggers = EyeTriggersOf(catalogue);
  int eyeEntries = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_GE(records[i].fSecond, noon);
    ASSERT_LT(records[i].fSecond, noon + 86400);
    ASSERT_TRUE(i == 0 || !(records[i] < records[i - 1])) << "the daily file is in time order";
    ASSERT_EQ(records[i].fEyes.size(), records[i].fEyeT3Ids.size());
    for (size_t k = 0; k < records[i].fEyes.size(); ++k) {
      ASSERT_TRUE(eyeTriggers.count({records[i].fEyes[k], records[i].fEyeT3Ids[k]}))
          << "eye " << records[i].fEyes[k] << " T3 " << records[i].fEyeT3Ids[k];
      ++eyeEntries;
    }
  }
  EXPECT_GT(eyeEntries, 1000);

  SdMergeScore score;
  ASSERT_TRUE(ScoreSdMergeFile(summary.outputs.front(), raw, day.date, score, error)) << error;
  EXPECT_GT(score.truthGroups, 1000);
  EXPECT_EQ(score.found, score.truthGroups);
  EXPECT_EQ(score.missed, 0);
  EXPECT_EQ(score.wrong, 0);
  EXPECT_EQ(score.wrongEvents, 0);
  EXPECT_EQ(score.lostCopies, 0);
  EXPECT_EQ(score.singlesFound, score.truthSingles);
  EXPECT_EQ(score.mergedEvents, summary.written);
}

// GoogleTest allows only letters, digits and underscores in these names, so 2004-05-02 becomes
// day_2004_05_02. The seed is not part of the name; a second case for the same date would need it
// there, since names must be unique.
INSTANTIATE_TEST_SUITE_P(Days, SdMergeDay,
                         ::testing::Values(DayCase{{2004, 5, 2}, 20040502},
                                           DayCase{{2004, 6, 21}, 7}, DayCase{{2011, 12, 31}, 42}),
                         [](const ::testing::TestParamInfo<DayCase>& test) {
                           std::string name = FormatDay(test.param.date);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return "day_" + name;
                         });
