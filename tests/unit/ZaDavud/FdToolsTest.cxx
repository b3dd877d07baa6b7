#include "ZaDavud/FdTools.h"

#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Files = std::vector<std::string>;

// Unix second of 2004-06-02 12:00:00 UTC.
constexpr Int_t kNoonUnix = 1086177600;

// Input for one written event. Its place in the plan list becomes its one-based position in the
// file, whatever its time, so a plan can put a file out of time order on purpose.
struct EventPlan {
  UChar_t eye;
  UInt_t run;
  UInt_t event;
  Int_t second; // after kNoonUnix
  Int_t nano;
};

// Derives the other fields from the event number, so a test can predict them: event 5 gets type 5
// % 3 = 2, T3 number 1005 and data in mirror 1 + 5 % 6 = 6. The count in the totals repeats the
// number outside the header, which lets ExpectEventOf check that body and header belong together.
TEyeEvent MakeEvent(const EventPlan& plan) {
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(plan.eye);
  header.SetRunNo(plan.run);
  header.SetEventNo(plan.event);
  header.SetEventType(plan.event % 3);
  header.SetT3Number(static_cast<UShort_t>(1000 + plan.event));
  header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix + plan.second, plan.nano));
  // The nanosecond argument may go negative here: a plan with 300 ns passes -6700, and the list
  // test expects it back as the previous second with 999993300 ns.
  header.SetT3TimeStamp(FdRoot::TTimeStamp(kNoonUnix + plan.second, plan.nano - 7000));
  header.SetMirrorDataPresent(1 + plan.event % 6, true);
  event.GetTotals()->fCount = static_cast<Int_t>(plan.event);
  return event;
}

class FdListTest : public ::testing::Test {
protected:
  // The default reader outlives a single test. Without this release, files and counters of an
  // earlier test would show up in checks such as fEventsRead being 1.
  void SetUp() override { FdToolsReleaseEyeEventCache(); }
  void TearDown() override { FdToolsReleaseEyeEventCache(); }

  // Writes an eye-event file of the given events (in this order) and returns its path.
  std::string WriteFile(const std::string& name, const std::vector<EventPlan>& events) {
    const std::string path = fScratch.Path() + "/" + name;
    TEyeEventFile file(path.c_str(), "RECREATE");
    for (const EventPlan& plan : events) {
      const TEyeEvent event = MakeEvent(plan);
      // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
      // compile in a function that returns a string.
      EXPECT_TRUE(file.WriteEvent(&event));
    }
    EXPECT_TRUE(file.Close());
    return path;
  }

  ZaDavudTest::ScratchDirectory fScratch;
};

std::uint32_t Gps(Int_t secondAfterNoon) {
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(
      static_cast<unsigned>(kNoonUnix + secondAfterNoon));
}

// ---------------------------------------------------------------- FD trigger list

TEST_F(FdListTest, RecordsCarryTheHeaderFieldsAndTheirPlace) {
  Files files = {WriteFile("run_a.root", {{1, 17, 5, 10, 300}, {1, 17, 6, 20, 0}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 2);
  EXPECT_GE(fd.capacity(), 10000u);

  const FdT3& first = fd[0];
  EXPECT_EQ(first.fRun, 17u);
  EXPECT_EQ(first.fEvt, 5u);
  EXPECT_EQ(first.fT3, 1005u);
  EXPECT_EQ(first.fSec, Gps(10));
  EXPECT_EQ(first.fNano, 300u);
  // The T3 stamp lies 7 us earlier: it borrows from the second.
  EXPECT_EQ(first.fT3Sec, Gps(9));
  EXPECT_EQ(first.fT3Nano, 999993300u);
  EXPECT_EQ(first.fEye, 1u);
  // File indices count from 0 but file positions from 1, so a position of 0 names no event.
  EXPECT_EQ(first.fFileIndex, 0);
  EXPECT_EQ(first.fFilePos, 1);
  EXPECT_EQ(first.fHybridIndex, -1);
  EXPECT_EQ(first.fSpare, 0u);
  EXPECT_EQ(first.fType, 2);
  EXPECT_EQ(fd[1].fFilePos, 2);
  EXPECT_EQ(fd[1].fType, 0);
}

TEST_F(FdListTest, ListIsSortedByTimeAcrossFilesAndEarlierRecords) {
  Files files = {WriteFile("run_a.root", {{1, 1, 1, 30, 0}, {1, 1, 2, 10, 5}, {1, 1, 3, 50, 0}}),
                 WriteFile("run_b.root", {{2, 9, 1, 10, 4}, {2, 9, 2, 40, 0}})};
  // One record is in the list beforehand. The builder has to keep it, sort it in with the new ones
  // and count it in the result: 1 + 3 + 2 = 6.
  std::vector<FdT3> fd(1);
  fd[0].fSec = Gps(20);
  fd[0].fEvt = 99;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 6);

  struct Want {
    std::uint32_t eye, evt;
    int file, pos;
  };
  // Expected order by second and then nanosecond: 10 s + 4 ns from the second file, 10 s + 5 ns,
  // the earlier record at 20 s, then 30 s, 40 s and 50 s. The first two differ in nanoseconds
  // alone, so sorting by seconds would not be enough.
  const Want want[] = {{2, 1, 1, 1}, {1, 2, 0, 2}, {0, 99, 0, 0},
                       {1, 1, 0, 1}, {2, 2, 1, 2}, {1, 3, 0, 3}};
  for (std::size_t i = 0; i < fd.size(); ++i) {
    EXPECT_EQ(fd[i].fEye, want[i].eye) << i;
    EXPECT_EQ(fd[i].fEvt, want[i].evt) << i;
    EXPECT_EQ(fd[i].fFileIndex, want[i].file) << i;
    EXPECT_EQ(fd[i].fFilePos, want[i].pos) << i;
  }
}

TEST_F(FdListTest, EqualTimesKeepBothRecords) {
  Files files = {WriteFile("run_a.root", {{1, 1, 1, 10, 5}}),
                 WriteFile("run_b.root", {{2, 1, 1, 10, 5}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 2);
  // The order of records with equal times is left open. Adding the eye numbers gives 1 + 2 = 3
  // either way round, while a record listed twice in place of the other would give 2 or 4.
  EXPECT_EQ(fd[0].fEye + fd[1].fEye, 3u);
}

TEST_F(FdListTest, UnreadableFilesContributeNothing) {
  ZaDavudTest::WriteTextFile(fScratch.Path() + "/run_text.root", "not a ROOT file\n");
  Files files = {fScratch.Path() + "/run_missing.root", fScratch.Path() + "/run_text.root",
                 WriteFile("run_c.root", {{3, 2, 7, 1, 0}})};
  std::vector<FdT3> fd;
  ZaDavudTest::CapturedOutput output;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 1);
  // The index refers to the list of names as passed in, not to the files that could be read.
  // Renumbering would make a later FdToolsGetEyeEvent look in the wrong file.
  EXPECT_EQ(fd[0].fFileIndex, 2);
  EXPECT_NE(output.Stderr().find("run_missing.root"), std::string::npos);
  EXPECT_NE(output.Stderr().find("run_text.root"), std::string::npos);
}

// ---------------------------------------------------------------- eye-event retrieval

// The event of each trigger, checked against the trigger's identity.
void ExpectEventOf(FdT3& trigger, Files& files) {
  TEyeEvent* event = FdToolsGetEyeEvent(trigger, files);
  ASSERT_NE(event, nullptr) << "eye " << trigger.fEye << " evt " << trigger.fEvt;
  EXPECT_EQ(event->GetEventHeader()->GetEyeNo(), trigger.fEye);
  EXPECT_EQ(event->GetEventHeader()->GetRunNo(), trigger.fRun);
  EXPECT_EQ(event->GetEventHeader()->GetEventNo(), trigger.fEvt);
  EXPECT_EQ(event->GetTotals()->fCount, static_cast<Int_t>(trigger.fEvt));
}

TEST_F(FdListTest, InterleavedFilesAreEachReadOnceInListOrder) {
  // Both files number their events 1..4 and are out of time order inside: the
  // buffer holds b's event 1 before a's event 1 when a's is asked for first.
  Files files = {
      WriteFile("run_a.root",
                {{1, 5, 1, 30, 0}, {1, 5, 2, 15, 0}, {1, 5, 3, 20, 0}, {1, 5, 4, 60, 0}}),
      WriteFile("run_b.root",
                {{2, 8, 1, 40, 0}, {2, 8, 2, 10, 0}, {2, 8, 3, 25, 0}, {2, 8, 4, 50, 0}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 8);

  ZaDavudTest::CapturedOutput output;
  // The requests come as b2, a2, a3, b3, a1, b1, b4, a4. Reading b2 buffers b1 and reading a2
  // buffers a1, which makes the peak of 2. a3 and b3 come straight from their files, a1 and b1
  // empty the buffer, and b4 and a4 are read directly.
  for (FdT3& trigger : fd) {
    ExpectEventOf(trigger, files);
  }
  const FdToolsEyeEventCacheState state = FdToolsGetEyeEventCacheState();
  EXPECT_EQ(state.fFiles, 2);
  EXPECT_EQ(state.fFilesOpened, 2);
  EXPECT_EQ(state.fEventsRead, 8);
  EXPECT_EQ(state.fBuffered, 0);
  EXPECT_EQ(state.fBufferPeak, 2);
  EXPECT_EQ(output.Stdout(), "");
}

TEST_F(FdListTest, ReadAheadBuffersSkippedEventsUntilAskedFor) {
  Files files = {WriteFile(
      "run_a.root",
      {{1, 3, 11, 1, 0}, {1, 3, 12, 2, 0}, {1, 3, 13, 3, 0}, {1, 3, 14, 4, 0}, {1, 3, 15, 5, 0}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 5);

  ExpectEventOf(fd[2], files);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 2);
  ExpectEventOf(fd[0], files);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 1);
  // Going from position 3 to 5 reads 4 as well. Position 2 is still waiting, so the buffer then
  // holds 2 and 4.
  ExpectEventOf(fd[4], files);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 2);
  ExpectEventOf(fd[1], files); // position 2 after position 5
  ExpectEventOf(fd[3], files);
  const FdToolsEyeEventCacheState state = FdToolsGetEyeEventCacheState();
  EXPECT_EQ(state.fBuffered, 0);
  // Five reads for five events: positions 1, 2 and 4 were served from the buffer without going
  // back in the file.
  EXPECT_EQ(state.fEventsRead, 5);
}

// Two readers over two lists, asked in turn: each keeps its own files and buffer
// (no list is reopened, every event is read once), an event handed out by one stays
// valid while the other reads, and the default reader of FdToolsGetEyeEvent is
// not touched.
TEST_F(FdListTest, TwoReadersAreIndependent) {
  Files first = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}, {1, 3, 3, 5, 0}})};
  Files second = {WriteFile("run_b.root", {{2, 4, 7, 2, 0}, {2, 4, 8, 4, 0}, {2, 4, 9, 6, 0}})};
  std::vector<FdT3> fdFirst;
  std::vector<FdT3> fdSecond;
  ASSERT_EQ(FdToolsBuildFdT3List(first, fdFirst), 3);
  ASSERT_EQ(FdToolsBuildFdT3List(second, fdSecond), 3);

  ZaDavud::EyeEventReader a;
  ZaDavud::EyeEventReader b;
  ZaDavudTest::CapturedOutput output;
  for (size_t i = 0; i < 3; ++i) {
    TEyeEvent* fromA = a.Get(fdFirst[i], first);
    ASSERT_NE(fromA, nullptr);
    // The second reader reads before the first one's event is inspected. If they shared an event
    // object, the check on fromA below would see the wrong event.
    TEyeEvent* fromB = b.Get(fdSecond[i], second);
    ASSERT_NE(fromB, nullptr);
    EXPECT_EQ(fromA->GetEventHeader()->GetEventNo(), fdFirst[i].fEvt);
    EXPECT_EQ(fromB->GetEventHeader()->GetEventNo(), fdSecond[i].fEvt);
  }
  for (const ZaDavud::EyeEventReader* reader : {&a, &b}) {
    const FdToolsEyeEventCacheState state = reader->State();
    EXPECT_EQ(state.fFiles, 1);
    EXPECT_EQ(state.fEventsRead, 3);
    EXPECT_EQ(state.fReadFailures, 0);
  }
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 0);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fFiles, 0);
  a.Release();
  EXPECT_EQ(a.State().fFiles, 0);
  EXPECT_EQ(b.State().fEventsRead, 3);
  EXPECT_EQ(output.Stdout(), "");
}

TEST_F(FdListTest, SameTriggerTwiceInARowGivesTheSameEvent) {
  Files files = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}})};
  std::vector<FdT3> fd;
  FdToolsBuildFdT3List(files, fd);
  TEyeEvent* first = FdToolsGetEyeEvent(fd[0], files);
  ASSERT_NE(first, nullptr);
  // Pointers are compared, not contents: the repeated request is answered by the event already at
  // hand and the file does not move on, so one read is counted.
  EXPECT_EQ(FdToolsGetEyeEvent(fd[0], files), first);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 1);
}

TEST_F(FdListTest, NeverHandsOutAnotherTriggersEvent) {
  // Equal event numbers in two files: a stale event of the other file would
  // pass the event-number check.
  Files files = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}}),
                 WriteFile("run_b.root", {{2, 4, 1, 2, 0}, {2, 4, 2, 4, 0}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 4);
  ASSERT_EQ(fd[0].fEye, 1u);
  ASSERT_EQ(fd[1].fEye, 2u);

  struct Case {
    const char* what;
    FdT3 trigger;
    const char* stdoutText;
  };
  // fd[3] is event 2 of the second file. With the number changed to 77 its position can still be
  // read, but the event found there does not match the trigger.
  FdT3 wrongNumber = fd[3];
  wrongNumber.fEvt = 77;
  FdT3 pastTheEnd = fd[3];
  pastTheEnd.fFilePos = 9;
  ExpectEventOf(fd[0], files);
  ExpectEventOf(fd[1], files);
  // The cases depend on their order: the last one needs the second file to have gone past fd[1] at
  // position 1, which the cases before it bring about. The expected texts differ as well, with
  // three dots for a position the file has left behind with nothing buffered, and four dots for
  // the other failures.
  const Case cases[] = {
      // fd[0] again, after file b was read: the event at hand is b's event 1.
      {"same trigger after another file", fd[0], "problem ....\n"},
      {"event number differs", wrongNumber, "problem ....\n"},
      {"file ends before the position", pastTheEnd, "problem ....\n"},
      // fd[1] was handed out and file b has been read past it.
      {"passed and not buffered", fd[1], "problem...\n"},
  };
  for (const Case& c : cases) {
    FdT3 trigger = c.trigger;
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(FdToolsGetEyeEvent(trigger, files), nullptr) << c.what;
    EXPECT_EQ(output.Stdout(), c.stdoutText) << c.what;
    EXPECT_EQ(output.Stderr(), "") << c.what;
  }
}

// One file holding two runs whose events are numbered alike: (run 1, evt 1),
// (run 1, evt 2), (run 2, evt 1), (run 2, evt 2) at positions 1 to 4, in time
// order 4, 3, 1, 2.  Each case starts afresh and asks for the listed positions;
// a buffered event is found by its file and position and its event number is
// still checked, a failed read still passes the file up to its position, and a
// repeated request is answered from the event at hand.
TEST_F(FdListTest, BufferedEventsAreFoundByTheirPlace) {
  Files files = {
      WriteFile("run_two_runs.root",
                {{1, 1, 1, 30, 0}, {1, 1, 2, 40, 0}, {1, 2, 1, 20, 0}, {1, 2, 2, 10, 0}})};
  std::vector<FdT3> fd;
  ASSERT_EQ(FdToolsBuildFdT3List(files, fd), 4);
  // Indexed by file position, which starts at 1: slot 0 stays unused and slot 5 lies one past the
  // four events.
  std::vector<FdT3> atPosition(6);
  for (const FdT3& record : fd) {
    atPosition[static_cast<size_t>(record.fFilePos)] = record;
  }
  // A trigger beyond the file's end.
  atPosition[5] = atPosition[4];
  atPosition[5].fFilePos = 5;
  atPosition[5].fEvt = 3;

  struct Request {
    int position;
    std::uint32_t eventNumber; // 0: the listed trigger's
    std::uint32_t run;         // 0: no event
    const char* stdoutText;
  };
  struct Case {
    const char* what;
    std::vector<Request> requests;
  };
  // Asking for 3 first buffers 1 and 2. Asking for 5 buffers the four events before failing, so 4
  // and 1 can still be served. After 3, 1, 4 the file is beyond position 1 and that event is gone,
  // which gives three dots. After 2, 1 the file still stands at position 2 but the event at hand
  // is the first, which gives four dots.
  const Case cases[] = {
      {"in time order", {{4, 0, 2, ""}, {3, 0, 2, ""}, {1, 0, 1, ""}, {2, 0, 1, ""}}},
      {"buffered event of another number", {{3, 0, 2, ""}, {1, 2, 0, "problem ....\n"}}},
      {"past the end, then the event before it",
       {{5, 0, 0, "problem ....\n"}, {4, 0, 2, ""}, {1, 0, 1, ""}}},
      {"a buffered event asked for twice", {{3, 0, 2, ""}, {1, 0, 1, ""}, {1, 0, 1, ""}}},
      {"asked for again after a later one",
       {{3, 0, 2, ""}, {1, 0, 1, ""}, {4, 0, 2, ""}, {1, 0, 0, "problem...\n"}}},
      {"asked for again after the one read",
       {{2, 0, 1, ""}, {1, 0, 1, ""}, {2, 0, 0, "problem ....\n"}}},
  };
  for (const Case& c : cases) {
    FdToolsReleaseEyeEventCache();
    for (size_t n = 0; n < c.requests.size(); ++n) {
      const Request& request = c.requests[n];
      SCOPED_TRACE(std::string(c.what) + ", request " + std::to_string(n + 1) + " (position " +
                   std::to_string(request.position) + ")");
      FdT3 trigger = atPosition[static_cast<size_t>(request.position)];
      if (request.eventNumber != 0) {
        trigger.fEvt = request.eventNumber;
      }
      ZaDavudTest::CapturedOutput output;
      TEyeEvent* event = FdToolsGetEyeEvent(trigger, files);
      EXPECT_EQ(output.Stdout(), request.stdoutText);
      if (request.run == 0) {
        EXPECT_EQ(event, nullptr);
        continue;
      }
      // A check that does not end the test, followed by a manual skip, lets the remaining requests
      // and cases run after a missing event.
      EXPECT_NE(event, nullptr);
      if (event == nullptr) {
        continue;
      }
      EXPECT_EQ(event->GetEventHeader()->GetRunNo(), request.run);
      EXPECT_EQ(event->GetEventHeader()->GetEventNo(), trigger.fEvt);
    }
  }
  // Every event was read once and none is left waiting.
  FdToolsReleaseEyeEventCache();
  // These are the positions in time order. The release above reset the counters, so the 4 reads
  // checked below belong to this pass alone.
  for (int position : {4, 3, 1, 2}) {
    ExpectEventOf(atPosition[static_cast<size_t>(position)], files);
  }
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 4);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 0);
}

TEST_F(FdListTest, TriggersOutsideTheListAreRefused) {
  Files files = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}})};
  std::vector<FdT3> fd;
  FdToolsBuildFdT3List(files, fd);
  struct Case {
    int fileIndex, filePos;
    const char* named;
  };
  // With one file the valid index is 0, so 1 is already outside. A bad index has no file to name,
  // while a bad position is reported with the name of its file.
  const Case cases[] = {{1, 1, "outside the list"},
                        {-1, 1, "outside the list"},
                        {0, 0, "run_a.root"},
                        {0, -4, "run_a.root"}};
  for (const Case& c : cases) {
    FdT3 trigger = fd[0];
    trigger.fFileIndex = c.fileIndex;
    trigger.fFilePos = c.filePos;
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(FdToolsGetEyeEvent(trigger, files), nullptr);
    EXPECT_NE(output.Stderr().find(c.named), std::string::npos) << output.Stderr();
    EXPECT_EQ(output.Stdout(), "");
  }
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 0);
  ExpectEventOf(fd[0], files);
}

TEST_F(FdListTest, UnreadableFileGivesNoEvent) {
  Files files = {fScratch.Path() + "/run_missing.root"};
  // The default file index is 0, which picks the missing file, so the position is the one field to
  // set.
  FdT3 trigger;
  trigger.fFilePos = 1;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsGetEyeEvent(trigger, files), nullptr);
  EXPECT_EQ(output.Stdout(), "problem ....\n");
  EXPECT_NE(output.Stderr().find("run_missing.root"), std::string::npos);
}

TEST_F(FdListTest, EmptyListGivesNoEventAndKeepsTheCache) {
  Files files = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}})};
  std::vector<FdT3> fd;
  FdToolsBuildFdT3List(files, fd);
  ExpectEventOf(fd[1], files);
  Files none;
  // An empty list is not taken for a new list. If it were, the cache would be replaced and event
  // 1, buffered when position 2 was read, would be lost before the last line asks for it.
  EXPECT_EQ(FdToolsGetEyeEvent(fd[0], none), nullptr);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 1);
  ExpectEventOf(fd[0], files);
}

TEST_F(FdListTest, NewListReplacesTheCache) {
  Files first = {WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}})};
  Files second = {WriteFile("run_b.root", {{2, 4, 1, 2, 0}})};
  std::vector<FdT3> fdFirst;
  std::vector<FdT3> fdSecond;
  FdToolsBuildFdT3List(first, fdFirst);
  FdToolsBuildFdT3List(second, fdSecond);
  ExpectEventOf(fdFirst[1], first);
  ExpectEventOf(fdSecond[0], second);
  FdToolsEyeEventCacheState state = FdToolsGetEyeEventCacheState();
  EXPECT_EQ(state.fFiles, 1);
  EXPECT_EQ(state.fBuffered, 0);
  // The counter restarts with the new list: 1 read, not the 3 of both lists together. The event
  // buffered from the first list is dropped with it.
  EXPECT_EQ(state.fEventsRead, 1);
  // Back to the first list: opened afresh, its event read again.
  ExpectEventOf(fdFirst[0], first);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 1);
}

// A list is known by its first path and its length: a longer list with the same
// first path is opened afresh (its added files are reachable), one of the same
// length keeps the cache.
TEST_F(FdListTest, ListIsKnownByItsFirstPathAndLength) {
  const std::string a = WriteFile("run_a.root", {{1, 3, 1, 1, 0}, {1, 3, 2, 3, 0}});
  const std::string b = WriteFile("run_b.root", {{2, 4, 1, 2, 0}});
  const std::string c = WriteFile("run_c.root", {{3, 6, 1, 4, 0}});
  Files one = {a};
  Files two = {a, b};
  Files sameFirstAndLength = {a, c};
  std::vector<FdT3> fdOne;
  std::vector<FdT3> fdTwo;
  FdToolsBuildFdT3List(one, fdOne);
  FdToolsBuildFdT3List(two, fdTwo);
  ASSERT_EQ(fdTwo.size(), 3u);
  ASSERT_EQ(fdTwo[1].fFileIndex, 1);

  ExpectEventOf(fdOne[1], one);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 1);
  ExpectEventOf(fdTwo[1], two);
  FdToolsEyeEventCacheState state = FdToolsGetEyeEventCacheState();
  EXPECT_EQ(state.fFiles, 2);
  EXPECT_EQ(state.fFilesOpened, 2);
  EXPECT_EQ(state.fBuffered, 0);
  EXPECT_EQ(state.fEventsRead, 1);

  // Same first path, same length: the same list, nothing opened or read again.
  ExpectEventOf(fdTwo[2], two);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fBuffered, 1);
  ExpectEventOf(fdTwo[0], sameFirstAndLength);
  state = FdToolsGetEyeEventCacheState();
  EXPECT_EQ(state.fFilesOpened, 2);
  EXPECT_EQ(state.fBuffered, 0);
  EXPECT_EQ(state.fEventsRead, 3);
}

} // namespace
