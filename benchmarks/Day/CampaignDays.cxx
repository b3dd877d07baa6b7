// `make bench-campaign`: a reprocessing campaign of kDays simulated days with
// `zadavud reprocess --jobs <cores>`, printing days per hour and core, the time and
// peak memory of the first and the last day, and the failed days.  Not part of
// `make bench` (it takes a quarter of an hour).  The days are simulated first, as
// many at once as there are cores, and are no part of the figures.
#include "DayRuns.h"

#include "Production/Reprocess.h"

#include <map>

#include <thread>
#include <unistd.h>

namespace {

using namespace Production;
using namespace DayBenchmark;

// Used for the date range and as the numerator of the rates below, so both follow when it changes.
constexpr int kDays = 60;

// Keeps up to `cores` simulations running: fills the free slots, waits for one child to end, then
// fills again. A day that ends with a nonzero status does not stop the others; it only makes the
// result false. `cores` must be at least 1, since with 0 the inner loop would start nothing.
bool SimulateDays(const std::vector<Day>& days, unsigned cores, const std::string& scratch) {
  size_t next = 0;
  int running = 0;
  bool ok = true;
  // The second condition keeps the loop waiting for the last children once every day has been
  // started.
  while (next < days.size() || running > 0) {
    while (next < days.size() && running < static_cast<int>(cores)) {
      const DayContext context{
          days[next], {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory(days[next], {})};
      std::string error;
      // One log per day, as the simulations run at the same time.
      const std::string log = scratch + "/simulate_" + FormatDay(days[next]) + ".log";
      if (StartChild({ZADAVUD_TOOL, SimulateStep().arguments(context), "", log}, error) < 0) {
        std::fprintf(stderr, "cannot simulate: %s\n", error.c_str());
        return false;
      }
      ++next;
      ++running;
    }
    pid_t pid = 0;
    int status = 0;
    if (!WaitAnyChild(pid, status)) {
      break;
    }
    --running;
    ok = ok && status == 0;
  }
  return ok;
}

// Without a readable summary, the campaign time prints as 0 and the state as "no summary". The
// peak comes from the run alone, not from the campaign.
void PrintDay(const char* which, const Day& day, const DayOutcome* outcome, const ChildRun& alone) {
  std::printf("  %-5s day %s: %6.2f s in the campaign (%s), alone %6.2f s, peak %6.1f MB\n", which,
              FormatDay(day).c_str(), outcome && outcome->haveReport ? outcome->report.seconds : 0,
              outcome && outcome->haveReport ? DayStateName(outcome->report.state) : "no summary",
              alone.seconds, alone.maxRssKb / 1024.0);
}

} // namespace

int main() {
  char pattern[] = "/tmp/zadavud-bench-campaign.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  const std::string tree = scratch + "/tree";
  ::setenv("ZADAVUD_STORAGE_PREFIX", tree.c_str(), 1);
  // hardware_concurrency() may return 0 when the count is unknown; at least 1 is needed by
  // SimulateDays and by the division by `cores` below.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const Day first{2005, 3, 1};
  // One less than kDays because the first day counts too: 60 days from 2005-03-01 end on
  // 2005-04-29.
  const Day last = AddDays(first, kDays - 1);
  const std::vector<Day> days = DaysBetween(first, last);
  std::printf("simulating %d days (%s to %s), %u at once...\n", kDays, FormatDay(first).c_str(),
              FormatDay(last).c_str(), cores);
  std::fflush(stdout);
  if (!SimulateDays(days, cores, scratch)) {
    std::fprintf(stderr, "cannot simulate the days (see %s/simulate_*.log)\n", scratch.c_str());
    return 1;
  }

  const ChildRun campaign = Run(ZADAVUD_TOOL,
                                {"reprocess", "--from", FormatDay(first), "--to", FormatDay(last),
                                 "--jobs", std::to_string(cores)},
                                scratch + "/reprocess.log");
  // Read before the single-day runs below, which process the first and the last day again. A day
  // without a readable summary counts as failed, like one whose state is not Done.
  int failed = 0;
  std::vector<DayOutcome> outcomes;
  for (const Day& day : days) {
    DayOutcome outcome;
    outcome.day = day;
    std::string error;
    outcome.haveReport = ReadDayReport(
        ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(day, {}), outcome.report, error);
    failed += !outcome.haveReport || outcome.report.state != DayState::Done;
    outcomes.push_back(outcome);
  }

  // The first and the last day once more, each alone, for their peak memory.
  std::map<std::string, ChildRun> alone;
  // With the products still in place the steps would have little to do, and the peak would not be
  // that of a full day.
  for (const Day& day : {first, last}) {
    for (const DayStep& step : DaySteps()) {
      RemoveProducts(step, day);
    }
    alone[FormatDay(day)] =
        Run(ZADAVUD_TOOL, {"day", "--date", FormatDay(day)}, scratch + "/alone.log");
  }

  // For example, 900 s are 0.25 h, so 60 days give 240 days per hour, and on 8 cores 30 per hour
  // and core.
  const double hours = campaign.seconds / 3600;
  std::printf("Campaign of %d simulated days, zadavud reprocess --jobs %u (exit status %d):\n",
              kDays, cores, campaign.status);
  std::printf("  %.1f s, %.1f days per hour, %.2f days per hour and core\n", campaign.seconds,
              kDays / hours, kDays / hours / cores);
  // The largest single process, not the sum of those running at once.
  std::printf("  peak memory of any one process of the campaign %.1f MB\n",
              campaign.maxRssKb / 1024.0);
  PrintDay("first", first, &outcomes.front(), alone[FormatDay(first)]);
  PrintDay("last", last, &outcomes.back(), alone[FormatDay(last)]);
  std::printf("  failed days: %d", failed);
  for (const DayOutcome& outcome : outcomes) {
    if (!outcome.haveReport || outcome.report.state != DayState::Done) {
      std::printf(" %s", FormatDay(outcome.day).c_str());
    }
  }
  std::printf("\n");
  // The tree and logs are deleted only when every day is Done. The exit status follows the same
  // count, not the campaign's own status, which is only printed.
  if (failed == 0) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  } else {
    std::printf("  left for a look: %s\n", scratch.c_str());
  }
  return failed == 0 ? 0 : 1;
}
