/*
 * Tests the monitoring record together with its file: equality, the round trip, reading without
 * the bulky blocks, the shape of the record branch and the reports of bad paths. Most checks lean
 * on the record's own comparison operators, so RecordsDifferInAnyMember backs the others by
 * showing that a changed member makes records unequal. PrintTo sits outside the unnamed namespace,
 * beside the record type, because GoogleTest finds it by argument-dependent lookup. The fixture
 * writes a fresh file of three records for each of its tests.
 */
#include "SdMonitoring/TSDMonCal.h"
#include "SdMonitoring/SDMonCalFile.h"

#include "ZaDavudTest/BranchShape.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBranch.h>
#include <TFile.h>
#include <TObjArray.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages of EXPECT_EQ on records.
void PrintTo(const TSDMonCal& record, std::ostream* out) {
  *out << "station " << record.fStationId << " at " << record.fFirstTimeStamp << "/"
       << record.fSecondTimeStamp << " (" << record.fRawMonitoring.fListOfMembers.size() << "+"
       << record.fCalibration.fListOfMembers.size() << " block values)";
}

namespace {

// All float values here, such as 12.5 or 1.5 + k, are exact in binary, so exact comparison after a
// round trip is fair. The calibration version follows the station: 133 for station 3, 126 for
// station -4.
TSDMonCal MakeRecord(int station) {
  TSDMonCal record;
  record.fStationId = station;
  record.fFirstTimeStamp = 1086134400u + station;
  record.fSecondTimeStamp = station % 2 ? 0u : 1086134500u + station;
  record.fCalibVersion = static_cast<UShort_t>(130 + station);
  record.fTubeMask = 7;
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

// The record as a summary reader sees it, with both bulky blocks switched off.
TSDMonCal SummaryOf(TSDMonCal record) {
  // The record was passed by value, so clearing its blocks leaves the caller's record, here an
  // element of fWritten, as it was.
  record.fRawMonitoring.fListOfMembers.clear();
  record.fCalibration.fListOfMembers.clear();
  return record;
}

class MonitoringFile : public ::testing::Test {
protected:
  void SetUp() override {
    fPath = fScratch.Path() + "/mc_2004_06_02_00h00.root";
    fWritten = {MakeRecord(3), MakeRecord(1999), MakeRecord(-4)};
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to read a
    // file that was not written.
    ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(fPath, fWritten));
  }

  ZaDavudTest::ScratchDirectory fScratch;
  std::string fPath;
  std::vector<TSDMonCal> fWritten;
};

TEST_F(MonitoringFile, RecordsRoundTripInOrder) {
  std::vector<TSDMonCal> read;
  ASSERT_TRUE(SdMonitoring::ReadSDMonCalFile(fPath, read));
  // Vector equality covers the number of records, their order and each record's content, blocks
  // included.
  EXPECT_EQ(read, fWritten);
}

// Every summary value and both blocks take part in the comparison.
TEST(MonitoringRecord, RecordsDifferInAnyMember) {
  const TSDMonCal record = MakeRecord(3);
  EXPECT_EQ(record, MakeRecord(3));
  // Each copy gets exactly one change, so an unequal result can only come from that member. A
  // further change needs a further copy, since the count must cover the highest index used below.
  std::vector<TSDMonCal> changed(7, record);
  // Station 3 is odd, so this stamp was 0 and the change is a real one; setting it to 0 would
  // leave the copy equal.
  changed[0].fSecondTimeStamp = 1;
  changed[1].fCalibVersion = 1;
  changed[2].fPackedWord = 1;
  changed[3].fTriggerCount = 1;
  changed[4].fVem[2] = 1;
  // Shortens the block from three values to two, testing its length, while the next line keeps the
  // length and changes a value from 4 to 0.
  changed[5].fRawMonitoring.fListOfMembers.pop_back();
  changed[6].fCalibration.fListOfMembers[0] = 0;
  for (size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k], record) << "change " << k;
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
  // Checking the names first matters: with a misspelled name nothing would be switched off, and
  // the comparison below would fail for a less obvious reason.
  ASSERT_NE(tree->GetBranch(SdMonitoring::kBranchName), nullptr);
  ASSERT_NE(tree->GetBranch(SdMonitoring::kRawMonitoringMembers), nullptr);
  ASSERT_NE(tree->GetBranch(SdMonitoring::kCalibrationMembers), nullptr);

  tree->SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
  tree->SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
  auto* record = new TSDMonCal;
  tree->SetBranchAddress(SdMonitoring::kBranchName, &record);
  ASSERT_EQ(tree->GetEntries(), static_cast<Long64_t>(fWritten.size()));
  for (Long64_t entry = 0; entry < tree->GetEntries(); ++entry) {
    // GetEntry returns the number of bytes read, 0 for an entry that does not exist and a negative
    // value on an I/O error.
    ASSERT_GT(tree->GetEntry(entry), 0);
    EXPECT_EQ(*record, SummaryOf(fWritten[entry]));
  }
  // Detaches the tree from the local pointer, as the file and its tree outlive the record deleted
  // next.
  tree->ResetBranchAddresses();
  delete record;
}

// uproot (5.7.7) assembles a group of sub-branches from the branches read since the
// last group it assembled, so it cannot read a group that holds a nested group
// after other branches, or two nested groups: each group of the record branch
// holds at most one group, as its first branch.  Its leaves are every value of
// the record, under their member names.
TEST_F(MonitoringFile, RecordBranchIsAChainOfGroupsUprootReads) {
  std::unique_ptr<TFile> file(TFile::Open(fPath.c_str(), "READ"));
  ASSERT_TRUE(file && !file->IsZombie());
  TTree* tree = nullptr;
  file->GetObject(SdMonitoring::kTreeName, tree);
  ASSERT_NE(tree, nullptr);
  TBranch* branch = tree->GetBranch(SdMonitoring::kBranchName);
  ASSERT_NE(branch, nullptr);
  const ZaDavudTest::BranchShape shape = ZaDavudTest::ShapeOf(branch);
  // Comparing with an empty list, rather than testing for emptiness, prints the offending branches
  // on failure.
  EXPECT_EQ(shape.misplaced, std::vector<std::string>{});
  const std::vector<std::string>& leaves = shape.leaves;
  // The comparison is ordered, so a new member must go in at its sorted place: byte order puts
  // fDynodeAnode[3] before fDynode[3], as 'A' sorts below '['. Array names carry their length, and
  // fBits and fUniqueID come from ROOT's TObject.
  const std::vector<std::string> expected = {"fAnode[3]",        "fBits",
                                             "fCalibVersion",    "fCalibration.fListOfMembers",
                                             "fDynodeAnode[3]",  "fDynode[3]",
                                             "fFirstTimeStamp",  "fIntervalStart",
                                             "fPackedWord",      "fRawMonitoring.fListOfMembers",
                                             "fSecondTimeStamp", "fStationId",
                                             "fTriggerCount",    "fTubeMask",
                                             "fUniqueID",        "fVem[3]"};
  EXPECT_EQ(leaves, expected);
}

TEST(MonitoringFileErrors, MissingOrTreelessFilesAreReportedByName) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string missing = scratch.Path() + "/mc_missing.root";
  const std::string treeless = scratch.Path() + "/mc_treeless.root";
  { std::unique_ptr<TFile> file(TFile::Open(treeless.c_str(), "RECREATE")); }
  for (const std::string& path : {missing, treeless}) {
    std::vector<TSDMonCal> read;
    // Capture starts before the read and is renewed for each path, so each message is checked on
    // its own.
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(SdMonitoring::ReadSDMonCalFile(path, read));
    EXPECT_NE(output.Stderr().find(path), std::string::npos);
    EXPECT_TRUE(read.empty());
  }
}

TEST(MonitoringFileErrors, UnwritableLocationIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/no/such/dir/mc.root";
  ZaDavudTest::CapturedOutput output;
  // Failure must come back as false, with the full path in the message, not as an exception.
  EXPECT_FALSE(SdMonitoring::WriteSDMonCalFile(path, {MakeRecord(1)}));
  EXPECT_NE(output.Stderr().find(path), std::string::npos);
}

} // namespace
