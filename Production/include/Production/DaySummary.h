// The machine-readable summary of a production day, day.json in the day directory
// (ProductionDay.h).  Written atomically: "running" when the day starts, then its
// final state; `zadavud reprocess --status` reads it back.
//
//   {"date": "YYYY-MM-DD", "status": "running" | "done" | "failed" | "interrupted",
//    "directory", "host", "pid" (of the day's runner), "slurm_job", "started", "finished" (UTC, ISO
//    8601), "seconds", "max_rss_kb" (the runner's own peak resident memory), "errors":
//    ["<step>: <error>", ...], "steps": [{"name", "status": "done" | "skipped" | "failed" |
//               "blocked" | "not selected" | "pending" | "running", "exit_status", "seconds",
//               "max_rss_kb", "command": [...], "log", "summary", "products": [...], "counts":
//               {"<name>": N, ...}, "error"}, ...]}
//
// A step's counts, its plots among the products and its error come from the summary
// it leaves as <step>.json (ProductIO/StepSummary.h); "products" lists what the step
// table names for the day and what the step reported publishing.
//
// "skipped": its products were all there already; "blocked": a step it needs
// failed or did not run and left no products; "running": the step's process runs.
// A day is "interrupted" when its runner was stopped (SIGTERM, SIGINT) and ended
// its running step.
#pragma once

#include "Production/ProductionDay.h"

#include <string>
#include <utility>
#include <vector>

namespace Production {

enum class StepState { Pending, Done, Skipped, Failed, Blocked, NotSelected, Running };
enum class DayState { Running, Done, Failed, Interrupted };

const char* StepStateName(StepState state);
const char* DayStateName(DayState state);

struct StepReport {
  std::string name;
  StepState state = StepState::Pending;
  int exitStatus = -1; // of the step's process; -1 when it did not run
  double seconds = 0;
  // Peak resident memory of the step's process (kB); for a step forked from the runner
  // it includes the pages it still shares with the runner.  0 when it did not run.
  long maxRssKb = 0;
  std::vector<std::string> command; // the subcommand and its arguments
  std::string log;
  std::string summary; // the step's own summary, <step>.json beside its log
  std::vector<std::string> products;
  std::vector<std::pair<std::string, long>> counts;
  std::string error;
};

struct DayReport {
  Day day;
  DayState state = DayState::Running;
  std::string directory;
  std::string host;
  long pid = 0;         // of the process that runs the day; 0 when unknown
  std::string slurmJob; // "<job>_<task>" under Slurm, otherwise empty
  std::string started;
  std::string finished;
  double seconds = 0;
  long maxRssKb = 0; // the runner's own peak resident memory (kB), its steps not included
  std::vector<StepReport> steps;
  // Not written: why the day was not run at all (another run holds it), "" otherwise.
  std::string refusal;
  // Not written: why the day's final state could not be written, "" when it was.
  std::string summaryError;

  // "<step>: <error>" for every failed or blocked step.
  std::vector<std::string> Errors() const;
};

std::string DayReportToJson(const DayReport& report);
bool DayReportFromJson(const std::string& text, DayReport& report, std::string& error);

// Writes the summary atomically (its directory created); false with `error` set.
bool WriteDayReport(const DayReport& report, const std::string& path, std::string& error);
// Reads a summary; false with `error` set when it is missing or malformed.
bool ReadDayReport(const std::string& path, DayReport& report, std::string& error);

// The current UTC time, ISO 8601 ("2024-05-01T12:00:00Z").
std::string UtcTimestamp();

} // namespace Production
