/*
 * Checks the radio merging functions bottom up: sorting a radio file by time, joining neighbouring
 * radio events, comparing them with SD and FD times, rewriting trigger types, writing the text
 * lists, and last a whole merging run. Small builders make radio events, combined events and eyes.
 * RadioFileTest writes radio events to a scratch file and binds one reader to its tree, so the
 * functions under test share that reader and the tests ask it which entry was read last. Because
 * the functions also report on the console, output is captured and compared as text, and stream
 * format changes are undone after each test that uses the format guard. The run at the end works
 * in a scratch working directory and relies on the rules that the earlier tests fix one at a time.
 */
#include "ZaDavud/RdTools.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavudTest/CaseNames.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TClass.h>
#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <random>

#include <climits>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ZaDavudTest::CapturedOutput;
using ZaDavudTest::ReadTextFile;
using ZaDavudTest::ScratchDirectory;
using ZaDavudTest::WriteTextFile;

using Setter = void (ZIRPevent::*)(unsigned);
using Getter = UInt_t (ZIRPevent::*)() const;

// Sets the SD flag whatever `type` is, because BuildSortedEventList judges an event by its flags
// and not by its type word. An event with type 0x040 built here therefore still has SD as its one
// flag.
ZIRPevent Radio(Int_t id, UInt_t second, Int_t nanoSecond, Int_t type = 0x008) {
  ZIRPevent rd;
  rd.setZirpEventEventId(id);
  rd.setZirpEventSeconds(second);
  rd.setZirpEventNanoSeconds(nanoSecond);
  rd.setZirpEventEventType(type);
  rd.setZirpEventTriggerIsSD(1);
  return rd;
}

// The counterpart of Radio: Self is the one flag set, which is the condition for being left out of
// the sorted list. Setting one more flag on the result is enough to have it kept.
ZIRPevent SelfOnly(Int_t id, UInt_t second, Int_t nanoSecond) {
  ZIRPevent rd;
  rd.setZirpEventEventId(id);
  rd.setZirpEventSeconds(second);
  rd.setZirpEventNanoSeconds(nanoSecond);
  rd.setZirpEventEventType(0x001);
  rd.setZirpEventTriggerIsSelf(1);
  return rd;
}

// Sets the type word but no trigger flag, so flags seen after a join must come from the types. The
// time stays unset because joining does not depend on it here.
ZIRPevent WithStations(Int_t type, std::vector<int> ids) {
  ZIRPevent rd;
  rd.setZirpEventEventType(type);
  for (int id : ids) {
    // Stations are appended, so the order of `ids` is the order in which getZirpEventStation(i)
    // returns them.
    rd.setZirpEventStationRadioMerging(zirprootiostation::Station(id));
  }
  // The count is a field of its own and does not follow from the stations held. A later test sets
  // it to another value to tell the two apart.
  rd.setZirpEventLsCount(static_cast<int>(ids.size()));
  return rd;
}

// The Zevb flag has a setter only; its value is read through the dictionary.
UInt_t ZevbFlag(ZIRPevent& rd) {
  // The member is looked up by its name in ROOT's dictionary at run time. Renaming it in the class
  // still compiles here, so this string has to be changed along with it.
  const Long_t offset = TClass::GetClass("ZIRPevent")->GetDataMemberOffset("fIsZevb");
  // Reads the raw bytes at the offset, which holds as long as the member is a UInt_t inside the
  // object itself.
  return *reinterpret_cast<UInt_t*>(reinterpret_cast<char*>(&rd) + offset);
}

// Pairs the setter and getter of one flag as member pointers, so that tests can loop over the
// flags instead of naming them one by one.
struct NamedFlag {
  const char* fName;
  Setter fSet;
  Getter fGet;
};

// The trigger-source flags in the order of the trigger-type bits 0, 1, 2, 3, 5 ... 11.
const std::vector<NamedFlag> kFlags = {
    {"Self", &ZIRPevent::setZirpEventTriggerIsSelf, &ZIRPevent::getZirpEventTriggerIsSelf},
    {"Scintillator", &ZIRPevent::setZirpEventTriggerIsScintillator,
     &ZIRPevent::getZirpEventTriggerIsScintillator},
    {"Calibration", &ZIRPevent::setZirpEventTriggerIsCalibration,
     &ZIRPevent::getZirpEventTriggerIsCalibration},
    {"SD", &ZIRPevent::setZirpEventTriggerIsSD, &ZIRPevent::getZirpEventTriggerIsSD},
    {"GUI", &ZIRPevent::setZirpEventTriggerIsGUI, &ZIRPevent::getZirpEventTriggerIsGUI},
    {"FD", &ZIRPevent::setZirpEventTriggerIsFD, &ZIRPevent::getZirpEventTriggerIsFD},
    {"VORN", &ZIRPevent::setZirpEventTriggerIsVORN, &ZIRPevent::getZirpEventTriggerIsVORN},
    {"Periodic", &ZIRPevent::setZirpEventTriggerIsPeriodic,
     &ZIRPevent::getZirpEventTriggerIsPeriodic},
    {"ZIRPlet", &ZIRPevent::setZirpEventTriggerIsZIRPlet, &ZIRPevent::getZirpEventTriggerIsZIRPlet},
    {"Airplane", &ZIRPevent::setZirpEventTriggerIsAirplane,
     &ZIRPevent::getZirpEventTriggerIsAirplane},
    {"PassThrough", &ZIRPevent::setZirpEventTriggerIsPassThrough,
     &ZIRPevent::getZirpEventTriggerIsPassThrough},
};

// Names of the flags set on `rd`, "+"-joined, with "Zevb" last.
std::string SetFlags(ZIRPevent& rd) {
  // Comparing one string checks the flags that are set and those that are not at the same time:
  // "Self+SD" fails if FD is set as well.
  std::string names;
  for (const NamedFlag& flag : kFlags) {
    // The outer parentheses are needed because a call binds tighter than the member pointer
    // operator.
    if ((rd.*(flag.fGet))()) {
      names += names.empty() ? flag.fName : std::string("+") + flag.fName;
    }
  }
  if (ZevbFlag(rd)) {
    names += names.empty() ? "Zevb" : "+Zevb";
  }
  return names;
}

// Splits at newlines without making an empty line after the last one: "a\nb\n" gives two lines and
// an empty text gives none. Line counts in the tests depend on this.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Keeps the console's number format of one test away from the next.
class ConsoleFormatGuard {
public:
  // Takes the format as it is at construction, so the guard has to exist before the code under
  // test prints. Held as a fixture member, it does.
  ConsoleFormatGuard() : fFlags(std::cout.flags()), fPrecision(std::cout.precision()) {}
  ~ConsoleFormatGuard() {
    // Flags and precision are both put back, as the coincidence functions can leave std::cout in
    // fixed notation with ten decimals, which would change how later tests see their numbers
    // printed.
    std::cout.flags(fFlags);
    std::cout.precision(fPrecision);
  }

private:
  std::ios::fmtflags fFlags;
  std::streamsize fPrecision;
};

// A radio file in a scratch directory, open with its tree and a bound reader.
class RadioFileTest : public ::testing::Test {
protected:
  // Writes the events in the given order, so the index in `events` is the tree entry. The steps
  // depend on each other: file, tree, reader, then branch address. It returns void because the
  // ASSERT macros need that.
  void Open(const std::vector<ZIRPevent>& events) {
    fPath = fScratch.Path() + "/radio.root";
    ASSERT_TRUE(RadioFileIO::WriteRadioFile(fPath, events));
    fFile.reset(new TFile(fPath.c_str(), "READ", "", 1));
    ASSERT_FALSE(fFile->IsZombie());
    // The file owns the tree it hands out, so fTree is valid for as long as fFile is open and is
    // not deleted separately.
    fFile->GetObject("ZIRPIOTree", fTree);
    ASSERT_NE(fTree, nullptr);
    fReader = new RadioFileIO();
    // The tree keeps the address of the member fReader, not a copy of the pointer, so that member
    // has to stay in place while the address is set. ROOT reports a failed binding by a negative
    // status, and the other codes are accepted.
    ASSERT_GE(fTree->SetBranchAddress("ZIRPIO", &fReader), 0);
  }
  // Undoes Open in reverse. The addresses are reset while the tree still exists, then closing the
  // file deletes the tree, and the reader goes last because the tree pointed at it until then. The
  // null test covers an Open that ended early.
  void TearDown() override {
    if (fTree) {
      fTree->ResetBranchAddresses();
    }
    fFile.reset();
    delete fReader;
  }
  std::string PathOf(const std::string& name) const { return fScratch.Path() + "/" + name; }
  // The id of the entry last loaded into the shared reader. Tests use it to see which entry a
  // function read last, or that it read nothing more.
  Int_t CurrentId() { return fReader->getZirpRadioFileEvent()->getZirpEventEventId(); }

  ConsoleFormatGuard fFormat;
  ScratchDirectory fScratch;
  std::string fPath;
  std::unique_ptr<TFile> fFile;
  TTree* fTree = nullptr;
  RadioFileIO* fReader = nullptr;
};

// ---- Radio event list -----------------------------------------------------------

using BuildSortedEventListTest = RadioFileTest;

// Two kinds of index are checked. `entries` holds tree entries without the self-triggered one,
// while `order` holds positions in `entries`. The second in time is order[1] = 4, which is tree
// entry entries[4] = 5.
TEST_F(BuildSortedEventListTest, OrdersByNormalisedTimeWithTiesInFileOrder) {
  // Some nanoseconds lie outside one second on purpose. (101, -999999990) stands for 100 s 10 ns
  // and (99, 1000000004) for 100 s 4 ns, so sorting by the raw second would put both in the wrong
  // place.
  Open({Radio(10, 100, 5), Radio(11, 99, 999999999), SelfOnly(12, 1, 0), Radio(13, 100, 5),
        Radio(14, 101, -999999990), Radio(15, 99, 1000000004)});
  std::vector<int> entries;
  CapturedOutput output;
  const std::vector<int> order = BuildSortedEventList(fPath.c_str(), entries);
  const std::string out = output.Stdout();
  EXPECT_EQ(entries, (std::vector<int>{0, 1, 3, 4, 5}));
  // (99, 999999999), (100, 4), (100, 5) twice, (100, 10)
  EXPECT_EQ(order, (std::vector<int>{1, 4, 0, 2, 3}));
  const std::vector<std::string> lines = LinesOf(out);
  // Stops the test before the lines below are indexed if too few were printed.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "0 Event nr: 10");
  EXPECT_EQ(lines[1], "0 Event nr: 10 is not self");
  EXPECT_EQ(lines[2], "1 0 0 0 0");
  EXPECT_EQ(lines[3], "Sorting Event: 0 from: 6");
  // The three lines follow each other directly, which shows that a self-triggered entry prints its
  // number and "is self" and no further line before the next entry starts.
  EXPECT_NE(out.find("\n2 Event nr: 12\n2 is self\n3 Event nr: 13\n"), std::string::npos);
  EXPECT_EQ(output.Stderr(), "");
}

// All entries but number 1 carry the type word 0x001, yet those with a second flag are kept. The
// flags decide, and an event with no flag at all is kept too.
TEST_F(BuildSortedEventListTest, LeavesOutOnlyPurelySelfTriggeredEvents) {
  // Entry 0: Self only; entry 1: no flag; entries 2...11: Self and one more flag.
  std::vector<ZIRPevent> events = {SelfOnly(0, 10, 0), ZIRPevent()};
  // Starts at 1 because kFlags[0] is Self, which SelfOnly has already set. The eleven flags thus
  // give ten events, with f + 1 as both id and tree entry.
  for (size_t f = 1; f < kFlags.size(); ++f) {
    ZIRPevent rd = SelfOnly(static_cast<Int_t>(f + 1), 10, static_cast<Int_t>(f));
    (rd.*(kFlags[f].fSet))(1);
    events.push_back(rd);
  }
  Open(events);
  std::vector<int> entries;
  CapturedOutput output;
  BuildSortedEventList(fPath.c_str(), entries);
  EXPECT_EQ(entries, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_NE(output.Stdout().find("0 is self\n"), std::string::npos);
}

// With no event left to sort, the order and the entry list are both empty and no progress line
// appears, so callers have to cope with an empty order from a readable file.
TEST_F(BuildSortedEventListTest, AllSelfTriggeredGivesEmptyListsAndNoSortingLine) {
  Open({SelfOnly(1, 10, 0), SelfOnly(2, 11, 0)});
  std::vector<int> entries;
  CapturedOutput output;
  EXPECT_TRUE(BuildSortedEventList(fPath.c_str(), entries).empty());
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(output.Stdout().find("Sorting Event: "), std::string::npos);
}

// The progress line counts tree entries and not kept events. Entry 200 is left out and takes its
// line with it, while entry 400 gets one although it is only number 399 in the list. The total
// printed is 402, though 401 events are kept.
TEST_F(BuildSortedEventListTest, SortingLineEveryTwoHundredTreeEntries) {
  std::vector<ZIRPevent> events;
  for (int k = 0; k < 402; ++k) {
    events.push_back(k == 200 ? SelfOnly(k, 50, k) : Radio(k, 50, k));
  }
  Open(events);
  std::vector<int> entries;
  CapturedOutput output;
  EXPECT_EQ(BuildSortedEventList(fPath.c_str(), entries).size(), 401u);
  const std::string out = output.Stdout();
  EXPECT_NE(out.find("Sorting Event: 0 from: 402"), std::string::npos);
  EXPECT_EQ(out.find("Sorting Event: 200 "), std::string::npos); // entry 200 is self
  EXPECT_NE(out.find("Sorting Event: 400 from: 402"), std::string::npos);
}

// A file that cannot be opened and a file without the radio tree end alike: an empty order and a
// message on the error stream that names the path.
TEST(BuildSortedEventList, UnreadableInputGivesMessageAndEmptyOrder) {
  ScratchDirectory scratch;
  const std::string missing = scratch.Path() + "/missing.root";
  const std::string noTree = scratch.Path() + "/no-tree.root";
  {
    // The inner block closes the file before it is read again. The tree is declared after the file
    // so that it is destroyed first, while the file that it belongs to is still open.
    TFile file(noTree.c_str(), "RECREATE");
    TTree other("OtherTree", "");
    other.Write();
  }
  for (const std::string& path : {missing, noTree}) {
    // Starts with a value in the list to show that a failed call leaves the caller's entries as
    // they were instead of clearing them.
    std::vector<int> entries = {7};
    CapturedOutput output;
    EXPECT_TRUE(BuildSortedEventList(path.c_str(), entries).empty()) << path;
    EXPECT_EQ(entries, std::vector<int>{7});
    EXPECT_NE(output.Stderr().find("BuildSortedEventList: "), std::string::npos);
    EXPECT_NE(output.Stderr().find(path), std::string::npos);
  }
}

// Indices are appended behind what `out` already holds, and equal stamps keep their input order.
// (4, 1000000000) equals (5, 0), so index 4 comes right after index 2 and before the two stamps at
// (5, 1), which are 0 and 3.
TEST(SortingPairs, AppendsIndicesInStampOrder) {
  std::vector<int> out = {9};
  sortingPairs({}, out);
  EXPECT_EQ(out, std::vector<int>{9});
  sortingPairs({FdRoot::TTimeStamp(5, 1), FdRoot::TTimeStamp(-1, 0), FdRoot::TTimeStamp(5, 0),
                FdRoot::TTimeStamp(5, 1), FdRoot::TTimeStamp(4, 1000000000)},
               out);
  EXPECT_EQ(out, (std::vector<int>{9, 1, 2, 4, 0, 3}));
}

// One row gives the time of an event, the time of the next one, and whether the two count as one
// event (1) or not (0).
struct MultipleCase {
  const char* name;
  UInt_t fSecond;
  Int_t fNano;
  UInt_t fNextSecond;
  Int_t fNextNano;
  int fExpected;
};

// Listed by its name.
void PrintTo(const MultipleCase& c, std::ostream* out) {
  *out << c.name;
}

// Adds the parameter through WithParamInterface because RadioFileTest already derives from
// testing::Test. TestWithParam would bring in that base a second time.
class MultipleEventTest : public RadioFileTest,
                          public ::testing::WithParamInterface<MultipleCase> {};

// The function goes from position to order to entries to tree entry. Position 0 leads to order[0]
// = 1 and entries[1] = 1, which is the event with id 1, although it is stored second in the file.
TEST_P(MultipleEventTest, NextEventWithin55MicrosecondsBelongsToThisOne) {
  const MultipleCase c = GetParam();
  // File order reversed, so that the time order has to be followed.
  Open({Radio(2, c.fNextSecond, c.fNextNano, 0x040), Radio(1, c.fSecond, c.fNano, 0x009)});
  std::vector<int> entries = {0, 1};
  std::vector<int> order = {1, 0};
  std::vector<int> types = {3};
  CapturedOutput output;
  EXPECT_EQ(fCheckForMultipleRadioEvents(fTree, fReader, order, 0, types, entries), c.fExpected);
  // The type is appended behind the existing 3, and it is this event's own 0x009. The 0x040 of the
  // next event is not mixed in here, even when the two belong together.
  EXPECT_EQ(types, (std::vector<int>{3, 0x009}));
  // The one reader now holds the next event, joined or not, so a caller that still needs this
  // event has to copy it before the call or load it again after it.
  EXPECT_EQ(CurrentId(), 2); // left on the next event
  std::ostringstream expected;
  expected << "Radio: " << c.fSecond << " " << c.fNano << "\n";
  // The second message and the pair of times are printed just for a match. The "Radio:" line comes
  // in both cases.
  if (c.fExpected == 1) {
    expected << "Multiple radio event found:\n"
             << c.fSecond << " " << c.fNano << " " << c.fNextSecond << " " << c.fNextNano << "\n";
  }
  EXPECT_EQ(output.Stdout(), expected.str());
}

// At the join gap (55 us), and across a second.
constexpr Int_t kGap = ZaDavud::kRadioJoinGapNs;
// The gap itself no longer counts. From 999990000 ns to the next second are 10000 ns, so 44999 ns
// in that second makes 54999 and joins, while 45000 makes exactly 55000 and does not. Equal times
// join.
INSTANTIATE_TEST_SUITE_P(
    Edges, MultipleEventTest,
    ::testing::Values(
        MultipleCase{"next_at_the_gap", 500, 1000, 500, 1000 + kGap, 0},
        MultipleCase{"next_1ns_inside_the_gap", 500, 1000, 500, 1000 + kGap - 1, 1},
        MultipleCase{"next_at_the_same_time", 500, 1000, 500, 1000, 1},
        MultipleCase{"next_second_inside_the_gap", 500, 999990000, 501, kGap - 15000, 1},
        MultipleCase{"next_second_1ns_inside_the_gap", 500, 999990000, 501, kGap - 10001, 1},
        MultipleCase{"next_second_at_the_gap", 500, 999990000, 501, kGap - 10000, 0}),
    ZaDavudTest::RowName());

using MultipleEventEndTest = RadioFileTest;

// At the last position there is no next event, so the answer is 0, but the type is still appended.
// A position outside the order prints nothing and appends nothing. This keeps `types` in step with
// the positions, which fSetRadioNewEventType relies on when it indexes that list.
TEST_F(MultipleEventEndTest, LastOrMissingPositionReadsNothingBeyondTheOrder) {
  Open({Radio(1, 100, 0, 0x008), Radio(2, 100, 100, 0x040)});
  std::vector<int> entries = {0, 1};
  std::vector<int> order = {0, 1};
  std::vector<int> types;
  {
    CapturedOutput output;
    EXPECT_EQ(fCheckForMultipleRadioEvents(fTree, fReader, order, 1, types, entries), 0);
    EXPECT_EQ(output.Stdout(), "Radio: 100 100\n");
  }
  EXPECT_EQ(types, std::vector<int>{0x040});
  for (int k : {2, -1}) {
    CapturedOutput output;
    EXPECT_EQ(fCheckForMultipleRadioEvents(fTree, fReader, order, k, types, entries), 0);
    EXPECT_EQ(output.Stdout(), "");
  }
  EXPECT_EQ(types, std::vector<int>{0x040}); // still one type per position
}

using DateRangeTest = RadioFileTest;

// The third argument is the number of list positions to consider, and the event at the last of
// them is compared with the SD time by whole seconds. With 3 that is second 1000, which equals the
// SD second and is still in range. With 2 it is 999, which is too early. The last argument
// switches the message on and does not change the result.
TEST_F(DateRangeTest, TrueOnlyWhenTheLatestRadioSecondPrecedesTheSd) {
  Open({Radio(1, 990, 0), Radio(2, 999, 5), Radio(3, 1000, 0)});
  std::vector<int> list = {0, 1, 2};
  IoSdT3Trigger sd;
  sd.fSecond = 1000;
  const std::string message =
      "All rd time stamps smaller than first sd time stamp. Wrong input file, aborting.\n";
  {
    CapturedOutput output;
    EXPECT_FALSE(fCheckDateRange(fTree, list, 3, fReader, sd, 1)); // equal second
    EXPECT_EQ(output.Stdout(), "");
  }
  // The reader was moved to the last position considered, so the call changes what the shared
  // reader holds.
  EXPECT_EQ(CurrentId(), 3);
  {
    CapturedOutput output;
    EXPECT_TRUE(fCheckDateRange(fTree, list, 2, fReader, sd, 1));
    EXPECT_EQ(output.Stdout(), message);
  }
  {
    CapturedOutput output;
    EXPECT_TRUE(fCheckDateRange(fTree, list, 2, fReader, sd, 0));
    EXPECT_EQ(output.Stdout(), "");
  }
  // Nothing to consider (a file of only self-triggered events): false, nothing read.
  std::vector<int> empty;
  EXPECT_FALSE(fCheckDateRange(fTree, empty, 0, fReader, sd, 1));
  EXPECT_FALSE(fCheckDateRange(fTree, list, 0, fReader, sd, 1));
  // Still the event from the calls with count 2, so a count of zero touched neither the list nor
  // the reader.
  EXPECT_EQ(CurrentId(), 2);
}

// With three elements, positions 0 to 2 are inside and 3 is the first past the end. Negative
// positions count as ended as well, so a loop that runs on this answer does not index the list
// with one.
TEST(ReachedEndOfRadioList, AtOrPastTheEndAndNegativePositions) {
  std::vector<int> list = {4, 5, 6};
  for (int position : {0, 1, 2}) {
    EXPECT_FALSE(fReachedEndOfRadioList(list, position)) << position;
  }
  for (int position : {3, 4, -1, INT_MIN}) {
    EXPECT_TRUE(fReachedEndOfRadioList(list, position)) << position;
  }
}

// The text file carries the .root ending, so the answer must come from the content and not from
// the name. A null path gives false instead of being opened.
TEST(RadioFileOpen, TrueOnlyForRootFiles) {
  ScratchDirectory scratch;
  const std::string radio = scratch.Path() + "/radio.root";
  const std::string text = scratch.Path() + "/text.root";
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(radio, {Radio(1, 2, 3)}));
  WriteTextFile(text, "not a ROOT file\n");
  CapturedOutput output;
  EXPECT_TRUE(RadioFileOpen(radio.c_str()));
  EXPECT_FALSE(RadioFileOpen(text.c_str()));
  EXPECT_FALSE(RadioFileOpen((scratch.Path() + "/missing.root").c_str()));
  EXPECT_FALSE(RadioFileOpen(nullptr));
}

// These calls accept null pointers and an empty list. The expected text is the output of all three
// together, so the test also fails if one of the silent ones starts to print.
TEST(RadioPlaceholders, OnlyCheckSdFdPrints) {
  CapturedOutput output;
  fTest(Radio(1, 2, 3));
  std::vector<int> list;
  fCalcRdEventsDiff(nullptr, list, 0, nullptr);
  fCheckSDFD();
  EXPECT_EQ(output.Stdout(), "Test\n");
}

// ---- Coincidence with SD and FD -------------------------------------------------

const UInt_t kEyeUnixSecond = 1087858799;

// A combined event with an SD part and no eyes. The time is given in microseconds while radio
// times are in nanoseconds, so 500 here is compared as 500000.
ObrixEvent SdCombined(UInt_t second, UInt_t microSecond, const std::string& name = "Hybrid") {
  IoSdEvent sd;
  sd.fEventId = 1;
  sd.fTrigger.fSecond = second;
  sd.fTrigger.fMicroSecond = microSecond;
  sd.fTrigger.fTriggerName = name;
  sd.fTrigger.fTrigId = 321;
  ObrixEvent event;
  event.SetSd(sd);
  return event;
}

// Eyes carry Unix seconds, whereas radio and SD times are compared in GPS seconds. Tests therefore
// pass the expected radio second through Gps. A T3 stamp of zero stands for none, and the event's
// own time is then used.
TEyeEvent Eye(UInt_t t3UnixSecond, Int_t t3Nano, UInt_t unixSecond, Int_t nano) {
  TEyeEvent eye;
  eye.GetEventHeader()->SetT3TimeStamp(
      FdRoot::TTimeStamp(static_cast<Int_t>(t3UnixSecond), t3Nano));
  eye.GetEventHeader()->SetTimeStamp(FdRoot::TTimeStamp(static_cast<Int_t>(unixSecond), nano));
  return eye;
}

UInt_t Gps(UInt_t unixSecond) {
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(unixSecond);
}

// A row sets the microsecond of the SD reference in second 1000, the radio time, the label and the
// expected code: 0 coincident, -1 radio too early, 1 too late, 2 in between.
struct CoincidenceCase {
  const char* name;
  UInt_t fReferenceMicro;
  UInt_t fRadioSecond;
  Int_t fRadioNano;
  const char* fLabel;
  int fExpected;
};

// Listed by its name.
void PrintTo(const CoincidenceCase& c, std::ostream* out) {
  *out << c.name;
}

class CheckCoincidencesTest : public ::testing::TestWithParam<CoincidenceCase> {
protected:
  ConsoleFormatGuard fFormat;
};

// The row's label is second in the list and the index passed is 1, so a laser row fails if the
// function looks at the first label instead of the chosen one.
TEST_P(CheckCoincidencesTest, CodesAtTheExactBounds) {
  const CoincidenceCase c = GetParam();
  ObrixEvent event = SdCombined(1000, c.fReferenceMicro);
  CapturedOutput output;
  EXPECT_EQ(
      fCheckCoincidences(Radio(1, c.fRadioSecond, c.fRadioNano), event, 0, 1, {"Hybrid", c.fLabel}),
      c.fExpected);
  const bool laser = std::string(c.fLabel).find("Laser") != std::string::npos;
  // The laser notice has to open the output for a label that contains "Laser" and must not do so
  // for the others.
  EXPECT_EQ(output.Stdout().rfind("Case Laser found\n", 0) == 0, laser);
}

// The SD reference at 500 us (500000 ns) of second 1000: the edges of the
// coincidence window (20 us; 100 us for a laser) and of the guard (150 us).
constexpr Int_t kRef = 500000;
constexpr auto kWindow = static_cast<Int_t>(ZaDavud::kRadioCoincidenceWindowNs);
constexpr auto kLaserWindow = static_cast<Int_t>(ZaDavud::kRadioLaserCoincidenceWindowNs);
constexpr Int_t kGuard = ZaDavud::kRadioGuardNs;
// The limits are not symmetric. A radio event may come up to just under 150 us before the
// reference and still give 0, but only up to just under 20 us after it, or 100 us for a laser.
// From there to 150 us inclusive the code is 2. Across the second, 999 s 999950001 ns is 149999 ns
// before 1000 s 100000 ns and gives 0. The laser match is case-sensitive, so "laser" keeps the 20
// us window.
INSTANTIATE_TEST_SUITE_P(
    SdReference, CheckCoincidencesTest,
    ::testing::Values(
        CoincidenceCase{"hybrid_10us_late", 500, 1000, 510000, "Hybrid", 0},
        CoincidenceCase{"hybrid_1ns_inside_the_window", 500, 1000, kRef + kWindow - 1, "Hybrid", 0},
        CoincidenceCase{"hybrid_at_the_window", 500, 1000, kRef + kWindow, "Hybrid", 2},
        CoincidenceCase{"hybrid_1ns_inside_the_guard_early", 500, 1000, kRef - kGuard + 1, "Hybrid",
                        0},
        CoincidenceCase{"hybrid_at_the_guard_early", 500, 1000, kRef - kGuard, "Hybrid", 2},
        CoincidenceCase{"hybrid_1ns_beyond_the_guard_early", 500, 1000, kRef - kGuard - 1, "Hybrid",
                        -1},
        CoincidenceCase{"hybrid_at_the_guard_late", 500, 1000, kRef + kGuard, "Hybrid", 2},
        CoincidenceCase{"hybrid_1ns_beyond_the_guard_late", 500, 1000, kRef + kGuard + 1, "Hybrid",
                        1},
        CoincidenceCase{"laser_90us_late", 500, 1000, 590000, "Laser-Stereo", 0},
        CoincidenceCase{"laser_1ns_inside_the_window", 500, 1000, kRef + kLaserWindow - 1,
                        "Laser-Stereo", 0},
        CoincidenceCase{"laser_at_the_window", 500, 1000, kRef + kLaserWindow, "Laser-Stereo", 2},
        CoincidenceCase{"lower_case_laser_90us_late", 500, 1000, 590000, "laser", 2},
        CoincidenceCase{"previous_second_1ns_inside_the_guard", 100, 999, 999950001, "Hybrid", 0},
        CoincidenceCase{"previous_second_at_the_guard", 100, 999, 999950000, "Hybrid", 2},
        CoincidenceCase{"next_second", 100, 1001, 0, "Hybrid", 1}),
    ZaDavudTest::RowName());

class CheckCoincidencesReferenceTest : public ::testing::Test {
protected:
  ConsoleFormatGuard fFormat;
};

// The eye lies in a quite different second, so taking it as the reference would give -1. The
// result 0 shows that the SD time was used, and the output has no FD line.
TEST_F(CheckCoincidencesReferenceTest, SdTimeWinsOverEyes) {
  ObrixEvent event = SdCombined(1000, 500);
  event.AddEye(Eye(kEyeUnixSecond, 0, kEyeUnixSecond, 0));
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidences(Radio(1, 1000, 510000), event, 1, 0, {"Hybrid"}), 0);
  // The SD line ends in fixed-point notation with no decimals.
  EXPECT_EQ(output.Stdout(), "SD:  Hybrid T3 Time: 1000 (s) 500000 (us) \n"
                             "Radio TS: 1000 (s) 510000 (ns)  Diff (s): 0");
}

// With a T3 time the reference is 400000 ns, so 410000 is 10 us late and coincident. Without one,
// the event time 700000 ns takes its place, which makes 710000 coincident and puts 410000 290 us
// early, beyond the guard. A second eye adds to the printed number but not to the reference.
TEST_F(CheckCoincidencesReferenceTest, FirstEyeT3TimeOrItsEventTime) {
  const UInt_t gps = Gps(kEyeUnixSecond);
  ObrixEvent withT3;
  withT3.AddEye(Eye(kEyeUnixSecond, 400000, kEyeUnixSecond + 5, 0));
  withT3.AddEye(Eye(kEyeUnixSecond + 9, 0, kEyeUnixSecond + 9, 0)); // not looked at
  ObrixEvent withoutT3;
  withoutT3.AddEye(Eye(0, 0, kEyeUnixSecond, 700000));
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidences(Radio(1, gps, 410000), withT3, 1, 0, {"Stereo"}), 0);
  EXPECT_EQ(fCheckCoincidences(Radio(1, gps, 710000), withoutT3, 0, 0, {"Hybrid"}), 0);
  EXPECT_EQ(fCheckCoincidences(Radio(1, gps, 410000), withoutT3, 0, 0, {"Hybrid"}), -1);
  std::ostringstream expected;
  expected << "FD:  T3 Time : " << gps << " (s) 400000 (us)  UTC Time : " << gps + 5
           << " (s) 0 (us)  Number of eyes: 2\n"
           << "Radio TS: " << gps << " (s) 410000 (ns)  Diff (s): 0.0000000000";
  // The FD line leaves ten decimals for the rest of the console output.
  EXPECT_EQ(output.Stdout().substr(0, expected.str().size()), expected.str());
}

// Without any reference the difference is taken as zero, so the code is that of a coincidence. A
// caller that needs a real match has to check for an SD part or eyes itself. fCheckCoincidencesRRM
// answers this case the other way round.
TEST_F(CheckCoincidencesReferenceTest, NoSdPartNorEyesIsCoincident) {
  ObrixEvent empty;
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidences(Radio(1, 5, 6), empty, 1, 0, {"Hybrid"}), 0);
  EXPECT_EQ(output.Stdout().rfind("Radio TS: 5 (s) 6 (ns)  Diff (s): 0", 0), 0u);
}

// The radio event is 90 us late, inside the laser window but outside the normal one. The code 2
// shows that a bad index falls back to the normal window, with a message on the error stream.
TEST_F(CheckCoincidencesReferenceTest, LabelIndexOutsideTheLabelsIsNoLaser) {
  ObrixEvent event = SdCombined(1000, 500);
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidences(Radio(1, 1000, 590000), event, 0, 3, {"Laser"}), 2);
  EXPECT_EQ(output.Stdout().find("Case Laser found"), std::string::npos);
  EXPECT_NE(output.Stderr().find("label index 3"), std::string::npos);
}

// The RRM variant has its own codes: 1 coincident, 2 radio earlier, 3 radio later. They must not
// be mixed up with those of fCheckCoincidences, where 0 is the match.
class CheckCoincidencesRrmTest : public ::testing::Test {
protected:
  // The SD arguments are in seconds and microseconds, the FD ones in seconds and nanoseconds. The
  // values 176000.0 and 33.0 are differences worked out by the caller: they turn up unchanged in
  // the output and records and do not take part in the decision.
  int Check(const ZIRPevent& rd, ObrixEvent& event, unsigned fdSecond = 0, unsigned fdNano = 0) {
    return fCheckCoincidencesRRM(rd, event, 1000, 500, fdSecond, fdNano, 176000.0, 33.0, 0, 1,
                                 fRecord);
  }
  std::vector<std::string> Records() { return LinesOf(ReadTextFile(fRecord)); }

  ConsoleFormatGuard fFormat;
  ScratchDirectory fScratch;
  // Built from fScratch, so it has to be declared after it.
  std::string fRecord = fScratch.Path() + "/coincidences.txt";
};

// The radio event is expected 136 us before the SD time, give or take 40 us. For 500000 ns that is
// 324000 to 404000, both ends included, and one nanosecond outside gives 2 or 3.
TEST_F(CheckCoincidencesRrmTest, SdWindowBoundsAreInclusive) {
  ObrixEvent event = SdCombined(1000, 500);
  CapturedOutput output;
  // SD at 500000 ns: the window kRadioRrmOffsetNs before it, +-kRadioRrmWindowNs.
  constexpr Int_t kLow = 500000 - ZaDavud::kRadioRrmOffsetNs - ZaDavud::kRadioRrmWindowNs;
  constexpr Int_t kHigh = 500000 - ZaDavud::kRadioRrmOffsetNs + ZaDavud::kRadioRrmWindowNs;
  EXPECT_EQ(Check(Radio(1, 1000, kLow), event), 1);
  EXPECT_EQ(Check(Radio(2, 1000, kHigh), event), 1);
  EXPECT_EQ(Check(Radio(3, 1000, kLow - 1), event), 2);
  EXPECT_EQ(Check(Radio(4, 1000, kHigh + 1), event), 3);
  // The nanosecond alone would be above the window, but the second is compared first, so the event
  // is earlier.
  EXPECT_EQ(Check(Radio(5, 999, 999999999), event), 2);
  const std::vector<std::string> records = Records();
  // Five calls and two records: a line is written for a coincidence and not for the other codes.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], " RD S: 1000 RD NS: 324000 SD S: 1000 SD NS: 500000 Diff: 176000 "
                        "CoOff: 136000 CoWin: 40000");
  const std::string out = output.Stdout();
  EXPECT_NE(out.find("abs(dRDSDDiff): "), std::string::npos);
  EXPECT_NE(out.find(" COINCOFFSET: 136000 COINCWINDOW 40000\n"), std::string::npos);
  EXPECT_NE(out.find("Equal second matching found \n"), std::string::npos);
  EXPECT_EQ(out.rfind("Merged: Radio TS - SD TS: 0 dresult: 0\n", 0), 0u);
}

// The seconds are unsigned, so 999 - 1000 prints as 4294967295, while the decision uses the signed
// value -1 and returns 2. The text is checked as it stands, so changing the type of the printed
// value breaks this test.
TEST_F(CheckCoincidencesRrmTest, SecondBehindTheSdPrintsTheUnsignedDifference) {
  ObrixEvent event = SdCombined(1000, 500);
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidencesRRM(Radio(1, 999, 0), event, 1000, 500, 0, 0, 0, 0, 0, 0, fRecord),
            2);
  EXPECT_EQ(output.Stdout().rfind("Merged: Radio TS - SD TS: 4294967295 dresult: -1\n", 0), 0u);
}

// An eye is chosen by its nanosecond alone: 800000 is 200 us away, 605000 is 5 us away and
// matches. The second is compared afterwards, which is why the event one second later gives 3.
// With a match the offset is 0, the window is 10 us, and the arguments 77 and 88 have no effect.
TEST_F(CheckCoincidencesRrmTest, EyeMatchingTheNanosecondIsTheReference) {
  const UInt_t gps = Gps(kEyeUnixSecond);
  ObrixEvent event;
  event.AddEye(Eye(kEyeUnixSecond, 800000, kEyeUnixSecond, 0)); // too far
  event.AddEye(Eye(kEyeUnixSecond, 605000, kEyeUnixSecond, 0)); // 5 us above the radio
  CapturedOutput output;
  EXPECT_EQ(Check(Radio(1, gps, 600000), event, 77, 88), 1);
  EXPECT_EQ(Check(Radio(2, gps + 1, 600000), event, 77, 88), 3);
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  std::ostringstream expected;
  expected << " RD S: " << gps << " RD NS: 600000 FD S: " << gps
           << " FD NS: 605000 Diff: 33 CoOff: 0 CoWin: " << ZaDavud::kRadioEyeMatchWindowNs;
  EXPECT_EQ(records[0], expected.str());
  const std::string out = output.Stdout();
  // The large numbers are 600000 - 800000 in unsigned 32-bit arithmetic, 4294767296, shown with
  // the stream's default six digits. The signed and absolute values follow.
  EXPECT_NE(out.find("AEvNS: 600000 nsec_t3: 800000 4.29477e+09 4.29477e+09 -200000 200000\n"),
            std::string::npos);
  EXPECT_NE(out.find("abs(dRDSDDiff) FD: 176000 abs(dRDSDDiff): 176000 COINCOFFSET: 0 "
                     "COINCWINDOW 10000\n"),
            std::string::npos);
}

// The two outcomes can be told apart by the code. At 609999 ns the distance is 9999, the eye
// becomes the reference and the result is 1. At 610000 it is exactly 10000, the eye is passed over
// and the result is 3.
TEST_F(CheckCoincidencesRrmTest, AnEyeMatchesOnlyWhenItsNanosecondIsUnder10UsFromTheRadio) {
  // Radio at 600000 ns; the FD arguments (gps, 500000) give 324000 ... 404000
  // when no eye matches, so the radio is then later (3).
  struct Case {
    Int_t t3Nano;
    int expected;
  };
  constexpr auto kNear = static_cast<Int_t>(ZaDavud::kRadioEyeMatchNs);
  const Case cases[] = {{600000 + kNear - 1, 1},
                        {600000 + kNear, 3},
                        {600000 + kNear + 1, 3},
                        {600000 - kNear + 1, 1},
                        {600000 - kNear, 3}};
  const UInt_t gps = Gps(kEyeUnixSecond);
  CapturedOutput output;
  for (const Case& c : cases) {
    ObrixEvent event;
    event.AddEye(Eye(kEyeUnixSecond, c.t3Nano, kEyeUnixSecond, 0));
    EXPECT_EQ(Check(Radio(1, gps, 600000), event, gps, 500000), c.expected) << c.t3Nano;
  }
}

// The fallback uses the offset and window of the SD case, not the narrow eye window. The eye at
// 900000 ns is far from all three radio times, so none of them can match it.
TEST_F(CheckCoincidencesRrmTest, WithoutMatchingEyeTheFdArgumentsAreTheReference) {
  const UInt_t gps = Gps(kEyeUnixSecond);
  ObrixEvent event;
  event.AddEye(Eye(kEyeUnixSecond, 900000, kEyeUnixSecond, 0));
  CapturedOutput output;
  // FD reference (gps, 500000): window 324000 ... 404000.
  EXPECT_EQ(Check(Radio(1, gps, 404000), event, gps, 500000), 1);
  EXPECT_EQ(Check(Radio(2, gps, 404001), event, gps, 500000), 3);
  EXPECT_EQ(Check(Radio(3, gps, 323999), event, gps, 500000), 2);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_NE(Records()[0].find(" FD NS: 500000 Diff: 33 CoOff: 136000 CoWin: 40000"),
            std::string::npos);
}

// The eye sits on the very nanosecond of the radio event and would match if it were looked at. The
// record names the SD time and the eye comparison line is absent, so an SD part rules out the eye
// search.
TEST_F(CheckCoincidencesRrmTest, SdPartWithEyesUsesTheSdBounds) {
  ObrixEvent event = SdCombined(1000, 500);
  event.AddEye(Eye(kEyeUnixSecond, 324000, kEyeUnixSecond, 0));
  CapturedOutput output;
  EXPECT_EQ(Check(Radio(1, 1000, 324000), event, 5, 5), 1);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].find(" RD S: 1000 RD NS: 324000 SD S: 1000 SD NS: 500000"), 0u);
  EXPECT_EQ(output.Stdout().find("AEvNS: "), std::string::npos);
}

// The radio time is the exact centre of the window given by the SD arguments, yet the result is 3.
// Those arguments count only when the event has an SD part. The record file is not even created.
TEST_F(CheckCoincidencesRrmTest, NeitherSdPartNorEyesIsLaterAndRecordsNothing) {
  ObrixEvent empty;
  CapturedOutput output;
  EXPECT_EQ(Check(Radio(1, 1000, 364000), empty), 3);
  EXPECT_FALSE(fs::exists(fRecord));
}

// The record is a by-product: failing to write it does not change the returned code.
TEST_F(CheckCoincidencesRrmTest, UnwritableRecordFileStillCoincident) {
  ObrixEvent event = SdCombined(1000, 500);
  CapturedOutput output;
  EXPECT_EQ(fCheckCoincidencesRRM(Radio(1, 1000, 364000), event, 1000, 500, 0, 0, 0, 0, 0, 0,
                                  fScratch.Path() + "/no/dir/record.txt"),
            1);
}

// A row holds one radio time and one other time, with the expected result of the SD and of the FD
// function. Both results are absolute values in nanoseconds.
struct DifferenceCase {
  const char* name;
  UInt_t fRadioSecond;
  Int_t fRadioNano;
  UInt_t fOtherSecond;
  UInt_t fOtherTime; // SD microseconds or FD nanoseconds
  double fSdDifference;
  double fFdDifference;
};

// Listed by its name.
void PrintTo(const DifferenceCase& c, std::ostream* out) {
  *out << c.name;
}

class DifferenceTest : public RadioFileTest,
                       public ::testing::WithParamInterface<DifferenceCase> {};

// Both functions take a position in the list. Entry 0 is a decoy, and id 5 in the reader shows
// that position 1 was read.
TEST_P(DifferenceTest, LastSecondDigitsAcrossTenSecondBoundaries) {
  const DifferenceCase c = GetParam();
  Open({Radio(4, 1, 1), Radio(5, c.fRadioSecond, c.fRadioNano)});
  std::vector<int> list = {0, 1};
  IoSdT3Trigger sd;
  sd.fSecond = c.fOtherSecond;
  sd.fMicroSecond = c.fOtherTime;
  CapturedOutput output;
  EXPECT_DOUBLE_EQ(fCalcRdSdDiff(fTree, list, 1, fReader, sd), c.fSdDifference);
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_DOUBLE_EQ(fCalcRdFdDiff(fTree, list, 1, fReader, c.fOtherSecond, c.fOtherTime),
                   c.fFdDifference);
  const std::vector<std::string> lines = LinesOf(output.Stdout());
  ASSERT_EQ(lines.size(), 2u);
  std::ostringstream prefix;
  prefix << "RDs: " << c.fRadioSecond << " RDns: " << c.fRadioNano;
  EXPECT_EQ(lines[0].rfind(prefix.str() + " Diffnano: ", 0), 0u);
  EXPECT_EQ(lines[1].rfind(prefix.str() + " RDFD Diffnano: ", 0), 0u);
}

// Just the last digit of the seconds enters. 130 and 120 both end in 0 and count as the same
// second, which leaves |500 - 2000| = 1500 for the SD and |500 - 2| = 498 for the FD. For 129 and
// 130 the digit 0 is taken as 10, one above 9, so 3 us more gives 1000003000.
INSTANTIATE_TEST_SUITE_P(
    Seconds, DifferenceTest,
    ::testing::Values(
        DifferenceCase{"other_a_second_earlier", 120, 100, 119, 0, 1000000100.0, 1000000100.0},
        DifferenceCase{"other_a_second_later", 120, 100, 121, 0, 999999900.0, 999999900.0},
        DifferenceCase{"other_ten_seconds_earlier", 130, 500, 120, 2, 1500.0, 498.0},
        DifferenceCase{"other_across_a_ten_second_boundary", 129, 0, 130, 3, 1000003000.0,
                       1000000003.0},
        DifferenceCase{"other_in_the_same_second", 123, 900, 123, 1, 100.0, 899.0},
        // The SD digit 0 stays 0 when the radio digit is 1.
        DifferenceCase{"sd_digit_0_radio_digit_1", 121, 100, 130, 2, 999998100.0, 1000000098.0}),
    ZaDavudTest::RowName());

// ---- Joining radio events and trigger flags --------------------------------------

struct JoinCase {
  const char* name;
  Int_t fFirstType;
  Int_t fSecondType;
  // The expected type word, which is the bitwise OR of the two types above.
  Int_t fType;
  const char* fFlags;
};

// Listed by its name.
void PrintTo(const JoinCase& c, std::ostream* out) {
  *out << c.name;
}

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

// Neither event has a flag at the start, so the flags found afterwards come from the combined type
// word. The second event's stations follow the first one's, and the second event itself is const
// and stays as it was.
TEST_P(JoinTest, TypesAreOredAndTheirFlagsSet) {
  const JoinCase c = GetParam();
  ZIRPevent first = WithStations(c.fFirstType, {1, 2, 3});
  const ZIRPevent second = WithStations(c.fSecondType, {7, 8});
  CapturedOutput output;
  fMergeRadioRadio(first, second);
  EXPECT_EQ(output.Stdout(), "Number local stations before: 3\nNumber dutch stations: 2\n");
  EXPECT_EQ(first.getZirpEventEventType(), c.fType);
  EXPECT_EQ(SetFlags(first), c.fFlags);
  EXPECT_EQ(first.getZirpEventLsCount(), 5);
  // A joined event carries this status, and the test of the whole run looks for it to recognise
  // its joined pair.
  EXPECT_EQ(first.getZirpEventStatus(), 16);
  const int ids[] = {1, 2, 3, 7, 8};
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(first.getZirpEventStation(i), nullptr);
    EXPECT_EQ(first.getZirpEventStation(i)->GetId(), ids[i]);
  }
  // The getter returns null past the last station, so exactly five are held.
  EXPECT_EQ(first.getZirpEventStation(5), nullptr);
}

// 0x2C0 has bits 6, 7 and 9, and 0x1006 has bits 1, 2 and 12. Bit 12 stays in the type word but
// has no flag, and the same goes for bit 4 in 0x010. Zevb is set just for a combined type of zero,
// so 0x010 ends with no flag at all.
INSTANTIATE_TEST_SUITE_P(
    Types, JoinTest,
    ::testing::Values(JoinCase{"0x001_and_0x008", 0x001, 0x008, 0x009, "Self+SD"},
                      JoinCase{"0_and_0", 0, 0, 0, "Zevb"},
                      JoinCase{"0x010_and_0", 0x010, 0, 0x010, ""},
                      JoinCase{"0x2C0_and_0x1006", 0x2C0, 0x1006, 0x12C6,
                               "Scintillator+Calibration+FD+VORN+ZIRPlet"},
                      JoinCase{"0xFFF_and_0", 0xFFF, 0, 0xFFF,
                               "Self+Scintillator+Calibration+SD+GUI+FD+VORN+Periodic+ZIRPlet+"
                               "Airplane+PassThrough"}),
    ZaDavudTest::RowName());

// Flags are added and not recomputed: Airplane stays although bit 10 is not in the type 0x048. The
// count is the sum of the two count fields, 1 + 4 = 5, while three stations are held. Code that
// loops up to the count has to expect null stations.
TEST(JoinRadioEvents, FlagsAlreadySetStayAndFewerStationsThanCounted) {
  ZIRPevent first = WithStations(0x008, {1});
  first.setZirpEventTriggerIsAirplane(1);
  ZIRPevent second = WithStations(0x040, {7, 8});
  second.setZirpEventLsCount(4); // claims more stations than it holds
  CapturedOutput output;
  fMergeRadioRadio(first, second);
  EXPECT_EQ(SetFlags(first), "SD+FD+Airplane");
  EXPECT_NE(first.getZirpEventStation(2), nullptr);
  EXPECT_EQ(first.getZirpEventStation(3), nullptr);
  EXPECT_EQ(first.getZirpEventLsCount(), 5);
}

struct RewriteCase {
  const char* name;
  Int_t fStored;
  const char* fFlags;
};

// Listed by its name.
void PrintTo(const RewriteCase& c, std::ostream* out) {
  *out << c.name;
}

class TypeRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

// The position picks the second element, not the 0x001 before it. The new type replaces the old
// one entirely, but flags are only added: Self was set by SelfOnly and stays even when the stored
// type has no bit 0.
TEST_P(TypeRewriteTest, SetsOnlyTheFiveMergerFlags) {
  const RewriteCase c = GetParam();
  ZIRPevent rd = SelfOnly(1, 2, 3);
  CapturedOutput output;
  fSetRadioNewEventType(rd, {0x001, c.fStored}, 1);
  EXPECT_EQ(rd.getZirpEventEventType(), c.fStored);
  EXPECT_EQ(SetFlags(rd), c.fFlags);
  std::ostringstream expected;
  expected << "Old trigger flag: 1\nOld trigger flag in vector: " << c.fStored
           << "\nNew trigger flag in function: " << c.fStored << "\n";
  EXPECT_EQ(output.Stdout(), expected.str());
}

// Bits 1, 3, 6, 7 and 9 lead to flags. 0x100 therefore changes the type word and no flag, and
// 0xFFF leaves out Calibration, GUI, Periodic, Airplane and PassThrough. A stored 0 does not set
// Zevb, unlike in a join.
INSTANTIATE_TEST_SUITE_P(Types, TypeRewriteTest,
                         ::testing::Values(RewriteCase{"stored_0x201", 0x201, "Self+ZIRPlet"},
                                           RewriteCase{"stored_0x100", 0x100, "Self"},
                                           RewriteCase{"stored_0xFFF", 0xFFF,
                                                       "Self+Scintillator+SD+FD+VORN+ZIRPlet"},
                                           RewriteCase{"stored_0", 0, "Self"}),
                         ZaDavudTest::RowName());

// Starts from an event without flags, which the rows above cannot show. Bit 0 reaches the type
// word but not the Self flag, whereas fMergeRadioRadio does set that flag from the same bit.
TEST(TypeRewrite, NeverSetsTheSelfFlag) {
  struct Case {
    Int_t stored;
    const char* flags;
  };
  for (const Case& c : {Case{0x001, ""}, Case{0xFFF, "Scintillator+SD+FD+VORN+ZIRPlet"}}) {
    ZIRPevent rd;
    CapturedOutput output;
    fSetRadioNewEventType(rd, {c.stored}, 0);
    EXPECT_EQ(rd.getZirpEventEventType(), c.stored);
    EXPECT_EQ(SetFlags(rd), c.flags) << c.stored;
  }
}

// The list has one element, so 1 and -1 are both outside. Type and flags stay as they were, and a
// message goes to the error stream.
TEST(TypeRewrite, PositionOutsideTheTypeListChangesNothing) {
  ZIRPevent rd = Radio(1, 2, 3, 0x008);
  CapturedOutput output;
  fSetRadioNewEventType(rd, {0x040}, 1);
  fSetRadioNewEventType(rd, {0x040}, -1);
  EXPECT_EQ(rd.getZirpEventEventType(), 0x008);
  EXPECT_EQ(SetFlags(rd), "SD");
  EXPECT_NE(output.Stderr().find("fSetRadioNewEventType"), std::string::npos);
}

class StationFileTest : public ::testing::Test {
protected:
  // The station file is looked up by a relative name, so the working directory is moved to the
  // scratch directory. The old one is stored before the move, and fScratch is declared before
  // fSaved so that it exists by then. The working directory belongs to the whole process, which
  // rules out running such tests in parallel threads.
  StationFileTest() : fSaved(fs::current_path()) { fs::current_path(fScratch.Path()); }
  // Goes back before the members are destroyed, so the process does not stay in the scratch
  // directory.
  ~StationFileTest() override { fs::current_path(fSaved); }
  std::vector<int> fFirst, fSecond, fThird;
  ScratchDirectory fScratch;
  fs::path fSaved;
};

TEST_F(StationFileTest, ThreeFieldsPerLineAfterALeadingZero) {
  WriteTextFile(fScratch.Path() + "/ZIRPStationPos.txt", "12;450;-30\n13;455;-31\n");
  CapturedOutput output;
  fGetRadioStationCoord(fFirst, fSecond, fThird);
  EXPECT_EQ(fFirst, (std::vector<int>{0, 12, 13}));
  EXPECT_EQ(fSecond, (std::vector<int>{0, 450, 455}));
  EXPECT_EQ(fThird, (std::vector<int>{0, -30, -31}));
  EXPECT_EQ(output.Stdout(),
            "Filling station position coordinates: \n0 0 0\n12 450 -30\n13 455 -31\n");
}

// A field that is missing repeats the one before it, so "5;6" gives 5, 6, 6 and "7" gives 7, 7, 7.
// A field that is there but empty or not a number gives 0, so "x;4;" gives 0, 4, 0. An empty line
// still adds a row of zeros, which keeps index and line number in step.
TEST_F(StationFileTest, ShortLinesRepeatTheirLastFieldAndExtraFieldsAreIgnored) {
  WriteTextFile(fScratch.Path() + "/ZIRPStationPos.txt", "5;6\n7\n  8;9;10;11\nx;4;\n\n");
  CapturedOutput output;
  fGetRadioStationCoord(fFirst, fSecond, fThird);
  EXPECT_EQ(fFirst, (std::vector<int>{0, 5, 7, 8, 0, 0}));
  EXPECT_EQ(fSecond, (std::vector<int>{0, 6, 7, 9, 4, 0}));
  EXPECT_EQ(fThird, (std::vector<int>{0, 6, 7, 10, 0, 0}));
}

// The parser of a text in memory (the fuzz target's entry) reads what the file
// reader reads, line ends and odd bytes included.
TEST_F(StationFileTest, TextInMemoryReadsAsTheFile) {
  // The text with zero bytes is given with its length, since a plain literal would end at the
  // first one. Its 14 characters take in the literal's closing zero byte, which forms a last line
  // without a newline.
  const std::string texts[] = {"12;450;-30\n13;455;-31\n",
                               "5;6\n7\n  8;9;10;11\nx;4;\n\n",
                               "1;2;3\r\n4;5;6\r\n",
                               "7;8;9",
                               "\n\n;\n;;\n",
                               std::string("1\0002;3\n4;5\0;6\n", 14),
                               "99999999999;-99999999999;+7\r\r\n",
                               ""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    WriteTextFile(fScratch.Path() + "/ZIRPStationPos.txt", text);
    std::vector<int> first, second, third;
    {
      CapturedOutput output;
      fGetRadioStationCoord(first, second, third);
    }
    // The file reader puts the leading zero in by itself and the text parser does not, so it is
    // added here to make the lists comparable.
    std::vector<int> a{0}, b{0}, c{0};
    ZaDavud::ParseRadioStationText(text, a, b, c);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    EXPECT_EQ(c, third);
  }
}

// Each field is read as standard stream extraction of an int reads it: signs,
// blanks, overflow to the bounds, text that is no number.
TEST_F(StationFileTest, FieldsReadAsStreamExtractionOfAnInt) {
  std::vector<std::string> fields = {"0",
                                     "-0",
                                     "+12",
                                     " \t 7",
                                     "12abc",
                                     "-",
                                     "+",
                                     "- 5",
                                     "abc",
                                     "",
                                     "\v3",
                                     "0009",
                                     "2147483647",
                                     "2147483648",
                                     "-2147483648",
                                     "-2147483649",
                                     "99999999999999999999999",
                                     "-99999999999999999999",
                                     "1e5",
                                     "0x1A",
                                     "3.7",
                                     "--4",
                                     "+-4"};
  // A fixed seed together with plain remainders gives the same fields on all platforms. The
  // standard distributions would not, as their results depend on the library.
  std::mt19937 random(3);
  // Without ';' and newline, a random field stays one field on one line, so field i is found again
  // at index i + 1.
  const std::string alphabet = "0123456789+- \tx.";
  for (int i = 0; i < 300; ++i) {
    std::string field;
    // Lengths run from 0 to 13, enough for numbers beyond the ten digits of the largest int, so
    // overflow is reached as well.
    for (int n = static_cast<int>(random() % 14); n > 0; --n) {
      field += alphabet[random() % alphabet.size()];
    }
    fields.push_back(field);
  }
  std::string text;
  for (const std::string& field : fields) {
    text += field + "\n";
  }
  std::vector<int> a{0}, b{0}, c{0};
  ZaDavud::ParseRadioStationText(text, a, b, c);
  ASSERT_EQ(a.size(), fields.size() + 1);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::istringstream in(fields[i]);
    // Starts at 0 because extraction from an empty or blank text fails before it stores a value.
    // Text that is no number stores 0, and overflow stores the nearest bound.
    int expected = 0;
    in >> expected;
    EXPECT_EQ(a[i + 1], expected) << ::testing::PrintToString(fields[i]);
  }
}

// The lists are not cleared by a call, so two calls leave two zeros and the second one prints both
// rows. A missing file gives no other sign here.
TEST_F(StationFileTest, MissingFileGivesOnlyTheLeadingZeros) {
  CapturedOutput output;
  fGetRadioStationCoord(fFirst, fSecond, fThird);
  fGetRadioStationCoord(fFirst, fSecond, fThird);
  EXPECT_EQ(fFirst, (std::vector<int>{0, 0}));
  EXPECT_EQ(fThird, (std::vector<int>{0, 0}));
  EXPECT_EQ(output.Stdout(), "Filling station position coordinates: \n0 0 0\n"
                             "Filling station position coordinates: \n0 0 0\n0 0 0\n");
}

// ---- Bookkeeping output -----------------------------------------------------------

struct WriteCase {
  const char* name;
  // A selector and a permission belong together, and the two pairs can each lead to one write of
  // the same event.
  int fSelector1;
  bool fPermission1;
  int fSelector2;
  bool fPermission2;
  Long64_t fWritten;
};

// Listed by its name.
void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

class WriteEventTest : public ::testing::TestWithParam<WriteCase> {};

// Counts how often the event was written, from 0 to 2 times, and then reads back exactly that many
// copies.
TEST_P(WriteEventTest, TwoIndependentTests) {
  const WriteCase c = GetParam();
  ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/merged.root";
  ObrixEvent event = SdCombined(1000, 500);
  event.SetRd(Radio(9, 1000, 364000));
  {
    // The inner block ends before the file is opened again, so the output is closed and complete
    // when it is read.
    ObrixFile out(path.c_str(), "RECREATE");
    fWriteEvent(c.fSelector1, c.fPermission1, c.fSelector2, c.fPermission2, out, event);
    EXPECT_EQ(out.GetNEvents(), c.fWritten);
  }
  ObrixFile in(path.c_str());
  ObrixEvent read;
  for (Long64_t i = 0; i < c.fWritten; ++i) {
    ASSERT_EQ(in.ReadNext(read), 0);
    EXPECT_TRUE(read.HasRd());
    EXPECT_EQ(read.Rd().getZirpEventEventId(), 9);
  }
  // ReadNext returns 0 while there are events, so anything else means that no further copy exists.
  EXPECT_NE(in.ReadNext(read), 0);
}

// The first write needs selector 1 and its permission. The second happens for any selector but 1
// without asking for permission. With 1 the first permission counts too: 0_allowed_1_allowed
// writes once, but 0_denied_1_allowed does not write although the second permission is given.
INSTANTIATE_TEST_SUITE_P(Selectors, WriteEventTest,
                         ::testing::Values(WriteCase{"1_allowed_0_denied", 1, true, 0, false, 2},
                                           WriteCase{"1_allowed_1_denied", 1, true, 1, false, 1},
                                           WriteCase{"1_allowed_1_allowed", 1, true, 1, true, 2},
                                           WriteCase{"0_allowed_1_allowed", 0, true, 1, true, 1},
                                           WriteCase{"0_denied_1_allowed", 0, false, 1, true, 0},
                                           // Any second selector but 1 writes.
                                           WriteCase{"0_denied_2_denied", 0, false, 2, false, 1},
                                           WriteCase{"0_denied_minus_1_denied", 0, false, -1, false,
                                                     1},
                                           WriteCase{"2_allowed_2_allowed", 2, true, 2, true, 1}),
                         ZaDavudTest::RowName());

using RadioTimeListTest = RadioFileTest;

// The list holds tree entries and its order is kept, so entry 1 comes before entry 0. An empty
// list still creates the file. Repeated calls append, so a caller that wants a fresh list has to
// remove the old file first. The type is printed in decimal, 0x040 as 64.
TEST_F(RadioTimeListTest, OneLinePerListedEntryAppended) {
  Open({Radio(17, 770000000, 123456, 0x009), Radio(18, 770000001, 0, 0x040)});
  const std::string path = PathOf("rdts.txt");
  std::vector<int> none;
  fWriteOutRDTSInfo(path, fTree, none, fReader);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(ReadTextFile(path), "");
  std::vector<int> list = {1, 0};
  fWriteOutRDTSInfo(path, fTree, list, fReader);
  fWriteOutRDTSInfo(path, fTree, list, fReader);
  const std::string lines = "RDNr -- 18 770000001 (s)  0 (ns)  TriggerType = 64\n"
                            "RDNr -- 17 770000000 (s)  123456 (ns)  TriggerType = 9\n";
  EXPECT_EQ(ReadTextFile(path), lines + lines);
  EXPECT_EQ(CurrentId(), 17);
}

class SdFdTimeListTest : public ::testing::Test {
protected:
  // Event 1: nothing; event 2: SD part only; event 3: SD part and two eye events.
  void SetUp() override {
    // Local to SetUp so that the file is closed before the tests open it for reading.
    ObrixFile out(fCombined.c_str(), "RECREATE");
    ObrixEvent nothing;
    ObrixEvent sdOnly = SdCombined(800000000, 250, "T3 (Central)");
    ObrixEvent hybrid = SdCombined(800000005, 12, "Hybrid");
    hybrid.AddEye(Eye(kEyeUnixSecond, 4000, kEyeUnixSecond + 1, 5000));
    hybrid.AddEye(Eye(kEyeUnixSecond + 2, 6000, kEyeUnixSecond + 3, 7000));
    ASSERT_TRUE(out.Write(nothing, true));
    ASSERT_TRUE(out.Write(sdOnly, true));
    ASSERT_TRUE(out.Write(hybrid, true));
  }
  ScratchDirectory fScratch;
  std::string fCombined = fScratch.Path() + "/combined.root";
  std::string fText = fScratch.Path() + "/sdts.txt";
};

// The number at the end of a line is the position in the combined file counted from 1, so the
// empty first event leaves a gap and the lines start at 2. Both eyes of event 3 get a line with
// the same total and the same number, and their Unix times appear as GPS seconds.
TEST_F(SdFdTimeListTest, SdAndFdLinesNumberedByCombinedEvent) {
  ObrixFile in(fCombined.c_str());
  ObrixEvent buffer;
  fWriteOutSDTSInfo(in, buffer, 1, 0, fText);
  std::ostringstream expected;
  expected << "SD -- T3 (Central) T3 Time : 800000000 (s)  250 (us)  Id = 321 2\n"
           << "SD -- Hybrid T3 Time : 800000005 (s)  12 (us)  Id = 321 3\n"
           << "FD --  T3 Time : " << Gps(kEyeUnixSecond)
           << " (s)  4000 (us)  UTC Time : " << Gps(kEyeUnixSecond + 1)
           << " (s)  5000 (us)  Number of eyes: 2 3\n"
           << "FD --  T3 Time : " << Gps(kEyeUnixSecond + 2)
           << " (s)  6000 (us)  UTC Time : " << Gps(kEyeUnixSecond + 3)
           << " (s)  7000 (us)  Number of eyes: 2 3\n";
  EXPECT_EQ(ReadTextFile(fText), expected.str());
  EXPECT_EQ(buffer.GetNEyes(), 2u); // the last event read
  ObrixEvent more;
  // The call reads the input to its end, so whoever wants the events afterwards has to open the
  // file again.
  EXPECT_NE(in.ReadNext(more), 0);
}

// The flag governs the lines and not the work: the text file is created and the input is used up
// just as with the flag set.
TEST_F(SdFdTimeListTest, WithoutPrintFlagTheFileIsReadAndTheTextFileEmpty) {
  ObrixFile in(fCombined.c_str());
  ObrixEvent buffer;
  fWriteOutSDTSInfo(in, buffer, 0, 0, fText);
  EXPECT_TRUE(fs::exists(fText));
  EXPECT_EQ(ReadTextFile(fText), "");
  EXPECT_NE(in.ReadNext(buffer), 0);
}

// The second call adds its line behind the first, so one file can collect the events of a whole
// run.
TEST(NotMatched, OneLineWithTheReason) {
  ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/unmatched.txt";
  fNotMatched(Radio(17, 1, 2), "no SD event", path);
  fNotMatched(Radio(18, 1, 2), "before the SD data", path);
  EXPECT_EQ(ReadTextFile(path), "Warning: Event 17  not machted. Reason: no SD event\n"
                                "Warning: Event 18  not machted. Reason: before the SD data\n");
}

using CheckMatchedTest = RadioFileTest;

// Entries to check are looked up in the matched list regardless of its order. Of 4, 7 and 9 only 7
// is missing, and the warning shows its event id 107, not the tree entry. Duplicates count each
// time, so 4, 4, 3 gives 2. The second call appends to the same file.
TEST_F(CheckMatchedTest, CountsMatchedEntriesAndWarnsForTheOthers) {
  std::vector<ZIRPevent> events;
  for (int k = 0; k < 10; ++k) {
    events.push_back(Radio(100 + k, 50, k));
  }
  Open(events);
  const std::string path = PathOf("matched.txt");
  std::vector<int> toCheck = {4, 7, 9};
  std::vector<int> matched = {9, 4};
  EXPECT_EQ(fCheckMatched(toCheck, matched, fTree, fReader, "SD", path), 2);
  EXPECT_EQ(ReadTextFile(path), "\n==================================================\n"
                                " WARNING: Event 107 not matched in SD\n");
  std::vector<int> twice = {4, 4, 3};
  EXPECT_EQ(fCheckMatched(twice, matched, fTree, fReader, "FD", path), 2);
  EXPECT_NE(ReadTextFile(path).find(" WARNING: Event 103 not matched in FD\n"), std::string::npos);
}

// ---- A radio merging run ------------------------------------------------------------

// A day of three combined events (SD at 1000 s 500 us, SD at 2000 s 0 us, eyes only
// at 3000 s 400 us) and a radio file around them, in a scratch working directory.
class MergeRadioDayTest : public ::testing::Test {
protected:
  // The run is given relative file names and writes its output below the working directory, so
  // both have to be in the scratch directory.
  MergeRadioDayTest() : fSaved(fs::current_path()) { fs::current_path(fScratch.Path()); }
  ~MergeRadioDayTest() override { fs::current_path(fSaved); }

  void SetUp() override {
    const UInt_t fdGps = 3000;
    // Eyes store Unix seconds, so the GPS second of the FD-only event is turned back into one
    // here. The run converts it again when it compares it with the radio event at 3000 s.
    fEyeUnix = FdUtil::TimeConvert::GetUnixTimeFromGPSTime(fdGps);
    {
      ObrixFile out("combined.root", "RECREATE");
      ObrixEvent first = SdCombined(1000, 500);
      ObrixEvent second = SdCombined(2000, 200);
      ObrixEvent fdOnly;
      fdOnly.AddEye(Eye(fEyeUnix, 400000, fEyeUnix, 400000));
      ASSERT_TRUE(out.Write(first, true));
      ASSERT_TRUE(out.Write(second, true));
      ASSERT_TRUE(out.Write(fdOnly, true));
    }
    // File order differs from time order.
    fRequest.day = {2004, 6, 2};
    fRequest.radioFile = "radio.root";
    fRequest.combinedFile = "combined.root";
    // The times are chosen to match under both coincidence functions. 136 us early is the centre
    // of the RRM window and still inside the 150 us guard. 5 us before the eye time is under the
    // 10 us eye limit. Events 4 and 5 are 64000 and 94000 ns into their second, 30 us apart, and
    // so are joined.
    ASSERT_TRUE(RadioFileIO::WriteRadioFile(
        fRequest.radioFile, {Radio(5, 2000, 200000 - 136000 + 30000), // second half of the pair
                             Radio(1, 500, 0),                        // long before everything
                             SelfOnly(2, 1000, 364000),               // noise, left out
                             Radio(3, 1000, 500000 - 136000), // 136 us before the first SD event
                             Radio(4, 2000, 200000 - 136000), // first half of the pair
                             Radio(6, fdGps, 400000 - 5000, 0x040), // with the FD-only event
                             Radio(7, 4000, 0)}));                  // after the last combined event
  }

  std::vector<ObrixEvent> ReadOutput(const std::string& path) {
    std::vector<ObrixEvent> events;
    ObrixFile in(path.c_str());
    ObrixEvent event;
    while (in.ReadNext(event) == 0) {
      // Stores a copy, as the same buffer is filled again by the next read.
      events.push_back(event);
    }
    return events;
  }

  ConsoleFormatGuard fFormat;
  ScratchDirectory fScratch;
  fs::path fSaved;
  UInt_t fEyeUnix = 0;
  ZaDavud::RdMergeRequest fRequest;
};

// The books have to add up: 7 entries less 1 self-triggered and 1 joined leave 5 radio events, of
// which 2 match an SD part, 1 matches eyes and 2 stay unmatched.
TEST_F(MergeRadioDayTest, AttachesCoincidentRadioEventsAndKeepsTheBooks) {
  // The second run replaces the first one's set: its coincidence list goes with it.
  for (bool rrm : {true, false}) {
    SCOPED_TRACE(rrm ? "fCheckCoincidencesRRM" : "fCheckCoincidences");
    fRequest.rrm = rrm;
    // The first run finds no output and needs no permission to overwrite. The second one does,
    // since it writes to the same names.
    fRequest.overwrite = !rrm;
    ZaDavud::RdMergeSummary summary;
    CapturedOutput output;
    ASSERT_TRUE(ZaDavud::MergeRadioDay(fRequest, summary)) << summary.error;
    EXPECT_EQ(summary.outputPath, "2004/06/rdm_2004_06_02_12h00.root");
    EXPECT_EQ(summary.radioEntries, 7);
    EXPECT_EQ(summary.selfTriggered, 1);
    EXPECT_EQ(summary.joins, 1);
    EXPECT_EQ(summary.radioEvents, 5);
    EXPECT_EQ(summary.combinedEvents, 3);
    EXPECT_EQ(summary.coincidentSd, 2);
    EXPECT_EQ(summary.coincidentFd, 1);
    EXPECT_EQ(summary.unmatched, 2);
    // The step summary: status, the counts under their names, every product by role.
    EXPECT_TRUE(summary.ok);
    EXPECT_EQ(summary.step, "rd-merge");
    EXPECT_EQ(summary.date, "2004-06-02");
    EXPECT_EQ(summary.Count("radio events"), 5);
    EXPECT_EQ(summary.Count("unmatched"), 2);
    {
      // The products are listed with absolute paths, while outputPath stays relative to the
      // working directory.
      const std::string at = fs::absolute("2004/06/rdm_2004_06_02_12h00").string();
      std::vector<ProductIO::StepProduct> products = {{"merged radio", at + ".root"},
                                                      {"radio times", at + "_rdts.txt"},
                                                      {"SD times", at + "_sdts.txt"},
                                                      {"not matched", at + "_notmatched.txt"},
                                                      {"matched", at + "_matched.txt"}};
      if (rrm) {
        products.push_back({"radio rrm", at + "_coincidences.txt"});
      }
      EXPECT_EQ(summary.products, products);
    }

    const std::vector<ObrixEvent> merged = ReadOutput(summary.outputPath);
    ASSERT_EQ(merged.size(), 3u);
    // A joined pair keeps the id of its earlier event, so 4 appears and 5 does not.
    const Int_t expectedIds[] = {3, 4, 6};
    for (size_t i = 0; i < merged.size(); ++i) {
      ASSERT_TRUE(merged[i].HasRd()) << i;
      EXPECT_EQ(merged[i].Rd().getZirpEventEventId(), expectedIds[i]);
    }
    ZIRPevent pair = merged[1].Rd();
    EXPECT_EQ(pair.getZirpEventStatus(), 16);

    const std::string stem = "2004/06/rdm_2004_06_02_12h00";
    // Six lines, because the list is of the entries kept before joining, both halves of the pair
    // included. The SD list below has two SD lines and one for the eye.
    EXPECT_EQ(LinesOf(ReadTextFile(stem + "_rdts.txt")).size(), 6u);
    EXPECT_EQ(LinesOf(ReadTextFile(stem + "_sdts.txt")).size(), 3u);
    EXPECT_EQ(ReadTextFile(stem + "_notmatched.txt"),
              "Warning: Event 1  not machted. Reason: no SD or FD event in time\n"
              "Warning: Event 7  not machted. Reason: after the last combined event\n");
    EXPECT_EQ(ReadTextFile(stem + "_matched.txt"),
              "\n==================================================\n"
              " WARNING: Event 1 not matched in SD or FD\n"
              " WARNING: Event 7 not matched in SD or FD\n");
    // The list exists after the RRM run and is gone after the other, so overwriting also removes a
    // file that the new run does not write itself.
    EXPECT_EQ(fs::exists(stem + "_coincidences.txt"), rrm);
    if (rrm) {
      EXPECT_EQ(LinesOf(ReadTextFile(stem + "_coincidences.txt")).size(), 3u);
    }
  }
}

// First a second run without leave to overwrite is refused, with an error, exit status 1 and no
// products. Then bad radio files are tried with overwriting allowed, which must not cost the
// output that is already there.
TEST_F(MergeRadioDayTest, KeepsAnExistingOutputAndRefusesBadInputs) {
  ZaDavud::RdMergeSummary summary;
  {
    CapturedOutput output;
    ASSERT_TRUE(ZaDavud::MergeRadioDay(fRequest, summary));
  }
  // Reads the ROOT file as plain bytes, so that any change to it shows up in the comparisons
  // below.
  const std::string before = ReadTextFile(summary.outputPath);
  ZaDavud::RdMergeSummary again;
  EXPECT_FALSE(ZaDavud::MergeRadioDay(fRequest, again));
  EXPECT_NE(again.error.find("already exists"), std::string::npos);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_TRUE(again.products.empty());
  EXPECT_EQ(ReadTextFile(summary.outputPath), before);

  fRequest.overwrite = true;
  // One file does not exist and the other is a ROOT file of combined events. Both are refused with
  // an error that names them, before the old output is touched.
  for (const char* radio : {"missing.root", "combined.root"}) {
    fRequest.radioFile = radio;
    ZaDavud::RdMergeSummary failed;
    CapturedOutput output;
    EXPECT_FALSE(ZaDavud::MergeRadioDay(fRequest, failed)) << radio;
    EXPECT_NE(failed.error.find(radio), std::string::npos);
  }
  EXPECT_EQ(ReadTextFile(summary.outputPath), before);
}

// Replaces the radio file of SetUp by one whose latest event, at second 20, precedes the first SD
// event at second 1000. This is the condition that fCheckDateRange tests, and the run ends before
// an output file exists.
TEST_F(MergeRadioDayTest, RadioFileBeforeTheSdDataIsRefused) {
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(fRequest.radioFile, {Radio(1, 10, 0), Radio(2, 20, 0)}));
  ZaDavud::RdMergeSummary summary;
  CapturedOutput output;
  EXPECT_FALSE(ZaDavud::MergeRadioDay(fRequest, summary));
  EXPECT_NE(summary.error.find("before the first SD event"), std::string::npos);
  EXPECT_FALSE(fs::exists(summary.outputPath));
}

} // namespace
