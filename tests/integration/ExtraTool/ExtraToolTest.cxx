// `zadavud extra` as a user runs it, on a small merged SD file and quality files
// written under a scratch storage prefix.
#include "DateUtils/DateUtils.h"
#include "SdStore/IoSd.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with ZADAVUD_STORAGE_PREFIX set to `prefix` and standard input closed.
Result RunTool(std::vector<std::string> arguments, const std::string& prefix) {
  ZaDavudTest::ScratchDirectory capture;
  const std::string outFile = capture.Path() + "/out";
  const std::string errFile = capture.Path() + "/err";
  arguments.insert(arguments.begin(), ZADAVUD_TOOL);
  std::vector<char*> argv;
  for (std::string& a : arguments) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ZADAVUD_STORAGE_PREFIX", prefix.c_str(), 1);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ZaDavudTest::ReadTextFile(outFile);
  result.err = ZaDavudTest::ReadTextFile(errFile);
  return result;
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
