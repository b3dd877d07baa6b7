// The merged-SD list of a damaged merged SD file: the records stay as the list
// builder has always given them, and the failed reads are told apart from data.
#include "ZaDavud/MdTools.h"

#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(MergedSdList, FailedReadsAreToldApartFromData) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/sdm_2004_06_02_12h00.root";
  std::vector<IoSdEvent> events;
  for (unsigned int k = 0; k < 40; ++k) {
    events.push_back(ZaDavudTest::SdEvent(500 + k, 770000000 + k, 1000 * k));
  }
  ZaDavudTest::WriteSdFile(path, events);

  struct Case {
    const char* what;
    bool damaged;
  };
  for (const Case& c : {Case{"intact", false}, Case{"64 bytes overwritten", true}}) {
    SCOPED_TRACE(c.what);
    if (c.damaged) {
      std::string bytes = ZaDavudTest::ReadTextFile(path);
      for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) {
        bytes[i] = static_cast<char>(0x5A ^ i);
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    IoSd in(path.c_str(), "r");
    ASSERT_TRUE(in.IsOpen());
    std::vector<SdmT3> plain;
    std::vector<SdmT3> counted;
    std::vector<int> failed;
    ZaDavudTest::CapturedOutput output;
    BuildT3List(in, plain, 0);
    BuildT3List(in, counted, 0, failed);
    // One record per event either way, as the list has always been.
    ASSERT_EQ(plain.size(), events.size());
    ASSERT_EQ(counted.size(), events.size());
    for (size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(counted[k].fEventIndex, static_cast<int>(k));
      EXPECT_EQ(counted[k].fSecond, plain[k].fSecond);
    }
    if (!c.damaged) {
      EXPECT_TRUE(failed.empty());
      EXPECT_EQ(output.Stderr(), "");
      continue;
    }
    EXPECT_FALSE(failed.empty());
    for (int entry : failed) {
      EXPECT_EQ(counted[static_cast<size_t>(entry)].fSecond, 0u) << entry;
    }
    EXPECT_NE(output.Stderr().find(path), std::string::npos);
  }
}

} // namespace
