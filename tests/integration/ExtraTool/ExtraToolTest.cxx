// `zadavud extra` as a user runs it, on a small merged SD file and quality files
// written under a scratch storage prefix.
#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;

// Runs the tool under the storage prefix `prefix`.
Result RunTool(std::vector<std::string> arguments, const std::string& prefix) {
  arguments.insert(arguments.begin(), ZADAVUD_TOOL);
  return ZaDavudTest::RunProgram(arguments, prefix);
}

TEST(ExtraTool, AttachesTheDaysDataToEveryEvent) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string prefix = scratch.Path() + "/storage";
  ZaDavudTest::WriteTextFile(
      prefix + "/Raid/backup/testprod/Prod//v2r0/Log/2010/05/qcn_2010_05_03.dat", "17 9\n");
  const unsigned int noon = date2gps(2010, 5, 3, 12, 0, 0);
  const std::string sdm = scratch.Path() + "/sdm_2010_05_03_12h00.root";
  ZaDavudTest::WriteSdFile(
      sdm, {ZaDavudTest::SdEvent(1, noon + 60, 0, 0, 0, {ZaDavudTest::SdStation(17)}),
            ZaDavudTest::SdEvent(2, noon + 70000, 0, 0, 0, {ZaDavudTest::SdStation(3)})});
  const std::string out = scratch.Path() + "/out/extra.root";

  const Result result = RunTool({"extra", "--sdm", sdm, "--out", out}, prefix);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("extra 2010-05-03: 2 events written to " + out), std::string::npos);
  EXPECT_NE(result.out.find("2 bad-PMT and 0 raining-PMT entries"), std::string::npos);
  EXPECT_NE(result.out.find(" bad PMTs that day "), std::string::npos);

  IoSd written(out.c_str(), "r");
  ASSERT_EQ(written.LastEvent(), 2);
  IoSdEvent event;
  ASSERT_TRUE(written.Read(0, event));
  ASSERT_NE(event.fStations[0].fPMQuality, nullptr);
  EXPECT_EQ(event.fStations[0].fPMQuality->fFullOk, 6u);
}

TEST(ExtraTool, FailuresGiveANonZeroStatus) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string out = scratch.Path() + "/extra.root";
  const Result missing =
      RunTool({"extra", "--sdm", scratch.Path() + "/sdm_2010_05_03_12h00.root", "--out", out},
              scratch.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("FAILED"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));

  EXPECT_NE(RunTool({"extra", "--sdm", "x.root"}, scratch.Path()).status, 0); // no --out
  const Result help = RunTool({"extra", "--help"}, scratch.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--sdm"), std::string::npos);
}

} // namespace
