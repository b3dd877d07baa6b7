// SD merging: trigger lists and the day window, duplicate groups with
// offset-corrected times, merged events, their finishing and the daily output
// files.
#include "ZaDavud/SdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "Storage/StorageLayout.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace ZaDavudTest;

namespace {

// Base GPS second for the synthetic events. It is nonzero because the list builders drop GPS
// second 0 as corrupted. Some expected producer texts below spell it out as 800000000, so changing
// it means changing those strings too.
constexpr unsigned int kSecond = 800000000;

// The merged file that following the days gives the SD day year-month-day, in the
// local test area below the storage prefix.
std::string FollowedDayPath(int year, int month, int day) {
  // The storage layout is read from the environment again on each call, so the path follows
  // whichever storage prefix is in force at that moment. Tests that set a prefix of their own have
  // to call this after setting it.
  const ZaDavud::StorageLayout layout = ZaDavud::StorageLayout::FromEnvironment();
  return ZaDavud::StorageLayout::SdmFileIn(layout.SdmDirectory({year, month, day}, {}),
                                           {year, month, day});
}

// A scratch directory with one SD input file open as the current input.
class SdInput : public ::testing::Test {
protected:
  // The previous reader is released before the next file is written and opened. The running number
  // gives each call a new file, raw0.root, raw1.root and so on, so a later Open leaves the earlier
  // files in place. Tests that name raw0.root directly mean the file of the first call.
  void Open(const std::vector<IoSdEvent>& events) {
    fInput.reset();
    const std::string path = fDirectory.Path() + "/raw" + std::to_string(fFiles++) + ".root";
    WriteSdFile(path, events);
    fInput = std::make_unique<IoSd>(path.c_str(), "r");
  }
  // Dereferences the reader without a check, so it may be used after Open and until fInput is
  // reset.
  IoSd& Input() { return *fInput; }

  // Declared before fInput, so it is destroyed after it: the reader is closed while its file and
  // directory still exist.
  ScratchDirectory fDirectory;
  std::unique_ptr<IoSd> fInput;
  int fFiles = 0;
};

std::vector<std::uint64_t> IdsOf(const std::vector<SdT3>& list) {
  std::vector<std::uint64_t> ids;
  for (const SdT3& record : list) {
    ids.push_back(record.fEventId);
  }
  return ids;
}

// A merge end is the list index of the last record of the group that starts at this record. Zero
// means that no group starts here; it cannot be a real end, because a group's end lies behind its
// start. {1, 0} is thus one group of records 0 and 1.
std::vector<int> MergeEnds(const std::vector<SdT3>& list) {
  std::vector<int> ends;
  for (const SdT3& record : list) {
    ends.push_back(record.fMergeEnd);
  }
  return ends;
}

} // namespace

// ------------------------------------------------------------ lists ----

TEST_F(SdInput, ListIsSortedByTimeThenTriggerIdAndDropsGpsZero) {
  // The expected order comes from second, then microsecond, then trigger identifier. Event 2 is
  // first by its earlier second although its microsecond is the largest; 5 precedes the others at
  // 9 us; 4 and 1 tie at 10 us and are settled by trigger identifiers 2 and 3.
  Open({SdEvent(1, kSecond + 5, 10, 3), SdEvent(2, kSecond, 999999, 1), SdEvent(3, 0, 0, 2),
        SdEvent(4, kSecond + 5, 10, 2), SdEvent(5, kSecond + 5, 9, 9)});
  std::vector<SdT3> list(1); // appended to, not cleared
  list[0].fEventId = 99;
  CapturedOutput output;
  // The returned size is that of the whole list, including what it held before: one old record
  // plus four listed events give 5. The old record stays in front, although its time was not set
  // to anything earlier.
  const int size = SdToolsBuildSdT3List(Input(), list);
  EXPECT_EQ(output.Stderr(), "***** Skipping event# 3 which is corrupted (gps=0)\n");
  EXPECT_EQ(size, 5);
  EXPECT_EQ(IdsOf(list), (std::vector<std::uint64_t>{99, 2, 5, 4, 1}));
  // The event index is the position in the input file, not in the list. Event 2 was written second
  // and so keeps index 1, and event 1, now last in the list, keeps index 0.
  EXPECT_EQ(list[1].fEventIndex, 1);
  EXPECT_EQ(list[4].fEventIndex, 0);
  EXPECT_EQ(list[3].fLabel, "sd4");
  EXPECT_EQ(list[3].fUtcTime, UtcOfGps(kSecond + 5));
  EXPECT_EQ(list[3].fMergeEnd, 0);
}

// Records of equal time and trigger identifier keep the order that sorting the
// records themselves gives them (the duplicate marking and the merged files follow
// that order).
TEST_F(SdInput, ListOrderOfEqualRecordsIsThatOfSortingTheRecords) {
  // Three seconds, two microseconds and three trigger identifiers give at most 18 different keys
  // for 600 records, so ties are plentiful. The fixed seed makes the run repeatable. The order in
  // which the arguments below draw their numbers does not matter, since the file and the
  // expectation are built from the same event.
  std::mt19937 random(17);
  std::vector<IoSdEvent> events;
  std::vector<SdT3> expected;
  for (unsigned int id = 1; id <= 600; ++id) {
    events.push_back(SdEvent(id, kSecond + random() % 3, random() % 2, random() % 3));
    expected.emplace_back(events.back(), static_cast<int>(id - 1));
  }
  // std::sort promises no order among equal elements, so the outcome depends on the sequence it is
  // given and on the comparisons. The expected records are therefore sorted from file order, and
  // the positions in the file are compared, because the sort keys could not tell tied records
  // apart.
  std::sort(expected.begin(), expected.end());
  Open(events);
  std::vector<SdT3> list;
  ASSERT_EQ(SdToolsBuildSdT3List(Input(), list), 600);
  std::vector<int> order;
  std::vector<int> expectedOrder;
  for (size_t k = 0; k < list.size(); ++k) {
    order.push_back(list[k].fEventIndex);
    expectedOrder.push_back(expected[k].fEventIndex);
  }
  EXPECT_EQ(order, expectedOrder);
}

TEST_F(SdInput, DailyListKeepsNoonToNoonAndReportsStrangeTimes) {
  const unsigned int noon = date2gps(2004, 5, 2, 12, 0, 0);
  // One event at a given second, with whether the daily list keeps it and what is printed. A null
  // message stands for silence: an event outside the day but not far from it is left out without a
  // word.
  struct Case {
    unsigned int second;
    bool kept;
    const char* message;
  };
  const Case cases[] = {
      // Strange: more than kSdStrangeTimeBeforeNoon before the noon or more than
      // kSdStrangeTimeAfterNoon after it.
      {noon - kSdStrangeTimeBeforeNoon - 1, false, "strange GPS"},
      {noon - kSdStrangeTimeBeforeNoon, false, nullptr},
      {noon - 1, false, nullptr},
      {noon, true, nullptr}, // the noon second opens the day, as the daily files have it
      {noon + 1, true, nullptr},
      {noon + 86399, true, nullptr},
      {noon + 86400, false, nullptr},
      {noon + kSdStrangeTimeAfterNoon, false, nullptr},
      {noon + kSdStrangeTimeAfterNoon + 1, false, "strange GPS"},
      {0, false, "which is corrupted (gps=0)"},
  };
  // The day is the half-open interval from noon to noon + 86400. The cases step over each edge by
  // one second: noon - 1 is out, noon and noon + 86399 are in, noon + 86400 is out. The two limits
  // for strange times are inclusive on the quiet side, so the message starts one second beyond
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    Open({SdEvent(7, c.second, 0)});
    std::vector<SdT3> list;
    CapturedOutput output;
    EXPECT_EQ(SdToolsBuildDailySdT3List(2004, 5, 2, Input(), list), c.kept ? 1 : 0);
    // The message is wrapped in std::string so that texts are compared, not pointers. Output is
    // matched in full, so a silent case also fails if anything unexpected is printed.
    const std::string expected = c.message == nullptr ? ""
                                 : std::string(c.message) == "strange GPS"
                                     ? "***** Skipping event# 7strange GPS\n"
                                     : "***** Skipping event# 7 which is corrupted (gps=0)\n";
    EXPECT_EQ(output.Stderr(), expected);
  }
}

TEST_F(SdInput, FailedReadsAreNoEventsAndAreCounted) {
  std::vector<IoSdEvent> events;
  for (unsigned int id = 1; id <= 12000; ++id) { // two baskets of T3 seconds
    events.push_back(SdEvent(id, kSecond + id, 0));
  }
  Open(events);
  // The path is taken while the reader still exists, and the reader is closed before the bytes of
  // its file are damaged. The readers opened later in the loop then meet the damage from the
  // start.
  const std::string path = Input().Files().front();
  SdInput::fInput.reset();
  // Damages one basket of the seconds' branch, which makes a stretch of entries unreadable and
  // leaves the rest of the file usable. The assertion stops the test when no positive entry number
  // comes back, since the later counts would then have nothing to show.
  const long long first = DamageSdBasket(path, "fTrigger.fSecond", 1);
  ASSERT_GT(first, 0);
  // Both list builders go through the same damaged file, each with a fresh reader, because the
  // failed reads are counted per reader and compared with the count in the skips.
  for (bool daily : {false, true}) {
    SCOPED_TRACE(daily);
    IoSd in(path.c_str(), "r");
    std::vector<SdT3> list;
    SdT3ListSkips skips;
    CapturedOutput output;
    // The daily pass is given a date in year 1, so its list size says nothing about the damage.
    // The size is checked in the pass over the whole file, where listed events and failed reads
    // have to add up to the 12000 written.
    const int size = daily ? SdToolsBuildDailySdT3List(1, 1, 1, in, list, skips)
                           : SdToolsBuildSdT3List(in, list, skips);
    const std::string errors = output.Stderr();
    EXPECT_GT(skips.failedReads, 0);
    EXPECT_EQ(in.FailedReads(), skips.failedReads);
    EXPECT_EQ(skips.corrupted, 0) << "a failed read is not an event at GPS second 0";
    // A failed read must not leave a zeroed event behind that is then reported as GPS second 0.
    // The message has to name the file instead, so that the damaged input can be found.
    EXPECT_EQ(errors.find("corrupted"), std::string::npos);
    EXPECT_NE(errors.find(path), std::string::npos);
    if (!daily) {
      EXPECT_EQ(size + skips.failedReads, 12000) << "every entry read is in the list";
    }
  }
}

TEST(CheckEvent, ComparesIdentifierAndCalendarTime) {
  IoSdEvent event = SdEvent(12, kSecond, 0);
  // The record is built from the event itself, so the first check starts from an exact match.
  // Shifting the record's calendar time by one second then breaks the match while identifier and
  // label stay equal, which shows that the time takes part in the comparison.
  SdT3 record(event, 0);
  {
    CapturedOutput output;
    EXPECT_TRUE(CheckEvent(event, record, true));
    EXPECT_EQ(output.Stdout(), "");
  }
  record.fUtcTime += 1;
  {
    CapturedOutput output;
    // The last argument decides about the message, not about the result: the mismatch is returned
    // here too, but nothing is printed.
    EXPECT_FALSE(CheckEvent(event, record, false));
    EXPECT_EQ(output.Stdout(), "");
  }
  CapturedOutput output;
  EXPECT_FALSE(CheckEvent(event, record, true));
  std::ostringstream expected;
  // The text names the record that was looked for first and the event that was found second. With
  // equal identifiers and labels the two lines differ in the calendar time.
  expected << "Event 12 sd12 " << record.fUtcTime << " not retreived.\n"
           << "Found event 12 sd12 " << event.fUtcTime << " instead.\n";
  EXPECT_EQ(output.Stdout(), expected.str());
}

TEST(FindStationIndex, FirstStationWithTheIdentifier) {
  std::vector<IoSdStation> stations = {SdStation(5), SdStation(7), SdStation(7)};
  // Station 7 stands at positions 1 and 2, and the search returns the first of them. A missing
  // identifier and an empty list both give -1, so a result has to be tested before it is used as
  // an index.
  EXPECT_EQ(__findStationIndex(stations, 7), 1);
  EXPECT_EQ(__findStationIndex(stations, 5), 0);
  EXPECT_EQ(__findStationIndex(stations, 6), -1);
  std::vector<IoSdStation> none;
  EXPECT_EQ(__findStationIndex(none, 7), -1);
}

// ---------------------------------------------------------- merging ----

TEST(GetOffset, MeanOverWindowZeroStationsOrAll) {
  // Stations 1 and 3 have window 0, so the mean is (10 + 20) / 2 = 15 and the 99 of station 2 is
  // left out; with it the mean would be 43. When no station has window 0, all are used: (10 + 21)
  // / 2 = 15.5. Without stations the result is the fixed value -1.
  IoSdEvent mixed =
      SdEvent(1, kSecond, 0, 0, 0, {SdStation(1, 10, 0), SdStation(2, 99, 5), SdStation(3, 20, 0)});
  IoSdEvent noWindowZero = SdEvent(2, kSecond, 0, 0, 0, {SdStation(1, 10, 5), SdStation(2, 21, 5)});
  IoSdEvent empty = SdEvent(3, kSecond, 0, 0, 0, {});
  EXPECT_DOUBLE_EQ(GetOffset(mixed), 15);
  EXPECT_DOUBLE_EQ(GetOffset(noWindowZero), 15.5);
  EXPECT_DOUBLE_EQ(GetOffset(empty), -1);
}

TEST_F(SdInput, TimeDifferenceIsCorrectedByTheEventOffsets) {
  // The second event has two stations, so its offset is the mean (-20 + 0) / 2 = -10; the first
  // has 30. Uncorrected, the times differ by -1000000 + 100 - 50 = -999950 us, and the function
  // returns the magnitude, the same for either order of the records.
  Open({SdEvent(1, kSecond, 100, 0, 0, {SdStation(1, 30)}),
        SdEvent(2, kSecond + 1, 50, 0, 0, {SdStation(2, -20), SdStation(3, 0)})});
  std::vector<SdT3> list;
  SdToolsBuildSdT3List(Input(), list);
  EXPECT_DOUBLE_EQ(timeDiff(list[0], list[1], false), 999950);
  EXPECT_DOUBLE_EQ(timeDiff(list[1], list[0], false), 999950);
  // (0 - 1) s + 100 - 50 us + 30 - (-10)
  EXPECT_DOUBLE_EQ(timeDiff(list[0], list[1], true), 999910);
}

namespace {

// One raw record of a merging case: time within kSecond, trigger identifiers
// and the T2 offset of its single station.
struct Raw {
  unsigned int micro;
  unsigned int trigId;
  // Trigger identifier of the record this one refers to; 0 links it to none. The cases number
  // their own triggers from 1, so 0 matches no record.
  unsigned int refTrigId;
  // Added to the microseconds to give the corrected time that the merging windows are applied to.
  // As the event has one station, this value is also the event's mean offset, whatever the
  // station's window.
  int offset;
};

struct GroupCase {
  const char* name;
  std::vector<Raw> records;
  // Merge ends after SetMerge ran on each record in list order. Each record is marked with the
  // last record it reaches itself, so a chain is still split into links.
  std::vector<int> afterSetMerge;
  // Merge ends once the chains are joined, by CheckMerge after SetMerge or by
  // SdToolsPrepareForMerge in one call. The first record of a group carries the end and the others
  // are back at 0.
  std::vector<int> afterPrepare;
};

// Distances are taken between corrected times. Below 120 us two records are copies without needing
// a link; from 120 us to below 500 us a trigger link is needed; from 500 us on even a link does
// not join them. An offset of 250 on a record at 0 us puts it 50 us from one at 300 us, so they
// merge. In the chain, records 0 and 2 are 200 us apart, yet end in one group through record 1.
const GroupCase kGroupCases[] = {
    {"100 us apart", {{0, 1, 0, 0}, {100, 2, 0, 0}}, {1, 0}, {1, 0}},
    {"300 us apart, unrelated", {{0, 1, 0, 0}, {300, 2, 0, 0}}, {0, 0}, {0, 0}},
    {"300 us apart, linked", {{0, 1, 0, 0}, {300, 2, 1, 0}}, {1, 0}, {1, 0}},
    {"link found from either side", {{0, 1, 2, 0}, {300, 2, 0, 0}}, {1, 0}, {1, 0}},
    {"link beyond the 500 us run", {{0, 1, 0, 0}, {600, 2, 1, 0}}, {0, 0}, {0, 0}},
    // The run ends before the last record when it lies 500 us or more away, also
    // for the record that names it as its reference.
    {"link to a later record beyond the run", {{0, 1, 2, 0}, {600, 2, 0, 0}}, {0, 0}, {0, 0}},
    {"link past the end of a run of two",
     {{0, 1, 3, 0}, {100, 2, 0, 0}, {600, 3, 0, 0}},
     {1, 0, 0},
     {1, 0, 0}},
    // The two windows at their edges: copies strictly below 120 us, runs strictly
    // below 500 us.
    {"119 us apart", {{0, 1, 0, 0}, {119, 2, 0, 0}}, {1, 0}, {1, 0}},
    {"120 us apart", {{0, 1, 0, 0}, {120, 2, 0, 0}}, {0, 0}, {0, 0}},
    {"121 us apart", {{0, 1, 0, 0}, {121, 2, 0, 0}}, {0, 0}, {0, 0}},
    {"link 499 us apart", {{0, 1, 0, 0}, {499, 2, 1, 0}}, {1, 0}, {1, 0}},
    {"link 500 us apart", {{0, 1, 0, 0}, {500, 2, 1, 0}}, {0, 0}, {0, 0}},
    {"link 501 us apart", {{0, 1, 0, 0}, {501, 2, 1, 0}}, {0, 0}, {0, 0}},
    {"119 us apart after offsets", {{0, 1, 0, 20}, {139, 2, 0, 0}}, {1, 0}, {1, 0}},
    {"120 us apart after offsets", {{0, 1, 0, 20}, {140, 2, 0, 0}}, {0, 0}, {0, 0}},
    {"link 499 us apart after offsets", {{0, 1, 0, 20}, {519, 2, 1, 0}}, {1, 0}, {1, 0}},
    {"link 500 us apart after offsets", {{0, 1, 0, 20}, {520, 2, 1, 0}}, {0, 0}, {0, 0}},
    {"offsets move copies apart", {{0, 1, 0, 0}, {300, 2, 0, 250}}, {0, 0}, {0, 0}},
    {"offsets bring copies together", {{0, 1, 0, 250}, {300, 2, 0, 0}}, {1, 0}, {1, 0}},
    {"chain P-Q-R", {{0, 1, 0, 0}, {100, 2, 0, 0}, {200, 3, 0, 0}}, {1, 2, 0}, {2, 0, 0}},
    // The record at 100 us lies 700 us away once corrected; the run around the
    // first record stops there although the third is 50 us away.
    {"run stops at the first far record",
     {{0, 1, 0, 0}, {100, 2, 0, 600}, {200, 3, 0, -150}},
     {0, 0, 0},
     {0, 0, 0}},
    {"two groups",
     {{0, 1, 0, 0}, {50, 2, 0, 0}, {2000, 3, 0, 0}, {2010, 4, 0, 0}},
     {1, 0, 3, 0},
     {1, 0, 3, 0}},
    {"single record", {{0, 1, 0, 0}}, {0}, {0}},
};

// Identifiers count up from 1 in the order of the records, so event n sits at file index n - 1.
// The events share one second, so the microseconds of a case have to stay below one million and
// ascending if the list is to keep the order written.
std::vector<IoSdEvent> EventsOf(const std::vector<Raw>& records) {
  std::vector<IoSdEvent> events;
  unsigned int id = 1;
  for (const Raw& raw : records) {
    events.push_back(
        SdEvent(id++, kSecond, raw.micro, raw.trigId, raw.refTrigId, {SdStation(1, raw.offset)}));
  }
  return events;
}

} // namespace

TEST_F(SdInput, DuplicateGroups) {
  for (const GroupCase& c : kGroupCases) {
    SCOPED_TRACE(c.name);
    Open(EventsOf(c.records));
    std::vector<SdT3> bySetMerge;
    SdToolsBuildSdT3List(Input(), bySetMerge);
    // The copy is taken before any marking, because SetMerge writes the ends into the list it is
    // given. Both ways of finding groups therefore start from the same unmarked records.
    std::vector<SdT3> prepared = bySetMerge;
    const int n = static_cast<int>(bySetMerge.size());
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(SetMerge(bySetMerge, i, n), 1) << "a record is always the same event as itself";
    }
    EXPECT_EQ(MergeEnds(bySetMerge), c.afterSetMerge);
    // Joins the links into whole groups. For the chain, {1, 2, 0} becomes {2, 0, 0}: record 0
    // takes over the end reached through record 1, whose own mark is cleared. It needs the marks
    // of all records, hence the complete loop before it.
    CheckMerge(bySetMerge);
    SdToolsPrepareForMerge(prepared);
    EXPECT_EQ(MergeEnds(prepared), c.afterPrepare);
    EXPECT_EQ(MergeEnds(bySetMerge), c.afterPrepare);
    // The same marks from the offsets the listing kept.
    std::vector<SdT3> kept;
    std::vector<double> offsets;
    SdT3ListSkips skips;
    // This overload also fills the offsets while the events are being read for the list. Handing
    // them to the preparation gives the same groups without going back to the events.
    SdToolsBuildSdT3List(Input(), kept, skips, offsets);
    SdToolsPrepareForMerge(kept, offsets);
    EXPECT_EQ(MergeEnds(kept), c.afterPrepare);
  }
}

TEST_F(SdInput, SetMergeCountsTheSameEventsAndIgnoresBadPositions) {
  Open(EventsOf({{0, 1, 0, 0}, {100, 2, 0, 0}, {200, 3, 0, 0}}));
  std::vector<SdT3> list;
  SdToolsBuildSdT3List(Input(), list);
  // The count runs in both directions and includes the record itself. The middle one at 100 us
  // finds both neighbours, giving 3; the first finds itself and the middle one, giving 2, as the
  // third is 200 us away. The marks, in contrast, point to later records.
  EXPECT_EQ(SetMerge(list, 1, 3), 3);
  EXPECT_EQ(SetMerge(list, 0, 3), 2);
  // A position at or past the end, a negative position and a stated size larger than the list all
  // give 0 and not an access outside the list. Since a valid record counts itself, 0 is distinct
  // from every valid answer.
  EXPECT_EQ(SetMerge(list, 3, 3), 0);
  EXPECT_EQ(SetMerge(list, -1, 3), 0);
  EXPECT_EQ(SetMerge(list, 0, 4), 0);
  std::vector<SdT3> empty;
  EXPECT_EQ(SetMerge(empty, 0, 0), 0);
  SdToolsPrepareForMerge(empty);
}

TEST_F(SdInput, PrepareForMergeMatchesSetMergeAndReadsEachEventOnceOrNotAtAll) {
  // A busy random list: bursts of copies with offsets, links and lone events.
  std::mt19937 random(7);
  std::vector<IoSdEvent> events;
  unsigned int micro = 0;
  for (unsigned int id = 1; id <= 400; ++id) {
    // On average one gap in three is short, 30 to 229 us, which lies around the copy window; the
    // others are 600 to 3599 us. Offsets of -150 to 149 us then push some pairs across the window
    // edges in both directions.
    micro += random() % 3 == 0 ? 30 + random() % 200 : 600 + random() % 3000;
    const int offset = static_cast<int>(random() % 300) - 150;
    // About one record in five refers to its predecessor, whose trigger identifier equals its
    // event identifier. For the first record id - 1 is 0, which means no link.
    const unsigned int ref = random() % 5 == 0 ? id - 1 : 0;
    // The running total is split into seconds and microseconds, so a total of 1200345 would become
    // one second and 200345 us. The second station has window 1 and an offset 4 us larger; it has
    // to stay out of the mean, and groups near a window edge could change if it were counted.
    events.push_back(SdEvent(id, kSecond + micro / 1000000, micro % 1000000, id, ref,
                             {SdStation(1, offset), SdStation(2, offset + 4, 1)}));
  }
  Open(events);
  std::vector<SdT3> letter;
  SdToolsBuildSdT3List(Input(), letter);
  std::vector<SdT3> prepared = letter;
  const int n = static_cast<int>(letter.size());
  // The reference result is made the long way, one SetMerge per record followed by CheckMerge. The
  // two forms of the preparation are then held to these marks.
  for (int c = 0; c < n; ++c) {
    SetMerge(letter, c, n);
  }
  CheckMerge(letter);
  std::vector<SdT3> kept;
  std::vector<double> offsets;
  SdT3ListSkips skips;
  SdToolsBuildSdT3List(Input(), kept, skips, offsets);
  // The marks are compared by position, so the two lists have to be in the same order first;
  // otherwise a difference in the marks would mean nothing.
  ASSERT_EQ(IdsOf(kept), IdsOf(letter));
  unsigned long before = IoSd::EventReads();
  SdToolsPrepareForMerge(prepared);
  // The read counter keeps running through the process, so differences are compared. The bound of
  // n reads for n records shows that the preparation does not fetch an event again for each
  // neighbour it is compared with.
  EXPECT_LE(IoSd::EventReads() - before, static_cast<unsigned long>(n));
  EXPECT_EQ(MergeEnds(prepared), MergeEnds(letter));
  before = IoSd::EventReads();
  SdToolsPrepareForMerge(kept, offsets);
  EXPECT_EQ(IoSd::EventReads(), before) << "the kept offsets need no event read";
  EXPECT_EQ(MergeEnds(kept), MergeEnds(letter));
  // Two lists without any group would also agree. Counting the nonzero ends makes sure that the
  // random input really exercised the merging.
  int groups = 0;
  for (int end : MergeEnds(prepared)) {
    groups += end != 0;
  }
  EXPECT_GT(groups, 10) << "the case should hold groups";
}

TEST(ListMerge, PrintsEachGroupWithItsMembers) {
  std::vector<SdT3> list(8);
  for (int i = 0; i < 8; ++i) {
    list[i].fEventId = 100 + i;
  }
  // The marks are set out of order, but the groups are printed in list order. The size follows
  // from the positions: 6 - 4 + 1 = 3 members, and 2 - 1 + 1 = 2 for the other group.
  list[4].fMergeEnd = 6;
  list[1].fMergeEnd = 2;
  CapturedOutput output;
  ListMerge(list);
  EXPECT_EQ(output.Stdout(), "Merge candidate : ref Id = 101 size = 2\n"
                             "101 # 102 # \n"
                             "Merge candidate : ref Id = 104 size = 3\n"
                             "104 # 105 # 106 # \n");
  // Printing leaves the marks in the list, so it can be done before the groups are written.
  EXPECT_EQ(list[4].fMergeEnd, 6);
}

TEST(SdToolsAddEvent, CombinesStationsIdentifiersAndTriggers) {
  IoSdEvent first =
      SdEvent(11, kSecond, 5, 1, 0, {SdStation(1), SdStation(2, 0, 0, 3), SdStation(3)});
  IoSdEvent second =
      SdEvent(12, kSecond, 8, 2, 1, {SdStation(3), SdStation(4), SdStation(5), SdStation(6)});
  IoSdEvent third = SdEvent(13, kSecond, 9, 3, 0, {});
  IoSdEvent merged;
  // The event added first to an empty one gives the merged event its identity. Its identifier
  // becomes the event's own and is not repeated in fMergedIds, which takes those of the later
  // events.
  SdToolsAddEvent(first, merged);
  EXPECT_EQ(merged.fEventId, 11u);
  EXPECT_TRUE(merged.fMergedIds.empty());
  // Station 2 carries a nonzero fourth value and is not counted as ok, which leaves 2 of 3. After
  // the second event the count is 2 + 4 = 6, with station 3 counted once for each event that
  // brought it.
  EXPECT_EQ(merged.fNOkStations, 2);
  SdToolsAddEvent(second, merged);
  EXPECT_EQ(merged.fStations.size(), 7u);
  EXPECT_EQ(merged.fStations[3].fStationId, 3u) << "stations of both events, duplicates kept";
  EXPECT_EQ(merged.fEventId, 11u);
  EXPECT_EQ(merged.fMergedIds, std::vector<UInt_t>{12});
  ASSERT_EQ(merged.fTriggers.size(), 2u);
  EXPECT_EQ(merged.fTriggers[0].fMicroSecond, 5u);
  EXPECT_EQ(merged.fTriggers[1].fTrigId, 2u);
  EXPECT_EQ(merged.fNOkStations, 6);
  // An event without stations still adds its identifier and its trigger, so the trigger list has
  // one entry per event added.
  SdToolsAddEvent(third, merged);
  EXPECT_EQ(merged.fMergedIds, (std::vector<UInt_t>{12, 13}));
  EXPECT_EQ(merged.fTriggers.size(), 3u);
}

// -------------------------------------------------------- finishing ----

namespace {

// Sets the list of constituent triggers and leaves the event's own trigger as the fixture made it.
// The class name is worked out from the list, so the own trigger's name cannot decide the outcome.
IoSdEvent MergedOf(const std::vector<std::string>& names) {
  IoSdEvent event = SdEvent(1, kSecond, 0);
  for (const std::string& name : names) {
    event.fTriggers.push_back(SdTrigger(name));
  }
  return event;
}

std::string ClassNameOf(const std::vector<std::string>& names) {
  IoSdEvent event = MergedOf(names);
  SdToolsPrepareForWrite(event);
  return event.fTrigger.fTriggerName;
}

} // namespace

TEST(SdToolsPrepareForWrite, ClassNames) {
  struct Case {
    std::vector<std::string> names;
    const char* className;
  };
  // Different eyes are counted, not triggers: Arvel with 0042 and 0043 is one eye and gives
  // Hybrid, while Arvel and Bruxen give Stereo. Lasers have names of their own, but a laser
  // trigger beside a plain one of another eye gives Hybrid. Vorn gives way as soon as an eye is
  // present, as in the Quadri and the last but one case. Without a recognised name the class is
  // Merged.
  const Case cases[] = {
      {{}, "Merged"},
      {{"SD T3"}, "Merged"},
      {{"FD Arvel (0042)", "FD Bruxen (0815)"}, "Stereo"},
      {{"FD Arvel (0042)", "FD Arvel (0043)"}, "Hybrid"},
      {{"Laser Cendra (0003)"}, "Laser"},
      {{"Laser Cendra (0003)", "FD Dolvent (0004)"}, "Hybrid"},
      {{"Laser Arvel (1)", "Laser Bruxen (2)"}, "Laser-Stereo"},
      {{"Laser Arvel (1)", "Laser Bruxen (2)", "Laser Dolvent (3)"}, "Laser-Trio"},
      {{"Laser Arvel", "Laser Bruxen", "Laser Cendra", "Laser Dolvent"}, "Laser-Quadri"},
      {{"FD Arvel", "FD Bruxen", "FD Cendra"}, "Trio"},
      {{"FD Arvel", "FD Bruxen", "FD Cendra", "FD Dolvent", "Vorn"}, "Quadri"},
      {{"Laser Vorn (0001)"}, "Laser-Vorn"},
      {{"Vorn (0001)"}, "Vorn"},
      {{"Vorn (0001)", "Laser Vorn (0002)"}, "Laser-Vorn"},
      {{"Laser Vorn (0002)", "Laser Cendra (3)"}, "Laser"},
      {{"Vorn (0001)", "FD Bruxen (0815)"}, "Hybrid"},
      {{"FD Arvel and Laser Bruxen"}, "Hybrid"}, // the first substring found decides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassNameOf(c.names), c.className) << ::testing::PrintToString(c.names);
  }
}

// The trigger values in the producer text are printed as printf's "%f" prints them.
TEST(SdToolsPrepareForWrite, TriggerValuesAsPrintfPrintsThem) {
  // The values cover the awkward outputs of "%f": negative zero keeps its sign, 1e-7 comes out as
  // 0.000000, 0.0000005 lies next to the rounding edge of the sixth decimal, and 3.4e38 needs 39
  // digits before the point. For the values that are not finite the text depends on the C library.
  const float values[] = {0.f,    -0.f,    1e-7f, 0.0000005f, 2.5e-6f,  123456.789f,
                          -1e30f, 3.4e38f, NAN,   -NAN,       INFINITY, -INFINITY};
  for (const float value : values) {
    IoSdEvent event = SdEvent(1, kSecond, 0);
    IoSdT3Trigger trigger = SdTrigger("SD", kSecond, 0, value);
    trigger.fSender = "S";
    event.fTriggers = {trigger};
    SdToolsPrepareForWrite(event);
    char expected[128];
    // The expectation is made by snprintf in the same process, so it follows this platform's
    // spelling of NaN and infinity. The longest line, for 3.4e38, stays well below the 128
    // characters of the buffer.
    std::snprintf(expected, sizeof expected, "Merger 1# 0 0 %d 0 %f S SD #",
                  static_cast<int>(kSecond), static_cast<double>(value));
    EXPECT_EQ(event.fTrigger.fSender, expected) << value;
  }
}

TEST(SdToolsPrepareForWrite, TimeStationCountAndProducerText) {
  // The event's own time is set apart from those of its triggers on purpose. After finishing it
  // carries the time of the first trigger, kSecond and 17 us, in place of kSecond + 9 and 999 us.
  IoSdEvent event = SdEvent(1, kSecond + 9, 999, 0, 0, {SdStation(1), SdStation(2)});
  IoSdT3Trigger a = SdTrigger("FD Arvel (0042)", kSecond, 17, 1.5f);
  // The value exceeds the signed 32-bit range and appears in the text as 4000000000 - 4294967296 =
  // -294967296.
  a.fTrigId = 4000000000u; // printed as a signed 32-bit number
  a.fNStations = 5;
  a.fSender = "SrcA";
  IoSdT3Trigger b = SdTrigger("SD", kSecond, 20, -2.f);
  b.fTrigId = 8;
  b.fSender = "SrcB";
  IoSdT3Trigger c = SdTrigger("", kSecond + 1, 0, 0.f);
  event.fTriggers = {a, b, c};
  event.fTrigger.fTrigId = 77;
  SdToolsPrepareForWrite(event);
  EXPECT_EQ(event.fTrigger.fSecond, kSecond);
  EXPECT_EQ(event.fTrigger.fMicroSecond, 17u);
  // The station count is that of the event's station list, 2, not the 5 stated by the first
  // trigger. The event's own trigger identifier is left as it was.
  EXPECT_EQ(event.fTrigger.fNStations, 2u);
  EXPECT_EQ(event.fTrigger.fTrigId, 77u);
  // After the number of triggers, each one is enclosed in a pair of # signs: trigger identifier,
  // station count, second, microsecond, value, sender and name. The third trigger has neither
  // sender nor name; the separating spaces stay, which gives three in a row before the closing
  // sign.
  EXPECT_EQ(event.fTrigger.fSender, "Merger 3"
                                    "# -294967296 5 800000000 17 1.500000 SrcA FD Arvel (0042) #"
                                    "# 8 0 800000000 20 -2.000000 SrcB SD #"
                                    "# 0 0 800000001 0 0.000000   #");
  EXPECT_EQ(event.fTrigger.fTriggerName, "Hybrid");

  // An event without constituent triggers keeps its own time, as there is no first trigger to take
  // it from. The station count and the texts are still filled in.
  IoSdEvent bare = SdEvent(2, kSecond + 9, 999, 0, 0, {SdStation(1)});
  SdToolsPrepareForWrite(bare);
  EXPECT_EQ(bare.fTrigger.fSender, "Merger 0");
  EXPECT_EQ(bare.fTrigger.fTriggerName, "Merged");
  EXPECT_EQ(bare.fTrigger.fSecond, kSecond + 9);
  EXPECT_EQ(bare.fTrigger.fNStations, 1u);

  // Long trigger names come out whole (around 255 characters of summary too).
  for (const std::size_t length : {200u, 224u, 225u, 226u, 600u}) {
    // Besides the name, the part for one trigger has 31 characters here. Names of 224 and 225
    // therefore make it 255 and 256 characters long, on both sides of the limit, and 600 goes far
    // beyond it.
    SCOPED_TRACE(length);
    IoSdEvent longName = SdEvent(3, kSecond, 0);
    IoSdT3Trigger named = SdTrigger(std::string(length, 'x'), kSecond, 0, 0.f);
    named.fSender = "S";
    longName.fTriggers = {named};
    SdToolsPrepareForWrite(longName);
    EXPECT_EQ(longName.fTrigger.fSender,
              "Merger 1# 0 0 800000000 0 0.000000 S " + std::string(length, 'x') + " #");
  }
}

// ----------------------------------------------------------- output ----

namespace {

long long Utc(int year, int month, int day, int hour, int minute, int second) {
  // Date2UTC takes day, month, year, the reverse of this helper's order. The time of day is added
  // as plain seconds, so noon is 43200 after the value for the date.
  return kNimbeUtil::Date2UTC(day, month, year) + hour * 3600LL + minute * 60LL + second;
}

// Fills the identifier, the label and the calendar time. The label and identifier show up in the
// selector's message, such as "sd3 3", and the calendar time decides the day.
SdT3 RecordAt(unsigned int id, long long utc) {
  SdT3 record;
  record.fEventId = id;
  record.fLabel = "sd" + std::to_string(id);
  record.fUtcTime = utc;
  return record;
}

struct Flags {
  bool overwrite = false;
  bool production = true;
  bool centreStorage = false;
};

// What a pass of SdToolsSelectOutput gave: one line "<file or none> <created>"
// per record, and what it printed.
struct Pass {
  std::vector<std::string> results;
  std::string out;
  std::string err;
};

// The final newline does not produce an empty last line, so a results file gives exactly one
// element per record.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// One ordered pass, in the child process: writes each record's event into the
// file returned for it, saves the results beside `report` and ends normally
// with the last file still open.
[[noreturn]] void PassInChild(const std::string& report, const std::vector<SdT3>& records,
                              const SdT3& last, Flags flags) {
  std::ostringstream results;
  CapturedOutput output;
  // The selector is given fresh copies of the record and of the last record in each round, so
  // nothing it might do to them carries over into the next call.
  for (const SdT3& record : records) {
    SdT3 t = record;
    SdT3 end = last;
    bool created = false;
    // The returned file is used but not deleted here, because the selector keeps it open for later
    // records of the same day. A null pointer means that the record gets no output.
    IoSd* file = SdToolsSelectOutput(t, end, flags.overwrite, flags.production, flags.centreStorage,
                                     created);
    results << (file ? file->Name() : std::string("none")) << " " << created << "\n";
    if (file) {
      file->Write(SdEvent(static_cast<unsigned int>(t.fEventId), kSecond, 0));
    }
  }
  // The captured text and the results live in the child's memory and would be lost with it. They
  // are saved before the exit also because std::exit does not destroy local objects such as the
  // capture.
  WriteTextFile(report + ".out", output.Stdout());
  WriteTextFile(report + ".err", output.Stderr());
  WriteTextFile(report + ".results", results.str());
  // A normal exit runs the destructors of static objects and the exit handlers. The file still
  // open in the selector depends on that to be completed; ending the process abruptly would skip
  // it.
  std::exit(0);
}

// Runs one pass in a child process, since the selector keeps its day and its
// open file for the life of the process.
Pass RunPass(const std::string& scratch, const std::vector<SdT3>& records, const SdT3& last,
             Flags flags) {
  // In the "fast" style the child is a fork that goes straight on with the statement, so it sees
  // the same scratch directory and environment. The "threadsafe" style would start the program
  // again and run the test from its beginning.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string report = scratch + "/pass-report";
  // The parent waits here for the child and expects status 0; the empty pattern accepts whatever
  // is on standard error. Only after that are the report files complete and ready to be read.
  EXPECT_EXIT(PassInChild(report, records, last, flags), ::testing::ExitedWithCode(0), "");
  return {LinesOf(ReadTextFile(report + ".results")), ReadTextFile(report + ".out"),
          ReadTextFile(report + ".err")};
}

class DailyOutput : public ::testing::Test {
protected:
  std::string LocalDirectory(int month, bool production = true) const {
    // The middle part ends in a slash and the next one begins with one, so the path contains
    // "Prod//v2r0". The file system treats this as one slash, but the tests compare paths and
    // messages as text, so the double slash has to stay.
    return fPrefix.Under(std::string("/Raid/") +
                         (production ? "data/Prod/" : "backup/testprod/Prod/") + "/v2r0/Sdm/2004/" +
                         (month < 10 ? "0" : "") + std::to_string(month));
  }
  ScopedStoragePrefix fPrefix;
};

} // namespace

TEST_F(DailyOutput, DaysStartAtNoonAndNeedDataToTheirEnd) {
  // The two rounds differ by one second in the time of the last record. The day of 2 May begins
  // with an event exactly at noon; data ending 86400 s after it are not enough for a file, while
  // 86401 s are.
  for (long long extra : {86400LL, 86401LL}) {
    SCOPED_TRACE(extra);
    // Each round has a storage tree of its own, so a file made in one cannot be found, and kept,
    // in the other.
    ScopedStoragePrefix prefix;
    const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
    const std::vector<SdT3> records = {
        RecordAt(1, Utc(2004, 5, 1, 13, 0, 0)), // first day met: never written
        RecordAt(2, may2Noon - 1),              // still the day of 1 May
        RecordAt(3, may2Noon),                  // the day of 2 May begins
        RecordAt(4, may2Noon + 86399),
        RecordAt(5, may2Noon + 86400), // the day of 3 May: its data end too soon
    };
    const SdT3 last = RecordAt(9, may2Noon + extra);
    const Pass pass = RunPass(prefix.Path(), records, last, Flags());
    const std::string file =
        prefix.Under("/Raid/data/Prod//v2r0/Sdm/2004/05/sdm_2004_05_02_12h00.root");
    if (extra == 86400) {
      EXPECT_EQ(pass.results, std::vector<std::string>(5, "none 0"));
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    // The flag is 1 for the record that opened the file and 0 for the next one going into it.
    // Record 5 belongs to the day of 3 May, whose data end one second after it, so it gets no file
    // even in this round.
    EXPECT_EQ(pass.results,
              (std::vector<std::string>{"none 0", "none 0", file + " 1", file + " 0", "none 0"}));
    EXPECT_NE(pass.out.find("new file " + file + " sd3 3\n"), std::string::npos) << pass.out;
    EXPECT_EQ(ZaDavudTest::EventIdsIn(file), (std::vector<unsigned int>{3, 4}));
    EXPECT_FALSE(fs::exists(prefix.Under("/Raid/data/Prod//v2r0/Sdm/2004/05/"
                                         "sdm_2004_05_01_12h00.root")));
  }
}

TEST_F(DailyOutput, LastDayOfARunIsOnDiskAfterANormalEnd) {
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  const SdT3 last = RecordAt(9, may2Noon + 5 * 86400);
  // The record 10 s before noon uses up the first day met, which is not written. The next two open
  // a file for 2 May, and no record of a later day follows to make the selector close it, so
  // reading both events back depends on the child's normal exit.
  const Pass pass =
      RunPass(fPrefix.Path(),
              {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1), RecordAt(3, may2Noon + 2)},
              last, Flags());
  const std::string file = LocalDirectory(5) + "/sdm_2004_05_02_12h00.root";
  ASSERT_TRUE(fs::exists(file)) << pass.out << pass.err;
  EXPECT_EQ(ZaDavudTest::EventIdsIn(file), (std::vector<unsigned int>{2, 3}));
}

TEST_F(DailyOutput, ExistingDayIsKeptUnlessOverwriting) {
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  const std::vector<SdT3> records = {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1)};
  const SdT3 last = RecordAt(9, may2Noon + 5 * 86400);
  const std::string file = LocalDirectory(5) + "/sdm_2004_05_02_12h00.root";
  fs::create_directories(LocalDirectory(5));
  // Event 77 marks the old content: as long as it is read back, the file was not touched.
  WriteSdFile(file, {SdEvent(77, kSecond, 0)});

  const Pass kept = RunPass(fPrefix.Path(), records, last, Flags());
  EXPECT_EQ(kept.results, (std::vector<std::string>{"none 0", "none 0"}));
  EXPECT_EQ(ZaDavudTest::EventIdsIn(file), std::vector<unsigned int>{77});

  Flags overwrite;
  overwrite.overwrite = true;
  // Overwriting replaces the old file as a whole. Event 2 alone is read back, so the new event was
  // not appended after event 77.
  const Pass replaced = RunPass(fPrefix.Path(), records, last, overwrite);
  EXPECT_EQ(replaced.results, (std::vector<std::string>{"none 0", file + " 1"}));
  EXPECT_EQ(ZaDavudTest::EventIdsIn(file), std::vector<unsigned int>{2});
}

TEST_F(DailyOutput, StorageTreesOfTheSelector) {
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  const std::vector<SdT3> records = {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1)};
  const SdT3 last = RecordAt(9, may2Noon + 5 * 86400);

  Flags test;
  test.production = false;
  const std::string testFile = LocalDirectory(5, false) + "/sdm_2004_05_02_12h00.root";
  // The first result belongs to the first day met and is "none" in any tree, so the second one
  // shows which path was chosen.
  EXPECT_EQ(RunPass(fPrefix.Path(), records, last, test).results[1], testFile + " 1");

  Flags centre;
  centre.centreStorage = true;
  const std::string centreDirectory = fPrefix.Under("/sps/zelmar/Prod//v2r0/Sdm/2004/05");
  // The local directories are made when needed, but a missing centre directory leaves the record
  // without output and puts the file's path on standard error. Once the directory exists, the same
  // call opens the file there.
  const Pass missing = RunPass(fPrefix.Path(), records, last, centre);
  EXPECT_EQ(missing.results[1], "none 0") << "the centre directory is not created";
  EXPECT_NE(missing.err.find(centreDirectory + "/sdm_2004_05_02_12h00.root"), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out.find("new file"), std::string::npos) << missing.out;

  fs::create_directories(centreDirectory);
  EXPECT_EQ(RunPass(fPrefix.Path(), records, last, centre).results[1],
            centreDirectory + "/sdm_2004_05_02_12h00.root 1");
}

// The selector announces the local directory of every file it opens, whether the
// directory was there or not; the centre directory, never created, is not announced.
TEST_F(DailyOutput, SelectorAnnouncesTheLocalDirectoryOfEveryFile) {
  struct Case {
    const char* name;
    bool centreStorage;
    bool directoryThere;
    std::string directory;
  };
  const Case cases[] = {
      {"local, directory missing", false, false, LocalDirectory(5)},
      {"local, directory there", false, true, LocalDirectory(5)},
      {"centre", true, true, fPrefix.Under("/sps/zelmar/Prod//v2r0/Sdm/2004/05")},
  };
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    // Two cases share one local directory. Without this removal the second would meet the file
    // left by the first and keep it, as overwriting is off, and the message under test would not
    // appear.
    fs::remove_all(c.directory, ignored);
    if (c.directoryThere) {
      fs::create_directories(c.directory);
    }
    Flags flags;
    flags.centreStorage = c.centreStorage;
    const Pass pass =
        RunPass(fPrefix.Path(), {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1)},
                RecordAt(9, may2Noon + 5 * 86400), flags);
    const std::string file = c.directory + "/sdm_2004_05_02_12h00.root";
    // The whole output is compared. A directory that was already there is announced in the same
    // words as a missing one, so the message is no proof that it was created.
    EXPECT_EQ(pass.out, (c.centreStorage ? "" : "creating directory " + c.directory + "\n") +
                            "new file " + file + " sd2 2\n");
  }
}

TEST_F(DailyOutput, DirectoryThatCannotBeMadeIsReported) {
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  // An ordinary file sits where the year's directory is needed, so the month below it cannot be
  // created. The single slash after Prod names the same place as the double slash in the
  // selector's path.
  WriteTextFile(fPrefix.Under("/Raid/data/Prod/v2r0/Sdm/2004"), "a file in the way\n");
  const Pass pass = RunPass(fPrefix.Path(), {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1)},
                            RecordAt(9, may2Noon + 5 * 86400), Flags());
  EXPECT_EQ(pass.results, (std::vector<std::string>{"none 0", "none 0"}));
  EXPECT_NE(pass.err.find(LocalDirectory(5)), std::string::npos) << pass.err;
  EXPECT_EQ(pass.out.find("new file"), std::string::npos) << pass.out;
}

namespace {

// Storage prefixes whose status cannot be read: a symbolic-link loop and a name
// component longer than the system allows.
struct UncheckablePrefix {
  const char* name;
  std::string (*make)(const std::string& scratch);
};

std::string LoopPrefix(const std::string& scratch) {
  // The target of the link is relative to the directory holding it, so it points to itself.
  // Resolving it fails with an error, which differs from the answer that the path does not exist.
  fs::create_symlink("loop", scratch + "/loop");
  return scratch + "/loop";
}

std::string LongNamePrefix(const std::string& scratch) {
  // Common file systems limit one name to 255 bytes, so a component of 300 fails before its
  // existence can be determined.
  return scratch + "/" + std::string(300, 'n');
}

const UncheckablePrefix kUncheckablePrefixes[] = {
    {"symbolic-link loop", LoopPrefix},
    {"over-long name", LongNamePrefix},
};

// Points ZADAVUD_STORAGE_PREFIX at `prefix` for its lifetime.
class PrefixSetting {
public:
  explicit PrefixSetting(const std::string& prefix) {
    const char* saved = std::getenv("ZADAVUD_STORAGE_PREFIX");
    // The text is copied before setenv is called, because the call may invalidate the pointer that
    // getenv returned.
    fSaved = saved ? saved : "";
    ::setenv("ZADAVUD_STORAGE_PREFIX", prefix.c_str(), 1);
  }
  ~PrefixSetting() { ::setenv("ZADAVUD_STORAGE_PREFIX", fSaved.c_str(), 1); }

private:
  std::string fSaved;
};

} // namespace

TEST_F(DailyOutput, DirectoryWhoseStatusCannotBeReadIsReported) {
  const long long may2Noon = Utc(2004, 5, 2, 12, 0, 0);
  for (const UncheckablePrefix& bad : kUncheckablePrefixes) {
    SCOPED_TRACE(bad.name);
    ScratchDirectory scratch;
    // The report files of the pass go to the scratch directory itself, not below the prefix, since
    // nothing can be written under a prefix that cannot be resolved.
    const std::string prefix = bad.make(scratch.Path());
    // Declared after the scratch directory, so the environment is restored before that directory
    // goes. The child process of the pass inherits the setting.
    PrefixSetting setting(prefix);
    const Pass pass =
        RunPass(scratch.Path(), {RecordAt(1, may2Noon - 10), RecordAt(2, may2Noon + 1)},
                RecordAt(9, may2Noon + 5 * 86400), Flags());
    EXPECT_EQ(pass.results, (std::vector<std::string>{"none 0", "none 0"}));
    EXPECT_NE(pass.err.find(prefix + "/Raid/data/Prod//v2r0/Sdm/2004/05"), std::string::npos)
        << pass.err;
    EXPECT_EQ(pass.err.find("sdm_2004"), std::string::npos) << "no file is named: " << pass.err;

    CapturedOutput output; // the daily selector's centre tree is under the prefix
    // The flags are overwrite, production and centre storage, in that order. This selector is
    // called in the test's own process, as it returns a file for a given day and does not follow
    // the days.
    EXPECT_EQ(SdToolsSelectDailyOutput(false, true, true, 2004, 5, 2), nullptr);
    EXPECT_NE(output.Stderr().find(prefix), std::string::npos) << output.Stderr();
    EXPECT_EQ(output.Stdout(), "");
  }
}

namespace {

// Runs the body with the working directory in a scratch directory.
class WorkingDirectory {
public:
  // The old directory is saved in the initialiser, before the body changes to the new one. The
  // change applies to the whole process, so relative paths elsewhere are affected as long as the
  // object lives.
  explicit WorkingDirectory(const std::string& path) : fSaved(fs::current_path()) {
    fs::current_path(path);
  }
  ~WorkingDirectory() { fs::current_path(fSaved); }

private:
  fs::path fSaved;
};

} // namespace

TEST_F(DailyOutput, DailySelectorWritesLocallyBelowTheWorkingDirectory) {
  ScratchDirectory work;
  // Declared after the scratch directory and therefore destroyed first: the process leaves the
  // directory before it is removed.
  WorkingDirectory inWork(work.Path());
  const std::string path = "data/Prod//2004/05/sdm_2004_05_02_12h00.root";
  {
    CapturedOutput output;
    // Here the caller owns the returned file, unlike with the selector that follows the days. The
    // block ends before the file is read back, so that its destruction has completed it.
    std::unique_ptr<IoSd> file(SdToolsSelectDailyOutput(false, true, false, 2004, 5, 2));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Name(), path);
    file->Write(SdEvent(5, kSecond, 0));
    EXPECT_EQ(output.Stdout(), "new file2004 5 2\n"
                               "creating directory data/Prod//2004/05\n"
                               "new file " +
                                   path + " \n");
  }
  EXPECT_EQ(ZaDavudTest::EventIdsIn(work.Path() + "/" + path), std::vector<unsigned int>{5});
  {
    // The day now has a file, so without overwriting the result is null. The announcements of the
    // day and the directory are still printed; the missing "new file" line with the path is what
    // tells the two runs apart.
    CapturedOutput output;
    EXPECT_EQ(SdToolsSelectDailyOutput(false, true, false, 2004, 5, 2), nullptr);
    EXPECT_EQ(output.Stdout(), "new file2004 5 2\n"
                               "creating directory data/Prod//2004/05\n");
  }
  std::unique_ptr<IoSd> again(SdToolsSelectDailyOutput(true, true, false, 2004, 5, 2));
  EXPECT_NE(again, nullptr);
  // With production off the file goes to the test tree. Local paths of this selector are relative
  // and have neither the storage prefix nor the version and Sdm parts of the centre path.
  std::unique_ptr<IoSd> test(SdToolsSelectDailyOutput(false, false, false, 2004, 12, 31));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->Name(), "backup/testprod/Prod//2004/12/sdm_2004_12_31_12h00.root");
}

TEST_F(DailyOutput, DailySelectorOnCentreStorage) {
  // No directory is prepared here. The daily selector makes the centre directory itself, while the
  // selector that follows the days reports it as missing.
  std::unique_ptr<IoSd> file(SdToolsSelectDailyOutput(false, true, true, 2004, 5, 2));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Name(),
            fPrefix.Under("/sps/zelmar/Prod//v2r0/Sdm/2004/05/sdm_2004_05_02_12h00.root"));
}

TEST_F(DailyOutput, DailySelectorReportsAnOutputThatCannotBeMade) {
  WriteTextFile(fPrefix.Under("/sps/zelmar/Prod/v2r0/Sdm/2004"), "in the way\n");
  CapturedOutput output;
  EXPECT_EQ(SdToolsSelectDailyOutput(false, true, true, 2004, 5, 2), nullptr);
  EXPECT_EQ(output.Stdout(), "");
  EXPECT_NE(output.Stderr().find(fPrefix.Under("/sps/zelmar/Prod//v2r0/Sdm/2004/05")),
            std::string::npos)
      << output.Stderr();
}

// ------------------------------------------- writing a day's merged events ----

namespace {

// The merged events of a written daily file.
std::vector<IoSdEvent> EventsInFile(const std::string& path) {
  IoSd file(path.c_str(), "r");
  std::vector<IoSdEvent> events;
  // LastEvent serves as the bound one past the last index. A new element is added first and then
  // read in place, which spares copying events with their station lists.
  for (int e = file.FirstEvent(); e < file.LastEvent(); e = file.NextEvent()) {
    events.emplace_back();
    file.Read(e, events.back());
  }
  return events;
}

// An input of one day (2004-05-02) and its marked daily list.
class MergedDay : public SdInput {
protected:
  void SetUp() override {
    // Events 1 and 2 are 100 us apart and form a group; 3 stands alone. The other three are left
    // out for different reasons: 4 has GPS second 0, 5 lies a week later and counts as strange,
    // and 6 is 10 s before the day starts. The marked list holds events 1, 2 and 3 at positions 0
    // to 2.
    fInput = {SdEvent(1, fNoon + 100, 10, 1),      SdEvent(2, fNoon + 100, 110, 7, 1),
              SdEvent(3, fNoon + 5000, 0, 2),      SdEvent(4, 0, 0, 3),
              SdEvent(5, fNoon + 7 * 86400, 0, 4), SdEvent(6, fNoon - 10, 0, 5)};
    Open(fInput);
    CapturedOutput quiet;
    SdToolsBuildDailySdT3List(2004, 5, 2, Input(), fList, fSkips);
    SdToolsPrepareForMerge(fList);
  }
  SdMergeOptions DailyOptions() const {
    SdMergeOptions options;
    options.year = 2004;
    options.month = 5;
    options.day = 2;
    options.centreStorage = true;
    return options;
  }
  std::string DailyPath() const {
    // Names the centre tree, as DailyOptions does, so that the tests look where the merging
    // writes. It depends on the storage prefix held by the fixture.
    return ZaDavud::StorageLayout::FromEnvironment().SdmFile({2004, 5, 2}, {false, true});
  }

  ScopedStoragePrefix fPrefix;
  const unsigned int fNoon = date2gps(2004, 5, 2, 12, 0, 0);
  // The events as written to the file. The name hides the base fixture's reader, which is why the
  // tests below write SdInput::fInput when they want to close that one.
  std::vector<IoSdEvent> fInput;
  std::vector<SdT3> fList;
  SdT3ListSkips fSkips;
};

} // namespace

TEST_F(MergedDay, ListBuildersCountTheEventsTheyLeaveOut) {
  EXPECT_EQ(fList.size(), 3u);
  EXPECT_EQ(fSkips.corrupted, 1);
  EXPECT_EQ(fSkips.strange, 1);
  EXPECT_EQ(fSkips.outsideDay, 1);
  std::vector<SdT3> whole;
  SdT3ListSkips skips;
  CapturedOutput quiet;
  // The whole list applies no day window, so five of the six events are in it and just the one at
  // GPS second 0 is left out.
  EXPECT_EQ(SdToolsBuildSdT3List(Input(), whole, skips), 5);
  EXPECT_EQ(skips.corrupted, 1);
  EXPECT_EQ(skips.strange + skips.outsideDay, 0);
  // The offsets kept along are those of the listed events, by event index.
  std::vector<SdT3> daily;
  std::vector<double> offsets;
  SdT3ListSkips dailySkips;
  EXPECT_EQ(SdToolsBuildDailySdT3List(2004, 5, 2, Input(), daily, dailySkips, offsets), 3);
  // There is one offset per event of the input, not per listed record, so that a record finds its
  // own through its event index. Events that were left out hold NaN, which has to be tested with
  // isnan because it compares unequal even to itself.
  ASSERT_EQ(offsets.size(), fInput.size());
  for (std::size_t e = 0; e < fInput.size(); ++e) {
    SCOPED_TRACE(e);
    const bool listed = e == 0 || e == 1 || e == 2;
    if (listed) {
      EXPECT_DOUBLE_EQ(offsets[e], GetOffset(fInput[e]));
    } else {
      EXPECT_TRUE(std::isnan(offsets[e]));
    }
  }
}

TEST_F(MergedDay, EachGroupAndSingleRecordBecomesOneWrittenEvent) {
  ZaDavud::SdMergeSummary summary;
  std::vector<std::pair<int, int>> progress;
  {
    CapturedOutput quiet;
    SdToolsWriteMergedList(fList, DailyOptions(), summary, [&progress](int done, int total) {
      progress.push_back({done, total});
    });
  }
  EXPECT_EQ(summary.written, 2);
  // Keys are group sizes: one event made of a single record and one made of two. Added up, 1 x 1 +
  // 1 x 2 gives the three listed records.
  EXPECT_EQ(summary.eventsBySize, (std::map<int, int>{{1, 1}, {2, 1}}));
  EXPECT_EQ(summary.writtenByClass, (std::map<std::string, int>{{"Merged", 2}}));
  EXPECT_TRUE(summary.noOutput.empty());
  EXPECT_EQ(summary.unreadable, 0);
  ASSERT_EQ(summary.outputs, std::vector<std::string>{DailyPath()});
  EXPECT_EQ(DailyPath(),
            fPrefix.Under("/sps/zelmar/Prod//v2r0/Sdm/2004/05/sdm_2004_05_02_12h00.root"));
  // Progress is counted in records, not in written events, so the last report is 3 of 3 although
  // two events were written.
  EXPECT_EQ(progress.back(), std::make_pair(3, 3));

  const std::vector<IoSdEvent> written = EventsInFile(DailyPath());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].fEventId, 1u);
  EXPECT_EQ(written[0].fMergedIds, std::vector<UInt_t>{2});
  EXPECT_EQ(written[0].fTriggers.size(), 2u);
  EXPECT_EQ(written[0].fStations.size(), 2u);
  // Searching backwards from position 0 can match at the start alone, so this tests the beginning
  // of the text: two triggers, the first with trigger identifier 1.
  EXPECT_EQ(written[0].fTrigger.fSender.rfind("Merger 2# 1 ", 0), 0u)
      << written[0].fTrigger.fSender;
  EXPECT_EQ(written[1].fEventId, 3u);
  EXPECT_EQ(written[1].fTrigger.fTriggerName, "Merged");
  // Calendar time and label are the first event's (the day's readers date events by them).
  EXPECT_EQ(written[0].fUtcTime, fInput[0].fUtcTime);
  EXPECT_NE(written[0].fUtcTime, 0);
  EXPECT_EQ(written[0].fLabel, fInput[0].fLabel);
  EXPECT_EQ(written[1].fUtcTime, fInput[2].fUtcTime);
}

// The sd-merge step runs the same sequence on an input of its own store context: the
// caller's current input and read count are untouched, the summary carries the
// counts and the published file.
TEST_F(MergedDay, TheStepMergesTheDayInItsOwnStoreContext) {
  ZaDavud::SdMergeRequest request;
  request.day = {2004, 5, 2};
  // The raw file is the one SetUp wrote, named directly since the step opens its inputs itself.
  request.rawFiles = {fDirectory.Path() + "/raw0.root"};
  request.storage.centre = true;
  std::vector<std::string> stages;
  request.stage = [&stages](const std::string& text) { stages.push_back(text); };
  ZaDavud::SdMergeSummary summary;
  const unsigned long readsBefore = IoSd::EventReads();
  {
    CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::MergeSdDay(request, summary)) << summary.error;
  }
  EXPECT_EQ(IoSd::CurrentInput(), &Input());
  EXPECT_EQ(IoSd::EventReads(), readsBefore) << "the step counts its reads in its own context";
  // Each of the six raw events is read once. Writing the three listed ones costs no further read
  // as they were kept; the next test shows the count when they are not.
  EXPECT_EQ(summary.eventReads, 6u) << "the listed events are kept for writing them";
  EXPECT_EQ(stages.size(), 3u);
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.step, "sd-merge");
  EXPECT_EQ(summary.date, "2004-05-02");
  EXPECT_EQ(summary.Count("records in"), 6);
  EXPECT_EQ(summary.Count("listed"), 3);
  EXPECT_EQ(summary.Count("events written"), 2);
  EXPECT_EQ(summary.skips.strange, 1);
  // The pair lies at 10 and 110 us, which gives a difference of 100. The single record adds no
  // entry.
  EXPECT_EQ(summary.duplicateTimeDifferences, std::vector<double>{100});
  ASSERT_EQ(summary.products.size(), 1u);
  EXPECT_EQ(summary.products[0].role, "merged SD");
  EXPECT_TRUE(ProductIO::SameFile(summary.products[0].path, DailyPath()));
  EXPECT_EQ(EventsInFile(DailyPath()).size(), 2u);
}

// Beyond the events it keeps, the step reads the listed events again to write them:
// the same file either way.
TEST_F(MergedDay, TheStepReadsAgainOnlyTheEventsItDidNotKeep) {
  std::vector<IoSdEvent> reference;
  for (const int keptEvents : {3, 2, 0}) {
    SCOPED_TRACE(keptEvents);
    ZaDavud::SdMergeRequest request;
    request.day = {2004, 5, 2};
    request.rawFiles = {fDirectory.Path() + "/raw0.root"};
    request.storage.centre = true;
    request.overwrite = true;
    request.keptEvents = keptEvents;
    ZaDavud::SdMergeSummary summary;
    {
      CapturedOutput quiet;
      ASSERT_TRUE(ZaDavud::MergeSdDay(request, summary)) << summary.error;
    }
    // Six reads make the list, and each listed event that was not kept is read once more. Keeping
    // 3, 2 or 0 of the three gives 6, 7 or 9 reads.
    EXPECT_EQ(summary.eventReads, 6u + 3u - static_cast<unsigned>(keptEvents));
    const std::vector<IoSdEvent> written = EventsInFile(DailyPath());
    // The round that keeps all the listed events supplies the reference. Its size is checked so
    // that the later comparisons are not between empty files.
    if (reference.empty()) {
      reference = written;
      EXPECT_EQ(reference.size(), 2u);
    }
    EXPECT_TRUE(written == reference);
  }
}

// A raw file that cannot be opened, or no day to merge, fails the step before
// anything is written.
TEST_F(MergedDay, TheStepRefusesAnIncompleteInput) {
  struct Case {
    const char* name;
    std::vector<std::string> rawFiles;
    DateUtils::CalendarDay day;
    std::string error;
  };
  const std::string raw = fDirectory.Path() + "/raw0.root";
  const std::string missing = fDirectory.Path() + "/missing.root";
  // One missing file among two is enough to stop the step: merging the rest would publish a day
  // with a part silently absent. The last case has a readable file but an empty day and no request
  // to follow the days.
  const Case cases[] = {
      {"a raw file left out",
       {raw, missing},
       {2004, 5, 2},
       "the raw SD file " + missing + " cannot be read; nothing merged"},
      {"no raw file", {missing}, {2004, 5, 2}, "no readable raw SD file among the 1 given"},
      {"no day", {raw}, {}, "no SD day to merge (a date, or following the days)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavud::SdMergeRequest request;
    request.day = c.day;
    request.rawFiles = c.rawFiles;
    request.storage.centre = true;
    ZaDavud::SdMergeSummary summary;
    CapturedOutput quiet;
    EXPECT_FALSE(ZaDavud::MergeSdDay(request, summary));
    EXPECT_FALSE(summary.ok);
    EXPECT_EQ(summary.exitStatus, 1);
    EXPECT_EQ(summary.error, c.error);
    EXPECT_TRUE(summary.products.empty());
    EXPECT_FALSE(fs::exists(DailyPath()));
  }
}

TEST_F(MergedDay, ProgressIsReportedEveryThousandRecords) {
  std::vector<IoSdEvent> events;
  for (unsigned int id = 1; id <= 2500; ++id) {
    // The events are one second apart and have no links, so no groups form and 2500 records stay
    // 2500 events.
    events.push_back(SdEvent(id, fNoon + id, 0, id));
  }
  Open(events);
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  std::vector<std::pair<int, int>> progress;
  CapturedOutput quiet;
  SdToolsBuildDailySdT3List(2004, 5, 2, Input(), list, skips);
  SdToolsPrepareForMerge(list);
  ZaDavud::SdMergeSummary summary;
  SdToolsWriteMergedList(list, DailyOptions(), summary, [&progress](int done, int total) {
    progress.push_back({done, total});
  });
  // The expected reports assume a step of 1000. A changed constant stops the compilation here,
  // which points to the numbers below. The final 2500 is no multiple of the step; it is the report
  // at the end of the list.
  static_assert(ZaDavud::kSdMergeProgressStep == 1000);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1000, 2500}, {2000, 2500}, {2500, 2500}}));
}

TEST_F(MergedDay, ClassNamesComeFromTheConstituentTriggers) {
  // The first copy's trigger name is the eye's: the group is a hybrid event.
  fInput[0].fTrigger.fTriggerName = "FD Arvel (0042)";
  // The name was changed in memory, so the events have to be written to a new file before the
  // builder can see it.
  Open(fInput);
  // The builder appends to the list, so the records from SetUp have to go first or they would be
  // listed twice.
  fList.clear();
  CapturedOutput quiet;
  SdToolsBuildDailySdT3List(2004, 5, 2, Input(), fList, fSkips);
  SdToolsPrepareForMerge(fList);
  ZaDavud::SdMergeSummary summary;
  SdToolsWriteMergedList(fList, DailyOptions(), summary);
  EXPECT_EQ(summary.writtenByClass, (std::map<std::string, int>{{"Hybrid", 1}, {"Merged", 1}}));
}

TEST_F(MergedDay, ExistingDailyFileIsKeptAndItsEventsGetNoOutput) {
  ZaDavud::SdMergeSummary first;
  ZaDavud::SdMergeSummary second;
  CapturedOutput quiet;
  SdToolsWriteMergedList(fList, DailyOptions(), first);
  SdToolsWriteMergedList(fList, DailyOptions(), second);
  EXPECT_EQ(second.written, 0);
  EXPECT_TRUE(second.outputs.empty());
  // The count is in merged events, two, not in the three records they come from. The reason is
  // used as the key, so events with the same reason are added up.
  EXPECT_EQ(second.noOutput, (std::map<std::string, int>{{"daily file exists (no overwrite)", 2}}));
  SdMergeOptions overwrite = DailyOptions();
  overwrite.overwrite = true;
  ZaDavud::SdMergeSummary third;
  SdToolsWriteMergedList(fList, overwrite, third);
  EXPECT_EQ(third.written, 2);
}

namespace {

// Ways a record cannot be read back while the merged events are written.
struct LateFailure {
  const char* name;
  // Changes the marked list after it was built, so that listing succeeds and the trouble appears
  // when the events are fetched for writing.
  void (*spoil)(std::vector<SdT3>& list);
  const char* message;
};

// The first way hits the second member of the pair, after its first member was already taken up;
// the time no longer agrees with the event found. The second hits the single record, with an index
// far beyond the six events of the input.
const LateFailure kLateFailures[] = {
    {"the record no longer describes its event",
     [](std::vector<SdT3>& list) { list[1].fUtcTime += 1; }, " not retreived."},
    {"the event cannot be read", [](std::vector<SdT3>& list) { list[2].fEventIndex = 1000; },
     "event index 1000 is outside the input"},
};

} // namespace

TEST_F(MergedDay, RecordNotReadBackFailsTheStepBeforeAnythingIsPublished) {
  // An old daily file that a failed --overwrite run must leave as it was.
  fs::create_directories(fs::path(DailyPath()).parent_path());
  WriteSdFile(DailyPath(), {SdEvent(77, fNoon + 1, 0)});
  SdMergeOptions overwrite = DailyOptions();
  overwrite.overwrite = true;
  for (const LateFailure& late : kLateFailures) {
    SCOPED_TRACE(late.name);
    // Each case spoils a copy, so the second one does not inherit the damage of the first.
    std::vector<SdT3> list = fList;
    late.spoil(list);
    ZaDavud::SdMergeSummary summary;
    CapturedOutput output;
    EXPECT_FALSE(SdToolsWriteMergedList(list, overwrite, summary));
    EXPECT_EQ(summary.unreadable, 1);
    EXPECT_FALSE(summary.published);
    EXPECT_TRUE(summary.outputs.empty());
    // CheckEvent prints its mismatch on standard output, other messages go to standard error.
    // Searching both together keeps the test independent of the stream.
    EXPECT_NE((output.Stdout() + output.Stderr()).find(late.message), std::string::npos)
        << output.Stdout() << output.Stderr();
    EXPECT_NE(output.Stderr().find(DailyPath() + " not published"), std::string::npos);
    // The old content survives although overwriting was requested, and the directory holds that
    // one file. New content thus takes the old file's place only once the pass has succeeded.
    EXPECT_EQ(ZaDavudTest::EventIdsIn(DailyPath()), std::vector<unsigned int>{77});
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(DailyPath()).parent_path()),
                            fs::directory_iterator()),
              1)
        << "no temporary is left";
  }
}

TEST_F(MergedDay, FailedReadsOfTheListFailTheStepWithoutWriting) {
  std::vector<IoSdEvent> events;
  for (unsigned int id = 1; id <= 12000; ++id) {
    events.push_back(SdEvent(id, fNoon + id, 0));
  }
  Open(events);
  const std::string path = Input().Files().front();
  SdInput::fInput.reset();
  ASSERT_GT(DamageSdBasket(path, "fTrigger.fSecond", 1), 0);
  IoSd in(path.c_str(), "r");
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  CapturedOutput output;
  SdToolsBuildDailySdT3List(2004, 5, 2, in, list, skips);
  SdToolsPrepareForMerge(list);
  ZaDavud::SdMergeSummary summary;
  // The call gets neither the reader nor the skips, yet it refuses to write and reports the failed
  // reads under the input's path with the same count as the listing. A list with gaps would
  // otherwise look like a quiet day.
  EXPECT_FALSE(SdToolsWriteMergedList(list, DailyOptions(), summary));
  ASSERT_EQ(summary.failedReads.size(), 1u);
  EXPECT_EQ(summary.failedReads[0].first, path);
  EXPECT_EQ(summary.failedReads[0].second, skips.failedReads);
  EXPECT_EQ(summary.written, 0);
  EXPECT_FALSE(fs::exists(DailyPath()));
}

TEST_F(MergedDay, OutputThatIsAnInputIsRefused) {
  // The day's merged file given back as the input, with --overwrite.
  fs::create_directories(fs::path(DailyPath()).parent_path());
  WriteSdFile(DailyPath(), fInput);
  // The bytes are kept for comparison. Reading the events back would not show a file that was
  // rewritten with the same content.
  const std::string before = ReadTextFile(DailyPath());
  SdInput::fInput.reset();
  // Spelled differently from the output path.
  IoSd in((fs::path(DailyPath()).parent_path() / "." / fs::path(DailyPath()).filename()).c_str(),
          "r");
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  CapturedOutput output;
  SdToolsBuildDailySdT3List(2004, 5, 2, in, list, skips);
  SdToolsPrepareForMerge(list);
  SdMergeOptions overwrite = DailyOptions();
  overwrite.overwrite = true;
  ZaDavud::SdMergeSummary summary;
  EXPECT_FALSE(SdToolsWriteMergedList(list, overwrite, summary));
  // The input path contains an extra "." component, so a comparison of the two texts would find
  // them different. The refusal shows that the files themselves are compared, before the overwrite
  // could destroy the input being read.
  EXPECT_EQ(summary.outputsThatAreInputs, std::vector<std::string>{DailyPath()});
  EXPECT_NE(output.Stderr().find("the output " + DailyPath() + " is the input"), std::string::npos)
      << output.Stderr();
  EXPECT_EQ(ReadTextFile(DailyPath()), before);
}

TEST_F(MergedDay, FollowingTheDaysPublishesNoDayWhenTheStepFails) {
  // Days 2004-05-02 and 05-03 both covered to their end; a record of the second
  // day cannot be read back.
  Open({SdEvent(1, fNoon - 3600, 0, 1), SdEvent(2, fNoon + 100, 0, 2),
        SdEvent(3, fNoon + 86400 + 100, 0, 3), SdEvent(4, fNoon + 86400 + 200, 0, 4),
        SdEvent(5, fNoon + 5 * 86400, 0, 5)});
  // In a child process: the selector follows the days once per process.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child ends with 0 when the merge was refused and two events had been written by then.
  // Those are events 2 and 3, of two different days; the record at position 3, event 4, is the one
  // that cannot be fetched.
  EXPECT_EXIT(
      {
        std::vector<SdT3> list;
        SdT3ListSkips skips;
        CapturedOutput quiet;
        SdToolsBuildSdT3List(Input(), list, skips);
        SdToolsPrepareForMerge(list);
        list[3].fEventIndex = 1000;
        SdMergeOptions options;
        options.followDays = true;
        ZaDavud::SdMergeSummary summary;
        const bool merged = SdToolsWriteMergedList(list, options, summary);
        std::exit(!merged && summary.written == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  for (int day : {2, 3}) {
    EXPECT_FALSE(fs::exists(FollowedDayPath(2004, 5, day))) << day;
    // The existence of the directory is tested along the way, since is_empty throws when there is
    // none. An empty one shows that temporaries of both days were removed.
    EXPECT_TRUE(fs::is_empty(fs::path(FollowedDayPath(2004, 5, day)).parent_path()));
  }
}

TEST_F(MergedDay, FollowingTheDaysGivesTheReasonOfEveryDayWithoutFile) {
  // Days 2004-05-01 (first met), 05-02 (covered to its end), 05-03 (data end early).
  Open({SdEvent(1, fNoon - 3600, 0, 1), SdEvent(2, fNoon + 100, 0, 2),
        SdEvent(3, fNoon + 86400 + 100, 0, 3), SdEvent(4, fNoon + 86400 + 200, 0, 4)});
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  CapturedOutput quiet;
  SdToolsBuildSdT3List(Input(), list, skips);
  SdToolsPrepareForMerge(list);
  SdMergeOptions options;
  options.followDays = true;
  ZaDavud::SdMergeSummary summary;
  // The day of 2 May begins at 100 s after noon and the data go on until 86600 s, a span of 86500
  // s and so enough for a file. The day of 3 May spans 100 s, and both its events are counted
  // under the same reason.
  SdToolsWriteMergedList(list, options, summary);
  EXPECT_EQ(summary.written, 1);
  const std::string day2 = FollowedDayPath(2004, 5, 2);
  EXPECT_EQ(day2, fPrefix.Under(
                      "/Raid/backup/testprod/Prod//v2r0/Sdm/2004/05/sdm_2004_05_02_12h00.root"));
  EXPECT_EQ(summary.outputs, std::vector<std::string>{day2});
  EXPECT_EQ(summary.noOutput,
            (std::map<std::string, int>{{"first day of the pass (never written)", 1},
                                        {"data end within a day of the day's first event", 2}}));
  EXPECT_EQ(EventsInFile(day2).size(), 1u) << "published when the list is done";
}

namespace {

// Two acquisition sources whose calendar clocks are one second apart, around the
// noon that starts 2004-05-02: source B's calendar time is one second ahead of
// A's.  In time order the events alternate between the days of 05-01 and 05-02.
// Event 6 is source A's copy of event 5 (60 us apart): they merge into one event
// named 5, filed by its first copy's calendar time.
std::vector<IoSdEvent> TwoSourcesAtNoon(unsigned int noon) {
  // Takes the event by value and returns the changed copy. The GPS time stays as it is and keeps
  // deciding the list order, while the calendar time, one second ahead, decides the day.
  const auto sourceB = [](IoSdEvent event) {
    event.fUtcTime += 1;
    return event;
  };
  return {
      SdEvent(1, noon - 86400 - 3600, 0, 1),    // 05-01 11:00: the first day met
      SdEvent(2, noon - 82800, 0, 2),           // 05-01 13:00: day of 05-01
      SdEvent(3, noon - 2, 0, 3),               // A, day of 05-01
      sourceB(SdEvent(5, noon - 1, 100000, 5)), // B at noon: day of 05-02
      SdEvent(6, noon - 1, 100060, 6),          // A's copy of 5: day of 05-01
      SdEvent(4, noon - 1, 800000, 4),          // A: day of 05-01 again
      sourceB(SdEvent(7, noon + 3600, 0, 7)),   // day of 05-02
      SdEvent(8, noon + 86400 + 10, 0, 8),      // day of 05-03: data end within it
  };
}

// The identifiers of the events of a daily file, each with its merged identifiers.
std::vector<std::vector<unsigned int>> MergedIdsInFile(const std::string& path) {
  std::vector<std::vector<unsigned int>> ids;
  for (const IoSdEvent& event : EventsInFile(path)) {
    // The event's own identifier comes first and those merged into it follow, so {5, 6} is event 5
    // with its copy 6, and {7} an event without copies.
    ids.push_back({event.fEventId});
    ids.back().insert(ids.back().end(), event.fMergedIds.begin(), event.fMergedIds.end());
  }
  return ids;
}

using DayFiles = std::map<int, std::vector<std::vector<unsigned int>>>;

// The daily files of May 2004 of the follow-days tree, by day.
DayFiles FollowedDayFiles() {
  DayFiles files;
  for (int day = 1; day <= 3; ++day) {
    const std::string path = FollowedDayPath(2004, 5, day);
    // A day without a file gets no key. An empty map therefore means that none of the three days
    // was published, which the failing cases rely on.
    if (fs::exists(path)) {
      files[day] = MergedIdsInFile(path);
    }
  }
  return files;
}

} // namespace

// A day met again goes on into the one writer of that day, and the days are
// published together only when the whole pass succeeded.
TEST_F(MergedDay, FollowingTheDaysAppendsToADayMetAgain) {
  struct Case {
    const char* name;
    bool existingFiles;   // both days already have a file (event 77)
    int unreadableRecord; // a record spoiled before writing, -1 for none
    bool merged;
    DayFiles after;
  };
  // Sorted by GPS time the events come as 1, 2, 3, 5, 6, 4, 7, 8. Events 2 and 3 go to 1 May, the
  // pair 5 and 6 to 2 May, then 4 returns to 1 May. Finding {4} behind {2} and {3} shows that the
  // first file was continued and not begun again.
  const DayFiles merged = {{1, {{2}, {3}, {4}}}, {2, {{5, 6}, {7}}}};
  const DayFiles old = {{1, {{77}}}, {2, {{77}}}};
  // Record 6 is event 7, the last to be written and one of 2 May. By then the events of 1 May have
  // been handled completely, yet that day is not published either.
  const Case cases[] = {
      {"a new pass", false, -1, true, merged},
      {"over existing files", true, -1, true, merged},
      {"a failing pass over existing files", true, 6, false, old},
      {"a failing pass", false, 6, false, {}},
  };
  Open(TwoSourcesAtNoon(fNoon));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree for each case, so the files published by one are not there for the next. The
    // paths below are asked for after this line for that reason; the raw input lies elsewhere and
    // is shared.
    ScopedStoragePrefix prefix;
    const std::string directory = fs::path(FollowedDayPath(2004, 5, 1)).parent_path();
    if (c.existingFiles) {
      fs::create_directories(directory);
      for (int day : {1, 2}) {
        WriteSdFile(FollowedDayPath(2004, 5, day), {SdEvent(77, fNoon, 0)});
      }
    }
    std::vector<SdT3> list;
    SdT3ListSkips skips;
    CapturedOutput output;
    SdToolsBuildSdT3List(Input(), list, skips);
    SdToolsPrepareForMerge(list);
    if (c.unreadableRecord >= 0) {
      list[static_cast<std::size_t>(c.unreadableRecord)].fEventIndex = 1000;
    }
    SdMergeOptions options;
    options.followDays = true;
    options.overwrite = true;
    ZaDavud::SdMergeSummary summary;
    EXPECT_EQ(SdToolsWriteMergedList(Input(), list, options, summary), c.merged)
        << output.Stdout() << output.Stderr();
    EXPECT_EQ(FollowedDayFiles(), c.after);
    EXPECT_EQ(summary.published, c.merged);
    if (c.merged) {
      EXPECT_EQ(summary.outputs, (std::vector<std::string>{FollowedDayPath(2004, 5, 1),
                                                           FollowedDayPath(2004, 5, 2)}));
      // Three events on 1 May and two on 2 May. Event 1 falls on the first day met and event 8 on
      // a day that ends with it, so each adds one to its reason.
      EXPECT_EQ(summary.written, 5);
      EXPECT_EQ(summary.noOutput, (std::map<std::string, int>{
                                      {"first day of the pass (never written)", 1},
                                      {"data end within a day of the day's first event", 1}}));
    }
    // No temporary is left beside the daily files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after.empty() ? std::vector<std::string>{}
                                     : (std::vector<std::string>{"sdm_2004_05_01_12h00.root",
                                                                 "sdm_2004_05_02_12h00.root"}));
  }
}

// The sd-merge step on the same input: both days are its products.
TEST_F(MergedDay, TheStepFollowingTheDaysPublishesEveryDayItWrote) {
  Open(TwoSourcesAtNoon(fNoon));
  ZaDavud::SdMergeRequest request;
  request.followDays = true;
  request.rawFiles = Input().Files();
  ZaDavud::SdMergeSummary summary;
  {
    CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::MergeSdDay(request, summary)) << summary.error;
  }
  // No plot was requested, so the products are just the two daily files, listed in the order of
  // the days.
  ASSERT_EQ(summary.products.size(), 2u);
  EXPECT_TRUE(ProductIO::SameFile(summary.products[0].path, FollowedDayPath(2004, 5, 1)));
  EXPECT_TRUE(ProductIO::SameFile(summary.products[1].path, FollowedDayPath(2004, 5, 2)));
  EXPECT_EQ(FollowedDayFiles(), (DayFiles{{1, {{2}, {3}, {4}}}, {2, {{5, 6}, {7}}}}));
}

// The step's plot is published with the merged files, both or neither: a directory
// planted at the plot's path after it was drawn leaves no merged file either.
TEST_F(MergedDay, ThePlotAndTheMergedFilesArePublishedTogether) {
  struct Case {
    const char* name;
    bool followDays;
    bool plantDirectory;
  };
  // The failing cases come first because the cases share one storage tree. After a successful one
  // the merged files would exist, and their absence could no longer be checked.
  const std::vector<Case> cases = {{"daily, plot path taken", false, true},
                                   {"following the days, plot path taken", true, true},
                                   {"daily", false, false},
                                   {"following the days", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavud::SdMergeRequest request;
    std::vector<std::string> merged;
    if (c.followDays) {
      Open(TwoSourcesAtNoon(fNoon));
      request.followDays = true;
      request.rawFiles = Input().Files();
      merged = {FollowedDayPath(2004, 5, 1), FollowedDayPath(2004, 5, 2)};
    } else {
      request.day = {2004, 5, 2};
      request.rawFiles = {fDirectory.Path() + "/raw0.root"};
      request.storage.centre = true;
      merged = {DailyPath()};
    }
    request.overwrite = true;
    // Each case has its own plot directory, named after it, so the entries counted at the end
    // belong to that case alone.
    const std::string plotDirectory = fDirectory.Path() + "/plot " + c.name;
    ASSERT_TRUE(fs::create_directory(plotDirectory));
    request.plotPath = plotDirectory + "/sd-merge.png";
    // The plot is written to the path handed in, while the directory is planted at the final path
    // from the request. The two have to differ for this to work: drawing succeeds and the later
    // move onto a directory is what fails.
    request.drawPlot = [&c, &request](const ZaDavud::SdMergeSummary&, const std::string& path) {
      std::ofstream(path) << "plot";
      if (c.plantDirectory) {
        fs::create_directory(request.plotPath);
      }
      return true;
    };
    ZaDavud::SdMergeSummary summary;
    bool published = false;
    {
      CapturedOutput quiet;
      published = ZaDavud::MergeSdDay(request, summary);
    }
    for (const std::string& path : merged) {
      // One condition covers both outcomes: with the planted directory no merged file may exist,
      // without it all of them must.
      EXPECT_EQ(fs::exists(path), !c.plantDirectory) << path;
    }
    if (c.plantDirectory) {
      EXPECT_FALSE(published);
      EXPECT_EQ(summary.exitStatus, 1);
      EXPECT_EQ(summary.error, "cannot publish the plot " + request.plotPath);
      EXPECT_TRUE(summary.products.empty());
      EXPECT_TRUE(fs::is_directory(request.plotPath));
      // Nothing but the planted directory is left beside it.
      EXPECT_EQ(std::distance(fs::directory_iterator(plotDirectory), fs::directory_iterator()), 1);
    } else {
      ASSERT_TRUE(published) << summary.error;
      // The plot comes after the merged files in the products, so the last entry is the plot and
      // the count is one more than that of the days.
      EXPECT_EQ(summary.products.size(), merged.size() + 1);
      EXPECT_EQ(summary.products.back().role, "plot");
      EXPECT_EQ(ReadTextFile(request.plotPath), "plot");
    }
  }
}

// An event without calendar time (0) is filed, as any event, by that time: into the
// day of 1969-12-31.  The day around it keeps all its events in its one file.
TEST_F(MergedDay, EventWithCalendarTimeZeroDoesNotSplitItsNeighboursDay) {
  IoSdEvent timeless = SdEvent(9, fNoon + 1800, 0, 9);
  // The GPS time stays valid, so the event is listed between events 2 and 3. Calendar time 0 is
  // midnight at the start of 1970, which is before noon and so belongs to the day that began on
  // 1969-12-31.
  timeless.fUtcTime = 0;
  Open({SdEvent(1, fNoon - 3600, 0, 1), SdEvent(2, fNoon + 100, 0, 2), timeless,
        SdEvent(3, fNoon + 3600, 0, 3), SdEvent(4, fNoon + 86400 + 200, 0, 4)});
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  SdMergeOptions options;
  options.followDays = true;
  ZaDavud::SdMergeSummary summary;
  bool merged = false;
  // The messages are collected before the capture ends, so that a failing assertion after the
  // block can still show them.
  std::string messages;
  {
    CapturedOutput output;
    SdToolsBuildSdT3List(Input(), list, skips);
    SdToolsPrepareForMerge(list);
    merged = SdToolsWriteMergedList(Input(), list, options, summary);
    messages = output.Stdout() + output.Stderr();
  }
  ASSERT_TRUE(merged) << messages;
  // Events 2 and 3 are in one file although an event of another day came between them. Event 1
  // falls on the first day met and event 4 on a day whose data end with it, so neither is written.
  EXPECT_EQ(FollowedDayFiles(), (DayFiles{{2, {{2}, {3}}}}));
  const std::string epochDay = FollowedDayPath(1969, 12, 31);
  EXPECT_EQ(epochDay, fPrefix.Under("/Raid/backup/testprod/Prod//v2r0/Sdm/1969/12/"
                                    "sdm_1969_12_31_12h00.root"));
  EXPECT_EQ(MergedIdsInFile(epochDay), (std::vector<std::vector<unsigned int>>{{9}}));
  // Two events on 2 May and the one without calendar time. Its day counts as covered because the
  // data run on for far more than a day after time 0.
  EXPECT_EQ(summary.written, 3);
}
