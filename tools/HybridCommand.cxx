// zadavud hybrid: the hybrid day of a daily merged SD file (BuildHybridDay: the
// merged-SD list, the day's eye-event and FD trigger lists, the hybrid list and a
// combined event per hybrid record), its summary and a plot of the FD - SD time
// differences, published with the combined events.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "DateUtils/SdmName.h"
#include "SdStore/EyeNumbers.h"
#include "ZaDavud/HybridDay.h"

#include <CLI/CLI.hpp>
#include <TCanvas.h>
#include <TError.h>
#include <TH1F.h>
#include <TLegend.h>
#include <TROOT.h>
#include <TStyle.h>
#include <TSystem.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace ZaDavudTool {

namespace {

// Builds the hybrid day of a merged SD file through ZaDavud::BuildHybridDay, then prints its
// counts and, if asked, plots the FD - SD time differences. Run fills a request from the parsed
// options and adds two callbacks, one that moves the progress display at each stage and one that
// draws the plot from the summary being built. The plot follows each hybrid record to its FD
// triggers by index, so the two lists must come from the same summary. This constant sets how many
// histograms SavePlot makes and which eye numbers it accepts.
constexpr unsigned int kEyes = 5;

class HybridCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("The hybrid day of a daily merged SD file (sdm_YYYY_MM_DD_12h00.root): "
                    "its merged-SD list, the day's eye-event files and FD trigger list, the "
                    "hybrid list that matches each FD trigger with the SD events near it in "
                    "time (its report lines on standard output; --laser: FD triggers less "
                    "than 2 ms apart grouped as laser shots, over the laser files), and one "
                    "combined event per hybrid record (SD event, eye events repaired, "
                    "laser shots marked on the firing times of "
                    "--rate, --offset, --tolerance, --clock, --eye and --tag-mirror, by "
                    "default the observatory's laser) written to --out. A summary follows; "
                    "--plot saves the FD - SD time differences of the matched triggers per "
                    "eye.\n") +
        kStoragePrefixHelp +
        "\nThe combined event file and the plot are written under temporary names and "
        "published together only when the whole step has succeeded; a failed read of the "
        "merged SD file or of an eye-event file fails the step.\nExit status 0 unless the "
        "merged file, an eye-event file, the output or the plot cannot be used "
        "(1); 2 when --out or --plot is one of the inputs.");
    app.add_option("--sdm", fSdm, "The daily merged SD file")->required()->type_name("FILE");
    app.add_flag("--filtered", fFiltered, "The filtered FD layout (nobackup/Fd/) instead of raw");
    app.add_flag("--laser", fLaser, "Laser files and the laser grouping instead of matching");
    app.add_flag("--centre", fCentre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local tree");
    CheckOutputFileOption(
        app.add_option("--out", fOut, "Combined event file to write (default: hybrid_<day>.root)")
            ->type_name("FILE"));
    CheckOutputFileOption(
        app.add_option("--plot", fPlot, "PNG of the FD - SD time differences")->type_name("PNG"));
    AddLaserTagOptions(app, fTagConfig);
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // The total of 4 has to agree with the number of stages BuildHybridDay announces through
    // onStage, the one place where this display is advanced.
    Progress progress("hybrid", 4);
    ZaDavud::HybridSummary summary;
    ZaDavud::HybridRequest request;
    request.sdmFile = fSdm;
    request.filtered = fFiltered;
    request.laser = fLaser;
    request.storage.centre = fCentre;
    // May be empty: the default name of the help text is not filled in here, which is why
    // PrintSummary prints summary.outputPath and not fOut.
    request.outFile = fOut;
    request.tagConfig = fTagConfig;
    request.plotFile = fPlot;
    // `done` is the summary that BuildHybridDay passes in, so the plot uses its lists and not the
    // local `summary` by name.
    request.drawPlot = [this](const ZaDavud::HybridSummary& done, const std::string& path) {
      return SavePlot(done.fd, done.hd, path);
    };
    request.onStage = [&progress](const std::string& text) { progress.Step(text); };
    // The counts are printed for a successful build only; after a failure FinishStep alone deals
    // with the summary.
    if (ZaDavud::BuildHybridDay(request, summary)) {
      PrintSummary(summary);
    }
    return FinishStep(summary, fSummaryPath);
  }

private:
  void PrintSummary(const ZaDavud::HybridSummary& summary) const {
    std::printf("hybrid %s: %zu merged-SD records, %zu FD triggers, %zu hybrid records%s\n",
                fSdm.c_str(), summary.sd.size(), summary.fd.size(), summary.hd.size(),
                fLaser ? " (laser groups)" : "");
    std::printf("  SD only %zu, FD only %zu (unmatched FD triggers %zu)\n", summary.sdOnly,
                summary.fdOnly, summary.unmatchedFd);
    // Each entry pairs a number of eyes with the number of hybrid records that have that many, so
    // an entry of 2 and 7 prints "hybrids with 2 eyes: 7".
    for (const auto& [eyes, records] : summary.hybridsByEyes) {
      std::printf("  hybrids with %zu eye%s: %zu\n", eyes, eyes == 1 ? "" : "s", records);
    }
    std::printf("  FD triggers matched by nearness only (recovered): %zu\n", summary.recovered);
    std::printf("  eye events that could not be fetched (skipped): %zu\n",
                summary.eyeEventsSkipped);
    std::printf("  combined events with an eye event on the laser firing time: %zu\n",
                summary.laserTagged);
    std::printf("  %zu combined events written to %s\n", summary.written,
                summary.outputPath.c_str());
  }

  // Draws the plot into `path` (the temporary file of --plot).
  bool SavePlot(const std::vector<FdT3>& fd, const std::vector<HdT3>& hd,
                const std::string& path) const {
    gROOT->SetBatch(true);
    // Saved because the level is shared by the whole process; it is restored below, before the
    // canvas is saved.
    const int savedLevel = gErrorIgnoreLevel;
    gErrorIgnoreLevel = kWarning;
    TCanvas canvas("zadavud_hybrid", "FD - SD", 1000, 600);
    gStyle->SetOptStat(0);
    // Owned through pointers so that each histogram keeps its address while the vector grows; the
    // canvas and the legend refer to them by address later.
    std::vector<std::unique_ptr<TH1F>> perEye;
    for (unsigned int eye = 1; eye <= kEyes; ++eye) {
      // Each name ends in the eye number because ROOT expects distinct names for the histograms of
      // one directory. The 100 bins from -500 to 500 are 10 microseconds wide: a difference of 37
      // goes into the bin from 30 to 40, and one of 620 into the overflow, which is not drawn.
      perEye.emplace_back(
          new TH1F(("hybrid_eye" + std::to_string(eye)).c_str(),
                   ("FD - SD time of the matched triggers, " +
                    std::string(DateUtils::FileNameOf(fSdm)) + ";FD - SD (#mus);triggers")
                       .c_str(),
                   100, -500, 500));
      // Eyes 1 to 5 get the ROOT colour indices 2 to 6, one each.
      perEye.back()->SetLineColor(static_cast<short>(eye == 5 ? 6 : eye + 1));
    }
    for (const HdT3& record : hd) {
      // A negative index means that the record has no SD event, hence no difference to plot.
      if (record.fSdIndex < 0) {
        continue;
      }
      // fFdIndices and fTimeDiffs are parallel, entry n of both describing the same trigger. The
      // loop ends with the shorter one, so neither is read past its end.
      for (size_t n = 0; n < record.fFdIndices.size() && n < record.fTimeDiffs.size(); ++n) {
        const double difference = record.fTimeDiffs[n];
        const unsigned int eye = fd[record.fFdIndices[n]].fEye;
        // The two constants mark entries without a usable time difference, and filling them would
        // add false counts. The eye limits guard the index below: eye 0 would wrap round in the
        // unsigned eye - 1, and an eye above kEyes has no histogram.
        if (difference == ZaDavud::kHybridNoSdDifference ||
            difference == ZaDavud::kHybridNoFdFlaggedDifference || eye < 1 || eye > kEyes) {
          continue;
        }
        perEye[eye - 1]->Fill(difference);
      }
    }
    // Starts at 1 so that a day without matched triggers still gets an axis of some height, from 0
    // to 1.1.
    double highest = 1;
    for (const auto& histogram : perEye) {
      highest = std::max(highest, histogram->GetMaximum());
    }
    TLegend legend(0.7, 0.65, 0.88, 0.88);
    for (unsigned int eye = 1; eye <= kEyes; ++eye) {
      TH1F& histogram = *perEye[eye - 1];
      // The first histogram drawn fixes the axis for the others. If eye 1 peaks at 10 and eye 4 at
      // 40, the shared maximum of 44 keeps eye 4 from being cut off and leaves a tenth of
      // headroom.
      histogram.SetMaximum(highest * 1.1);
      histogram.Draw(eye == 1 ? "hist" : "hist same");
      legend.AddEntry(&histogram, SdEye::SiteName(eye), "l");
    }
    legend.Draw();
    gErrorIgnoreLevel = savedLevel;
    // Must happen while the histograms and the legend, which the canvas only points to, still
    // exist. The message names fPlot, since `path` is a temporary name the user did not give.
    if (!SaveCanvasAsPng(canvas, path)) {
      std::cerr << "zadavud hybrid: cannot save the plot " << fPlot << std::endl;
      return false;
    }
    return true;
  }

  std::string fSdm;
  bool fFiltered = false;
  bool fLaser = false;
  bool fCentre = false;
  std::string fOut;
  std::string fPlot;
  ZaDavud::LaserTagConfig fTagConfig; // the laser shots tagged in the combined events
  std::string fSummaryPath;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(HybridCommand, "hybrid", 50,
                         "The hybrid day: FD triggers matched with merged SD events, combined "
                         "events written");

} // namespace ZaDavudTool
