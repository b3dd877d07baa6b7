// SD monitoring files of the earlier layouts, cut from a simulated day, still read
// into today's record (whose values moved into its base TSDMonCalValues):
//   - mc_layout_v1.root: record version 1, collections streamed member-wise;
//   - mc_layout_v1_objectwise.root: record version 1, collections streamed object-wise.
// Both hold the day's first record; a member that ROOT failed to map onto today's
// class would read as 0, so every member is checked against its value.
#include "SdMonitoring/SDMonCalFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The first record of the simulated day both files were cut from.
TSDMonCal FirstRecordOfTheDay() {
  TSDMonCal record;
  record.fStationId = 1;
  record.fFirstTimeStamp = 1086134408u;
  record.fSecondTimeStamp = 1086134420u;
  record.fCalibVersion = 150;
  record.fTubeMask = 7;
  record.fIntervalStart = 348537742;
  record.fPackedWord = 348538042;
  record.fTriggerCount = 7.244038105010986f;
  const Float_t dynode[] = {114.28202819824219f, 116.9510498046875f, 106.87890625f};
  const Float_t anode[] = {58.505332946777344f, 41.916629791259766f, 34.50360870361328f};
  const Float_t ratio[] = {33.907958984375f, 34.13810729980469f, 32.860374450683594f};
  const Float_t vem[] = {102.01777648925781f, 118.36814880371094f, 115.6159439086914f};
  for (int k = 0; k < TSDMonCal::kPmts; ++k) {
    record.fDynode[k] = dynode[k];
    record.fAnode[k] = anode[k];
    record.fDynodeAnode[k] = ratio[k];
    record.fVem[k] = vem[k];
  }
  record.fRawMonitoring.fListOfMembers = {
      100.65435028076172f, 100.2576904296875f,  100.09894561767578f, 100.32427215576172f,
      98.89337921142578f,  101.68604278564453f, 100.88441467285156f, 100.25772094726562f};
  record.fCalibration.fListOfMembers = {9.846982955932617f,  12.306633949279785f,
                                        10.271445274353027f, 12.180148124694824f,
                                        9.109286308288574f,  9.793802261352539f};
  return record;
}

class PreviousLayout : public ::testing::TestWithParam<const char*> {
protected:
  std::string Path() const {
    const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
    return std::string(sourceDir ? sourceDir : "") + "/tests/unit/SdMonitoring/data/" + GetParam();
  }
};

// Read whole, the records equal the day's values and read the same after being
// written and read again in today's layout.
TEST_P(PreviousLayout, RecordsReadWithEveryValue) {
  ASSERT_NE(std::getenv("ZADAVUD_TEST_SOURCE_DIR"), nullptr);
  std::vector<TSDMonCal> old;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(Path(), old));
  ASSERT_GE(old.size(), 1u);
  EXPECT_TRUE(old[0] == FirstRecordOfTheDay());

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(today, old));
  std::vector<TSDMonCal> again;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(today, again));
  EXPECT_TRUE(again == old);
}

// Read as the quality step reads them (both blocks switched off by name), the
// summary values are all there.
TEST_P(PreviousLayout, SummaryReadsWithTheBlocksSwitchedOff) {
  ASSERT_NE(std::getenv("ZADAVUD_TEST_SOURCE_DIR"), nullptr);
  std::unique_ptr<TFile> file(TFile::Open(Path().c_str(), "READ"));
  ASSERT_TRUE(file && !file->IsZombie());
  TTree* tree = nullptr;
  file->GetObject(SdMonitoring::kTreeName, tree);
  ASSERT_NE(tree, nullptr);
  tree->SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
  tree->SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
  TSDMonCal* record = nullptr;
  ASSERT_GE(tree->SetBranchAddress(SdMonitoring::kBranchName, &record), 0);
  ASSERT_GT(tree->GetEntry(0), 0);
  TSDMonCal expected = FirstRecordOfTheDay();
  expected.fRawMonitoring.fListOfMembers.clear();
  expected.fCalibration.fListOfMembers.clear();
  EXPECT_TRUE(*record == expected);
  tree->ResetBranchAddresses();
  delete record;
}

INSTANTIATE_TEST_SUITE_P(SdMonitoring, PreviousLayout,
                         ::testing::Values("mc_layout_v1.root", "mc_layout_v1_objectwise.root"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return param.index == 0 ? std::string("MemberWise")
                                                   : std::string("ObjectWise");
                         });

} // namespace
