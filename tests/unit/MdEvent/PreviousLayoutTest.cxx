// MD event files of the previous layout (collections streamed member-wise), cut from a
// simulated day, still read: the records read equal the same records written and
// read again in today's layout.
#include "MdEvent/MdEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(MdEventPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::vector<md::Event> old;
  ASSERT_TRUE(md::ReadEventFile(
      std::string(sourceDir) + "/tests/unit/MdEvent/data/md_layout_v1.root", old));
  ASSERT_EQ(old.size(), 4u);

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(md::WriteEventFile(today, old));
  std::vector<md::Event> again;
  ASSERT_TRUE(md::ReadEventFile(today, again));
  EXPECT_TRUE(again == old);
}

} // namespace
