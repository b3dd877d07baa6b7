// The pieces of the reprocessing: day arithmetic, the day directories, the summary's
// JSON round trip, step lists, the child processes of the day runner (forked or
// executed), the day runner over steps that do nothing and the Slurm job-array script.
#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Production/DaySteps.h"
#include "Production/DaySummary.h"
#include "Production/Reprocess.h"
#include "Production/Slurm.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Production;
using ZaDavudTest::Contains;

// Each case adds offset to from and compares the formatted text, so a wrong result prints as a
// date. 2004 is a leap year: 28 February plus 1 is the 29th and plus 2 is 1 March, while in 2003
// plus 1 already gives 1 March. From 2 June 2004, 365 days lead to 2 June 2005 exactly, because
// the leap day lies before the start.
TEST(ProductionDays, AddDaysCrossesMonthsYearsAndLeapDays) {
  struct Case {
    Day from;
    int offset;
    const char* expected;
  };
  const Case cases[] = {{{2004, 2, 28}, 1, "2004-02-29"}, {{2004, 2, 28}, 2, "2004-03-01"},
                        {{2003, 2, 28}, 1, "2003-03-01"}, {{2004, 12, 31}, 1, "2005-01-01"},
                        {{2005, 1, 1}, -1, "2004-12-31"}, {{2004, 6, 2}, 0, "2004-06-02"},
                        {{2004, 6, 2}, 365, "2005-06-02"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDay(AddDays(c.from, c.offset)), c.expected)
        << FormatDay(c.from) << " + " << c.offset;
  }
}

TEST(ProductionDays, DaysBetweenIncludesBothEnds) {
  // 30 and 31 December, 1 and 2 January: four days, with the year changing in the middle.
  const std::vector<Day> days = DaysBetween({2004, 12, 30}, {2005, 1, 2});
  // This has to stop the test on failure, because front() and back() of an empty vector are
  // undefined.
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(FormatDay(days.front()), "2004-12-30");
  EXPECT_EQ(FormatDay(days.back()), "2005-01-02");
  EXPECT_EQ(DaysBetween({2004, 6, 2}, {2004, 6, 2}).size(), 1u);
  // A range whose end lies before its start is an empty list, not an error and not a backward
  // walk; a range of one day gives that one day.
  EXPECT_TRUE(DaysBetween({2004, 6, 3}, {2004, 6, 2}).empty());
  Day parsed;
  // The parser checks the calendar and not just the shape of the text: 30 February is refused, 29
  // February is accepted because 2004 is a leap year.
  EXPECT_FALSE(ParseDay("2004-02-30", parsed));
  EXPECT_TRUE(ParseDay("2004-02-29", parsed));
}

// CheckDay returns the reason for a refusal and an empty string for an accepted day. Both limits
// are inclusive, so each is tested together with its neighbour just outside. The two messages
// differ on purpose: a real date out of range names the range, while text that is no date, or
// lacks the two-digit month and day as in 2004-6-2, names the expected form.
TEST(ProductionDays, OnlyTheSupportedDaysAreAccepted) {
  struct Case {
    const char* text;
    const char* refusal; // "" = accepted
  };
  const Case cases[] = {{"1980-01-07", ""},
                        {"2105-12-31", ""},
                        {"1980-01-06", "1980-01-06 is outside 1980-01-07 to 2105-12-31"},
                        {"2106-01-01", "2106-01-01 is outside 1980-01-07 to 2105-12-31"},
                        {"1730-05-01", "1730-05-01 is outside 1980-01-07 to 2105-12-31"},
                        {"2004-02-30", "not a calendar date YYYY-MM-DD: 2004-02-30"},
                        {"2004-6-2", "not a calendar date YYYY-MM-DD: 2004-6-2"}};
  for (const Case& c : cases) {
    Day day;
    EXPECT_EQ(CheckDay(c.text, day), c.refusal) << c.text;
  }
}

TEST(ProductionDays, DayDirectoriesFollowTheStorageFlagsUnderThePrefix) {
  // The prefix has to exist before the layout is read with FromEnvironment, as the expected paths
  // all lie under it.
  ZaDavudTest::ScopedStoragePrefix prefix;
  const Day day{2004, 6, 2};
  // The flags change only the root of the path: none gives /Raid/backup/testprod, the first
  // /Raid/data and the second /sps/zelmar. The part from Prod/v2r0/Days down to the day is the
  // same for the three.
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(day, {}),
            prefix.Under("/Raid/backup/testprod/Prod/v2r0/Days/2004/06/02/day.json"));
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().DayDirectory(day, {true, false}),
            prefix.Under("/Raid/data/Prod/v2r0/Days/2004/06/02"));
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().DayDirectory(day, {false, true}),
            prefix.Under("/sps/zelmar/Prod/v2r0/Days/2004/06/02"));
}

// A report made to be hard to write as JSON. Its four steps have four different states, and some
// fields are left at their defaults, so that a reader has to cope with steps that have no command,
// products or counts.
DayReport SampleReport() {
  DayReport report;
  report.day = {2004, 6, 2};
  report.state = DayState::Failed;
  report.directory = "/x/Days/2004/06/02";
  // The quotes must be escaped in the JSON, or the string would end after the first word.
  report.host = "node\"1\"";
  report.pid = 4242;
  report.slurmJob = "12_3";
  report.started = "2024-01-01T00:00:00Z";
  report.seconds = 2.5;
  report.maxRssKb = 204800;
  StepReport merged;
  merged.name = "sd-merge";
  merged.state = StepState::Done;
  merged.exitStatus = 0;
  merged.seconds = 0.75;
  merged.maxRssKb = 281234;
  // The last argument holds a space and a backslash. It must come back as one argument with one
  // backslash, neither split nor doubled.
  merged.command = {"sd-merge", "--date", "2004-06-02", "a b\\c.root"};
  merged.products = {"/x/sdm_2004_06_02_12h00.root"};
  merged.counts = {{"events written", 4786}};
  StepReport extra;
  extra.name = "extra";
  extra.state = StepState::Failed;
  extra.exitStatus = 1;
  // A tab, quotes and a final newline: characters that JSON does not allow bare inside a string.
  extra.error = "exit status 1: line\twith \"quotes\"\n";
  StepReport md;
  md.name = "md-merge";
  md.state = StepState::Blocked;
  md.error = "needs extra, which failed";
  StepReport quality;
  quality.name = "quality";
  quality.state = StepState::NotSelected;
  report.steps = {merged, extra, md, quality};
  return report;
}

TEST(DaySummary, JsonRoundTripKeepsEveryField) {
  const DayReport report = SampleReport();
  DayReport back;
  std::string error;
  // The report goes to text and back into a fresh object, so the values compared below can only
  // come from the text.
  ASSERT_TRUE(DayReportFromJson(DayReportToJson(report), back, error)) << error;
  EXPECT_EQ(FormatDay(back.day), "2004-06-02");
  EXPECT_EQ(back.state, DayState::Failed);
  EXPECT_EQ(back.host, report.host);
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.slurmJob, "12_3");
  EXPECT_DOUBLE_EQ(back.seconds, 2.5);
  EXPECT_EQ(back.maxRssKb, 204800);
  ASSERT_EQ(back.steps.size(), 4u);
  EXPECT_EQ(back.steps[0].maxRssKb, 281234);
  // SampleReport sets no memory figure for the second step, so it must not inherit the 281234 of
  // the step before it.
  EXPECT_EQ(back.steps[1].maxRssKb, 0) << "a step without a figure";
  EXPECT_EQ(back.steps[0].command, report.steps[0].command);
  EXPECT_EQ(back.steps[0].products, report.steps[0].products);
  ASSERT_EQ(back.steps[0].counts.size(), 1u);
  EXPECT_EQ(back.steps[0].counts[0].second, 4786);
  EXPECT_EQ(back.steps[1].error, report.steps[1].error);
  EXPECT_EQ(back.steps[2].state, StepState::Blocked);
  EXPECT_EQ(back.steps[3].state, StepState::NotSelected);
  // Errors() gives one "name: error" entry for each step with an error text, in step order. The
  // finished step and the one that was not selected have none, so four steps give two entries.
  EXPECT_EQ(back.Errors(), (std::vector<std::string>{"extra: " + report.steps[1].error,
                                                     "md-merge: needs extra, which failed"}));
}

TEST(DaySummary, WrittenAtomicallyAndReadBack) {
  ZaDavudTest::ScratchDirectory scratch;
  // The writer is expected to make the missing directories a and b itself; the test does not
  // create them.
  const std::string path = scratch.Path() + "/a/b/day.json";
  std::string error;
  DayReport report = SampleReport();
  ASSERT_TRUE(WriteDayReport(report, path, error)) << error;
  // Only the state changes between the two writes, so reading Done back proves that the second
  // write took the place of the first.
  report.state = DayState::Done;
  ASSERT_TRUE(WriteDayReport(report, path, error)) << error; // replaces the earlier one
  DayReport back;
  ASSERT_TRUE(ReadDayReport(path, back, error)) << error;
  EXPECT_EQ(back.state, DayState::Done);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.Path() + "/a/b")) {
    // The bool adds 0 or 1, so this counts regular files. A temporary file left by either write
    // would make the total at least 2.
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 1u) << "no temporary file left beside the summary";
}

TEST(DaySummary, RefusesMissingAndMalformedSummaries) {
  ZaDavudTest::ScratchDirectory scratch;
  DayReport report;
  std::string error;
  EXPECT_FALSE(ReadDayReport(scratch.Path() + "/none.json", report, error));
  // In order: empty text, an object cut short, a list in place of an object, a missing status,
  // month 13, an unknown day status, an unknown step status, and text after a complete object. The
  // last one matters because a parser that stops at the closing brace would accept it.
  const char* const texts[] = {"",
                               "{",
                               "[1, 2]",
                               "{\"date\": \"2004-06-02\"}",
                               "{\"date\": \"2004-13-02\", \"status\": \"done\"}",
                               "{\"date\": \"2004-06-02\", \"status\": \"finished\"}",
                               ("{\"date\": \"2004-06-02\", \"status\": \"done\", \"steps\": "
                                "[{\"name\": \"x\", \"status\": \"odd\"}]}"),
                               "{\"date\": \"2004-06-02\", \"status\": \"done\"} trailing"};
  for (const char* text : texts) {
    EXPECT_FALSE(DayReportFromJson(text, report, error)) << text;
  }
}

// Every number of a day summary is range-checked before it is converted: out of range,
// a fraction or of another kind, the summary cannot be read (and says which field).
TEST(DaySummary, NumbersThatAreNotWholeOrOutOfRangeAreRefused) {
  // top and step are pieces of JSON put into an otherwise valid day with one step named x. Only
  // the number under test can therefore be the cause of a refusal.
  struct Case {
    const char* top;  // members of the day
    const char* step; // members of its one step
    bool read;
    // Text that the error must contain; it is not looked at when the summary is readable.
    const char* named;
  };
  // The limits are tested from both sides: pid 2147483647, the largest signed 32-bit value, is
  // read and 2147483648 is not; exit_status is read at -1 and 255 and refused at -2 and 256.
  // Counts may be negative but must be whole numbers. 1e19 does not fit a signed 64-bit integer,
  // whose largest value is about 9.2e18. The last two cases already fail in the parser, so their
  // error names no field.
  const Case cases[] = {
      {"\"pid\": 2147483647", "\"exit_status\": -1", true, ""},
      {"\"pid\": 0, \"seconds\": 0, \"max_rss_kb\": 0", "\"exit_status\": 255", true, ""},
      {"", "\"counts\": {\"events\": -2}", true, ""},
      {"\"pid\": 1e300", "", false, "pid is 1e+300"},
      {"\"pid\": 2147483648", "", false, "pid is 2147483648"},
      {"\"pid\": -5", "", false, "pid is -5"},
      {"\"pid\": 12.5", "", false, "pid is 12.5"},
      {"\"pid\": \"12\"", "", false, "pid is \"12\""},
      {"\"max_rss_kb\": 1e300", "", false, "max_rss_kb is 1e+300"},
      {"\"max_rss_kb\": -1", "", false, "max_rss_kb is -1"},
      {"\"seconds\": -1", "", false, "seconds is -1"},
      {"\"seconds\": \"soon\"", "", false, "seconds is \"soon\""},
      {"", "\"exit_status\": 1e10", false, "step x: exit_status is 10000000000"},
      {"", "\"exit_status\": 256", false, "step x: exit_status is 256"},
      {"", "\"exit_status\": -2", false, "step x: exit_status is -2"},
      {"", "\"max_rss_kb\": 1e19", false, "step x: max_rss_kb"},
      {"", "\"seconds\": -0.5", false, "step x: seconds is -0.5"},
      {"", "\"counts\": {\"events\": 1e300}", false, "step x: count \"events\" is 1e+300"},
      {"", "\"counts\": {\"events\": 2.5}", false, "step x: count \"events\" is 2.5"},
      {"", "\"counts\": {\"events\": null}", false, "step x: count \"events\" is null"},
      {"", "\"counts\": {\"events\": \"7\"}", false, "step x: count \"events\""},
      {"\"pid\": nan", "", false, "malformed JSON"},
      {"\"seconds\": 1e400", "", false, "malformed JSON"},
  };
  for (const Case& c : cases) {
    // The separating comma is added only before a piece that is not empty, since a doubled comma
    // would itself be malformed. With top set to "pid": -5 and no step piece, the text is {"date":
    // "2004-06-02", "status": "done", "pid": -5, "steps": [{"name": "x", "status": "done"}]}.
    const std::string text = std::string("{\"date\": \"2004-06-02\", \"status\": \"done\"") +
                             (*c.top ? ", " : "") + c.top +
                             ", \"steps\": [{\"name\": \"x\", \"status\": \"done\"" +
                             (*c.step ? ", " : "") + c.step + "}]}";
    DayReport report;
    std::string error;
    EXPECT_EQ(DayReportFromJson(text, report, error), c.read) << text << ": " << error;
    if (!c.read) {
      EXPECT_TRUE(Contains(error, c.named)) << text << ": " << error;
    }
  }
}

// The runner records its pid with the "running" state; a running day without one is
// damaged (it would read "running" for ever), while a finished day needs none.
TEST(DaySummary, ARunningDayNeedsThePidOfItsRunner) {
  // With "running" the pid must be present and above zero. With "done" or "failed" it may be 0 or
  // absent.
  const std::pair<const char*, bool> cases[] = {
      {"{\"date\": \"2004-06-02\", \"status\": \"running\", \"pid\": 4242}", true},
      {"{\"date\": \"2004-06-02\", \"status\": \"running\", \"pid\": 0}", false},
      {"{\"date\": \"2004-06-02\", \"status\": \"running\"}", false},
      {"{\"date\": \"2004-06-02\", \"status\": \"running\", \"pid\": -5}", false},
      {"{\"date\": \"2004-06-02\", \"status\": \"done\", \"pid\": 0}", true},
      {"{\"date\": \"2004-06-02\", \"status\": \"failed\"}", true}};
  for (const auto& [text, read] : cases) {
    DayReport report;
    std::string error;
    EXPECT_EQ(DayReportFromJson(text, report, error), read) << text << ": " << error;
  }
  // As --status and the pages read it: not "running", but a summary that cannot be read.
  ZaDavudTest::ScopedStoragePrefix prefix;
  const Day day{2004, 6, 2};
  const std::string path = ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(day, {});
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ZaDavudTest::WriteTextFile(path,
                             "{\"date\": \"2004-06-02\", \"status\": \"running\", \"pid\": -5}\n");
  // First and last day are the same, so exactly one status comes back. The damaged file does not
  // make the call fail; the problem is carried in that day's error, which names both the file and
  // the field.
  const std::vector<DayStatus> statuses = ReadDayStatuses(day, day, {});
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_NE(statuses[0].progress, DayProgress::Running);
  EXPECT_TRUE(Contains(statuses[0].error, path)) << statuses[0].error;
  EXPECT_TRUE(Contains(statuses[0].error, "pid is -5")) << statuses[0].error;
}

// The runner can go through the table from front to back only if each need stands before the step
// that has it. seen holds the names passed so far.
TEST(DayStepTable, StepsComeInDependencyOrderAndNeedKnownSteps) {
  std::vector<std::string> seen;
  for (const DayStep& step : DaySteps()) {
    for (const std::string& need : step.needs) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), need), seen.end())
          << step.name << " needs " << need << ", which is not an earlier step";
    }
    // Added only after the step's own needs are checked, so a step that needs itself fails too, as
    // would any cycle of needs.
    seen.push_back(step.name);
  }
  for (const char* name : {"tank-life", "quality", "sd-merge", "extra", "md-merge"}) {
    // Other tests here dereference the result of FindDayStep without a check, for tank-life and
    // md-merge, so these names have to stay in the table.
    EXPECT_NE(FindDayStep(name), nullptr) << name;
  }
}

TEST(DayStepTable, StepListsAreChecked) {
  std::vector<std::string> names;
  std::string error;
  // An empty item between two commas is skipped. A list made of nothing but empty items is refused
  // below.
  ASSERT_TRUE(ParseStepList("tank-life,,sd-merge", names, error)) << error;
  EXPECT_EQ(names, (std::vector<std::string>{"tank-life", "sd-merge"}));
  EXPECT_FALSE(ParseStepList("tank-life,nonsense", names, error));
  EXPECT_TRUE(ZaDavudTest::Contains(error, "nonsense"));
  EXPECT_FALSE(ParseStepList(",", names, error));
  // After two refused lists names still holds the result of the first, accepted one, so a caller
  // keeps its earlier selection when parsing fails.
  EXPECT_EQ(names, (std::vector<std::string>{"tank-life", "sd-merge"})) << "left untouched";
}

TEST(DayStepTable, ProductsOfRelativeOutputsLieInTheDayDirectory) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  // The third member is the day directory; the expected products below are built from it, so
  // context and layout must be for the same day.
  DayContext context{
      {2004, 6, 2}, {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory({2004, 6, 2}, {})};
  // The paths are compared as text, so the doubled slash after Prod is part of the expectation,
  // even though the file system treats it as a single one.
  EXPECT_EQ(MergedSdPath(context),
            context.directory + "/backup/testprod/Prod//2004/06/sdm_2004_06_02_12h00.root");
  EXPECT_EQ(FindDayStep("md-merge")->products(context).front(),
            context.directory + "/2004/06/mdm_2004_06_02_12h00.root");
  for (const DayStep& step : DaySteps()) {
    for (const std::string& product : step.products(context)) {
      // rfind with position 0 can match only at the very start, so this asks whether the product's
      // path begins with the prefix.
      EXPECT_EQ(product.rfind(prefix.Path(), 0), 0u) << step.name << ": " << product;
    }
  }
}

TEST(DayStepTable, EveryProductOfAStepIsListed) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  DayContext context{
      {2004, 6, 2}, {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory({2004, 6, 2}, {})};
  // The order within each list counts, because vectors are compared and other tests take front()
  // and back() as particular files of a set.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"tank-life", {"TankLife_2004_06_02.root", "TankLife120_2004_06_02.root"}},
      {"quality", {"qcn_2004_06_02.dat", "raining_2004_06_02.dat"}},
      {"sd-merge", {"sdm_2004_06_02_12h00.root"}},
      {"extra", {"sdx_2004_06_02_12h00.root"}},
      {"md-merge", {"mdm_2004_06_02_12h00.root", "mdm_2004_06_02_12h00_mismatch.txt"}},
      {"hybrid", {"hybrid_2004_06_02.root"}},
      {"rd-merge",
       {"rdm_2004_06_02_12h00.root", "rdm_2004_06_02_12h00_rdts.txt",
        "rdm_2004_06_02_12h00_sdts.txt", "rdm_2004_06_02_12h00_notmatched.txt",
        "rdm_2004_06_02_12h00_matched.txt"}}};
  for (const DayStep& step : DaySteps()) {
    std::vector<std::string> names;
    for (const std::string& product : step.products(context)) {
      names.push_back(std::filesystem::path(product).filename().string());
    }
    // Looking a name up with at() throws for a step that is not in the map, so a step added to the
    // table fails here until its products are listed above.
    EXPECT_EQ(names, expected.at(step.name)) << step.name;
  }
}

// A forked child is set up as an executed one: its streams go to the log, it runs in
// the working directory, and its status (or signal) is what the caller waits for.
TEST(ChildProcess, AForkedChildRunsItsBodyInTheWorkingDirectoryIntoTheLog) {
  struct Case {
    const char* what;
    std::function<int()> body;
    // The exit status, or 128 plus the signal number for a child ended by a signal: SIGABRT is 6
    // on Linux, which gives 134.
    int status;
    std::vector<std::string> logged;
  };
  // The first case writes by four routes. The printf text has no newline and is not flushed, so it
  // reaches the log only if the child flushes its C streams after the body returns. The exception
  // case expects the runtime's own message and abort, not a status made up by the helper.
  const Case cases[] = {{"both streams, C and C++, and the working directory",
                         [] {
                           std::cout << "to std::cout\n";
                           std::cerr << "to std::cerr\n";
                           std::printf("to stdout, unflushed");
                           std::fprintf(stderr, "to stderr in ");
                           // Zero-filled and passed as one byte shorter, so the text is terminated
                           // in any case.
                           char here[4096] = {};
                           std::fprintf(stderr, "%s\n", ::getcwd(here, sizeof here - 1));
                           return 0;
                         },
                         0,
                         {"to std::cout", "to std::cerr", "to stdout, unflushed", "to stderr in "}},
                        {"its own status", [] { return 3; }, 3, {}},
                        {"ended by a signal", [] { return ::raise(SIGUSR1); }, 128 + SIGUSR1, {}},
                        {"an escaping exception ends it as it ends a program",
                         []() -> int { throw std::runtime_error("lost in the step"); },
                         128 + SIGABRT,
                         {"terminate called", "lost in the step"}}};
  for (const Case& c : cases) {
    ZaDavudTest::ScratchDirectory directory;
    const std::string log = directory.Path() + "/step.log";
    std::string error;
    ZaDavudTest::CapturedOutput caller;
    // A fork copies the unflushed buffer into the child. If the child wrote out its copy, the text
    // would appear in the log or a second time in the caller's output; the checks after the wait
    // exclude both.
    std::printf("the caller's, written once;"); // buffered when the child is forked
    // The program name and its arguments stay empty because the body does the work; only the
    // working directory and the log are filled in.
    const pid_t pid = StartForkedChild({"", {}, directory.Path(), log}, c.body, error);
    ASSERT_GT(pid, 0) << c.what << ": " << error;
    // The log is read only after this wait, when the child can write nothing more to it.
    EXPECT_EQ(WaitChild(pid), c.status) << c.what;
    EXPECT_EQ(caller.Stdout(), "the caller's, written once;") << c.what;
    const std::string text = ZaDavudTest::ReadTextFile(log);
    EXPECT_FALSE(ZaDavudTest::Contains(text, "the caller's")) << c.what << ": " << text;
    for (const std::string& expected : c.logged) {
      EXPECT_TRUE(ZaDavudTest::Contains(text, expected)) << c.what << ": " << text;
    }
    if (c.status == 0) {
      // getcwd returns a path with symbolic links resolved, so the scratch path must be made
      // canonical before the two are compared. Only the first case, with status 0, prints its
      // directory.
      EXPECT_TRUE(ZaDavudTest::Contains(
          text, "to stderr in " + std::filesystem::canonical(directory.Path()).string()))
          << text;
    }
  }
  std::string error;
  // A log that cannot be opened is reported by -1 and an error naming its path, without an
  // exception.
  EXPECT_EQ(StartForkedChild(
                {"", {}, "", "/nonexistent/dir/step.log"}, [] { return 0; }, error),
            -1);
  EXPECT_TRUE(ZaDavudTest::Contains(error, "/nonexistent/dir/step.log")) << error;
}

// A step must not outlive a killed runner, whichever way it was started.
TEST(ChildProcess, AChildToldToDieWithItsParentDoesSo) {
  for (const bool forked : {true, false}) {
    // The pipe shows when the step ends. The step inherits the write end, the runner exits at once
    // and the test closes its own copy, so the step is the last holder and the read end reports
    // end of file when it is gone.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t runner = ::fork();
    // The runner branch always leaves through _exit, so the forked copy never goes on into the
    // rest of the test and runs no exit handlers. Its status tells the test whether the step could
    // be started.
    if (runner == 0) {
      // The step holds the pipe's write end open for as long as it runs.
      ChildRequest request{"sleep", {"30"}, "", ""};
      // Without this the step would sleep on for its 30 seconds after the runner is gone.
      request.dieWithParent = true;
      std::string error;
      const pid_t step = forked ? StartForkedChild(
                                      request,
                                      [] {
                                        ::sleep(30);
                                        return 0;
                                      },
                                      error)
                                : StartChild(request, error);
      ::_exit(step > 0 ? 0 : 1);
    }
    ::close(pipeFds[1]);
    ASSERT_GT(runner, 0);
    EXPECT_EQ(WaitChild(runner), 0) << (forked ? "forked" : "executed");
    pollfd end{pipeFds[0], POLLIN, 0};
    // poll also returns 1 when the other end hangs up, and 0 when the time is over. The wait is 10
    // seconds and the step sleeps for 30, so an end seen here cannot be the step finishing by
    // itself.
    ASSERT_EQ(::poll(&end, 1, 10000), 1) << (forked ? "forked" : "executed") << ": still runs";
    char byte = 0;
    // No one writes to the pipe, so a result of 0, end of file, is the one good answer.
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 0) << "the pipe ends with the step";
    ::close(pipeFds[0]);
  }
}

// The day runner with a step program that does nothing (/bin/true), to see what it
// makes of the products that are there.
class DayRunnerTest : public ::testing::Test {
protected:
  // /bin/true ignores its arguments, exits with 0 and creates no file. The products found after a
  // step are therefore exactly those that the test put there.
  DayRequest Request(const std::vector<std::string>& steps) const {
    DayRequest request;
    request.day = kDay;
    request.steps = steps;
    request.executable = "/bin/true";
    return request;
  }

  static std::string HostName() {
    // One byte more than gethostname is told of, so a name that is cut off still ends in a zero.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
  }

  const Day kDay{2004, 6, 2};
  // gtest builds a new fixture object for each test, so each test has a prefix object of its own,
  // in place before its body asks for the first path.
  ZaDavudTest::ScopedStoragePrefix fPrefix;
};

TEST_F(DayRunnerTest, AnIncompleteProductSetIsRunAgainAndFailsWhenItStaysIncomplete) {
  const DayContext context{
      kDay, {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, {})};
  const std::vector<std::string> products = FindDayStep("tank-life")->products(context);
  // Only the first of the two tank-life files exists. The set counts as incomplete, so the step is
  // run instead of skipped, and /bin/true leaves the second one missing.
  ZaDavudTest::WriteTextFile(products.front(), "the first of the two\n");
  const DayReport report = RunDay(Request({"tank-life"}));
  ASSERT_EQ(report.steps.front().name, "tank-life");
  const StepReport& step = report.steps.front();
  EXPECT_EQ(step.state, StepState::Failed) << "not skipped, not done";
  // A step that was not started has exit status -1, so 0 proves that the program did run.
  EXPECT_EQ(step.exitStatus, 0) << "it was run again";
  EXPECT_TRUE(ZaDavudTest::Contains(step.error, "still incomplete, missing " + products.back()))
      << step.error;
  // The message must list what is missing only, not the whole set.
  EXPECT_FALSE(ZaDavudTest::Contains(step.error, products.front())) << step.error;
  EXPECT_EQ(report.state, DayState::Failed);

  // A step that can replace its whole set is told to.
  const std::vector<std::string> md = FindDayStep("md-merge")->products(context);
  ZaDavudTest::WriteTextFile(md.front(), "merged, report missing\n");
  // md-merge needs this file. Without it the step would be blocked before a command is made, and
  // there would be no --overwrite to look for.
  ZaDavudTest::WriteTextFile(MergedSdPath(context), "the merged SD file it needs\n");
  const DayReport again = RunDay(Request({"md-merge"}));
  for (const StepReport& s : again.steps) {
    if (s.name == "md-merge") {
      ASSERT_FALSE(s.command.empty()) << StepStateName(s.state) << ": " << s.error;
      EXPECT_NE(std::find(s.command.begin(), s.command.end(), "--overwrite"), s.command.end());
    }
  }
}

// With a launcher, a step is a fork of the runner that runs the step's command through
// it (the runner's own state untouched); the simulation is always the program's.
TEST_F(DayRunnerTest, StepsRunThroughTheLauncherInAForkButTheSimulationIsExecuted) {
  // Both counters are captured by reference, but a forked process increments its own copy of the
  // memory. launched therefore stays 0 here, while the warm-up runs in the runner itself and is
  // seen as 1.
  int launched = 0;
  int warmed = 0;
  // The links in /proc/self/fd show resolved paths, so the lock's path is resolved as well. The
  // weak form is needed because the lock file does not exist yet.
  const std::string lockPath = std::filesystem::weakly_canonical(
                                   ZaDavud::StorageLayout::FromEnvironment().DayLockFile(kDay, {}))
                                   .string();
  DayRequest request = Request({"tank-life", "sd-merge"});
  request.simulate = true; // by /bin/true: it makes nothing and fails
  request.warmUp = [&warmed] { ++warmed; };
  request.launcher = [&launched, &lockPath](const std::vector<std::string>& command) {
    ++launched;
    // The step looks through its own open descriptors for the day's lock. A step that inherited it
    // could keep the day locked after the runner has ended. What it prints goes to its log, which
    // is searched for "lock" further down.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      // With the error code, a descriptor whose link cannot be read gives an empty path instead of
      // an exception that would end the step.
      if (std::filesystem::read_symlink(fd.path(), ec).string() == lockPath) {
        std::cout << "holds the day's lock" << std::endl;
      }
    }
    char here[4096] = {};
    std::cout << "launched " << command.front() << " in " << ::getcwd(here, sizeof here - 1)
              << std::endl;
    // One step ends with a status and the other by a signal, to compare the two error texts. The
    // line above has to be flushed before this, as SIGKILL leaves no chance to write out buffers.
    return command.front() == "tank-life" ? 5 : ::raise(SIGKILL);
  };
  const DayReport report = RunDay(request);
  EXPECT_EQ(launched, 0) << "the launcher ran in the steps' processes only";
  EXPECT_EQ(warmed, 1) << "once, before the first forked step";
  std::map<std::string, StepReport> steps;
  for (const StepReport& step : report.steps) {
    // Steps are looked up by name below because the report also holds steps that were not asked
    // for, such as quality.
    steps[step.name] = step;
  }
  EXPECT_EQ(steps["simulate"].exitStatus, 0) << "run by /bin/true, not by the launcher";
  EXPECT_FALSE(ZaDavudTest::Contains(ZaDavudTest::ReadTextFile(steps["simulate"].log), "launched"));
  const std::string directory =
      std::filesystem::canonical(ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, {}))
          .string();
  EXPECT_EQ(steps["tank-life"].exitStatus, 5);
  // For a plain failure the error is the status followed by the last line of the step's log, which
  // here also proves the working directory.
  EXPECT_EQ(steps["tank-life"].error, "exit status 5: launched tank-life in " + directory);
  EXPECT_EQ(steps["tank-life"].command.front(), "tank-life");
  EXPECT_EQ(steps["sd-merge"].exitStatus, 128 + SIGKILL);
  EXPECT_EQ(steps["sd-merge"].state, StepState::Failed);
  EXPECT_EQ(steps["sd-merge"].error, "exit status 137: killed by signal 9 (SIGKILL)")
      << "the signal, not the step's last line";
  EXPECT_EQ(steps["quality"].state, StepState::NotSelected);
  EXPECT_FALSE(ZaDavudTest::Contains(ZaDavudTest::ReadTextFile(steps["tank-life"].log), "lock"));

  // Nothing forked, nothing warmed.
  request = Request({"md-merge"}); // blocked: no merged SD file
  request.warmUp = [&warmed] { ++warmed; };
  request.launcher = [](const std::vector<std::string>&) { return 0; };
  EXPECT_EQ(RunDay(request).state, DayState::Failed);
  // Still 1 from the first run: the only selected step is blocked, so no fork takes place and the
  // warm-up is not called.
  EXPECT_EQ(warmed, 1);
}

TEST_F(DayRunnerTest, ASecondRunOfADayIsRefusedNamingTheHolder) {
  const std::string lockPath = ZaDavud::StorageLayout::FromEnvironment().DayLockFile(kDay, {});
  // The lock file holds the host and the pid of its holder, separated by a space; the refusal
  // below repeats both.
  ZaDavudTest::WriteTextFile(lockPath, HostName() + " " + std::to_string(::getpid()) + "\n");
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file, not to the process. RunDay opens the file anew and so
  // meets this lock, although it runs in the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const DayReport refused = RunDay(Request({"tank-life"}));
  EXPECT_TRUE(ZaDavudTest::Contains(refused.refusal, "2004-06-02 is being run by pid " +
                                                         std::to_string(::getpid()) + " on host " +
                                                         HostName()))
      << refused.refusal;
  EXPECT_FALSE(
      std::filesystem::exists(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {})))
      << "nothing written";
  EXPECT_TRUE(DayLockHeld(lockPath));
  ::close(fd);
  // Closing the only descriptor releases the lock. The file itself stays, so its mere existence
  // must not count as being held.
  EXPECT_FALSE(DayLockHeld(lockPath));

  const DayReport ran = RunDay(Request({"tank-life"}));
  EXPECT_TRUE(ran.refusal.empty()) << ran.refusal;
  DayReport written;
  std::string error;
  ASSERT_TRUE(ReadDayReport(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {}),
                            written, error))
      << error;
  // RunDay works in the calling process, so the pid it records is the test's own.
  EXPECT_EQ(written.pid, ::getpid());
  EXPECT_EQ(written.host, HostName());
  EXPECT_FALSE(DayLockHeld(lockPath)) << "released when the run ends";
}

// Something planted at the lock's name is neither followed nor truncated: the run
// stops naming the lock, and the file outside the day directory keeps its bytes.
TEST_F(DayRunnerTest, APlantedLockIsNotFollowedNorTruncated) {
  namespace fs = std::filesystem;
  ZaDavudTest::ScratchDirectory outside;
  const std::string target = outside.Path() + "/precious.txt";
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // The FIFO and directory cases need no victim and leave it unnamed.
    void (*plant)(const std::string& lock, const std::string& victim);
  };
  const Case cases[] = {
      {"symbolic link", [](const std::string& lock,
                           const std::string& victim) { fs::create_symlink(victim, lock); }},
      {"hard link", [](const std::string& lock,
                       const std::string& victim) { fs::create_hard_link(victim, lock); }},
      {"FIFO", [](const std::string& lock,
                  const std::string&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"directory",
       [](const std::string& lock, const std::string&) { fs::create_directory(lock); }},
  };
  const std::string lockPath = ZaDavud::StorageLayout::FromEnvironment().DayLockFile(kDay, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Creating a link, a FIFO or a directory does not make the parent directories, so they have to
    // be there before the planting.
    fs::create_directories(fs::path(lockPath).parent_path());
    ZaDavudTest::WriteTextFile(target, "not the day's\n");
    c.plant(lockPath, target);
    // symlink_status looks at the link itself. Comparing the type again after the run shows that
    // the planted object was not replaced by a regular file; for the hard link, a regular file
    // already, it is the check of the target's bytes that tells.
    const fs::file_type planted = fs::symlink_status(lockPath).type();
    // With the FIFO this also has to come back at all: a blocking open of one for reading or
    // writing alone waits until the other end is opened.
    const DayReport report = RunDay(Request({"tank-life"}));
    EXPECT_EQ(report.state, DayState::Failed);
    ASSERT_FALSE(report.steps.empty());
    EXPECT_TRUE(ZaDavudTest::Contains(report.steps.front().error, lockPath))
        << report.steps.front().error;
    EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "not the day's\n");
    EXPECT_EQ(fs::symlink_status(lockPath).type(), planted);
    EXPECT_FALSE(DayLockHeld(lockPath));
    // Removes the planted name only, not the file a link leads to, so the next case can plant its
    // own object there.
    fs::remove(lockPath);
  }
}

TEST_F(DayRunnerTest, ARunThatWaitsRunsOnceTheHolderIsDone) {
  const std::string lockPath = ZaDavud::StorageLayout::FromEnvironment().DayLockFile(kDay, {});
  ZaDavudTest::WriteTextFile(lockPath, "");
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  DayRequest request = Request({"tank-life"});
  request.wait = true;
  // Read by this thread while the other one may write it, hence atomic. The report is a plain
  // object and may be read only after the join.
  std::atomic<bool> finished{false};
  DayReport report;
  std::thread waiting([&] {
    report = RunDay(request);
    finished = true;
  });
  // Steps run by /bin/true end quickly, so a run that ignored the lock would have time to finish
  // and leave a summary.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(finished) << "it cannot end while the day is held";
  EXPECT_FALSE(
      std::filesystem::exists(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {})));
  ::close(fd);
  waiting.join();
  EXPECT_TRUE(report.refusal.empty()) << report.refusal;
  EXPECT_TRUE(
      std::filesystem::exists(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {})));
}

TEST_F(DayRunnerTest, ADayLeftRunningByAGoneRunnerIsTold) {
  // The child ends at once and is then waited for. The wait matters: until it is reaped, an ended
  // child still counts as an existing process when its pid is probed.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0); // a pid that no longer runs
  const std::string lockPath = ZaDavud::StorageLayout::FromEnvironment().DayLockFile(kDay, {});
  ZaDavudTest::WriteTextFile(lockPath, "");
  struct Case {
    const char* what;
    DayState state;
    std::string host;
    long pid;
    bool holdLock;
    bool gone;
  };
  // A runner is called gone only if the day is "running", a pid is recorded and the host is this
  // one, and then if the process has ended or the lock is free. The free lock settles the case of
  // a pid now used by another process. A pid on another host cannot be checked from here, so that
  // day is not called gone.
  const Case cases[] = {
      {"runner ended", DayState::Running, HostName(), child, false, true},
      {"pid runs, lock free (pid reused)", DayState::Running, HostName(), ::getpid(), false, true},
      {"pid runs and holds the lock", DayState::Running, HostName(), ::getpid(), true, false},
      {"another host", DayState::Running, HostName() + "-other", child, false, false},
      {"no pid recorded", DayState::Running, HostName(), 0, false, false},
      {"finished", DayState::Done, HostName(), child, false, false}};
  for (const Case& c : cases) {
    // Opened anew for the one case that needs the lock and closed after it, so that the next case
    // finds it free.
    const int fd = c.holdLock ? ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (c.holdLock) {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    DayReport report;
    report.state = c.state;
    report.host = c.host;
    report.pid = c.pid;
    EXPECT_EQ(DayRunnerGone(report, lockPath), c.gone) << c.what;
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

// The day's summary says what the disk holds: a step that runs is "running" in it,
// a day whose "running" state cannot be written runs nothing, and one whose final
// state cannot be written says so.
TEST_F(DayRunnerTest, TheSummaryFollowsTheStepsOrTheRunSaysItCannot) {
  const std::string summaryPath =
      ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {});
  DayRequest request = Request({"tank-life", "quality"});
  // Runs in the step's process and reads the summary as an outside reader would, so it sees only
  // what the runner has already written to disk. Its status says what went wrong: 3 the summary
  // cannot be read, 4 the step has another state than running, 5 the step is not in it.
  request.launcher = [&summaryPath](const std::vector<std::string>& command) {
    DayReport now;
    std::string error;
    if (!ReadDayReport(summaryPath, now, error)) {
      return 3;
    }
    for (const StepReport& step : now.steps) {
      if (step.name == command.front()) {
        std::cout << command.front() << " is " << StepStateName(step.state) << std::endl;
        return step.state == StepState::Running ? 0 : 4;
      }
    }
    return 5;
  };
  DayReport report = RunDay(request);
  EXPECT_EQ(report.summaryError, "");
  for (const StepReport& step : report.steps) {
    if (step.name == "tank-life" || step.name == "quality") {
      // The launcher creates no products, so the exit status is checked and not the state of the
      // step.
      EXPECT_EQ(step.exitStatus, 0) << step.name << ": " << ZaDavudTest::ReadTextFile(step.log);
    }
  }

  // A step takes the summary's place with a directory: the final state is not on disk.
  request.launcher = [&summaryPath](const std::vector<std::string>&) {
    // remove takes away a file or an empty directory, so the exchange also works if a second step
    // runs it again.
    std::filesystem::remove(summaryPath);
    std::filesystem::create_directory(summaryPath);
    return 0;
  };
  report = RunDay(request);
  EXPECT_TRUE(ZaDavudTest::Contains(report.summaryError, summaryPath)) << report.summaryError;

  // The directory is still there: the day does not start.
  request.launcher = [](const std::vector<std::string>&) -> int { ::_exit(0); };
  report = RunDay(request);
  EXPECT_EQ(report.state, DayState::Failed);
  for (const StepReport& step : report.steps) {
    if (step.name == "tank-life" || step.name == "quality") {
      EXPECT_EQ(step.state, StepState::Blocked) << step.name;
      // The launcher would have exited with 0, so -1 shows that it was never called.
      EXPECT_EQ(step.exitStatus, -1) << step.name << " did not run";
      EXPECT_TRUE(ZaDavudTest::Contains(step.error, "the day's state cannot be recorded ("))
          << step.error;
      EXPECT_TRUE(ZaDavudTest::Contains(step.error, "); no step was run")) << step.error;
    }
  }
}

// SIGTERM or SIGINT to the runner ends the running step (a fork that would otherwise
// sleep on) and the day is recorded as interrupted; no further step starts.
TEST_F(DayRunnerTest, AStoppedRunnerEndsItsStepAndRecordsTheDayInterrupted) {
  // RunDay sets its signal handling up for each run, so the second signal also tests that it works
  // again after the first.
  const std::vector<std::pair<int, std::string>> cases = {{SIGTERM, "signal 15 (SIGTERM)"},
                                                          {SIGINT, "signal 2 (SIGINT)"}};
  for (const auto& [signal, text] : cases) {
    DayRequest request = Request({"tank-life", "quality"});
    // The copy is spelled out because a structured binding cannot be captured by its plain name
    // before C++20. The launcher runs in a fork, so its parent is the runner, which here is the
    // test program itself.
    request.launcher = [signal = signal](const std::vector<std::string>&) {
      ::kill(::getppid(), signal);
      // 600 waits of 100 ms make one minute. Reaching the end returns 0, which fails the status
      // check below instead of hanging the test.
      for (int i = 0; i < 600; ++i) { // at most a minute: the runner is to end it first
        ::usleep(100000);
      }
      return 0;
    };
    const DayReport report = RunDay(request);
    EXPECT_EQ(report.state, DayState::Interrupted) << text;
    std::map<std::string, StepReport> steps;
    for (const StepReport& step : report.steps) {
      steps[step.name] = step;
    }
    // 143 for SIGTERM and 130 for SIGINT: the status names the signal sent to the runner.
    EXPECT_EQ(steps["tank-life"].exitStatus, 128 + signal) << text;
    EXPECT_EQ(steps["tank-life"].error, "exit status " + std::to_string(128 + signal) +
                                            ": interrupted: the day's runner was stopped by " +
                                            text);
    EXPECT_EQ(steps["quality"].exitStatus, -1) << text << ": not started";
    DayReport written;
    std::string error;
    ASSERT_TRUE(ReadDayReport(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {}),
                              written, error))
        << error;
    EXPECT_EQ(written.state, DayState::Interrupted) << text;
    EXPECT_STREQ(DayStateName(written.state), "interrupted");
  }
  // The runner's handling of the two signals ended with it.
  struct sigaction action {};
  // With no new action given, sigaction only reports the present one. A handler left behind would
  // go on catching SIGTERM for the whole test program.
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

TEST(SlurmScript, OneArrayTaskPerDayThrottledWithTheOptions) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  ReprocessRequest request;
  // 27, 28 and 29 February, 1 and 2 March are five days, hence the array 0-4. Each task runs the
  // first date with its own index as the day offset, so task 3 handles 1 March.
  request.first = {2004, 2, 27};
  request.last = {2004, 3, 2};
  request.steps = {"tank-life", "sd-merge"};
  // The apostrophe tests the shell quoting: the quoted text is closed, an escaped apostrophe
  // follows, and a new quoted text begins, as the expected exec line shows.
  request.executable = "/opt/it's/zadavud";
  SlurmOptions options;
  options.partition = "long";
  options.account = "obs";
  options.time = "2:00:00";
  options.maxRunning = 3;
  const std::string script = SlurmArrayScript(request, options);
  // The newline at the end of the directives makes the match cover the end of the line, so a value
  // with something after it would fail. The exec line stops before the closing brace and leaves
  // open what follows the variable's name.
  for (const std::string& line : std::vector<std::string>{
           "#!/bin/bash\n", "#SBATCH --array=0-4%3\n", "#SBATCH --partition=long\n",
           "#SBATCH --account=obs\n", "#SBATCH --time=2:00:00\n",
           "export ZADAVUD_STORAGE_PREFIX='" + prefix.Path() + "'\n",
           "exec '/opt/it'\\''s/zadavud' 'day' '--date' '2004-02-27' '--steps' "
           "'tank-life,sd-merge' --day-offset \"${SLURM_ARRAY_TASK_ID"}) {
    EXPECT_TRUE(ZaDavudTest::Contains(script, line)) << line << "\nin\n" << script;
  }
  // Slurm itself replaces %A by the job's number and %a by the task's index, so each day gets its
  // own output file.
  EXPECT_TRUE(
      ZaDavudTest::Contains(script, "#SBATCH --output=" + SlurmDirectory({}) + "/%A_%a.out"));

  const std::string plain = SlurmArrayScript(request, SlurmOptions{});
  // The newline right after 0-4 shows that no %N limit is added when none is set. Options left
  // unset must leave out their whole line, as an empty value would still be passed to Slurm.
  EXPECT_TRUE(ZaDavudTest::Contains(plain, "#SBATCH --array=0-4\n"));
  EXPECT_FALSE(ZaDavudTest::Contains(plain, "--partition"));
  EXPECT_FALSE(ZaDavudTest::Contains(plain, "--account"));
  EXPECT_FALSE(ZaDavudTest::Contains(plain, "--time"));
}

} // namespace

// A control character in an option that goes into the script would start a line of
// its own there (a newline: a command of the job); such options are refused.
TEST(SlurmScript, OptionsWithControlCharactersAreRefused) {
  struct Case {
    const char* what;
    std::string partition, account, time;
    // The refusal has to begin with this text, so that the user sees which option to correct.
    const char* refusedOption; // nullptr: accepted
  };
  // Spaces and quotes are accepted; control characters are not, and DEL, 0x7f, counts as one
  // though it lies above the printable characters. The string with the NUL is given its length of
  // 6, because without it the constructor would stop at the NUL and the case would test a harmless
  // 2:00.
  const std::vector<Case> cases = {
      {"plain words", "long", "obs-2", "2-00:00:00", nullptr},
      {"empty options", "", "", "", nullptr},
      {"spaces and quotes", "a b", "o'b", "2:00", nullptr},
      {"a newline in the partition", "long\nrm -rf ~", "", "", "--partition"},
      {"a carriage return in the account", "", "obs\r", "", "--account"},
      {"a tab in the time", "", "", "2:00\t", "--time"},
      {"a NUL in the time", "", "", std::string("2:00\0x", 6), "--time"},
      {"DEL in the account", "", "ob\x7fs", "", "--account"},
      {"an escape in the partition", "\x1b[2J", "", "", "--partition"},
  };
  ReprocessRequest request;
  request.first = request.last = {2004, 6, 2};
  request.executable = "zadavud";
  for (const Case& c : cases) {
    SlurmOptions options;
    options.partition = c.partition;
    options.account = c.account;
    options.time = c.time;
    const std::string refusal = CheckSlurmOptions(options);
    if (!c.refusedOption) {
      EXPECT_EQ(refusal, "") << c.what;
      // Accepted options end here; submitting is tried only with those that must be refused.
      continue;
    }
    EXPECT_EQ(refusal.rfind(c.refusedOption, 0), 0u) << c.what << ": " << refusal;
    ZaDavudTest::ScopedStoragePrefix prefix;
    // Names a program in the test's own directory, so that this test does not reach the real
    // sbatch even if the check were passed.
    options.sbatch = prefix.Path() + "/no-sbatch";
    std::string script, job, error;
    EXPECT_FALSE(SubmitSlurmArray(request, options, script, job, error)) << c.what;
    // The submission makes the same check itself and returns the same text, so a caller that did
    // not call CheckSlurmOptions first is refused as well.
    EXPECT_EQ(error, refusal) << c.what;
    EXPECT_FALSE(std::filesystem::exists(script)) << c.what << ": no script is written";
  }
}
