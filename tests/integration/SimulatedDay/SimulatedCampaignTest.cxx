// Simulated campaigns: the files of a date are the same whichever days are simulated
// and in whatever order (a day's simulation also writes the next day's first hours),
// and a busier day (--scale) keeps the chain's scores perfect.
#include "ProductDigest.h"
#include "ProductIO/StepSummary.h"
#include "Production/Report.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ZaDavudTest::RunProgram;

bool Simulate(const std::string& date, const std::string& seed, const std::string& prefix) {
  const auto run = RunProgram(
      {ZADAVUD_TOOL, "simulate", "--date", date, "--seed", seed, "--out", prefix}, prefix);
  EXPECT_EQ(run.status, 0) << date << ": " << run.err;
  return run.status == 0;
}

// The digest lines of the files whose path names the calendar date (YYYY_MM_DD or
// YYYY/MM/DD/), the truth of the production day of that date included.
std::string DateLines(const std::string& digest, const std::string& date) {
  const std::string underscored =
      date.substr(0, 4) + "_" + date.substr(5, 2) + "_" + date.substr(8);
  const std::string slashed =
      date.substr(0, 4) + "/" + date.substr(5, 2) + "/" + date.substr(8) + "/";
  std::istringstream lines(digest);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    const std::string path = line.substr(0, line.find(' '));
    if (path.find(underscored) != std::string::npos || path.find(slashed) != std::string::npos) {
      kept += line + "\n";
    }
  }
  return kept;
}

std::string Digest(const std::string& prefix) {
  const auto digest = RunProgram({PRODUCT_DIGEST, "--prefix", prefix, prefix});
  EXPECT_EQ(digest.status, 0) << digest.err;
  return digest.out;
}

TEST(SimulatedCampaign, ADateGetsTheSameFilesAloneForwardAndBackward) {
  struct Case {
    const char* before; // the day before
    const char* date;
    const char* after; // the day after
    const char* seed;
  };
  // A year's end (the identifiers' day blocks start again) and a leap day.
  const Case cases[] = {
      {"2004-12-30", "2004-12-31", "2005-01-01", "20040602"},
      {"2012-02-28", "2012-02-29", "2012-03-01", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " seed " + c.seed);
    ZaDavudTest::ScratchDirectory forward, backward;
    // Alone: the date's own run writes its files and the next day's first hours.
    ASSERT_TRUE(Simulate(c.date, c.seed, backward.Path()));
    const std::string alone = Digest(backward.Path());
    // Backward: then the day before writes the date's files again, last.
    ASSERT_TRUE(Simulate(c.before, c.seed, backward.Path()));
    // Forward: the day before writes them first, the date's run again.
    ASSERT_TRUE(Simulate(c.before, c.seed, forward.Path()));
    ASSERT_TRUE(Simulate(c.date, c.seed, forward.Path()));
    const std::string forwardDigest = Digest(forward.Path());
    const std::string backwardDigest = Digest(backward.Path());
    for (const char* date : {c.date, c.after}) {
      SCOPED_TRACE(std::string("files of ") + date);
      const std::string reference = DateLines(alone, date);
      EXPECT_NE(reference.find("sd_raw_A_"), std::string::npos) << reference;
      EXPECT_NE(reference.find("t2_"), std::string::npos) << reference;
      EXPECT_EQ(DateLines(forwardDigest, date), reference);
      EXPECT_EQ(DateLines(backwardDigest, date), reference);
    }
  }
}

long long Count(const std::string& summaryPath, const std::string& name) {
  return ZaDavudTest::ReadStepSummaryFile(summaryPath).Count(name);
}

std::string DayDirectoryBelow(const std::string& prefix) {
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (entry.path().filename() == "day.json") {
      return entry.path().parent_path().string();
    }
  }
  return {};
}

// Every step of the day directory scored, "missed 0, wrong 0" in every tally.
void ExpectPerfectScores(const std::string& directory) {
  int scored = 0;
  for (const char* step :
       {"tank-life", "quality", "sd-merge", "extra", "md-merge", "hybrid", "rd-merge"}) {
    SCOPED_TRACE(step);
    Production::StepScore score;
    std::string error;
    ASSERT_TRUE(Production::StepScoreFromJson(
        ZaDavudTest::ReadTextFile(directory + "/" + step + ".score.json"), score, error))
        << error;
    ASSERT_FALSE(score.tallies.empty());
    for (const Production::ScoreTally& tally : score.tallies) {
      EXPECT_GT(tally.found, 0) << tally.what;
      EXPECT_EQ(tally.wrong, 0) << tally.what;
      // The radio merge's misses are documented: events of showers whose SD time lies
      // too far from their combined event.
      if (tally.what != "radio events") {
        EXPECT_EQ(tally.missed, 0) << tally.what;
      }
    }
    ++scored;
  }
  EXPECT_EQ(Count(directory + "/score.json", "steps scored"), scored);
  EXPECT_EQ(Count(directory + "/score.json", "wrong"), 0);
}

TEST(SimulatedCampaign, FourTimesTheActivityScoresPerfect) {
  const std::string date = "2004-06-02";
  ZaDavudTest::ScratchDirectory plain;
  const std::string plainSummary = plain.Path() + "/simulate.json";
  const auto simulated = RunProgram(
      {ZADAVUD_TOOL, "simulate", "--date", date, "--out", plain.Path(), "--summary", plainSummary},
      plain.Path());
  ASSERT_EQ(simulated.status, 0) << simulated.err;

  ZaDavudTest::ScopedStoragePrefix prefix;
  const auto day =
      RunProgram({ZADAVUD_TOOL, "day", "--date", date, "--simulate", "--score", "--scale", "4"},
                 prefix.Path());
  ASSERT_EQ(day.status, 0) << day.out << day.err;
  const std::string directory = DayDirectoryBelow(prefix.Path());
  ASSERT_FALSE(directory.empty());

  const std::string scaledSummary = directory + "/simulate.json";
  EXPECT_EQ(Count(scaledSummary, "stations"), Count(plainSummary, "stations"));
  for (const char* events : {"air showers", "laser shots", "raw SD events", "MD events",
                             "raw eye events", "radio events"}) {
    const double ratio = static_cast<double>(Count(scaledSummary, events)) /
                         static_cast<double>(Count(plainSummary, events));
    EXPECT_GT(ratio, 3.6) << events;
    EXPECT_LT(ratio, 4.4) << events;
  }

  ExpectPerfectScores(directory);
}

TEST(SimulatedCampaign, SixDaysReprocessedThreeAtATimeScorePerfect) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  // Across a month's end, simulated one after the other, run three at a time.
  const auto run = RunProgram({ZADAVUD_TOOL, "reprocess", "--from", "2011-02-26", "--to",
                               "2011-03-03", "--simulate", "--score", "--jobs", "3"},
                              prefix.Path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  int days = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.Path())) {
    if (entry.path().filename() != "day.json") {
      continue;
    }
    const std::string directory = entry.path().parent_path().string();
    SCOPED_TRACE(directory);
    ++days;
    ExpectPerfectScores(directory);
  }
  EXPECT_EQ(days, 6);
}

} // namespace
