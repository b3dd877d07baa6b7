/*
 * Checks that monitoring records written to a ROOT file come back unchanged and in order, and that
 * missing, treeless or unwritable paths make the call fail with the path on stderr. The
 * MonitoringFile fixture writes three made-up records before each of its tests, which read them
 * back either through ReadSDMonCalFile or straight from the TTree. Both routes are compared member
 * by member with fWritten, the copy kept in memory. The error tests use no fixture and build their
 * own paths.
 */
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Derives a record from the station number, so records of different stations differ. Station 3 is
// odd and gets a second time stamp of 0; station -4 gets 1086134496, and its first stamp is
// 1086134396 because the unsigned sum wraps back into range.
TSDMonCal MakeRecord(int station) {
  TSDMonCal record;
  record.fStationId = station;
  record.fFirstTimeStamp = 1086134400u + station;
  record.fSecondTimeStamp = station % 2 ? 0u : 1086134500u + station;
  record.fCalibVersion = static_cast<UShort_t>(130 + station);
  record.fTubeMask = 7;
  // This value and the next lie close to the two ends of the signed 32-bit range, so a narrower or
  // unsigned round trip would show.
  record.fIntervalStart = -2147483000;
  record.fPackedWord = 2147483000;
  record.fTriggerCount = 12.5f;
  for (int k = 0; k < TSDMonCal::kPmts; ++k) {
    record.fDynode[k] = 50.0f + k;
    record.fAnode[k] = 1.5f + k;
    record.fDynodeAnode[k] = 32.0f + k;
    record.fVem[k] = 100.0f + k;
  }
  record.fRawMonitoring.fListOfMembers = {1.0f, 2.0f, static_cast<float>(station)};
  record.fCalibration.fListOfMembers = {4.0f, 5.0f};
  return record;
}

// Leaves the two blocks out, so it also suits records read with those branches off. EXPECT rather
// than ASSERT lets one run report every member that differs.
void ExpectSameSummary(const TSDMonCal& read, const TSDMonCal& written) {
  EXPECT_EQ(read.fStationId, written.fStationId);
  EXPECT_EQ(read.fFirstTimeStamp, written.fFirstTimeStamp);
  EXPECT_EQ(read.fSecondTimeStamp, written.fSecondTimeStamp);
  EXPECT_EQ(read.fCalibVersion, written.fCalibVersion);
  EXPECT_EQ(read.fTubeMask, written.fTubeMask);
  EXPECT_EQ(read.fIntervalStart, written.fIntervalStart);
  EXPECT_EQ(read.fPackedWord, written.fPackedWord);
  EXPECT_EQ(read.fTriggerCount, written.fTriggerCount);
  for (int k = 0; k < TSDMonCal::kPmts; ++k) {
    EXPECT_EQ(read.fDynode[k], written.fDynode[k]);
    EXPECT_EQ(read.fAnode[k], written.fAnode[k]);
    EXPECT_EQ(read.fDynodeAnode[k], written.fDynodeAnode[k]);
    EXPECT_EQ(read.fVem[k], written.fVem[k]);
  }
}

class MonitoringFile : public ::testing::Test {
protected:
  void SetUp() override {
    fPath = fScratch.Path() + "/mc_2004_06_02_00h00.root";
    // The stations are deliberately unsorted, so a reader that reordered records would fail.
    fWritten = {MakeRecord(3), MakeRecord(1999), MakeRecord(-4)};
    ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(fPath, fWritten));
  }

  ZaDavudTest::ScratchDirectory fScratch;
  std::string fPath;
  std::vector<TSDMonCal> fWritten;
};

TEST_F(MonitoringFile, RecordsRoundTripInOrder) {
  std::vector<TSDMonCal> read;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(fPath, read));
  // Must be fatal: the loop below indexes both vectors by the same position.
  ASSERT_EQ(read.size(), fWritten.size());
  for (size_t i = 0; i < read.size(); ++i) {
    ExpectSameSummary(read[i], fWritten[i]);
    EXPECT_EQ(read[i].fRawMonitoring.fListOfMembers, fWritten[i].fRawMonitoring.fListOfMembers);
    EXPECT_EQ(read[i].fCalibration.fListOfMembers, fWritten[i].fCalibration.fListOfMembers);
  }
}

// Summary readers switch the two bulky blocks off by these names and still get
// every summary value.
TEST_F(MonitoringFile, BulkyBlocksAreSubBranchesThatCanBeSwitchedOff) {
  std::unique_ptr<TFile> file(TFile::Open(fPath.c_str(), "READ"));
  ASSERT_TRUE(file && !file->IsZombie());
  TTree* tree = nullptr;
  file->GetObject(SdMonitoring::kTreeName, tree);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->GetBranch(SdMonitoring::kBranchName), nullptr);
  ASSERT_NE(tree->GetBranch(SdMonitoring::kRawMonitoringMembers), nullptr);
  ASSERT_NE(tree->GetBranch(SdMonitoring::kCalibrationMembers), nullptr);

  tree->SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
  tree->SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
  // One record object serves all entries; its blocks start empty and stay so only if the disabled
  // branches are really skipped.
  auto* record = new TSDMonCal;
  tree->SetBranchAddress(SdMonitoring::kBranchName, &record);
  ASSERT_EQ(tree->GetEntries(), static_cast<Long64_t>(fWritten.size()));
  for (Long64_t entry = 0; entry < tree->GetEntries(); ++entry) {
    ASSERT_GT(tree->GetEntry(entry), 0);
    ExpectSameSummary(*record, fWritten[entry]);
    EXPECT_TRUE(record->fRawMonitoring.fListOfMembers.empty());
    EXPECT_TRUE(record->fCalibration.fListOfMembers.empty());
  }
  // The tree must let go of the record's address before the record is deleted.
  tree->ResetBranchAddresses();
  delete record;
}

TEST(MonitoringFileErrors, MissingOrTreelessFilesAreReportedByName) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string missing = scratch.Path() + "/mc_missing.root";
  // Created and closed at once below, which leaves a valid ROOT file that holds no tree.
  const std::string treeless = scratch.Path() + "/mc_treeless.root";
  { std::unique_ptr<TFile> file(TFile::Open(treeless.c_str(), "RECREATE")); }
  for (const std::string& path : {missing, treeless}) {
    std::vector<TSDMonCal> read;
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(SdMonitoring::ReadSDMonCalFile(path, read));
    EXPECT_NE(output.Stderr().find(path), std::string::npos);
    EXPECT_TRUE(read.empty());
  }
}

TEST(MonitoringFileErrors, UnwritableLocationIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  // The parent directories are never created, so the file cannot be opened for writing.
  const std::string path = scratch.Path() + "/no/such/dir/mc.root";
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(SdMonitoring::WriteSDMonCalFile(path, {MakeRecord(1)}));
  EXPECT_NE(output.Stderr().find(path), std::string::npos);
}

} // namespace
