// Duplicate marking of a simulated SD day: SdToolsPrepareForMerge against the
// record-by-record form (SetMerge for every record, then CheckMerge), which
// re-reads two events for every corrected time difference; and the whole merge
// (the sd-merge step, MergeSdDay) against reading the raw files once, side by
// side with the step keeping no event for the writing (each listed event read
// twice) and the three-pass chain (list, mark reading the offsets back, write), as
// ratios: median of kPairs runs of each, in turns.
//
// The day is generated here: 100,000 raw records from two acquisition sources,
// about 30% of them copies of a shower the other source also recorded, stamped
// differently and with per-station T2 offsets that undo the difference.
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "SdStore/SdStoreContext.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/SdTools.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRawRecords = 100000;
constexpr double kCopyFraction = 0.30;
constexpr unsigned int kNoonGps = 767880013; // 2004-05-06 12:00:00 UTC
constexpr long long kGpsToUtc = 315964800 - 13;
constexpr int kPairs = 7;

struct Clock {
  using time_point = std::chrono::steady_clock::time_point;
  static time_point Now() { return std::chrono::steady_clock::now(); }
  static double Seconds(time_point since) {
    return std::chrono::duration<double>(Now() - since).count();
  }
};

IoSdEvent Shower(unsigned int id, unsigned int gps, unsigned int micro, unsigned int trigId,
                 const std::vector<int>& offsets, const char* source) {
  IoSdEvent event;
  event.fEventId = id;
  event.fTrigger.fSecond = gps;
  event.fTrigger.fMicroSecond = micro;
  event.fTrigger.fTrigId = trigId;
  event.fTrigger.fSender = source;
  event.fTrigger.fTriggerName = "SD";
  event.fTrigger.fNStations = static_cast<UInt_t>(offsets.size());
  event.fUtcTime = gps + kGpsToUtc;
  event.fLabel = std::string(source) + "-" + std::to_string(id);
  for (size_t s = 0; s < offsets.size(); ++s) {
    IoSdStation station;
    station.fStationId = static_cast<UInt_t>(100 + 37 * s + id % 1500);
    station.fT2 = IoSdT2Trigger(offsets[s], s % 4 == 3 ? 1 : 0);
    event.fStations.push_back(station);
  }
  return event;
}

// Writes the day's raw files of the two sources; returns their paths.
std::vector<std::string> WriteRawDay(const std::string& directory) {
  std::mt19937 random(20040506);
  const int showers = static_cast<int>(kRawRecords / (1 + kCopyFraction / (1 - kCopyFraction)));
  const double meanGap = 86400e6 / showers; // microseconds
  std::exponential_distribution<double> gap(1 / meanGap);
  const std::vector<std::string> paths = {directory + "/raw_a.root", directory + "/raw_b.root"};
  IoSd a(paths[0].c_str(), "w");
  IoSd b(paths[1].c_str(), "w");
  double time = 0;
  unsigned int id = 1;
  int written = 0;
  for (int shower = 0; written < kRawRecords; ++shower) {
    time += gap(random);
    const unsigned long long t = static_cast<unsigned long long>(time);
    std::vector<int> offsets(3 + random() % 8);
    for (int& offset : offsets) {
      offset = static_cast<int>(random() % 200) - 100;
    }
    const bool both = random() % 1000 < 1000 * kCopyFraction / (1 - kCopyFraction);
    const bool onA = both || random() % 2 == 0;
    const unsigned int trigId = static_cast<unsigned int>(shower + 1);
    if (onA || both) {
      a.Write(Shower(id++, kNoonGps + static_cast<unsigned int>(t / 1000000),
                     static_cast<unsigned int>(t % 1000000), trigId, offsets, "A"));
      ++written;
    }
    if ((!onA || both) && written < kRawRecords) {
      // The other source stamps the T3 up to 80 us later; its offsets undo it.
      const unsigned int shift = both ? static_cast<unsigned int>(random() % 80) : 0;
      const unsigned long long tb = t + shift;
      std::vector<int> shifted = offsets;
      for (int& offset : shifted) {
        offset -= static_cast<int>(shift) + static_cast<int>(random() % 10);
      }
      IoSdEvent copy =
          Shower(id++, kNoonGps + static_cast<unsigned int>(tb / 1000000),
                 static_cast<unsigned int>(tb % 1000000), 500000 + trigId, shifted, "B");
      if (both && random() % 3 == 0) {
        copy.fTrigger.fRefTrigId = trigId;
      }
      b.Write(copy);
      ++written;
    }
  }
  a.Close();
  b.Close();
  return paths;
}

struct Marking {
  std::vector<int> ends;
  unsigned long reads = 0;
  double seconds = 0;
};

Marking MarkRecordByRecord(std::vector<SdT3> list) {
  const unsigned long reads = IoSd::EventReads();
  const auto start = Clock::Now();
  const int n = static_cast<int>(list.size());
  for (int c = 0; c < n; ++c) {
    SetMerge(list, c, n);
  }
  CheckMerge(list);
  Marking marking;
  marking.seconds = Clock::Seconds(start);
  marking.reads = IoSd::EventReads() - reads;
  for (const SdT3& record : list) {
    marking.ends.push_back(record.fMergeEnd);
  }
  return marking;
}

Marking MarkPrepared(std::vector<SdT3> list) {
  const unsigned long reads = IoSd::EventReads();
  const auto start = Clock::Now();
  SdToolsPrepareForMerge(list);
  Marking marking;
  marking.seconds = Clock::Seconds(start);
  marking.reads = IoSd::EventReads() - reads;
  for (const SdT3& record : list) {
    marking.ends.push_back(record.fMergeEnd);
  }
  return marking;
}

// A run of one way of processing the day: seconds and event reads.
struct Run {
  double seconds = 0;
  unsigned long reads = 0;
  bool ok = true;
  std::vector<double> stages; // seconds of each stage of the step
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reading the raw files once: the input opened and every entry of every file read.
Run ReadOnce(const std::vector<std::string>& raw) {
  const auto start = Clock::Now();
  SdStoreContext store;
  IoSd input(raw, store);
  IoSdEvent event;
  for (int e = input.FirstEvent(); e < input.LastEvent(); e = input.NextEvent()) {
    input.Read(e, event);
    benchmark::DoNotOptimize(event.fEventId);
  }
  input.Close();
  Run run;
  run.seconds = Clock::Seconds(start);
  run.reads = store.EventReads();
  return run;
}

const SdMergeOptions& DayOptions() {
  static const SdMergeOptions options = [] {
    SdMergeOptions o;
    o.year = 2004;
    o.month = 5;
    o.day = 6;
    o.overwrite = true;
    o.centreStorage = true;
    return o;
  }();
  return options;
}

// Bytes of the files, 0 for those not there.
std::uintmax_t Bytes(const std::vector<std::string>& paths) {
  std::uintmax_t bytes = 0;
  for (const std::string& path : paths) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    bytes += error ? 0 : size;
  }
  return bytes;
}

// The merged file of the day below the storage prefix.
std::string MergedFile() {
  return ZaDavud::StorageLayout::FromEnvironment().SdmFile(
      {DayOptions().year, DayOptions().month, DayOptions().day}, {false, true});
}

void PrintSizes(const std::vector<std::string>& raw) {
  std::printf("file sizes       : raw files %.2f MB, merged file %.2f MB\n", Bytes(raw) / 1e6,
              Bytes({MergedFile()}) / 1e6);
}

// The whole merge as the sd-merge step runs it, keeping `keptEvents` listed events
// for the writing.
Run MergeStep(const std::vector<std::string>& raw, int keptEvents) {
  ZaDavud::SdMergeRequest request;
  request.day = {DayOptions().year, DayOptions().month, DayOptions().day};
  request.rawFiles = raw;
  request.overwrite = true;
  request.storage.centre = true;
  request.keptEvents = keptEvents;
  ZaDavud::SdMergeSummary summary;
  const auto start = Clock::Now();
  Run run;
  auto stageStart = start;
  request.stage = [&run, &stageStart](const std::string&) {
    const auto now = Clock::Now();
    run.stages.push_back(std::chrono::duration<double>(now - stageStart).count());
    stageStart = now;
  };
  run.ok = ZaDavud::MergeSdDay(request, summary);
  run.seconds = Clock::Seconds(start);
  run.stages.push_back(Clock::Seconds(stageStart));
  run.stages.erase(run.stages.begin()); // the time before the first stage
  run.reads = summary.eventReads;
  return run;
}

// The same merge in three passes over the input: listing, marking with the offsets
// read back from the input, writing.
Run MergeThreePasses(const std::vector<std::string>& raw) {
  const auto start = Clock::Now();
  SdStoreContext store;
  IoSd input(raw, store);
  std::vector<SdT3> list;
  SdT3ListSkips skips;
  SdToolsBuildDailySdT3List(DayOptions().year, DayOptions().month, DayOptions().day, input, list,
                            skips);
  SdToolsPrepareForMerge(list, input);
  ZaDavud::SdMergeSummary summary;
  Run run;
  run.ok = SdToolsWriteMergedList(input, list, DayOptions(), summary);
  input.Close();
  run.seconds = Clock::Seconds(start);
  run.reads = store.EventReads();
  return run;
}

} // namespace

int main(int argc, char** argv) {
  // "--merge-only N": the whole merge alone, N times (for a profiler).
  const bool mergeOnly = argc > 2 && std::string(argv[1]) == "--merge-only";
  const std::string directory =
      (fs::temp_directory_path() / ("bench-sd-merge-" + std::to_string(::getpid()))).string();
  fs::create_directories(directory);

  auto start = Clock::Now();
  const std::vector<std::string> raw = WriteRawDay(directory);
  std::printf("simulated day: %d raw records from two sources written in %.1f s\n", kRawRecords,
              Clock::Seconds(start));
  if (mergeOnly) {
    ::setenv("ZADAVUD_STORAGE_PREFIX", (directory + "/storage").c_str(), 1);
    bool ok = true;
    for (int run = 0, runs = std::atoi(argv[2]); run < runs; ++run) {
      Run read = ReadOnce(raw);
      Run step = MergeStep(raw, ZaDavud::kSdMergeKeptEvents);
      ok = ok && step.ok;
      std::printf("reading once %.2f s, whole merge %.2f s (%.2fx): listing %.2f s, marking %.2f "
                  "s, writing %.2f s\n",
                  read.seconds, step.seconds, step.seconds / read.seconds, step.stages.at(0),
                  step.stages.at(1), step.stages.at(2));
    }
    PrintSizes(raw);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
    return ok ? 0 : 1;
  }

  IoSd input(raw);
  std::vector<SdT3> list;
  SdToolsBuildSdT3List(input, list);
  const int n = static_cast<int>(list.size());

  const Marking letter = MarkRecordByRecord(list);
  const Marking prepared = MarkPrepared(list);
  int groups = 0;
  int copies = 0;
  for (int i = 0; i < n; ++i) {
    if (prepared.ends[i] > 0) {
      ++groups;
      copies += prepared.ends[i] - i;
    }
  }
  const bool same = letter.ends == prepared.ends;

  std::printf("records %d, duplicate groups %d, records merged into another %d (%.1f%%)\n", n,
              groups, copies, 100.0 * copies / n);
  std::printf("record by record : %9lu event reads (%.2f per record), %8.3f s\n", letter.reads,
              static_cast<double>(letter.reads) / n, letter.seconds);
  std::printf("PrepareForMerge  : %9lu event reads (%.2f per record), %8.3f s\n", prepared.reads,
              static_cast<double>(prepared.reads) / n, prepared.seconds);
  std::printf("ratio            : %9.1fx fewer reads, %8.1fx faster\n",
              static_cast<double>(letter.reads) / prepared.reads,
              letter.seconds / prepared.seconds);
  std::printf("fMergeEnd        : %s\n", same ? "identical everywhere" : "DIFFERENT");

  // The merged files go below a scratch storage prefix.
  ::setenv("ZADAVUD_STORAGE_PREFIX", (directory + "/storage").c_str(), 1);
  std::vector<double> readSeconds;
  std::vector<double> stepRatios;
  std::vector<double> chainRatios;
  std::vector<double> rereadRatios;
  Run read;
  Run step;
  Run reread;
  Run chain;
  bool merged = true;
  for (int pair = 0; pair < kPairs; ++pair) {
    ZaDavudBench::Silence quiet;
    // In turns, so that no way always runs first.
    if (pair % 2 == 0) {
      read = ReadOnce(raw);
      step = MergeStep(raw, ZaDavud::kSdMergeKeptEvents);
      reread = MergeStep(raw, 0);
      chain = MergeThreePasses(raw);
    } else {
      chain = MergeThreePasses(raw);
      reread = MergeStep(raw, 0);
      step = MergeStep(raw, ZaDavud::kSdMergeKeptEvents);
      read = ReadOnce(raw);
    }
    merged = merged && step.ok && reread.ok && chain.ok;
    rereadRatios.push_back(reread.seconds / read.seconds);
    readSeconds.push_back(read.seconds);
    stepRatios.push_back(step.seconds / read.seconds);
    chainRatios.push_back(chain.seconds / read.seconds);
  }
  std::printf("reading once     : %lu event reads, %.2f s (median of %d)\n", read.reads,
              Median(readSeconds), kPairs);
  std::printf("whole merge      : %lu event reads (%.2f per raw record), %.2fx reading once "
              "(median of %d runs in turns; %d events kept)\n",
              step.reads, static_cast<double>(step.reads) / read.reads, Median(stepRatios), kPairs,
              ZaDavud::kSdMergeKeptEvents);
  std::printf("its stages       : listing %.2f s, marking %.2f s, writing %.2f s (last run)\n",
              step.stages.at(0), step.stages.at(1), step.stages.at(2));
  std::printf("nothing kept     : %lu event reads (%.2f per raw record), %.2fx reading once\n",
              reread.reads, static_cast<double>(reread.reads) / read.reads, Median(rereadRatios));
  std::printf("three passes     : %lu event reads (%.2f per raw record), %.2fx reading once\n",
              chain.reads, static_cast<double>(chain.reads) / read.reads, Median(chainRatios));
  PrintSizes(raw);
  std::printf("merges           : %s\n", merged ? "succeeded" : "FAILED");

  input.Close();
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  return same && merged ? 0 : 1;
}
