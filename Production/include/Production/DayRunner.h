// Runs the steps of one production day (DaySteps.h), each as a child process of the
// zadavud binary in the day directory, and keeps the day's summary (DaySummary.h).
// A step whose products exist is skipped; a failing step stops only the steps that
// need it; the other steps still run.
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
  Storage storage;
  std::vector<std::string> steps; // names of the steps to run; empty: every step
  bool simulate = false;          // first `zadavud simulate` the day into the storage prefix
  std::string executable;         // the zadavud binary that runs the steps
};

// Runs the day; the summary is written when the day starts and when it ends, and
// `onStep` is told of every step as it ends.  The report's state is Done when every
// selected step is done or skipped.
DayReport RunDay(const DayRequest& request,
                 const std::function<void(const StepReport&)>& onStep = {});

// The number of the first place in `text` matching `pattern` (one "%d" for the
// number); false when there is none.
bool FindCount(const std::string& text, const std::string& pattern, long& value);

} // namespace Production
