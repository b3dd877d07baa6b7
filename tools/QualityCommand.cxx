// zadavud quality: the day's PMT quality and raining files (BuildQualityTable),
// with a summary of the bad and raining PMTs found and an optional plot of the
// stations' dynode RMS.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "ZaDavud/BuildQualityTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

using ZaDavud::kQualityDynodeRmsLimit;

// Builds the PMT quality and raining products of one UTC day and reports what was found. Define
// binds the options directly to the request and the two path members, so it has to run before Run
// reads them. Run passes the request to BuildQualityDay and, when a plot is wanted, puts a
// callback into it that leads back to Plot. Plot reads the day's statistics itself and draws them.
// The summary that BuildQualityDay fills decides what is printed and goes to FinishStep, whose
// result is the exit status.
class QualityCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("Builds the day's PMT quality file qcn_Y_MM_DD.dat and raining file "
                    "raining_Y_MM_DD.dat from the SD monitoring files mc_Y_MM_DD_*.root of "
                    "the day and the next, judging every PMT from the "
                    "records of the UTC day. Existing products are kept when both are there "
                    "(remove them to rebuild). Prints the number of stations with bad and "
                    "raining PMTs.\n") +
        kStoragePrefixHelp + "\nExit status 0 when both products exist at the end.");
    AddDateOption(app, fRequest.day, "The UTC day to judge");
    AddDailyProductFlags(app, fRequest.storage.production, fRequest.storage.centre,
                         fRequest.mirrorCopy);
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "Save a PNG plot of every station's dynode RMS (PMTs 1-3) with the " +
                           ThresholdText() + " full-fault threshold")
            ->type_name("FILE.png"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // The comparison adds 0 or 1: two steps without a plot (building, summarising), three with
    // one. The total has to match the Step calls below, including the one inside the callback.
    Progress progress("quality", 2 + !fPlot.empty());
    progress.Step("building the quality table");
    if (!fPlot.empty()) {
      fRequest.plotPath = AbsolutePath(fPlot);
      // The callback holds a reference to the local progress, while fRequest is a member and
      // outlives this call. It may therefore be called only while Run is active, as it is from
      // BuildQualityDay.
      fRequest.drawPlot = [this, &progress](const ZaDavud::QualitySummary&,
                                            const std::string& path) {
        progress.Step("plotting");
        return Plot(path);
      };
    }
    ZaDavud::QualitySummary summary;
    ZaDavud::BuildQualityDay(fRequest, summary);
    if (!summary.ran) {
      return FinishStep(summary, fSummaryPath); // refused before building: nothing to print
    }

    progress.Step("summarising");
    std::printf("quality %s: %s\n", summary.date.c_str(), ProductStatusText(summary.status));
    // The status line above is printed for every build that ran, but the counts and paths only
    // when the summary is marked as read.
    if (summary.read) {
      std::printf("  %s: %d stations with bad PMTs (%d full faults, %d anode faults)\n",
                  summary.qualityPath.c_str(), summary.badStations, summary.fullFaults,
                  summary.anodeFaults);
      std::printf("  %s: %d stations with raining PMTs (%d PMTs)\n", summary.rainingPath.c_str(),
                  summary.rainingStations, summary.rainingPmts);
    }
    if (!fPlot.empty() && summary.ok) {
      std::printf("plot %s\n", fRequest.plotPath.c_str());
    }
    // Pushes out the buffered printf text before FinishStep runs, so the report comes ahead of
    // whatever that writes.
    std::fflush(stdout);
    return FinishStep(summary, fSummaryPath);
  }

private:
  // With %g a limit of 2.50 would read 2.5. The option's help and the plot's legend both take the
  // text from here, so they follow the constant.
  static std::string ThresholdText() {
    char text[32];
    std::snprintf(text, sizeof text, "%g", kQualityDynodeRmsLimit);
    return text;
  }

  // The dynode RMS of every station of the day, drawn into `path`.
  bool Plot(const std::string& path) const {
    const DateUtils::CalendarDay& d = fRequest.day;
    const auto statistics =
        ZaDavud::DailyQualityStatistics(d.year, d.month, d.day, fRequest.storage.centre);
    std::vector<StationSeries> series;
    // Both arrays are indexed by the PMT loop: k = 1 gives "PMT 2" with colour 8 and marker 21.
    // Another PMT would need an entry in each.
    const int colours[] = {4, 8, 6};
    const int markers[] = {20, 21, 22};
    for (int k = 0; k < 3; ++k) {
      StationSeries pmt;
      pmt.label = "PMT " + std::to_string(k + 1);
      pmt.colour = colours[k];
      pmt.marker = markers[k];
      for (const auto& [station, each] : statistics) {
        // The value axis is logarithmic and cannot show zero or negative values.
        if (each.pmts[k].dynodeRms > 0) { // PMTs without values are left out
          pmt.station.push_back(station);
          pmt.value.push_back(each.pmts[k].dynodeRms);
        }
      }
      // Added even when no station had a value, so there are always three series. The moved-from
      // pmt is not used again; the next pass makes its own.
      series.push_back(std::move(pmt));
    }
    // The semicolons separate title, x title and y title. The station count is that of the
    // statistics, so it includes stations that contribute no point.
    const std::string titles = "Dynode RMS of the PMTs on " + DateUtils::FormatDay(d) + " (" +
                               std::to_string(statistics.size()) +
                               " stations);station id;dynode RMS";
    return SaveStationValuesPlot(path, titles, series, kQualityDynodeRmsLimit,
                                 "full fault above " + ThresholdText());
  }

  ZaDavud::QualityRequest fRequest;
  std::string fPlot;
  std::string fSummaryPath;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(QualityCommand, "quality", 30,
                         "Build the day's PMT quality and raining files");

} // namespace ZaDavudTool
