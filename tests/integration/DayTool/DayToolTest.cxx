// `zadavud day` and `zadavud reprocess` (local engine) as a user runs them, on
// simulated days under a scratch storage prefix.
#include "Production/DaySteps.h"
#include "Production/DaySummary.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

using namespace Production;
namespace fs = std::filesystem;

class DayTool : public ::testing::Test {
protected:
  ZaDavudTest::ProgramResult Zadavud(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZADAVUD_TOOL);
    return ZaDavudTest::RunProgram(arguments, fPrefix.Path());
  }

  DayReport Summary(const Day& day) {
    DayReport report;
    std::string error;
    const std::string path = fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days/" +
                             std::to_string(day.year) + "/" + FormatDay(day).substr(5, 2) + "/" +
                             FormatDay(day).substr(8, 2) + "/day.json";
    EXPECT_TRUE(ReadDayReport(path, report, error)) << error;
    return report;
  }

  static std::map<std::string, StepReport> ByName(const DayReport& report) {
    std::map<std::string, StepReport> steps;
    for (const StepReport& step : report.steps) {
      steps[step.name] = step;
    }
    return steps;
  }

  // Removes the raw SD files of a simulated day, so its SD merge fails.
  void RemoveRawSdFiles(const char* day) {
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
  ASSERT_EQ(report.steps.size(), DaySteps().size() + 1);
  EXPECT_EQ(report.steps.front().name, "simulate");
  for (const StepReport& step : report.steps) {
    EXPECT_EQ(step.state, StepState::Done) << step.name << ": " << step.error;
    EXPECT_EQ(step.exitStatus, 0) << step.name;
    EXPECT_FALSE(step.products.empty()) << step.name;
    for (const std::string& product : step.products) {
      EXPECT_TRUE(fs::is_regular_file(product)) << product;
      EXPECT_EQ(product.rfind(fPrefix.Path(), 0), 0u) << product;
    }
    EXPECT_TRUE(fs::is_regular_file(step.log)) << step.log;
  }
  const auto steps = ByName(report);
  ASSERT_FALSE(steps.at("sd-merge").counts.empty());
  EXPECT_GT(steps.at("sd-merge").counts.back().second, 0);

  const fs::file_time_type merged = fs::last_write_time(steps.at("sd-merge").products.front());
  const auto again = Zadavud({"day", "--date", "2004-06-02"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  for (const StepReport& step : Summary({2004, 6, 2}).steps) {
    EXPECT_EQ(step.state, StepState::Skipped) << step.name;
  }
  EXPECT_EQ(fs::last_write_time(steps.at("sd-merge").products.front()), merged);
}

TEST_F(DayTool, AFailingStepStopsOnlyTheStepsThatNeedIt) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-05", "--out", fPrefix.Path()}).status, 0);
  RemoveRawSdFiles("2004_06_05");
  RemoveRawSdFiles("2004_06_06");
  const auto result = Zadavud({"day", "--date", "2004-06-05"});
  EXPECT_EQ(result.status, 1) << result.out;
  const DayReport report = Summary({2004, 6, 5});
  EXPECT_EQ(report.state, DayState::Failed);
  const auto steps = ByName(report);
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
  EXPECT_EQ(report.Errors().size(), 5u);
  EXPECT_TRUE(ZaDavudTest::Contains(result.out, "md-merge   blocked"));
}

TEST_F(DayTool, SelectedStepsNeedTheProductsOfTheOthers) {
  ASSERT_EQ(Zadavud({"simulate", "--date", "2004-06-07", "--out", fPrefix.Path()}).status, 0);
  const auto blocked = Zadavud({"day", "--date", "2004-06-07", "--steps", "md-merge"});
  EXPECT_EQ(blocked.status, 1);
  auto steps = ByName(Summary({2004, 6, 7}));
  EXPECT_EQ(steps.at("tank-life").state, StepState::NotSelected);
  EXPECT_EQ(steps.at("md-merge").state, StepState::Blocked);
  EXPECT_TRUE(ZaDavudTest::Contains(steps.at("md-merge").error, "sd-merge"));

  ASSERT_EQ(Zadavud({"day", "--date", "2004-06-07", "--steps", "sd-merge"}).status, 0);
  ASSERT_EQ(Zadavud({"day", "--date", "2004-06-07", "--steps", "md-merge"}).status, 0);
  steps = ByName(Summary({2004, 6, 7}));
  EXPECT_EQ(steps.at("md-merge").state, StepState::Done);
  EXPECT_EQ(steps.at("sd-merge").state, StepState::NotSelected);
}

TEST_F(DayTool, UsageErrors) {
  EXPECT_NE(Zadavud({"day", "--date", "2004-02-30"}).status, 0);
  EXPECT_NE(Zadavud({"day", "--date", "2004-06-02", "--steps", "nonsense"}).status, 0);
  const auto unprefixed = ZaDavudTest::RunProgram({ZADAVUD_TOOL, "day", "--date", "2004-06-02",
                                                   "--simulate"});
  EXPECT_EQ(unprefixed.status, 2) << "never simulates into the real storage tree";
  EXPECT_NE(Zadavud({"reprocess", "--from", "2004-06-03", "--to", "2004-06-02"}).status, 0);
}

TEST_F(DayTool, ReprocessRunsEveryDayDespiteABadOneAndResumes) {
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
  fs::remove_all(blocked);
  ZaDavudTest::WriteTextFile(blocked, "in the way\n");
  const auto first = Zadavud(with({"reprocess", "--jobs", "3"}));
  EXPECT_EQ(first.status, 1) << first.out << first.err;
  EXPECT_TRUE(ZaDavudTest::Contains(first.out, "3 days, 2 done, 1 failed")) << first.out;
  EXPECT_TRUE(ZaDavudTest::Contains(first.out, "2004-06-11 failed\n    cannot open the log"))
      << first.out;
  EXPECT_EQ(Summary({2004, 6, 10}).state, DayState::Done);
  EXPECT_EQ(Summary({2004, 6, 12}).state, DayState::Done);

  const auto status = Zadavud(with({"reprocess", "--status"}));
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(
      ZaDavudTest::Contains(status.out, "3 days, 2 done, 0 running, 0 failed, 1 not started"))
      << status.out;

  // Once the way is clear, running again does only what is missing.
  fs::remove(blocked);
  const auto again = Zadavud(with({"reprocess", "--jobs", "2"}));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(ByName(Summary({2004, 6, 10})).at("sd-merge").state, StepState::Skipped);
  EXPECT_EQ(ByName(Summary({2004, 6, 11})).at("sd-merge").state, StepState::Done);
  EXPECT_EQ(Zadavud(with({"reprocess", "--status"})).status, 0);
}

} // namespace
