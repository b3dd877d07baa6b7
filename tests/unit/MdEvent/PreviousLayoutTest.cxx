// MD event files of the earlier layout (version 1: the values as md::Event's own
// members), cut from a simulated day, still read into today's md::Event:
//   - md_layout_v1.root: collections streamed member-wise;
//   - md_layout_v1_objectwise.root: collections streamed object-wise.
// Both hold the same events; a member that ROOT failed to map onto today's class
// would read as 0 or empty, so the first event is checked against its every value.
#include "MdEvent/MdEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

md::Module MakeModule(unsigned int id, const std::vector<ULong64_t>& patterns) {
  md::Module module;
  module.fId = id;
  for (const ULong64_t pattern : patterns) {
    module.fEntries.push_back({static_cast<unsigned int>(module.fEntries.size()), pattern});
  }
  return module;
}

// The first MD event of the files, as the simulated day wrote it.
md::Event FirstEventOfTheFiles() {
  md::Event event;
  event.GetTrigger() = md::Trigger(770212863u, 279725u, "MD-1");
  event.SetCycle(879);
  event.SetId(879);
  event.SetLabel("MD-1");
  event.SetUtcTime(1086177650);
  md::Counter first;
  first.fId = 1;
  first.fModules = {MakeModule(1, {0xe9212ae2851a6289ull, 0x15ed33b3c9f0e07bull,
                                   0x7e41edfe070f4ee1ull, 0x23a398efcb7b6326ull})};
  md::Counter second;
  second.fId = 8;
  second.fModules = {
      MakeModule(1, {0xa9bbf9befa9aff3dull, 0xdb405d85eae1e12dull, 0x219a7c8184895244ull,
                     0xd652f739962dbdf6ull}),
      MakeModule(2, {0xebfe787bbeedfbefull, 0xe8595fa5c5fe3c59ull, 0x7622a2dcaeb7a966ull}),
      MakeModule(3, {0x17359c9076d21f0dull, 0x914aa60e470dab83ull})};
  event.GetCounters() = {first, second};
  return event;
}

class MdPreviousLayout : public ::testing::TestWithParam<const char*> {};

// Read whole, the first event has its every value, and the events read the same
// after being written and read again in today's layout.
TEST_P(MdPreviousLayout, EventsReadWithEveryValue) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::vector<md::Event> old;
  ASSERT_TRUE(
      md::ReadEventFile(std::string(sourceDir) + "/tests/unit/MdEvent/data/" + GetParam(), old));
  ASSERT_EQ(old.size(), 4u);
  EXPECT_TRUE(old[0] == FirstEventOfTheFiles());

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(md::WriteEventFile(today, old));
  std::vector<md::Event> again;
  ASSERT_TRUE(md::ReadEventFile(today, again));
  EXPECT_TRUE(again == old);
}

INSTANTIATE_TEST_SUITE_P(MdEvent, MdPreviousLayout,
                         ::testing::Values("md_layout_v1.root", "md_layout_v1_objectwise.root"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return param.index == 0 ? std::string("MemberWise")
                                                   : std::string("ObjectWise");
                         });

} // namespace
