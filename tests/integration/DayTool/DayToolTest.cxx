// `zadavud day` and `zadavud reprocess` (local engine) as a user runs them, on
// simulated days under a scratch storage prefix.
#include "ProductIO/StepSummary.h"
#include "Production/ChildProcess.h"
#include "Production/DaySteps.h"
#include "Production/DaySummary.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Production;
namespace fs = std::filesystem;

class DayTool : public ::testing::Test {
protected:
  // Runs the tool to its end with fPrefix as storage prefix. The entries of `environment` are
  // NAME=value strings; tests use them to switch on kill points and crashes inside the tool.
  ZaDavudTest::ProgramResult Zadavud(std::vector<std::string> arguments,
                                     const std::vector<std::string>& environment = {}) {
    return ZaDavudTest::RunZadavud(arguments, fPrefix.Path(), environment);
  }

  // Month and day are cut out of the formatted date, not made from the numbers, because the
  // directories are zero-padded: {2004, 6, 2} gives "2004-06-02", whose characters 5-6 and 8-9
  // make ".../Days/2004/06/02/day.json". The layout must agree with the tool's own, or each
  // Summary() call fails.
  std::string SummaryPath(const Day& day) const {
    return fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days/" + std::to_string(day.year) +
           "/" + FormatDay(day).substr(5, 2) + "/" + FormatDay(day).substr(8, 2) + "/day.json";
  }

  // A failed read is recorded as a test failure but does not stop the test, since ASSERT macros
  // cannot be used in a function that returns a value. The caller then goes on with whatever the
  // report holds.
  DayReport Summary(const Day& day) {
    DayReport report;
    std::string error;
    EXPECT_TRUE(ReadDayReport(SummaryPath(day), report, error)) << error;
    return report;
  }

  // Copies the steps, so the map may outlive the report and can be built from a temporary
  // Summary(). The run order is lost, and of two steps with one name the later would win; checks
  // on order or on the number of steps must use report.steps.
  static std::map<std::string, StepReport> ByName(const DayReport& report) {
    std::map<std::string, StepReport> steps;
    for (const StepReport& step : report.steps) {
      steps[step.name] = step;
    }
    return steps;
  }

  // Removes the raw SD files of a simulated day, so its SD merge fails.
  void RemoveRawSdFiles(const char* day) {
    // The day is matched as text anywhere in the file name, so it must be spelled as there,
    // "2004_06_05" and not "2004-06-05". The iterator throws when the raw directory does not
    // exist, so the day has to be simulated first.
    for (const auto& entry :
         fs::recursive_directory_iterator(fPrefix.Path() + "/Raid/data/Sd/Raw")) {
      if (entry.path().filename().string().find(day) != std::string::npos) {
        fs::remove(entry.path());
      }
    }
  }

  ZaDavudTest::ScopedStoragePrefix fPrefix;
};

TEST_F(DayTool, RunsTheWholeChainOfASimulatedDayThenSkipsWhatExists) {
  const auto first = Zadavud({"day", "--date", "2004-06-02", "--simulate"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const DayReport report = Summary({2004, 6, 2});
  EXPECT_EQ(report.state, DayState::Done);
  // With --simulate the simulation is a step of its own in front of the chain, hence one more than
  // DaySteps(). A run without it reports exactly DaySteps().size() steps, as OneRunOfADayAtATime
  // checks.
  ASSERT_EQ(report.steps.size(), DaySteps().size() + 1);
  EXPECT_EQ(report.steps.front().name, "simulate");
  // Peak memory is measured for the runner and every step that ran (ROOT alone takes
  // more than 50 MB).
  EXPECT_GT(report.maxRssKb, 50 * 1024);
  for (const StepReport& step : report.steps) {
    EXPECT_EQ(step.state, StepState::Done) << step.name << ": " << step.error;
    EXPECT_EQ(step.exitStatus, 0) << step.name;
    EXPECT_GT(step.maxRssKb, 50 * 1024) << step.name;
    EXPECT_FALSE(step.products.empty()) << step.name;
    for (const std::string& product : step.products) {
      EXPECT_TRUE(fs::is_regular_file(product)) << product;
      // rfind with start position 0 can match only at the beginning, so this asks whether the path
      // starts with the prefix, that is, whether the product stayed inside the scratch tree.
      EXPECT_EQ(product.rfind(fPrefix.Path(), 0), 0u) << product;
    }
    EXPECT_TRUE(fs::is_regular_file(step.log)) << step.log;
  }
  const auto steps = ByName(report);
  // The counts come from each step's own summary, <step>.json beside its log.
  const auto count = [&steps](const std::string& step, const std::string& name) {
    // A count that the step did not report comes back as -1, so the "greater than 0" checks below
    // fail on a missing name as they do on a zero. The long literal matches the type of the stored
    // values, which the lambda's deduced return type requires.
    for (const auto& [known, value] : steps.at(step).counts) {
      if (known == name) {
        return value;
      }
    }
    return -1L;
  };
  EXPECT_GT(count("sd-merge", "events written"), 0);
  EXPECT_GT(count("sd-merge", "records in"), count("sd-merge", "events written"));
  EXPECT_GT(count("tank-life", "stations alive"), 0);
  EXPECT_GT(count("md-merge", "matched"), 0);
  EXPECT_GT(count("extra", "events written"), 0);
  // The day report repeats what each step wrote about itself. Reading the step's own summary again
  // shows that the two agree on the name and on the number of counts.
  for (const StepReport& step : report.steps) {
    ProductIO::StepSummary own;
    std::string error;
    ASSERT_TRUE(ProductIO::ReadStepSummary(step.summary, own, error)) << error;
    EXPECT_TRUE(own.ok) << step.name;
    EXPECT_EQ(own.step, step.name);
    EXPECT_EQ(step.counts.size(), own.counts.size()) << step.name;
    std::set<std::string> products;
    for (const std::string& product : step.products) {
      // insert() reports false for a path already in the set. Paths are normalised first, so that
      // "a/./b" and "a/b" count as the same file.
      EXPECT_TRUE(products.insert(fs::path(product).lexically_normal().string()).second)
          << step.name << " lists " << product << " twice";
    }
  }

  // The write time of a product from the first run is kept to show later that the second run left
  // the file alone. `steps` is a copy of the first report, so its paths stay valid after day.json
  // has been rewritten.
  const fs::file_time_type merged = fs::last_write_time(steps.at("sd-merge").products.front());
  const auto again = Zadavud({"day", "--date", "2004-06-02"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  for (const StepReport& step : Summary({2004, 6, 2}).steps) {
    EXPECT_EQ(step.state, StepState::Skipped) << step.name;
    // A skipped step starts no process, so there is no memory to measure; the same field was above
    // 50 MB for the steps that ran.
    EXPECT_EQ(step.maxRssKb, 0) << step.name << " did not run";
  }
  EXPECT_EQ(fs::last_write_time(steps.at("sd-merge").products.front()), merged);
}

TEST_F(DayTool, AFailingStepStopsOnlyTheStepsThatNeedIt) {
  // Simulating and running are separate commands here, so that the raw files can be taken away
  // between the two.
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-05", "--out", fPrefix.Path()}).status, 0);
  RemoveRawSdFiles("2004_06_05");
  // Files named after the following date go too, so that none of the simulated raw SD files of
  // either date is left for the merge to read.
  RemoveRawSdFiles("2004_06_06");
  const auto result = Zadavud({"day", "--date", "2004-06-05"});
  // Throughout these tests status 1 stands for a day that ran into trouble or is not complete, and
  // 2 for a command line or setting refused at the start.
  EXPECT_EQ(result.status, 1) << result.out;
  const DayReport report = Summary({2004, 6, 5});
  EXPECT_EQ(report.state, DayState::Failed);
  const auto steps = ByName(report);
  // tank-life and quality do not depend on the SD merge, so they must finish even though another
  // step of the same day fails.
  EXPECT_EQ(steps.at("tank-life").state, StepState::Done);
  EXPECT_EQ(steps.at("quality").state, StepState::Done);
  EXPECT_EQ(steps.at("sd-merge").state, StepState::Failed);
  EXPECT_NE(steps.at("sd-merge").exitStatus, 0);
  EXPECT_TRUE(ZaDavudTest::Contains(steps.at("sd-merge").error, "no readable raw SD file"))
      << steps.at("sd-merge").error;
  EXPECT_EQ(steps.at("extra").state, StepState::Blocked);
  EXPECT_EQ(steps.at("md-merge").state, StepState::Blocked);
  EXPECT_EQ(steps.at("hybrid").state, StepState::Blocked);
  EXPECT_EQ(steps.at("rd-merge").state, StepState::Blocked) << "reads the hybrid output";
  // Blocked steps count as errors beside the failed one: sd-merge, extra, md-merge, hybrid and
  // rd-merge make five.
  EXPECT_EQ(report.Errors().size(), 5u);
  // The spaces are part of the printed table, where the step name is padded to a column; changing
  // that width breaks this check.
  EXPECT_TRUE(ZaDavudTest::Contains(result.out, "md-merge   blocked"));
}

TEST_F(DayTool, SelectedStepsNeedTheProductsOfTheOthers) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-07", "--out", fPrefix.Path()}).status, 0);
  // Only md-merge is selected and nothing has been merged yet. The step is blocked, with the step
  // it waits for named in its error; the tool does not run sd-merge on its own account.
  const auto blocked = Zadavud({"day", "--date", "2004-06-07", "--steps", "md-merge"});
  EXPECT_EQ(blocked.status, 1);
  auto steps = ByName(Summary({2004, 6, 7}));
  EXPECT_EQ(steps.at("tank-life").state, StepState::NotSelected);
  EXPECT_EQ(steps.at("md-merge").state, StepState::Blocked);
  EXPECT_TRUE(ZaDavudTest::Contains(steps.at("md-merge").error, "sd-merge"));

  if (ZaDavudTest::KillPointsBuilt()) {
    // A step killed while writing (a fork of the runner) fails alone, publishing nothing.
    const auto killed = Zadavud({"day", "--date", "2004-06-07", "--steps", "sd-merge"},
                                {"ZADAVUD_TEST_KILL_AT=written:sdm_2004_06_07_12h00.root"});
    EXPECT_EQ(killed.status, 1);
    const StepReport merge = ByName(Summary({2004, 6, 7})).at("sd-merge");
    // 137 is 128 + 9, the shell's way of writing "killed by SIGKILL". It is the status of the
    // step; the runner itself survives and ends with 1.
    EXPECT_EQ(merge.exitStatus, 137);
    EXPECT_EQ(merge.state, StepState::Failed);
    EXPECT_EQ(merge.error, "exit status 137: killed by signal 9 (SIGKILL)");
    // The report may name products that the step was going to write. They must not exist under
    // their final names, since a later run would take them for finished work.
    for (const std::string& product : merge.products) {
      EXPECT_FALSE(fs::exists(product)) << product;
    }
  }
  // Run one after the other, the two selections complete the day: md-merge finds the SD product on
  // disk, although sd-merge is not selected in its own run. That is why the last summary shows
  // sd-merge as NotSelected and not as Skipped.
  ASSERT_EQ(Zadavud({"day", "--date", "2004-06-07", "--steps", "sd-merge"}).status, 0);
  ASSERT_EQ(Zadavud({"day", "--date", "2004-06-07", "--steps", "md-merge"}).status, 0);
  steps = ByName(Summary({2004, 6, 7}));
  EXPECT_EQ(steps.at("md-merge").state, StepState::Done);
  EXPECT_EQ(steps.at("sd-merge").state, StepState::NotSelected);
}

TEST_F(DayTool, UsageErrors) {
  EXPECT_NE(Zadavud({"day", "--date", "2004-02-30"}).status, 0);
  EXPECT_NE(Zadavud({"day", "--date", "2004-06-02", "--steps", "nonsense"}).status, 0);
  // Calls the helper directly, without the prefix that Zadavud() passes along.
  const auto unprefixed = ZaDavudTest::RunZadavud({"day", "--date", "2004-06-02", "--simulate"});
  EXPECT_EQ(unprefixed.status, 2) << "never simulates into the real storage tree";
  // Refused as the command line is read, before any step runs or anything is written.
  const std::vector<std::vector<std::string>> refused = {
      {"--seed", "abc", "--simulate"},
      {"--seed", "-1", "--simulate"},
      {"--seed", "18446744073709551616", "--simulate"},
      {"--seed", "7"},
  };
  // The seeds are no number, a negative number, and 2^64, which is one more than an unsigned
  // 64-bit integer holds. The last case has a good seed but no --simulate to use it. options[1] is
  // the seed's value and labels the failure messages. The check that Raid does not exist also
  // covers the runs above, which share this prefix.
  for (const std::vector<std::string>& options : refused) {
    std::vector<std::string> arguments{"day", "--date", "2004-06-02"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const auto result = Zadavud(arguments);
    EXPECT_EQ(result.status, 2) << options[1] << result.out;
    EXPECT_FALSE(fs::exists(fPrefix.Path() + "/Raid")) << options[1] << ": nothing written";
  }
  EXPECT_NE(Zadavud({"reprocess", "--from", "2004-06-03", "--to", "2004-06-02"}).status, 0);
  // A Slurm option with a newline is refused before anything is written or submitted.
  const std::string sbatch = fPrefix.Path() + "/sbatch-was-run";
  const auto newline =
      Zadavud({"reprocess", "--from", "2004-06-02", "--to", "2004-06-02", "--engine", "slurm",
               "--partition", "long\ntouch " + sbatch, "--sbatch", "touch " + sbatch});
  EXPECT_EQ(newline.status, 2) << newline.err;
  EXPECT_TRUE(ZaDavudTest::Contains(newline.err, "--partition holds a control character"))
      << newline.err;
  EXPECT_FALSE(fs::exists(sbatch));
  EXPECT_FALSE(fs::exists(fPrefix.Path() + "/Raid")) << "nothing written";
}

TEST_F(DayTool, ReprocessRunsEveryDayDespiteABadOneAndResumes) {
  // Appends the same range and step list to whatever command is given, so that the run, the rerun
  // and the status query speak of the same three days. The range includes both ends: the 10th,
  // 11th and 12th.
  auto with = [](std::vector<std::string> arguments,
                 const std::string& steps = "tank-life,sd-merge,md-merge") {
    for (const std::string& argument :
         {std::string("--from"), std::string("2004-06-10"), std::string("--to"),
          std::string("2004-06-12"), std::string("--steps"), steps}) {
      arguments.push_back(argument);
    }
    return arguments;
  };
  // Simulated first; then the middle day's directory is taken by a file, so that day
  // cannot run at all.
  ASSERT_EQ(Zadavud(with({"reprocess", "--simulate"}, "tank-life")).status, 0);
  const std::string blocked = fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days/2004/06/11";
  // The directory must go with all its contents before a plain file can take its name. The path is
  // the parent of SummaryPath({2004, 6, 11}), so neither a log nor a day.json can be created for
  // that day.
  fs::remove_all(blocked);
  ZaDavudTest::WriteTextFile(blocked, "in the way\n");
  const auto first = Zadavud(with({"reprocess", "--jobs", "3"}));
  EXPECT_EQ(first.status, 1) << first.out << first.err;
  EXPECT_TRUE(ZaDavudTest::Contains(first.out, "3 days, 2 done, 1 failed")) << first.out;
  EXPECT_TRUE(ZaDavudTest::Contains(first.out, "2004-06-11 failed\n    cannot open the log"))
      << first.out;
  EXPECT_EQ(Summary({2004, 6, 10}).state, DayState::Done);
  EXPECT_EQ(Summary({2004, 6, 12}).state, DayState::Done);

  // The run above counted the 11th as failed because it saw the failure. The status query finds no
  // day.json for that day and so calls it "not started"; the other two days still count as done.
  const auto status = Zadavud(with({"reprocess", "--status"}));
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(
      ZaDavudTest::Contains(status.out, "3 days, 2 done, 0 running, 0 failed, 1 not started"))
      << status.out;

  // Once the way is clear, running again does only what is missing.
  fs::remove(blocked);
  const auto again = Zadavud(with({"reprocess", "--jobs", "2"}));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  // The 10th was merged in the first run and is skipped, while the 11th had no directory then and
  // is merged only now.
  EXPECT_EQ(ByName(Summary({2004, 6, 10})).at("sd-merge").state, StepState::Skipped);
  EXPECT_EQ(ByName(Summary({2004, 6, 11})).at("sd-merge").state, StepState::Done);
  EXPECT_EQ(Zadavud(with({"reprocess", "--status"})).status, 0);
}

TEST_F(DayTool, OneRunOfADayAtATime) {
  const Day day{2004, 6, 14};
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-14", "--out", fPrefix.Path()}).status, 0);
  std::string error;
  // Started in the background, because the test has to act while this run is still alive. Its
  // output goes to a file that is shown if it fails.
  const pid_t first = StartChild(
      {ZADAVUD_TOOL, {"day", "--date", "2004-06-14"}, "", fPrefix.Path() + "/first.log"}, error);
  ASSERT_GT(first, 0) << error;
  // Once its summary says "running" the first run holds the day; it is then held
  // still, so the second run surely meets it.
  DayReport running;
  // Waits at most 3000 times 10 ms, half a minute. A read that fails counts as "not yet", since
  // the file may not exist at first. When the loop ends well, `running` holds the first run's
  // report, whose host name is needed below.
  for (int i = 0; i < 3000 && !(ReadDayReport(SummaryPath(day), running, error) &&
                                running.state == DayState::Running);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(running.state, DayState::Running);
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  // The second run has to give up at once. If it waited for the day to become free it would hang
  // here, because the first run is stopped and is woken only afterwards.
  const auto second = Zadavud({"day", "--date", "2004-06-14"});
  ::kill(first, SIGCONT);
  // Must come after SIGCONT: a stopped process does not end, so waiting for it earlier would block
  // the test.
  const int firstStatus = WaitChild(first);

  EXPECT_EQ(second.status, 1);
  EXPECT_TRUE(ZaDavudTest::Contains(second.err, "zadavud day: day 2004-06-14 is being run by pid " +
                                                    std::to_string(first) + " on host " +
                                                    running.host))
      << second.err;
  EXPECT_EQ(firstStatus, 0) << ZaDavudTest::ReadTextFile(fPrefix.Path() + "/first.log");
  const DayReport report = Summary(day);
  EXPECT_EQ(report.state, DayState::Done);
  // The refused run has a pid of its own; finding the first one's here shows that the refusal did
  // not overwrite the summary.
  EXPECT_EQ(report.pid, first) << "the summary is the first run's";
  EXPECT_EQ(report.steps.size(), DaySteps().size()) << "no step twice";
  for (const StepReport& step : report.steps) {
    EXPECT_EQ(step.state, StepState::Done) << step.name << ": " << step.error;
    EXPECT_FALSE(ZaDavudTest::ReadTextFile(step.log).empty()) << step.log;
  }
  const auto steps = ByName(report);
  const std::string log = ZaDavudTest::ReadTextFile(steps.at("sd-merge").log);
  // The first and the last occurrence are at the same place unless the text appears twice, as it
  // would if two runs had written to this log.
  EXPECT_EQ(log.find("events written"), log.rfind("events written")) << "one run in the log";
  // One line per radio event in the bookkeeping, none doubled.
  const std::string& rdts = steps.at("rd-merge").products.at(1);
  std::istringstream lines(ZaDavudTest::ReadTextFile(rdts));
  std::set<std::string> seen;
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(seen.insert(line).second) << rdts << ": " << line;
  }
  EXPECT_GT(count, 0u) << rdts;
}

TEST_F(DayTool, AKilledRunnerIsInterruptedAndARerunCompletes) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the kill points are not built";
  }
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-16", "--out", fPrefix.Path()}).status, 0);
  const std::vector<std::string> day{"day", "--date", "2004-06-16", "--steps", "tank-life,quality"};
  // Killed just after it published its "running" summary.
  EXPECT_EQ(Zadavud(day, {"ZADAVUD_TEST_KILL_AT=published:day.json"}).status, 137);
  // SIGKILL leaves a process no chance to tidy up, so the file goes on saying "running" although
  // nobody runs the day.
  EXPECT_EQ(Summary({2004, 6, 16}).state, DayState::Running);
  const std::vector<std::string> status{"reprocess",  "--status", "--from",
                                        "2004-06-16", "--to",     "2004-06-16"};
  // The status query must not believe the "running" left on disk: with the runner gone it counts
  // the day as interrupted, and ends with 1 because the day is not complete.
  const auto interrupted = Zadavud(status);
  EXPECT_EQ(interrupted.status, 1);
  EXPECT_TRUE(ZaDavudTest::Contains(interrupted.out, "2004-06-16 interrupted")) << interrupted.out;
  EXPECT_TRUE(ZaDavudTest::Contains(interrupted.out, "0 running, 0 failed, 0 not started, "
                                                     "1 interrupted"))
      << interrupted.out;

  // The same arguments without the kill point. The state left by the dead runner must not block
  // the day as a live runner does.
  const auto rerun = Zadavud(day);
  EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
  EXPECT_TRUE(ZaDavudTest::Contains(rerun.err, "was interrupted; running the day again"))
      << rerun.err;
  EXPECT_EQ(Summary({2004, 6, 16}).state, DayState::Done);
  const auto done = Zadavud(status);
  EXPECT_EQ(done.status, 0) << done.out;
  // The summary line has no singular form; "1 days" is the text as printed.
  EXPECT_TRUE(ZaDavudTest::Contains(done.out, "1 days, 1 done, 0 running")) << done.out;
}

// The steps run inside the day directory: a relative prefix still names the tree
// the user gave, for the runner and every step; a URL prefix is refused at once.
TEST_F(DayTool, ARelativePrefixIsTheUsersTreeAndAUrlIsRefused) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-22", "--out", fPrefix.Path()}).status, 0);
  // Relative to the test's own working directory, from which the tool is started as well.
  const std::string relative = fs::relative(fPrefix.Path()).string();
  ASSERT_FALSE(relative.empty() || relative.front() == '/') << relative;
  // RunProgram is used directly, since Zadavud() would pass the absolute prefix.
  const auto run = ZaDavudTest::RunProgram(
      {ZADAVUD_TOOL, "day", "--date", "2004-06-22", "--steps", "tank-life,quality"}, relative);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Summary({2004, 6, 22}).state, DayState::Done);
  const fs::path dayDirectory = fs::path(SummaryPath({2004, 6, 22})).parent_path();
  // A day directory holds plain files only. Looking at its top level is enough, because a storage
  // tree made there by mistake would have to begin with a directory at that level.
  for (const auto& entry : fs::directory_iterator(dayDirectory)) {
    EXPECT_FALSE(entry.is_directory()) << "a tree inside the day directory: " << entry.path();
  }

  for (const char* url : {"root://eos.example//store", "file:///tmp/x"}) {
    const auto refused = ZaDavudTest::RunProgram(
        {ZADAVUD_TOOL, "day", "--date", "2004-06-22", "--steps", "tank-life"}, url);
    EXPECT_EQ(refused.status, 2) << url << refused.err;
    EXPECT_TRUE(ZaDavudTest::Contains(refused.err, "ZADAVUD_STORAGE_PREFIX is a URL"))
        << refused.err;
  }
}

// Whether the step is a fork of the runner or a zadavud of its own, its crash
// reaches its log and the day's summary alike.
TEST_F(DayTool, AStepThatCrashesNamesTheFileItWasReading) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the test seams are not built";
  }
  // Both ways of starting a step are tried on the same day. The second pass is not skipped,
  // because the first one left the step failed.
  for (const char* steps : {"ZADAVUD_DAY_EXEC_STEPS=0", "ZADAVUD_DAY_EXEC_STEPS=1"}) {
    const auto result =
        Zadavud({"day", "--date", "2004-06-18", "--steps", "quality"},
                {"ZADAVUD_TEST_CRASH_READING=quality:/damaged/mc_2004_06_18.root", steps});
    EXPECT_EQ(result.status, 1) << steps;
    const StepReport quality = ByName(Summary({2004, 6, 18})).at("quality");
    EXPECT_EQ(quality.state, StepState::Failed) << steps;
    // 139 is 128 + 11, a death by SIGSEGV. The same message is then expected in three places: the
    // summary's error, the runner's output and the step's own log.
    EXPECT_EQ(quality.exitStatus, 139) << steps;
    EXPECT_EQ(quality.error, "exit status 139: zadavud: crashed (signal 11) while reading "
                             "/damaged/mc_2004_06_18.root")
        << steps;
    EXPECT_TRUE(ZaDavudTest::Contains(result.out, "while reading /damaged/mc_2004_06_18.root"))
        << steps;
    EXPECT_TRUE(ZaDavudTest::Contains(ZaDavudTest::ReadTextFile(quality.log),
                                      "zadavud: crashed (signal 11) while reading "
                                      "/damaged/mc_2004_06_18.root\n"))
        << steps;
  }
}

TEST_F(DayTool, AStepWithSomeOfItsProductsIsRunAgain) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-20", "--out", fPrefix.Path()}).status, 0);
  const std::vector<std::string> day{"day", "--date", "2004-06-20", "--steps",
                                     "tank-life,quality,sd-merge,md-merge,hybrid,rd-merge"};
  ASSERT_EQ(Zadavud(day).status, 0);
  auto steps = ByName(Summary({2004, 6, 20}));
  // One product of each step removed: the step is run again, not skipped.
  const std::map<std::string, size_t> removed = {
      {"tank-life", 1}, {"quality", 1}, {"md-merge", 1}, {"rd-merge", 2}};
  std::map<std::string, fs::file_time_type> kept;
  for (const auto& [name, index] : removed) {
    const std::vector<std::string>& products = steps.at(name).products;
    // Guards the indexing below: removing product 2 of rd-merge needs a list of at least three.
    ASSERT_GT(products.size(), index) << name;
    ASSERT_TRUE(fs::remove(products[index])) << products[index];
    kept[name] = fs::last_write_time(products[0]);
  }
  const auto again = Zadavud(day);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  steps = ByName(Summary({2004, 6, 20}));
  EXPECT_EQ(steps.at("sd-merge").state, StepState::Skipped);
  for (const auto& [name, index] : removed) {
    EXPECT_EQ(steps.at(name).state, StepState::Done) << name << ": " << steps.at(name).error;
    for (const std::string& product : steps.at(name).products) {
      EXPECT_TRUE(fs::is_regular_file(product)) << product;
    }
  }
  // Running md-merge again does not pull hybrid along: its own products are all there, so it is
  // skipped.
  EXPECT_EQ(steps.at("hybrid").state, StepState::Skipped);
  EXPECT_EQ(steps.at("md-merge").command.back(), "--overwrite") << "the set is replaced as one";
  EXPECT_EQ(steps.at("rd-merge").command.back(), "--overwrite") << "the set is replaced as one";
  // Steps differ in how they fill a gap. md-merge and rd-merge are given --overwrite and write
  // their whole set anew, while tank-life adds what is missing and leaves product 0 with its old
  // write time.
  EXPECT_EQ(fs::last_write_time(steps.at("tank-life").products[0]), kept.at("tank-life"))
      << "the builder keeps the product that was there";
}

// A directory made read-only by a read-only bind mount of itself (the tests run as
// root, whom file modes do not stop), but for one file in it that stays writable (a
// bind mount of it from a writable view of the directory).  Mounted() is false where
// mounting is not allowed.
class ReadOnlyDirectory {
public:
  ReadOnlyDirectory(const std::string& path, const std::string& writableFile)
      : fPath(path), fFile(path + "/" + writableFile) {
    const std::string view = fView.Path() + "/" + writableFile;
    // The order matters. The directory is first bound to fView, which stays writable. It is then
    // bound onto itself, so that the read-only remount touches that mount alone and not the file
    // system around it. Last, the file from the view is laid over its read-only self. The file
    // must exist already, as a bind mount needs a target. The first failure ends the chain and
    // leaves fMounts false.
    fMounts = Mount(path, fView.Path(), MS_BIND) && Mount(path, path, MS_BIND) &&
              Mount("", path, MS_REMOUNT | MS_BIND | MS_RDONLY) && Mount(view, fFile, MS_BIND);
  }
  ~ReadOnlyDirectory() {
    // Undone from the top: the file, the directory, then the view. Results are ignored, so this
    // also serves when the constructor stopped halfway. MNT_DETACH lets a busy mount go. The body
    // runs before the members are destroyed, so the view is unmounted before fView goes.
    for (const std::string& target : {fFile, fPath, fPath, fView.Path()}) {
      ::umount2(target.c_str(), MNT_DETACH);
    }
  }
  // A copy would unmount the same targets a second time.
  ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
  ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
  bool Mounted() const { return fMounts; }

private:
  static bool Mount(const std::string& source, const std::string& target, unsigned long flags) {
    // An empty source becomes a null pointer, for the remount, which has no source to name.
    return ::mount(source.empty() ? nullptr : source.c_str(), target.c_str(), nullptr, flags,
                   nullptr) == 0;
  }

  ZaDavudTest::ScratchDirectory fView;
  std::string fPath;
  std::string fFile;
  bool fMounts = false;
};

// When day.json cannot be written the day does not run: the disk would otherwise
// keep an older run's state beside newer products.
TEST_F(DayTool, ADayWhoseSummaryCannotBeWrittenRunsNothing) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-22", "--out", fPrefix.Path()}).status, 0);
  const Day day{2004, 6, 22};
  const std::vector<std::string> run{"day", "--date", "2004-06-22", "--steps", "tank-life"};
  ASSERT_EQ(Zadavud(run).status, 0);
  const std::string directory = fs::path(SummaryPath(day)).parent_path().string();
  const StepReport before = ByName(Summary(day)).at("tank-life");
  // With the products and the log of the good run gone, any of them found later must come from a
  // step that ran when it should not have.
  for (const std::string& product : before.products) {
    fs::remove(product);
  }
  fs::remove(before.log);

  struct Case {
    const char* what;
    bool readOnly; // but for its lock; otherwise a directory takes day.json's place
  };
  for (const Case& c : {Case{"a directory at day.json", false}, Case{"a read-only day", true}}) {
    // Lives for one pass of the loop, so the mounts are undone at the end of the pass but are
    // still in place while the checks below look at the directory.
    std::unique_ptr<ReadOnlyDirectory> readOnly;
    if (c.readOnly) {
      // day.lock was left by the earlier run, so it can be bound. Keeping it writable lets the run
      // get past its lock, so that writing day.json is what fails.
      readOnly = std::make_unique<ReadOnlyDirectory>(directory, "day.lock");
      if (!readOnly->Mounted()) {
        std::cout << "not tested (cannot mount here): " << c.what << std::endl;
        continue;
      }
    } else {
      // The good summary is set aside, and a directory takes its name: it can neither be opened
      // for writing nor be replaced by renaming a file over it.
      fs::rename(SummaryPath(day), SummaryPath(day) + ".saved");
      fs::create_directory(SummaryPath(day));
    }
    const auto result = Zadavud(run);
    EXPECT_EQ(result.status, 1) << c.what << result.out << result.err;
    EXPECT_TRUE(ZaDavudTest::Contains(result.out, "the day's state cannot be recorded ("))
        << c.what << ": " << result.out;
    EXPECT_FALSE(fs::exists(before.log)) << c.what << ": no step ran";
    for (const std::string& product : before.products) {
      EXPECT_FALSE(fs::exists(product)) << c.what << ": " << product;
    }
    if (!c.readOnly) {
      // remove() takes away an empty directory only, which is what the refused run must have left.
      // The saved summary goes back so that the next case starts from the same state.
      fs::remove(SummaryPath(day));
      fs::rename(SummaryPath(day) + ".saved", SummaryPath(day));
    }
  }
}

// Every process of the day (runner, steps) runs in the day's directory under the
// prefix: those still alive.
std::vector<pid_t> ProcessesWorkingUnder(const std::string& root) {
  std::vector<pid_t> found;
  // /proc shows working directories with symbolic links resolved, so the root is resolved too. The
  // slash at the end of both paths keeps "/tmp/a" from matching "/tmp/ab", yet still matches a
  // process in the root itself.
  const std::string canonical = fs::weakly_canonical(root).string() + "/";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A process may end between the listing and this read. The error is then noted and the entry
    // passed over, instead of an exception ending the test.
    std::error_code gone;
    const std::string cwd = fs::read_symlink(entry.path() / "cwd", gone).string() + "/";
    std::string state;
    std::ifstream stat(entry.path() / "stat");
    std::getline(stat, state);
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or a ')'. Searching from the end finds the right one: in "12 (a) b) Z 1" the letter
    // is two places after the last ')'. A zombie has already ended and waits only to be reaped, so
    // it is not counted.
    const size_t close = state.rfind(')');
    const bool zombie = close != std::string::npos && state.compare(close + 2, 1, "Z") == 0;
    if (!gone && !zombie && cwd.rfind(canonical, 0) == 0) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// SIGTERM to `zadavud reprocess` reaches its day runners, which end their steps:
// nothing of the run is left running and the days are "interrupted".
TEST_F(DayTool, ReprocessStoppedBySigtermLeavesNothingRunning) {
  const std::vector<std::string> range{"--from", "2004-06-24", "--to", "2004-06-25"};
  // Only tank-life is done here, so the run to be stopped still has the remaining steps of both
  // days before it.
  std::vector<std::string> simulate{"reprocess", "--simulate", "--steps", "tank-life"};
  simulate.insert(simulate.end(), range.begin(), range.end());
  ASSERT_EQ(Zadavud(simulate).status, 0);
  std::vector<std::string> arguments{"reprocess", "--jobs", "2"};
  arguments.insert(arguments.end(), range.begin(), range.end());
  std::string error;
  ChildRequest request{ZADAVUD_TOOL, arguments, "", fPrefix.Path() + "/reprocess.log"};
  const pid_t reprocess = StartChild(request, error);
  ASSERT_GT(reprocess, 0) << error;
  // Once a step of each day runs (that is said in day.json).
  const auto stepRunning = [this](const Day& day) {
    // A summary that cannot be read yet counts as "no step running", so the loop below simply asks
    // again.
    DayReport report;
    std::string ignored;
    if (!ReadDayReport(SummaryPath(day), report, ignored)) {
      return false;
    }
    return std::any_of(report.steps.begin(), report.steps.end(),
                       [](const StepReport& step) { return step.state == StepState::Running; });
  };
  for (int i = 0; i < 3000 && !(stepRunning({2004, 6, 24}) && stepRunning({2004, 6, 25})); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stepRunning({2004, 6, 24}) && stepRunning({2004, 6, 25}));
  ASSERT_EQ(::kill(reprocess, SIGTERM), 0);
  // -1 stands for "not ended": its low seven bits are all set, so WIFEXITED is false for it, and a
  // wait that runs out of time takes the failure branch below.
  int status = -1;
  for (int i = 0; i < 6000 && ::waitpid(reprocess, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // a minute at most
  }
  if (!WIFEXITED(status)) {
    ::kill(reprocess, SIGKILL);
    WaitChild(reprocess);
    FAIL() << "reprocess did not end after SIGTERM";
  }
  const std::string log = ZaDavudTest::ReadTextFile(fPrefix.Path() + "/reprocess.log");
  // 128 + 15 is 143. The program catches the signal, ends its children and then exits normally
  // with this status, which is why WIFEXITED holds and not WIFSIGNALED.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << log;
  EXPECT_TRUE(ZaDavudTest::Contains(log, "stopped by signal 15 (SIGTERM)")) << log;
  std::vector<pid_t> left = ProcessesWorkingUnder(fPrefix.Path());
  // Allows up to five seconds for the last processes to disappear after reprocess itself has
  // ended.
  for (int i = 0; i < 500 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = ProcessesWorkingUnder(fPrefix.Path());
  }
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left, the first "
                            << (left.empty() ? 0 : left.front());
  for (const Day& day : {Day{2004, 6, 24}, Day{2004, 6, 25}}) {
    // Here the runners had time to record the state themselves, unlike a runner killed with
    // SIGKILL, whose day.json still says Running.
    EXPECT_EQ(Summary(day).state, DayState::Interrupted) << FormatDay(day);
  }
  std::vector<std::string> statusArguments{"reprocess", "--status"};
  statusArguments.insert(statusArguments.end(), range.begin(), range.end());
  const auto shown = Zadavud(statusArguments);
  EXPECT_TRUE(ZaDavudTest::Contains(shown.out, "0 not started, 2 interrupted")) << shown.out;
}

// Runs zadavud with its address space limited to `limitKb`; false when it did not end
// within a minute (it is then killed).  Its output and error go to `logPath`.
bool RunWithAddressSpaceLimit(const std::vector<std::string>& arguments, long limitKb,
                              const std::string& logPath, int& status) {
  std::vector<std::string> words{ZADAVUD_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change or go away before execv. The
  // list ends with a null pointer, as execv requires.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The limit is given in bytes, so 200000 kB becomes 204800000. It survives execv, so it holds
    // for the tool from its first instruction, while the test program itself is not limited.
    const rlimit limit{static_cast<rlim_t>(limitKb) * 1024, static_cast<rlim_t>(limitKb) * 1024};
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 120 means the log or the limit could not be set up, 121 below that execv failed. _exit ends
    // the child without running the exit handlers it copied from the test program.
    if (log < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(120);
    }
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  for (int i = 0; i < 6000; ++i) {
    // `status` gets the raw wait status, to be read with WIFEXITED and WEXITSTATUS. The child is
    // reaped on both ways out, here or after the kill below.
    if (::waitpid(child, &status, WNOHANG) == child) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

// Out of memory is said as such, never blamed on an input, and ends at once: ROOT's
// own crash report (which starts a debugger) does not run.
TEST_F(DayTool, AStepOutOfMemorySaysSoAndEnds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits leave";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limits leave";
#endif
#endif
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-26", "--out", fPrefix.Path()}).status, 0);
  const std::string log = fPrefix.Path() + "/limited.log";
  int status = 0;
  // Too small for ROOT's interpreter to start.
  ASSERT_TRUE(RunWithAddressSpaceLimit({"quality", "--date", "2004-06-26"}, 200000, log, status))
      << "did not end: " << ZaDavudTest::ReadTextFile(log);
  std::string text = ZaDavudTest::ReadTextFile(log);
  EXPECT_NE(status, 0) << text;
  EXPECT_TRUE(ZaDavudTest::Contains(text, " while starting ROOT: out of memory? the address space "
                                          "is limited to 200000 kB\n"))
      << text;
  EXPECT_FALSE(ZaDavudTest::Contains(text, "*** Break ***")) << text;

  // Around what ROOT and the step need together (the exact edge depends on the
  // machine): each run either succeeds or says memory ran out.
  for (long limitKb = 540000; limitKb <= 660000; limitKb += 10000) {
    const std::string at = std::to_string(limitKb) + " kB: ";
    ASSERT_TRUE(RunWithAddressSpaceLimit({"quality", "--date", "2004-06-26"}, limitKb, log, status))
        << at << "did not end";
    // The log is truncated at each start, so the text is that of this run alone.
    text = ZaDavudTest::ReadTextFile(log);
    // More memory cannot hurt a run that already succeeds, so the larger limits are left out. If
    // none succeeds, all 13 limits from 540000 to 660000 kB are tried.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      break; // it had enough
    }
    EXPECT_FALSE(ZaDavudTest::Contains(text, "cannot read the monitoring file")) << at << text;
    EXPECT_FALSE(ZaDavudTest::Contains(text, "*** Break ***")) << at << text;
    // Memory may run out in the step itself or while ROOT starts, and each has its own message.
    // The second must name the limit that was set, such as 540000 kB in the first pass.
    EXPECT_TRUE(ZaDavudTest::Contains(text, "zadavud quality: out of memory while ") ||
                ZaDavudTest::Contains(text, "out of memory? the address space is limited to " +
                                                std::to_string(limitKb) + " kB"))
        << at << text;
  }
}

} // namespace
