// zadavud tank-life: the day's two tank-life products (CreateDailyTankLife and
// CreateDailyTankLife120), with a summary and an optional plot.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "DateUtils/CalendarDay.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

using ZaDavud::TankLifeProductSummary;
using ZaDavud::TankLifeSummary;
using ZaDavud::TankLifeVariant;

// The options write straight into fRequest, so Run only has to add the plot callback before it
// calls BuildTankLifeDay. The summary filled there is then the single source for PrintProduct,
// Plot and the exit status.
class TankLifeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string(
            "Builds the day's tank-life files TankLife_Y_MM_DD.root and "
            "TankLife120_Y_MM_DD.root (whose periods end 120 s early) from the T2 files of the "
            "day and the next, creating the output directories. "
            "An existing product is kept (the builders never overwrite; remove it to rebuild). "
            "Prints a summary per product (stations alive, mean alive time); can plot the "
            "fraction of the array alive.\n") +
        kStoragePrefixHelp + "\nExit status 0 when both products exist at the end.");
    // The options keep references to the fields of fRequest, so this object must stay in place
    // until the command line has been parsed.
    AddDateOption(app, fRequest.day, "Production day (noon to noon + 60 s of the next day)");
    AddDailyProductFlags(app, fRequest.storage.production, fRequest.storage.centre,
                         fRequest.mirrorCopy);
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "Save a PNG plot of the fraction of the array alive over the day")
            ->type_name("FILE.png"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // The total is 2 with --plot and 1 without, matching the one Step call below and the second
    // one inside the drawing callback.
    Progress progress("tank-life", 1 + (fPlot.empty() ? 0 : 1));
    progress.Step("building TankLife and TankLife120");
    if (!fPlot.empty()) {
      fRequest.plotPath = AbsolutePath(fPlot);
      // The callback refers to the local progress but is stored in the member fRequest, which
      // outlives this call. It may therefore be called only while Run is active.
      fRequest.drawPlot = [this, &progress](const TankLifeSummary& built, const std::string& path) {
        progress.Step("plotting");
        return Plot(built, path);
      };
    }
    TankLifeSummary summary;
    ZaDavud::BuildTankLifeDay(fRequest, summary);
    std::cout << std::flush;

    std::printf("tank-life %s: production day GPS %u to %u\n", summary.date.c_str(), summary.first,
                summary.last);
    for (const TankLifeProductSummary& product : summary.files) {
      PrintProduct(product);
    }
    // The plot is named only when the whole step succeeded, not merely because --plot was given.
    if (!fPlot.empty() && summary.ok) {
      std::printf("plot %s\n", fRequest.plotPath.c_str());
    }
    std::fflush(stdout);
    return FinishStep(summary, fSummaryPath);
  }

private:
  static void PrintProduct(const TankLifeProductSummary& product) {
    // The column widths fit "TankLife120" (11 characters) and "already there" (13), the longest
    // status text.
    std::printf("  %-11s %-13s %s\n", product.name, ProductStatusText(product.status),
                product.path.c_str());
    // A product that was not read has no records to count, so only its status line is printed.
    if (!product.read) {
      return;
    }
    // The empty name fills the first column and keeps the counts aligned under the status. Seconds
    // become hours: 81000 s prints as 22.50 h.
    std::printf("  %-11s %zu records, %d stations alive, mean alive time %.2f h\n", "",
                product.records.size(), product.stationsAlive, product.meanAliveSeconds / 3600.0);
  }

  // The fraction of the array alive over the day by both products, drawn into `path`.
  bool Plot(const TankLifeSummary& summary, const std::string& path) const {
    std::vector<AliveCurve> curves;
    for (const TankLifeProductSummary& product : summary.files) {
      if (product.read) {
        const bool plain = product.variant == TankLifeVariant::Plain;
        curves.push_back({plain ? "TankLife" : "TankLife120 (ends 120 s early)", product.records,
                          plain ? 4 : 2});
      }
    }
    int arraySize = 0;
    // The array size is taken from the first product read and serves both curves. The test is
    // needed because front() on an empty vector is undefined; with no product read the size stays
    // 0.
    if (!curves.empty()) {
      for (const T2Tank& record : curves.front().records) {
        // The comparison adds 1 or 0, so records with fSize 3, 0 and 1 count as 2 stations.
        arraySize += record.fSize > 0;
      }
    }
    const std::string title = "Stations alive on " + summary.date + " (array of " +
                              std::to_string(arraySize) + " stations)";
    // Takes the start and the length of the day, not its end: GPS 1000 to 87460 gives a length of
    // 86460 s. The times are unsigned, so last must not be less than first.
    return SaveAliveFractionPlot(path, title, summary.first, summary.last - summary.first,
                                 arraySize, curves);
  }

  ZaDavud::TankLifeRequest fRequest;
  std::string fPlot;
  std::string fSummaryPath;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(TankLifeCommand, "tank-life", 20,
                         "Build the day's tank-life files (TankLife and TankLife120)");

} // namespace ZaDavudTool
