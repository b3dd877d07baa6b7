// zadavud day: the whole chain of one production day, each step its own process,
// with the day's JSON summary (Production/DayRunner.h).  ROOT is started once, here:
// each step runs in a fork of this process that runs the step's subcommand in place.
// ZADAVUD_DAY_EXEC_STEPS=1 in the environment starts every step as a zadavud of its
// own instead (the way to compare the two).
#include "Command.h"
#include "Dispatch.h"
#include "ToolSupport.h"

#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Storage/StorageLayout.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace ZaDavudTool {

namespace {

using namespace Production;

// Built from the DaySteps() table, so the help text follows the table when a step is added or
// renamed.
std::string StepNames() {
  std::string names;
  for (const DayStep& step : DaySteps()) {
    names += (names.empty() ? "" : ", ") + step.name + " (" + step.description + ")";
  }
  return names;
}

// Define binds each option to a field, parsing fills the fields, and Run checks them, turns them
// into one DayRequest and hands that to RunDay. The parser holds the fields' addresses, so the
// object must stay in place from Define until Run has returned.
class DayCommand : public Command {
public:
  void Define(CLI::App& app) override {
    const ZaDavud::StorageLayout documented; // the documented paths, without a prefix
    // In the braces passed to DaysRoot the first flag is the production area and the second the
    // computing centre.
    app.description(
        "Runs the whole chain of one production day in dependency order, each step as its own "
        "zadavud process: " +
        StepNames() +
        ". A step whose products all exist is skipped (the builders never overwrite: remove "
        "products to rebuild them); a failing step stops only the steps that need it.\n"
        "Every step runs in the day directory <root>/YYYY/MM/DD/, <root> being " +
        documented.DaysRoot({}) + " (" + documented.DaysRoot({true, false}) +
        " with --production, " + documented.DaysRoot({false, true}) +
        " with --centre); it holds the products the tools name "
        "relative to the working directory (the merged SD file, the merged MD file), the "
        "auxiliary-data SD file sdx_YYYY_MM_DD_12h00.root, one log per step (<step>.log) with the "
        "step's own summary beside it (<step>.json: "
        "counts, products, status, error), and "
        "the day's summary day.json (per step status, counts, duration, command, products, "
        "errors; written atomically, \"running\" while the day runs, with the runner's host "
        "and pid; no step runs when it cannot be written). SIGTERM or SIGINT ends the running "
        "step and leaves the day \"interrupted\". One run of a day at a time: a second run of the "
        "same day refuses (exit "
        "status 1, naming the holder) unless --wait.\n"
        "Inputs: the day's and the next day's T2, monitoring, raw SD and MD files under the "
        "storage prefix, as `zadavud simulate` writes them; --simulate first simulates the day "
        "into ZADAVUD_STORAGE_PREFIX (which must then be set).\n" +
        std::string(kStoragePrefixHelp) +
        "\nExit status 0 when every selected step is done or skipped; 1 otherwise.");
    AddDateOption(app, fDay, "Production day (12:00 UTC to 12:00 UTC of the next day)");
    app.add_option("--day-offset", fOffset,
                   "Run the day this many days after --date (a Slurm array task's index)")
        ->type_name("N");
    // The list is checked while the command line is parsed. The ValidationError is a CLI11 parse
    // error, so an unknown step ends with status 2 before Run is entered. Without the option
    // fSteps stays empty, which stands for all steps.
    app.add_option_function<std::string>(
           "--steps",
           [this](const std::string& list) {
             std::string error;
             if (!ParseStepList(list, fSteps, error)) {
               throw CLI::ValidationError("--steps", error);
             }
           },
           "Comma-separated steps to run (default: all); a needed step that is not run must "
           "have left its products")
        ->type_name("LIST");
    app.add_flag("--wait", fWait,
                 "When another run holds the day (its lock day.lock), wait for it instead of "
                 "refusing");
    // Kept because the seed option requires it: a seed given without --simulate is refused at
    // parsing.
    CLI::Option* simulate =
        app.add_flag("--simulate", fSimulate,
                     "First simulate the day's inputs (zadavud simulate --out "
                     "$ZADAVUD_STORAGE_PREFIX) unless its ground truth is already there");
    // Checked here, so that a bad seed stops the day before any step has run.
    fSeedOption =
        AddSeedOption(app, fSeed, "The simulation's seed (with --simulate)")->needs(simulate);
    AddScaleOption(app, fScale);
    app.add_flag("--score", fScore,
                 "After the chain, score every step against the simulated truth under "
                 "$ZADAVUD_STORAGE_PREFIX (zadavud score --day): <step>.score.json in the day "
                 "directory, shown by the day's page");
    app.add_flag("--plots", fPlots,
                 "Each step draws its plot with ROOT: <step>.png in the day directory");
    app.add_flag("--production", fStorage.production,
                 "Local tree: the production area data/Prod/ instead of the test area");
    app.add_flag("--centre", fStorage.centre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local one");
  }

  int Run() override {
    // This can't be checked in Define, as the prefix comes from the environment and is settled
    // between parsing and Run. Status 2 matches the other usage errors; a day that was refused or
    // did not finish gives 1.
    if (fSimulate && ZaDavud::StoragePrefix().empty()) {
      std::cerr << "zadavud day: --simulate writes simulated files into the storage tree: set "
                   "ZADAVUD_STORAGE_PREFIX to a scratch directory"
                << std::endl;
      return 2;
    }
    if (fScore && ZaDavud::StoragePrefix().empty()) {
      std::cerr << "zadavud day: --score reads the simulated truth below the storage prefix: set "
                   "ZADAVUD_STORAGE_PREFIX"
                << std::endl;
      return 2;
    }
    // More days than the whole supported range cannot land in it.
    constexpr int kLongestOffset = 50000;
    // The limit is tested in both directions before AddDays is called, so a huge offset never
    // enters the date arithmetic. An offset of 60000, for example, gives Day{}, which then goes
    // through the same range check as a computed day.
    const Day day =
        fOffset > kLongestOffset || fOffset < -kLongestOffset ? Day{} : AddDays(fDay, fOffset);
    if (!InSupportedRange(day)) {
      std::cerr << "zadavud day: --day-offset " << fOffset << " from " << FormatDay(fDay)
                << " leaves the supported days (" << kSupportedRangeText << ")" << std::endl;
      return 2;
    }
    DayRequest request;
    request.day = day;
    request.wait = fWait;
    request.storage = fStorage;
    request.steps = fSteps;
    request.simulate = fSimulate;
    request.plots = fPlots;
    // The option's count, not its value, tells whether a seed was given: --seed 0 passes "0",
    // while no seed passes an empty string. Testing fSeed against 0 would confuse the two.
    request.seed = fSeedOption->count() > 0 ? std::to_string(fSeed) : std::string();
    request.scale = fScale;
    request.score = fScore;
    request.executable = CurrentExecutable();
    // Just the exact value "1" selects separate programs; unset, empty or another value keeps the
    // in-process steps.
    const char* execSteps = std::getenv("ZADAVUD_DAY_EXEC_STEPS");
    if (!execSteps || std::strcmp(execSteps, "1") != 0) {
      // Warm-up and launcher are set together, because starting ROOT here pays off only when the
      // steps are forks that inherit it.
      request.warmUp = WarmUpRoot;
      // The path is captured by value, so the launcher does not depend on the lifetime of
      // `request`. RunSubcommand parses the step's words like a real command line, so a step sees
      // the same checks either way.
      request.launcher = [program = request.executable](const std::vector<std::string>& command) {
        return RunSubcommand(program, command);
      };
    }
    // The total takes in the whole step table, whatever --steps selects, plus one each for the
    // simulation and the scoring.
    const int steps = static_cast<int>(DaySteps().size()) + (fSimulate ? 1 : 0) + (fScore ? 1 : 0);
    Progress progress("day", steps);
    // The callback holds `progress` by reference, which is sound because RunDay returns before
    // `progress` goes out of scope.
    const DayReport report = RunDay(request, [&progress](const StepReport& step) {
      progress.Step(step.name + " " + StepStateName(step.state));
    });
    // A refused day has no results to show, so this comes before the report is printed.
    if (!report.refusal.empty()) {
      std::cerr << "zadavud day: " << report.refusal << std::endl;
      return 1;
    }
    // The path uses request.day, the day after the offset is applied; fDay would name another
    // day's summary whenever --day-offset is not 0.
    Print(report, ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(request.day, fStorage));
    // Tested after printing, so the results still reach the terminal. A day whose final state
    // could not be written counts as failed even if its steps all succeeded, since whoever reads
    // the summary would see an outdated state.
    if (!report.summaryError.empty()) {
      std::cerr << "zadavud day: the day's final state (" << DayStateName(report.state)
                << ") is not on disk: " << report.summaryError << std::endl;
      return 1;
    }
    return report.state == DayState::Done ? 0 : 1;
  }

private:
  // Writes one line for the day, then one per step: name and state in fixed columns, then
  // duration, counts and error where there are any.
  static void Print(const DayReport& report, const std::string& summaryPath) {
    std::printf("day %s: %s in %.1f s, summary %s\n", FormatDay(report.day).c_str(),
                DayStateName(report.state), report.seconds, summaryPath.c_str());
    for (const StepReport& step : report.steps) {
      std::printf("  %-10s %-12s", step.name.c_str(), StepStateName(step.state));
      // A negative exit status means there is none to report, so no duration is shown; a failed
      // step, with a status above 0, still shows its time.
      if (step.exitStatus >= 0) {
        std::printf(" %6.1f s", step.seconds);
      }
      for (const auto& [name, count] : step.counts) {
        std::printf(", %ld %s", count, name.c_str());
      }
      if (!step.error.empty()) {
        std::printf(": %s", step.error.c_str());
      }
      std::printf("\n");
    }
    // Standard output is buffered when it goes to a file or pipe; flushing here keeps the report
    // ahead of an error message that Run may write next.
    std::fflush(stdout);
  }

  Day fDay;
  int fOffset = 0;
  std::vector<std::string> fSteps;
  bool fSimulate = false;
  bool fPlots = false;
  std::uint64_t fSeed = 0;
  // Owned by the CLI11 subcommand, not by this class. It is null until Define has run, and Run
  // dereferences it without a check.
  CLI::Option* fSeedOption = nullptr;
  std::string fScale;
  bool fScore = false;
  bool fWait = false;
  StorageArea fStorage;
};

} // namespace

// The registration object is built before main starts, which is how the subcommand becomes known
// without being named elsewhere. Its order, 90, places it in the sorted command list.
ZADAVUD_REGISTER_COMMAND(DayCommand, "day", 90,
                         "Run the whole chain of one production day, with a JSON summary");

} // namespace ZaDavudTool
