// Radio files of the previous layout (collections streamed member-wise), cut from a
// simulated day, still read: the records read equal the same records written and
// read again in today's layout.
#include "RdEvent/ZIRPevent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(RdEventPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::vector<ZIRPevent> old;
  ASSERT_TRUE(RadioFileIO::ReadRadioFile(
      std::string(sourceDir) + "/tests/unit/RdEvent/data/rd_layout_v1.root", old));
  ASSERT_EQ(old.size(), 3u);

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(today, old));
  std::vector<ZIRPevent> again;
  ASSERT_TRUE(RadioFileIO::ReadRadioFile(today, again));
  EXPECT_TRUE(again == old);
}

} // namespace
