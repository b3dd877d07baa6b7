// Reprocessing a range of production days on this machine: every day is its own
// `zadavud day` process (the library keeps per-process state), up to `jobs` at once.
// One bad day never stops the others; running again does only what is missing,
// since each day skips the steps whose products exist.
#pragma once

#include "Production/DaySummary.h"

#include <functional>
#include <string>
#include <vector>

namespace Production {

struct ReprocessRequest {
  Day first;
  Day last;
  StorageArea storage;
  std::vector<std::string> steps; // as for `zadavud day --steps`; empty: every step
  bool simulate = false;          // simulate the missing days first (tests, benchmarks)
  std::string seed;               // the simulation's seed ("": simulate's default)
  std::string scale;              // the simulation's activity factor ("": 1)
  bool score = false;             // each day scored against the truth after its chain
  int jobs = 1;                   // days at once
  std::string executable;         // the zadavud binary
};

// The `zadavud day` arguments of one day of the request (without the program).
std::vector<std::string> DayArguments(const Day& day, const ReprocessRequest& request);

// Simulates, one after the other in date order, each day of the request whose
// simulated inputs are missing (a day's simulation also writes files of the next
// day, so simulations of neighbouring days must not run at once).  The errors of
// the days that could not be simulated are appended to `errors`.
bool SimulateMissingDays(const ReprocessRequest& request, std::vector<std::string>& errors);

struct DayOutcome {
  Day day;
  int exitStatus = -1; // of the day's process
  bool haveReport = false;
  DayReport report; // read back from the day's summary
  std::string error;
};

struct ReprocessProgress {
  int total = 0;
  int finished = 0;
  int running = 0;
  int failed = 0;
};

struct ReprocessSummary {
  std::vector<DayOutcome> days; // in date order
  int done = 0;
  int failed = 0;
  double seconds = 0;
  int stopSignal = 0; // SIGTERM or SIGINT when one stopped the run, otherwise 0
};

// Runs the days; `onProgress` is told whenever a day starts or ends.  Each day's
// runner is killed when this process ends; SIGTERM or SIGINT is passed on to the
// running days (which end their steps and record themselves interrupted), no
// further day is started, and the run returns once they have ended.
ReprocessSummary RunDaysLocally(const ReprocessRequest& request,
                                const std::function<void(const ReprocessProgress&)>& onProgress);

// What the summaries say of each day from `first` to `last`; Interrupted: left
// "running" by a runner that is gone (DayRunnerGone in DayRunner.h).
enum class DayProgress { NotStarted, Running, Done, Failed, Interrupted };
const char* DayProgressName(DayProgress progress);

struct DayStatus {
  Day day;
  DayProgress progress = DayProgress::NotStarted;
  DayReport report;  // when there is a summary
  std::string error; // a summary that cannot be read
};

std::vector<DayStatus> ReadDayStatuses(const Day& first, const Day& last,
                                       const StorageArea& storage);

} // namespace Production
