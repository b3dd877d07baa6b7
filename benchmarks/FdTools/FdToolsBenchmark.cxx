// The FD trigger list and eye-event retrieval against reading the files directly.
//
// A synthetic night of eye-event files (four eyes and Vorn, two runs each,
// events with six mirrors of pixels and FADC traces, a few events out of time
// order inside each file) is written into a scratch directory, then timed:
//   - HeadersDirect:    every file's headers read with TEyeEventFile::ReadEventHeader;
//   - WholeEvents:      every file's events read whole with TEyeEventFile::ReadEvent;
//   - BuildFdT3List:    FdToolsBuildFdT3List over the files (aim: near HeadersDirect,
//                       far below WholeEvents);
//   - GetEyeEventsInTimeOrder: FdToolsGetEyeEvent for every record of the FD list
//                       in list order, from a fresh cache (aim: within 1.5x of
//                       WholeEvents, every file opened once and read once).
#include "ZaDavud/FdTools.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ZaDavudBench::RecordingReporter;

// Eyes are numbered 1 to kEyes. With these values the night holds 5 x 2 x 400 = 4000 events, each
// with up to 6 x 12 = 72 pixels of 60 samples.
constexpr int kEyes = 5;
constexpr int kRunsPerEye = 2;
constexpr int kEventsPerRun = 400;
constexpr int kPixelsPerMirror = 12;
constexpr int kSamplesPerTrace = 60;
// 2004-06-02 22:00:00 UTC.
constexpr Int_t kNightStartUnix = 1086213600;

// WriteNight fills gFiles and main then builds gFdList from it, both before the benchmarks run, so
// the making of the night is not timed.
std::vector<std::string> gFiles;
std::vector<FdT3> gFdList;

// Event content follows from the arguments alone, so every run of the program writes the same
// night.
TEyeEvent MakeEvent(UChar_t eye, UInt_t run, UInt_t eventNo, Int_t unixSecond, Int_t nano) {
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(eye);
  header.SetRunNo(run);
  header.SetEventNo(eventNo);
  header.SetT3Number(static_cast<UShort_t>(eventNo));
  header.SetTimeStamp(FdRoot::TTimeStamp(unixSecond, nano));
  header.SetT3TimeStamp(FdRoot::TTimeStamp(unixSecond, nano));
  for (UInt_t m = 1; m <= 6; ++m) {
    header.SetMirrorDataPresent(m, true);
    // Mirror times trail the event time by 100 ns per mirror number, so mirror 6 is 600 ns late.
    header.SetRawMirrorTimeStamp(m, FdRoot::TTimeStamp(unixSecond, nano + 100 * m));
    for (int p = 0; p < kPixelsPerMirror; ++p) {
      // The remainder plus 1 keeps pixel numbers within 1 to kNPixels, and the event number shifts
      // the pattern from one event to the next.
      const UInt_t pixelNumber = 1 + (eventNo * 7 + 37 * p) % FdUtil::Fd::kNPixels;
      const FdUtil::Fd pixel(eye, m, pixelNumber);
      // A pixel the list does not accept gets neither pixel data nor a trace, which keeps the
      // three containers in step.
      if (!event.GetPixelList()->AddPixel(pixel)) {
        continue;
      }
      event.GetPixelData()->GetPixelData(m)->AddPixel(pixelNumber, 10.0f + p, 300.0f + p);
      TFADCRecord trace;
      trace.fStartBin = static_cast<UShort_t>(p);
      for (int s = 0; s < kSamplesPerTrace; ++s) {
        // Sample values stay within 0 to 1023; for pixel 8, sample 40 gives 1248 % 1024 = 224.
        trace.fSamples.push_back(static_cast<UShort_t>((s * 31 + pixelNumber) % 1024));
      }
      event.GetFADCData()->SetFADCData(pixel, trace);
    }
  }
  event.GetTotals()->fCount = kPixelsPerMirror * 6;
  return event;
}

// Writes the night's files: each run covers the night with events every few
// seconds; every tenth event is swapped with its successor.
bool WriteNight(const std::string& directory) {
  for (int eye = 1; eye <= kEyes; ++eye) {
    for (int run = 0; run < kRunsPerEye; ++run) {
      const std::string path =
          directory + "/eye" + std::to_string(eye) + "_run" + std::to_string(run) + ".root";
      TEyeEventFile file(path.c_str(), "RECREATE");
      for (int i = 0; i < kEventsPerRun; ++i) {
        // Event 20 takes slot 21 and event 21 takes slot 20, so the file order differs from the
        // time order there. The bound leaves a last event without a successor in its own slot.
        const int slot = (i % 10 == 0 && i + 1 < kEventsPerRun) ? i + 1 : (i % 10 == 1 ? i - 1 : i);
        // Slots are 5 s apart and eyes add 1 to 5 s, so the eyes interleave and no two events
        // share a second. Run 0 ends at +2000 s (slot 399, eye 5) and run 1 starts at +2001 s for
        // eye 1, when slot 0 is used.
        const Int_t second = kNightStartUnix + run * kEventsPerRun * 5 + slot * 5 + eye;
        const TEyeEvent event = MakeEvent(static_cast<UChar_t>(eye), 100 + run,
                                          static_cast<UInt_t>(i + 1), second, 1000 * eye);
        if (!file.WriteEvent(&event)) {
          return false;
        }
      }
      // Closing explicitly lets a failure stop the setup; the path is listed only once its file is
      // complete.
      if (!file.Close()) {
        return false;
      }
      gFiles.push_back(path);
    }
  }
  return true;
}

// Opening the files is part of the timed work. The count runs over all iterations, so it is
// divided by them to give headers per pass.
void HeadersDirect(benchmark::State& state) {
  long headers = 0;
  for (auto _ : state) {
    TEyeEventHeader header;
    TEyeEventHeader* target = &header;
    for (const std::string& path : gFiles) {
      TEyeEventFile file(path.c_str(), "", "", 1);
      while (file.ReadEventHeader(&target)) {
        ++headers;
        benchmark::DoNotOptimize(header.GetEventNo());
      }
    }
  }
  state.counters["headers"] =
      static_cast<double>(headers) / static_cast<double>(state.iterations());
}

// Same loop as HeadersDirect but with the full event decoded, the reference for both the list and
// the retrieval.
void WholeEvents(benchmark::State& state) {
  long events = 0;
  for (auto _ : state) {
    TEyeEvent event;
    TEyeEvent* target = &event;
    for (const std::string& path : gFiles) {
      TEyeEventFile file(path.c_str(), "", "", 1);
      while (file.ReadEvent(&target)) {
        ++events;
        benchmark::DoNotOptimize(event.GetPixelList()->GetNumPixels());
      }
    }
  }
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BuildFdT3List(benchmark::State& state) {
  for (auto _ : state) {
    // A new vector for each iteration makes every pass start from an empty list and pay for its
    // growth.
    std::vector<FdT3> fd;
    benchmark::DoNotOptimize(FdToolsBuildFdT3List(gFiles, fd));
  }
}

// Cache state at the end of the latest iteration, printed by main. gMissing instead adds up over
// all iterations, so a single failed request shows in the exit status.
FdToolsEyeEventCacheState gLastCache;
long gMissing = 0;

void GetEyeEventsInTimeOrder(benchmark::State& state) {
  for (auto _ : state) {
    // Without this release, events or open files kept from earlier requests could make the pass
    // look cheaper.
    FdToolsReleaseEyeEventCache();
    for (FdT3& trigger : gFdList) {
      TEyeEvent* event = FdToolsGetEyeEvent(trigger, gFiles);
      if (!event) {
        ++gMissing;
        continue;
      }
      benchmark::DoNotOptimize(event->GetPixelList()->GetNumPixels());
    }
    // The state must be taken before the release that follows it. Both stay outside the timing, as
    // does the cost of freeing the cache.
    state.PauseTiming();
    gLastCache = FdToolsGetEyeEventCacheState();
    FdToolsReleaseEyeEventCache();
    state.ResumeTiming();
  }
}

// main looks the times up by these function names; after a rename the matching ratio line would
// silently vanish.
BENCHMARK(HeadersDirect)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(WholeEvents)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BuildFdT3List)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(GetEyeEventsInTimeOrder)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Prints nothing when either benchmark has no recorded time, as when a filter leaves it out, or
// when the reference time is not positive. A time of 3 ms against 2 ms prints as 1.50.
void PrintRatio(const RecordingReporter& reporter, const char* name, const char* reference,
                const char* aim) {
  const auto it = reporter.fTimes.find(name);
  const auto ref = reporter.fTimes.find(reference);
  if (it == reporter.fTimes.end() || ref == reporter.fTimes.end() || ref->second <= 0) {
    return;
  }
  std::printf("%-23s %.2f x %s (%.3f ms against %.3f ms; aim: %s)\n", name,
              it->second / ref->second, reference, it->second, ref->second, aim);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // mkdtemp replaces the X characters in place, so afterwards scratch holds the real directory
  // name.
  std::string scratch = (fs::temp_directory_path() / "zadavud-bench-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) {
    std::cerr << "cannot create a scratch directory" << std::endl;
    return 1;
  }
  if (!WriteNight(scratch)) {
    std::cerr << "cannot write the eye-event files" << std::endl;
    fs::remove_all(scratch);
    return 1;
  }
  std::uintmax_t size = 0;
  for (const std::string& path : gFiles) {
    size += fs::file_size(path);
  }
  // This untimed build supplies the requests that GetEyeEventsInTimeOrder replays.
  FdToolsBuildFdT3List(gFiles, gFdList);
  std::cout << "night of " << gFiles.size() << " eye-event files, " << gFdList.size() << " events, "
            << size / 1024 << " KiB" << std::endl;

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The benchmarks reopen the files in each iteration, so the directory can go only after they
  // have all run.
  fs::remove_all(scratch);

  PrintRatio(reporter, "BuildFdT3List", "HeadersDirect", "near 1");
  PrintRatio(reporter, "BuildFdT3List", "WholeEvents", "well below 1");
  PrintRatio(reporter, "GetEyeEventsInTimeOrder", "WholeEvents", "within 1.5x");
  // When this benchmark was filtered out, gLastCache was never filled and gMissing is still 0, so
  // the line is skipped and the program exits with 0.
  if (reporter.fTimes.count("GetEyeEventsInTimeOrder")) {
    std::printf("GetEyeEventsInTimeOrder: %zu requests, %ld events read, %d files opened for %d "
                "files, buffer peak %ld, left in buffer %ld, no event %ld\n",
                gFdList.size(), gLastCache.fEventsRead, gLastCache.fFilesOpened, gLastCache.fFiles,
                gLastCache.fBufferPeak, gLastCache.fBuffered, gMissing);
  }
  return gMissing == 0 ? 0 : 1;
}
