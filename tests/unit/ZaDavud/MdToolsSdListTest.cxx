// The merged-SD trigger list read back from a real merged SD file.
#include "ZaDavud/MdTools.h"

#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZaDavudTest;

namespace {

constexpr unsigned int kSecond = 770000000; // before the end of the early laser data

class MergedFile : public ::testing::Test {
protected:
  // Returns the full path inside the scratch directory. GoogleTest builds a new fixture for each
  // test, so the tests can reuse file names.
  std::string Write(const std::string& name, const std::vector<IoSdEvent>& events) {
    const std::string path = fDirectory.Path() + "/" + name;
    WriteSdFile(path, events);
    return path;
  }
  ScratchDirectory fDirectory;
};

} // namespace

TEST_F(MergedFile, OneRecordPerEventInFileOrder) {
  IoSdEvent stereo = SdEvent(30, kSecond + 5, 0);
  stereo.fTrigger.fTriggerName = "Stereo";
  // A trigger without an eye stands between two with one, to show that it leaves no gap in the eye
  // lists.
  stereo.fTriggers = {SdTrigger("FD Dolvent (0815)"), SdTrigger("SD"),
                      SdTrigger("FD Arvel (0042)")};
  IoSdEvent laser = SdEvent(40, kSecond + 9, 0);
  laser.fTriggers = {SdTrigger("Laser Cendra (0003)", kSecond + 9, 0, -1.f)};
  const std::string path = Write("sdm_2004_05_02_12h00.root",
                                 {stereo, SdEvent(10, kSecond + 1, 0), SdEvent(20, 0, 0), laser});

  IoSd in(path.c_str(), "r");
  std::vector<SdmT3> list;
  BuildT3List(in, list, 0);
  ASSERT_EQ(list.size(), 4u);
  // Events were written with ids 30, 10, 20 and 40, the first at a later second than the second.
  EXPECT_EQ(list[0].fEventId, 30u);
  EXPECT_EQ(list[1].fEventId, 10u) << "file order, not time order";
  EXPECT_EQ(list[2].fEventId, 20u) << "GPS second 0 is kept";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].fEventIndex, i);
    EXPECT_EQ(list[i].fHybridIndex, -1);
    EXPECT_EQ(list[i].fMatched, 0);
  }
  EXPECT_EQ(list[0].fTriggerName, "Stereo");
  // Eyes follow the order of the event's triggers, not their numbers: Dolvent gives 4 and Arvel 1,
  // and "SD" adds nothing.
  EXPECT_EQ(list[0].fEyes, (std::vector<std::uint32_t>{4, 1}));
  // The digits in brackets are read as decimal despite the leading zero, so 0815 becomes 815.
  EXPECT_EQ(list[0].fEyeT3Ids, (std::vector<std::uint32_t>{815, 42}));
  EXPECT_EQ(list[3].fEyes, std::vector<std::uint32_t>{2}) << "early laser renamed";
  EXPECT_EQ(IoSdEvent(3, "").fTriggers[0].fTriggerName, "Laser Cendra (0003)")
      << "the file keeps the original name";
}

// Three files go into one list, giving 2 + 1 + 0 records.
TEST_F(MergedFile, AppendsAndRestartsTheIndicesPerFile) {
  const std::string first = Write("a.root", {SdEvent(1, kSecond, 0), SdEvent(2, kSecond, 1)});
  const std::string second = Write("b.root", {SdEvent(3, kSecond, 2)});
  const std::string empty = Write("c.root", {});
  std::vector<SdmT3> list;
  {
    // Each file has its own block so that its IoSd is gone before the next one is opened.
    IoSd in(first.c_str(), "r");
    BuildT3List(in, list, 0);
  }
  {
    IoSd in(second.c_str(), "r");
    BuildT3List(in, list, 1);
  }
  {
    // A file without events adds nothing and leaves the records of the earlier files in place.
    IoSd in(empty.c_str(), "r");
    BuildT3List(in, list, 0);
  }
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].fEventId, 3u);
  // The third record is the first event of its own file, hence 0 and not 2.
  EXPECT_EQ(list[2].fEventIndex, 0);
}
