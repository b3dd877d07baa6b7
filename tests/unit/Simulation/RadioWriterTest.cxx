/*
 * Writes a simulated day of radio data, runs the radio merge on it and scores the merged output
 * against the truth file. The counts per kind of truth event predict what the merge summary and
 * the score must say, so each step is checked against the one before. A separate test covers truth
 * files that cannot be read.
 */
#include "Simulation/RadioWriter.h"

#include "ZaDavud/RdTools.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace ZaDavud::Simulation;

// One simulated day's radio files, merged by the radio merge and scored.
class RadioWriterTest : public ::testing::Test {
protected:
  // fSaved takes the old working directory before the body moves into the prefix. The destructor
  // body moves back before the members are destroyed, so the process has left the prefix by then.
  RadioWriterTest() : fSaved(fs::current_path()) { fs::current_path(fPrefix.Path()); }
  ~RadioWriterTest() override { fs::current_path(fSaved); }
  ZaDavudTest::ScopedStoragePrefix fPrefix;
  fs::path fSaved;
};

TEST_F(RadioWriterTest, TheMergeFindsTheTruthsCoincidences) {
  const CalendarDay date{2004, 6, 2};
  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue(date, 7, catalogue));
  RadioDay day;
  std::string error;
  ASSERT_TRUE(WriteRadioFiles(catalogue, fPrefix.Path(), day, error)) << error;
  // rfind with position 0 tests whether the path starts with this text.
  EXPECT_EQ(day.radioFile.rfind(fPrefix.Path() + "/Raid/data/Rd/Raw/2004/06/", 0), 0u);
  EXPECT_TRUE(fs::exists(day.stationFile));
  std::map<std::string, int> kinds;
  for (const RadioTruthEvent& event : day.events) {
    ++kinds[event.kind];
  }
  // The merge below must account for all of these: 2000 self-triggered plus 50 unmatched make
  // 2050.
  EXPECT_EQ(kinds["noise"], 2050);
  EXPECT_GT(kinds["sd"], 0);
  EXPECT_GT(kinds["pair"], 0);
  // Looking up a kind that never occurred gives 0, so the sum holds without one of them.
  EXPECT_EQ(kinds["sd"] + kinds["fd"], day.combinedEvents);

  ZaDavud::RdMergeRequest request;
  request.day = {2004, 6, 2};
  request.radioFile = day.radioFile;
  request.combinedFile = day.combinedFile;
  ZaDavud::RdMergeSummary summary;
  {
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::MergeRadioDay(request, summary)) << summary.error;
  }
  EXPECT_EQ(summary.selfTriggered, 2000);
  EXPECT_EQ(summary.joins, kinds["pair"]);
  EXPECT_EQ(summary.unmatched, 50);
  RadioScore score;
  ASSERT_TRUE(ScoreRadioMerge(day.truthFile, summary.outputPath, score, error)) << error;
  EXPECT_EQ(score.truthCoincident, kinds["sd"] + kinds["fd"]);
  EXPECT_EQ(score.found, score.truthCoincident);
  EXPECT_EQ(score.missed, 0);
  EXPECT_EQ(score.wrong, 0);
  EXPECT_EQ(score.truthPairs, kinds["pair"]);
}

TEST(RadioScore, UnreadableInputsAreReported) {
  ZaDavudTest::ScratchDirectory scratch;
  RadioScore score;
  std::string error;
  EXPECT_FALSE(
      ScoreRadioMerge(scratch.Path() + "/radio.txt", scratch.Path() + "/m.root", score, error));
  // The truth file does not exist, and the error must name it. The malformed one further down must
  // add the line number.
  EXPECT_NE(error.find("radio.txt"), std::string::npos);
  ZaDavudTest::WriteTextFile(scratch.Path() + "/bad.txt", "radio 1 2\n");
  EXPECT_FALSE(
      ScoreRadioMerge(scratch.Path() + "/bad.txt", scratch.Path() + "/m.root", score, error));
  EXPECT_NE(error.find("bad.txt:1"), std::string::npos);
}

} // namespace
