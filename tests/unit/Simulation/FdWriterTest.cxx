/*
 * Writes one simulated day's eye-event files and reads them back through the FdTools functions,
 * comparing the result with the catalogue that produced them. The suite setup does the writing and
 * listing once, and the tests share its catalogue, summary, file list and trigger list. They check
 * that the list is complete, that laser shots can be tagged, and that split or repeated records
 * can be joined again. Tests that load events release the shared event cache when they are done.
 */
#include "Simulation/FdWriter.h"
#include "Simulation/DayCatalogue.h"

#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/TEyeEvent.h"
#include "ZaDavud/FdTools.h"
#include "ZaDavud/FixEye.h"
#include "ZaDavud/TimeTagger.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace {

using namespace ZaDavud::Simulation;

const CalendarDay kDay{2004, 6, 2};
const char* const kSdmName = "sdm_2004_06_02_12h00.root";

// The simulated day's eye-event files, written once for the whole suite.
class FdWriterTest : public ::testing::Test {
protected:
  // The storage prefix has to exist before the files are written, and the files before they are
  // listed. A failed ASSERT returns from here early and leaves the later pointers null.
  static void SetUpTestSuite() {
    fPrefix = new ZaDavudTest::ScopedStoragePrefix;
    fCatalogue = new DayCatalogue;
    ASSERT_TRUE(BuildDayCatalogue(kDay, 20040602, *fCatalogue));
    std::string error;
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(WriteFdFiles(*fCatalogue, fPrefix->Path(), fSummary, error)) << error;
    fFiles = new std::vector<std::string>;
    fFd = new std::vector<FdT3>;
    FdToolsBuildFdFileList(kSdmName, *fFiles, false, false);
    FdToolsBuildFdT3List(*fFiles, *fFd);
  }
  // The event cache is released before the lists go, and the prefix is deleted last because the
  // written files lie under it.
  static void TearDownTestSuite() {
    FdToolsReleaseEyeEventCache();
    delete fFd;
    delete fFiles;
    delete fCatalogue;
    delete fPrefix;
  }

  static ZaDavudTest::ScopedStoragePrefix* fPrefix;
  static DayCatalogue* fCatalogue;
  static FdWriteSummary fSummary;
  static std::vector<std::string>* fFiles;
  static std::vector<FdT3>* fFd;
};

ZaDavudTest::ScopedStoragePrefix* FdWriterTest::fPrefix = nullptr;
DayCatalogue* FdWriterTest::fCatalogue = nullptr;
FdWriteSummary FdWriterTest::fSummary;
std::vector<std::string>* FdWriterTest::fFiles = nullptr;
std::vector<FdT3>* FdWriterTest::fFd = nullptr;

using TriggerKey = std::tuple<unsigned int, unsigned int, std::uint32_t, std::uint32_t>;

TEST_F(FdWriterTest, EveryEyeTriggerOfTheDayIsInTheFdList) {
  ASSERT_FALSE(fSummary.rawFiles.empty());
  EXPECT_EQ(fFiles->size(), fSummary.rawFiles.size());
  std::vector<std::string> filtered;
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, filtered, false, false),
            static_cast<int>(fSummary.filteredFiles.size()));
  EXPECT_GT(fSummary.laserEvents, 0u);
  EXPECT_GT(fSummary.twice + fSummary.pieces, 0u);
  EXPECT_EQ(fFd->size(),
            fSummary.showerEvents + fSummary.laserEvents + fSummary.twice + fSummary.pieces);

  // The set keeps each key once, so extra records with the same eye, T3 and time collapse into
  // one. That is why its size is compared with the number of true triggers, not with the length of
  // the list.
  std::set<TriggerKey> listed;
  for (const FdT3& t : *fFd) {
    listed.insert({t.fEye, t.fT3, t.fSec, t.fNano});
  }
  // The day runs from noon to noon, with the end excluded: a trigger exactly 86400 seconds after
  // noon belongs to the next day and must not be expected.
  const std::uint32_t noon = MidnightGps(kDay) + 12 * 3600;
  size_t expected = 0;
  const auto check = [&](const EyeTrigger& t) {
    if (t.second >= noon && t.second < noon + 86400) {
      ++expected;
      EXPECT_EQ(listed.count({t.eye, t.t3, t.second, t.nanosecond}), 1u)
          << "eye " << t.eye << " T3 " << t.t3 << " at " << t.second;
    }
  };
  for (const AirShower& shower : fCatalogue->showers) {
    for (const EyeTrigger& t : shower.eyes) {
      check(t);
    }
  }
  for (const LaserShot& shot : fCatalogue->laserShots) {
    check(shot.trigger);
  }
  EXPECT_EQ(listed.size(), expected);
}

TEST_F(FdWriterTest, LaserShotsAreTaggedWithinTheirJitter) {
  struct Case {
    unsigned int tolerance;
    bool allFound;
  };
  // The wide tolerance must find every shot and the narrow one must lose some, which shows that
  // the jitter really reaches beyond 2. Neither may tag a wrong event.
  for (const Case& c : {Case{10, true}, Case{2, false}}) {
    ZaDavudTest::CapturedOutput quiet;
    TimeTagger tagger(0, 0, kLaserTagOffsetUs, kLaserTagRate, c.tolerance, 80000000);
    std::vector<FdTag> tags;
    for (FdT3& t : *fFd) {
      TEyeEvent* event = FdToolsGetEyeEvent(t, *fFiles);
      ASSERT_NE(event, nullptr);
      if (tagger.IsTaggedEvent(event->GetEventHeader(), nullptr)) {
        tags.push_back({t.fEye, t.fSec, t.fNano});
      }
    }
    FdToolsReleaseEyeEventCache();
    const LaserTagScore score = ScoreLaserTags(*fCatalogue, tags);
    EXPECT_EQ(score.trueShots, fSummary.laserEvents);
    EXPECT_EQ(score.wrong, 0u) << c.tolerance;
    // Compares two booleans, so the narrow case fails if nothing is missed.
    EXPECT_EQ(score.missed == 0, c.allFound) << c.tolerance;
    EXPECT_EQ(score.found + score.missed, score.trueShots);
  }
}

TEST_F(FdWriterTest, PiecesAndSecondCopiesAreRepairedInACombinedEvent) {
  // Groups of FD records of one eye at one time: each a combined event's eye list.
  std::map<std::tuple<unsigned int, std::uint32_t, std::uint32_t>, std::vector<FdT3>> groups;
  for (const FdT3& t : *fFd) {
    groups[{t.fEye, t.fSec, t.fNano}].push_back(t);
  }
  size_t repaired = 0;
  for (auto& [key, triggers] : groups) {
    // A trigger recorded once needs no repair.
    if (triggers.size() < 2) {
      continue;
    }
    ObrixEvent combined;
    for (FdT3& t : triggers) {
      TEyeEvent* event = FdToolsGetEyeEvent(t, *fFiles);
      ASSERT_NE(event, nullptr);
      combined.AddEye(*event);
    }
    ZaDavudTest::CapturedOutput output;
    FixEyeEvent(combined);
    // The records were added as separate eyes, and the fix must leave a single eye that still has
    // mirrors.
    EXPECT_EQ(combined.GetNEyes(), 1u);
    EXPECT_FALSE(WhichMirrors(combined.Eyes()[0]).empty());
    ++repaired;
  }
  FdToolsReleaseEyeEventCache();
  // Groups are counted, not records, so this holds only if each affected trigger has exactly one
  // extra record. Three records of one trigger would add two extras but one group.
  EXPECT_EQ(repaired, fSummary.twice + fSummary.pieces);
}

} // namespace
