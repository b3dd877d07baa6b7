// The extra step against its read floor on a simulated day (2004-06-02).
//
// The day is simulated into a temporary storage prefix and its tank-life, quality
// and sd-merge steps are run (untimed).  Then, side by side in pairs:
//   - the step as the day runs it: `zadavud extra --sdm ... --out ...` as a process;
//   - its read floor: this program again as a process (--read-floor), starting ROOT
//     and reading every entry of extra's inputs once: the merged SD file's events,
//     both tank-life trees, the quality and raining files, the weather files of the
//     day and of the next day;
// and the same two in this process (AttachExtraDataDay against the floor's reading
// loop), where ROOT's start-up is no longer part of either.  Prints the medians and
// the ratios (median of the pairs' ratios).  Aim: the process ratio within 1.5x
// (8.6x before the tank-life trees were read once).
// A timing program rather than repeated iterations; `make bench` arguments are
// ignored.
#include "ProductIO/TextReader.h"
#include "Production/DayRunner.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include "DateUtils/DateUtils.h"

#include <TFile.h>
#include <TTree.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kYear = 2004, kMonth = 6, kDay = 2;
constexpr int kPairs = 7;

// Extra's inputs besides the merged SD file.
struct Inputs {
  std::string sdm;
  std::vector<std::string> trees; // the two tank-life files
  std::vector<std::string> texts; // quality, raining and weather files that exist
};

Inputs DayInputs(const std::string& sdm) {
  Inputs inputs;
  inputs.sdm = sdm;
  for (auto variant : {ZaDavud::TankLifeVariant::Plain, ZaDavud::TankLifeVariant::Shortened120}) {
    inputs.trees.push_back(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
        {kYear, kMonth, kDay}, {false, false}, variant));
  }
  std::vector<std::string> texts = {
      ZaDavud::StorageLayout::FromEnvironment().QualityFile({kYear, kMonth, kDay}, {false, false}),
      ZaDavud::StorageLayout::FromEnvironment().RainingFile({kYear, kMonth, kDay}, {false, false})};
  const unsigned int noon = date2gps(kYear, kMonth, kDay, 12, 0, 0);
  for (unsigned int fileNoon : {noon, noon + 86400}) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    kNimbeUtil::GPS2Date(fileNoon, day, month, year, hour, minute, second);
    for (int station = 0; station < SdExtraData::kWeatherStations; ++station) {
      texts.push_back(ZaDavud::StorageLayout::FromEnvironment().WeatherDailyFile(
          {year, month, day}, ZaDavud::WeatherStationPrefix(station), false));
      for (int h = 0; h < 24; ++h) {
        texts.push_back(ZaDavud::WeatherHourlyFilePath(station, year, month, day, h, false));
      }
    }
  }
  std::error_code error;
  for (const std::string& text : texts) {
    if (fs::is_regular_file(text, error)) {
      inputs.texts.push_back(text);
    }
  }
  return inputs;
}

// Reads every entry of extra's inputs once; the number of entries and lines read,
// or -1 when an input cannot be read.
long ReadFloor(const Inputs& inputs) {
  long read = 0;
  {
    IoSd sd(inputs.sdm.c_str(), "r");
    if (!sd.IsOpen()) {
      return -1;
    }
    for (int index = sd.FirstEvent(); index < sd.LastEvent(); index = sd.NextEvent()) {
      IoSdEvent event;
      if (!sd.Read(index, event)) {
        return -1;
      }
      ++read;
    }
  }
  for (const std::string& path : inputs.trees) {
    TFile file(path.c_str(), "READ");
    TTree* tree = nullptr;
    file.GetObject("T2TankEvent", tree);
    if (file.IsZombie() || !tree) {
      return -1;
    }
    T2Tank record;
    T2Tank* address = &record;
    tree->SetBranchAddress("T2Tank", &address);
    for (Long64_t entry = 0; entry < tree->GetEntries(); ++entry) {
      if (tree->GetEntry(entry) <= 0) {
        return -1;
      }
      ++read;
    }
    tree->ResetBranchAddresses();
  }
  for (const std::string& path : inputs.texts) {
    ProductIO::LineReader reader(path);
    std::string_view line;
    while (reader.Next(line)) {
      ++read;
    }
    if (reader.Failed()) {
      return -1;
    }
  }
  return read;
}

// Runs `argv` with its output thrown away; its exit status, -1 when it did not run.
int RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

template <typename Run> double Seconds(Run&& run, bool& ok) {
  const Clock::time_point start = Clock::now();
  ok = run() && ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Pairs {
  std::vector<double> step, floor, ratio;
  void Print(const char* what, const char* aim) const {
    std::printf("%-12s extra %8.1f ms, read floor %8.1f ms: %.2f x the floor (median of %zu "
                "pairs%s)\n",
                what, 1000 * Median(step), 1000 * Median(floor), Median(ratio), ratio.size(), aim);
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read-floor") == 0) {
    return ReadFloor(DayInputs(argv[2])) > 0 ? 0 : 1;
  }

  char pattern[] = "/tmp/zadavud-bench-extra.XXXXXX";
  if (!::mkdtemp(pattern)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  ::setenv("ZADAVUD_STORAGE_PREFIX", scratch.c_str(), 1);
  ::unsetenv("$OBRIX_FILE_ROOT");

  Production::DayRequest request;
  request.day = {kYear, kMonth, kDay};
  request.simulate = true;
  request.executable = ZADAVUD_TOOL;
  request.steps = {"tank-life", "quality", "sd-merge"};
  std::printf("simulating %04d-%02d-%02d and running the steps before extra...\n", kYear, kMonth,
              kDay);
  std::fflush(stdout);
  const Production::DayReport report = Production::RunDay(request);
  std::string sdm;
  std::error_code error;
  for (fs::recursive_directory_iterator it(scratch, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("sdm_2004_06_02", 0) == 0 && it->path().extension() == ".root") {
      sdm = it->path().string();
    }
  }
  if (report.state != Production::DayState::Done || sdm.empty()) {
    std::fprintf(stderr, "the day's steps before extra did not all run (see %s)\n",
                 scratch.c_str());
    return 1;
  }
  const Inputs inputs = DayInputs(sdm);
  const std::string out = scratch + "/bench/sdm_extra.root";
  fs::create_directories(scratch + "/bench", error);
  std::printf("inputs: %s (%ju KiB), 2 tank-life files, %zu text files\n", sdm.c_str(),
              static_cast<std::uintmax_t>(fs::file_size(sdm, error) / 1024), inputs.texts.size());

  const std::string self = fs::read_symlink("/proc/self/exe", error).string();
  bool ok = true;
  Pairs processes, inProcess;
  for (int pair = 0; pair < kPairs; ++pair) {
    fs::remove(out, error);
    const double step = Seconds(
        [&] {
          return RunQuietly({ZADAVUD_TOOL, "extra", "--sdm", sdm, "--out", out}) == 0;
        },
        ok);
    const double floor = Seconds([&] { return RunQuietly({self, "--read-floor", sdm}) == 0; }, ok);
    processes.step.push_back(step);
    processes.floor.push_back(floor);
    processes.ratio.push_back(step / floor);
  }
  for (int pair = 0; pair < kPairs; ++pair) {
    fs::remove(out, error);
    ZaDavud::ExtraRequest extra;
    extra.sdmFile = sdm;
    extra.outFile = out;
    double step = 0, floor = 0;
    {
      ZaDavudBench::Silence silence;
      step = Seconds(
          [&] {
            ZaDavud::ExtraDataSummary summary;
            return ZaDavud::AttachExtraDataDay(extra, summary);
          },
          ok);
      floor = Seconds([&] { return ReadFloor(inputs) > 0; }, ok);
    }
    inProcess.step.push_back(step);
    inProcess.floor.push_back(floor);
    inProcess.ratio.push_back(step / floor);
  }
  processes.Print("processes:", "; aim: within 1.5x");
  // Without ROOT's start-up the writing of the new SD file, which the floor does
  // not do, is most of what remains.
  inProcess.Print("in-process:", "");
  if (!ok) {
    std::printf("a run FAILED (the scratch tree %s is kept)\n", scratch.c_str());
    return 1;
  }
  fs::remove_all(scratch, error);
  return 0;
}
