// The one score type and the one truth reader: the hybrid pairs scored on a small
// hand-made day, and every truth file read named in its failure.
#include "Simulation/Score.h"

#include "Simulation/GroundTruth.h"

#include "ZaDavud/ZaDavud.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace ZaDavud::Simulation;

namespace {

FdT3 Trigger(unsigned eye, unsigned run, unsigned event, int hybrid) {
  FdT3 trigger;
  trigger.fEye = eye;
  trigger.fRun = run;
  trigger.fEvt = event;
  trigger.fHybridIndex = hybrid;
  return trigger;
}

HdT3 Record(int sd) {
  HdT3 record;
  record.fSdIndex = sd;
  return record;
}

} // namespace

// Two showers with SD records (raw events 10 and 11), one without (seen by eye 3
// only), a merged record of nothing known.  Shower 0 is seen by eyes 1 and 2,
// shower 1 by eye 1.
TEST(Score, HybridPairsFoundMissedWrong) {
  SdRawDay raw;
  raw.events.resize(3);
  raw.events[0].eventId = 10;
  raw.events[0].index = 0;
  raw.events[1].eventId = 11;
  raw.events[1].index = 1;
  raw.events[2].eventId = 12;
  raw.events[2].kind = SdRawKind::Corrupted; // no source: -1
  const FdTruthSources sources = {{{1, 100, 1}, {"shower", 0}},
                                  {{2, 200, 1}, {"shower", 0}},
                                  {{1, 100, 2}, {"shower", 1}},
                                  {{3, 300, 1}, {"shower", 5}}};
  const std::vector<std::vector<std::uint32_t>> sdIds = {{10}, {77, 11}, {12, 99}};
  const std::vector<HdT3> hd = {Record(0), Record(1), Record(-1)};
  const std::vector<FdT3> fd = {
      Trigger(1, 100, 1, 0),  // shower 0, eye 1: in shower 0's record, found
      Trigger(2, 200, 1, 1),  // shower 0, eye 2: in shower 1's record, wrong
      Trigger(2, 200, 1, 1),  // delivered twice: wrong once
      Trigger(1, 100, 2, -1), // shower 1, eye 1: in no record, missed
      Trigger(3, 300, 1, 2),  // shower 5 has no SD record: no pair; an FD-only record
      Trigger(4, 400, 1, 7),  // a hybrid index beyond the list: no record
  };
  const Score score = ScoreHybridPairs(raw, sources, sdIds, fd, hd);
  EXPECT_EQ(score.truth, 3);
  EXPECT_EQ(score.found, 1);
  EXPECT_EQ(score.missed, 2);
  EXPECT_EQ(score.wrong, 1);
}

TEST(Score, EveryTruthReadNamesItsFile) {
  ZaDavudTest::ScratchDirectory dir;
  const TruthReader reader(dir.Path(), {2004, 6, 2});
  DayCatalogue catalogue;
  SdRawDay raw;
  FdTruthSources sources;
  MonitoringTruth monitoring;
  MdDay md;
  const struct {
    TruthFile file;
    std::function<bool(std::string&)> read;
  } cases[] = {
      {TruthFile::Stations, [&](std::string& e) { return reader.ReadStations(catalogue, e); }},
      {TruthFile::Showers, [&](std::string& e) { return reader.ReadShowers(catalogue, e); }},
      {TruthFile::SdRaw, [&](std::string& e) { return reader.ReadSdRaw(raw, e); }},
      {TruthFile::Fd, [&](std::string& e) { return reader.ReadFdSources(sources, e); }},
      {TruthFile::Monitoring, [&](std::string& e) { return reader.ReadMonitoring(monitoring, e); }},
      {TruthFile::Md, [&](std::string& e) { return reader.ReadMd(md, e); }},
  };
  for (const auto& c : cases) {
    const std::string path = reader.PathOf(c.file);
    EXPECT_EQ(path.rfind(dir.Path() + "/truth/2004_06_02/", 0), 0u) << path;
    std::string error;
    EXPECT_FALSE(c.read(error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

// A station truth of another day is no truth of this one.
TEST(Score, StationTruthOfAnotherDayIsRefused) {
  ZaDavudTest::ScratchDirectory dir;
  DayCatalogue catalogue;
  ASSERT_TRUE(BuildDayCatalogue({2004, 6, 3}, 1, catalogue));
  std::string path, error;
  ASSERT_TRUE(WriteStationTruth(catalogue, dir.Path(), path, error)) << error;
  const std::string wanted = dir.Path() + "/truth/2004_06_02/stations.txt";
  std::filesystem::create_directories(dir.Path() + "/truth/2004_06_02");
  std::filesystem::copy_file(path, wanted);
  DayCatalogue read;
  EXPECT_FALSE(TruthReader(dir.Path(), {2004, 6, 2}).ReadStations(read, error));
  EXPECT_NE(error.find(wanted + " is of 2004-06-03"), std::string::npos) << error;
  EXPECT_TRUE(TruthReader(dir.Path(), {2004, 6, 3}).ReadStations(read, error)) << error;
}
