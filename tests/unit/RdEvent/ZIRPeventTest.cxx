/*
 * Checks a radio event as a value and as stored data: copying, comparison, a round trip through
 * its own file, and the branch layout on disk. MakeEvent supplies the events, and the event's own
 * equality decides most results, so the comparison test underpins the copy and round-trip tests.
 * The layout test takes another path: it writes a radio file and a combined file, then compares
 * the leaf names found under each branch with one expected list. Each test that writes files uses
 * its own scratch directory.
 */
#include "RdEvent/ZIRPevent.h"

#include "EyeEvent/ObrixFile.h"
#include "ZaDavudTest/BranchShape.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TObjArray.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages of EXPECT_EQ on events.
void PrintTo(const ZIRPevent& event, std::ostream* out) {
  *out << "radio event " << event.getZirpEventEventId() << " at " << event.getZirpEventSeconds()
       << "." << event.getZirpEventNanoSeconds() << " (type " << event.getZirpEventEventType()
       << ", status " << event.getZirpEventStatus() << ")";
}

namespace {

// Only id and time vary, so two calls with equal arguments must give equal events, and a test can
// rebuild its expected value instead of keeping a copy. The negative status and the negative word
// would show a lost sign after reading back.
ZIRPevent MakeEvent(int id, unsigned int second, int nanoSecond) {
  ZIRPevent event;
  event.setZirpEventEventId(id);
  event.setZirpEventSeconds(second);
  event.setZirpEventNanoSeconds(nanoSecond);
  event.setZirpEventEventType(0x21);
  event.setZirpEventStatus(-3);
  event.setZirpEventWords({1, -2, 3});
  event.setZirpEventTriggerIsSD(1);
  zirprootiostation::Station station(17);
  station.AddADC(zirprootioadc::ADC(2, {1, 2, 3}));
  event.setZirpEventStationRadioMerging(station);
  event.setZirpEventLsCount(1);
  return event;
}

// The leaves under `top`, sorted, with each group uproot could not assemble flagged
// (ZaDavudTest/BranchShape.h).
std::vector<std::string> LeavesOfAGroupUprootReads(TBranch* top) {
  const ZaDavudTest::BranchShape shape = ZaDavudTest::ShapeOf(top);
  // A non-fatal check, since gtest's ASSERT macros need a function returning void; the leaves are
  // returned even when a group is misplaced, so the caller's comparison still runs.
  EXPECT_EQ(shape.misplaced, std::vector<std::string>{});
  return shape.leaves;
}

// The leaves of a radio event's group `prefix` (every value under its member name).
std::vector<std::string> RadioEventLeaves(const std::string& prefix) {
  std::vector<std::string> leaves;
  for (const char* member :
       {"fBits",          "fDaqVersion",     "fEventId",     "fEventType",     "fIsAirplane",
        "fIsCalibration", "fIsFD",           "fIsGUI",       "fIsPassThrough", "fIsPeriodic",
        "fIsSD",          "fIsScintillator", "fIsSelf",      "fIsVORN",        "fIsZIRPlet",
        "fIsZevb",        "fLsCount",        "fNanoSeconds", "fReserved",      "fRunNumber",
        "fSeconds",       "fStations",       "fStatus",      "fTimeQuality",   "fTriggerWord",
        "fUniqueID",      "fWords"}) {
    // With the prefix "fRd", the member "fBits" becomes "fRd.fBits".
    leaves.push_back(prefix + "." + member);
  }
  // Sorted like the leaves it is compared with, so the order of the list above does not matter.
  std::sort(leaves.begin(), leaves.end());
  return leaves;
}

TEST(ZIRPevent, CopyTakesOverTheWholeValue) {
  ZIRPevent original = MakeEvent(5, 770212900, 123);
  ZIRPevent copy;
  // Assigning to an existing event exercises operator= rather than the copy constructor. The
  // original is changed only afterwards, so a station list shared between the two would show up in
  // the copy.
  copy = original;
  original.setZirpEventStationRadioMerging(zirprootiostation::Station(99));
  original.setZirpEventTriggerIsSD(0);
  EXPECT_EQ(copy, MakeEvent(5, 770212900, 123));
  EXPECT_NE(copy, original);
  ASSERT_NE(copy.getZirpEventStation(0), nullptr);
  EXPECT_EQ(copy.getZirpEventStation(0)->GetId(), 17);
  // The event holds one station, so index 0 is the only valid one; past the end and below zero
  // must both give null.
  EXPECT_EQ(copy.getZirpEventStation(1), nullptr);
  EXPECT_EQ(copy.getZirpEventStation(-1), nullptr);
}

// Every persistent member takes part in the comparison, down to one ADC sample.
TEST(ZIRPevent, EventsDifferInAnyMember) {
  const ZIRPevent event = MakeEvent(5, 770212900, 123);
  // One copy per change: an element left unchanged would equal the event and fail the loop below.
  std::vector<ZIRPevent> changed(6, event);
  changed[0].setZirpEventNanoSeconds(124);
  changed[1].setZirpEventStatus(3);
  changed[2].setZirpEventWords({1, -2});
  changed[3].setZirpEventTriggerIsZevb(1);
  changed[4].setZirpEventStationRadioMerging(zirprootiostation::Station(17));
  // Changes the stored station through the returned pointer, adding an ADC without samples; the
  // comparison must notice even that.
  changed[5].getZirpEventStation(0)->AddADC(zirprootioadc::ADC(3, {}));
  for (size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k], event) << "change " << k;
  }
  zirprootiostation::Station station(17);
  station.AddADC(zirprootioadc::ADC(2, {1, 2, 3}));
  zirprootiostation::Station other(17);
  // Only the last sample differs, 4 against 3, so equality has to reach through station and ADC to
  // the samples.
  other.AddADC(zirprootioadc::ADC(2, {1, 2, 4}));
  EXPECT_NE(station, other) << "one sample differs";
}

TEST(ZIRPevent, RadioFileRoundTrip) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/radio.root";
  // The times are out of order (100, 99, 100) and the first and third differ only in id, so
  // sorting by time or dropping equal times would fail. 999999999 is the last nanosecond of a
  // second.
  const std::vector<ZIRPevent> written = {MakeEvent(1, 100, 5), MakeEvent(2, 99, 999999999),
                                          MakeEvent(3, 100, 5)};
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(path, written));
  std::vector<ZIRPevent> read;
  ASSERT_TRUE(RadioFileIO::ReadRadioFile(path, read));
  EXPECT_EQ(read, written);

  // Readers of the merge walk the tree themselves, one RadioFileIO per entry.
  TFile file(path.c_str(), "READ");
  ASSERT_FALSE(file.IsZombie());
  TTree* tree = nullptr;
  file.GetObject(RadioFileIO::kTreeName, tree);
  ASSERT_NE(tree, nullptr);
  // Must start as null: ROOT then allocates the object on reading, and it is left to this test to
  // delete.
  RadioFileIO* reader = nullptr;
  ASSERT_GE(tree->SetBranchAddress(RadioFileIO::kBranchName, &reader), 0);
  ASSERT_EQ(tree->GetEntries(), 3);
  for (int entry = 0; entry < 3; ++entry) {
    // GetEntry returns the bytes read: 0 for an entry that does not exist, negative on an I/O
    // error.
    ASSERT_GT(tree->GetEntry(entry), 0);
    EXPECT_EQ(*reader->getZirpRadioFileEvent(), written[entry]);
  }
  // Detaches the tree from the local pointer before the object is deleted, as the tree lives on
  // until the file closes.
  tree->ResetBranchAddresses();
  delete reader;
}

// The radio file's branch and the combined event's radio part are groups uproot
// reads whole: "ZIRPIO" holds the one group "fEvent", and a radio event's group
// holds its TObject part's group first, then its values, the stations unsplit.
TEST(ZIRPevent, RadioBranchesAreGroupsUprootReads) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string radio = scratch.Path() + "/radio.root";
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(radio, {MakeEvent(1, 100, 5)}));
  const std::string combined = scratch.Path() + "/combined.root";
  {
    ObrixFile file(combined.c_str(), "RECREATE");
    ObrixEvent event;
    event.SetRd(MakeEvent(2, 101, 6));
    ASSERT_TRUE(file.Write(event, true));
    // Closed before the file is opened again for reading below, with a failed close reported here.
    ASSERT_TRUE(file.Close());
  }
  const struct {
    std::string path;
    const char* tree;
    const char* branch;
    std::vector<std::string> leaves;
  } cases[] = {
      {radio, RadioFileIO::kTreeName, RadioFileIO::kBranchName, RadioEventLeaves("fEvent")},
      {combined, "ObrixEvents", "fRd", RadioEventLeaves("fRd")},
  };
  for (const auto& c : cases) {
    // Names the branch in each failure, including those raised inside the helper.
    SCOPED_TRACE(c.branch);
    std::unique_ptr<TFile> file(TFile::Open(c.path.c_str(), "READ"));
    // TFile::Open can report failure by a null pointer or by a zombie object, so both are checked.
    ASSERT_TRUE(file && !file->IsZombie());
    TTree* tree = nullptr;
    file->GetObject(c.tree, tree);
    ASSERT_NE(tree, nullptr);
    TBranch* branch = tree->GetBranch(c.branch);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(LeavesOfAGroupUprootReads(branch), c.leaves);
  }
}

TEST(ZIRPevent, UnwritableRadioFileIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  ZaDavudTest::CapturedOutput output;
  // The parent directories do not exist, so the file cannot be created; the capture is already in
  // place to catch the message, which must name the path.
  EXPECT_FALSE(RadioFileIO::WriteRadioFile(scratch.Path() + "/no/dir/radio.root", {}));
  EXPECT_NE(output.Stderr().find("no/dir/radio.root"), std::string::npos);
}

} // namespace
