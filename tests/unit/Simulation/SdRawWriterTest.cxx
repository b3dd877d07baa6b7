// The raw SD files of a simulated day: reproducible, in agreement with their truth
// and with the catalogue, and every duplicate findable by time or trigger link.
#include "Simulation/SdRawWriter.h"
#include "Simulation/DayCatalogue.h"
#include "Simulation/SdMergeScore.h"

#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace ZaDavud::Simulation;

namespace {

// Early enough that the Bruxen laser still goes by the Arvel laser's name, which the trigger test
// relies on.
const CalendarDay kDemoDay{2004, 5, 2};

const DayCatalogue& Catalogue(CalendarDay day = kDemoDay) {
  // One catalogue per day, built at first use. An empty station list marks a day not built yet.
  // References handed out earlier stay valid when another day is added, because std::map doesn't
  // move its elements.
  static std::map<std::string, DayCatalogue> built;
  DayCatalogue& catalogue = built[FormatDay(day)];
  if (catalogue.stations.empty()) {
    EXPECT_TRUE(BuildDayCatalogue(day, 20040502, catalogue));
  }
  return catalogue;
}

// Offset-corrected T3 time of a stored event, in microseconds.
double CorrectedTime(IoSdEvent& event) {
  // Seconds near 8e8 times 1e6 give about 8e14, well below 2^53 (about 9e15), so a double still
  // holds whole microseconds exactly.
  return static_cast<double>(event.fTrigger.fSecond) * 1e6 + event.fTrigger.fMicroSecond +
         GetOffset(event);
}

} // namespace

TEST(SdRawWriter, FilesAgreeWithTheTruthAndAreReproducible) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  SdRawDay day;
  std::string error;
  ASSERT_TRUE(WriteSdRawFiles(Catalogue(), prefix.Path(), day, error)) << error;
  // Two sources times two calendar days, all files of source A before those of source B.
  ASSERT_EQ(day.files.size(), 4u);
  EXPECT_EQ(day.files[0], prefix.Under("/Raid/data/Sd/Raw/2004/05/sd_raw_A_2004_05_02.root"));
  EXPECT_EQ(day.files[3], prefix.Under("/Raid/data/Sd/Raw/2004/05/sd_raw_B_2004_05_03.root"));

  SdRawDay read;
  ASSERT_TRUE(ReadSdRawTruth(SdRawTruthPath(prefix.Path(), kDemoDay), read, error)) << error;
  EXPECT_EQ(read.files, day.files);
  ASSERT_EQ(read.events.size(), day.events.size());

  // The four files are read as one chain in the order the writer listed them, so the entry number
  // e is also the index into the truth.
  IoSd input(day.files);
  ASSERT_EQ(input.LastEvent(), static_cast<int>(read.events.size()));
  std::set<std::uint32_t> ids;
  for (int e = input.FirstEvent(); e < input.LastEvent(); e = input.NextEvent()) {
    const IoSdEvent event(e, "");
    const SdRawEvent& truth = read.events[e];
    ASSERT_EQ(event.fEventId, truth.eventId);
    ASSERT_EQ(event.fTrigger.fTrigId, truth.trigId);
    ASSERT_EQ(event.fTrigger.fRefTrigId, truth.refTrigId);
    ASSERT_EQ(event.fTrigger.fSecond, truth.second);
    ASSERT_EQ(event.fTrigger.fMicroSecond, truth.microSecond);
    ASSERT_EQ(event.fTrigger.fTriggerName, truth.triggerName);
    ASSERT_EQ(event.fStations.size(), truth.nStations);
    ASSERT_TRUE(ids.insert(event.fEventId).second) << "event ids are unique over both sources";
  }

  std::vector<IoSdEvent> events;
  std::vector<SdRawEvent> again;
  // Built again from the catalogue alone, without files, and compared with the truth read back
  // from disk.
  BuildSdRawEvents(Catalogue(), events, again);
  ASSERT_EQ(again.size(), read.events.size());
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_EQ(again[i].eventId, read.events[i].eventId);
    ASSERT_EQ(again[i].microSecond, read.events[i].microSecond);
  }
}

TEST(SdRawWriter, TriggersFollowTheCatalogue) {
  std::vector<IoSdEvent> events;
  std::vector<SdRawEvent> truth;
  const DayCatalogue& catalogue = Catalogue();
  BuildSdRawEvents(catalogue, events, truth);
  std::map<SdRawKind, int> kinds;
  std::set<char> sourcesOfCopies;
  for (size_t i = 0; i < truth.size(); ++i) {
    ++kinds[truth[i].kind];
    // Events and truth are parallel lists: entry i of one describes entry i of the other.
    const IoSdT3Trigger& trigger = events[i].fTrigger;
    if (truth[i].kind == SdRawKind::Shower) {
      const AirShower& shower = catalogue.showers[truth[i].index];
      ASSERT_EQ(trigger.fSecond, shower.second);
      if (trigger.fTriggerName != "SD") {
        // An eye trigger names one of the shower's eyes with its T3 number.
        bool named = false;
        for (const EyeTrigger& eye : shower.eyes) {
          char number[8];
          // The number is padded to four digits, so T3 42 is looked for as (0042). Eight
          // characters hold up to five digits with both brackets and the closing null; snprintf
          // would cut a longer one short.
          std::snprintf(number, sizeof number, "(%04u)", eye.t3);
          // Eye and number must fit the same eye of the shower; a number belonging to another of
          // its eyes doesn't count.
          named = named || (trigger.EyeId() == eye.eye &&
                            trigger.fTriggerName.find(number) != std::string::npos);
        }
        ASSERT_TRUE(named) << trigger.fTriggerName;
      }
    } else if (truth[i].kind == SdRawKind::Laser) {
      const EyeTrigger& shot = catalogue.laserShots[truth[i].index].trigger;
      ASSERT_NE(trigger.fTriggerName.find("Laser"), std::string::npos);
      // Early data: the Bruxen laser speaks under the Arvel laser's name, value -1.
      const bool renamed = shot.eye == 2;
      // A shot of eye 2 must appear under eye 1, any other under its own eye. The negative value
      // is then the only sign that tells a renamed shot from a real one of eye 1.
      ASSERT_EQ(trigger.EyeId(), renamed ? 1u : shot.eye);
      ASSERT_EQ(trigger.fValue < 0, renamed);
    } else if (truth[i].kind == SdRawKind::Corrupted) {
      ASSERT_EQ(trigger.fSecond, 0u);
    }
  }
  // Three of each in each of the four files (two sources, two calendar days).
  EXPECT_EQ(kinds[SdRawKind::Corrupted], 12);
  EXPECT_EQ(kinds[SdRawKind::Strange], 12);
  EXPECT_GT(kinds[SdRawKind::Laser], 3000);
}

TEST(SdRawWriter, LaterDaysKeepTheirLaserNames) {
  std::vector<IoSdEvent> events;
  std::vector<SdRawEvent> truth;
  BuildSdRawEvents(Catalogue(CalendarDay{2004, 7, 1}), events, truth);
  for (const IoSdEvent& event : events) {
    if (event.fTrigger.fTriggerName.find("Laser") != std::string::npos) {
      // A positive value on every laser trigger means that none carries the -1 of a renamed shot.
      ASSERT_GT(event.fTrigger.fValue, 0) << event.fTrigger.fTriggerName;
    }
  }
}

TEST(SdRawWriter, EveryDuplicateIsCloseInCorrectedTimeOrLinked) {
  std::vector<IoSdEvent> events;
  std::vector<SdRawEvent> truth;
  BuildSdRawEvents(Catalogue(), events, truth);
  std::map<std::pair<int, int>, std::vector<size_t>> copies;
  for (size_t i = 0; i < truth.size(); ++i) {
    // Events with a negative index have no source in the catalogue. Grouped by kind, they would
    // pass for copies of each other.
    if (truth[i].index >= 0) {
      copies[{static_cast<int>(truth[i].kind), truth[i].index}].push_back(i);
    }
  }
  int sourceBoth = 0;
  int linked = 0;
  for (const auto& [key, members] : copies) {
    std::set<char> sources;
    for (size_t i : members) {
      sources.insert(truth[i].source);
      const double t = CorrectedTime(events[i]);
      // An event without copies has nothing to be joined to and passes at once.
      bool joined = members.size() == 1;
      for (size_t j : members) {
        if (j == i) {
          continue;
        }
        const double difference = std::fabs(t - CorrectedTime(events[j]));
        ASSERT_LT(difference, 500) << "copies lie within one neighbourhood";
        // The link runs from copy i to a copy j of source A whose trigger id it refers to.
        const bool link = truth[i].refTrigId == truth[j].trigId && truth[j].source == 'A';
        // One near or linked partner is enough. With copies at 0, 100 and 200 microseconds, the
        // outer two are 200 apart, but each is within 120 of the middle one. A lone pair 300 apart
        // needs a link, in either direction.
        joined = joined || difference < 120 || link || truth[j].refTrigId == truth[i].trigId;
        // Counted only from the side that holds the reference, although the loops visit each pair
        // twice.
        linked += link;
      }
      ASSERT_TRUE(joined) << "raw event " << truth[i].eventId;
    }
    sourceBoth += sources.size() == 2;
  }
  EXPECT_GT(sourceBoth, 1000);
  EXPECT_GT(linked, 300);
}

TEST(SdMergeScore, FoundMissedAndWrongGroups) {
  ZaDavudTest::ScratchDirectory scratch;
  // Lies 100 s after noon despite its name; the later showers and the laser shot follow in steps
  // of 10 s.
  const unsigned int noon = date2gps(2004, 5, 2, 12, 0, 0) + 100;
  const CalendarDay date{2004, 5, 2};
  auto Raw = [](std::uint32_t id, SdRawKind kind, int index, std::uint32_t second) {
    SdRawEvent event;
    event.eventId = id;
    event.kind = kind;
    event.index = index;
    event.second = second;
    return event;
  };
  SdRawDay truth;
  // Three sources have two copies each (showers 0 and 1, laser 1) and two have one (showers 2 and
  // 3). Index 1 occurs as a shower and as a laser, so a source is known only by kind and index
  // together.
  truth.events = {Raw(1, SdRawKind::Shower, 0, noon),      Raw(2, SdRawKind::Shower, 0, noon),
                  Raw(3, SdRawKind::Shower, 1, noon + 10), Raw(4, SdRawKind::Shower, 1, noon + 10),
                  Raw(5, SdRawKind::Laser, 1, noon + 20),  Raw(6, SdRawKind::Laser, 1, noon + 20),
                  Raw(7, SdRawKind::Shower, 2, noon + 30), Raw(8, SdRawKind::Shower, 3, noon + 40)};
  // Shower 0 found; shower 1 split (missed); laser 1 merged with shower 2 (wrong);
  // shower 3 lost.
  auto Merged = [](std::uint32_t id, std::vector<UInt_t> others) {
    IoSdEvent event;
    event.fEventId = id;
    event.fMergedIds = std::move(others);
    return event;
  };
  const std::string path = scratch.Path() + "/sdm.root";
  {
    // The inner scope destroys the writing file object before the scorer opens the same path.
    IoSd file(path.c_str(), "w");
    for (const IoSdEvent& event :
         {Merged(1, {2}), Merged(3, {}), Merged(4, {}), Merged(5, {6, 7})}) {
      file.Write(event);
    }
  }
  SdMergeScore score;
  std::string error;
  ASSERT_TRUE(ScoreSdMergeFile(path, truth, date, score, error)) << error;
  EXPECT_EQ(score.truthGroups, 3);
  EXPECT_EQ(score.found, 1);
  EXPECT_EQ(score.missed, 1);
  EXPECT_EQ(score.wrong, 1);
  EXPECT_EQ(score.truthSingles, 2);
  // Neither single survives: raw event 7 was merged into the laser shot and raw event 8 is in no
  // merged event, which also makes it the one lost copy.
  EXPECT_EQ(score.singlesFound, 0);
  EXPECT_EQ(score.wrongEvents, 1);
  EXPECT_EQ(score.lostCopies, 1);
  EXPECT_EQ(score.mergedEvents, 4);
  EXPECT_EQ(score.duplicateTimeDifferences, std::vector<double>{0});

  ZaDavudTest::CapturedOutput quiet;
  EXPECT_FALSE(ScoreSdMergeFile(scratch.Path() + "/none.root", truth, date, score, error));
}
