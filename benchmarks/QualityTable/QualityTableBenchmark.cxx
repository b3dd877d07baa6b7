// The daily PMT quality table: the direct one-pass builder against the
// histogram form it replaces, and against its I/O floor.
//
// On a simulated monitoring day (the simulation's: about 1,600 stations, 288 records
// each, for the day and the next, inside a temporary storage prefix), times
//   - ReadMonitoringFloor: reading every record of both days' files through a TChain
//                   with the two bulky sub-branches switched off, nothing else;
//   - DirectBuild:  BuildDailyQualityTable, every run into a fresh output location;
//   - HistogramForm: the quality table as a scratch tree in "temp.root" and each
//                   station's statistics by TTree::Draw into TH1F histograms (once);
// asserts that both forms write identical quality and raining files, and prints
// the direct builder's time against both.  Aims: at least 50x faster than the
// histogram form, within 2x of the floor.
#include "DateUtils/DateUtils.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "Simulation/SdMonitoringWriter.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/detail/QualityStatistics.h"
#include "ZaDavudBench/BenchmarkSupport.h"

#include <TChain.h>
#include <TFile.h>
#include <TH1F.h>
#include <TTree.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace ZaDavud::detail;

namespace {

using ZaDavudBench::RecordingReporter;
using ZaDavudBench::Silence;

constexpr int kYear = 2004, kMonth = 6, kDay = 2;
constexpr long kDaySeconds = 86400;

// Set once by main before anything runs. The simulated storage, the scratch tree file and the
// histogram form's output all lie below it, so removing this one directory clears up after the
// program.
std::string gScratch;

// ---- The simulated day ----

// Writes the simulated monitoring files of the production day and of the next
// (the simulation's generator, as `zadavud simulate` writes them); sets the number of
// stations, files and bytes.
bool SimulateMonitoringDays(size_t& stations, size_t& files, std::uintmax_t& bytes) {
  using namespace ZaDavud::Simulation;
  DayCatalogue catalogue;
  if (!BuildDayCatalogue(CalendarDay{kYear, kMonth, kDay}, 20040602, catalogue)) {
    return false;
  }
  const std::vector<MonitoringStation> plan = PlanMonitoringStations(catalogue);
  std::vector<std::string> paths;
  std::string error;
  if (!WriteMonitoringFiles(catalogue, plan, false, paths, error)) {
    std::cerr << error << std::endl;
    return false;
  }
  stations = plan.size();
  files = paths.size();
  // The sizes are added to bytes while the other two counts are assigned, so the caller must pass
  // bytes as zero. file_size throws if a listed file is missing.
  for (const std::string& path : paths) {
    bytes += fs::file_size(path);
  }
  return true;
}

// ---- The histogram form (scratch tree and TTree::Draw per station) ----

void DrawInto(TTree& tree, const char* expression, const char* histogram, const std::string& cut,
              Long64_t& selected) {
  // An expression such as "tdynode[0]>>hdy" makes Draw look up the histogram named hdy in the
  // current directory, empty it and fill it with its binning kept, so one histogram serves station
  // after station. "goff" turns graphics off, and the return value is the number of selected rows.
  selected = tree.Draw((std::string(expression) + ">>" + histogram).c_str(), cut.c_str(), "goff");
}

bool FillAndJudge(const std::string& directory, long utc, int nextYear, int nextMonth, int nextDay);

// Builds the day's two files into `directory` the histogram way.
bool BuildWithHistograms(const std::string& directory) {
  // Date2UTC takes day, month, year, the reverse of the {year, month, day} order used for the
  // storage paths. The next date is found by adding a day in seconds and converting back, which
  // also carries over the end of a month or year.
  const long utc = kNimbeUtil::Date2UTC(kDay, kMonth, kYear);
  int nextDay = 0, nextMonth = 0, nextYear = 0;
  kNimbeUtil::UTC2Date(utc + kDaySeconds, nextDay, nextMonth, nextYear);

  // Opening the file makes it ROOT's current directory, so the tree and histograms created
  // afterwards attach to it.
  TFile scratch((gScratch + "/temp.root").c_str(), "recreate", "", 1);
  // The filling is a separate function so that its local tree and histograms are destroyed on
  // return. Were they still alive at Close, the file would delete objects that sit on the stack.
  const bool written = FillAndJudge(directory, utc, nextYear, nextMonth, nextDay);
  scratch.Close();
  return written;
}

// The scratch tree and the histograms live in the current directory, the scratch
// file, and are gone before it closes.
bool FillAndJudge(const std::string& directory, long utc, int nextYear, int nextMonth,
                  int nextDay) {
  TTree table("quality", "tree for quality cuts");
  QualityRow row;
  table.Branch("tid", &row.tid, "tid/I", 32000);
  table.Branch("tmask", &row.tmask, "tmask/I", 32000);
  table.Branch("tdynode", row.tdynode, "tdynode[3]/F", 32000);
  table.Branch("tanode", row.tanode, "tanode[3]/F", 32000);
  table.Branch("tdyan", row.tdyan, "tdyan[3]/F", 32000);
  table.Branch("tvem", row.tvem, "tvem[3]/F", 32000);
  table.Branch("ttot", &row.ttot, "ttot/F", 32000);
  {
    // The inner block ends the chain, and with it the open input files, before the drawing starts.
    TChain chain(SdMonitoring::kTreeName);
    chain.Add(ZaDavud::StorageLayout::FromEnvironment()
                  .MonitoringFilePattern({kYear, kMonth, kDay}, false)
                  .c_str());
    chain.Add(ZaDavud::StorageLayout::FromEnvironment()
                  .MonitoringFilePattern({nextYear, nextMonth, nextDay}, false)
                  .c_str());
    // Switched-off branches are neither read nor unpacked, which saves most where they are bulky.
    // Their members in record are not filled, so nothing computed from record may depend on them.
    chain.SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
    chain.SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
    // With a null pointer ROOT allocates the object itself and leaves it to the caller, hence the
    // delete after the loop.
    TSDMonCal* record = nullptr;
    chain.SetBranchAddress(SdMonitoring::kBranchName, &record);
    const Long64_t entries = chain.GetEntries();
    for (Long64_t entry = 0; entry < entries; ++entry) {
      // GetEntry returns the bytes read, zero or negative when an entry could not be read, and
      // such entries are skipped. MakeQualityRow receives the start of the day and decides whether
      // a record becomes a row. Fill copies row at once, so the same row can be reused.
      if (chain.GetEntry(entry) > 0 && MakeQualityRow(*record, utc, row)) {
        table.Fill();
      }
    }
    // The chain must drop the address of record before the object is deleted, because the chain
    // itself lives until the end of the block.
    chain.ResetBranchAddresses();
    delete record;
  }
  // GetMean and GetRMS use sums gathered while filling, and values outside the low to high range
  // stay out of those sums. The range limits therefore affect the statistics, while the number of
  // bins does not.
  TH1F hmask("hmask", "hmask", kMaskRange.bins, kMaskRange.low, kMaskRange.high);
  TH1F hdy("hdy", "dy", kPmtValueRange.bins, kPmtValueRange.low, kPmtValueRange.high);
  TH1F han("han", "an", kPmtValueRange.bins, kPmtValueRange.low, kPmtValueRange.high);
  TH1F hdyan("hdyan", "dyan", kPmtValueRange.bins, kPmtValueRange.low, kPmtValueRange.high);
  TH1F htot("htot", "tot", kTotRange.bins, kTotRange.low, kTotRange.high);

  std::ofstream quality(ZaDavud::StorageLayout::QualityFileIn(directory, {kYear, kMonth, kDay}));
  std::ofstream raining(ZaDavud::StorageLayout::RainingFileIn(directory, {kYear, kMonth, kDay}));
  // An empty table gives the range 0 to -1, so the loop below does not run and both output files
  // are left empty.
  const int first = table.GetEntries() ? static_cast<int>(table.GetMinimum("tid")) : 0;
  const int last = table.GetEntries() ? static_cast<int>(table.GetMaximum("tid")) : -1;
  for (int id = first; id <= last; ++id) {
    const std::string station = "tid==" + std::to_string(id);
    Long64_t rows = 0, unused = 0;
    DrawInto(table, "tmask", "hmask", station, rows);
    DrawInto(table, "ttot", "htot", station, unused);
    // The loop visits each number between the smallest and largest id, and numbers without a
    // station select no rows. They must be skipped before their empty histograms are judged as if
    // they were measurements.
    if (rows == 0) {
      continue;
    }
    StationStatistics statistics;
    statistics.maskMean = hmask.GetMean();
    statistics.maskRms = hmask.GetRMS();
    statistics.totMean = htot.GetMean();
    statistics.totRms = htot.GetRMS();
    // An RMS of zero means that the counted rows share one mask, and the mean is then that mask:
    // rows all at 5 give 5, so PMTs 0 and 2 are examined. Rows mixing 5 and 7 have a non-zero RMS,
    // and all three bits are tried.
    const int examined = statistics.maskRms == 0 ? static_cast<int>(statistics.maskMean) : 7;
    for (int k = 0; k < kQualityPmts; ++k) {
      if (!(examined & (1 << k))) {
        continue;
      }
      // With mixed masks a PMT may be set in just some rows, so its bit is tested row by row; for
      // k = 2 the cut ends in "(tmask & 4)". If no row passes, the histograms stay empty and give
      // a mean and RMS of 0.
      const std::string cut = station + " && (tmask & " + std::to_string(1 << k) + ")";
      const std::string index = "[" + std::to_string(k) + "]";
      DrawInto(table, ("tdynode" + index).c_str(), "hdy", cut, unused);
      DrawInto(table, ("tanode" + index).c_str(), "han", cut, unused);
      DrawInto(table, ("tdyan" + index).c_str(), "hdyan", cut, unused);
      // The values are given in member order: dynode RMS, anode RMS, then the mean and RMS of the
      // dynode to anode value. PMTs skipped above keep the defaults of StationStatistics.
      statistics.pmts[k] = {hdy.GetRMS(), han.GetRMS(), hdyan.GetMean(), hdyan.GetRMS()};
    }
    const StationFlags flags = JudgeStation(statistics);
    // A code of zero is not written, so a station missing from a file had nothing flagged there.
    if (flags.QualityCode() != 0) {
      quality << id << " " << flags.QualityCode() << "\n";
    }
    if (flags.RainingCode() != 0) {
      raining << id << " " << flags.RainingCode() << "\n";
    }
  }
  return quality.good() && raining.good();
}

// ---- Benchmarks ----

void ReadMonitoringFloor(benchmark::State& state) {
  const long utc = kNimbeUtil::Date2UTC(kDay, kMonth, kYear);
  int nextDay = 0, nextMonth = 0, nextYear = 0;
  kNimbeUtil::UTC2Date(utc + kDaySeconds, nextDay, nextMonth, nextYear);
  Long64_t records = 0;
  for (auto _ : state) {
    // The chain is built anew in each iteration, so finding and opening the files counts towards
    // the floor as well as reading the entries.
    TChain chain(SdMonitoring::kTreeName);
    chain.Add(ZaDavud::StorageLayout::FromEnvironment()
                  .MonitoringFilePattern({kYear, kMonth, kDay}, false)
                  .c_str());
    chain.Add(ZaDavud::StorageLayout::FromEnvironment()
                  .MonitoringFilePattern({nextYear, nextMonth, nextDay}, false)
                  .c_str());
    chain.SetBranchStatus(SdMonitoring::kRawMonitoringMembers, 0);
    chain.SetBranchStatus(SdMonitoring::kCalibrationMembers, 0);
    TSDMonCal* record = nullptr;
    chain.SetBranchAddress(SdMonitoring::kBranchName, &record);
    const Long64_t entries = chain.GetEntries();
    for (Long64_t entry = 0; entry < entries; ++entry) {
      chain.GetEntry(entry);
      // Using one value of the record keeps the compiler from treating the read as unneeded.
      benchmark::DoNotOptimize(record->fDynode[0]);
    }
    // The sum runs over all iterations, as the item rate divides it by the total time.
    records += entries;
    chain.ResetBranchAddresses();
    delete record;
  }
  state.SetItemsProcessed(records);
}

void DirectBuild(benchmark::State& state) {
  const std::string quality =
      ZaDavud::StorageLayout::FromEnvironment().QualityFile({kYear, kMonth, kDay}, {false, false});
  const std::string raining =
      ZaDavud::StorageLayout::FromEnvironment().RainingFile({kYear, kMonth, kDay}, {false, false});
  Silence silence;
  for (auto _ : state) {
    state.PauseTiming();
    // Removing the products outside the timed part makes each iteration write them afresh. On the
    // first pass they may not exist, which remove accepts. The files of the last iteration stay
    // for SameProducts.
    fs::remove(quality);
    fs::remove(raining);
    state.ResumeTiming();
    if (ZaDavud::BuildDailyQualityTable(kYear, kMonth, kDay, false, false, false) !=
        ZaDavud::ProductStatus::Written) {
      // SkipWithError marks the run as failed but does not leave the loop, so the break is needed.
      state.SkipWithError("the builder did not write the products");
      break;
    }
  }
}

void HistogramForm(benchmark::State& state) {
  // A directory of its own keeps these files from overwriting those of the direct builder, as both
  // are compared afterwards.
  const std::string directory = gScratch + "/histogram-form";
  fs::create_directories(directory);
  Silence silence;
  for (auto _ : state) {
    if (!BuildWithHistograms(directory)) {
      state.SkipWithError("the histogram form could not write its files");
      break;
    }
  }
}

BENCHMARK(ReadMonitoringFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(DirectBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// A fixed single iteration stops the library from repeating this slow form to reach a minimum
// time.
BENCHMARK(HistogramForm)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  // Streaming an empty file sets the fail bit of text, which does no harm here: str() still
  // returns the empty string.
  text << file.rdbuf();
  return text.str();
}

// True when both forms wrote the same two files (when both ran).
bool SameProducts(const RecordingReporter& reporter) {
  // A benchmark filter on the command line can leave one form out; there is then nothing to
  // compare, and the program may still succeed.
  if (!reporter.fTimes.count("DirectBuild") || !reporter.fTimes.count("HistogramForm")) {
    return true;
  }
  const std::string other = gScratch + "/histogram-form";
  const std::string direct = ZaDavud::StorageLayout::FromEnvironment().QualityDirectory(
      {kYear, kMonth, 1}, {false, false});
  bool same = true;
  // The two tuples must have the same type to form one list; the literals become const char*,
  // which the %s below also requires.
  for (const auto& [name, directPath, otherPath] :
       {std::tuple{"quality", ZaDavud::StorageLayout::QualityFileIn(direct, {kYear, kMonth, kDay}),
                   ZaDavud::StorageLayout::QualityFileIn(other, {kYear, kMonth, kDay})},
        std::tuple{"raining", ZaDavud::StorageLayout::RainingFileIn(direct, {kYear, kMonth, kDay}),
                   ZaDavud::StorageLayout::RainingFileIn(other, {kYear, kMonth, kDay})}}) {
    const std::string directText = FileText(directPath);
    const std::string otherText = FileText(otherPath);
    // Each flagged station takes one line, so the newlines count the stations.
    const auto lines = std::count(directText.begin(), directText.end(), '\n');
    std::printf("%s file: %ld stations, %s\n", name, static_cast<long>(lines),
                directText == otherText ? "identical in both forms"
                                        : "DIFFERENT between the forms");
    // The comparison comes before the running result is combined, so the second file is reported
    // even if the first differs.
    same = same && directText == otherText;
  }
  return same;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Histograms must register in the current directory, or Draw would not find them by name and
  // would fill new ones, leaving the local histograms empty.
  TH1::AddDirectory(true);
  gScratch = (fs::temp_directory_path() / "zadavud-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so gScratch holds the real directory name from
  // here on.
  if (!::mkdtemp(gScratch.data())) {
    std::cerr << "cannot create a scratch directory" << std::endl;
    return 1;
  }
  ::setenv("ZADAVUD_STORAGE_PREFIX", gScratch.c_str(), 1);
  ::unsetenv("$OBRIX_FILE_ROOT");

  std::uintmax_t bytes = 0;
  size_t stations = 0, files = 0;
  if (!SimulateMonitoringDays(stations, files, bytes)) {
    std::cerr << "cannot simulate the monitoring days" << std::endl;
    fs::remove_all(gScratch);
    return 1;
  }
  std::cout << "simulated monitoring: " << stations << " stations, "
            << ZaDavud::Simulation::kMonitoringRecordsPerDay << " records a day each, two days in "
            << files << " files of " << bytes / (1024 * 1024) << " MiB in all" << std::endl;

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool same = SameProducts(reporter);
  // The products lie in the scratch directory, so it can go only after they have been compared;
  // the times are kept in the reporter.
  fs::remove_all(gScratch);

  const auto time = [&](const char* name) {
    const auto it = reporter.fTimes.find(name);
    // A benchmark without a recorded time counts as 0, and the tests below then leave out its
    // ratio instead of dividing by zero.
    return it == reporter.fTimes.end() ? 0.0 : it->second;
  };
  const double direct = time("DirectBuild");
  if (direct > 0 && time("HistogramForm") > 0) {
    std::printf("DirectBuild %.1f x faster than the histogram form (aim: at least 50x)\n",
                time("HistogramForm") / direct);
  }
  if (direct > 0 && time("ReadMonitoringFloor") > 0) {
    std::printf("DirectBuild %.2f x the I/O floor (%.1f ms against %.1f ms; aim: within 2x)\n",
                direct / time("ReadMonitoringFloor"), direct, time("ReadMonitoringFloor"));
  }
  // The exit status reflects the comparison of the files alone; missing a speed aim does not fail
  // the program.
  return same ? 0 : 1;
}
