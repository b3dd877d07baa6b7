// The whole day: `zadavud day` over a simulated day with its steps forked from the
// warmed runner and with every step a zadavud of its own (ZADAVUD_DAY_EXEC_STEPS=1),
// against the day's read floor (one process that starts ROOT once and reads every
// input of the day once); the start-up a step still pays when forked against a fresh
// process; and the peak memory of the runner and of each step.  A timing program
// printing ratios measured side by side (median of kRepeats); the arguments `make
// bench` passes are ignored.
#include "DayRuns.h"

#include "Dispatch.h"

#include <TClass.h>
#include <TFile.h>
#include <TKey.h>
#include <TROOT.h>
#include <TTree.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace Production;
using namespace DayBenchmark;

constexpr int kRepeats = 5;
constexpr int kStartUps = 21;
const Day kDay{2004, 7, 1};

// The floor: every file of the simulated tree but the ground truth, read once; each
// tree of a ROOT file entry by entry (every branch), every other key read whole.
int ReadFloor(const std::string& tree) {
  (void)gROOT;
  long files = 0;
  long long entries = 0;
  std::vector<char> buffer(1 << 20);
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path().filename() == "truth") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) {
      continue;
    }
    ++files;
    const std::string path = it->path().string();
    if (it->path().extension() != ".root") {
      std::ifstream in(path, std::ios::binary);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
             in.gcount() > 0) {
      }
      continue;
    }
    std::unique_ptr<TFile> file(TFile::Open(path.c_str(), "READ"));
    if (!file || file->IsZombie()) {
      std::fprintf(stderr, "floor: cannot read %s\n", path.c_str());
      return 1;
    }
    for (TObject* object : *file->GetListOfKeys()) {
      auto* key = static_cast<TKey*>(object);
      TClass* type = TClass::GetClass(key->GetClassName());
      if (type && type->InheritsFrom(TTree::Class())) {
        auto* t = file->Get<TTree>(key->GetName());
        for (Long64_t i = 0; t && i < t->GetEntries(); ++i) {
          t->GetEntry(i);
          ++entries;
        }
      } else {
        delete key->ReadObj();
      }
    }
  }
  std::printf("floor: %ld files, %lld tree entries\n", files, entries);
  return 0;
}

// A fresh process as a step starts: ROOT and its warm-up, nothing read.
int WarmStart() {
  ZaDavudTool::WarmUpRoot();
  return 0;
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct DayRun {
  ChildRun run;
  double cpuSeconds = 0;                     // of the runner and its steps
  std::map<std::string, double> stepSeconds; // from day.json
  bool done = false;
};

DayRun RunTheDay(const std::string& simulated, bool forked, const std::string& scratch) {
  FreshTree(simulated, "day");
  if (forked) {
    ::unsetenv("ZADAVUD_DAY_EXEC_STEPS");
  } else {
    ::setenv("ZADAVUD_DAY_EXEC_STEPS", "1", 1);
  }
  DayRun day;
  rusage before{}, after{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  day.run = Run(ZADAVUD_TOOL, {"day", "--date", FormatDay(kDay)}, scratch + "/day.log");
  ::getrusage(RUSAGE_CHILDREN, &after);
  day.cpuSeconds = CpuSeconds(after) - CpuSeconds(before);
  DayReport report;
  std::string error;
  if (ReadDayReport(ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, {}), report,
                    error)) {
    day.done = report.state == DayState::Done && day.run.status == 0;
    for (const StepReport& step : report.steps) {
      day.stepSeconds[step.name] = step.seconds;
    }
  }
  if (!day.done) {
    std::fprintf(stderr, "the day FAILED (%s); see %s/day.log\n", error.c_str(), scratch.c_str());
  }
  return day;
}

// The peak memory of `zadavud day --steps <step>` with only that step's products
// missing (its runner's included), and of the runner with nothing to do.
std::map<std::string, long> StepMemory(const std::string& simulated, bool forked,
                                       const std::string& scratch) {
  std::map<std::string, long> memory;
  RunTheDay(simulated, forked, scratch); // every product there
  const std::string date = FormatDay(kDay);
  memory["(runner, nothing to run)"] =
      Run(ZADAVUD_TOOL, {"day", "--date", date, "--steps", "tank-life"}, scratch + "/day.log")
          .maxRssKb;
  for (const DayStep& step : DaySteps()) {
    RemoveProducts(step, kDay);
    memory[step.name] =
        Run(ZADAVUD_TOOL, {"day", "--date", date, "--steps", step.name}, scratch + "/day.log")
            .maxRssKb;
  }
  return memory;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
    return ReadFloor(argv[2]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--warm-start") == 0) {
    return WarmStart();
  }
  const std::string self = CurrentExecutable();
  char pattern[] = "/tmp/zadavud-bench-day.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  const std::string simulated = scratch + "/simulated";
  ::setenv("ZADAVUD_STORAGE_PREFIX", simulated.c_str(), 1);
  std::printf("simulating %s...\n", FormatDay(kDay).c_str());
  std::fflush(stdout);
  const DayContext context{
      kDay, {}, ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, {})};
  if (Run(ZADAVUD_TOOL, SimulateStep().arguments(context), scratch + "/simulate.log").status != 0) {
    std::fprintf(stderr, "cannot simulate (see %s/simulate.log)\n", scratch.c_str());
    return 1;
  }
  // The day directory the simulation left (its log) is no input.
  std::error_code ec;
  fs::remove_all(simulated + "/Raid/backup", ec);

  // Side by side, repeated: the floor, the day forked, the day executed.
  int failed = 0;
  std::vector<double> floor, forked, executed;
  std::vector<long> forkedRss, executedRss;
  std::vector<double> forkedCpu;
  std::map<std::string, std::vector<double>> forkedSteps, executedSteps;
  for (int i = 0; i < kRepeats; ++i) {
    const ChildRun read = Run(self, {"--floor", simulated}, scratch + "/floor.log");
    failed += read.status != 0;
    floor.push_back(read.seconds);
    for (const bool fork : {i % 2 == 0, i % 2 != 0}) {
      const DayRun day = RunTheDay(simulated, fork, scratch);
      failed += !day.done;
      (fork ? forked : executed).push_back(day.run.seconds);
      (fork ? forkedRss : executedRss).push_back(day.run.maxRssKb);
      if (fork) {
        forkedCpu.push_back(day.cpuSeconds);
      }
      for (const auto& [name, seconds] : day.stepSeconds) {
        (fork ? forkedSteps : executedSteps)[name].push_back(seconds);
      }
    }
  }

  // The start-up alone: a fresh process that starts and warms ROOT, against a fork of
  // a warmed process that runs a (refused) command line through the dispatcher.
  (void)gROOT;
  const auto warmStart = std::chrono::steady_clock::now();
  ZaDavudTool::WarmUpRoot();
  const double warmUp =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - warmStart).count();
  std::vector<double> fresh, fork;
  for (int i = 0; i < kStartUps; ++i) {
    fresh.push_back(Run(self, {"--warm-start"}, "/dev/null").seconds);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = StartForkedChild(
        {"", {}, "", "/dev/null"},
        [&self] {
          return ZaDavudTool::RunSubcommand(self, {"tank-life", "--no-such-option"});
        },
        error);
    failed += pid < 0 || WaitChild(pid) != 2;
    fork.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  const std::map<std::string, long> forkedMemory = StepMemory(simulated, true, scratch);
  const std::map<std::string, long> executedMemory = StepMemory(simulated, false, scratch);

  const double f = Median(floor);
  std::printf("Whole day (zadavud day %s, %u cores, median of %d side by side):\n",
              FormatDay(kDay).c_str(), std::thread::hardware_concurrency(), kRepeats);
  std::printf("  day read floor (ROOT once, every input once)  %6.2f s\n", f);
  std::printf("  zadavud day, steps forked from the runner     %6.2f s  %.2f x the floor\n",
              Median(forked), Median(forked) / f);
  std::printf("  zadavud day, every step its own zadavud       %6.2f s  %.2f x the floor\n",
              Median(executed), Median(executed) / f);
  std::printf("  forked / executed                             %.2f\n",
              Median(forked) / Median(executed));
  std::printf("  CPU time of the forked day (runner and steps) %6.2f s  %.2f of its wall time\n",
              Median(forkedCpu), Median(forkedCpu) / Median(forked));
  std::printf("Start-up of a step (median of %d):\n", kStartUps);
  std::printf("  fresh process, ROOT started and warmed  %7.1f ms\n", 1000 * Median(fresh));
  std::printf("  fork of the warmed runner               %7.1f ms  (%.1f x less)\n",
              1000 * Median(fork), Median(fresh) / Median(fork));
  std::printf("  the warm-up alone (once), ROOT started  %7.1f ms  (made before the first forked\n"
              "                                                    step, in the day's time)\n",
              1000 * warmUp);
  std::printf("Each step (seconds in day.json, median): forked  executed  saved\n");
  for (const DayStep& step : DaySteps()) {
    const double a = Median(forkedSteps[step.name]);
    const double b = Median(executedSteps[step.name]);
    std::printf("  %-10s %6.2f  %6.2f  %6.2f\n", step.name.c_str(), a, b, b - a);
  }
  std::printf("Peak memory (max RSS, MB; a step's includes its runner): forked  executed\n");
  std::printf("  %-28s %7.1f  %7.1f\n", "whole day", MedianOf(forkedRss) / 1024,
              MedianOf(executedRss) / 1024);
  for (const auto& [name, kb] : forkedMemory) {
    std::printf("  %-28s %7.1f  %7.1f\n", name.c_str(), kb / 1024.0,
                executedMemory.count(name) ? executedMemory.at(name) / 1024.0 : 0.0);
  }
  if (failed > 0) {
    std::printf("  %d runs FAILED\n", failed);
  }
  fs::remove_all(scratch, ec);
  return failed == 0 ? 0 : 1;
}
