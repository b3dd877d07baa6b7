/*
 * Writes small PMT tables, tank-life ROOT files and weather files under a scratch storage prefix,
 * loads them into an SdExtraData, and lets AddToEvent merge them into events whose masks, flags
 * and interpolated values are compared with hand-worked results. The fixtures hold the prefix, one
 * SdExtraData and the text captured from the last load, so the usual order is write, load, then
 * inspect. The PMT loaders accumulate in the object, so their table-driven cases start from a
 * fresh one. Later sections send the same data through a whole SD file and compare two line
 * readers.
 */
#include "ZaDavud/SdExtraData.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/TextReader.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Simulation/DayCatalogue.h"
#include "Simulation/WeatherWriter.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/ZaDavud.h"
#include "ZaDavud/detail/ExtraDataText.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TNamed.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ZaDavud::TankLifeVariant;
using ZaDavudTest::CapturedOutput;
using ZaDavudTest::ScopedStoragePrefix;
using ZaDavudTest::SdEvent;
using ZaDavudTest::SdStation;
using ZaDavudTest::WriteTextFile;

namespace {

// A calendar date in the order year, month, day, so that {2010, 5, 3} is 3 May 2010. Date2UTC
// takes its arguments the other way round, day first, which is why the helpers below pass the
// fields one by one.
struct Day {
  int year, month, day;
};

// A trigger record whose calendar time is the given UTC time.
SdT3 RecordOf(const Day& date, int hour = 15) {
  // Both clocks are set to the same instant: the GPS second from date2gps, and the calendar time
  // as midnight of the date plus the hour. The long factor keeps the hour's product in the wider
  // type.
  SdT3 t3;
  t3.fSecond = date2gps(date.year, date.month, date.day, hour, 0, 0);
  t3.fUtcTime = kNimbeUtil::Date2UTC(date.day, date.month, date.year) + hour * 3600L;
  return t3;
}

// An SdExtraData of the day, built quietly.
std::unique_ptr<SdExtraData> ExtraDataOf(const Day& date) {
  // The constructor prints the date, so the capture has to begin before the object is built. It
  // ends on return, which keeps that line out of any capture a caller opens afterwards.
  CapturedOutput quiet;
  SdT3 t3 = RecordOf(date);
  return std::make_unique<SdExtraData>(t3);
}

// GPS second of 12:00 UTC on the date. A day's data runs from noon to noon here, so event times,
// tank periods and sample times are written as offsets from this value: noon + 3600 is 13:00, noon
// + 13 * 3600 is 01:00 of the next date.
unsigned int Noon(const Day& date) {
  return date2gps(date.year, date.month, date.day, 12, 0, 0);
}

// Samples stored for a weather station (filled slots come first and have a time).
int StoredSamples(const SdExtraData& data, int station) {
  int n = 0;
  // The bound is tested before the slot is read, because a full array has no zero time to end on.
  // With times 1000, 2000, 3000, 0 the loop stops at n = 3; a station with nothing loaded has 0 in
  // slot 0 and gives 0.
  while (n < SdExtraData::kMaxSamples && data.sampleTime[station][n] != 0) {
    ++n;
  }
  return n;
}

TEST(SdExtraDataConstruction, TakesTheUtcDateOfTheRecordAndPrintsIt) {
  // Hour 23 is close to the end of the UTC day, so a date taken with an hour or more added would
  // come out as 4 May.
  SdT3 t3 = RecordOf({2010, 5, 3}, 23);
  CapturedOutput output;
  SdExtraData data(t3);
  EXPECT_EQ(output.Stdout(), "2010 5 3\n");
  EXPECT_EQ(data.year, 2010);
  EXPECT_EQ(data.month, 5);
  EXPECT_EQ(data.day, 3);
  EXPECT_TRUE(data.badPmStation.empty());
  EXPECT_EQ(data.tankLifeTree, nullptr);
  // A zero time in slot 0 is enough to show a station empty, since filled slots come first.
  for (int w = 0; w < SdExtraData::kWeatherStations; ++w) {
    EXPECT_EQ(data.weatherValid[w], 0);
    EXPECT_EQ(data.sampleTime[w][0], 0.0f);
  }
}

// ---------------------------------------------------------------------------------
// Quality and raining files

constexpr Day kDay{2010, 5, 3};

// Fixture for the two PMT tables. The LoadBad and LoadRaining helpers write a table and then load
// it; their "Only" forms load whatever is on the disk, which is how a missing file, a directory in
// its place or a second reading of the same file is set up.
class PmTables : public ::testing::Test {
protected:
  // The {true, false} pair has to agree with the arguments given to LoadBadPms in LoadBadOnly;
  // otherwise the table would be written to one place and looked for in another. RainingPath
  // follows the same rule.
  static std::string QualityPath() {
    return ZaDavud::StorageLayout::FromEnvironment().QualityFile({kDay.year, kDay.month, kDay.day},
                                                                 {true, false});
  }
  static std::string RainingPath() {
    return ZaDavud::StorageLayout::FromEnvironment().RainingFile({kDay.year, kDay.month, kDay.day},
                                                                 {true, false});
  }
  // Replaces the table's text but not what fData already holds, so the returned number covers
  // earlier loads too. After "3 1" and "5 2" have given 2, a new file with one more good pair
  // gives 3.
  int LoadBad(const std::string& text) {
    WriteTextFile(QualityPath(), text);
    return LoadBadOnly();
  }
  int LoadBadOnly() {
    CapturedOutput output;
    // The number is the total of entries held after the load, not the number this load added. The
    // captured text is copied out before the capture ends, so tests can look at it later.
    const int n = fData->LoadBadPms(true, false);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return n;
  }
  int LoadRaining(const std::string& text) {
    WriteTextFile(RainingPath(), text);
    return LoadRainingOnly();
  }
  int LoadRainingOnly() {
    CapturedOutput output;
    const int n = fData->LoadRainingPms(true, false);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return n;
  }

  // Declared ahead of fData, so the prefix is in place before the object is built and is taken
  // away after the object is gone.
  ScopedStoragePrefix fPrefix;
  std::unique_ptr<SdExtraData> fData = ExtraDataOf(kDay);
  std::string fStdout, fStderr;
};

// One entry of the three parallel badPm lists gathered into a value, so a whole list can be
// compared at once. The equality is written out because std::vector's comparison needs it.
struct BadEntry {
  unsigned int pm;
  std::string kind;
  unsigned int station;
  bool operator==(const BadEntry& o) const {
    return pm == o.pm && kind == o.kind && station == o.station;
  }
};

std::vector<BadEntry> BadEntries(const SdExtraData& data) {
  std::vector<BadEntry> entries;
  // The three lists share one index: slot i of each belongs to the same bad PMT. The loop takes
  // its length from the station list, so the lists must be equally long.
  for (size_t i = 0; i < data.badPmStation.size(); ++i) {
    entries.push_back({data.badPmNumber[i], data.badPmKind[i], data.badPmStation[i]});
  }
  return entries;
}

// Bits 0 to 2 of a code mark "Full" for PMTs 1 to 3 and bits 3 to 5 mark "Anode". Code 9 is 1 + 8,
// so PMT 1 gets both kinds; 36 is 4 + 32, so PMT 3 does. Entries go PMT by PMT with "Full" before
// "Anode", which is the order code 63 shows in full.
TEST_F(PmTables, QualityCodesGiveOneEntryPerSetBitInFileOrder) {
  struct Case {
    int code;
    std::vector<BadEntry> entries;
  };
  const std::vector<Case> cases = {
      {9, {{1, "Full", 17}, {1, "Anode", 17}}},
      {36, {{3, "Full", 17}, {3, "Anode", 17}}},
      {63,
       {{1, "Full", 17},
        {1, "Anode", 17},
        {2, "Full", 17},
        {2, "Anode", 17},
        {3, "Full", 17},
        {3, "Anode", 17}}},
      {64 + 128 + 16, {{2, "Anode", 17}}}, // bits 6 and up add nothing
      {64, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A new object for each case, since the loader would otherwise append to the entries of the
    // case before and the count would no longer be that of this code.
    fData = ExtraDataOf(kDay);
    const int n = LoadBad("17 " + std::to_string(c.code) + "\n");
    EXPECT_EQ(n, static_cast<int>(c.entries.size()));
    EXPECT_EQ(BadEntries(*fData), c.entries);
  }
}

TEST_F(PmTables, QualityFileMessagesAndEcho) {
  // Station 3 with code 1 gives one entry and station 17 with code 9 gives two, hence 3. The path
  // and the count go to standard output, the lines read go to standard error, and the count
  // message has a space before its line end.
  EXPECT_EQ(LoadBad("3 1\n17 9\n"), 3);
  EXPECT_EQ(fStdout, QualityPath() + "\n3 bad PMTs that day \n");
  EXPECT_EQ(fStderr, "3 1\n17 9\n");
}

// Neither loader clears its lists first. Reading the same one-entry file a second time therefore
// doubles the entries from 1 to 2, and the bad and raining lists grow independently of each other.
TEST_F(PmTables, LoadersAddToWhatIsHeld) {
  EXPECT_EQ(LoadBad("3 1\n"), 1);
  EXPECT_EQ(LoadBadOnly(), 2);
  EXPECT_EQ(LoadRaining("3 1\n"), 1);
  EXPECT_EQ(LoadRainingOnly(), 2);
}

TEST_F(PmTables, MissingQualityFileIsReportedAndHoldsNothing) {
  EXPECT_EQ(LoadBadOnly(), 0);
  EXPECT_EQ(fStdout, QualityPath() + " is not on the disk\n");
  EXPECT_TRUE(fData->badPmStation.empty());
}

TEST_F(PmTables, ReadingStopsAtTheFirstIncompletePairAndKeepsTheLastUnendedLine) {
  EXPECT_EQ(LoadBad("3 1\n5 2"), 2); // no line end after the last pair
  // Station 7 adds one entry to the two already held, making 3. The "x" ends the reading, so the
  // complete pair "9 1" on the next line is not taken.
  EXPECT_EQ(LoadBad("7 4\n8 x\n9 1\n"), 3);
  EXPECT_EQ(fData->badPmStation.back(), 7u);
  // "10 1" brings the total to 4; the lone 11 has no code and adds nothing.
  EXPECT_EQ(LoadBad("10 1\n11\n"), 4);
}

// Pairs are read as a C++ stream reads integers: white space and line ends between
// them, an optional sign, digits up to the first other character.  Reading that
// stops before the end of the file is a failure for the step, named by file and line.
TEST_F(PmTables, PairsAreReadAsAStreamReadsThem) {
  // In "17 9x" the digits 17 and 9 form a complete pair, so code 9 gives its two entries before
  // the "x" stops the reading. In "17 9.5" the code is again 9 and ".5" is the text left over.
  // 99999999999 does not fit a 32-bit integer and fails as a whole, so the message quotes all its
  // digits.
  struct Case {
    std::string text;
    std::vector<unsigned int> stations; // of the entries held
    long failedLine;                    // 0: read to the end
    std::string unreadable;             // what the message quotes
  };
  const std::vector<Case> cases = {
      {"17 9x\n", {17, 17}, 1, "\"x\""},
      {"17 +9\n+3 1\n", {17, 17, 3}, 0, ""},
      {"17\n9\n\n", {17, 17}, 0, ""},
      {"3 1\n17 9.5\n", {3, 17, 17}, 2, "\".5\""},
      {"3 1\n7 x\n9 1\n", {3}, 2, "\"x\""},
      {"3 1\n99999999999 1\n", {3}, 2, "\"99999999999\""},
      {"3 1 4\n", {3}, 1, "ends inside a station id and code pair"},
      {"3 1\n\t\r\n   ", {3}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fData = ExtraDataOf(kDay);
    LoadBad(c.text);
    EXPECT_EQ(fData->badPmStation, c.stations);
    // A fresh object starts with no failures, and one unreadable table adds exactly one, however
    // much text follows the place where reading stopped.
    EXPECT_EQ(fData->ReadFailures(), c.failedLine == 0 ? 0 : 1);
    if (c.failedLine != 0) {
      EXPECT_NE(fStderr.find(QualityPath() + " at line " + std::to_string(c.failedLine) + ": "),
                std::string::npos)
          << fStderr;
      EXPECT_NE(fStderr.find(c.unreadable), std::string::npos) << fStderr;
    }
    // The Part's messages stay as they are.
    EXPECT_NE(fStdout.find(std::to_string(c.stations.size()) + " bad PMTs that day \n"),
              std::string::npos);
  }
  fData = ExtraDataOf(kDay);
  // Code 6 is complete before the "x", so PMTs 2 and 3 of station 5 are kept although the file
  // counts as a failure.
  EXPECT_EQ(LoadRaining("5 6x\n"), 2);
  EXPECT_EQ(fData->ReadFailures(), 1);
  EXPECT_NE(fStderr.find(RainingPath() + " at line 1: \"x\""), std::string::npos) << fStderr;
}

TEST_F(PmTables, AnInputThatIsNotARegularFileIsAFailureNotAMissingFile) {
  // A directory at the path exists but cannot be read as a table. It still produces the loader's
  // usual "not on the disk" line on standard output; what sets it apart from a missing file is the
  // message on standard error and the failure count, which adds up over both loaders.
  fs::create_directories(QualityPath());
  fs::create_directories(RainingPath());
  EXPECT_EQ(LoadBadOnly(), 0);
  EXPECT_EQ(fStdout, QualityPath() + " is not on the disk\n");
  EXPECT_NE(fStderr.find(QualityPath() + ": not a regular file"), std::string::npos);
  EXPECT_EQ(LoadRainingOnly(), 0);
  EXPECT_NE(fStderr.find(RainingPath() + ": not a regular file"), std::string::npos);
  EXPECT_EQ(fData->ReadFailures(), 2);

  fData = ExtraDataOf(kDay); // missing files are no failure
  fs::remove_all(QualityPath());
  fs::remove_all(RainingPath());
  LoadBadOnly();
  LoadRainingOnly();
  EXPECT_EQ(fData->ReadFailures(), 0);
}

// Ids index arrays of 2000 stations, so 0 and 1999 are the outermost ones accepted. Of the five
// lines, -1 and 2000 are dropped and the other three give one entry each; a bad id does not stop
// the reading of the lines after it.
TEST_F(PmTables, StationIdsOutsideTheArrayAreSkippedWithAMessage) {
  EXPECT_EQ(LoadBad("-1 1\n0 1\n3 1\n2000 1\n1999 2\n"), 3);
  EXPECT_EQ(fData->badPmStation, (std::vector<unsigned int>{0, 3, 1999}));
  EXPECT_NE(fStderr.find("station id -1 outside 0-1999 in " + QualityPath()), std::string::npos);
  EXPECT_NE(fStderr.find("station id 2000 outside 0-1999 in " + QualityPath()), std::string::npos);

  EXPECT_EQ(LoadRaining("-5 1\n4 1\n"), 1);
  EXPECT_EQ(fData->rainingStation, (std::vector<unsigned int>{4}));
  EXPECT_NE(fStderr.find("station id -5 outside 0-1999 in " + RainingPath()), std::string::npos);
}

// Bits 0 to 2 stand for PMTs 1 to 3. Code 6 is 2 + 4 and gives PMTs 2 and 3, code 1 gives PMT 1,
// and code 8 has none of the three bits, so station 12 leaves no entry. Unlike the quality loader,
// this one neither prints the path nor echoes the lines.
TEST_F(PmTables, RainingCodesGiveOneEntryPerPmt) {
  EXPECT_EQ(LoadRaining("5 6\n9 1\n12 8\n"), 3);
  EXPECT_EQ(fData->rainingStation, (std::vector<unsigned int>{5, 5, 9}));
  EXPECT_EQ(fData->rainingPmNumber, (std::vector<unsigned int>{2, 3, 1}));
  EXPECT_EQ(fStdout, "3 raining PMTs that day\n");
  EXPECT_EQ(fStderr, "");
}

TEST_F(PmTables, MissingRainingFileIsSilent) {
  EXPECT_EQ(LoadRainingOnly(), 0);
  EXPECT_EQ(fStdout, "");
  EXPECT_EQ(fStderr, "");
}

// ---------------------------------------------------------------------------------
// AddToEvent: quality masks and walks

IoSdEvent EventWith(std::vector<IoSdStation> stations, unsigned int second = 0) {
  // A second of 0 stands for the default time, 13:00 UTC of kDay, so a caller cannot ask for GPS
  // second 0. The stations are taken by value and moved on to the event.
  return SdEvent(1, second == 0 ? Noon(kDay) + 3600 : second, 0, 0, 0, std::move(stations));
}

const IoSdPMQuality& QualityOf(const IoSdEvent& event, size_t i) {
  static const IoSdPMQuality none;
  const IoSdPMQuality* quality = event.fStations.at(i).fPMQuality;
  // EXPECT_NE records the failure but lets the test run on, so a missing record must not be
  // dereferenced; the static default object is returned in its place. The reference otherwise
  // points to the event's own record and is good only while that event lives. A wrong index throws
  // from at().
  EXPECT_NE(quality, nullptr) << "station " << i;
  return quality ? *quality : none;
}

TEST_F(PmTables, AddToEventClearsTheMasksOfTheListedPmts) {
  LoadBad("3 1\n17 9\n20 36\n");
  LoadRaining("5 6\n17 1\n");
  // The stations are deliberately not in ascending order: 5 comes after 20, and 3 after 1500. Each
  // one must still find its entries in the sorted tables, so the look-up cannot carry on from
  // where the previous station's ended.
  IoSdEvent event = EventWith(
      {SdStation(17), SdStation(20), SdStation(5), SdStation(4), SdStation(1500), SdStation(3)});
  fData->AddToEvent(&event);
  struct Masks {
    unsigned int full, anode, notRaining;
  };
  // Rows follow the event's station order. Masks start at 7, one bit for each PMT, and an entry
  // clears bit pm - 1. Station 17 loses bit 0 everywhere (6); station 20 has PMT 3 bad, 7 - 4 = 3;
  // station 5 has PMTs 2 and 3 raining, 7 - 6 = 1. Station 3 has code 1, so its anode mask stays
  // 7.
  const Masks expected[] = {{6, 6, 6}, {3, 3, 7}, {7, 7, 1}, {7, 7, 7}, {7, 7, 7}, {6, 7, 7}};
  for (size_t i = 0; i < event.fStations.size(); ++i) {
    SCOPED_TRACE(event.fStations[i].fStationId);
    const IoSdPMQuality& quality = QualityOf(event, i);
    EXPECT_EQ(quality.fFullOk, expected[i].full);
    EXPECT_EQ(quality.fAnodeOk, expected[i].anode);
    EXPECT_EQ(quality.fNotRaining, expected[i].notRaining);
  }
  EXPECT_TRUE(event.fPMQualityFilled);
}

TEST_F(PmTables, WalkEndsAtTheFirstLargerStationAsTheFilesAreSorted) {
  // An out-of-order entry after a larger station is not reached.
  LoadBad("30 1\n17 2\n");
  IoSdEvent event = EventWith({SdStation(17), SdStation(30)});
  fData->AddToEvent(&event);
  // Looking for 17, the walk meets 30 first and stops, so PMT 2 keeps its bit; had the entry been
  // reached the mask would be 5. The tables must therefore be sorted by station for their entries
  // to count.
  EXPECT_EQ(QualityOf(event, 0).fFullOk, 7u);
  EXPECT_EQ(QualityOf(event, 1).fFullOk, 6u);
}

TEST_F(PmTables, StationsWithAnErrorGetNoQualityRecord) {
  LoadBad("17 9\n");
  // The fourth argument is the station's error code. A non-zero one leaves the quality pointer
  // null even though the table lists station 17, so readers of the event have to test the pointer
  // before use.
  IoSdEvent event = EventWith({SdStation(17, 0, 0, 3), SdStation(18)});
  fData->AddToEvent(&event);
  EXPECT_EQ(event.fStations[0].fPMQuality, nullptr);
  EXPECT_NE(event.fStations[1].fPMQuality, nullptr);
}

TEST_F(PmTables, WithoutLoadersEveryPmtIsSoundAndNoWeather) {
  IoSdEvent event = EventWith({SdStation(17)});
  fData->AddToEvent(&event);
  EXPECT_EQ(QualityOf(event, 0).fFullOk, 7u);
  EXPECT_EQ(QualityOf(event, 0).fAnodeOk, 7u);
  EXPECT_EQ(QualityOf(event, 0).fNotRaining, 7u);
  // Array(k) is numbered from 1 to 6 and takes in both the values at the event time and the daily
  // means. With no weather loaded each of them holds -999, the missing value, yet the event is
  // still marked as filled.
  for (int k = 1; k <= 6; ++k) {
    for (int w = 0; w < SdExtraData::kWeatherStations; ++w) {
      EXPECT_EQ(event.fMeteo.Array(k)[w], -999.0f);
    }
  }
  EXPECT_TRUE(event.fWeatherFilled);
  EXPECT_EQ(event.fStations[0].fTankAlive, 0);
}

// The number of stations treated is the smaller of the trigger's count and the length of the list.
// A count of 1 leaves the second station without a record, and a count of 50 stops after the two
// that exist.
TEST_F(PmTables, OnlyTheEventsStationCountIsWalkedAndNeverPastTheList) {
  LoadBad("1 1\n2 1\n");
  IoSdEvent shorter = EventWith({SdStation(1), SdStation(2)});
  shorter.fTrigger.fNStations = 1;
  fData->AddToEvent(&shorter);
  EXPECT_NE(shorter.fStations[0].fPMQuality, nullptr);
  EXPECT_EQ(shorter.fStations[1].fPMQuality, nullptr);

  IoSdEvent longer = EventWith({SdStation(1), SdStation(2)});
  longer.fTrigger.fNStations = 50; // more than the list holds
  fData->AddToEvent(&longer);
  EXPECT_EQ(QualityOf(longer, 0).fFullOk, 6u);
  EXPECT_EQ(QualityOf(longer, 1).fFullOk, 6u);
  EXPECT_EQ(longer.fStations.size(), 2u);
}

// ---------------------------------------------------------------------------------
// AddToEvent: tank life

class TankLife : public ::testing::Test {
protected:
  // Each "+" line starts a period at a GPS second and each "-" line ends one, with three further
  // numbers after every station id. The last line ends two stations at once. Both daily files are
  // then built from this one input, so the tests read what the real builder writes.
  void SetUp() override {
    const unsigned int noon = Noon(kDay);
    // Station 17 alive 13:00-15:00, station 18 14:00-14:01:30, station 1999 from 12:30.
    WriteTextFile(
        ZaDavud::StorageLayout::FromEnvironment().T2File({kDay.year, kDay.month, kDay.day}, false),
        "+ " + std::to_string(noon + 3600) + " 17\n" + "+ " + std::to_string(noon + 7200) +
            " 18\n" + "+ " + std::to_string(noon + 1800) + " 1999\n" + "- " +
            std::to_string(noon + 7290) + " 18 1 0 0\n" + "- " + std::to_string(noon + 10800) +
            " 17 1 0 0 1999 1 0 0\n");
    // The shortened variant ends each period 120 s early. Station 17 then lives from noon + 3600
    // to noon + 10680 instead of 10800. Station 18 would end at 7290 - 120 = 7170, before its
    // start at 7200, so it has no period left in that file.
    for (auto variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
      const std::string path = Path(variant);
      fs::create_directories(fs::path(path).parent_path());
      CapturedOutput quiet;
      ZaDavud::BuildDailyTankLife(kDay.year, kDay.month, kDay.day, false, false, false, variant);
    }
  }
  static std::string Path(TankLifeVariant variant) {
    return ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({kDay.year, kDay.month, kDay.day},
                                                                  {false, false}, variant);
  }
  // One LoadT2 call opens both variants. Its two false arguments match those used in SetUp and in
  // Path(), so it looks where the files were built.
  void Load() {
    CapturedOutput output;
    fData->LoadT2(false, false);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
  }
  IoSdEvent EventAt(unsigned int offset) {
    // The station order 17, 18, 1999, 2000, 0 is the index order of every flag list in the tests
    // that use this event; station 18 carries error code 5. Nothing is captured here, so messages
    // of the look-up reach whatever capture the caller has open.
    IoSdEvent event = EventWith(
        {SdStation(17), SdStation(18, 0, 0, 5), SdStation(1999), SdStation(2000), SdStation(0)},
        Noon(kDay) + offset);
    fData->AddToEvent(&event);
    return event;
  }
  // Flags come back in the event's station order, one for each station, and Alive120 does the same
  // for the shortened file. Comparing whole lists also catches a flag set on the wrong station.
  static std::vector<int> Alive(const IoSdEvent& event) {
    std::vector<int> flags;
    for (const IoSdStation& station : event.fStations) {
      flags.push_back(station.fTankAlive);
    }
    return flags;
  }
  static std::vector<int> Alive120(const IoSdEvent& event) {
    std::vector<int> flags;
    for (const IoSdStation& station : event.fStations) {
      flags.push_back(station.fTankAlive120);
    }
    return flags;
  }

  ScopedStoragePrefix fPrefix;
  std::unique_ptr<SdExtraData> fData = ExtraDataOf(kDay);
  std::string fStdout, fStderr;
};

TEST_F(TankLife, FlagsFollowTheTwoFiles) {
  Load();
  ASSERT_NE(fData->tankLifeTree, nullptr);
  ASSERT_NE(fData->tankLife120Tree, nullptr);
  EXPECT_NE(fStdout.find("T2TankEvent"), std::string::npos); // the trees' summaries
  EXPECT_EQ(fStderr, "");
  // A period includes its first second and excludes its last: station 17 is not alive at 3599,
  // alive at 3600 and 10799, and not alive at 10800. By the shortened file it is already dead at
  // 10680. Station 1999 began at 1800 and is alive in the first row for that reason.
  struct Case {
    unsigned int offset;
    std::vector<int> alive, alive120;
  };
  // Stations 17, 18 (with an error: flags all the same), 1999, 2000 (no entry), 0 (never alive).
  const std::vector<Case> cases = {
      {3599, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}},  {3600, {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}},
      {7200, {1, 1, 1, 0, 0}, {1, 0, 1, 0, 0}}, // 18 lives 90 s: none left in the 120 file
      {10680, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}}, {10799, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}},
      {10800, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const IoSdEvent event = EventAt(c.offset);
    EXPECT_EQ(Alive(event), c.alive);
    EXPECT_EQ(Alive120(event), c.alive120);
  }
}

TEST_F(TankLife, StationsWithAnErrorStillGetTheirFlags) {
  Load();
  // Index 1 is station 18. At 7200 its period has just begun, so the flag is set although its
  // error code kept it from getting a quality record.
  const IoSdEvent event = EventAt(7200);
  EXPECT_EQ(event.fStations[1].fPMQuality, nullptr);
  EXPECT_EQ(event.fStations[1].fTankAlive, 1);
}

TEST_F(TankLife, MissingFileIsReportedOnceAndItsStationsAreNotAlive) {
  fs::remove(Path(TankLifeVariant::Shortened120));
  Load();
  EXPECT_EQ(fData->tankLife120Tree, nullptr);
  EXPECT_NE(fStderr.find(Path(TankLifeVariant::Shortened120)), std::string::npos);
  const IoSdEvent event = EventAt(3600);
  // The two files are independent: losing the shortened one turns just its own flags to 0, and the
  // plain flags are the same as with both files present.
  EXPECT_EQ(Alive(event), (std::vector<int>{1, 0, 1, 0, 0}));
  EXPECT_EQ(Alive120(event), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(TankLife, FileWithoutTheTreeIsReportedAndItsStationsAreNotAlive) {
  {
    // RECREATE replaces the file built in SetUp. The enclosing block closes it before Load opens
    // the same path.
    TFile file(Path(TankLifeVariant::Plain).c_str(), "RECREATE");
    TNamed other("something", "else");
    other.Write();
  }
  Load();
  EXPECT_EQ(fData->tankLifeTree, nullptr);
  // A file without the tree is not kept open either: both pointers are null, so a null tree can be
  // taken to mean that there is nothing to look up.
  EXPECT_EQ(fData->tankLifeFile, nullptr);
  EXPECT_NE(fStderr.find("the file " + Path(TankLifeVariant::Plain) +
                         " holds no tank-life tree \"T2TankEvent\""),
            std::string::npos);
  const IoSdEvent event = EventAt(3600);
  EXPECT_EQ(Alive(event), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(Alive120(event), (std::vector<int>{1, 0, 1, 0, 0}));
}

// A damaged or foreign tank-life file whose records claim more periods than they
// hold: reported once per station with the file's name, the station not alive.
TEST_F(TankLife, RecordsWithMorePeriodsThanStoredAreReportedAndNotAlive) {
  {
    const unsigned int noon = Noon(kDay);
    TFile file(Path(TankLifeVariant::Plain).c_str(), "RECREATE");
    auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects"); // owned by the file
    T2Tank record;
    // Branch takes the address of a pointer to the object, so both the record and this pointer
    // must stay in place until the last Fill. For that reason the loop assigns new contents to the
    // same record instead of making another one.
    T2Tank* address = &record;
    tree->Branch("T2Tank", &address, 16000, 0);
    for (int id = 0; id < 2000; ++id) {
      record = T2Tank(id, noon);
      if (id == 17) {
        record.AddPeriod(static_cast<Int_t>(noon + 3600), static_cast<Int_t>(noon + 10800));
        // Set after AddPeriod, so it overrides the count of 1 and claims 1000 periods where one
        // start and one end are stored. Trusting it would read far past both lists.
        record.fSize = 1000;
      } else if (id == 1999) {
        record.fSize = 1 << 30; // and no period stored
      } else if (id == 18) {
        // A sound record among the damaged ones. Its period from 3000 to 4000 covers both event
        // times, which shows that one bad record does not spoil the others in the file.
        record.AddPeriod(static_cast<Int_t>(noon + 3000), static_cast<Int_t>(noon + 4000));
      }
      tree->Fill();
    }
    // The tree belongs to the file and goes away when the block closes it, so it has to be written
    // before then.
    tree->Write();
  }
  Load();
  // One capture spans both events. A message repeated by the second look-up would show up in the
  // same text, which the find and rfind comparison below relies on: they agree only when there is
  // a single occurrence.
  CapturedOutput output;
  const IoSdEvent first = EventAt(3600);
  const IoSdEvent second = EventAt(3700);
  const std::string err = output.Stderr();
  EXPECT_EQ(Alive(first), (std::vector<int>{0, 1, 0, 0, 0}));
  EXPECT_EQ(Alive(second), (std::vector<int>{0, 1, 0, 0, 0}));
  EXPECT_EQ(Alive120(first), (std::vector<int>{1, 0, 1, 0, 0})); // the other file is sound
  for (const std::string& station :
       {std::string("17 (entry 17)"), std::string("1999 (entry 1999)")}) {
    const std::string message = "inconsistent tank-life record of station " + station + " in " +
                                Path(TankLifeVariant::Plain);
    EXPECT_NE(err.find(message), std::string::npos) << err;
    EXPECT_EQ(err.find(message), err.rfind(message)) << "reported once: " << err;
  }
  EXPECT_EQ(fData->ReadFailures(), 0); // the file was read; its records are wrong
}

TEST_F(TankLife, DamagedFilesAreReadFailuresAndMissingOnesAreNot) {
  fs::remove(Path(TankLifeVariant::Shortened120));
  Load();
  EXPECT_EQ(fData->ReadFailures(), 0);
  // The path was removed above, so a directory can take its place. One variant is now not a
  // regular file and the other is a regular file without ROOT content; each adds one failure,
  // making 2.
  fs::create_directories(Path(TankLifeVariant::Shortened120));
  WriteTextFile(Path(TankLifeVariant::Plain), "not a ROOT file\n");
  fData = ExtraDataOf(kDay);
  Load();
  EXPECT_EQ(fData->ReadFailures(), 2);
  EXPECT_NE(fStderr.find(Path(TankLifeVariant::Plain) + " is not a readable ROOT file"),
            std::string::npos)
      << fStderr;
  EXPECT_NE(fStderr.find(Path(TankLifeVariant::Shortened120) + ": not a regular file"),
            std::string::npos)
      << fStderr;
  EXPECT_EQ(Alive(EventAt(3600)), (std::vector<int>{0, 0, 0, 0, 0}));
}

// A tank-life file of `entries` records, entry i for station i, alive all day after
// noon unless `shape` changes the record; small baskets, so that one basket can be
// damaged without touching the others.
void WriteTankLifeFile(const std::string& path, int entries,
                       const std::function<void(T2Tank&)>& shape = {}) {
  const unsigned int noon = Noon(kDay);
  // Compression level 1, together with the 1000-byte basket size given to Branch, spreads the
  // records over many baskets. An entry far from the damaged one then lies in another basket and
  // stays readable.
  TFile file(path.c_str(), "RECREATE", "", 1);
  auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects"); // owned by the file
  T2Tank record;
  T2Tank* address = &record;
  tree->Branch("T2Tank", &address, 1000, 0);
  for (int id = 0; id < entries; ++id) {
    record = T2Tank(id, noon);
    // 80000 s is a little over 22 hours, so the period covers both event offsets in use, 3600 and
    // 7200.
    record.AddPeriod(static_cast<Int_t>(noon), static_cast<Int_t>(noon + 80000));
    if (shape) {
      // Runs after the period was added and just before Fill, so the callback can alter the count,
      // or assign a whole new record and so drop the period.
      shape(record);
    }
    tree->Fill();
  }
  tree->Write();
}

// The tank-life edge cases, each with the exact messages of its loading and of two
// events' look-ups, the flags of the TankLife_ file and the read failures counted.
// "{P}" in a message stands for the TankLife_ file's path.
TEST_F(TankLife, EdgeCasesKeepTheirFlagsAndMessages) {
  // One row is a way to spoil the file, the stations to look up and everything that should come of
  // it. A station may be listed twice, which separates what is reported once for a station from
  // what is counted at each look-up.
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> prepare;
    std::vector<unsigned int> stations;
    std::vector<int> alive; // by the TankLife_ file, in both events
    std::string loadErr;    // standard error of LoadT2, ROOT's own lines aside
    std::string lookupErr;  // and of the two events
    bool rootErrors;        // ROOT names the damage too ("Error in <...>" lines, while
                            // loading or looking up: ROOT prints ten in a process at most)
    long failures;
  };
  const std::vector<Case> cases = {
      {"ids outside the entries",
       [](const std::string& path) {
         // 2001 entries give ids 0 to 2000, one more than the usual 2000. Station 2000 thus has an
         // entry and reads as alive, 2001 has none, and 4294967295, the largest 32-bit unsigned
         // value, would turn into -1 if it were narrowed to a signed index.
         WriteTankLifeFile(path, 2001, [](T2Tank& r) {
           if (r.fId < 2000) { // only the extra entry 2000 lives
             // Assigning a new record with the same id and start time removes the period, so this
             // station is in the file but never alive.
             r = T2Tank(r.fId, r.fTime0);
           }
         });
       },
       {2000, 2001, 4294967295u, 17},
       {1, 0, 0, 0},
       "",
       "",
       false,
       0},
      {"missing file",
       [](const std::string& path) { fs::remove(path); },
       {17, 1999, 2000},
       {0, 0, 0},
       "cannot open the tank-life file {P}; its stations read as not alive\n",
       "",
       0,
       0},
      {"damaged record",
       [](const std::string& path) {
         // Station 1500 appears twice in the event and there are two events, so the damaged entry
         // is asked for four times: four failures are counted, but the message is printed once.
         // Stations 17 and 1999 lie in baskets that were not touched.
         WriteTankLifeFile(path, 2000);
         // Entry 0 stays readable.
         ASSERT_GT(ZaDavudTest::DamageBasketKeyOf(path, "T2TankEvent", "T2Tank", 1500), 0);
       },
       {17, 1500, 1999, 1500},
       {1, 0, 1, 0},
       "",
       "cannot read entry 1500 (station 1500) of the tank-life file {P}; the station reads as not "
       "alive\n",
       true,
       4}, // one for each look-up of the station
      {"inconsistent record",
       [](const std::string& path) {
         WriteTankLifeFile(path, 2000, [](T2Tank& r) {
           if (r.fId == 5) {
             // The count says 3 while one start and one end are stored, the numbers the message
             // quotes. The entry itself can be read, so this is a report without a read failure.
             r.fSize = 3;
           }
         });
       },
       {5, 6, 5},
       {0, 1, 0},
       "",
       "inconsistent tank-life record of station 5 (entry 5) in {P}: 3 periods but 1 starts and 1 "
       "ends; the station reads as not alive\n",
       false,
       0},
  };
  const std::string path = Path(TankLifeVariant::Plain);
  auto withPath = [&path](std::string text) {
    for (size_t at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) {
      text.replace(at, 3, path);
      // The search goes on behind the inserted path, so its text is not scanned again. The text
      // was taken by value, and the caller's original keeps its marks for later use.
      at += path.size();
    }
    return text;
  };
  // Our lines of `err`; ROOT's own lines counted in `rootLines`.
  auto ours = [](const std::string& err, int& rootLines) {
    std::string kept;
    for (size_t start = 0; start < err.size();) {
      // Takes one line with its line end. If no line end is left, find gives npos, the minimum
      // falls back to the last character, and the rest is taken whole: for "ab\ncd" the pieces are
      // "ab\n" and "cd". The loop body runs only for non-empty text, so size() - 1 cannot wrap
      // round.
      const size_t end = std::min(err.find('\n', start), err.size() - 1) + 1;
      const std::string line = err.substr(start, end - start);
      // rfind with position 0 can match at the start only, which makes this a starts-with test.
      // Such lines are counted instead of compared.
      if (line.rfind("Error in <", 0) == 0) {
        ++rootLines;
      } else {
        kept += line;
      }
      start = end;
    }
    return kept;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Works on the plain file alone; the shortened one from SetUp stays as it is. A later case can
    // follow the one that removes the file, because the writer creates it anew.
    c.prepare(path);
    fData = ExtraDataOf(kDay);
    Load();
    int rootLines = 0;
    EXPECT_EQ(ours(fStderr, rootLines), withPath(c.loadErr));
    std::vector<IoSdStation> stations;
    for (unsigned int id : c.stations) {
      stations.push_back(SdStation(id));
    }
    std::string lookupErr;
    // Two events against one loaded object. Their standard error is joined, so a message given
    // again for the second event would make the text differ from the expected single copy.
    for (unsigned int offset : {3600u, 7200u}) {
      IoSdEvent event = EventWith(stations, Noon(kDay) + offset);
      CapturedOutput output;
      fData->AddToEvent(&event);
      lookupErr += output.Stderr();
      EXPECT_EQ(Alive(event), c.alive) << offset;
    }
    EXPECT_EQ(ours(lookupErr, rootLines), withPath(c.lookupErr));
    // The counter was passed to both calls of `ours`, so ROOT's lines count whether they came
    // while loading or while looking up. Just their presence is compared, as their number is not
    // fixed.
    EXPECT_EQ(rootLines > 0, c.rootErrors) << fStderr << lookupErr;
    EXPECT_EQ(fData->ReadFailures(), c.failures);
  }
}

TEST_F(TankLife, TheLoadedFilesOutliveOtherRootFilesAndCloseWithTheObject) {
  Load();
  { TFile other((fPrefix.Path() + "/other.root").c_str(), "RECREATE"); }
  // Opening and closing another ROOT file changes ROOT's current directory. The loaded trees must
  // still be readable after that, so they cannot depend on it.
  EXPECT_EQ(Alive(EventAt(3600)), (std::vector<int>{1, 0, 1, 0, 0}));
  fData.reset(); // closing twice or leaking would show up under the sanitizers
  SUCCEED();
}

// ---------------------------------------------------------------------------------
// A daily merged SD file with the day's data attached

class ExtraDataFile : public TankLife {
protected:
  void SetUp() override {
    TankLife::SetUp();
    // Written with {false, false}, matching the two false arguments AddExtraDataToSdFile gets in
    // Attach; the PMT fixture above uses {true, false}. The base SetUp has already built the
    // tank-life files, so all but the weather is there for the day.
    WriteTextFile(ZaDavud::StorageLayout::FromEnvironment().QualityFile(
                      {kDay.year, kDay.month, kDay.day}, {false, false}),
                  "17 9\n");
    WriteTextFile(ZaDavud::StorageLayout::FromEnvironment().RainingFile(
                      {kDay.year, kDay.month, kDay.day}, {false, false}),
                  "5 6\n");
  }
  // The default name carries kDay's date in the form the program reads it from. Tests pass another
  // name to give a file the wrong date, or none.
  std::string SdmPath(const std::string& name = "sdm_2010_05_03_12h00.root") const {
    return fPrefix.Path() + "/" + name;
  }
  bool Attach(const std::vector<IoSdEvent>& events,
              const std::string& name = "sdm_2010_05_03_12h00.root") {
    // Writes the events as an SD file, runs the whole step on it and keeps its messages and
    // summary. The output path is the same for every call, so a test with several refused inputs
    // can look for it once at the end.
    ZaDavudTest::WriteSdFile(SdmPath(name), events);
    CapturedOutput output;
    const bool ok = ZaDavud::AddExtraDataToSdFile(SdmPath(name), OutPath(), false, false, fSummary);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return ok;
  }
  std::string OutPath() const { return fPrefix.Path() + "/with_extra.root"; }
  static std::vector<IoSdEvent> ReadBack(const std::string& path) {
    IoSd input(path.c_str(), "r");
    // LastEvent() serves as the number of events: indices run from 0 to one below it. A failed
    // read is recorded and leaves a default event in its place, so the list keeps its length.
    std::vector<IoSdEvent> events(static_cast<size_t>(input.LastEvent()));
    for (int i = 0; i < input.LastEvent(); ++i) {
      EXPECT_TRUE(input.Read(i, events[static_cast<size_t>(i)]));
    }
    return events;
  }

  ZaDavud::ExtraDataSummary fSummary;
};

TEST_F(ExtraDataFile, EveryEventGetsTheDaysData) {
  const unsigned int noon = Noon(kDay);
  // The second event is at 01:00 on 4 May, which still belongs to the day that began at noon on 3
  // May. It gets the same masks as the first, while its tank flags are worked out for its own
  // time.
  ASSERT_TRUE(Attach({SdEvent(1, noon + 3600, 0, 0, 0, {SdStation(17), SdStation(5)}),
                      SdEvent(2, noon + 13 * 3600, 0, 0, 0, {SdStation(17), SdStation(18)})}));
  const std::vector<IoSdEvent> events = ReadBack(OutPath());
  ASSERT_EQ(events.size(), 2u);
  for (const IoSdEvent& event : events) {
    EXPECT_TRUE(event.fWeatherFilled);
    EXPECT_TRUE(event.fPMQualityFilled);
    EXPECT_EQ(event.fMeteo.fValue7[0], -999.0f);
  }
  EXPECT_EQ(QualityOf(events[0], 0).fFullOk, 6u);
  EXPECT_EQ(QualityOf(events[0], 0).fAnodeOk, 6u);
  // Code 6 marks PMTs 2 and 3 of station 5 as raining, so 7 - 6 = 1 is left.
  EXPECT_EQ(QualityOf(events[0], 1).fNotRaining, 1u);
  EXPECT_EQ(events[0].fStations[0].fTankAlive, 1); // station 17 alive 13:00-15:00
  EXPECT_EQ(events[1].fStations[0].fTankAlive, 0); // not after midnight
  // Loaded once: the day's messages appear once.
  EXPECT_EQ(fStdout.find("2010 5 3\n"), fStdout.rfind("2010 5 3\n", fStdout.find(" bad PMTs")));
  EXPECT_EQ(fSummary.events, 2);
  EXPECT_EQ(fSummary.stations, 4);
  // No station here has an error code, so all four get a quality record.
  EXPECT_EQ(fSummary.qualityRecords, 4);
  EXPECT_EQ(fSummary.flaggedStations, 3); // 17 twice and 5
  EXPECT_EQ(fSummary.alive, 1);
  // Counts table entries of the day, not stations of the events: code 9 gives "Full" and "Anode"
  // for PMT 1, hence 2, and the raining code 6 likewise gives 2.
  EXPECT_EQ(fSummary.badPms, 2);
  EXPECT_EQ(fSummary.rainingPms, 2);
  EXPECT_EQ(fSummary.day, 3);
}

TEST_F(ExtraDataFile, AFirstEventAfterMidnightStillTakesTheDayOfTheFile) {
  // The event is at 01:00 on 4 May while the file name says 3 May. Dating by the plain calendar
  // would load the wrong tables, and the mask of 6 below would be missing.
  ASSERT_TRUE(Attach({SdEvent(1, Noon(kDay) + 13 * 3600, 0, 0, 0, {SdStation(17)})}));
  EXPECT_EQ(fSummary.day, 3);
  EXPECT_EQ(QualityOf(ReadBack(OutPath())[0], 0).fFullOk, 6u);
}

TEST_F(ExtraDataFile, FilesOfAnotherDayOrWithoutADateAreRefused) {
  // 13:00 on 3 May lies before the noon at which the day of 4 May begins, so the event and the
  // file name disagree. The refusal comes without leaving an output file.
  EXPECT_FALSE(Attach({SdEvent(1, Noon(kDay) + 3600, 0)}, "sdm_2010_05_04_12h00.root"));
  EXPECT_NE(fStderr.find("not to the day of its name"), std::string::npos);
  EXPECT_FALSE(fs::exists(OutPath()));

  EXPECT_FALSE(Attach({SdEvent(1, Noon(kDay) + 3600, 0)}, "merged.root"));
  EXPECT_NE(fStderr.find("merged.root"), std::string::npos);
  // Has the right shape but month 13, so it counts as a name without a date.
  EXPECT_FALSE(Attach({SdEvent(1, Noon(kDay) + 3600, 0)}, "sdm_2010_13_03_12h00.root"));
  EXPECT_FALSE(fs::exists(OutPath()));
}

TEST_F(ExtraDataFile, AFirstEventWithoutCalendarTimeIsDatedByItsGpsSecond) {
  IoSdEvent event = SdEvent(1, Noon(kDay) + 3600, 0, 0, 0, {SdStation(17)});
  // With the calendar time at 0 the day must come from the GPS second alone; using the 0 as a time
  // would put the event in 1970 and the file would be refused.
  event.fUtcTime = 0;
  ASSERT_TRUE(Attach({event}));
  EXPECT_EQ(fSummary.day, 3);
}

TEST_F(ExtraDataFile, AnEmptyInputWritesNothing) {
  // With no first event there is nothing to take a day from. The step fails, names the input and
  // creates no output.
  EXPECT_FALSE(Attach({}));
  EXPECT_NE(fStderr.find(SdmPath()), std::string::npos);
  EXPECT_FALSE(fs::exists(OutPath()));
}

TEST(SdmFileDate, ReadsTheDateOfTheFileName) {
  int y = 0, m = 0, d = 0;
  EXPECT_TRUE(ZaDavud::SdmFileDate("/data/sdm_x/sdm_2004_06_02_12h00.root", y, m, d));
  // Packs the three numbers into one, 2004 * 10000 + 6 * 100 + 2, so a swap of month and day would
  // show as well.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20040602);
  // The date has to stand in the file's own name; one in a directory name does not count. In the
  // line after, 29 February is refused because 2005 is not a leap year.
  EXPECT_FALSE(ZaDavud::SdmFileDate("/data/sdm_2004_06_02/merged.root", y, m, d));
  EXPECT_FALSE(ZaDavud::SdmFileDate("sdm_2005_02_29_12h00.root", y, m, d));
}

// ---------------------------------------------------------------------------------
// AddToEvent: weather interpolation

class WeatherInterpolation : public ::testing::Test {
protected:
  // Fills the arrays directly, without files, with round times that single precision holds
  // exactly. The means are each 1 off the samples' real averages (801 against 800, 21 against 20,
  // 51 against 50), so they match only if AddToEvent copies the stored means and does not work
  // them out again.
  void SetUp() override {
    fData = ExtraDataOf(kDay);
    // Station 2: samples at 1000, 2000, 3000 s.
    const float times[] = {1000, 2000, 3000};
    const float v7[] = {800, 900, 700};
    const float v1[] = {10, 20, 30};
    const float v2[] = {50, 40, 60};
    for (int i = 0; i < 3; ++i) {
      fData->sampleTime[2][i] = times[i];
      fData->sampleV7[2][i] = v7[i];
      fData->sampleV1[2][i] = v1[i];
      fData->sampleV2[2][i] = v2[i];
    }
    fData->meanV7[2] = 801;
    fData->meanV1[2] = 21;
    fData->meanV2[2] = 51;
    // Set by hand, because the loader would not mark a station with three samples as valid. The
    // time in slot 3 stays 0 and ends the list.
    fData->weatherValid[2] = 1;
  }
  IoSdMeteo MeteoAt(unsigned int second) {
    // `second` goes in as it is, not as an offset from noon, to fit sample times of 1000 to 3000.
    // The event has no stations, as the weather does not depend on them.
    IoSdEvent event = SdEvent(1, second, 0);
    fData->AddToEvent(&event);
    EXPECT_TRUE(event.fWeatherFilled);
    return event.fMeteo;
  }

  std::unique_ptr<SdExtraData> fData;
};

TEST_F(WeatherInterpolation, ValuesAtTheEventTimeAndDailyMeans) {
  // A value comes from the interval that includes its start but not its end. At 1500, half way,
  // value 7 is 800 + 100 * 0.5 = 850; at 2999 it is 900 - 200 * 0.999 = 700.2. Outside the samples
  // the three values are -999, while the daily means are still given.
  struct Case {
    unsigned int second;
    float v7, v1, v2;
  };
  const std::vector<Case> cases = {
      {1000, 800, 10, 50}, // exactly on a sample: the interval starting there
      {1500, 850, 15, 45}, // half way
      {2000, 900, 20, 40}, // the second interval
      {2999, 700.2f, 29.99f, 59.98f},
      {999, -999, -999, -999},  // before the first sample
      {3000, -999, -999, -999}, // the last sample has no following one
      {5000, -999, -999, -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const IoSdMeteo meteo = MeteoAt(c.second);
    EXPECT_FLOAT_EQ(meteo.fValue7[2], c.v7);
    EXPECT_FLOAT_EQ(meteo.fValue1[2], c.v1);
    EXPECT_FLOAT_EQ(meteo.fValue2[2], c.v2);
    EXPECT_EQ(meteo.fMeanValue7[2], 801.0f);
    EXPECT_EQ(meteo.fMeanValue1[2], 21.0f);
    EXPECT_EQ(meteo.fMeanValue2[2], 51.0f);
  }
}

TEST_F(WeatherInterpolation, IntervalsStartingAtANonPositiveValue7AreSkipped) {
  // Zero is not positive, so the interval from 1000 to 2000 gives the missing value. The one from
  // 2000 starts at 900 and still works: half way to 700 is 800.
  fData->sampleV7[2][0] = 0;
  EXPECT_EQ(MeteoAt(1500).fValue7[2], -999.0f);
  EXPECT_FLOAT_EQ(MeteoAt(2500).fValue7[2], 800.0f);
}

TEST_F(WeatherInterpolation, InvalidStationsGetMissingValuesEverywhere) {
  // The samples and means are all still there; the flag alone makes the six arrays read -999,
  // daily means included.
  fData->weatherValid[2] = 0;
  IoSdMeteo meteo = MeteoAt(1500);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(meteo.Array(k)[2], -999.0f) << "array " << k;
  }
}

TEST_F(WeatherInterpolation, InterpolatesInSinglePrecisionAtRealGpsSeconds) {
  // GPS seconds near 9.5e8 are 64 s apart in single precision.
  const unsigned int noon = Noon(kDay);
  fData->sampleTime[2][0] = static_cast<float>(noon);
  fData->sampleTime[2][1] = static_cast<float>(noon + 300);
  // The event time is rounded to single precision just as the sample times are. The expected value
  // uses the same sequence of operations, difference times u, then divided by d, then plus the
  // start value, because the comparison is exact and another order could round differently.
  const float t = static_cast<float>(noon + 100);
  const float u = t - fData->sampleTime[2][0];
  const float d = fData->sampleTime[2][1] - fData->sampleTime[2][0];
  EXPECT_EQ(MeteoAt(noon + 100).fValue7[2], (900.0f - 800.0f) * u / d + 800.0f);
}

// ---------------------------------------------------------------------------------
// Weather files

std::string WeatherFile(const Day& date, const std::string& prefix, bool hourly = false,
                        int hour = 0) {
  // The directory and the name both come from the date. A daily file always ends in "00h00", so
  // `hour` matters just for the hourly kind. The result is a storage path that still needs the
  // scratch prefix in front, which Write() adds.
  char name[160];
  if (hourly) {
    std::snprintf(name, sizeof name, "/Raid/monit/Weather/%04d/%02d/%s_%d_%02d_%02d_%02dh00.dat",
                  date.year, date.month, prefix.c_str(), date.year, date.month, date.day, hour);
  } else {
    std::snprintf(name, sizeof name, "/Raid/monit/Weather/%04d/%02d/%s_%d_%02d_%02d_00h00.dat",
                  date.year, date.month, prefix.c_str(), date.year, date.month, date.day);
  }
  return name;
}

int DayOfYear(const Day& date) {
  // Whole days since 1 January, plus 1 so that 1 January is day 1. For 3 May 2010 it is 31 + 28 +
  // 31 + 30 + 3 = 123, the number that appears in the literal records below.
  return static_cast<int>((kNimbeUtil::Date2UTC(date.day, date.month, date.year) -
                           kNimbeUtil::Date2UTC(1, 1, date.year)) /
                              86400 +
                          1);
}

// A daily blank line; the year column is left out for the yearless layout.
std::string BlankLine(const Day& date, int hour, int minute, float v1 = 10, float v7 = 850,
                      const std::string& status = "0111", bool withYear = true) {
  // The second value is always v1 + 30, and 3 4 5 6 fill columns whose values are not checked. For
  // 13:00 on kDay the defaults give "0111 2010 123 13 0 10 40 3 4 5 6 850". %g keeps six
  // significant digits, so larger or finer values are written rounded.
  char line[200];
  std::snprintf(line, sizeof line, "%s %s%d %d %d %g %g 3 4 5 6 %g\n", status.c_str(),
                withYear ? (std::to_string(date.year) + " ").c_str() : "", DayOfYear(date), hour,
                minute, v1, v1 + 30, v7);
  return line;
}

// Four complete lines, the number the loader skips in this layout, so a record placed straight
// after the header is the first one read.
const std::string kLoggerHeader = "\"TOA5\",\"station\"\n\"TIMESTAMP\",\"RECORD\"\n\"TS\",\"RN\"\n"
                                  "\"\",\"\"\n";

std::string LoggerLine(const Day& date, int hour, int minute, int number, float v7 = 850,
                       float v1 = 10, float v2 = 40) {
  // Value 7 comes before values 1 and 2 in this layout, the reverse of the blank-separated one,
  // and the parameters are in the same order. The time stamp is quoted and the record number
  // follows it.
  char line[200];
  std::snprintf(line, sizeof line, "\"%04d-%02d-%02d %02d:%02d:00\",%d,%g,%g,%g,1.5\n", date.year,
                date.month, date.day, hour, minute, number, v7, v1, v2);
  return line;
}

// An hourly "warv" record: its "01" line and its "09" line.
std::string HourlyPair(int year, int dayOfYear, int hour, int minute, float v1 = 12.5f,
                       float v2 = 45.5f, float v7 = 850.5f, const std::string& status = "0111",
                       const std::string& second = "09") {
  // Numbers are padded with zeros to a fixed width: 12.5 becomes "T:012.50" and 850.5 becomes
  // "Pr:0850.5". `second` replaces the "09" that starts the second line, which lets a test break a
  // pair without changing its fields.
  char text[300];
  std::snprintf(text, sizeof text,
                "01:%s Yr:%04d Day:%03d Tm:%02d%02d T:%06.2f RH:%05.2f x y\n"
                "%s a b c d e Pr:%06.1f\n",
                status.c_str(), year, dayOfYear, hour, minute, v1, v2, second.c_str(), v7);
  return text;
}

class WeatherFiles : public ::testing::Test {
protected:
  void Write(const std::string& storagePath, const std::string& text) {
    WriteTextFile(fPrefix.Under(storagePath), text);
  }
  // Builds a new object each time, so counts and failures are those of this load alone. The
  // constructor's own line is swallowed inside ExtraDataOf, so a date at the start of fStdout was
  // printed by LoadWeather.
  void Load(const Day& date) {
    fData = ExtraDataOf(date);
    CapturedOutput output;
    fData->LoadWeather(true, false);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
  }
  int Stored(int station) const { return StoredSamples(*fData, station); }
  bool StdoutHas(const std::string& text) const { return fStdout.find(text) != std::string::npos; }
  bool StderrHas(const std::string& text) const { return fStderr.find(text) != std::string::npos; }

  ScopedStoragePrefix fPrefix;
  std::unique_ptr<SdExtraData> fData;
  std::string fStdout, fStderr;
};

// Station indices into the sample, mean and valid arrays, matched to the file names "wbrx", "wcd",
// "wclf" and "warv". Index 3, for "wdv", is written as a plain number where it is used.
constexpr int kBrx = 4;
constexpr int kCd = 2;
constexpr int kClf = 0;
constexpr int kArv = 1;
const Day kNextDay{2010, 5, 4};

TEST_F(WeatherFiles, DailyBlankRecordFilters) {
  // Records are kept from 11:46, must have status 0111, and must be later than the last one kept.
  // Limits reject by comparison, and a comparison with an undefined number is false, so "nan"
  // passes. 2010 has 365 days, so day 366 is dropped. A bad line costs only itself: the good
  // record after the short lines is still stored.
  struct Case {
    const char* what;
    std::string text;
    int stored;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"plain", BlankLine(kDay, 13, 0), 1},
      {"status", BlankLine(kDay, 13, 0, 10, 850, "0110"), 0},
      {"value limits included", BlankLine(kDay, 13, 0, -39, 1500), 1},
      {"value 1 below -39", BlankLine(kDay, 13, 0, -39.5f, 850), 0},
      {"value 7 above 1500", BlankLine(kDay, 13, 0, 10, 1500.5f), 0},
      {"undefined values pass", BlankLine(kDay, 13, 0, kNaN, kNaN), 1},
      {"11:45 is outside", BlankLine(kDay, 11, 45), 0},
      {"11:46 is inside", BlankLine(kDay, 11, 46), 1},
      {"the same minute twice", BlankLine(kDay, 13, 0) + BlankLine(kDay, 13, 0), 1},
      {"an earlier minute after a later one", BlankLine(kDay, 13, 5) + BlankLine(kDay, 13, 0), 1},
      {"short and incomplete lines",
       "x\n\n0111 2010 123 13 0 1 2 3 4 5 6\n0111 2010 123 13 zero 1 2 3 4 5 6 7\n" +
           BlankLine(kDay, 14, 0),
       1},
      {"day of year beyond the year", "0111 2010 366 13 0 10 40 3 4 5 6 850\n", 0},
      {"last line without a line end", "0111 2010 123 13 0 10 40 3 4 5 6 850", 1},
      // Each field is the number at the start of it.
      {"characters after the last value", "0111 2010 123 13 10 1 2 3 4 5 6 300*\n", 1},
      {"characters after integer fields", "0111 2010 123 13h 10m 1 2 3 4 5 6 300\n", 1},
      {"leading plus signs", "0111 +2010 +123 +13 +10 +1 +2 3 4 5 6 +300\n", 1},
      {"no number at the start of a value", "0111 2010 123 13 10 1 2 3 4 x5 6 300\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is overwritten in each round, and there is no file for the next day, so the count
    // comes from this text alone.
    Write(WeatherFile(kDay, "wbrx"), c.text);
    Load(kDay);
    EXPECT_EQ(Stored(kBrx), c.stored);
  }
}

TEST_F(WeatherFiles, DailyBlankWindowEndsAt1215OfTheNextDayFile) {
  Write(WeatherFile(kDay, "wbrx"), BlankLine(kDay, 23, 59));
  Write(WeatherFile(kNextDay, "wbrx"),
        BlankLine(kNextDay, 0, 0) + BlankLine(kNextDay, 12, 14) + BlankLine(kNextDay, 12, 15));
  Load(kDay);
  // Of the four records, 12:15 on the next day is the first minute outside the window; 12:14 is
  // still stored. Slots follow the reading order, the day's own file before the next day's.
  ASSERT_EQ(Stored(kBrx), 3);
  const unsigned int noon = Noon(kDay);
  // 23:59 is 11 h 59 min after noon. The expected second is cast to float because the array holds
  // floats, in which neighbouring values at this size are 64 s apart.
  EXPECT_EQ(fData->sampleTime[kBrx][0], static_cast<float>(noon + 11 * 3600 + 59 * 60));
  EXPECT_EQ(fData->sampleTime[kBrx][2], static_cast<float>(noon + 86400 + 14 * 60));
  EXPECT_EQ(fData->sampleV1[kBrx][0], 10.0f);
  EXPECT_EQ(fData->sampleV2[kBrx][0], 40.0f);
  EXPECT_EQ(fData->sampleV7[kBrx][0], 850.0f);
  // The ordering test is per file: the next day's first record follows the day's last.
  EXPECT_TRUE(StdoutHas("3  number of entries for   wbrx\n"));
  EXPECT_TRUE(StdoutHas("weather station found  wbrx ok\n"));
  EXPECT_EQ(fData->weatherValid[kBrx], 0); // 3 samples are not enough
}

TEST_F(WeatherFiles, MessagesOfTheLoader) {
  Write(WeatherFile(kDay, "wbrx"), BlankLine(kDay, 13, 0));
  Load(kDay);
  // Finding the text at position 0 means the output begins with it: the date, then the GPS second
  // of that day's noon.
  EXPECT_EQ(fStdout.rfind("2010 5 3\n" + std::to_string(Noon(kDay)) + "\n", 0), 0u);
  const std::string brx = fPrefix.Path() + "/Raid/monit/Weather/2010/05//wbrx_2010_05_03_00h00.dat";
  EXPECT_TRUE(StderrHas(brx + "\n"));
  EXPECT_FALSE(StdoutHas("file not found " + brx));
  // The next day's file is asked for as well, so its name appears in the messages. The path is
  // written to standard error in any case, and "file not found" goes to standard output when it is
  // missing.
  const std::string cd = fPrefix.Path() + "/Raid/monit/Weather/2010/05//wcd_2010_05_04_00h00.dat";
  EXPECT_TRUE(StderrHas(cd + "\n"));
  EXPECT_TRUE(StdoutHas("file not found " + cd + "\n"));
  EXPECT_TRUE(StdoutHas("0  number of entries for   wcd\n"));
  EXPECT_FALSE(StdoutHas("weather station found  wcd"));
}

TEST_F(WeatherFiles, ValidFromTheHundredAndFiftyFirstSampleWithSinglePrecisionMeans) {
  // 150 is the largest count that is still not enough, 151 the smallest that is, and 320 is beyond
  // what a station can hold: 300 are stored and the rest dropped, so the mean covers the first 300
  // only.
  for (int count : {150, 151, 320}) {
    SCOPED_TRACE(count);
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += BlankLine(kDay, 13 + i / 60, i % 60, 0.1f * i, 800 + i % 7);
    }
    Write(WeatherFile(kDay, "wbrx"), text);
    Load(kDay);
    const int stored = std::min(count, 300);
    ASSERT_EQ(Stored(kBrx), stored);
    EXPECT_EQ(fData->weatherValid[kBrx], count > 150 ? 1 : 0);
    if (count > 150) {
      // Adds in the same order and the same type as the loader. Sums in double, or in another
      // order, could differ in the last bit and fail the exact comparison.
      float sum1 = 0, sum7 = 0;
      for (int i = 0; i < stored; ++i) {
        sum1 += fData->sampleV1[kBrx][i];
        sum7 += fData->sampleV7[kBrx][i];
      }
      EXPECT_EQ(fData->meanV1[kBrx], sum1 / static_cast<float>(stored));
      EXPECT_EQ(fData->meanV7[kBrx], sum7 / static_cast<float>(stored));
    } else {
      EXPECT_EQ(fData->meanV1[kBrx], 0.0f);
    }
  }
}

// A large first value swallows every 1 that follows it when the sums are floats
// (2^24 + 1 rounds back to 2^24): the mean is 2^24 / 151, not (2^24 + 150) / 151.
TEST_F(WeatherFiles, MeansAreSummedInSinglePrecision) {
  // Written out by hand because BlankLine prints six significant digits and would turn 16777216
  // into 1.67772e+07. At 12:00 it comes ahead of the other records, so the large value is the
  // first in each sum.
  std::string text = "0111 2010 123 12 0 16777216 16777216 3 4 5 6 1024\n";
  for (int i = 0; i < 150; ++i) {
    text += BlankLine(kDay, 13 + i / 60, i % 60, 1, 1);
  }
  Write(WeatherFile(kDay, "wbrx"), text);
  Load(kDay);
  ASSERT_EQ(Stored(kBrx), 151);
  EXPECT_EQ(fData->weatherValid[kBrx], 1);
  EXPECT_EQ(fData->meanV1[kBrx], 111107.390625f);
  EXPECT_EQ(fData->meanV2[kBrx], 111139.1796875f); // 31 added as 32 each time
  // Small sums lose nothing: (1024 + 150) / 151 = 7.7748. For value 2 the floats above 2^24 are 2
  // apart, so adding 31 falls half way and rounds to 32.
  EXPECT_EQ(fData->meanV7[kBrx], 7.774834632873535f);
}

TEST_F(WeatherFiles, ALoadedValidStationIsInterpolatedAtTheEvent) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    // One sample every five minutes, with hours that run past 23: i = 199 gives 28:35. Just 144 of
    // the records lie before midnight, fewer than the 151 needed, so the station becomes valid
    // only because later hours count on into the next day.
    text += BlankLine(kDay, 12 + i / 12, (i % 12) * 5, 10, 800 + i);
  }
  Write(WeatherFile(kDay, "wbrx"), text);
  Load(kDay);
  ASSERT_EQ(fData->weatherValid[kBrx], 1);
  // 15:00:07 is well inside the sampled time. Value 7 rises with i, so the result is given as a
  // range, while value 1 is 10 in every record and must interpolate to exactly 10.
  IoSdEvent event = SdEvent(1, Noon(kDay) + 3 * 3600 + 7, 0);
  fData->AddToEvent(&event);
  EXPECT_GT(event.fMeteo.fValue7[kBrx], 800.0f);
  EXPECT_LT(event.fMeteo.fValue7[kBrx], 1000.0f);
  EXPECT_EQ(event.fMeteo.fValue1[kBrx], 10.0f);
  EXPECT_EQ(event.fMeteo.fMeanValue7[kBrx], fData->meanV7[kBrx]);
  // The other station had no files, so it stays at the missing value while its neighbour in the
  // same arrays is filled.
  EXPECT_EQ(event.fMeteo.fValue7[kCd], -999.0f);
}

TEST_F(WeatherFiles, LoggerRecordFilters) {
  // A record must carry the file's own date, a positive record number above the last one kept, a
  // later time, and a value 7 of at least 200. In "time going back" the 13:00 record is dropped,
  // and 13:10 is kept because it is compared with 13:05. The test on value 7 asks for what is
  // allowed, so "nan" fails it and "inf" passes.
  struct Case {
    const char* what;
    std::string text;
    int stored;
  };
  const Day before{2010, 5, 2};
  const std::vector<Case> cases = {
      {"plain", LoggerLine(kDay, 13, 0, 5), 1},
      {"value 7 at 200", LoggerLine(kDay, 13, 0, 5, 200), 1},
      {"value 7 below 200", LoggerLine(kDay, 13, 0, 5, 199.9f), 0},
      {"record number 0", LoggerLine(kDay, 13, 0, 0), 0},
      {"record numbers 5, 7, 6",
       LoggerLine(kDay, 13, 0, 5) + LoggerLine(kDay, 13, 5, 7) + LoggerLine(kDay, 13, 10, 6), 2},
      {"time going back",
       LoggerLine(kDay, 13, 5, 5) + LoggerLine(kDay, 13, 0, 6) + LoggerLine(kDay, 13, 10, 7), 2},
      {"dated the day before", LoggerLine(before, 13, 0, 5), 0},
      // Inside the window, yet not of the file's day.
      {"dated the next day", LoggerLine(kNextDay, 1, 0, 5), 0},
      {"the day's last minute then the next day's first",
       LoggerLine(kDay, 23, 59, 5) + LoggerLine(kNextDay, 0, 0, 6), 1},
      {"11:45 is outside", LoggerLine(kDay, 11, 45, 5), 0},
      {"short tokens", "\"2010-05 13:00\n" + LoggerLine(kDay, 13, 0, 5), 1},
      {"no fields", "\"2010-05-03 13:00:00\"\n" + LoggerLine(kDay, 13, 5, 5), 1},
      {"last line without a line end", "\"2010-05-03 13:00:00\",5,850,10,40,1.5", 1},
      // An undefined value 7 is not at least 200.
      {"value 7 undefined", LoggerLine(kDay, 13, 0, 5, std::numeric_limits<float>::quiet_NaN()), 0},
      {"value 7 NAN", "\"2010-05-03 13:00:00\",5,NAN,10,40,1.5\n", 0},
      {"value 7 infinite", "\"2010-05-03 13:00:00\",5,inf,10,40,1.5\n", 1},
      {"leading plus signs and trailing characters",
       "\"2010-05-03 13:00:00\",+5,+850.5x,+10,40m,1.5\n", 1},
      {"fewer than four fields", "\"2010-05-03 13:00:00\",5,850\n", 0},
      {"no number at the start of value 1", "\"2010-05-03 13:00:00\",5,850,x10,40,1.5\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(WeatherFile(kDay, "wcd"), kLoggerHeader + c.text);
    Load(kDay);
    EXPECT_EQ(Stored(kCd), c.stored);
  }
}

TEST_F(WeatherFiles, LoggerSkipsFourHeaderLinesAndNamesTheStationTwice) {
  // A record in the header lines is not read.
  Write(WeatherFile(kDay, "wdv"), LoggerLine(kDay, 13, 0, 1) + kLoggerHeader.substr(0, 30) +
                                      "\n\n\n" + LoggerLine(kDay, 13, 5, 2, 900, 11, 41));
  Load(kDay);
  // The record on the first line falls within the four skipped lines although it is well formed.
  // The 13:05 one comes after them, behind an empty line that yields nothing.
  ASSERT_EQ(Stored(3), 1);
  EXPECT_EQ(fData->sampleV7[3][0], 900.0f);
  EXPECT_EQ(fData->sampleV1[3][0], 11.0f);
  EXPECT_EQ(fData->sampleV2[3][0], 41.0f);
  // 13:05 is 3600 + 300 = 3900 s after noon.
  EXPECT_EQ(fData->sampleTime[3][0], static_cast<float>(Noon(kDay) + 3900));
  EXPECT_TRUE(StdoutHas("wdv\nwdv\n"));
}

TEST_F(WeatherFiles, YearlessClfLayoutAndTheLastDaysOfTheYearInJanuaryFiles) {
  // Without a year column the year has to come from the file's date. Day 365 in a January 2007
  // file can only mean 31 December 2006, and in a January 2005 file day 366 means 31 December
  // 2004, as 2004 is a leap year.
  struct Case {
    Day day;         // the day handled
    Day recordDay;   // the record's date
    bool inNextFile; // written into the next day's (January) file
  };
  const std::vector<Case> cases = {
      {{2006, 12, 31}, {2006, 12, 31}, true}, // day 365 in a January 2007 file
      {{2004, 12, 31}, {2004, 12, 31}, true}, // day 366 of a leap year in a January file
      {{2004, 12, 31}, {2004, 12, 31}, false},
      {{2007, 1, 20}, {2007, 1, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.day.year) + "-" + std::to_string(c.day.month));
    // Enough for the dates listed: December is taken to be at its last day and rolls over to 1
    // January, and other dates just add one day without regard to the month's length.
    const Day next{c.day.month == 12 ? c.day.year + 1 : c.day.year,
                   c.day.month == 12 ? 1 : c.day.month, c.day.month == 12 ? 1 : c.day.day + 1};
    const Day file = c.inNextFile ? next : c.day;
    Write(WeatherFile(file, "wclf"), BlankLine(c.recordDay, 23, 0, 10, 850, "0111", false));
    Load(c.day);
    ASSERT_EQ(Stored(kClf), 1);
    EXPECT_EQ(fData->sampleTime[kClf][0], static_cast<float>(Noon(c.day) + 11 * 3600));
    // The second and third cases handle the same day from different files. Left in place, the
    // January file of one would add its record to the other's count.
    fs::remove_all(fPrefix.Under("/Raid"));
  }
}

TEST_F(WeatherFiles, ClfFilesWithAYearAfterJanuary2007) {
  // Each day's files hold one record of each layout: the 13:00 one is read only
  // in the files with a year (and daily "warv"), the 14:00 one only in the
  // yearless "wclf" (and hourly "warv") files.
  struct Case {
    int station;
    Day day;
    bool oldLayout;
  };
  // The "wclf" layout changes with the day of 31 January 2007 and the "warv" one with 20 January
  // 2007, so each change is covered by the last old day and the first new one.
  const Case cases[] = {
      {kClf, {2007, 2, 10}, false}, {kClf, {2007, 1, 30}, true},  {kClf, {2007, 1, 31}, false},
      {kArv, {2007, 1, 19}, true},  {kArv, {2007, 1, 20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.station) + " " + std::to_string(c.day.month) + "-" +
                 std::to_string(c.day.day));
    if (c.station == kClf) {
      Write(WeatherFile(c.day, "wclf"),
            BlankLine(c.day, 13, 0) + BlankLine(c.day, 14, 0, 10, 850, "0111", false));
    } else {
      Write(WeatherFile(c.day, "warv"), BlankLine(c.day, 13, 0));
      Write(WeatherFile(c.day, "warv", true, 13), HourlyPair(2007, DayOfYear(c.day), 14, 0));
    }
    Load(c.day);
    ASSERT_EQ(Stored(c.station), 1);
    // The stored time tells which record was read: 14:00, two hours after noon, for the old layout
    // and 13:00 for the new. A count of 1 also shows that the other record was not taken.
    EXPECT_EQ(fData->sampleTime[c.station][0],
              static_cast<float>(Noon(c.day) + (c.oldLayout ? 2 : 1) * 3600));
    fs::remove_all(fPrefix.Under("/Raid"));
  }
}

TEST_F(WeatherFiles, HourlyArvPairs) {
  const Day day{2006, 6, 2};
  const int doy = DayOfYear(day);
  // Lines are taken in twos, starting from a "01" line, whatever the second one is. If that is
  // another "01" line, both are used up and its own "09" line is left alone, so nothing is stored.
  // Neither the values nor the order of times is tested here, so -99 is kept and 13:00 may follow
  // 13:05.
  struct Case {
    const char* what;
    std::string text;
    int stored;
  };
  const std::vector<Case> cases = {
      {"plain", HourlyPair(2006, doy, 13, 0), 1},
      {"year 2002 is 2006", HourlyPair(2002, doy, 13, 0), 1},
      {"status 0000", HourlyPair(2006, doy, 13, 0, 1, 2, 3, "0000"), 0},
      {"other status", HourlyPair(2006, doy, 13, 0, 1, 2, 3, "0110"), 0},
      {"no value test", HourlyPair(2006, doy, 13, 0, -99, 2, 3), 1},
      {"no ordering test", HourlyPair(2006, doy, 13, 5) + HourlyPair(2006, doy, 13, 0), 2},
      {"outside the window", HourlyPair(2006, doy, 11, 45), 0},
      {"01 then 08, then a pair",
       HourlyPair(2006, doy, 13, 0, 1, 2, 3, "0111", "08") + HourlyPair(2006, doy, 13, 5), 1},
      {"a 01 line as the second line goes with the dropped pair",
       "01:0111 Yr:2006\n" + HourlyPair(2006, doy, 13, 5), 0},
      {"lines before the first 01 line", "junk\n09 a\n" + HourlyPair(2006, doy, 13, 0), 1},
      {"missing tokens", "01:0111 Yr:2006 Day:153 Tm:1300 T:1.0 RH:2.0 x y\n09 a b c d Pr:850\n",
       0},
      {"a 01 line as the last line", "01:0111 Yr:2006 Day:153 Tm:1300 T:1.0 RH:2.0 x y\n", 0},
      {"signed fields",
       "01:0111 Yr:2006 Day:153 Tm:1300 T:+1.234 RH:+5.25 x y\n09 a b c d e Pr:+850.5\n", 1},
      {"characters after the numbers",
       "01:0111 Yr:2006 Day:153 Tm:1300 T:1.2x RH:5.2y x y\n09 a b c d e Pr:850z\n", 1},
      // Found by fuzzing: a field holding its name only is empty, not copied.
      {"empty temperature field",
       "01:0111 Yr:2006 Day:153 Tm:1300 T: RH:2.0 x y\n09 a b c d e Pr:850\n", 0},
      {"pressure token shorter than its name",
       "01:0111 Yr:2006 Day:153 Tm:1300 T:1.0 RH:2.0 x y\n09 a b c d e P\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(WeatherFile(day, "warv", true, 13), c.text);
    Load(day);
    EXPECT_EQ(Stored(kArv), c.stored);
  }
}

TEST_F(WeatherFiles, HourlyArvFieldsAndMissingHoursOnStandardError) {
  const Day day{2006, 6, 2};
  Write(WeatherFile(day, "warv", true, 13),
        HourlyPair(2002, DayOfYear(day), 13, 25, 12.5f, 45.5f, 850.5f));
  Load(day);
  ASSERT_EQ(Stored(kArv), 1);
  // "Tm:1325" is split into 13 h and 25 min, so the sample lies 3600 + 1500 s after noon. The
  // record's year 2002 was read as 2006.
  EXPECT_EQ(fData->sampleTime[kArv][0], static_cast<float>(Noon(day) + 3600 + 25 * 60));
  EXPECT_EQ(fData->sampleV1[kArv][0], 12.5f);
  EXPECT_EQ(fData->sampleV2[kArv][0], 45.5f);
  EXPECT_EQ(fData->sampleV7[kArv][0], 850.5f);
  const std::string missing = "file not found " + fPrefix.Path() +
                              "/Raid/monit/Weather/2006/06//warv_2006_06_02_14h00.dat\n";
  EXPECT_TRUE(StderrHas(missing));
  EXPECT_FALSE(StdoutHas(missing));
  // Hourly names are tried up to 23h of the next date, beyond the end of the day's window.
  EXPECT_TRUE(StderrHas("warv_2006_06_03_23h00.dat\n"));
  EXPECT_FALSE(StdoutHas("warv_")); // missing hourly files are reported on standard error only
}

TEST_F(WeatherFiles, SignedFieldsAreReadWithTheirValues) {
  const Day day{2006, 6, 2};
  Write(WeatherFile(day, "warv", true, 13),
        "01:0111 Yr:2006 Day:153 Tm:1325 T:+1.234 RH:+5.25 x y\n09 a b c d e Pr:+850.5\n");
  Write(WeatherFile(day, "wbrx"), "0111 +2006 +153 +13 +30 -1.5 +40 3 4 5 6 +860.25xyz\n");
  Write(WeatherFile(day, "wdv"), kLoggerHeader + "\"2006-06-02 13:35:00\",+5,+870.5a,+11,-2,1\n");
  Load(day);
  // The number stops at the first character that cannot belong to it, so "+860.25xyz" gives 860.25
  // and "+870.5a" gives 870.5. Minus signs are kept as well, as values 1 and 2 of the other two
  // stations show.
  ASSERT_EQ(Stored(kArv), 1);
  EXPECT_EQ(fData->sampleV1[kArv][0], 1.234f);
  EXPECT_EQ(fData->sampleV2[kArv][0], 5.25f);
  EXPECT_EQ(fData->sampleV7[kArv][0], 850.5f);
  ASSERT_EQ(Stored(kBrx), 1);
  EXPECT_EQ(fData->sampleTime[kBrx][0], static_cast<float>(Noon(day) + 5400));
  EXPECT_EQ(fData->sampleV1[kBrx][0], -1.5f);
  EXPECT_EQ(fData->sampleV2[kBrx][0], 40.0f);
  EXPECT_EQ(fData->sampleV7[kBrx][0], 860.25f);
  ASSERT_EQ(Stored(3), 1);
  EXPECT_EQ(fData->sampleV7[3][0], 870.5f);
  EXPECT_EQ(fData->sampleV1[3][0], 11.0f);
  EXPECT_EQ(fData->sampleV2[3][0], -2.0f);
  // Trailing characters in a weather field are tolerated and do not count as a read failure,
  // unlike those in the PMT tables.
  EXPECT_EQ(fData->ReadFailures(), 0);
}

TEST_F(WeatherFiles, AWeatherFileThatIsNotARegularFileIsAFailure) {
  fs::create_directories(fPrefix.Under(WeatherFile(kDay, "wbrx")));
  Load(kDay);
  // As the loader names it: the directory ends in a slash.
  const std::string brx = fPrefix.Path() + "/Raid/monit/Weather/2010/05//wbrx_2010_05_03_00h00.dat";
  EXPECT_TRUE(StdoutHas("file not found " + brx));
  EXPECT_TRUE(StderrHas(brx + ": not a regular file"));
  EXPECT_EQ(fData->ReadFailures(), 1); // the other stations' files are simply missing
}

TEST_F(WeatherFiles, ArvDailyFilesAfterJanuary2007) {
  const Day day{2007, 1, 25};
  Write(WeatherFile(day, "warv"), BlankLine(day, 13, 0));
  Write(WeatherFile(day, "warv", true, 13), HourlyPair(2007, DayOfYear(day), 14, 0));
  Load(day);
  // Both kinds of file exist for the day. One sample at 13:00 means the daily file was read and
  // the hourly one, with its 14:00 record, was not.
  EXPECT_EQ(Stored(kArv), 1);
  EXPECT_EQ(fData->sampleTime[kArv][0], static_cast<float>(Noon(day) + 3600));
}

TEST_F(WeatherFiles, Early2004HourlyNames) {
  // Up to 2 February 2004 20h the names end in "h.dat"; from 21h in "h00.dat".
  const Day day{2004, 2, 2};
  const int doy = DayOfYear(day);
  const std::string directory = "/Raid/monit/Weather/2004/02/";
  Write(directory + "warv_2004_02_02_20h.dat", HourlyPair(2004, doy, 20, 0));
  Write(directory + "warv_2004_02_02_21h00.dat", HourlyPair(2004, doy, 21, 0));
  Write(directory + "warv_2004_02_02_22h.dat", HourlyPair(2004, doy, 22, 0));   // not this name
  Write(directory + "warv_2004_02_02_19h00.dat", HourlyPair(2004, doy, 19, 0)); // nor this one
  Write(directory + "warv_2004_02_03_05h00.dat", HourlyPair(2004, doy + 1, 5, 0));
  Load(day);
  // Three of the five files have the name looked for at their hour: 20h, 21h and 05h of the next
  // date, which are 8, 9 and 17 hours after noon. The 19h and 22h files have the other form of
  // name and are passed over.
  ASSERT_EQ(Stored(kArv), 3);
  const unsigned int noon = Noon(day);
  EXPECT_EQ(fData->sampleTime[kArv][0], static_cast<float>(noon + 8 * 3600));
  EXPECT_EQ(fData->sampleTime[kArv][1], static_cast<float>(noon + 9 * 3600));
  EXPECT_EQ(fData->sampleTime[kArv][2], static_cast<float>(noon + 17 * 3600));

  // January 2004 and 1 February: every hour has the short name.
  const Day january{2004, 1, 31};
  // The next day of 31 January is in the February directory, so the path has to follow the date of
  // the file, not the day being handled.
  Write("/Raid/monit/Weather/2004/02/warv_2004_02_01_03h.dat",
        HourlyPair(2004, DayOfYear({2004, 2, 1}), 3, 0));
  Write("/Raid/monit/Weather/2004/01/warv_2004_01_31_23h.dat",
        HourlyPair(2004, DayOfYear(january), 23, 0));
  Load(january);
  EXPECT_EQ(Stored(kArv), 2);
}

TEST_F(WeatherFiles, CentreStorageReadsTheComputingCentreTree) {
  const std::string path =
      "/sps/zelmar/Quiray/Raid//monit/Weather/2010/05//wbrx_2010_05_03_00h00.dat";
  Write(path, BlankLine(kDay, 13, 0));
  // The fixture's Load() is not used because it passes other flags: here the second argument
  // selects the tree under /sps.
  fData = ExtraDataOf(kDay);
  CapturedOutput output;
  fData->LoadWeather(false, true);
  EXPECT_EQ(Stored(kBrx), 1);
  EXPECT_NE(output.Stderr().find(fPrefix.Path() + path), std::string::npos);
}

TEST_F(WeatherFiles, ReloadingStartsFromEmptyArrays) {
  Write(WeatherFile(kDay, "wbrx"), BlankLine(kDay, 13, 0) + BlankLine(kDay, 13, 5));
  Load(kDay);
  ASSERT_EQ(Stored(kBrx), 2);
  Write(WeatherFile(kDay, "wbrx"), BlankLine(kDay, 13, 0));
  CapturedOutput quiet;
  // Called on the same object, unlike Load(), which builds a new one. The count falls from 2 to 1,
  // so the old samples are cleared first; the PMT loaders, by contrast, add to what they hold.
  fData->LoadWeather(true, false);
  EXPECT_EQ(Stored(kBrx), 1);
}

} // namespace

namespace {

// The simulated weather files are read back whole, in each date's layouts.
TEST(SimulatedWeather, EveryStationIsReadBackAndValid) {
  for (const ZaDavud::Simulation::CalendarDay date :
       {ZaDavud::Simulation::CalendarDay{2004, 6, 2}, ZaDavud::Simulation::CalendarDay{2004, 2, 2},
        ZaDavud::Simulation::CalendarDay{2010, 5, 3}}) {
    SCOPED_TRACE(date.year * 10000 + date.month * 100 + date.day);
    // A new prefix for each date, so one date's files cannot be found while another is loaded.
    ScopedStoragePrefix prefix;
    ZaDavud::Simulation::DayCatalogue catalogue;
    ASSERT_TRUE(ZaDavud::Simulation::BuildDayCatalogue(date, 7, catalogue));
    ZaDavud::Simulation::WeatherWriteSummary written;
    std::string error;
    ASSERT_TRUE(ZaDavud::Simulation::WriteWeatherFiles(catalogue, false, written, error)) << error;
    std::unique_ptr<SdExtraData> data = ExtraDataOf({date.year, date.month, date.day});
    CapturedOutput output;
    data->LoadWeather(false, false);
    // Covers the daily files; a missing hourly "warv" file is reported on standard error and would
    // show in the sample count instead.
    EXPECT_EQ(output.Stdout().find("file not found"), std::string::npos);
    for (int w = 0; w < SdExtraData::kWeatherStations; ++w) {
      SCOPED_TRACE(w);
      // Above 150 the station can become valid, and up to kMaxSamples nothing is cut off. Within
      // these bounds the stored number must equal the written one, so no simulated record may fail
      // a filter.
      EXPECT_GT(written.samplesInWindow[w], 150);
      EXPECT_LE(written.samplesInWindow[w], SdExtraData::kMaxSamples);
      EXPECT_EQ(StoredSamples(*data, w), written.samplesInWindow[w]);
      EXPECT_EQ(data->weatherValid[w], 1);
    }
  }
}

} // namespace

namespace {

// The in-memory line source splits a buffer exactly as the file reader splits the
// file holding the same bytes.
TEST(BufferLines, SplitsLikeTheFileReader) {
  // Mixes empty text, missing last line ends, and carriage returns before, without and doubled at
  // a line end. The text with a zero byte needs its length of 6, or the string would stop at that
  // byte.
  const std::vector<std::string> texts = {
      "", "\n", "a", "a\n", "a\r\nb\r\r\n", "\n\nx\n", std::string("n\0ul\nz", 6), "last\r"};
  ZaDavudTest::ScratchDirectory scratch;
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string path = scratch.Path() + "/lines.txt";
    WriteTextFile(path, text);
    ProductIO::LineReader file(path);
    ZaDavud::detail::BufferLines buffer(text);
    std::string_view fromFile, fromBuffer;
    for (;;) {
      const bool more = file.Next(fromFile);
      // Both sources are advanced once in each round and must run out together. The assertion ends
      // the test on a mismatch, before a view from a source that has already ended could be
      // compared.
      ASSERT_EQ(buffer.Next(fromBuffer), more);
      if (!more) {
        break;
      }
      EXPECT_EQ(fromBuffer, fromFile);
      EXPECT_EQ(buffer.LineNumber(), file.LineNumber());
    }
  }
}

} // namespace
