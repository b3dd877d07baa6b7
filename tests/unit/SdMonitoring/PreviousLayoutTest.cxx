// SD monitoring files of the previous layout (collections streamed member-wise), cut from a
// simulated day, still read: the records read equal the same records written and
// read again in today's layout.
#include "SdMonitoring/SDMonCalFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(SdMonitoringPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::vector<TSDMonCal> old;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(
      std::string(sourceDir) + "/tests/unit/SdMonitoring/data/mc_layout_v1.root", old));
  ASSERT_EQ(old.size(), 1u);

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(today, old));
  std::vector<TSDMonCal> again;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(today, again));
  EXPECT_TRUE(again == old);
}

} // namespace
