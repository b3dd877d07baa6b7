// Runs the steps of one production day (DaySteps.h), each as a child process in the
// day directory, and keeps the day's summary (DaySummary.h).  A step's process is a
// fork of the runner that runs the step's subcommand through the request's launcher
// (so that ROOT, started once by the runner, is not started again for every step),
// or, without a launcher and for the simulation, the zadavud binary itself.
// A step whose products all exist is skipped; a step with only some of them is run
// again; a failing step stops only the steps that need it; the other steps still run.
//
// One run at a time per day: the runner holds an exclusive lock (flock) on day.lock
// in the day directory for the whole run and writes its host and pid into it and
// into day.json.  A second run of the same day refuses (or waits), naming the holder.
#pragma once

#include "Production/DaySteps.h"
#include "Production/DaySummary.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Production {

struct DayRequest {
  Day day;
  StorageArea storage;
  std::vector<std::string> steps; // names of the steps to run; empty: every step
  bool simulate = false;          // first `zadavud simulate` the day into the storage prefix
  std::string executable;         // the zadavud binary that runs the steps
  bool wait = false;              // wait for another run of the day instead of refusing
  bool plots = false;             // each step draws its plot, <step>.png in the day directory
  std::string seed;               // the simulation's seed ("": simulate's default)
  std::string scale;              // the simulation's activity factor ("": 1)
  bool score = false;             // score the day against the truth after its chain
  // Runs a subcommand with its arguments (a step's command) in the calling process and
  // returns its exit status; each step but the simulation then runs in a fork of the
  // runner that calls it.  Empty: every step runs `executable` anew.
  std::function<int(const std::vector<std::string>& command)> launcher;
  // With a launcher: called once, before the first step is forked (a day whose
  // steps are all skipped does not call it), to set up what every step shares.
  std::function<void()> warmUp;
};

// Runs the day; the summary is written when the day starts, when a step starts and
// ends, and when the day ends, and `onStep` is told of every step as it ends.  The
// report's state is Done when every selected step is done or skipped.  When the
// "running" state cannot be written no step is run (the steps are blocked, the
// state Failed); when the final state cannot be written `summaryError` says why.
// SIGTERM or SIGINT while the steps run ends the running step and the day is
// Interrupted.  When another run holds the day (and not
// `request.wait`), nothing is run or written and the report's `refusal` says who.
DayReport RunDay(const DayRequest& request,
                 const std::function<void(const StepReport&)>& onStep = {});

// True when a process holds the lock of `lockPath` (probed with a shared lock).
bool DayLockHeld(const std::string& lockPath);

// True when the runner that left `report` "running" is gone: it ran on this host and
// its process no longer runs, or no longer holds the day's lock (`lockPath`).  A
// runner on another host cannot be checked and counts as running.
bool DayRunnerGone(const DayReport& report, const std::string& lockPath);

} // namespace Production
