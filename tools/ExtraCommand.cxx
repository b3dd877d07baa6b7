// zadavud extra: the day's weather, PMT quality and tank-life flags attached to every
// event of a daily merged SD file (SdExtraData), written to a new SD file.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "ZaDavud/SdExtraData.h"

#include "ProductIO/ProductFile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

// Attaches a day's auxiliary data to the events of an SD file by handing the parsed options to
// ZaDavud::AttachExtraDataDay, then reports what came back. Define binds the options to fields,
// and Run copies those fields into an ExtraRequest once parsing is over. The plot is drawn through
// a callback stored in the request, which leads back into Plot. A refused, a failed and a finished
// run leave Run at different points, but each goes through FinishStep, which gets the summary and
// fSummaryPath.
class ExtraCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string(
            "Attaches the auxiliary data of a day to every event of the daily merged SD file "
            "sdm_YYYY_MM_DD_12h00.root: the day is taken from the file's first event "
            "(which must belong to the day in the file's name), the day's "
            "tank-life files TankLife_ and TankLife120_, quality file qcn_, raining file "
            "raining_ and the six weather stations' files are loaded once, and every event is "
            "written with "
            "its weather block, PMT quality records and tank-alive flags to the new SD file "
            "OUT (published only when complete). Prints the day's loader messages and a "
            "summary.\n") +
        kStoragePrefixHelp +
        "\nMissing auxiliary files are reported and their data left empty; an input that "
        "exists but cannot be read whole (a damaged tank-life file, a quality or raining file "
        "whose reading stops before its end, a directory in place of a file) fails the step, "
        "with a message naming the file. The new SD file and the plot are published together, "
        "only when both are complete.\nExit status 0 when every event was written; 1 "
        "otherwise.");
    app.add_option("--sdm", fSdm, "The daily merged SD file")->required()->type_name("FILE");
    CheckOutputFileOption(
        app.add_option("--out", fOut, "The SD file to write (its directory is created)")
            ->required()
            ->type_name("FILE"));
    app.add_flag("--production", fProduction,
                 "Local tree: the production area data/Prod/ instead of the test area");
    app.add_flag("--centre", fCentre,
                 "Read the computing-centre tree (/sps/zelmar/...) instead of the local tree "
                 "(/Raid/...)");
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "Save a PNG of the stations alive per event, by the 120 s tank-life file, "
                       "as a fraction of the event's stations")
            ->type_name("FILE.png"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    Progress progress("extra", 1);
    ZaDavud::ExtraRequest request;
    request.sdmFile = fSdm;
    request.outFile = fOut;
    // Filled by position, the production flag first and the centre flag second. Both are bool, so
    // swapping them would still compile and would select other input files.
    request.storage = {fProduction, fCentre};
    // Without --plot neither the path nor the callback is set, and the request keeps its defaults.
    if (!fPlot.empty()) {
      request.plotPath = AbsolutePath(fPlot);
      // The callback captures this; it is stored in a request local to Run, so it is used while
      // the command still exists.
      request.drawPlot = [this](const ZaDavud::ExtraDataSummary& summary,
                                const std::string& temporary) { return Plot(summary, temporary); };
    }
    progress.Step("attaching the day's data to " + fSdm);
    ZaDavud::ExtraDataSummary summary;
    const bool attached = ZaDavud::AttachExtraDataDay(request, summary);
    // Pushes out what has gone through std::cout before the lines below write with stdio and
    // std::cerr, so that the messages keep their order.
    std::cout << std::flush;
    // Tested before `attached`, because a refusal has a reason to print from summary.error, while
    // the failure branch below prints just a FAILED line on standard output.
    if (summary.refused) {
      std::cerr << "zadavud extra: " << summary.error << std::endl;
      return FinishStep(summary, fSummaryPath);
    }
    if (!attached) {
      std::fprintf(stdout, "extra %s: FAILED\n", fSdm.c_str());
      std::fflush(stdout);
      return FinishStep(summary, fSummaryPath);
    }
    Report(summary);
    if (!fPlot.empty()) {
      std::printf("  plot %s\n", AbsolutePath(fPlot).c_str());
      std::fflush(stdout);
    }
    return FinishStep(summary, fSummaryPath);
  }

private:
  // Run calls this after a successful attach. The printf formats must follow the types of the
  // summary's fields (%ld for long, %d for int): changing a field's type means changing its format
  // here.
  void Report(const ZaDavud::ExtraDataSummary& summary) const {
    std::printf("extra %04d-%02d-%02d: %ld events written to %s\n", summary.year, summary.month,
                summary.day, summary.events, fOut.c_str());
    std::printf("  %ld stations: %ld with a quality record, %ld of them with bad or raining "
                "PMTs (%d bad-PMT and %d raining-PMT entries that day)\n",
                summary.stations, summary.qualityRecords, summary.flaggedStations, summary.badPms,
                summary.rainingPms);
    std::printf("  tank life: %ld stations alive, %ld by the 120 s file\n", summary.alive,
                summary.alive120);
    std::printf("  weather: %d of 6 stations valid\n", summary.validWeatherStations);
    std::fflush(stdout);
  }

  // Fraction of each written event's stations alive by the 120 s tank-life file,
  // drawn into the plot's temporary file.
  bool Plot(const ZaDavud::ExtraDataSummary& summary, const std::string& temporary) const {
    // The comparison takes the final name, since `temporary` is a different file from the one the
    // user asked for. Returning false tells the caller that no plot was made.
    const std::string path = AbsolutePath(fPlot);
    if (ProductIO::SameFile(path, fSdm) || ProductIO::SameFile(path, fOut)) {
      std::cerr << "zadavud extra: --plot must be a new file, not " << path << std::endl;
      return false;
    }
    // The range ends at 1.02 because a ROOT axis excludes its upper edge: with 50 bins of 0.0204,
    // a fraction of exactly 1 falls in the last bin (0.9996 to 1.02), whereas an upper edge of 1.0
    // would send it to the overflow, out of sight.
    return SaveHistogramPlot(temporary,
                             "Stations alive in the SD events (TankLife120);fraction of the "
                             "event's stations alive;events",
                             summary.aliveFraction120, 50, 0.0, 1.02);
  }

  // CLI11 writes the parsed values into these fields by reference, so the command object must stay
  // in place between Define and Run.
  std::string fSdm;
  std::string fOut;
  std::string fPlot;
  bool fProduction = false;
  bool fCentre = false;
  std::string fSummaryPath;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(ExtraCommand, "extra", 40,
                         "Attach the day's weather, PMT quality and tank life to SD events");

} // namespace ZaDavudTool
