// SD event files of the previous layout (collections streamed member-wise), cut
// from a simulated day, still read: the events read equal the same events written
// and read again in today's layout.
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<IoSdEvent> ReadAll(const std::string& path) {
  std::vector<IoSdEvent> events;
  IoSd in(path.c_str(), "r");
  EXPECT_TRUE(in.IsOpen()) << path;
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    IoSdEvent event;
    EXPECT_TRUE(in.Read(e, event)) << path << " event " << e;
    events.push_back(event);
  }
  return events;
}

TEST(SdPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  const auto old = ReadAll(std::string(sourceDir) + "/tests/unit/SdStore/data/sd_layout_v1.root");
  ASSERT_EQ(old.size(), 4u);
  bool quality = false;
  for (const auto& station : old[0].fStations) {
    quality = quality || station.fPMQuality != nullptr;
  }
  EXPECT_TRUE(quality) << "the file's stations carry quality records";

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    IoSd out(today.c_str(), "w");
    for (const auto& event : old) {
      ASSERT_TRUE(out.Write(event));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(ReadAll(today), old);
}

} // namespace
