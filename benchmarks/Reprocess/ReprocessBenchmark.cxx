// Reprocessing speed: eight simulated days with one day at a time and with as many
// days at once as there are cores, against a single `zadavud day`.  Each run starts
// from the same simulated inputs (copies of one storage tree), so every step really
// runs.  A timing program rather than repeated iterations: one pass takes a minute.
// Command-line arguments (those `make bench` passes) are ignored.
#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Production/Reprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace Production;
namespace fs = std::filesystem;

constexpr int kDays = 8;

// A copy of the simulated tree as the storage prefix of one run.
std::string FreshTree(const std::string& simulated, const std::string& name) {
  const std::string tree = fs::path(simulated).parent_path().string() + "/" + name;
  fs::copy(simulated, tree, fs::copy_options::recursive);
  ::setenv("ZADAVUD_STORAGE_PREFIX", tree.c_str(), 1);
  return tree;
}

double Reprocess(const ReprocessRequest& request, int& failed) {
  const ReprocessSummary summary = RunDaysLocally(request, {});
  failed += summary.failed;
  return summary.seconds;
}

} // namespace

int main() {
  char pattern[] = "/tmp/zadavud-bench-reprocess.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  const std::string simulated = scratch + "/simulated";
  ::setenv("ZADAVUD_STORAGE_PREFIX", simulated.c_str(), 1);

  ReprocessRequest request;
  request.first = {2004, 7, 1};
  request.last = AddDays(request.first, kDays - 1);
  request.executable = ZADAVUD_TOOL;
  std::vector<std::string> errors;
  std::printf("simulating %d days (%s to %s)...\n", kDays, FormatDay(request.first).c_str(),
              FormatDay(request.last).c_str());
  std::fflush(stdout);
  if (!SimulateMissingDays(request, errors)) {
    std::fprintf(stderr, "cannot simulate: %s\n", errors.front().c_str());
    return 1;
  }

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  int failed = 0;

  FreshTree(simulated, "single");
  DayRequest single;
  single.day = request.first;
  single.executable = ZADAVUD_TOOL;
  const DayReport day = RunDay(single);
  failed += day.state != DayState::Done;

  FreshTree(simulated, "jobs1");
  request.jobs = 1;
  const double serial = Reprocess(request, failed);

  FreshTree(simulated, "jobsN");
  request.jobs = static_cast<int>(cores);
  const double parallel = Reprocess(request, failed);

  std::printf("Reprocess of %d simulated days (every step of every day run):\n", kDays);
  std::printf("  single zadavud day:   %6.2f s\n", day.seconds);
  std::printf("  --jobs 1:             %6.2f s, %.2f s per day (%.2f x a single day)\n", serial,
              serial / kDays, serial / kDays / day.seconds);
  std::printf("  --jobs %-3u            %6.2f s, %.2f s per day (%.2f x a single day)\n", cores,
              parallel, parallel / kDays, parallel / kDays / day.seconds);
  std::printf("  speed-up %.2f with %u cores (%d days at most at once)\n", serial / parallel, cores,
              std::min<int>(kDays, static_cast<int>(cores)));
  if (failed > 0) {
    std::printf("  %d runs FAILED\n", failed);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return failed == 0 ? 0 : 1;
}
