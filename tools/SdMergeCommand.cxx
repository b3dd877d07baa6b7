// zadavud sd-merge: the daily merged SD file from the raw SD files of the
// acquisition sources, with a summary, an optional score against a simulated day's
// ground truth and an optional plot of the time differences of the duplicates.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "Simulation/SdMergeScore.h"
#include "Simulation/SdRawWriter.h"
#include "ZaDavud/SdTools.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include <unistd.h>

namespace ZaDavudTool {

namespace {

using namespace ZaDavud::Simulation;

// The reason SdToolsWriteMergedList gives when a daily file could not be made.
const char* const kNoFileMade = "daily file could not be made";

class SdMergeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string(
            "Merges the raw SD files of the acquisition sources into the daily merged SD file "
            "sdm_YYYY_MM_DD_12h00.root. All RAWFILEs (paths or patterns such as "
            "'raw/sd_*.root') are opened as one input; the day's records (noon to noon) are "
            "listed in time order (SdToolsBuildDailySdT3List), duplicates are marked "
            "(SdToolsPrepareForMerge), every group or single record is read back, added into "
            "one event (SdToolsAddEvent), finished (SdToolsPrepareForWrite) and written to the "
            "day's file (SdToolsSelectDailyOutput).\n"
            "Output: with --centre, /sps/zelmar/Prod//v2r0/Sdm/YYYY/MM/; otherwise the local "
            "storage writes to a path RELATIVE TO THE WORKING DIRECTORY: "
            "backup/testprod/Prod//YYYY/MM/ (data/Prod//YYYY/MM/ with --production). "
            "With --follow-days the whole input is listed (SdToolsBuildSdT3List) and "
            "SdToolsSelectOutput files each SD day it covers to its end into "
            "/Raid/<area>/v2r0/Sdm/YYYY/MM/ (not the first day met). An existing daily file "
            "is kept unless --overwrite.\n") +
        kStoragePrefixHelp +
        "\nExit status 0 when every event was read back and written and the day's file is "
        "on disk; 1 otherwise; 2 on a usage error. A run that fails (a raw file or event that "
        "cannot be read, an event or file that cannot be written, an output that is one of "
        "the RAWFILEs) publishes nothing: an existing daily file stays as it was.");
    fDateOption =
        AddDateOption(app, fDate, "SD day to merge (12:00 UTC to 12:00 UTC of the next day)");
    fDateOption->required(false);
    app.add_option("rawfiles", fRawFiles, "Raw SD files or patterns, opened as one input")
        ->required()
        ->type_name("RAWFILE...");
    app.add_flag("--follow-days", fFollowDays,
                 "List the whole input and let SdToolsSelectOutput open one file per SD day "
                 "(the --date is then not needed)");
    app.add_flag("--production", fProduction,
                 "Local storage: the production area data/Prod/ instead of the test area "
                 "backup/testprod/Prod/");
    app.add_flag("--centre", fCentre,
                 "Write into the computing-centre tree (/sps/zelmar/...) instead of the local "
                 "one");
    app.add_flag("--overwrite", fOverwrite, "Replace an existing daily file");
    app.add_option("--truth", fTruth,
                   "Score the merged file against the ground truth written by `zadavud "
                   "simulate --out DIR` (DIR/truth/YYYY_MM_DD/sd_raw.txt)")
        ->type_name("DIR");
    app.add_option("--plot", fPlot,
                   "With --truth: save a PNG of the T3 time differences of the duplicates "
                   "found")
        ->type_name("FILE.png");
  }

  int Run() override {
    if (!fFollowDays && fDateOption->count() == 0) {
      std::cerr << "zadavud sd-merge: --date is required (or --follow-days)" << std::endl;
      return 2;
    }
    Progress progress("sd-merge", 3);
    progress.Step("listing the records");
    IoSd input(fRawFiles);
    if (!input.IsOpen() || input.Files().empty()) {
      std::cerr << "zadavud sd-merge: no readable raw SD file among the " << fRawFiles.size()
                << " given" << std::endl;
      return 1;
    }
    if (!input.LeftOut().empty()) {
      for (const std::string& file : input.LeftOut()) {
        std::cerr << "zadavud sd-merge: the raw SD file " << file
                  << " cannot be read; nothing merged" << std::endl;
      }
      return 1;
    }
    // The truth is read before anything is written, so that a missing truth cannot
    // fail the step after its file is published.
    if (!fTruth.empty() && !ReadTruth()) {
      return 1;
    }
    std::vector<SdT3> list;
    SdT3ListSkips skips;
    if (fFollowDays) {
      SdToolsBuildSdT3List(input, list, skips);
    } else {
      SdToolsBuildDailySdT3List(fDate.year, fDate.month, fDate.day, input, list, skips);
    }

    progress.Step("marking the duplicates");
    SdToolsPrepareForMerge(list);

    progress.Step("writing the merged events");
    SdMergeOptions options;
    options.followDays = fFollowDays;
    options.year = fDate.year;
    options.month = fDate.month;
    options.day = fDate.day;
    options.overwrite = fOverwrite;
    options.production = fProduction;
    options.centreStorage = fCentre;
    SdMergeSummary summary;
    const bool terminal = isatty(fileno(stderr));
    const bool merged =
        SdToolsWriteMergedList(list, options, summary, [terminal](int done, int total) {
          if (terminal) {
            std::fprintf(stderr, "\rzadavud sd-merge: %d/%d records merged", done, total);
            if (done == total) {
              std::fputc('\n', stderr);
            }
          }
        });
    std::cout << std::flush;

    PrintSummary(input, list, skips, summary);
    for (const auto& [file, count] : summary.failedReads) {
      std::cerr << "zadavud sd-merge: " << count << " events of " << file
                << " could not be read; nothing published" << std::endl;
    }
    std::error_code error;
    bool ok = merged && summary.noOutput.count(kNoFileMade) == 0 &&
              (fFollowDays || std::filesystem::exists(DailyPath(), error));
    if (!fTruth.empty()) {
      ok = Score() && ok;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
  }

private:
  void PrintSummary(const IoSd& input, const std::vector<SdT3>& list, const SdT3ListSkips& skips,
                    const SdMergeSummary& summary) const {
    std::printf("sd-merge %s: %zu raw files, %d records in, %zu listed\n",
                fFollowDays ? "(following the days)" : FormatDay(fDate).c_str(),
                input.Files().size(), input.LastEvent(), list.size());
    std::printf("  skipped: %d corrupted (GPS second 0), %d with strange times, %d outside the "
                "day\n",
                skips.corrupted, skips.strange, skips.outsideDay);
    std::printf("  merged events by records merged:");
    for (const auto& [size, count] : summary.eventsBySize) {
      std::printf(" %d x %d%s", count, size, size == 1 ? " (single)" : "");
    }
    std::printf("\n  events written: %d (", summary.written);
    const char* separator = "";
    for (const auto& [name, count] : summary.writtenByClass) {
      std::printf("%s%s %d", separator, name.c_str(), count);
      separator = ", ";
    }
    std::printf(")\n");
    for (const auto& [reason, count] : summary.noOutput) {
      std::printf("  no output file for %d events: %s\n", count, reason.c_str());
    }
    if (summary.unreadable > 0) {
      std::printf("  %d records could not be read back\n", summary.unreadable);
    }
    if (summary.writeFailures > 0) {
      std::printf("  %d events or files could not be written\n", summary.writeFailures);
    }
    for (const std::string& output : summary.outputs) {
      std::printf("  output %s\n", AbsolutePath(output).c_str());
    }
  }

  // The daily file of --date.
  std::string DailyPath() const {
    return SdToolsDailyOutputPath(!fFollowDays, fProduction, fCentre, fDate.year, fDate.month,
                                  fDate.day);
  }

  bool ReadTruth() {
    if (fFollowDays && fDateOption->count() == 0) {
      std::cerr << "zadavud sd-merge: --truth needs --date" << std::endl;
      return false;
    }
    fTruthPath = SdRawTruthPath(AbsolutePath(fTruth), fDate);
    std::string error;
    if (!ReadSdRawTruth(fTruthPath, fTruthDay, error)) {
      std::cerr << "zadavud sd-merge: " << error << std::endl;
      return false;
    }
    return true;
  }

  bool Score() const {
    const std::string merged = DailyPath();
    SdMergeScore score;
    std::string error;
    if (!ScoreSdMergeFile(merged, fTruthDay, fDate, score, error)) {
      std::cerr << "zadavud sd-merge: " << error << std::endl;
      return false;
    }
    std::printf("score against the truth %s\n", fTruthPath.c_str());
    std::printf("  duplicate groups: found %d, missed %d, wrong %d (of %d in the truth)\n",
                score.found, score.missed, score.wrong, score.truthGroups);
    std::printf("  single records: %d of %d kept alone; %d merged events mix copies of "
                "different showers; %d copies lost\n",
                score.singlesFound, score.truthSingles, score.wrongEvents, score.lostCopies);
    bool ok = true;
    if (!fPlot.empty()) {
      const std::string path = AbsolutePath(fPlot);
      if (SaveHistogramPlot(path,
                            "T3 time of the copies of one shower after the first copy (" +
                                FormatDay(fDate) + ");T3 time difference (#mus);copies",
                            score.duplicateTimeDifferences, 100, 0, 500)) {
        std::printf("plot %s\n", path.c_str());
      } else {
        ok = false;
      }
    }
    return ok;
  }

  CalendarDay fDate;
  CLI::Option* fDateOption = nullptr;
  std::vector<std::string> fRawFiles;
  bool fFollowDays = false;
  bool fProduction = false;
  bool fCentre = false;
  bool fOverwrite = false;
  std::string fTruth;
  std::string fTruthPath;
  SdRawDay fTruthDay;
  std::string fPlot;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(SdMergeCommand, "sd-merge", 30,
                         "Merge the raw SD files of a day into the daily merged SD file");

} // namespace ZaDavudTool
