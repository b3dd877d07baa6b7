/*
 * Checks md::Event and the functions that store it in ROOT files: assignment, comparison, a write
 * and read back, the branch layout of the stored tree, and the refusal of unusable files.
 * MakeEvent derives a filled event from three numbers, so equal arguments give equal events and a
 * test can rebuild its expected value. The PrintTo overloads stand in namespace md because
 * GoogleTest finds them by argument-dependent lookup.
 */
#include "MdEvent/MdEvent.h"

#include "ZaDavudTest/BranchShape.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TH1F.h>
#include <TObjArray.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace md {

// Readable failure messages of EXPECT_EQ on events.
void PrintTo(const Trigger& trigger, std::ostream* out) {
  *out << trigger.GetSecond() << "." << trigger.GetMicroSecond() << " \"" << trigger.GetLabel()
       << "\"";
}
// Gives only the number of counters, so two events that differ inside a counter print the same
// text.
void PrintTo(const Event& event, std::ostream* out) {
  *out << "MD event " << event.GetId() << " (cycle " << event.GetCycle() << ", trigger ";
  PrintTo(event.GetTrigger(), out);
  *out << ", utc " << event.GetUtcTime() << ", " << event.GetCounters().size() << " counters)";
}

} // namespace md

namespace {

// Cycle 2 gives the label "MD trigger 2", id 1002, UTC time 1086177602 and one counter with id 12.
md::Event MakeEvent(unsigned int cycle, unsigned int second, unsigned int microSecond) {
  md::Event event;
  event.GetTrigger() = md::Trigger(second, microSecond, "MD trigger " + std::to_string(cycle));
  event.SetCycle(cycle);
  event.SetId(1000 + cycle);
  event.SetLabel("run 7");
  event.SetUtcTime(1086177600LL + cycle);
  md::Counter counter;
  counter.fId = 10 + cycle;
  md::Module module;
  module.fId = 3;
  // The second pattern has all 64 bits set, so one cut to 32 bits on its way through a file would
  // compare unequal.
  module.fEntries = {{7, 5ull}, {8, ~0ull}};
  counter.fModules.push_back(module);
  event.GetCounters().push_back(counter);
  return event;
}

TEST(MdEvent, TriggerCopiesThroughItsAssignment) {
  md::Trigger trigger(12, 34, "a");
  md::Trigger copy;
  copy = trigger;
  EXPECT_EQ(copy, md::Trigger(12, 34, "a"));
}

// Every persistent member takes part in the comparison, down to one entry's pattern.
TEST(MdEvent, EventsDifferInAnyMember) {
  const md::Event event = MakeEvent(1, 770212900, 5);
  // Equal events come first: a comparison that always answered "unequal" would pass the loop
  // below.
  EXPECT_EQ(event, MakeEvent(1, 770212900, 5));
  std::vector<md::Event> changed(8, event);
  changed[0].GetTrigger().SetMicroSecond(6);
  changed[1].GetTrigger().SetLabel("other");
  changed[2].SetCycle(2);
  changed[3].SetId(7);
  changed[4].SetLabel("run 8");
  changed[5].SetUtcTime(0);
  changed[6].GetCounters()[0].fModules[0].fEntries[1].fPattern = 4;
  changed[7].GetCounters()[0].fModules[0].fId = 4;
  for (size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k], event) << "change " << k;
  }
}

TEST(MdEvent, EventsRoundTripThroughARootFile) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/md.root";
  const std::vector<md::Event> written = {MakeEvent(1, 770212900, 5),
                                          MakeEvent(2, 770212901, 999999)};
  ASSERT_TRUE(md::WriteEventFile(path, written));
  std::vector<md::Event> read;
  ASSERT_TRUE(md::ReadEventFile(path, read));
  EXPECT_EQ(read, written);
}

// uproot (5.7.7) assembles a group of sub-branches from the branches read since the
// last group it assembled, so it cannot read a group that holds a nested group
// after other branches, or two nested groups: each group of the event branch holds
// at most one group, as its first branch.  Its leaves are every value of the
// event, under their member names.
TEST(MdEvent, EventBranchIsAChainOfGroupsUprootReads) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/md.root";
  ASSERT_TRUE(md::WriteEventFile(path, {MakeEvent(1, 770212900, 5)}));
  std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
  ASSERT_TRUE(file && !file->IsZombie());
  TTree* tree = nullptr;
  // The file owns the tree, so the pointer is good only while the file is open; it stays null when
  // no tree has that name.
  file->GetObject(md::kEventTreeName, tree);
  ASSERT_NE(tree, nullptr);
  TBranch* branch = tree->GetBranch(md::kEventBranchName);
  ASSERT_NE(branch, nullptr);
  const ZaDavudTest::BranchShape shape = ZaDavudTest::ShapeOf(branch);
  EXPECT_EQ(shape.misplaced, std::vector<std::string>{});
  const std::vector<std::string>& leaves = shape.leaves;
  // Sorted by name, since the comparison depends on order. The modules of a counter, with their
  // entries, count as the one leaf fCounters.fModules.
  const std::vector<std::string> expected = {
      "fCounters.fId",   "fCounters.fModules",    "fCycle",           "fId",     "fLabel",
      "fTrigger.fLabel", "fTrigger.fMicroSecond", "fTrigger.fSecond", "fUtcTime"};
  EXPECT_EQ(leaves, expected);
}

TEST(MdEvent, BadFilesAreReportedAndReadNothing) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string notRoot = scratch.Path() + "/text.root";
  ZaDavudTest::WriteTextFile(notRoot, "not a ROOT file");
  const std::string noTree = scratch.Path() + "/empty.root";
  {
    // A valid ROOT file that holds a histogram but no event tree; the end of the block closes it
    // before it is read.
    TFile file(noTree.c_str(), "RECREATE");
    TH1F("h", "h", 1, 0, 1).Write();
  }
  const std::string truncated = scratch.Path() + "/truncated.root";
  ASSERT_TRUE(md::WriteEventFile(truncated, {MakeEvent(1, 1, 1)}));
  const std::string bytes = ZaDavudTest::ReadTextFile(truncated);
  // The first half of a good file still starts with a valid ROOT header, so the start alone does
  // not give the damage away.
  ZaDavudTest::WriteTextFile(truncated, bytes.substr(0, bytes.size() / 2));

  for (const std::string& path : {scratch.Path() + "/missing.root", notRoot, noTree, truncated}) {
    // Starts empty, so an event found here afterwards can only come from the failed read.
    std::vector<md::Event> events;
    // A new capture for each file, so the path must be named by this very read.
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(md::ReadEventFile(path, events)) << path;
    EXPECT_TRUE(events.empty()) << path;
    EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
  }
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(md::WriteEventFile(scratch.Path() + "/no/dir/md.root", {}));
}

} // namespace
