// zadavud fd-list: the day's eye-event files (FdToolsBuildFdFileList or
// FdToolsBuildFilteredFdFileList), its FD trigger list (FdToolsBuildFdT3List) with
// a summary, and on request the eye events on laser firing times (FdToolsGetEyeEvent
// and a TimeTagger), scored against the simulated truth.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "EyeEvent/TEyeEvent.h"
#include "SdStore/EyeNumbers.h"
#include "Simulation/FdWriter.h"
#include "Simulation/GroundTruth.h"
#include "ZaDavud/FdTools.h"
#include "ZaDavud/TimeTagger.h"

#include <CLI/CLI.hpp>
#include <TCanvas.h>
#include <TError.h>
#include <TH1F.h>
#include <TLegend.h>
#include <TROOT.h>
#include <TStyle.h>
#include <TSystem.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

namespace ZaDavudTool {

namespace {

using namespace ZaDavud::Simulation;

constexpr int kTagReportsShown = 5;
constexpr int kTriggersShown = 3;

struct EyeSummary {
  size_t triggers = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The day named by "sdm_Y_M_D" in a merged SD file name; false without one.
bool DayOfSdmName(const std::string& name, CalendarDay& day) {
  const char* date = std::strstr(name.c_str(), "sdm_");
  return date && std::sscanf(date + 4, "%d_%d_%d", &day.year, &day.month, &day.day) == 3 &&
         IsValidDay(day);
}

class FdListCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("Lists the eye-event files of the day named by a merged SD file name "
                    "(sdm_YYYY_MM_DD_12h00.root) in the raw FD layout (the paths go to standard "
                    "error) or the filtered one, builds the day's FD trigger list from the "
                    "event headers and prints a summary per file and per eye. With --tag, "
                    "reads every eye event in list order and tags those on the firing times of "
                    "a periodic source (a TimeTagger: --rate times a second from --offset "
                    "microseconds, within --tolerance microseconds); with --truth, scores the "
                    "tags against the simulated laser shots.\n") +
        kStoragePrefixHelp +
        "\nExit status 0 unless the name has no \"sdm_\" date, a directory of the layout cannot "
        "be listed, an eye-event file cannot be read whole, or the truth or the plot cannot be "
        "used.");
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
    app.add_option("--truth", fTruth, "Directory of the simulated truth (DIR of zadavud simulate)")
        ->type_name("DIR");
    app.add_option("--plot", fPlot, "PNG of the triggers' times within the second")
        ->type_name("PNG");
  }

  int Run() override {
    Progress progress("fd-list", fTag ? 3 : 2);
    progress.Step("listing the eye-event files");
    std::vector<std::string> files;
    std::vector<std::string> unlisted; // each named by the listing
    if (fFiltered) {
      FdToolsBuildFilteredFdFileList(fSdmName.c_str(), files, fCentre, fLaser, unlisted);
    } else {
      FdToolsBuildFdFileList(fSdmName.c_str(), files, fCentre, fLaser, unlisted);
    }
    progress.Step("building the FD trigger list");
    std::vector<FdT3> fd;
    std::vector<std::string> unreadable;
    FdToolsBuildFdT3List(files, fd, unreadable);
    PrintSummary(files, fd);
    if (std::strstr(fSdmName.c_str(), "sdm_") == nullptr) {
      return 1; // refused by the library, with its message
    }
    // A damaged eye-event file is not an empty one: the list would be short.
    for (const std::string& file : unreadable) {
      std::cerr << "zadavud fd-list: the eye-event file " << file << " could not be read whole"
                << std::endl;
    }
    if (!unreadable.empty() || !unlisted.empty()) {
      FdToolsReleaseEyeEventCache();
      return 1;
    }

    std::vector<bool> tagged(fd.size(), false);
    int status = 0;
    if (fTag) {
      progress.Step("tagging the eye events");
      status = TagEvents(files, fd, tagged);
    }
    FdToolsReleaseEyeEventCache();
    if (!fPlot.empty() && !SavePlot(fd, tagged)) {
      status = 1;
    }
    return status;
  }

private:
  void PrintSummary(const std::vector<std::string>& files, std::vector<FdT3>& fd) const {
    std::printf("fd-list %s: %zu eye-event files (%s layout%s), %zu FD triggers\n",
                fSdmName.c_str(), files.size(), fFiltered ? "filtered" : "raw",
                fLaser ? ", laser files" : "", fd.size());
    std::vector<size_t> perFile(files.size(), 0);
    std::map<unsigned int, EyeSummary> perEye;
    size_t sameTime = 0;
    for (size_t i = 0; i < fd.size(); ++i) {
      const FdT3& t = fd[i];
      ++perFile[static_cast<size_t>(t.fFileIndex)];
      EyeSummary& eye = perEye[t.fEye];
      eye.first = eye.triggers == 0 ? t.fSec : std::min(eye.first, t.fSec);
      eye.last = std::max(eye.last, t.fSec);
      ++eye.triggers;
      sameTime += i > 0 && fd[i - 1].fEye == t.fEye && fd[i - 1].fSec == t.fSec &&
                  fd[i - 1].fNano == t.fNano;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      std::printf("  file %zu: %zu events  %s\n", i, perFile[i], files[i].c_str());
    }
    for (const auto& [eye, summary] : perEye) {
      std::printf("  eye %u (%s): %zu triggers, GPS %u to %u\n", eye, SdEye::SiteName(eye),
                  summary.triggers, summary.first, summary.last);
    }
    std::printf("  triggers at the same eye and time as the one before (delivered twice or in "
                "pieces): %zu\n",
                sameTime);
    for (size_t i = 0; i < fd.size() && i < static_cast<size_t>(kTriggersShown); ++i) {
      std::ostringstream line;
      fd[i].Dump(line);
      std::printf("  %s\n", line.str().c_str());
    }
  }

  int TagEvents(std::vector<std::string>& files, std::vector<FdT3>& fd, std::vector<bool>& tagged) {
    TimeTagger tagger(fTagConfig);
    tagger.rawTime = !fCorrected;
    std::vector<FdTag> tags;
    size_t read = 0;
    std::ostringstream reports;
    for (size_t i = 0; i < fd.size(); ++i) {
      TEyeEvent* event = FdToolsGetEyeEvent(fd[i], files);
      if (!event) {
        continue;
      }
      ++read;
      std::ostringstream report;
      if (tagger.IsTaggedEvent(event->GetEventHeader(), &report)) {
        tagged[i] = true;
        tags.push_back({fd[i].fEye, fd[i].fSec, fd[i].fNano});
        if (tags.size() <= static_cast<size_t>(kTagReportsShown)) {
          reports << "  " << report.str();
        }
      }
    }
    const FdToolsEyeEventCacheState cache = FdToolsGetEyeEventCacheState();
    if (cache.fReadFailures > 0) {
      std::cerr << "zadavud fd-list: " << cache.fReadFailures
                << " eye events could not be read from the day's files" << std::endl;
    }
    std::printf("  %zu eye events read (%ld from the files, read-ahead buffer peak %ld); %zu "
                "tagged by a TimeTagger of rate %g, offset %u us, tolerance %u us, eye %u, "
                "mirror %u, %s times\n",
                read, cache.fEventsRead, cache.fBufferPeak, tags.size(), fTagConfig.rate,
                fTagConfig.offset, fTagConfig.tolerance, fTagConfig.eye, fTagConfig.mirror,
                fCorrected ? "corrected" : "raw");
    std::printf("%s", reports.str().c_str());
    if (tags.size() > static_cast<size_t>(kTagReportsShown)) {
      std::printf("  ... and %zu more\n", tags.size() - kTagReportsShown);
    }
    if (cache.fReadFailures > 0) {
      return 1;
    }
    if (fTruth.empty()) {
      return 0;
    }
    DayCatalogue truth;
    std::string error;
    if (!DayOfSdmName(fSdmName, truth.date) ||
        !ReadShowerTruth(ShowerTruthPath(AbsolutePath(fTruth), truth.date), truth, error)) {
      std::cerr << "zadavud fd-list: no truth for " << fSdmName << ": " << error << std::endl;
      return 1;
    }
    const LaserTagScore score = ScoreLaserTags(truth, tags);
    std::printf("  laser shots of the day: %zu true, %zu tagged distinct; found %zu, missed %zu, "
                "wrong %zu\n",
                score.trueShots, score.found + score.wrong, score.found, score.missed, score.wrong);
    return 0;
  }

  bool SavePlot(const std::vector<FdT3>& fd, const std::vector<bool>& tagged) const {
    gROOT->SetBatch(true);
    const int savedLevel = gErrorIgnoreLevel;
    gErrorIgnoreLevel = kWarning;
    TCanvas canvas("zadavud_fd_list", "FD triggers", 1000, 600);
    gStyle->SetOptStat(0);
    TH1F all("fd_all",
             ("FD triggers of " + fSdmName + ";time in the GPS second (ms);triggers").c_str(), 200,
             0, 1000);
    TH1F onLaser("fd_tagged", "", 200, 0, 1000);
    for (size_t i = 0; i < fd.size(); ++i) {
      const double ms = fd[i].fNano * 1e-6;
      all.Fill(ms);
      if (tagged[i]) {
        onLaser.Fill(ms);
      }
    }
    // Logarithmic: the laser shots' peak would hide the showers' triggers.
    canvas.SetLogy();
    all.SetMinimum(0.5);
    all.SetLineColor(kBlue + 1);
    onLaser.SetFillColor(kRed - 7);
    onLaser.SetLineColor(kRed + 1);
    all.Draw("hist");
    TLegend legend(0.6, 0.75, 0.88, 0.88);
    legend.AddEntry(&all, "all FD triggers", "l");
    if (fTag) {
      onLaser.Draw("hist same");
      legend.AddEntry(&onLaser, "tagged as laser shots", "f");
    }
    legend.Draw();
    gErrorIgnoreLevel = savedLevel;
    if (!SaveCanvasAsPng(canvas, fPlot)) {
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
  std::string fTruth;
  std::string fPlot;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(FdListCommand, "fd-list", 40,
                         "The day's eye-event files and FD triggers; laser shots tagged");

} // namespace ZaDavudTool
