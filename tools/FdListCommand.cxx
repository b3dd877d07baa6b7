// zadavud fd-list: the day's eye-event files and FD trigger list with a summary, and
// on request the eye events on laser firing times and a plot (RunFdListDay).
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "SdStore/EyeNumbers.h"
#include "ZaDavud/FdTools.h"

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
#include <map>
#include <sstream>

namespace ZaDavudTool {

namespace {

// Prints a day's eye-event files and FD triggers, and on request tags the eye events on a periodic
// source's firing times and plots the triggers. ZaDavud::RunFdListDay does the listing and
// tagging; Run gives it two callbacks, one that prints the list before tagging starts and one that
// draws the plot. The tag results are printed after it returns, and only if the list was complete
// when the first callback saw it. The per-file counts and the plot rely on indices that tie the
// triggers, files and tags of one summary together.
constexpr int kTagReportsShown = 5;
// An upper bound: a day with fewer triggers prints those it has.
constexpr int kTriggersShown = 3;

// Running totals of one eye. `triggers` also tells whether `first` holds a real time yet: its
// initial 0 would otherwise win every minimum.
struct EyeSummary {
  size_t triggers = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

class FdListCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("Lists the eye-event files of the day named by a merged SD file name "
                    "(sdm_YYYY_MM_DD_12h00.root) in the raw FD layout (the paths go to standard "
                    "error) or the filtered one, builds the day's FD trigger list from the "
                    "event headers and prints a summary per file and per eye. With --tag, "
                    "reads every eye event in list order and tags those on the firing times of "
                    "a periodic source (--rate times a second from --offset "
                    "microseconds, within --tolerance microseconds).\n") +
        kStoragePrefixHelp +
        "\nExit status 0 unless the name has no \"sdm_\" date, a directory of the layout cannot "
        "be listed, an eye-event file cannot be read whole, or the plot cannot be used.");
    app.add_option("--sdm", fSdmName, "Name of the day's merged SD file")
        ->required()
        ->type_name("NAME");
    app.add_flag("--filtered", fFiltered,
                 "The filtered layout (nobackup/Fd/) instead of the raw one");
    app.add_flag("--laser", fLaser, "Laser files (\"laser\" in the name) instead of run files");
    app.add_flag("--centre", fCentre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local tree "
                 "(\"$OBRIX_FILE_ROOT\"/Raid/...)");
    app.add_flag("--tag", fTag, "Tag the eye events on the source's firing times");
    AddLaserTagOptions(app, fTagConfig);
    app.add_flag("--corrected", fCorrected,
                 "Use the eyes' corrected mirror times, not the raw ones");
    CheckOutputFileOption(
        app.add_option("--plot", fPlot, "PNG of the triggers' times within the second")
            ->type_name("PNG"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // The total must match the number of Step calls: listing and building, plus tagging when --tag
    // is given.
    Progress progress("fd-list", fTag ? 3 : 2);
    progress.Step("listing the eye-event files");
    ZaDavud::FdListRequest request;
    request.sdmName = fSdmName;
    request.filtered = fFiltered;
    request.laser = fLaser;
    request.storage.centre = fCentre;
    request.tagConfig = fTagConfig;
    request.corrected = fCorrected;
    request.tag = fTag;
    // Stays false if the callback is not called, so that PrintTags is then skipped as well.
    bool listedWhole = false;
    // Captures locals of Run by reference, so it is valid only while Run is active. It copies
    // listed.ok as it stands here; the test after RunFdListDay uses that copy, whatever later
    // steps do to the summary.
    request.listed = [this, &progress, &listedWhole](const ZaDavud::FdListSummary& listed) {
      progress.Step("building the FD trigger list");
      PrintSummary(listed);
      listedWhole = listed.ok;
      if (fTag && listed.ok) {
        progress.Step("tagging the eye events");
      }
    };
    // Path and callback are set even without --plot; an empty path is then what tells RunFdListDay
    // that no plot was asked for.
    request.plotPath = fPlot;
    request.drawPlot = [this](const ZaDavud::FdListSummary& listed, const std::string& path) {
      return SavePlot(listed.fd, listed.tagged, path);
    };
    ZaDavud::FdListSummary summary;
    // The outcome is read from the summary, which FinishStep turns into the exit status.
    ZaDavud::RunFdListDay(request, summary);
    // A damaged eye-event file is not an empty one: the list would be short.
    for (const std::string& file : summary.unreadable) {
      std::cerr << "zadavud fd-list: the eye-event file " << file << " could not be read whole"
                << std::endl;
    }
    if (fTag && listedWhole) {
      PrintTags(summary);
    }
    return FinishStep(summary, fSummaryPath);
  }

private:
  // Goes over the triggers once to count them by file and by eye, then prints both tables and the
  // first few triggers.
  void PrintSummary(const ZaDavud::FdListSummary& summary) const {
    const std::vector<std::string>& files = summary.files;
    const std::vector<FdT3>& fd = summary.fd;
    std::printf("fd-list %s: %zu eye-event files (%s layout%s), %zu FD triggers\n",
                fSdmName.c_str(), files.size(), fFiltered ? "filtered" : "raw",
                fLaser ? ", laser files" : "", fd.size());
    // One counter per listed file, so a file without triggers still gets a line with 0 events. The
    // map below differs: an eye without triggers has no entry and no line, and the eyes come out
    // in ascending order.
    std::vector<size_t> perFile(files.size(), 0);
    std::map<unsigned int, EyeSummary> perEye;
    for (size_t i = 0; i < fd.size(); ++i) {
      const FdT3& t = fd[i];
      // fFileIndex is used directly as a position in summary.files, so both lists must come from
      // the same summary.
      ++perFile[static_cast<size_t>(t.fFileIndex)];
      EyeSummary& eye = perEye[t.fEye];
      // The increment of `triggers` has to stay after this line, which recognises the eye's first
      // trigger by the count of 0. Seconds 900, 850 and 910 give `first` 900, 850, 850 and `last`
      // 900, 900, 910.
      eye.first = eye.triggers == 0 ? t.fSec : std::min(eye.first, t.fSec);
      eye.last = std::max(eye.last, t.fSec);
      ++eye.triggers;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      std::printf("  file %zu: %zu events  %s\n", i, perFile[i], files[i].c_str());
    }
    for (const auto& [eye, triggers] : perEye) {
      std::printf("  eye %u (%s): %zu triggers, GPS %u to %u\n", eye, SdEye::SiteName(eye),
                  triggers.triggers, triggers.first, triggers.last);
    }
    std::printf("  triggers at the same eye and time as the one before (delivered twice or in "
                "pieces): %zu\n",
                summary.sameTimeTriggers);
    for (size_t i = 0; i < fd.size() && i < static_cast<size_t>(kTriggersShown); ++i) {
      std::ostringstream line;
      FdT3 shown = fd[i]; // Dump is not const
      shown.Dump(line);
      std::printf("  %s\n", line.str().c_str());
    }
  }

  void PrintTags(const ZaDavud::FdListSummary& summary) const {
    const FdToolsEyeEventCacheState& cache = summary.cache;
    // Goes to standard error, apart from the listing, so that the count of tagged events below is
    // not taken for one over the whole day.
    if (cache.fReadFailures > 0) {
      std::cerr << "zadavud fd-list: " << cache.fReadFailures
                << " eye events could not be read from the day's files" << std::endl;
    }
    std::printf("  %zu eye events read (%ld from the files, read-ahead buffer peak %ld); %zu "
                "tagged by a TimeTagger of rate %g, offset %u us, tolerance %u us, eye %u, "
                "mirror %u, %s times\n",
                summary.eventsRead, cache.fEventsRead, cache.fBufferPeak, summary.tags,
                fTagConfig.rate, fTagConfig.offset, fTagConfig.tolerance, fTagConfig.eye,
                fTagConfig.mirror, fCorrected ? "corrected" : "raw");
    for (size_t i = 0; i < summary.tagReports.size() && i < static_cast<size_t>(kTagReportsShown);
         ++i) {
      // No newline is added here: each report has to bring its own line end.
      std::printf("  %s", summary.tagReports[i].c_str());
    }
    // The test also protects the unsigned subtraction from wrapping round. With 12 tags the line
    // says 7 more; with 5 or fewer it is left out.
    if (summary.tags > static_cast<size_t>(kTagReportsShown)) {
      std::printf("  ... and %zu more\n", summary.tags - kTagReportsShown);
    }
  }

  bool SavePlot(const std::vector<FdT3>& fd, const std::vector<bool>& tagged,
                const std::string& path) const {
    // Batch mode keeps ROOT from opening a window for the canvas, so the plot also works without a
    // display.
    gROOT->SetBatch(true);
    // The level is global to the process, so it is saved here and put back before the canvas is
    // saved. In between, ROOT messages below kWarning are dropped.
    const int savedLevel = gErrorIgnoreLevel;
    gErrorIgnoreLevel = kWarning;
    TCanvas canvas("zadavud_fd_list", "FD triggers", 1000, 600);
    gStyle->SetOptStat(0);
    // 200 bins over 1000 ms are 5 ms each. An fNano of 250000000 becomes 250 ms and falls in the
    // bin from 250 to 255 ms.
    TH1F all("fd_all",
             ("FD triggers of " + fSdmName + ";time in the GPS second (ms);triggers").c_str(), 200,
             0, 1000);
    // Same binning as `all`, so that the tagged part can be laid over the total bin by bin.
    TH1F onLaser("fd_tagged", "", 200, 0, 1000);
    for (size_t i = 0; i < fd.size(); ++i) {
      const double ms = fd[i].fNano * 1e-6;
      all.Fill(ms);
      // Read for each trigger whether or not --tag was given, so `tagged` must be as long as `fd`.
      if (tagged[i]) {
        onLaser.Fill(ms);
      }
    }
    // Logarithmic: the laser shots' peak would hide the showers' triggers.
    canvas.SetLogy();
    // A logarithmic axis cannot start at 0; starting at 0.5 keeps a bin with a single trigger
    // visible above the foot of the plot.
    all.SetMinimum(0.5);
    all.SetLineColor(kBlue + 1);
    onLaser.SetFillColor(kRed - 7);
    onLaser.SetLineColor(kRed + 1);
    // Drawn first because it sets up the axes; the tagged histogram then goes on top with "same"
    // and does not clear it.
    all.Draw("hist");
    TLegend legend(0.6, 0.75, 0.88, 0.88);
    legend.AddEntry(&all, "all FD triggers", "l");
    if (fTag) {
      onLaser.Draw("hist same");
      legend.AddEntry(&onLaser, "tagged as laser shots", "f");
    }
    legend.Draw();
    gErrorIgnoreLevel = savedLevel;
    // The canvas holds pointers to the histograms and the legend, which are locals, so it must be
    // saved before this function returns.
    if (!SaveCanvasAsPng(canvas, path)) {
      std::cerr << "zadavud fd-list: cannot save the plot " << fPlot << std::endl;
      return false;
    }
    return true;
  }

  std::string fSdmName;
  bool fFiltered = false;
  bool fLaser = false;
  bool fCentre = false;
  bool fTag = false;
  ZaDavud::LaserTagConfig fTagConfig;
  bool fCorrected = false;
  std::string fPlot;
  std::string fSummaryPath;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(FdListCommand, "fd-list", 40,
                         "The day's eye-event files and FD triggers; laser shots tagged");

} // namespace ZaDavudTool
