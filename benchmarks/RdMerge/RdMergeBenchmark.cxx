// The radio walk of a day (MergeRadioDay: time order, joining, coincidences with the
// combined events, output and bookkeeping files) on synthetic files of N radio
// events and N/5 combined events: time per radio event at growing N (a flat time
// per event means linear growth).  Aim: no quadratic growth; 100,000 radio events
// and 20,000 combined events as the largest case.
//
// Of every five radio events one lies 136 us before a combined event's SD time,
// one joins it within 55 us, one is purely self-triggered noise and two are
// unmatched SD-flagged noise.  As in the acquisition's files, file order follows
// time except within a pair (its halves come from two station groups).  The
// console output of the walk is discarded.
#include "ZaDavud/RdTools.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr UInt_t kFirstSecond = 770212813;

ZIRPevent RadioAt(Int_t id, UInt_t second, Int_t nano, bool selfOnly) {
  ZIRPevent rd;
  rd.setZirpEventEventId(id);
  rd.setZirpEventSeconds(second);
  rd.setZirpEventNanoSeconds(nano);
  rd.setZirpEventTriggerIsSelf(1);
  if (!selfOnly) {
    rd.setZirpEventEventType(0x009);
    rd.setZirpEventTriggerIsSD(1);
  } else {
    rd.setZirpEventEventType(0x001);
  }
  rd.setZirpEventStationRadioMerging(zirprootiostation::Station(id % 50));
  rd.setZirpEventLsCount(1);
  return rd;
}

// Writes the radio and combined files of size n into `directory`.
void WriteDay(const std::string& directory, int n) {
  std::mt19937_64 random(7);
  const int nCombined = n / 5;
  std::vector<ZIRPevent> radio;
  radio.reserve(static_cast<size_t>(n));
  ObrixFile combined((directory + "/combined.root").c_str(), "RECREATE");
  for (int i = 0; i < nCombined; ++i) {
    // Ten combined events per second, 100 ms apart.
    const UInt_t second = kFirstSecond + static_cast<UInt_t>(i / 10);
    const Int_t nano = (i % 10) * 100000000 + 5000000;
    IoSdEvent sd;
    sd.fEventId = static_cast<UInt_t>(i + 1);
    sd.fTrigger.fSecond = second;
    sd.fTrigger.fMicroSecond = static_cast<UInt_t>(nano / 1000);
    sd.fTrigger.fTriggerName = "T3 (Central)";
    ObrixEvent event;
    event.SetSd(sd);
    combined.Write(event, true);
    const Int_t id = 5 * i;
    // The two station groups write their halves of a pair in either order.
    const bool swapped = random() % 2 == 0;
    radio.push_back(
        RadioAt(id + (swapped ? 1 : 0), second, nano - 136000 + (swapped ? 30000 : 0), false));
    radio.push_back(
        RadioAt(id + (swapped ? 0 : 1), second, nano - 136000 + (swapped ? 0 : 30000), false));
    radio.push_back(RadioAt(id + 2, second, nano + static_cast<Int_t>(random() % 90000000), true));
    radio.push_back(RadioAt(id + 3, second, nano + 20000000, false));
    radio.push_back(RadioAt(id + 4, second, nano + 50000000, false));
  }
  combined.Close();
  RadioFileIO::WriteRadioFile(directory + "/radio.root", radio);
}

// Sends standard output to /dev/null for its lifetime.
class QuietStdout {
public:
  QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    fSaved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(fSaved, 1);
    ::close(fSaved);
  }

private:
  int fSaved = -1;
};

void RadioWalkScaling(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const fs::path directory = fs::temp_directory_path() / ("bench_rd_merge_" + std::to_string(n));
  fs::create_directories(directory);
  WriteDay(directory.string(), n);
  const fs::path saved = fs::current_path();
  fs::current_path(directory);
  ZaDavud::RdMergeRequest request;
  request.day = {2004, 6, 2};
  request.radioFile = "radio.root";
  request.combinedFile = "combined.root";
  request.overwrite = true;
  ZaDavud::RdMergeSummary summary;
  for (auto _ : state) {
    QuietStdout quiet;
    summary = ZaDavud::RdMergeSummary();
    if (!ZaDavud::MergeRadioDay(request, summary)) {
      state.SkipWithError(summary.error.c_str());
      break;
    }
  }
  state.counters["joined"] = summary.joins;
  state.counters["coincident"] = summary.coincidentSd;
  state.counters["unmatched"] = summary.unmatched;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  fs::current_path(saved);
  fs::remove_all(directory);
}

BENCHMARK(RadioWalkScaling)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
