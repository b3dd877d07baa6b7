// The SD event store: write-then-read round trips, inputs of several files,
// bad inputs, atomic publication and the eye numbering of trigger names.
#include "SdStore/IoSd.h"
#include "ProductIO/ProductFile.h"
#include "SdStore/IoSdEvent.h"
#include "SdStore/SdStoreContext.h"

#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TLeaf.h>
#include <TNamed.h>
#include <TTree.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace ZaDavudTest;

// Readable failure messages of EXPECT_EQ on events.
void PrintTo(const IoSdEvent& event, std::ostream* out) {
  *out << "SD event " << event.fEventId << " at " << event.fTrigger.fSecond << "."
       << event.fTrigger.fMicroSecond << " \"" << event.fTrigger.fTriggerName << "\" ("
       << event.fStations.size() << " stations, " << event.fTriggers.size() << " triggers)";
}

namespace {

// A merged-looking event with every member set, stations with and without a
// quality record.
IoSdEvent FullEvent(unsigned int id) {
  // Every number here follows from id, so FullEvent(1) and FullEvent(2) differ and a record read
  // at the wrong index shows up. Station 0 gets a quality record below and station 1 stays without
  // one; the equality and split-tree tests rely on exactly this pairing.
  IoSdEvent event = SdEvent(id, 800000000 + id, 123 + id, 40 + id, 30 + id,
                            {SdStation(11, 5, 0), SdStation(12, -7, 3, 2)});
  event.fNOkStations = 1;
  event.fTrigger.fTriggerName = "Hybrid";
  event.fTrigger.fValue = -1.5f;
  event.fWeatherFilled = true;
  event.fPMQualityFilled = true;
  event.fMeteo.fValue7[2] = 812.5f;
  event.fMeteo.fMeanValue2[5] = -999.f;
  event.fStations[0].fTankAlive = 1;
  event.fStations[1].fTankAlive120 = 1;
  // The station takes over this record, so nothing here deletes it. fAnodeOk is left at its
  // default of 7, the value that the split-tree test expects beside the 6 and 1 set here.
  auto* quality = new IoSdPMQuality;
  quality->fFullOk = 6;
  quality->fNotRaining = 1;
  event.fStations[0].SetPMQuality(quality);
  event.fTriggers = {SdTrigger("FD Arvel (0042)", 800000000, 10, 2.f),
                     SdTrigger("Laser Cendra (0003)", 800000001, 20, -1.f)};
  event.fMergedIds = {id + 1000, id + 2000};
  return event;
}

// Collects the ids by walking the indices of `in`, but IoSdEvent(e, "") names no store and reads
// the default context's current input. Call this only while `in` is the store last opened for
// reading there, otherwise the ids come from another file. LastEvent() is one past the last index,
// so an empty input gives an empty list.
std::vector<unsigned int> IdsOfWalk(IoSd& in) {
  std::vector<unsigned int> ids;
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    ids.push_back(IoSdEvent(e, "").fEventId);
  }
  return ids;
}

class IoSdFiles : public ::testing::Test {
protected:
  std::string Path(const std::string& name) const { return fDirectory.Path() + "/" + name; }
  // Writes one event per id, in the order given, and returns the full path so that a test can open
  // it at once. The file is already published on return.
  std::string WriteIds(const std::string& name, std::vector<unsigned int> ids) {
    std::vector<IoSdEvent> events;
    for (unsigned int id : ids) {
      events.push_back(SdEvent(id, 800000000 + id, 0));
    }
    WriteSdFile(Path(name), events);
    return Path(name);
  }
  // GoogleTest builds a new fixture for each test, so the directory starts empty. The tests that
  // count directory entries to find leftover temporaries depend on that.
  ScratchDirectory fDirectory;
};

} // namespace

TEST_F(IoSdFiles, WrittenEventsReadBackMemberByMember) {
  // Alternating stations with and without quality records across events shows
  // that reading into the store's buffer does not carry one event's record
  // into the next.
  IoSdEvent withoutQuality = SdEvent(9, 800000100, 7, 1, 2, {SdStation(3), SdStation(4, 1, 1)});
  const std::vector<IoSdEvent> events = {FullEvent(1), withoutQuality, FullEvent(2), IoSdEvent()};
  WriteSdFile(Path("round.root"), events);

  IoSd in(Path("round.root").c_str(), "r");
  ASSERT_TRUE(in.IsOpen());
  ASSERT_EQ(in.LastEvent(), 4);
  // Going back to 1 and 0 after the empty event at 3 crosses the change between events with and
  // without quality records in both directions, which a single forward pass would not do.
  for (int e : {0, 1, 2, 3, 1, 0}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(IoSdEvent(e, ""), events[e]);
  }
}

// The writer's moving form writes what the copying form does, and reading into
// an event that holds another event's collections leaves none of them behind.
TEST_F(IoSdFiles, MovedEventsWriteAndReadLikeCopies) {
  IoSdEvent withoutQuality = SdEvent(9, 800000100, 7, 1, 2, {SdStation(3), SdStation(4, 1, 1)});
  const std::vector<IoSdEvent> events = {FullEvent(1), withoutQuality, FullEvent(2), IoSdEvent()};
  {
    IoSd out(Path("moved.root").c_str(), "w");
    for (size_t k = 0; k < events.size(); ++k) {
      // The move may empty its source, so a copy is given away and `events` stays intact for the
      // comparison below. Events 0 and 2 take the moving form, 1 and 3 the copying one.
      IoSdEvent copy = events[k];
      ASSERT_TRUE(k % 2 == 0 ? out.Write(std::move(copy)) : out.Write(copy));
    }
    // Closing comes before the read because a written file gets its final name only then.
    ASSERT_TRUE(out.Close());
  }
  IoSd in(Path("moved.root").c_str(), "r");
  ASSERT_EQ(in.LastEvent(), 4);
  // The target starts with stations, triggers, merged ids and a quality record of its own. Index 3
  // is a default event, so anything left over from an earlier read would make that comparison
  // fail.
  IoSdEvent event = FullEvent(7);
  for (int e : {0, 1, 2, 3, 1, 0, 2}) {
    SCOPED_TRACE(e);
    ASSERT_TRUE(in.Read(e, event));
    EXPECT_EQ(event, events[e]);
  }
}

// Every persistent member takes part in the comparison; quality records compare
// by value, not by address.
TEST(IoSdEventEquality, EventsDifferInAnyMember) {
  const IoSdEvent event = FullEvent(1);
  EXPECT_EQ(FullEvent(1), event) << "separate quality records of equal value";
  // Each copy gets one change in a different part of the event. Copies own their quality records,
  // so writing through the pointer in changed[3] leaves `event` as it was.
  std::vector<IoSdEvent> changed(8, event);
  changed[0].fTrigger.fSender = "other";
  changed[1].fMeteo.fMeanValue2[5] = 0;
  changed[2].fPMQualityFilled = false;
  changed[3].fStations[0].fPMQuality->fAnodeOk = 3;
  // Station 1 has no record in FullEvent, so this change is the mere presence of a default record.
  changed[4].fStations[1].SetPMQuality(new IoSdPMQuality);
  changed[5].fStations[1].fT2.fWindow += 1;
  changed[6].fTriggers[1].fValue = 0;
  changed[7].fMergedIds.pop_back();
  for (size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k], event) << "change " << k;
  }
}

// A list keeps the order it is given: sd_c.root takes indices 0 to 2 and sd_a.root 3 and 4. A
// pattern yields its matches in name order, and other.root is there to show that a file outside
// the pattern stays out.
TEST_F(IoSdFiles, SeveralFilesFormOneInputWithRunningIndices) {
  WriteIds("sd_a.root", {1, 2});
  WriteIds("sd_b.root", {3});
  WriteIds("sd_c.root", {4, 5, 6});
  WriteIds("other.root", {99});

  IoSd list(std::vector<std::string>{Path("sd_c.root"), Path("sd_a.root")});
  EXPECT_EQ(IdsOfWalk(list), (std::vector<unsigned int>{4, 5, 6, 1, 2}));
  EXPECT_EQ(IoSdEvent(3, "").fEventId, 1u) << "index 3 is the first event of the second file";

  // Opened while `list` still lives, this store becomes the current input, which the walk below
  // needs.
  IoSd pattern(Path("sd_*.root").c_str(), "r");
  EXPECT_EQ(pattern.Files().size(), 3u);
  EXPECT_EQ(IdsOfWalk(pattern), (std::vector<unsigned int>{1, 2, 3, 4, 5, 6}));
}

// Opening a store for writing does not change the current input. When the latest reader goes out
// of scope, the role falls back to the earlier reader that is still open, so nested inputs can be
// used without reopening the outer one.
TEST_F(IoSdFiles, CurrentInputIsTheLastStoreOpenedForReading) {
  WriteIds("one.root", {1});
  WriteIds("two.root", {2});
  IoSd one(Path("one.root").c_str(), "r");
  {
    IoSd two(Path("two.root").c_str(), "r");
    IoSd writer(Path("out.root").c_str(), "w");
    EXPECT_EQ(IoSd::CurrentInput(), &two);
    EXPECT_EQ(IoSdEvent(0, "").fEventId, 2u);
  }
  EXPECT_EQ(IoSd::CurrentInput(), &one);
  EXPECT_EQ(IoSdEvent(0, "").fEventId, 1u);
}

TEST_F(IoSdFiles, EventReadsAreCounted) {
  WriteIds("count.root", {1, 2});
  IoSd in(Path("count.root").c_str(), "r");
  // The counter is shared by the whole default context and earlier tests in the process have
  // already raised it, so only the difference means anything. Reading index 0 twice counts twice,
  // which makes 3.
  const unsigned long before = IoSd::EventReads();
  IoSdEvent(0, "");
  IoSdEvent(1, "");
  IoSdEvent(0, "");
  EXPECT_EQ(IoSd::EventReads() - before, 3u);
}

// Stores of a context of their own are invisible to the default context and to
// each other: each context has its own current input, read counter and closing.
TEST_F(IoSdFiles, ContextsKeepTheirInputsApart) {
  WriteIds("default.root", {1});
  WriteIds("first.root", {2});
  WriteIds("second.root", {3});
  // Without a context argument the store belongs to the default context, the one that
  // IoSd::CurrentInput() and IoSd::EventReads() report on.
  IoSd shared(Path("default.root").c_str(), "r");
  SdStoreContext first;
  SdStoreContext second;
  IoSd one(Path("first.root").c_str(), "r", first);
  EXPECT_EQ(IoSd::CurrentInput(), &shared) << "the default context's input stays current";
  EXPECT_EQ(first.CurrentInput(), &one);
  EXPECT_EQ(second.CurrentInput(), nullptr);
  {
    IoSd two(std::vector<std::string>{Path("second.root")}, second);
    EXPECT_EQ(first.CurrentInput(), &one);
    EXPECT_EQ(second.CurrentInput(), &two);
    EXPECT_EQ(IoSdEvent(0, "").fEventId, 1u) << "IoSdEvent reads the default context's input";
    // The read through `two` must raise the counter of `second` by one and leave the default one
    // alone, so the default count is noted just before it.
    const unsigned long defaultReads = IoSd::EventReads();
    IoSdEvent event;
    ASSERT_TRUE(two.Read(0, event));
    EXPECT_EQ(event.fEventId, 3u);
    EXPECT_EQ(second.EventReads(), 1u);
    EXPECT_EQ(first.EventReads(), 0u);
    EXPECT_EQ(IoSd::EventReads(), defaultReads);
  }
  EXPECT_EQ(second.CurrentInput(), nullptr);
  // CloseAll() closes the stores but does not destroy them: `one` is still a valid object
  // afterwards and reports that it is not open.
  first.CloseAll();
  EXPECT_FALSE(one.IsOpen());
  EXPECT_TRUE(shared.IsOpen()) << "closing one context leaves the others' stores open";
}

// A writer left open in a context is published when the context ends, as the
// default context's writers are at process end.
TEST_F(IoSdFiles, EndOfAContextPublishesItsOpenWriters) {
  const std::string path = Path("ctx_out.root");
  // Held by pointer so that the context can end while the writer is still in scope. The writer
  // outlives its context here, and its own destructor later runs on a store that is already
  // closed.
  auto context = std::make_unique<SdStoreContext>();
  IoSd writer(path.c_str(), "w", *context);
  ASSERT_TRUE(writer.Write(FullEvent(7)));
  EXPECT_FALSE(fs::exists(path));
  context.reset();
  EXPECT_FALSE(writer.IsOpen());
  IoSd in(path.c_str(), "r");
  EXPECT_EQ(IdsOfWalk(in), (std::vector<unsigned int>{7}));
}

namespace {

// One way for an input to be unusable: `make` puts the file at the given path, and `message` is a
// fragment that the error output must contain along with that path.
struct BadInput {
  const char* name;
  void (*make)(const std::string& path);
  const char* message;
};

// Leaves the path absent, so that a missing file runs through the same loop as the damaged ones.
void MakeNothing(const std::string&) {}
void MakeText(const std::string& path) {
  WriteTextFile(path, "not a ROOT file\n");
}
void MakeEmptyFile(const std::string& path) {
  WriteTextFile(path, "");
}
// A sound ROOT file without the event tree. The TNamed lands in it because opening a TFile makes
// it ROOT's current directory.
void MakeForeignRootFile(const std::string& path) {
  TFile file(path.c_str(), "RECREATE");
  TNamed("note", "a ROOT file of another kind").Write();
  file.Close();
}
// The file is written completely and cut afterwards, so its header still records the full length,
// and the missing end can be told from that.
void MakeTruncated(const std::string& path) {
  std::vector<IoSdEvent> events;
  for (unsigned int id = 1; id <= 3000; ++id) {
    events.push_back(FullEvent(id));
  }
  WriteSdFile(path, events);
  CutFile(path, 0.5);
}

// A tree "SdEvents" whose branch "event" holds objects of another class.
void MakeOtherEventClass(const std::string& path) {
  TFile file(path.c_str(), "RECREATE");
  TTree tree("SdEvents", "not SD events");
  // The branch keeps the address of this pointer and reads the object through it in Fill(), so the
  // note must stay alive until the tree has been filled; it is deleted after the file is closed.
  auto* note = new TNamed("note", "another class");
  tree.Branch("event", &note);
  tree.Fill();
  tree.Write();
  file.Close();
  delete note;
}
// ... or plain numbers.
void MakeNumberEventBranch(const std::string& path) {
  TFile file(path.c_str(), "RECREATE");
  TTree tree("SdEvents", "numbers");
  int number = 5;
  // The leaf list "event/I" makes a branch of bare integers with no class name at all, hence the
  // separate wording "holds no class" in the table below.
  tree.Branch("event", &number, "event/I");
  tree.Fill();
  tree.Write();
  file.Close();
}
void MakeDirectory(const std::string& path) {
  fs::create_directories(path);
}

// The names also serve as file names in the scratch directory, so they must be unique and free of
// slashes.
const BadInput kBadInputs[] = {
    {"missing", MakeNothing, "no such file"},
    {"text", MakeText, "is not a ROOT file"},
    {"empty", MakeEmptyFile, "is not a ROOT file"},
    {"foreign", MakeForeignRootFile, "is not an SD event file"},
    {"truncated", MakeTruncated, "truncated"},
    {"other event class", MakeOtherEventClass, "holds TNamed, not IoSdEvent"},
    {"number event branch", MakeNumberEventBranch, "holds no class, not IoSdEvent"},
    {"directory", MakeDirectory, "not a regular file"},
};

} // namespace

// An unusable file must do no more harm than its own absence: alone it gives an input of no
// events, and beside a good file it is skipped, reported and listed by LeftOut().
TEST_F(IoSdFiles, BadInputFilesAreReportedByNameAndLeftOut) {
  const std::string good = WriteIds("good.root", {7, 8});
  for (const BadInput& bad : kBadInputs) {
    SCOPED_TRACE(bad.name);
    const std::string path = Path(std::string(bad.name) + ".root");
    bad.make(path);
    // Capturing starts after the file is made, so that only messages of the stores are examined
    // and not those of ROOT while the bad file is built.
    CapturedOutput output;
    IoSd alone(path.c_str(), "r");
    const int aloneEvents = alone.LastEvent();
    const unsigned int aloneId = IoSdEvent(0, "").fEventId;
    // The bad file comes first on purpose: the ids 7 and 8 are then found only if a file left out
    // takes up no indices.
    IoSd mixed(std::vector<std::string>{path, good});
    const std::vector<unsigned int> mixedIds = IdsOfWalk(mixed);
    const std::string errors = output.Stderr();
    EXPECT_EQ(aloneEvents, 0);
    EXPECT_EQ(aloneId, 0u);
    EXPECT_EQ(mixedIds, (std::vector<unsigned int>{7, 8}));
    EXPECT_EQ(mixed.LeftOut(), std::vector<std::string>{path});
    EXPECT_NE(errors.find(path), std::string::npos) << errors;
    EXPECT_NE(errors.find(bad.message), std::string::npos) << errors;
  }
}

// A valid file with no events is not an error: the store is open, has nothing to walk and prints
// nothing. This sets it apart from the bad inputs, which also have no events but are reported.
TEST_F(IoSdFiles, FileWithoutEventsIsAnEmptyInput) {
  WriteSdFile(Path("empty_day.root"), {});
  CapturedOutput output;
  IoSd in(Path("empty_day.root").c_str(), "r");
  EXPECT_TRUE(in.IsOpen());
  EXPECT_EQ(in.LastEvent(), 0);
  EXPECT_EQ(output.Stderr(), "");
}

TEST_F(IoSdFiles, IndexOutsideTheInputGivesAnEmptyEvent) {
  const std::string path = WriteIds("range.root", {1, 2});
  IoSd in(path.c_str(), "r");
  // With two events the valid indices are 0 and 1, so -1 and 2 are the nearest values outside on
  // either side.
  for (int index : {-1, 2, 1000}) {
    CapturedOutput output;
    IoSdEvent event(index, "");
    EXPECT_EQ(event.fEventId, 0u) << index;
    EXPECT_TRUE(event.fStations.empty());
    EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
  }
}

TEST(IoSdNoInput, ReadingWithoutAnInputGivesAnEmptyEvent) {
  // A precondition rather than a result: the test means something only if no earlier test in this
  // process has left a reading store open in the default context.
  ASSERT_EQ(IoSd::CurrentInput(), nullptr);
  CapturedOutput output;
  EXPECT_EQ(IoSdEvent(0, "").fEventId, 0u);
  EXPECT_NE(output.Stderr().find("no SD event file is open for reading"), std::string::npos);
}

// A refused mode leaves an object that can still be called: it is not open, and Write() returns
// false.
TEST_F(IoSdFiles, UnknownModeIsRefused) {
  CapturedOutput output;
  IoSd store(Path("x.root").c_str(), "a");
  EXPECT_FALSE(store.IsOpen());
  EXPECT_FALSE(store.Write(SdEvent(1, 800000000, 0)));
  EXPECT_NE(output.Stderr().find("unknown mode"), std::string::npos);
}

TEST_F(IoSdFiles, WrittenFileAppearsUnderItsNameOnlyWhenClosed) {
  const std::string path = Path("day.root");
  IoSd writer(path.c_str(), "w");
  ASSERT_TRUE(writer.IsOpen());
  EXPECT_TRUE(writer.Write(SdEvent(1, 800000000, 0)));
  EXPECT_EQ(writer.LastEvent(), 1);
  EXPECT_FALSE(fs::exists(path));
  // The events so far sit in a single temporary beside the target. Its name starts with a dot and
  // the target's name, and the part after "partial-" is left unchecked.
  std::vector<std::string> partial;
  for (const auto& entry : fs::directory_iterator(fDirectory.Path())) {
    partial.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].rfind(".day.root.partial-", 0), 0u) << partial[0];

  EXPECT_TRUE(writer.Close());
  // A second Close() has nothing to do and still reports success, so callers may close again
  // without tracking whether they already did.
  EXPECT_TRUE(writer.Close());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(std::distance(fs::directory_iterator(fDirectory.Path()), fs::directory_iterator()), 1);
  IoSd in(path.c_str(), "r");
  EXPECT_EQ(IdsOfWalk(in), std::vector<unsigned int>{1});
}

TEST_F(IoSdFiles, WritingReplacesAnExistingFileWhenPublished) {
  const std::string path = WriteIds("again.root", {1, 2, 3});
  {
    // No Close() is called: leaving the block publishes the file through the writer's destructor.
    // `old` is declared later and therefore destroyed first, so it is gone before the replacement
    // happens.
    IoSd writer(path.c_str(), "w");
    writer.Write(SdEvent(9, 800000000, 0));
    IoSd old(path.c_str(), "r");
    EXPECT_EQ(old.LastEvent(), 3) << "the old file stays intact until the new one is complete";
  }
  IoSd in(path.c_str(), "r");
  EXPECT_EQ(IdsOfWalk(in), std::vector<unsigned int>{9});
}

TEST_F(IoSdFiles, WriterInAMissingDirectoryIsNotOpen) {
  const std::string path = Path("no/such/dir/day.root");
  CapturedOutput output;
  IoSd writer(path.c_str(), "w");
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_FALSE(writer.Write(SdEvent(1, 800000000, 0)));
  EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(IoSdFiles, FileLeftOpenIsPublishedAtNormalProcessEnd) {
  // The "threadsafe" style would run the test again in a new process with a fixture, and so a
  // directory, of its own. The parent would then look for the file in the wrong place.
  GTEST_FLAG_SET(death_test_style, "fast"); // the child shares this scratch directory
  const std::string path = Path("kept.root");
  EXPECT_EXIT(
      {
        auto* kept = new IoSd(path.c_str(), "w"); // never closed nor released
        kept->Write(FullEvent(1));
        kept->Write(FullEvent(2));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_TRUE(fs::exists(path));
  IoSd in(path.c_str(), "r");
  EXPECT_EQ(IdsOfWalk(in), (std::vector<unsigned int>{1, 2}));
}

// std::_Exit ends the child without running exit handlers or static destructors, unlike std::exit
// in the test above, so the step that publishes open writers never happens.
TEST_F(IoSdFiles, FileOfARunThatDiesIsNotPublished) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string path = Path("dead.root");
  EXPECT_EXIT(
      {
        auto* kept = new IoSd(path.c_str(), "w");
        kept->Write(FullEvent(1));
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(IoSdFiles, DamagedBasketIsAFailedReadNamingFileAndEntry) {
  const std::string path = Path("damaged.root");
  std::vector<IoSdEvent> events;
  for (unsigned int id = 1; id <= 12000; ++id) { // two baskets of T3 seconds
    events.push_back(SdEvent(id, 800000000 + id, 0));
  }
  WriteSdFile(path, events);
  // Damages the second basket (index 1) of one branch and returns the first entry in it. A value
  // above 0 proves that there is a second basket, and so that entry 0 lies in an undamaged one.
  const long long first = DamageSdBasket(path, "fTrigger.fSecond", 1);
  ASSERT_GT(first, 0);

  IoSd in(path.c_str(), "r");
  ASSERT_EQ(in.LastEvent(), 12000);
  IoSdEvent event;
  {
    CapturedOutput output;
    // One unreadable member fails the whole event, and the target comes back empty rather than
    // partly filled.
    EXPECT_FALSE(in.Read(static_cast<int>(first), event));
    EXPECT_EQ(event.fEventId, 0u);
    const std::string errors = output.Stderr();
    EXPECT_NE(errors.find(path), std::string::npos) << errors;
    EXPECT_NE(errors.find("(entry " + std::to_string(first) + ")"), std::string::npos) << errors;
  }
  EXPECT_TRUE(in.Read(0, event)) << "entries of sound baskets still read";
  EXPECT_EQ(event.fEventId, 1u);
  EXPECT_EQ(in.FailedReads(), 1);
  EXPECT_EQ(in.FailedReadsByFile(), (std::vector<std::pair<std::string, int>>{{path, 1}}));
}

namespace {

// An SD event file written without compression, so that its bytes can be damaged
// where ROOT reads a length: the label of event "sd5" gets the length -1.
void WriteLabelWithImpossibleLength(const std::string& path) {
  {
    // Compression 0 keeps the strings as literal bytes in the file, which the search below needs.
    TFile file(path.c_str(), "RECREATE", "", 0);
    TTree tree("SdEvents", "SD events");
    auto* event = new IoSdEvent;
    tree.Branch("event", &event, 32000, 99);
    for (unsigned int id = 1; id <= 9; ++id) {
      *event = SdEvent(id, 800000000 + id, 0);
      tree.Fill();
    }
    tree.Write();
    file.Close();
    delete event;
  }
  std::string bytes = ReadTextFile(path);
  // ROOT stores a short string as one length byte followed by its characters, so "sd5" appears as
  // the byte 3 and three letters.
  const std::string label = std::string("\x03") + "sd5";
  const size_t at = bytes.find(label);
  // A failed ASSERT returns from this helper only, not from the calling test, which would then go
  // on with an undamaged file.
  ASSERT_NE(at, std::string::npos);
  // Five bytes replace five, so the file keeps its size and the positions ROOT has recorded in it
  // still hold.
  bytes.replace(at, 5, "\xff\xff\xff\xff\xff"); // long form, length -1
  WriteTextFile(path, bytes);
}

} // namespace

TEST_F(IoSdFiles, ExceptionOfRootWhileReadingIsAFailedRead) {
  const std::string path = Path("bad_length.root");
  WriteLabelWithImpossibleLength(path);
  IoSd in(path.c_str(), "r");
  ASSERT_EQ(in.LastEvent(), 9);
  IoSdEvent event;
  CapturedOutput output;
  // Ids start at 1 and indices at 0, so the damaged label "sd5" belongs to index 4.
  EXPECT_FALSE(in.Read(4, event));
  EXPECT_EQ(event.fEventId, 0u);
  EXPECT_EQ(in.FailedReads(), 1);
  const std::string errors = output.Stderr();
  // ROOT's std::length_error, with its text, instead of the end of the process.
  EXPECT_NE(errors.find("cannot read event 4 (entry 4) from " + path + " ("), std::string::npos)
      << errors;
  EXPECT_TRUE(in.Read(5, event)) << "the next entries still read";
}

TEST_F(IoSdFiles, FinishedFileIsPublishedOnlyByClose) {
  const std::string path = WriteIds("finished.root", {1});
  {
    IoSd writer(path.c_str(), "w");
    writer.Write(SdEvent(2, 800000000, 0));
    // Finish() completes the temporary but does not rename it. From here on events are refused,
    // and readers of the path see the old file until Close().
    ASSERT_TRUE(writer.Finish());
    EXPECT_TRUE(writer.IsFinished());
    EXPECT_FALSE(writer.Write(SdEvent(3, 800000000, 0))) << "a finished file takes no event";
    IoSd old(path.c_str(), "r");
    EXPECT_EQ(IdsOfWalk(old), std::vector<unsigned int>{1});
    EXPECT_TRUE(writer.Close());
  }
  IoSd in(path.c_str(), "r");
  EXPECT_EQ(IdsOfWalk(in), std::vector<unsigned int>{2});
}

// A finished file handed over is published by the set that adopts it, with the
// set's other products; the store itself publishes nothing any more.
TEST_F(IoSdFiles, FinishedFileHandedOverIsPublishedWithItsSet) {
  const std::string path = WriteIds("handed.root", {1});
  const std::string other = fDirectory.Path() + "/other.txt";
  // The refusing pass has to come first. It must leave event 1 in place, and after a successful
  // commit the file would already hold event 2 and other.txt would exist, so the directory could
  // not be created.
  for (bool refuseOther : {true, false}) {
    SCOPED_TRACE(refuseOther);
    IoSd writer(path.c_str(), "w");
    EXPECT_EQ(writer.TakeFinished(), nullptr) << "not finished yet";
    writer.Write(SdEvent(2, 800000000, 0));
    ASSERT_TRUE(writer.Finish());
    ProductIO::ProductSet set;
    // TakeFinished() gives null until Finish() has succeeded. Afterwards it hands the file over,
    // so the store no longer counts as finished and its Close() has nothing to do.
    set.Adopt(writer.TakeFinished());
    EXPECT_FALSE(writer.IsFinished());
    EXPECT_TRUE(writer.Close()) << "nothing left to publish";
    std::string error;
    ASSERT_TRUE(ProductIO::WriteTemporaryText(set.Add(other), "other", error)) << error;
    if (refuseOther) {
      // A directory in the place of other.txt makes the commit fail after both temporaries are
      // complete. The SD file must then stay unpublished too, since the set's products appear
      // together or not at all.
      ASSERT_TRUE(fs::create_directory(other));
    }
    {
      CapturedOutput quiet;
      EXPECT_EQ(set.Commit(), !refuseOther);
    }
    IoSd in(path.c_str(), "r");
    EXPECT_EQ(IdsOfWalk(in), std::vector<unsigned int>{refuseOther ? 1u : 2u});
    if (refuseOther) {
      fs::remove(other);
    }
  }
}

TEST_F(IoSdFiles, AbandonedFileLeavesTheOldOneAndNoTemporary) {
  const std::string path = WriteIds("abandoned.root", {1});
  for (bool finishFirst : {false, true}) {
    SCOPED_TRACE(finishFirst);
    {
      IoSd writer(path.c_str(), "w");
      writer.Write(SdEvent(2, 800000000, 0));
      if (finishFirst) {
        ASSERT_TRUE(writer.Finish());
      }
      writer.Abandon();
      EXPECT_FALSE(writer.IsOpen());
      EXPECT_TRUE(writer.Close()) << "nothing left to publish";
    }
    {
      // A finished file that nobody publishes is discarded with its store.
      IoSd writer(path.c_str(), "w");
      writer.Write(SdEvent(3, 800000000, 0));
      // Finish() changes what the destructor does: a store that is merely open is published when
      // it goes out of scope, while a finished one waits for an explicit Close() or an adopting
      // set.
      writer.Finish();
    }
    IoSd in(path.c_str(), "r");
    EXPECT_EQ(IdsOfWalk(in), std::vector<unsigned int>{1});
    EXPECT_EQ(std::distance(fs::directory_iterator(fDirectory.Path()), fs::directory_iterator()),
              1);
  }
}

// The exit handler publishes only writers that are still open and unfinished. Both children end
// through std::exit as in the publishing test, so the state of the store alone makes the
// difference.
TEST_F(IoSdFiles, FinishedOrAbandonedFileIsNotPublishedAtProcessEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (bool finish : {false, true}) {
    SCOPED_TRACE(finish);
    const std::string path = Path(finish ? "finished_end.root" : "abandoned_end.root");
    EXPECT_EXIT(
        {
          auto* kept = new IoSd(path.c_str(), "w"); // never released
          kept->Write(FullEvent(1));
          if (finish) {
            kept->Finish();
          } else {
            kept->Abandon();
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(IoSdStation, CopiesOwnTheirQualityRecord) {
  IoSdStation station = SdStation(5);
  station.SetPMQuality(new IoSdPMQuality);
  IoSdStation copy(station);
  IoSdStation assigned;
  assigned = station;
  // Changing the original after both copies were made exposes a shared record: the copies must
  // still show the default 7.
  station.fPMQuality->fFullOk = 1;
  ASSERT_NE(copy.fPMQuality, nullptr);
  ASSERT_NE(assigned.fPMQuality, nullptr);
  EXPECT_NE(copy.fPMQuality, station.fPMQuality);
  EXPECT_EQ(copy.fPMQuality->fFullOk, 7u);
  EXPECT_EQ(assigned.fPMQuality->fFullOk, 7u);
}

TEST(IoSdStation, QualityRecordIsHandedKeptAndDropped) {
  IoSdStation station = SdStation(5);
  EXPECT_EQ(station.fPMQuality, nullptr);
  EXPECT_FALSE(station.fPMQuality);
  auto* quality = new IoSdPMQuality;
  quality->fAnodeOk = 2;
  station.SetPMQuality(quality);
  ASSERT_NE(station.fPMQuality, nullptr);
  EXPECT_EQ(station.fPMQuality->fAnodeOk, 2u);
  // Only fAnodeOk was set, so the default 7 shows that the record was taken over with its other
  // masks intact.
  EXPECT_EQ(station.fPMQuality->fFullOk, 7u);
  // Handing the station its own record again keeps it.
  station.SetPMQuality(station.fPMQuality);
  ASSERT_NE(station.fPMQuality, nullptr);
  EXPECT_EQ(station.fPMQuality->fAnodeOk, 2u);
  IoSdStation other = station;
  EXPECT_EQ(other, station);
  other.fPMQuality->fNotRaining = 3;
  EXPECT_NE(other, station);
  // Null drops the record. `other` made its own copy earlier and keeps it, so the two now differ
  // by presence.
  station.SetPMQuality(nullptr);
  EXPECT_EQ(station.fPMQuality, nullptr);
  EXPECT_NE(other, station);
  // Without a record the stored masks are 0.
  EXPECT_EQ(station.fPMQuality.fRecord.fFullOk + station.fPMQuality.fRecord.fAnodeOk +
                station.fPMQuality.fRecord.fNotRaining,
            0u);
}

// A tree of the user's own, split like the store's, holds the quality records as
// plain numbers: a presence flag and the three masks per station.
TEST(IoSdStation, AnySplitTreeStoresTheQualityRecordAsNumbers) {
  ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/own.root";
  IoSdEvent event = FullEvent(3);
  {
    TFile file(path.c_str(), "RECREATE");
    TTree tree("own", "own");
    IoSdEvent* buffer = &event;
    tree.Branch("event", &buffer, 32000, 99);
    tree.Fill();
    ASSERT_GT(file.Write(), 0);
  }
  TFile file(path.c_str(), "READ");
  auto* tree = file.Get<TTree>("own");
  ASSERT_NE(tree, nullptr);
  // Expected values per leaf, station 0 first. Station 0 has FullEvent's masks 6, 7 (the default)
  // and 1; station 1 has no record and stores zeros with the presence flag at 0.
  const std::vector<std::pair<std::string, std::vector<double>>> leaves = {
      {"fStations.fPMQuality.fPresent", {1, 0}},
      {"fStations.fPMQuality.fRecord.fFullOk", {6, 0}},
      {"fStations.fPMQuality.fRecord.fAnodeOk", {7, 0}},
      {"fStations.fPMQuality.fRecord.fNotRaining", {1, 0}}};
  for (const auto& [name, values] : leaves) {
    TLeaf* leaf = tree->GetLeaf(name.c_str());
    ASSERT_NE(leaf, nullptr) << name;
    EXPECT_EQ(leaf->GetBranch()->GetListOfBranches()->GetEntries(), 0) << name;
    // Draw with "goff" makes no plot and returns the number of values found: one entry with two
    // stations gives 2. GetV1() then points to those values.
    ASSERT_EQ(tree->Draw(name.c_str(), "", "goff"), 2) << name;
    EXPECT_EQ(std::vector<double>(tree->GetV1(), tree->GetV1() + 2), values) << name;
  }
}

// The numbering is one-based, and a number outside 1 to 6 gives a null pointer that callers have
// to check. The comparisons are of addresses, so each result must be the member itself and not a
// copy.
TEST(IoSdMeteo, ArraysAreNumberedOneToSix) {
  IoSdMeteo meteo;
  EXPECT_EQ(meteo.Array(1), meteo.fValue7);
  EXPECT_EQ(meteo.Array(2), meteo.fValue1);
  EXPECT_EQ(meteo.Array(3), meteo.fValue2);
  EXPECT_EQ(meteo.Array(6), meteo.fMeanValue2);
  EXPECT_EQ(meteo.Array(0), nullptr);
  EXPECT_EQ(meteo.Array(7), nullptr);
}

namespace {

struct NameCase {
  const char* name;
  unsigned int eye;
  bool isFd;
};

// The flag and the eye are separate: "Hybrid" or "Laser-Trio" count as FD without naming an eye.
// The number in brackets may be missing, as in "Laser Dolvent". The last rows show that case, the
// space after "FD" and trailing words all matter.
const NameCase kNames[] = {
    {"FD Arvel (0042)", SdEye::kArvel, true},
    {"Laser Arvel (0001)", SdEye::kArvel, true},
    {"FD Bruxen (0815)", SdEye::kBruxen, true},
    {"Laser Bruxen (7)", SdEye::kBruxen, true},
    {"FD Cendra (0003)", SdEye::kCendra, true},
    {"Laser Cendra (0003)", SdEye::kCendra, true},
    {"FD Dolvent (1234)", SdEye::kDolvent, true},
    {"Laser Dolvent", SdEye::kDolvent, true},
    {"Vorn (0001)", SdEye::kVorn, true},
    {"Laser Vorn (0001)", SdEye::kVorn, true},
    {"Hybrid", SdEye::kNone, true},
    {"Stereo", SdEye::kNone, true},
    {"Trio", SdEye::kNone, true},
    {"Quadri", SdEye::kNone, true},
    {"Laser", SdEye::kNone, true},
    {"Laser-Stereo", SdEye::kNone, true},
    {"Laser-Trio", SdEye::kNone, true},
    {"Laser-Quadri", SdEye::kNone, true},
    {"Vorn", SdEye::kVorn, true},
    {"Laser-Vorn", SdEye::kVorn, true},
    {"Merged", SdEye::kNone, false},
    {"", SdEye::kNone, false},
    {"SD T3", SdEye::kNone, false},
    {"FDArvel", SdEye::kNone, false},
    {"Hybrid event", SdEye::kNone, false},
    {"fd arvel", SdEye::kNone, false},
};

} // namespace

TEST(IoSdT3Trigger, EyeNumberAndFdFlagFollowTheName) {
  for (const NameCase& entry : kNames) {
    IoSdT3Trigger trigger = SdTrigger(entry.name);
    EXPECT_EQ(trigger.EyeId(), entry.eye) << entry.name;
    EXPECT_EQ(trigger.IsFd(), entry.isFd) << entry.name;
  }
  // The eye is worked out from the name at each call, so renaming a trigger from Cendra to Bruxen
  // takes effect at once and no stored number can go stale.
  IoSdT3Trigger renamed = SdTrigger("Laser Cendra (0003)");
  renamed.fTriggerName = "Laser Bruxen (3)";
  EXPECT_EQ(renamed.EyeId(), SdEye::kBruxen);
}

TEST(SdEye, SiteNames) {
  EXPECT_STREQ(SdEye::SiteName(SdEye::kArvel), "Arvel");
  EXPECT_STREQ(SdEye::SiteName(SdEye::kDolvent), "Dolvent");
  EXPECT_STREQ(SdEye::SiteName(SdEye::kVorn), "Vorn");
  // Numbers that belong to no eye still give a non-null string, since EXPECT_STREQ would fail on a
  // null pointer here. Callers can print the result without a check.
  EXPECT_STREQ(SdEye::SiteName(0), "");
  EXPECT_STREQ(SdEye::SiteName(6), "");
}
