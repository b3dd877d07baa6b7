// The daily tank-life builder against its I/O floors, in process and as a process.
//
// On a simulated day (written into a temporary storage prefix), times in process
//   - ReadT2Floor:  reading the day's two T2 files line by line with
//                   ProductIO::LineReader, nothing else;
//   - TankLife, TankLife120: BuildDailyTankLife for each variant, every run into a
//                   fresh output location (the previous product is removed, untimed);
//   - TankLifeStep: BuildDailyTankLifeProducts, both products of the day's step;
//   - TankLifeNoInput: the builder on a day without T2 files, the fixed cost of a
//                   run (2000 empty records written to a ROOT file), for reference;
//   - TankLifeDeflate: compressing the baskets of the day's TankLife product (as
//                   read back from it) at level 1, the part of a run that the file's
//                   fixed compression settles, for reference;
// (medians of 5 repetitions), then, as processes started side by side (alternating, median of the
// runs),
//   - the read floor: this program started again with ROOT initialised (its
//     interpreter included), reading the two T2 files once;
//   - the tool: `zadavud tank-life --date <day>` building both products anew;
// then the floor, TankLife and TankLifeStep timed in turns (one of each per round,
// so that a shared machine's changing load falls on all of them alike; median of
// the rounds' ratios), and prints each figure as a multiple of its floor: the in-process ones in
// CPU time (the wait for the publisher's syncs depends on the disk, not on the builder) and in real
// time, the process ones in real time.  Aims: the builder within 4x of the line-read floor, the
// tool within 1.3x of the process floor.
#include "ProductIO/TextReader.h"
#include "Simulation/DayCatalogue.h"
#include "Simulation/T2Writer.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include <Compression.h>
#include <RZip.h>
#include <TBasket.h>
#include <TBranch.h>
#include <TFile.h>
#include <TROOT.h>
#include <TTree.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace ZaDavud::Simulation;

namespace {

using ZaDavudBench::Silence;

// The console report, keeping each benchmark's median real and CPU times per
// iteration over its repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate &&
          run.aggregate_name == "median") {
        fReal[run.run_name.function_name] = run.GetAdjustedRealTime();
        fCpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> fReal;
  std::map<std::string, double> fCpu;
};

const CalendarDay kDay{2004, 6, 2};
const CalendarDay kDayWithoutInput{2004, 6, 20};
constexpr const char* kReadFloorFlag = "--t2-read-floor";
constexpr int kProcessRuns = 7;
std::vector<std::string> gT2Paths;

void ReadT2Floor(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : gT2Paths) {
      ProductIO::LineReader reader(path);
      std::string_view line;
      while (reader.Next(line)) {
        bytes += line.size();
        benchmark::DoNotOptimize(line.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The uncompressed bytes of each basket of a product's branch, as the writer
// compressed them, and the compressed size the file holds.
struct BasketBytes {
  std::string data;
  int compressed = 0;
};
std::vector<BasketBytes> gBaskets;

bool LoadBaskets(const std::string& path) {
  TFile file(path.c_str(), "READ");
  TTree* tree = nullptr;
  file.GetObject("T2TankEvent", tree);
  TBranch* branch = tree ? tree->GetBranch("T2Tank") : nullptr;
  if (!branch) {
    return false;
  }
  for (int i = 0; i < branch->GetWriteBasket(); ++i) {
    TBasket* basket = branch->GetBasket(i);
    if (!basket) {
      return false;
    }
    gBaskets.push_back({std::string(basket->GetBuffer() + basket->GetKeylen(),
                                    static_cast<size_t>(basket->GetObjlen())),
                        basket->GetNbytes() - basket->GetKeylen()});
  }
  return !gBaskets.empty();
}

void TankLifeDeflate(benchmark::State& state) {
  std::vector<char> target;
  for (const BasketBytes& basket : gBaskets) {
    target.resize(std::max(target.size(), basket.data.size() + 1024));
  }
  for (auto _ : state) {
    for (const BasketBytes& basket : gBaskets) {
      int source = static_cast<int>(basket.data.size()), size = static_cast<int>(target.size());
      int written = 0;
      R__zipMultipleAlgorithm(1, &source, basket.data.data(), &size, target.data(), &written,
                              ROOT::RCompressionSetting::EAlgorithm::kUseGlobal);
      // Within a few bytes of the file's: the entry-offset tail comes back as read.
      if (written <= 0 || written > basket.compressed + basket.compressed / 50) {
        state.SkipWithError("the baskets do not compress as the file's did");
        return;
      }
    }
  }
}

void RemoveProducts(const CalendarDay& day) {
  for (auto variant : {ZaDavud::TankLifeVariant::Plain, ZaDavud::TankLifeVariant::Shortened120}) {
    std::error_code ignored;
    fs::remove(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
                   {day.year, day.month, day.day}, {false, false}, variant),
               ignored);
  }
}

void Build(benchmark::State& state, ZaDavud::TankLifeVariant variant,
           const CalendarDay& day = kDay) {
  Silence silence;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveProducts(day);
    state.ResumeTiming();
    const auto status =
        ZaDavud::BuildDailyTankLife(day.year, day.month, day.day, false, false, false, variant);
    if (status != ZaDavud::ProductStatus::Written) {
      state.SkipWithError("the builder did not write the product");
      break;
    }
  }
}

void TankLife(benchmark::State& state) {
  Build(state, ZaDavud::TankLifeVariant::Plain);
}
void TankLife120(benchmark::State& state) {
  Build(state, ZaDavud::TankLifeVariant::Shortened120);
}
// Both products of the step, from one reading of the T2 files.
void TankLifeStep(benchmark::State& state) {
  Silence silence;
  for (auto _ : state) {
    state.PauseTiming();
    RemoveProducts(kDay);
    state.ResumeTiming();
    const auto result =
        ZaDavud::BuildDailyTankLifeProducts(kDay.year, kDay.month, kDay.day, false, false, false);
    if (result.plain != ZaDavud::ProductStatus::Written ||
        result.shortened != ZaDavud::ProductStatus::Written) {
      state.SkipWithError("the step did not write both products");
      break;
    }
  }
}
// The fixed part of a run: a day without T2 files (2000 empty records written).
void TankLifeNoInput(benchmark::State& state) {
  Build(state, ZaDavud::TankLifeVariant::Plain, kDayWithoutInput);
}

BENCHMARK(ReadT2Floor)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(TankLife)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(TankLife120)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(TankLifeStep)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(TankLifeNoInput)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(TankLifeDeflate)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);

// The process floor: ROOT started as in any of our programs, the T2 files read once.
int ReadFloorProcess(int argc, char** argv) {
  if (!gROOT || gROOT->GetVersionInt() <= 0) {
    return 2;
  }
  std::vector<char> buffer(1 << 20);
  size_t bytes = 0;
  for (int i = 2; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return 1;
    }
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
      bytes += static_cast<size_t>(got);
    }
    ::close(fd);
    if (got < 0) {
      return 1;
    }
  }
  return bytes > 0 ? 0 : 1;
}

// Runs a program with its output thrown away; its wall-clock seconds, or a
// negative value when it could not run or did not exit with status 0.
double TimedRun(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The CPU time of this process so far (the C clock counts it in microseconds).
double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The line-read floor and one product's build timed in turns, so that both
// see the same load of a shared machine: the median of the rounds' ratios.
void CompareInTurns() {
  constexpr int kRounds = 21;
  std::vector<double> ratios, stepRatios;
  for (int round = 0; round < kRounds; ++round) {
    Silence silence;
    double start = CpuSeconds();
    for (const std::string& path : gT2Paths) {
      ProductIO::LineReader reader(path);
      std::string_view line;
      while (reader.Next(line)) {
        benchmark::DoNotOptimize(line.data());
      }
    }
    const double floor = CpuSeconds() - start;
    RemoveProducts(kDay);
    start = CpuSeconds();
    ZaDavud::BuildDailyTankLife(kDay.year, kDay.month, kDay.day, false, false, false,
                                ZaDavud::TankLifeVariant::Plain);
    const double build = CpuSeconds() - start;
    RemoveProducts(kDay);
    start = CpuSeconds();
    ZaDavud::BuildDailyTankLifeProducts(kDay.year, kDay.month, kDay.day, false, false, false);
    const double step = CpuSeconds() - start;
    if (floor > 0) {
      ratios.push_back(build / floor);
      stepRatios.push_back(step / floor);
    }
  }
  RemoveProducts(kDay);
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    std::sort(stepRatios.begin(), stepRatios.end());
    std::printf("in turns        TankLife %.2f x, TankLifeStep %.2f x the line-read floor in CPU "
                "time (medians of %zu rounds; quartiles %.2f-%.2f, %.2f-%.2f)\n",
                ratios[ratios.size() / 2], stepRatios[stepRatios.size() / 2], ratios.size(),
                ratios[ratios.size() / 4], ratios[3 * ratios.size() / 4],
                stepRatios[stepRatios.size() / 4], stepRatios[3 * stepRatios.size() / 4]);
  }
}

// The tool and its process floor, alternating; false when a run failed.
bool CompareProcesses(const std::string& self) {
#ifdef ZADAVUD_TOOL
  std::vector<std::string> floorCommand{self, kReadFloorFlag};
  floorCommand.insert(floorCommand.end(), gT2Paths.begin(), gT2Paths.end());
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", kDay.year, kDay.month, kDay.day);
  const std::vector<std::string> toolCommand{ZADAVUD_TOOL, "tank-life", "--date", date};
  std::vector<double> floors, tools;
  for (int run = 0; run < kProcessRuns + 1; ++run) {
    RemoveProducts(kDay);
    const double floor = TimedRun(floorCommand);
    const double tool = TimedRun(toolCommand);
    if (floor < 0 || tool < 0) {
      std::cerr << "a process run failed (floor " << floor << ", tool " << tool << ")" << std::endl;
      return false;
    }
    if (run > 0) { // the first pair warms the page cache
      floors.push_back(floor);
      tools.push_back(tool);
    }
  }
  const double floor = Median(floors), tool = Median(tools);
  std::printf("%-15s %.2f x the process floor (%.1f ms against %.1f ms, medians of %d; aim: "
              "within 1.3x)\n",
              "tank-life tool", tool / floor, tool * 1e3, floor * 1e3, kProcessRuns);
#else
  (void)self;
  std::printf("tank-life tool: not measured (the zadavud command is not built)\n");
#endif
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kReadFloorFlag) == 0) {
    return ReadFloorProcess(argc, argv);
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  std::string scratch = (fs::temp_directory_path() / "zadavud-bench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) {
    std::cerr << "cannot create a scratch directory" << std::endl;
    return 1;
  }
  ::setenv("ZADAVUD_STORAGE_PREFIX", scratch.c_str(), 1);
  ::unsetenv("$OBRIX_FILE_ROOT");

  DayCatalogue catalogue;
  std::vector<T2FileSummary> files;
  std::string error;
  if (!BuildDayCatalogue(kDay, 20040602, catalogue) ||
      !WriteT2Files(catalogue, false, files, error)) {
    std::cerr << "cannot simulate the day: " << error << std::endl;
    fs::remove_all(scratch);
    return 1;
  }
  std::uintmax_t size = 0;
  for (const T2FileSummary& file : files) {
    gT2Paths.push_back(file.path);
    size += fs::file_size(file.path);
  }
  for (auto variant : {ZaDavud::TankLifeVariant::Plain, ZaDavud::TankLifeVariant::Shortened120}) {
    fs::create_directories(fs::path(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
                                        {kDay.year, kDay.month, kDay.day}, {false, false}, variant))
                               .parent_path());
  }
  std::cout << "simulated day " << FormatDay(kDay) << ": " << catalogue.stations.size()
            << " stations, two T2 files of " << files[0].lines + files[1].lines << " lines, "
            << size / 1024 << " KiB" << std::endl;

  {
    Silence silence;
    RemoveProducts(kDay);
    if (ZaDavud::BuildDailyTankLife(kDay.year, kDay.month, kDay.day, false, false, false,
                                    ZaDavud::TankLifeVariant::Plain) !=
            ZaDavud::ProductStatus::Written ||
        !LoadBaskets(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
            {kDay.year, kDay.month, kDay.day}, {false, false}, ZaDavud::TankLifeVariant::Plain))) {
      std::cerr << "cannot build the product whose baskets the deflate figure compresses"
                << std::endl;
    }
    RemoveProducts(kDay);
  }

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto floor = reporter.fCpu.find("ReadT2Floor");
  if (floor != reporter.fCpu.end() && floor->second > 0) {
    const double floorReal = reporter.fReal["ReadT2Floor"];
    // The figures with the aim, then the reference ones: the fixed cost of a run
    // and the compression that the file's settings fix.
    const std::pair<const char*, const char*> figures[] = {
        {"TankLife", "aim: within 4x"},       {"TankLife120", "aim: within 4x"},
        {"TankLifeStep", "both products"},    {"TankLifeNoInput", "for reference"},
        {"TankLifeDeflate", "for reference"},
    };
    for (const auto& [name, note] : figures) {
      const auto it = reporter.fCpu.find(name);
      if (it != reporter.fCpu.end()) {
        const double real = reporter.fReal[name];
        std::printf("%-15s %.2f x the line-read floor in CPU time (%.3f ms against %.3f ms; %s); "
                    "real time %.2f x (%.3f ms, the products' syncs included)\n",
                    name, it->second / floor->second, it->second, floor->second, note,
                    real / floorReal, real);
      }
    }
  }
  std::fflush(stdout);
  CompareInTurns();
  std::fflush(stdout);
  const bool compared = CompareProcesses(self);
  fs::remove_all(scratch);
  return compared ? 0 : 1;
}
