/*
 * Tests the combined event in memory and its way through ObrixFile. Small builders make events
 * whose numbers follow from their arguments; the file tests write these to a scratch directory,
 * read them back into a buffer filled beforehand or empty, and compare. ReadNext gives 0 for an
 * event, 1 when there is none to read and -1 on failure, and the tests rely on that difference.
 * The last group damages or replaces a good file in several ways and expects the same kind of
 * failure from each.
 */
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"

#include "ZaDavudTest/CaseNames.h"
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TDirectory.h>
#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages of EXPECT_EQ on combined events.
void PrintTo(const ObrixEvent& event, std::ostream* out) {
  *out << "combined event ("
       << (event.HasSd() ? "SD " + std::to_string(event.Sd().fEventId) : "no SD") << ", "
       << event.GetNEyes() << " eyes, " << (event.HasRd() ? "radio" : "no radio") << ")";
}

namespace {

using FdUtil::Fd;

// Builds an SD event with stations 100, 101, ... and a matching count of good stations.
IoSdEvent SdEvent(UInt_t id, UInt_t second, UInt_t nStations) {
  IoSdEvent sd;
  sd.fEventId = id;
  sd.fTrigger.fSecond = second;
  sd.fTrigger.fMicroSecond = 250;
  sd.fTrigger.fTriggerName = "FD Arvel (1234)";
  for (UInt_t s = 0; s < nStations; ++s) {
    IoSdStation station;
    station.fStationId = 100 + s;
    sd.fStations.push_back(station);
  }
  sd.fNOkStations = static_cast<Int_t>(nStations);
  return sd;
}

// Fills each part of an eye event with something: a header, one pixel with data and a trace on
// mirror 2, and totals. A part lost in a file then makes the events unequal, and a header-only
// write has something to leave out.
TEyeEvent EyeEvent(UInt_t eye, UInt_t eventNo) {
  TEyeEvent event;
  event.GetEventHeader()->SetEyeNo(static_cast<UChar_t>(eye));
  event.GetEventHeader()->SetEventNo(eventNo);
  event.GetEventHeader()->SetT3TimeStamp(FdRoot::TTimeStamp(1087858799, 5000));
  event.GetEventHeader()->SetMirrorDataPresent(2, true);
  event.GetPixelList()->AddPixel(Fd(eye, 2, 17));
  event.GetPixelData()->GetPixelData(2)->AddPixel(17, 3.f, 4.f);
  event.GetFADCData()->SetFADCData(Fd(eye, 2, 17), TFADCRecord{10, {1, 2, 3, 4}});
  event.GetTotals()->fCount = 7;
  event.GetTotals()->fTotal = 1.5f;
  return event;
}

// Derives all numbers from id, so events in one file differ: Combined(true, {1, 3, 4}, 3) has SD
// id 3 at second 800000003 and eye event numbers 31, 33 and 34.
ObrixEvent Combined(bool withSd, std::vector<UInt_t> eyes, UInt_t id) {
  ObrixEvent event;
  if (withSd) {
    event.SetSd(SdEvent(id, 800000000 + id, 3));
  }
  for (UInt_t eye : eyes) {
    event.AddEye(EyeEvent(eye, id * 10 + eye));
  }
  return event;
}

TEST(ObrixEvent, TheSdPartIsOptional) {
  ObrixEvent event;
  EXPECT_FALSE(event.HasSd());
  // Sd() can be read without an SD part and then shows an event with id 0 and no stations.
  EXPECT_EQ(event.Sd().fEventId, 0u);
  event.SetSd(SdEvent(42, 800000000, 2));
  EXPECT_TRUE(event.HasSd());
  EXPECT_EQ(event.Sd().fEventId, 42u);
  EXPECT_EQ(event.Sd().fStations.size(), 2u);
  IoSdEvent copy = event.Sd();
  copy.fEventId = 7;
  EXPECT_EQ(event.Sd().fEventId, 42u);
  event.RemoveSd();
  EXPECT_FALSE(event.HasSd());
  EXPECT_EQ(event.Sd().fEventId, 0u);
  EXPECT_TRUE(event.Sd().fStations.empty());
}

TEST(ObrixEvent, EyeEventsKeepTheirOrderWhenErased) {
  ObrixEvent event = Combined(false, {1, 2, 3, 4}, 1);
  auto& eyes = event.Eyes();
  // Eyes() gives access to the event's own list, so erasing here also changes GetNEyes(). Removing
  // index 1 takes out eye 2.
  eyes.erase(eyes.begin() + 1);
  ASSERT_EQ(event.GetNEyes(), 3u);
  EXPECT_EQ(eyes[0].GetEventHeader()->GetEyeNo(), 1);
  EXPECT_EQ(eyes[1].GetEventHeader()->GetEyeNo(), 3);
  EXPECT_EQ(eyes[2].GetEventHeader()->GetEyeNo(), 4);
  event.Clear();
  EXPECT_EQ(event.GetNEyes(), 0u);
  EXPECT_FALSE(event.HasSd());
}

class ObrixFileTest : public ::testing::Test {
protected:
  std::string PathOf(const std::string& name) const { return fScratch.Path() + "/" + name; }
  ZaDavudTest::ScratchDirectory fScratch;
};

TEST_F(ObrixFileTest, EventsRoundTripInOrder) {
  const std::string path = PathOf("combined.root");
  const std::vector<ObrixEvent> written = {Combined(true, {}, 1), Combined(false, {2, 5}, 2),
                                           Combined(true, {1, 3, 4}, 3)};
  {
    // The writer lives in its own block, so it is closed and gone before the reader opens the same
    // path.
    ObrixFile out(path.c_str(), "RECREATE");
    ASSERT_TRUE(out.IsOpen());
    for (ObrixEvent event : written) {
      EXPECT_TRUE(out.Write(event, true));
    }
    EXPECT_TRUE(out.Close());
  }

  ObrixFile in(path.c_str());
  ASSERT_TRUE(in.IsOpen());
  EXPECT_EQ(in.GetNEvents(), 3);
  // Holds more eyes than any event in the file, and an SD part that the second event lacks, so
  // leftovers of either kind would break the equality below.
  ObrixEvent buffer = Combined(true, {1, 2, 3, 4, 5}, 9); // stale content is replaced
  for (const ObrixEvent& expected : written) {
    ASSERT_EQ(in.ReadNext(buffer), 0);
    EXPECT_EQ(buffer, expected);
  }
  // Remembered to show that a read past the end does not clear or change the caller's event.
  const UInt_t lastEyes = buffer.GetNEyes();
  EXPECT_NE(in.ReadNext(buffer), 0);
  EXPECT_EQ(buffer.GetNEyes(), lastEyes); // left as the last read left it
}

TEST_F(ObrixFileTest, WritingHeadersOnlyLeavesOutPixelsAndTraces) {
  const std::string path = PathOf("slim.root");
  ObrixEvent event = Combined(true, {2}, 4);
  {
    // No Close() here: the file must be complete once the writer goes out of scope.
    ObrixFile out(path.c_str(), "RECREATE");
    EXPECT_TRUE(out.Write(event, false));
  }
  EXPECT_EQ(event.Eyes()[0].GetFADCData()->GetNumTraces(), 1u); // the caller's event is intact

  ObrixFile in(path.c_str());
  ObrixEvent read;
  ASSERT_EQ(in.ReadNext(read), 0);
  // The expected event is made by clearing what a header-only write leaves out: pixel list, pixel
  // data and traces. The SD part stays whole.
  ObrixEvent slim = event; // header and totals of each eye, nothing else
  TEyeEvent& expected = slim.Eyes()[0];
  expected.GetPixelList()->Clear();
  expected.GetPixelData()->Clear();
  expected.GetFADCData()->Clear();
  EXPECT_EQ(read, slim);
  // Event number 42 comes from Combined: id 4 * 10 + eye 2.
  EXPECT_EQ(read.Eyes()[0].GetEventHeader()->GetEventNo(), 42u);
  EXPECT_EQ(read.Eyes()[0].GetTotals()->fCount, 7);
}

TEST_F(ObrixFileTest, AnEmptyFileHasNoEventsAndNoComplaints) {
  const std::string path = PathOf("empty.root");
  { ObrixFile out(path.c_str(), "RECREATE"); }
  // Capturing starts after the file is written, so the check for silence concerns the reader
  // alone.
  ZaDavudTest::CapturedOutput output;
  ObrixFile in(path.c_str());
  ObrixEvent event;
  EXPECT_TRUE(in.IsOpen());
  // 1 means the end of the events; a broken file gives -1 instead.
  EXPECT_EQ(in.ReadNext(event), 1);
  EXPECT_EQ(output.Stderr(), "");
}

TEST_F(ObrixFileTest, ReadersDoNotWriteAndWritersDoNotRead) {
  const std::string path = PathOf("one.root");
  ObrixEvent event = Combined(true, {1}, 1);
  ObrixFile out(path.c_str(), "RECREATE");
  // A writer has nothing to read, which counts as the end (1) and not as a failure.
  EXPECT_EQ(out.ReadNext(event), 1);
  EXPECT_TRUE(out.Write(event, true));
  out.Close();
  EXPECT_FALSE(out.Write(event, true)); // closed
  ObrixFile in(path.c_str(), "READ");
  EXPECT_FALSE(in.Write(event, true));
}

// One way to make a bad file. The name becomes part of the file's name, and make gets the path to
// write and a good file it may start from.
struct BadInput {
  const char* name;
  void (*make)(const std::string& path, const std::string& goodFile);
};

// Must be in the namespace of BadInput, where GoogleTest looks for it; otherwise a failure prints
// the raw bytes of the struct.
void PrintTo(const BadInput& input, std::ostream* out) {
  *out << input.name;
}

// Leaves the path without a file, for the case of a missing input.
void MakeNothing(const std::string&, const std::string&) {}

void MakeTextFile(const std::string& path, const std::string&) {
  ZaDavudTest::WriteTextFile(path, "not a ROOT file\n");
}

void MakeTruncatedFile(const std::string& path, const std::string& goodFile) {
  ZaDavudTest::CopyCut(goodFile, path, 0.5);
}

// Points the file header's class-record length beyond any size: ROOT throws a
// standard length error while opening it.
void MakeFileWithAHugeClassRecord(const std::string& path, const std::string& goodFile) {
  // The damage is done to a copy, so the good file stays as written.
  std::filesystem::copy_file(goodFile, path);
  ZaDavudTest::PointClassRecordBeyondAnySize(path);
}

// Makes a valid ROOT file whose tree has another name than the one ObrixFile looks for. The tree
// is declared after the file and so destroyed first; otherwise the file would delete a tree that
// lives on the stack. The context gives back the current directory, which opening a TFile changes.
void MakeFileWithoutTree(const std::string& path, const std::string&) {
  TDirectory::TContext keep;
  TFile file(path.c_str(), "RECREATE");
  TTree other("EyeEvents", "another kind of file");
  file.Write();
}

// Joins the scratch directory of ObrixFileTest with a parameter, so each bad input gets a fresh
// directory.
class ObrixFileBadInputTest : public ObrixFileTest,
                              public ::testing::WithParamInterface<BadInput> {};

TEST_P(ObrixFileBadInputTest, ReadingFailsWithAMessageNamingTheFile) {
  const std::string good = PathOf("good.root");
  {
    ObrixFile out(good.c_str(), "RECREATE");
    for (UInt_t i = 1; i <= 30; ++i) {
      ObrixEvent event = Combined(true, {1, 2}, i);
      out.Write(event, true);
    }
  }
  const std::string path = PathOf(std::string("bad_") + GetParam().name + ".root");
  GetParam().make(path, good);

  // Must start before the file is opened, since some inputs already fail there.
  ZaDavudTest::CapturedOutput output;
  int events = 0;
  Int_t last = 0;
  {
    ObrixFile in(path.c_str());
    ObrixEvent event;
    // Counts the events read before the first failure. A damaged file may still give some, so the
    // test asks for fewer than 30 rather than none.
    while ((last = in.ReadNext(event)) == 0) {
      ++events;
    }
    // A failure is never taken for the end of the events, however often asked.
    EXPECT_EQ(in.ReadNext(event), -1);
  }
  EXPECT_LT(events, 30);
  EXPECT_EQ(last, -1);
  EXPECT_NE(output.Stderr().find("ObrixFile: "), std::string::npos) << output.Stderr();
  EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
}

// To add a bad input, write a maker function and add a row here; the test body needs no change.
INSTANTIATE_TEST_SUITE_P(
    BadInputs, ObrixFileBadInputTest,
    ::testing::Values(BadInput{"missing", MakeNothing}, BadInput{"text", MakeTextFile},
                      BadInput{"truncated", MakeTruncatedFile},
                      BadInput{"without_tree", MakeFileWithoutTree},
                      BadInput{"huge_class_record", MakeFileWithAHugeClassRecord}),
    ZaDavudTest::RowName());

} // namespace
