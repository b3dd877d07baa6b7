// Eye-event and combined-event files of the previous layout (unsplit, collections
// streamed member-wise), cut from a simulated day, still read: the events read equal
// the same events written and read again in today's split layout, and a header-only
// read of today's eye-event file gives the same headers.
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEventFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string DataFile(const char* name) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  return std::string(sourceDir ? sourceDir : ".") + "/tests/unit/EyeEvent/data/" + name;
}

std::vector<TEyeEvent> ReadEyeEvents(const std::string& path) {
  std::vector<TEyeEvent> events;
  TEyeEventFile in(path.c_str());
  EXPECT_TRUE(in.IsOpen()) << path;
  TEyeEvent* event = nullptr;
  while (in.ReadEvent(&event)) {
    events.push_back(*event);
  }
  EXPECT_FALSE(in.Failed()) << path;
  delete event;
  return events;
}

std::vector<ObrixEvent> ReadCombined(const std::string& path) {
  std::vector<ObrixEvent> events;
  ObrixFile in(path.c_str());
  EXPECT_TRUE(in.IsOpen()) << path;
  ObrixEvent event;
  while (in.ReadNext(event) == 0) {
    events.push_back(event);
  }
  return events;
}

TEST(EyeEventPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const auto old = ReadEyeEvents(DataFile("eye_layout_v1.root"));
  ASSERT_EQ(old.size(), 2u);

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    TEyeEventFile out(today.c_str(), "RECREATE");
    for (const auto& event : old) {
      ASSERT_TRUE(out.WriteEvent(&event));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(ReadEyeEvents(today) == old);

  TEyeEventFile headers(today.c_str());
  TEyeEventHeader* header = nullptr;
  for (const auto& event : old) {
    ASSERT_TRUE(headers.ReadEventHeader(&header));
    EXPECT_TRUE(*header == *event.GetEventHeader());
  }
  delete header;
}

TEST(CombinedEventPreviousLayout, FileOfVersionTwoReadsAsToday) {
  const auto old = ReadCombined(DataFile("combined_v2.root"));
  ASSERT_EQ(old.size(), 3u);
  EXPECT_EQ(old[0].GetNEyes(), 0u);
  EXPECT_EQ(old[1].GetNEyes(), 1u);

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    ObrixFile out(today.c_str(), "RECREATE");
    for (auto event : old) {
      ASSERT_TRUE(out.Write(event, true));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(ReadCombined(today) == old);
}

} // namespace
