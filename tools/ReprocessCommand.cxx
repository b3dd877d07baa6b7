// zadavud reprocess: a range of production days, in parallel on this machine (one
// `zadavud day` process per day) or as a Slurm job array; --status reads the days'
// summaries back (Production/Reprocess.h, Production/Slurm.h).
#include "Command.h"
#include "ToolSupport.h"

#include "Production/ChildProcess.h"
#include "Production/DaySteps.h"
#include "Production/Reprocess.h"
#include "Production/Slurm.h"
#include "Storage/StorageLayout.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace ZaDavudTool {

namespace {

using namespace Production;

// Runs a range of production days on this machine or as a Slurm array, or prints the state of
// those days. Run checks the range first, and --status then branches off before any other check.
// The remaining checks guard what would write or start something. After them Run fills in the
// executable, simulates missing inputs if asked, and passes the same fRequest to RunLocally or
// Submit. These print their own report and return the exit status, 2 being kept for refused
// options.
class ReprocessCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        "Reprocesses the production days from --from to --to (both included), each day "
        "being `zadavud day --date D` (see `zadavud day --help` for the steps, the day "
        "directories and the summary day.json).\n"
        "--engine local (default): up to --jobs days at once on this machine, each its own "
        "process; a progress line over the days on standard error (on a terminal); one bad "
        "day never stops the others and its errors are collected in the final summary. "
        "Running it again does only what is missing.\n"
        "--engine slurm: writes a job-array script (one array task per day, the task's day "
        "= --from + the array index, at most --max-running tasks at once) into "
        "<root>/slurm/ of the day directories and submits it with sbatch; the tasks' output "
        "goes beside it.\n"
        "--status: reads the days' summaries and prints which days are done, running, failed, "
        "not started or interrupted (stopped by SIGTERM or SIGINT, or left running by a runner "
        "of this host that is gone). SIGTERM or SIGINT stops the local engine: the running "
        "days end their steps and are interrupted, the others are not started.\n" +
        std::string(kStoragePrefixHelp) +
        "\nExit status 0 when every day is done (--status: is done; slurm: was submitted).");
    AddDayOption(app, "--from", fRequest.first, "First production day")->required();
    AddDayOption(app, "--to", fRequest.last, "Last production day")->required();
    app.add_option("--jobs", fRequest.jobs, "Days at once on this machine (local engine)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--engine", fEngine, "Where the days run")
        ->check(CLI::IsMember({"local", "slurm"}))
        ->capture_default_str();
    // The list is parsed while the command line is read. Throwing ValidationError turns a bad list
    // into an ordinary option error, so Run is not reached with a half-understood selection.
    app.add_option_function<std::string>(
           "--steps",
           [this](const std::string& list) {
             std::string error;
             if (!ParseStepList(list, fRequest.steps, error)) {
               throw CLI::ValidationError("--steps", error);
             }
           },
           "Comma-separated steps to run on every day (default: all)")
        ->type_name("LIST");
    app.add_flag("--simulate", fRequest.simulate,
                 "First simulate, one after the other, the days whose simulated inputs are "
                 "missing (into $ZADAVUD_STORAGE_PREFIX, which must be set)");
    app.add_option("--seed", fRequest.seed, "The simulation's seed (with --simulate)")
        ->type_name("N");
    AddScaleOption(app, fRequest.scale);
    app.add_flag("--score", fRequest.score,
                 "Score each day against the simulated truth after its chain (zadavud day "
                 "--score): <step>.score.json in each day directory, shown by the pages");
    app.add_flag("--production", fRequest.storage.production,
                 "Local tree: the production area data/Prod/ instead of the test area");
    app.add_flag("--centre", fRequest.storage.centre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local one");
    app.add_flag("--status", fStatus, "Print the state of every day from the summaries");
    app.add_option("--partition", fSlurm.partition, "Slurm partition")->type_name("P");
    app.add_option("--account", fSlurm.account, "Slurm account")->type_name("A");
    app.add_option("--time", fSlurm.time, "Slurm time limit of one day (e.g. 2:00:00)")
        ->type_name("T");
    app.add_option("--max-running", fSlurm.maxRunning, "Slurm array tasks running at once")
        ->check(CLI::PositiveNumber)
        ->type_name("K");
    app.add_option("--sbatch", fSlurm.sbatch, "The sbatch program")->capture_default_str();
  }

  int Run() override {
    // Equal days pass, since both ends are included: that is a range of one day.
    if (fRequest.last < fRequest.first) {
      std::cerr << "zadavud reprocess: --to is before --from" << std::endl;
      return 2;
    }
    // Comes before the Slurm and storage prefix checks because it only reads summaries. The state
    // can be asked for with options that would be refused for a run, and nothing is simulated or
    // submitted.
    if (fStatus) {
      return PrintStatus();
    }
    // An empty text means the options are accepted. The check is made for the local engine too, as
    // it does not look at fEngine.
    const std::string slurmRefusal = CheckSlurmOptions(fSlurm);
    if (!slurmRefusal.empty()) {
      std::cerr << "zadavud reprocess: " << slurmRefusal << std::endl;
      return 2;
    }
    // Without a prefix the simulated files would go into the ordinary storage tree, among the real
    // data.
    if (fRequest.simulate && ZaDavud::StoragePrefix().empty()) {
      std::cerr << "zadavud reprocess: --simulate writes simulated files into the storage "
                   "tree: set ZADAVUD_STORAGE_PREFIX to a scratch directory"
                << std::endl;
      return 2;
    }
    if (fRequest.score && ZaDavud::StoragePrefix().empty()) {
      std::cerr << "zadavud reprocess: --score reads the simulated truth below the storage "
                   "prefix: set ZADAVUD_STORAGE_PREFIX"
                << std::endl;
      return 2;
    }
    // Set before SimulateMissingDays and the engines receive the request, because each day runs as
    // a `zadavud day` process of this same program.
    fRequest.executable = CurrentExecutable();
    if (fRequest.simulate) {
      std::vector<std::string> errors;
      // A failed simulation is reported, but the run goes on: the other days can still be
      // processed, and the exit status comes from the engine alone.
      if (!SimulateMissingDays(fRequest, errors)) {
        for (const std::string& error : errors) {
          std::cerr << "zadavud reprocess: " << error << std::endl;
        }
      }
    }
    // The IsMember check in Define admits only "local" and "slurm", so everything that is not
    // slurm is the local engine.
    return fEngine == "slurm" ? Submit() : RunLocally();
  }

private:
  std::string Range() const {
    return FormatDay(fRequest.first) + " to " + FormatDay(fRequest.last);
  }

  int RunLocally() const {
    // Asked once and copied into the callback. In a log file the carriage returns would pile the
    // progress texts up in one long line, so they are written only to a terminal.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const ReprocessSummary summary =
        RunDaysLocally(fRequest, [terminal](const ReprocessProgress& progress) {
          if (terminal) {
            // The carriage return makes each text overwrite the one before it. The newline follows
            // once finished equals total, so that later output starts on a fresh line.
            std::fprintf(stderr, "\rzadavud reprocess: %d/%d days finished, %d running, %d failed ",
                         progress.finished, progress.total, progress.running, progress.failed);
            if (progress.finished == progress.total) {
              std::fputc('\n', stderr);
            }
          }
        });
    std::printf("reprocess %s: %zu days, %d done, %d failed in %.1f s (%d jobs)\n", Range().c_str(),
                summary.days.size(), summary.done, summary.failed, summary.seconds, fRequest.jobs);
    for (const DayOutcome& outcome : summary.days) {
      // All three must hold: an exit status of 0 without a readable summary, or with a summary in
      // another state, still lists the day as failed. haveReport is tested before the report's
      // state is looked at.
      const bool done =
          outcome.exitStatus == 0 && outcome.haveReport && outcome.report.state == DayState::Done;
      if (done) {
        continue;
      }
      std::printf("  %s failed\n", FormatDay(outcome.day).c_str());
      if (!outcome.error.empty()) {
        std::printf("    %s\n", outcome.error.c_str());
      }
      for (const std::string& error : outcome.report.Errors()) {
        std::printf("    %s\n", error.c_str());
      }
    }
    std::fflush(stdout);
    // A stop takes precedence over the failure count. The status follows the shell's convention of
    // 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15).
    if (summary.stopSignal) {
      std::cerr << "zadavud reprocess: stopped by " << SignalText(summary.stopSignal)
                << ": the days that were running are interrupted, the others not started"
                << std::endl;
      return 128 + summary.stopSignal;
    }
    return summary.failed == 0 ? 0 : 1;
  }

  // Success here means that sbatch took the array, not that any day is done; --status tells that
  // later.
  int Submit() const {
    std::string script, jobId, error;
    if (!SubmitSlurmArray(fRequest, fSlurm, script, jobId, error)) {
      std::cerr << "zadavud reprocess: " << error << std::endl;
      return 1;
    }
    std::printf("reprocess %s: Slurm job array %s submitted (%zu days), script %s\n",
                Range().c_str(), jobId.c_str(), DaysBetween(fRequest.first, fRequest.last).size(),
                script.c_str());
    std::printf("  follow it with: zadavud reprocess --status --from %s --to %s\n",
                FormatDay(fRequest.first).c_str(), FormatDay(fRequest.last).c_str());
    std::fflush(stdout);
    return 0;
  }

  int PrintStatus() const {
    // One counter for each of the five DayProgress values printed below, with the enum value as
    // index. The values must stay within 0 to 4, so a new state needs a larger array as well as a
    // place in the final line.
    int counts[5] = {};
    const std::vector<DayStatus> statuses =
        ReadDayStatuses(fRequest.first, fRequest.last, fRequest.storage);
    for (const DayStatus& status : statuses) {
      ++counts[static_cast<int>(status.progress)];
      // Padded to 11 characters, the length of "interrupted", so that the details after the state
      // line up.
      std::printf("  %s %-11s", FormatDay(status.day).c_str(), DayProgressName(status.progress));
      // Running and interrupted days have no finish time to show, so they print their start and
      // host. Other days print finish time and duration, except those not started and those with
      // an error of their own, whose report may hold nothing to print.
      if (status.progress == DayProgress::Running) {
        std::printf(" since %s on %s", status.report.started.c_str(), status.report.host.c_str());
      } else if (status.progress == DayProgress::Interrupted) {
        std::printf(" since %s on %s: its runner (pid %ld) is gone", status.report.started.c_str(),
                    status.report.host.c_str(), status.report.pid);
      } else if (status.progress != DayProgress::NotStarted && status.error.empty()) {
        std::printf(" %s, %.1f s on %s", status.report.finished.c_str(), status.report.seconds,
                    status.report.host.c_str());
      }
      // Independent of the state above: the job number is added whenever the day's summary names
      // one.
      if (!status.report.slurmJob.empty()) {
        std::printf(", job %s", status.report.slurmJob.c_str());
      }
      std::printf("\n");
      // status.error belongs to the status itself, while the errors in the loop below come from
      // the day's own summary. Both can be present for one day.
      if (!status.error.empty()) {
        std::printf("    %s\n", status.error.c_str());
      }
      for (const std::string& error : status.report.Errors()) {
        std::printf("    %s\n", error.c_str());
      }
    }
    std::printf(
        "status %s: %zu days, %d done, %d running, %d failed, %d not started, %d interrupted\n",
        Range().c_str(), statuses.size(), counts[static_cast<int>(DayProgress::Done)],
        counts[static_cast<int>(DayProgress::Running)],
        counts[static_cast<int>(DayProgress::Failed)],
        counts[static_cast<int>(DayProgress::NotStarted)],
        counts[static_cast<int>(DayProgress::Interrupted)]);
    std::fflush(stdout);
    // Stricter than "nothing failed": 30 days with 29 done and 1 still running give 1. A script
    // can therefore repeat --status until it returns 0. The size is cast to int to compare like
    // with like.
    return counts[static_cast<int>(DayProgress::Done)] == static_cast<int>(statuses.size()) ? 0 : 1;
  }

  ReprocessRequest fRequest;
  // This default is also what the help shows, through capture_default_str.
  std::string fEngine = "local";
  bool fStatus = false;
  SlurmOptions fSlurm;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(ReprocessCommand, "reprocess", 95,
                         "Reprocess a range of days: in parallel here or as a Slurm job array");

} // namespace ZaDavudTool
