// Radio files of the earlier layout (version 1: a TObject part in RadioFileIO, the
// stations split into sub-branches), cut from a simulated day, still read into
// today's classes:
//   - rd_layout_v1.root: collections streamed member-wise;
//   - rd_layout_v1_objectwise.root: collections streamed object-wise.
// Both hold the same events; a member that ROOT failed to map onto today's class
// would read as 0 or empty, so the first event is checked against its every value.
#include "RdEvent/ZIRPevent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first radio event of the simulated day both files were cut from.
ZIRPevent FirstEventOfTheDay() {
  ZIRPevent event;
  event.setZirpEventSeconds(770212863u);
  event.setZirpEventNanoSeconds(279582991);
  event.setZirpEventEventId(1);
  event.setZirpEventEventType(8);
  event.setZirpEventLsCount(2);
  event.setZirpEventTriggerIsSD(1);
  zirprootiostation::Station first(7);
  first.AddADC(zirprootioadc::ADC(0, {45, 13, 27, 6, 42, -43, -33, 5}));
  event.setZirpEventStationRadioMerging(first);
  zirprootiostation::Station second(34);
  second.AddADC(zirprootioadc::ADC(0, {9, -17, -42, -5, 21, 31, 22, 48}));
  event.setZirpEventStationRadioMerging(second);
  return event;
}

class RdPreviousLayout : public ::testing::TestWithParam<const char*> {};

// Read whole, the first event has the day's values, and the events read the same
// after being written and read again in today's layout.
TEST_P(RdPreviousLayout, EventsReadWithEveryValue) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::vector<ZIRPevent> old;
  ASSERT_TRUE(RadioFileIO::ReadRadioFile(
      std::string(sourceDir) + "/tests/unit/RdEvent/data/" + GetParam(), old));
  ASSERT_EQ(old.size(), 3u);
  EXPECT_TRUE(old[0] == FirstEventOfTheDay());

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(today, old));
  std::vector<ZIRPevent> again;
  ASSERT_TRUE(RadioFileIO::ReadRadioFile(today, again));
  EXPECT_TRUE(again == old);
}

INSTANTIATE_TEST_SUITE_P(RdEvent, RdPreviousLayout,
                         ::testing::Values("rd_layout_v1.root", "rd_layout_v1_objectwise.root"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return param.index == 0 ? std::string("MemberWise")
                                                   : std::string("ObjectWise");
                         });

} // namespace
