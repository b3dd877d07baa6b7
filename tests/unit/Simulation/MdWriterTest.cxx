/*
 * Checks the muon-detector events made from a day catalogue, the files that hold them and the
 * scoring of a merge against their truth. BuildMdEvents fills an event list and a truth list in
 * step, and WriteMdFiles stores both so that they can be read back and compared. The scoring test
 * needs no catalogue: it sets up one event for each outcome by hand and runs the real mismatch
 * report over them.
 */
#include "Simulation/MdWriter.h"

#include "MdEvent/MdEvent.h"
#include "ZaDavud/MdTools.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ZaDavud::Simulation;

namespace {

const CalendarDay kDay{2004, 6, 2};

// The fixed default seed gives every caller the same day, which the comparison with a second build
// relies on.
DayCatalogue Catalogue(std::uint64_t seed = 7) {
  DayCatalogue catalogue;
  EXPECT_TRUE(BuildDayCatalogue(kDay, seed, catalogue));
  return catalogue;
}

TEST(MdWriter, EventsFollowTheShowersWithDuplicatesAndNoise) {
  const DayCatalogue catalogue = Catalogue();
  std::vector<md::Event> events;
  std::vector<MdTruthEvent> truth;
  BuildMdEvents(catalogue, events, truth);
  ASSERT_EQ(events.size(), truth.size());
  ASSERT_FALSE(events.empty());

  std::map<int, std::vector<const MdTruthEvent*>> byShower;
  int noise = 0;
  std::set<std::uint32_t> ids;
  // truth[i] describes events[i], so one index serves both lists.
  for (size_t i = 0; i < truth.size(); ++i) {
    const MdTruthEvent& t = truth[i];
    EXPECT_EQ(events[i].GetTrigger().GetSecond(), t.second);
    EXPECT_EQ(events[i].GetTrigger().GetMicroSecond(), t.microSecond);
    EXPECT_EQ(events[i].GetCycle(), t.cycle);
    // insert() reports false in second when the id was already there.
    EXPECT_TRUE(ids.insert(t.id).second) << "ids are unique";
    EXPECT_LT(t.microSecond, 1000000u);
    // A negative shower index marks noise, which has no shower to look up, so it must be skipped
    // before the lookup below.
    if (t.shower < 0) {
      ++noise;
      continue;
    }
    const AirShower& shower = catalogue.showers.at(static_cast<size_t>(t.shower));
    // A shower with fewer stations than the threshold must yield no event.
    EXPECT_GE(shower.stations.size(), kSdThreshold);
    EXPECT_EQ(t.second, shower.second);
    // The pointers stay valid because truth is not changed after this.
    byShower[t.shower].push_back(&t);
  }
  EXPECT_GT(noise, 0);
  int duplicated = 0;
  for (const auto& [shower, copies] : byShower) {
    ASSERT_LE(copies.size(), 2u);
    if (copies.size() == 2) {
      ++duplicated;
      EXPECT_NE(copies[0]->source, copies[1]->source);
      // The values are unsigned, so they are cast before subtracting: 100 - 150 must give -50 and
      // not wrap round. Both copies carry the shower's second, so the microseconds alone give the
      // whole gap.
      const auto gap =
          static_cast<int>(copies[1]->microSecond) - static_cast<int>(copies[0]->microSecond);
      EXPECT_LT(std::abs(gap), 120) << "duplicates lie within the duplicate window";
    }
  }
  EXPECT_GT(duplicated, 0);
}

TEST(MdWriter, ReproducibleAndTheTruthFileRoundTrips) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  const DayCatalogue catalogue = Catalogue();
  MdDay written;
  std::string error;
  ASSERT_TRUE(WriteMdFiles(catalogue, prefix.Path(), written, error)) << error;
  MdDay read;
  ASSERT_TRUE(ReadMdTruth(MdTruthPath(prefix.Path(), kDay), read, error)) << error;
  ASSERT_EQ(read.events.size(), written.events.size());
  for (size_t i = 0; i < read.events.size(); ++i) {
    EXPECT_EQ(read.events[i].id, written.events[i].id);
    EXPECT_EQ(read.events[i].shower, written.events[i].shower);
  }
  // Events are counted over all files, so one lost or written twice between files would show.
  size_t inFiles = 0;
  for (const std::string& file : written.files) {
    std::vector<md::Event> events;
    ASSERT_TRUE(md::ReadEventFile(file, events)) << file;
    inFiles += events.size();
  }
  EXPECT_EQ(inFiles, written.events.size());

  std::vector<md::Event> again;
  std::vector<MdTruthEvent> truthAgain;
  BuildMdEvents(Catalogue(), again, truthAgain);
  ASSERT_EQ(truthAgain.size(), written.events.size());
  EXPECT_EQ(truthAgain.back().microSecond, written.events.back().microSecond);

  ZaDavudTest::WriteTextFile(prefix.Path() + "/bad.txt", "md 1 2 3\n");
  EXPECT_FALSE(ReadMdTruth(prefix.Path() + "/bad.txt", read, error));
  EXPECT_NE(error.find("bad.txt:1"), std::string::npos);
}

TEST(MdWriter, ScoreCountsMatchedAndUnmatchedByKind) {
  ZaDavudTest::ScratchDirectory scratch;
  MdDay truth;
  // The last field is the shower index: two shower events, then two noise events marked -1. The
  // distinct times keep the matching unambiguous.
  truth.events = {{'1', 1, 1, 100, 10, 0},
                  {'1', 2, 2, 200, 20, 1},
                  {'1', 3, 3, 300, 30, -1},
                  {'1', 4, 4, 400, 40, -1}};
  std::vector<md::Event> merged;
  for (const MdTruthEvent& t : truth.events) {
    md::Event event;
    event.GetTrigger() = md::Trigger(t.second, t.microSecond, "MD-1");
    merged.push_back(event);
  }
  // Its time appears nowhere in the truth, so it must be counted as unknown.
  md::Event stranger;
  stranger.GetTrigger() = md::Trigger(999, 9, "MD-1");
  merged.push_back(stranger);
  const std::string mergedFile = scratch.Path() + "/merged.root";
  ASSERT_TRUE(md::WriteEventFile(mergedFile, merged));
  // Unmatched: the second shower event and the second noise event.
  std::vector<MdmT3> list(4);
  for (size_t i = 0; i < 4; ++i) {
    list[i].SetSecond(truth.events[i].second);
    list[i].SetMicroSecond(truth.events[i].microSecond);
    // Each event gets its own outcome: 0 is a matched shower (found), 1 an unmatched shower
    // (missed), 2 matched noise (wrong) and 3 unmatched noise, which is as it should be.
    list[i].fToMatch = (i == 1 || i == 3) ? 0 : 1;
  }
  const std::string report = scratch.Path() + "/mismatch.txt";
  CheckMdMismatched(list, report, 0);
  MdScore score;
  std::string error;
  ASSERT_TRUE(ScoreMdMerge(truth, mergedFile, report, score, error)) << error;
  EXPECT_EQ(score.found, 1);
  EXPECT_EQ(score.missed, 1);
  EXPECT_EQ(score.wrong, 1);
  EXPECT_EQ(score.noiseUnmatched, 1);
  EXPECT_EQ(score.unknown, 1);
  EXPECT_FALSE(ScoreMdMerge(truth, scratch.Path() + "/none.root", report, score, error));
}

} // namespace
