// The daily tank-life builder against its I/O floor.
//
// On a simulated day (written into a temporary storage prefix), times
//   - ReadT2Floor:  reading the day's two T2 files line by line with
//                   ProductIO::LineReader, nothing else;
//   - TankLife, TankLife120: BuildDailyTankLife for each variant, every run into a
//                   fresh output location (the previous product is removed, untimed);
//   - TankLifeNoInput: the builder on a day without T2 files, the fixed cost of a
//                   run (2000 empty records written to a ROOT file), for reference;
// then prints each builder's time as a multiple of the floor.  Aim: within 2x.
#include "ProductIO/TextReader.h"
#include "Simulation/DayCatalogue.h"
#include "Simulation/T2Writer.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace ZaDavud::Simulation;

namespace {

using ZaDavudBench::RecordingReporter;
using ZaDavudBench::Silence;

const CalendarDay kDay{2004, 6, 2};
const CalendarDay kDayWithoutInput{2004, 6, 20};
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

void Build(benchmark::State& state, ZaDavud::TankLifeVariant variant,
           const CalendarDay& day = kDay) {
  const std::string output =
      ZaDavud::TankLifePath(day.year, day.month, day.day, false, false, variant);
  Silence silence;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(output);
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
// The fixed part of a run: a day without T2 files (2000 empty records written).
void TankLifeNoInput(benchmark::State& state) {
  Build(state, ZaDavud::TankLifeVariant::Plain, kDayWithoutInput);
}

BENCHMARK(ReadT2Floor)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(TankLife)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(TankLife120)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(TankLifeNoInput)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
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
    fs::create_directories(
        fs::path(ZaDavud::TankLifePath(kDay.year, kDay.month, kDay.day, false, false, variant))
            .parent_path());
  }
  std::cout << "simulated day " << FormatDay(kDay) << ": " << catalogue.stations.size()
            << " stations, two T2 files of " << files[0].lines + files[1].lines << " lines, "
            << size / 1024 << " KiB" << std::endl;

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::remove_all(scratch);

  const auto floor = reporter.fTimes.find("ReadT2Floor");
  if (floor == reporter.fTimes.end() || floor->second <= 0) {
    return 0; // filtered out
  }
  for (const char* name : {"TankLife", "TankLife120", "TankLifeNoInput"}) {
    const auto it = reporter.fTimes.find(name);
    if (it != reporter.fTimes.end()) {
      std::printf("%-11s %.2f x the I/O floor (%.3f ms against %.3f ms; aim: within 2x)\n", name,
                  it->second / floor->second, it->second, floor->second);
    }
  }
  return 0;
}
