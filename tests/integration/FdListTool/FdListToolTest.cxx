// `zadavud fd-list` as a user runs it: on a simulated day, the day's files and FD
// triggers, the laser shots tagged and scored; refusals and exit statuses.
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool with ZADAVUD_STORAGE_PREFIX `prefix` and "$OBRIX_FILE_ROOT" unset.
Result RunTool(const std::vector<std::string>& arguments, const std::string& prefix) {
  ZaDavudTest::ScratchDirectory capture;
  const std::string outFile = capture.Path() + "/out";
  const std::string errFile = capture.Path() + "/err";
  std::vector<std::string> args{ZADAVUD_TOOL};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ZADAVUD_STORAGE_PREFIX", prefix.c_str(), 1);
    ::unsetenv("$OBRIX_FILE_ROOT");
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Result result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ZaDavudTest::ReadTextFile(outFile);
  result.err = ZaDavudTest::ReadTextFile(errFile);
  return result;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FdListTool, ListsTagsAndScoresASimulatedDay) {
  ZaDavudTest::ScratchDirectory day;
  ASSERT_EQ(RunTool({"simulate", "--date", "2004-06-02", "--out", day.Path()}, day.Path()).status, 0);

  const std::string png = day.Path() + "/fd.png";
  const Result tagged = RunTool({"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--tag",
                                 "--truth", day.Path(), "--plot", png},
                                day.Path());
  EXPECT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_TRUE(Contains(tagged.out, "fd-list sdm_2004_06_02_12h00.root: 10 eye-event files (raw layout)"))
      << tagged.out;
  EXPECT_TRUE(Contains(tagged.out, "eye 5 (Vorn): "));
  EXPECT_TRUE(Contains(tagged.out, "Initialized 'tagger' usec values:\n\t'tagger' timestamp    250000\n"));
  EXPECT_TRUE(Contains(tagged.out, "missed 0, wrong 0\n")) << tagged.out;
  EXPECT_FALSE(Contains(tagged.out, "problem"));
  // The raw listing writes every path to standard error.
  EXPECT_TRUE(Contains(tagged.err, "/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/Arvel_run1004.root\n"));
  EXPECT_TRUE(fs::exists(png));

  // A narrow window misses laser shots whose mirror time is a few microseconds off.
  const Result narrow = RunTool({"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--filtered",
                                 "--tag", "--tolerance", "1", "--truth", day.Path()},
                                day.Path());
  EXPECT_EQ(narrow.status, 0);
  EXPECT_TRUE(Contains(narrow.out, "(filtered layout)"));
  EXPECT_FALSE(Contains(narrow.out, "missed 0,")) << narrow.out;
  EXPECT_EQ(narrow.err, "");
}

TEST(FdListTool, RefusalsAndEmptyDays) {
  ZaDavudTest::ScratchDirectory prefix;
  const Result noDate = RunTool({"fd-list", "--sdm", "merged.root"}, prefix.Path());
  EXPECT_NE(noDate.status, 0);
  EXPECT_TRUE(Contains(noDate.out, "0 eye-event files"));
  EXPECT_TRUE(Contains(noDate.err, "no \"sdm_\" date"));

  const Result noTruth = RunTool(
      {"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--tag", "--truth", prefix.Path()},
      prefix.Path());
  EXPECT_NE(noTruth.status, 0);
  EXPECT_TRUE(Contains(noTruth.err, "no truth"));

  EXPECT_NE(RunTool({"fd-list"}, prefix.Path()).status, 0);
  const Result help = RunTool({"fd-list", "--help"}, prefix.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "--tolerance"));
}

} // namespace
