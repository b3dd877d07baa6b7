// Reprocessing speed: eight simulated days with one day at a time and with as many
// days at once as there are cores, against a single `zadavud day`, side by side and
// repeated (median of kRepeats).  Each run starts from the same simulated inputs
// (copies of one storage tree), so every step really runs.  Each run is a child of
// this program, whose peak memory (that of the largest of its processes: a day's
// runner or one of its steps) shows whether it grows with the number of days.
// A timing program rather than repeated iterations: one pass takes a minute or two.
// Command-line arguments (those `make bench` passes) are ignored.
#include "Production/ChildProcess.h"
#include "Production/DayRunner.h"
#include "Production/Reprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace Production;
namespace fs = std::filesystem;

constexpr int kDays = 8;
constexpr int kRepeats = 5;

// A copy of the simulated tree as the storage prefix of one run.
std::string FreshTree(const std::string& simulated, const std::string& name) {
  const std::string tree = fs::path(simulated).parent_path().string() + "/" + name;
  std::error_code ec;
  fs::remove_all(tree, ec);
  fs::copy(simulated, tree, fs::copy_options::recursive);
  ::setenv("ZADAVUD_STORAGE_PREFIX", tree.c_str(), 1);
  return tree;
}

struct Phase {
  double seconds = 0;
  bool ok = false;
  long maxRssKb = 0;
};

// Runs `phase` (its seconds, false when something failed) in a child of this process.
Phase InChild(const std::function<bool(double&)>& phase) {
  Phase result;
  int fds[2];
  if (::pipe(fds) != 0) {
    return result;
  }
  std::string error;
  const pid_t pid = StartForkedChild(
      {},
      [&] {
        Phase measured;
        measured.ok = phase(measured.seconds);
        (void)!::write(fds[1], &measured, sizeof measured);
        return 0;
      },
      error);
  ::close(fds[1]);
  const bool read = pid > 0 && ::read(fds[0], &result, sizeof result) == sizeof result;
  ::close(fds[0]);
  const int status = pid > 0 ? WaitChild(pid, &result.maxRssKb) : -1;
  result.ok = read && status == 0 && result.ok;
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Figures {
  std::vector<double> seconds;
  std::vector<double> memoryMb;
  void Add(const Phase& phase) {
    seconds.push_back(phase.seconds);
    memoryMb.push_back(phase.maxRssKb / 1024.0);
  }
};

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
  Figures single, serial, parallel;
  for (int i = 0; i < kRepeats; ++i) {
    FreshTree(simulated, "single");
    // The day as `zadavud reprocess` runs each of its days: a `zadavud day` process.
    const Phase day = InChild([&request](double& seconds) {
      std::string error;
      const auto start = std::chrono::steady_clock::now();
      const pid_t pid = StartChild(
          {ZADAVUD_TOOL, {"day", "--date", FormatDay(request.first)}, "", "/dev/null"}, error);
      const int status = pid > 0 ? WaitChild(pid) : -1;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return status == 0;
    });
    single.Add(day);
    for (const int jobs : {1, static_cast<int>(cores)}) {
      FreshTree(simulated, "jobs");
      request.jobs = jobs;
      const Phase days = InChild([&request](double& seconds) {
        const ReprocessSummary summary = RunDaysLocally(request, {});
        seconds = summary.seconds;
        return summary.failed == 0;
      });
      (jobs == 1 ? serial : parallel).Add(days);
      failed += !days.ok;
    }
    failed += !day.ok;
  }

  const double one = Median(single.seconds);
  const double s = Median(serial.seconds);
  const double p = Median(parallel.seconds);
  std::printf("Reprocess of %d simulated days (every step of every day run), median of %d:\n",
              kDays, kRepeats);
  std::printf("  single zadavud day:   %6.2f s,                              peak %6.1f MB\n", one,
              Median(single.memoryMb));
  std::printf("  --jobs 1:             %6.2f s, %.2f s per day (%.2f x a single day), peak %6.1f "
              "MB\n",
              s, s / kDays, s / kDays / one, Median(serial.memoryMb));
  std::printf("  --jobs %-3u            %6.2f s, %.2f s per day (%.2f x a single day), peak %6.1f "
              "MB\n",
              cores, p, p / kDays, p / kDays / one, Median(parallel.memoryMb));
  std::printf("  speed-up %.2f with %u cores (%d days at most at once); %.2f x one day's time "
              "per day\n",
              s / p, cores, std::min<int>(kDays, static_cast<int>(cores)), one / (p / kDays));
  if (failed > 0) {
    std::printf("  %d runs FAILED\n", failed);
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return failed == 0 ? 0 : 1;
}
