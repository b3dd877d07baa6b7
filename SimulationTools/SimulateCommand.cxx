// zadavud simulate: the inputs of one simulated production day and their ground truth.
#include "Command.h"
#include "ToolSupport.h"

#include "Simulation/SimulateDay.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <map>

namespace ZaDavudTool {

namespace {

using namespace ZaDavud::Simulation;

// Define binds the options to the members below and Run reads them after the parse, so the object
// has to outlive the parse and Define has to run first: Run calls through fSeedOption, which is
// null until then.
class SimulateCommand : public Command {
public:
  // Each option writes straight into a member, so a default shown in a help text has to be kept in
  // step by hand with the initial value of the member or with what Run makes of it.
  void Define(CLI::App& app) override {
    app.description(
        "Simulates one production day of the observatory from one catalogue of activity "
        "(the alive periods of about 1,600 stations, air showers with the stations and eyes that "
        "see them, laser shots) and writes the day's input files "
        "under the storage prefix DIR, with the ground truth in DIR/truth/YYYY_MM_DD/. "
        "The same date and seed always give the same files.\n"
        "Files: the T2 files of the day and of the next day, "
        "DIR/Raid/monit/Sd/YYYY/MM/t2_YYYY_MM_DD_00h00.dat (with --centre, under "
        "DIR/sps/zelmar/Quiray/Raid/monit/Sd/); the raw SD files of two acquisition sources "
        "A and B for the same two calendar days, "
        "DIR/Raid/data/Sd/Raw/YYYY/MM/sd_raw_<A|B>_YYYY_MM_DD.root; the MD files of two "
        "sources, DIR/Raid/data/Md/Raw/YYYY/MM/md_raw_<1|2>_YYYY_MM_DD.root; the eye-event "
        "files of the production day (raw: DIR/Raid/data/Fd/FD-<Eye>/eyepc/YYYY/MM/DD/data/"
        "<Eye>_run<RUN>.root; filtered: DIR/Raid/data/nobackup/Fd/YYYY/MM/DD/); the SD "
        "monitoring files of the day and the next, DIR/Raid/monit/Sd/YYYY/MM/"
        "mc_YYYY_MM_DD_<HH>h00.root (with --centre, in the computing-centre tree), with "
        "faulty, raining and masked PMTs kept in the truth.");
    AddDateOption(app, fDate, "Production day to simulate");
    app.add_option("--out", fOut,
                   "Output directory: used as the storage prefix (ZADAVUD_STORAGE_PREFIX) of "
                   "the files written, and holds the truth")
        ->required()
        ->type_name("DIR");
    AddSummaryOption(app, fSummaryPath);
    // The handle is kept because the value alone can't tell Run enough: fSeed is 0 both when no
    // seed was given and when the user asked for 0.
    fSeedOption = AddSeedOption(app, fSeed,
                                "Seed of the campaign: every day simulated with the same seed "
                                "belongs to one campaign (default 20040602)");
    AddScaleOption(app, fScale);
    app.add_flag("--centre", fCentre,
                 "Write the T2 files into the computing-centre tree (/sps/zelmar/...) instead of "
                 "the local tree (/Raid/...)");
  }

  // Copies the options into a SimulateRequest, lets SimulateDay fill one SimulateSummary, and
  // prints from that. Success and failure both leave through FinishStep with the same summary, so
  // the exit status comes from there in either case.
  int Run() override {
    Progress progress("simulate", 7);
    SimulateRequest request;
    request.day = fDate;
    request.outputPrefix = AbsolutePath(fOut);
    // The seed is copied whether or not it was given, so hasSeed is what tells a chosen seed from
    // the initial 0.
    request.hasSeed = fSeedOption->count() > 0;
    request.seed = fSeed;
    // The scale stays text until here so that an empty string can mean "not given", which becomes
    // the neutral factor 1; the text "0.5" becomes 0.5.
    request.scale = fScale.empty() ? 1.0 : std::stod(fScale);
    request.centre = fCentre;
    // The lambda holds a reference to progress, which is declared before request and so is
    // destroyed after it. Keep that order, or the callback could outlive its target.
    request.progress = [&progress](const std::string& text) { progress.Step(text); };

    SimulateSummary summary;
    // The result is kept rather than tested at once, because a day that fails later may already
    // have written its monitoring and weather files; their own flags decide whether those lines
    // are printed.
    const bool ok = SimulateDay(request, summary);
    // The monitoring and weather lines come first, as soon as those files are written.
    if (summary.monitoringWritten) {
      PrintMonitoringSummary(summary.monitoring, summary.monitoringFiles.size(),
                             summary.monitoringTruth);
    }
    if (summary.weatherWritten) {
      PrintWeatherSummary(summary.weather);
    }
    // After a failure the remaining parts of the summary may be incomplete, so none of them is
    // printed; the error goes to stderr, apart from the results on stdout.
    if (!ok) {
      std::cerr << "zadavud simulate: " << summary.error << std::endl;
      return FinishStep(summary, fSummaryPath);
    }
    PrintSummary(summary.catalogue, summary.t2Files, summary.stationTruth);
    PrintShowerSummary(summary.catalogue, summary.showerTruth);
    PrintSdRawSummary(summary.sdRaw, summary.sdRawTruth);
    std::printf("  MD: %zu events in %zu files, truth %s\n", summary.md.events.size(),
                summary.md.files.size(), summary.mdTruth.c_str());
    PrintFdSummary(summary.fd);
    const RadioDay& radioDay = summary.radio;
    std::printf("  radio: %zu events in %s, %d combined events in %s, stations in %s, truth %s\n",
                radioDay.events.size(), radioDay.radioFile.c_str(), radioDay.combinedEvents,
                radioDay.combinedFile.c_str(), radioDay.stationFile.c_str(),
                radioDay.truthFile.c_str());
    return FinishStep(summary, fSummaryPath);
  }

private:
  static void PrintWeatherSummary(const WeatherWriteSummary& weather) {
    std::printf("  weather: %zu files of the six weather stations\n", weather.paths.size());
    // The reader takes a station's day when it stores more than 150 samples of it.
    int weatherStations = 0;
    for (const int samples : weather.samplesInWindow) {
      // The comparison is strict, as in the reader: a station with 150 samples is not counted, one
      // with 151 is.
      weatherStations += samples > 150 ? 1 : 0;
    }
    // The 6 is fixed in the text and not taken from samplesInWindow, so a change in the number of
    // weather stations has to be made here as well.
    std::printf("  weather truth: %d of 6 stations with more than 150 samples in the window\n",
                weatherStations);
  }

  // One pass over the stations gathers all the totals; the lines are printed afterwards, so the
  // sums are complete before the first of them is used.
  void PrintSummary(const DayCatalogue& catalogue, const std::vector<T2FileSummary>& t2Files,
                    const std::string& truthPath) const {
    // Indexed by the numeric value of the behaviour, which has to stay within 0 to 4 and in the
    // order of the labels printed below. A new behaviour needs a larger array and a label of its
    // own.
    int counts[5] = {};
    size_t periods = 0;
    std::uint64_t aliveSeconds = 0;
    int aliveAtMidnight = 0;
    for (const StationActivity& station : catalogue.stations) {
      ++counts[static_cast<int>(station.behaviour)];
      periods += station.periods.size();
      aliveSeconds += station.AliveSeconds();
      // Counts a station only when it is alive both one second before midnight and at midnight
      // itself; one that is alive at just one of the two moments adds nothing.
      aliveAtMidnight +=
          station.IsAliveAt(catalogue.midnight - 1) && station.IsAliveAt(catalogue.midnight);
    }
    const double span = catalogue.windowEnd - catalogue.windowBegin;
    // The seed is cast because std::uint64_t is unsigned long on some platforms, while %llu
    // expects unsigned long long.
    std::printf("simulate %s (seed %llu): %zu stations in the array, %zu alive periods over "
                "two days\n",
                FormatDay(catalogue.date).c_str(), static_cast<unsigned long long>(catalogue.seed),
                catalogue.stations.size(), periods);
    if (catalogue.scale != 1) {
      std::printf("  activity scaled by %g\n", catalogue.scale);
    }
    std::printf("  stations: %d steady, %d flaky, %d starting late, %d stopping for good, "
                "%d never starting; %d running across midnight\n",
                counts[0], counts[1], counts[2], counts[3], counts[4], aliveAtMidnight);
    // Alive seconds are divided by the window length times the number of stations. With a window
    // of 172800 s, two stations and 259200 alive seconds in total this prints 75.0%. An empty
    // array prints 0.0 instead of dividing zero by zero.
    std::printf("  array alive %.1f%% of the time\n",
                catalogue.stations.empty()
                    ? 0.0
                    : 100.0 * static_cast<double>(aliveSeconds) /
                          (span * static_cast<double>(catalogue.stations.size())));
    for (const T2FileSummary& file : t2Files) {
      std::printf("  T2 file %s: %zu lines, %zu starts, %zu ends\n", file.path.c_str(), file.lines,
                  file.starts, file.ends);
    }
    std::printf("  truth %s\n", truthPath.c_str());
  }

  static void PrintShowerSummary(const DayCatalogue& catalogue, const std::string& truthPath) {
    int seenByEyes = 0;
    int belowThreshold = 0;
    for (const AirShower& shower : catalogue.showers) {
      seenByEyes += !shower.eyes.empty();
      belowThreshold += shower.stations.size() < kSdThreshold;
    }
    std::printf("  %zu air showers over two days, %d seen by eyes (%d of them too small for the "
                "array's own trigger), %zu laser shots\n",
                catalogue.showers.size(), seenByEyes, belowThreshold, catalogue.laserShots.size());
    std::printf("  truth %s\n", truthPath.c_str());
  }

  static void PrintMonitoringSummary(const MonitoringTruth& truth, size_t files,
                                     const std::string& truthPath) {
    // The counts may overlap, as one station can have both bad and raining PMTs; only changing and
    // partial exclude each other.
    int bad = 0, raining = 0, changing = 0, partial = 0;
    for (const MonitoringStation& station : truth.stations) {
      bad += station.ExpectedQualityCode() != 0;
      raining += station.ExpectedRainingCode() != 0;
      changing += station.ChangingMask();
      // Mask 7 has its three low bits set, so a constant mask of 5 (binary 101) counts here.
      // Stations with a changing mask are left out, since they were counted on the line before.
      partial += !station.ChangingMask() && station.mask != 7;
    }
    std::printf("  SD monitoring: %zu stations, %d records a day each, two days in %zu files; "
                "%d stations with bad PMTs, %d with raining PMTs, %d with a changing tube mask, "
                "%d with a tube off all day\n",
                truth.stations.size(), kMonitoringRecordsPerDay, files, bad, raining, changing,
                partial);
    std::printf("  truth %s\n", truthPath.c_str());
  }

  static void PrintFdSummary(const FdWriteSummary& fd) {
    std::printf("  eye-event files of the production day: %zu raw (one FD source per eye) and "
                "%zu filtered; %zu shower and %zu laser-shot eye triggers, %zu delivered twice, "
                "%zu in two pieces\n",
                fd.rawFiles.size(), fd.filteredFiles.size(), fd.showerEvents, fd.laserEvents,
                fd.twice, fd.pieces);
    std::printf("  truth %s\n", fd.truthPath.c_str());
  }

  // Copies of one event are recognised by grouping on kind and index. Four events with the keys
  // (0,4), (0,4), (1,4) and a negative index give two showers or laser shots, one of them recorded
  // more than once, and one strange event.
  static void PrintSdRawSummary(const SdRawDay& sdRaw, const std::string& truthPath) {
    std::map<std::pair<int, int>, int> copies; // (kind, index) -> raw copies
    int odd = 0;
    for (const SdRawEvent& event : sdRaw.events) {
      // A negative index points to no catalogue entry. Such events must stay out of the map, or
      // they would be grouped together as copies of one another.
      if (event.index < 0) {
        ++odd;
      } else {
        // The kind belongs to the key because a shower and a laser shot can carry the same index.
        // A new key starts from zero, so the first copy makes it 1.
        ++copies[{static_cast<int>(event.kind), event.index}];
      }
    }
    int duplicated = 0;
    for (const auto& entry : copies) {
      // Adds one per event however many extra copies there are: three copies still count once.
      duplicated += entry.second > 1;
    }
    std::printf("  %zu raw SD events from two sources: %zu showers and laser shots, %d of them "
                "recorded more than once, %d corrupted or strange events\n",
                sdRaw.events.size(), copies.size(), duplicated, odd);
    for (const std::string& file : sdRaw.files) {
      std::printf("  raw SD file %s\n", file.c_str());
    }
    std::printf("  truth %s\n", truthPath.c_str());
  }

  CalendarDay fDate;
  std::string fOut;
  // This 0 is only an initial value, not the default campaign seed named in the help text.
  std::uint64_t fSeed = 0;
  // Owned by the CLI::App, which therefore has to be alive still when Run asks for the count.
  CLI::Option* fSeedOption = nullptr;
  std::string fScale;
  bool fCentre = false;
  std::string fSummaryPath;
};

} // namespace

// The name is repeated in the Progress object and in the error prefix of Run, so a new name has to
// be changed in all three places.
ZADAVUD_REGISTER_COMMAND(SimulateCommand, "simulate", 10,
                         "Simulate one production day: input files and ground truth");

} // namespace ZaDavudTool
