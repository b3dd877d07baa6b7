// zadavud quality: the day's PMT quality and raining files (BuildQualityTable),
// with a summary of the bad and raining PMTs found, an optional score against a
// simulated day's ground truth and an optional plot of the stations' dynode RMS.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "Simulation/SdMonitoringWriter.h"
#include "ZaDavud/BuildQualityTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace ZaDavudTool {

namespace {

using ZaDavud::ProductStatus;

// Stations and PMTs of a quality or raining file ("<station> <code>" lines);
// false when the file cannot be read.
struct CodeSummary {
  int stations = 0;
  int fullPmts = 0;  // bits 0-2
  int anodePmts = 0; // bits 3-5 (quality file only)
};

bool SummariseCodes(const std::string& path, CodeSummary& summary) {
  std::ifstream file(path);
  if (!file) {
    return false;
  }
  int station = 0, code = 0;
  while (file >> station >> code) {
    ++summary.stations;
    for (int bit = 0; bit < 3; ++bit) {
      summary.fullPmts += (code >> bit) & 1;
      summary.anodePmts += (code >> (bit + 3)) & 1;
    }
  }
  return true;
}

class QualityCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("Builds the day's PMT quality file qcn_Y_MM_DD.dat and raining file "
                    "raining_Y_MM_DD.dat from the SD monitoring files mc_Y_MM_DD_*.root of "
                    "the day and the next (BuildQualityTable), judging every PMT from the "
                    "records of the UTC day. Existing products are kept when both are there "
                    "(remove them to rebuild). Prints the number of stations with bad and "
                    "raining PMTs.\n") +
        kStoragePrefixHelp + "\nExit status 0 when both products exist at the end.");
    AddDateOption(app, fDate, "The UTC day to judge");
    AddDailyProductFlags(app, fProduction, fCentre, fMirror);
    app.add_option("--truth", fTruth,
                   "Score the bad and raining PMTs against the ground truth written by `zadavud "
                   "simulate --out DIR` (read from DIR/truth/YYYY_MM_DD/sd_monitoring.txt)")
        ->type_name("DIR");
    app.add_option("--plot", fPlot,
                   "Save a PNG plot of every station's dynode RMS (PMTs 1-3) with the 1.75 "
                   "full-fault threshold")
        ->type_name("FILE.png");
  }

  int Run() override {
    Progress progress("quality", 2 + !fTruth.empty() + !fPlot.empty());
    progress.Step("building the quality table");
    if (fMirror && !CreateMirrorDirectory()) {
      return 1;
    }
    ZaDavud::BuildFailure failure;
    const ProductStatus status = ZaDavud::BuildDailyQualityTable(
        fDate.year, fDate.month, fDate.day, fProduction, fCentre, fMirror, &failure);
    std::cout << std::flush;
    if (failure.malformedInput) {
      std::cerr << "zadavud quality: " << failure.message << std::endl;
      return 255; // the builder's status for a day beyond the month
    }

    progress.Step("summarising");
    const std::string quality =
        ZaDavud::QualityFilePath(fDate.year, fDate.month, fDate.day, fProduction, fCentre);
    const std::string raining =
        ZaDavud::RainingFilePath(fDate.year, fDate.month, fDate.day, fProduction, fCentre);
    std::printf("quality %s: %s\n", ZaDavud::Simulation::FormatDay(fDate).c_str(),
                ProductStatusText(status));
    CodeSummary bad, wet;
    const bool read = status != ProductStatus::Failed && SummariseCodes(quality, bad) &&
                      SummariseCodes(raining, wet);
    if (read) {
      std::printf("  %s: %d stations with bad PMTs (%d full faults, %d anode faults)\n",
                  quality.c_str(), bad.stations, bad.fullPmts, bad.anodePmts);
      std::printf("  %s: %d stations with raining PMTs (%d PMTs)\n", raining.c_str(), wet.stations,
                  wet.fullPmts);
    }
    bool ok = read;
    if (!fTruth.empty()) {
      progress.Step("scoring against the truth");
      ok = read && Score(quality, raining) && ok;
    }
    if (!fPlot.empty()) {
      progress.Step("plotting");
      ok = Plot() && ok;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
  }

private:
  bool Score(const std::string& quality, const std::string& raining) const {
    using namespace ZaDavud::Simulation;
    const std::string path = MonitoringTruthPath(AbsolutePath(fTruth), fDate);
    MonitoringTruth truth;
    QualityScore score;
    std::string error;
    if (!ReadMonitoringTruth(path, truth, error) ||
        !ScoreQualityFiles(quality, raining, truth, score, error)) {
      std::cerr << "zadavud quality: " << error << std::endl;
      return false;
    }
    if (!(truth.date == fDate)) {
      std::cerr << "zadavud quality: the truth file " << path << " is of " << FormatDay(truth.date)
                << std::endl;
      return false;
    }
    std::printf("score against the truth %s\n", path.c_str());
    std::printf("  bad PMTs      found %d, missed %d, wrong %d (of %d with a full or anode fault "
                "in the truth)\n",
                score.badFound, score.badMissed, score.badWrong, score.truthBad);
    std::printf("  raining PMTs  found %d, missed %d, wrong %d (of %d raining in the truth)\n",
                score.rainingFound, score.rainingMissed, score.rainingWrong, score.truthRaining);
    PrintStations("missed", score.missedStations);
    PrintStations("wrong", score.wrongStations);
    return true;
  }

  static void PrintStations(const char* what, const std::vector<int>& stations) {
    if (stations.empty()) {
      return;
    }
    std::printf("  %s at stations:", what);
    for (size_t i = 0; i < stations.size() && i < 20; ++i) {
      std::printf(" %d", stations[i]);
    }
    std::printf(stations.size() > 20 ? " ...\n" : "\n");
  }

  bool Plot() const {
    const auto statistics =
        ZaDavud::DailyQualityStatistics(fDate.year, fDate.month, fDate.day, fCentre);
    std::vector<StationSeries> series;
    const int colours[] = {4, 8, 6};
    const int markers[] = {20, 21, 22};
    for (int k = 0; k < 3; ++k) {
      StationSeries pmt;
      pmt.label = "PMT " + std::to_string(k + 1);
      pmt.colour = colours[k];
      pmt.marker = markers[k];
      for (const auto& [station, each] : statistics) {
        if (each.pmts[k].dynodeRms > 0) { // PMTs without values are left out
          pmt.station.push_back(station);
          pmt.value.push_back(each.pmts[k].dynodeRms);
        }
      }
      series.push_back(std::move(pmt));
    }
    const std::string path = AbsolutePath(fPlot);
    const std::string titles =
        "Dynode RMS of the PMTs on " + ZaDavud::Simulation::FormatDay(fDate) + " (" +
        std::to_string(statistics.size()) + " stations);station id;dynode RMS";
    if (!SaveStationValuesPlot(path, titles, series, 1.75, "full fault above 1.75")) {
      return false;
    }
    std::printf("plot %s\n", path.c_str());
    return true;
  }

  bool CreateMirrorDirectory() const {
    const std::string mirror = ZaDavud::QualityMirrorDirectory(fDate.year, fDate.month);
    std::error_code ec;
    std::filesystem::create_directories(mirror, ec);
    if (ec) {
      std::cerr << "zadavud quality: cannot create the mirror directory " << mirror << ": "
                << ec.message() << std::endl;
      return false;
    }
    return true;
  }

  ZaDavud::Simulation::CalendarDay fDate;
  bool fProduction = false;
  bool fCentre = false;
  bool fMirror = false;
  std::string fTruth;
  std::string fPlot;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(QualityCommand, "quality", 30,
                         "Build the day's PMT quality and raining files");

} // namespace ZaDavudTool
