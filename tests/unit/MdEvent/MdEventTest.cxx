#include "MdEvent/MdEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TH1F.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
  module.fEntries = {{7, 5ull}, {8, ~0ull}};
  counter.fModules.push_back(module);
  event.GetCounters().push_back(counter);
  return event;
}

TEST(MdEvent, TriggerCopiesThroughItsAssignment) {
  md::Trigger trigger(12, 34, "a");
  md::Trigger copy;
  copy = trigger;
  EXPECT_EQ(copy.GetSecond(), 12u);
  EXPECT_EQ(copy.GetMicroSecond(), 34u);
  EXPECT_EQ(copy.GetLabel(), "a");
}

TEST(MdEvent, EventsRoundTripThroughARootFile) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/md.root";
  const std::vector<md::Event> written = {MakeEvent(1, 770212900, 5),
                                          MakeEvent(2, 770212901, 999999)};
  ASSERT_TRUE(md::WriteEventFile(path, written));
  std::vector<md::Event> read;
  ASSERT_TRUE(md::ReadEventFile(path, read));
  ASSERT_EQ(read.size(), 2u);
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].GetTrigger().GetSecond(), written[i].GetTrigger().GetSecond());
    EXPECT_EQ(read[i].GetTrigger().GetMicroSecond(), written[i].GetTrigger().GetMicroSecond());
    EXPECT_EQ(read[i].GetTrigger().GetLabel(), written[i].GetTrigger().GetLabel());
    EXPECT_EQ(read[i].GetCycle(), written[i].GetCycle());
    EXPECT_EQ(read[i].GetId(), written[i].GetId());
    EXPECT_EQ(read[i].GetUtcTime(), written[i].GetUtcTime());
    ASSERT_EQ(read[i].GetCounters().size(), 1u);
    const md::Module& module = read[i].GetCounters()[0].fModules.at(0);
    ASSERT_EQ(module.fEntries.size(), 2u);
    EXPECT_EQ(module.fEntries[1].fPattern, ~0ull);
  }
}

TEST(MdEvent, BadFilesAreReportedAndReadNothing) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string notRoot = scratch.Path() + "/text.root";
  ZaDavudTest::WriteTextFile(notRoot, "not a ROOT file");
  const std::string noTree = scratch.Path() + "/empty.root";
  {
    TFile file(noTree.c_str(), "RECREATE");
    TH1F("h", "h", 1, 0, 1).Write();
  }
  const std::string truncated = scratch.Path() + "/truncated.root";
  ASSERT_TRUE(md::WriteEventFile(truncated, {MakeEvent(1, 1, 1)}));
  const std::string bytes = ZaDavudTest::ReadTextFile(truncated);
  ZaDavudTest::WriteTextFile(truncated, bytes.substr(0, bytes.size() / 2));

  for (const std::string& path : {scratch.Path() + "/missing.root", notRoot, noTree, truncated}) {
    std::vector<md::Event> events;
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(md::ReadEventFile(path, events)) << path;
    EXPECT_TRUE(events.empty()) << path;
    EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
  }
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(md::WriteEventFile(scratch.Path() + "/no/dir/md.root", {}));
}

} // namespace
