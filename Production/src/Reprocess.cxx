/*
 * Reprocesses a range of days by starting the request's executable as child processes, and reports
 * how each day went. SimulateMissingDays fills in absent inputs one day at a time, while
 * RunDaysLocally runs several "day" children in parallel. The children hand results back through
 * their exit status and the day summary file on disk, so both are needed to judge a day.
 * ReadDayStatuses reads the same summary files without starting anything.
 */
#include "Production/Reprocess.h"

#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Production/DaySteps.h"

#include "ProductIO/ProductFile.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

namespace Production {

namespace {

std::string JoinSteps(const std::vector<std::string>& steps) {
  std::string list;
  for (const std::string& step : steps) {
    list += (list.empty() ? "" : ",") + step;
  }
  return list;
}

// One missing product is enough to return false, so a partly simulated day counts as not
// simulated.
bool SimulatedInputsExist(const DayContext& context) {
  for (const std::string& path : SimulateStep().products(context)) {
    if (!ProductIO::RegularFileExists(path)) {
      return false;
    }
  }
  return true;
}

} // namespace

// Builds the command line for one day's child. With steps "a" and "b" it holds "--steps" followed
// by "a,b"; with no steps the option is left out altogether. The seed, scale and job count of the
// request are not passed on.
std::vector<std::string> DayArguments(const Day& day, const ReprocessRequest& request) {
  std::vector<std::string> arguments{"day", "--date", FormatDay(day)};
  if (!request.steps.empty()) {
    arguments.push_back("--steps");
    arguments.push_back(JoinSteps(request.steps));
  }
  if (request.storage.production) {
    arguments.push_back("--production");
  }
  if (request.storage.centre) {
    arguments.push_back("--centre");
  }
  if (request.score) {
    arguments.push_back("--score");
  }
  return arguments;
}

// Days are simulated one after another, and a failed day adds a line to errors without stopping
// the rest. The result is false if at least one day failed.
bool SimulateMissingDays(const ReprocessRequest& request, std::vector<std::string>& errors) {
  bool ok = true;
  for (const Day& day : DaysBetween(request.first, request.last)) {
    DayContext context{day, request.storage,
                       StorageLayout::FromEnvironment().DayDirectory(day, request.storage)};
    if (SimulatedInputsExist(context)) {
      continue;
    }
    std::error_code ec;
    std::filesystem::create_directories(context.directory, ec);
    std::string error;
    std::vector<std::string> simulate = SimulateStep().arguments(context);
    if (!request.seed.empty()) {
      simulate.insert(simulate.end(), {"--seed", request.seed});
    }
    if (!request.scale.empty()) {
      simulate.insert(simulate.end(), {"--scale", request.scale});
    }
    ChildRequest child{request.executable, simulate, "",
                       StorageLayout::StepLogFile(context.directory, "simulate")};
    child.dieWithParent = true;
    const pid_t pid = StartChild(child, error);
    const int status = pid < 0 ? -1 : WaitChild(pid);
    // A zero exit status is not enough: the products must also be on disk afterwards.
    if (status != 0 || !SimulatedInputsExist(context)) {
      // If the child could not be started, error holds the reason; otherwise the message points to
      // the log of the step.
      errors.push_back(
          FormatDay(day) + ": simulate failed" +
          (error.empty() ? " (see " + context.directory + "/simulate.log)" : ": " + error));
      ok = false;
    }
  }
  return ok;
}

ReprocessSummary RunDaysLocally(const ReprocessRequest& request,
                                const std::function<void(const ReprocessProgress&)>& onProgress) {
  const auto start = std::chrono::steady_clock::now();
  ReprocessSummary summary;
  // Every outcome is created before the first child starts. The vector does not grow after this,
  // so the indexes in running and the references into it stay valid.
  for (const Day& day : DaysBetween(request.first, request.last)) {
    DayOutcome outcome;
    outcome.day = day;
    summary.days.push_back(outcome);
  }
  ReprocessProgress progress;
  progress.total = static_cast<int>(summary.days.size());
  const int jobs = request.jobs < 1 ? 1 : request.jobs;
  std::map<pid_t, size_t> running; // process -> index of its day
  size_t next = 0;

  // Closes one day, whether its child ended or never started. The checks run from the most
  // specific reason to the most general, and each writes outcome.error only while it is empty, so
  // the first reason found is kept.
  const auto finish = [&](DayOutcome& outcome, int exitStatus) {
    outcome.exitStatus = exitStatus;
    std::string error;
    outcome.haveReport =
        ReadDayReport(StorageLayout::FromEnvironment().DaySummaryFile(outcome.day, request.storage),
                      outcome.report, error);
    if (!outcome.haveReport && outcome.error.empty()) {
      outcome.error = error;
    }
    // The report alone could be left from an earlier run, so a day that exits with status 1 beside
    // a report saying Done still counts as failed.
    const bool done =
        exitStatus == 0 && outcome.haveReport && outcome.report.state == DayState::Done;
    if (!done && outcome.error.empty() && outcome.haveReport &&
        outcome.report.state == DayState::Interrupted) {
      outcome.error = "interrupted: zadavud day ended with status " + std::to_string(exitStatus);
    }
    if (!done && outcome.error.empty() && outcome.haveReport &&
        outcome.report.state == DayState::Running) {
      // Left "running": by this day's process that died, or by another run that holds
      // the day (and this one then did not run it).
      outcome.error =
          DayRunnerGone(outcome.report,
                        StorageLayout::FromEnvironment().DayLockFile(outcome.day, request.storage))
              ? "interrupted: zadavud day ended with status " + std::to_string(exitStatus)
              : "the day is being run by pid " + std::to_string(outcome.report.pid) + " on host " +
                    outcome.report.host;
    }
    // When the report lists errors of its own, outcome.error stays empty and the report carries
    // the reason.
    if (!done && outcome.error.empty() && exitStatus != 0 && outcome.report.Errors().empty()) {
      outcome.error = "zadavud day ended with status " + std::to_string(exitStatus);
    }
    ++(done ? summary.done : summary.failed);
    progress.failed += !done;
    ++progress.finished;
  };

  // At most as many days run at once as there are days.
  StopSignalForwarder stop(std::min(static_cast<size_t>(jobs), summary.days.size()));
  // A stop signal prevents new starts, but the loop goes on until the running children have been
  // collected. Days not started by then count as neither done nor failed, so the two counts can
  // add up to less than the number of days.
  while ((next < summary.days.size() && !stop.StopSignal()) || !running.empty()) {
    // Fills the free slots. With 2 jobs and 3 days, days 0 and 1 start at once and day 2 waits
    // until one of them ends. A day that fails to start takes no slot, so the next one is tried
    // immediately.
    while (next < summary.days.size() && static_cast<int>(running.size()) < jobs &&
           !stop.StopSignal()) {
      DayOutcome& outcome = summary.days[next];
      const std::string directory =
          StorageLayout::FromEnvironment().DayDirectory(outcome.day, request.storage);
      std::error_code ec;
      std::filesystem::create_directories(directory, ec);
      ChildRequest child{request.executable, DayArguments(outcome.day, request), "",
                         StorageLayout::StepLogFile(directory, "day")};
      child.dieWithParent = true;
      const pid_t pid = StartChild(child, outcome.error);
      if (pid < 0) {
        finish(outcome, -1);
      } else {
        running[pid] = next;
        stop.Add(pid);
      }
      ++next;
      progress.running = static_cast<int>(running.size());
      if (onProgress) {
        onProgress(progress);
      }
    }
    pid_t pid = -1;
    int exitStatus = 0;
    // With nothing running, for example after the last starts failed, there is no child to wait
    // for, and the outer condition decides whether to go on.
    if (running.empty() || !WaitAnyChild(pid, exitStatus)) {
      continue;
    }
    const auto found = running.find(pid);
    if (found == running.end()) {
      continue; // not one of the days
    }
    // The system may reuse the pid of a child that has been waited for, so it leaves the forwarder
    // before the slower work of reading the report.
    stop.Remove(pid);
    finish(summary.days[found->second], exitStatus);
    running.erase(found);
    progress.running = static_cast<int>(running.size());
    if (onProgress) {
      onProgress(progress);
    }
  }
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  summary.stopSignal = stop.StopSignal();
  return summary;
}

const char* DayProgressName(DayProgress progress) {
  switch (progress) {
  case DayProgress::NotStarted:
    return "not started";
  case DayProgress::Running:
    return "running";
  case DayProgress::Done:
    return "done";
  case DayProgress::Failed:
    return "failed";
  case DayProgress::Interrupted:
    return "interrupted";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// Returns one status per day in the range, in order. A day without a summary file keeps the
// progress that a new DayStatus starts with.
std::vector<DayStatus> ReadDayStatuses(const Day& first, const Day& last,
                                       const StorageArea& storage) {
  std::vector<DayStatus> statuses;
  for (const Day& day : DaysBetween(first, last)) {
    DayStatus status;
    status.day = day;
    const std::string path = StorageLayout::FromEnvironment().DaySummaryFile(day, storage);
    if (ProductIO::RegularFileExists(path)) {
      // A summary that exists but cannot be read makes the day Failed, with the reason in
      // status.error.
      if (!ReadDayReport(path, status.report, status.error)) {
        status.progress = DayProgress::Failed;
      } else if (status.report.state == DayState::Interrupted) {
        status.progress = DayProgress::Interrupted;
      } else if (status.report.state == DayState::Running) {
        // A process that dies cannot update its report, so "running" on disk is checked against
        // the day's lock file before it is believed.
        status.progress =
            DayRunnerGone(status.report, StorageLayout::FromEnvironment().DayLockFile(day, storage))
                ? DayProgress::Interrupted
                : DayProgress::Running;
      } else {
        status.progress =
            status.report.state == DayState::Done ? DayProgress::Done : DayProgress::Failed;
      }
    }
    statuses.push_back(status);
  }
  return statuses;
}

} // namespace Production
