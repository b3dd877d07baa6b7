// zadavud sd-merge: the daily merged SD file from the raw SD files of the
// acquisition sources (MergeSdDay), with a summary and an optional plot of the time
// differences of the duplicates.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "DateUtils/CalendarDay.h"
#include "ZaDavud/SdTools.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

// Define binds the options to the fields below. Run copies them into one SdMergeRequest, lets
// MergeSdDay do the work, and takes the printed text and the exit status from the summary it
// fills. Define has to come first, because Run asks fDateOption whether a date was given.
class SdMergeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string(
            "Merges the raw SD files of the acquisition sources into the daily merged SD file "
            "sdm_YYYY_MM_DD_12h00.root. All RAWFILEs (paths or patterns such as "
            "'raw/sd_*.root') are opened as one input; the day's records (noon to noon) are "
            "listed in time order, the copies of one event (closer than 120 us) are marked, "
            "every group or single record is read back, combined into one event, finished and "
            "written to the day's file.\n"
            "Output: with --centre, /sps/zelmar/Prod//v2r0/Sdm/YYYY/MM/; otherwise the local "
            "storage writes to a path RELATIVE TO THE WORKING DIRECTORY: "
            "backup/testprod/Prod//YYYY/MM/ (data/Prod//YYYY/MM/ with --production). "
            "With --follow-days the whole input is listed and each SD day it covers to its "
            "end is filed into "
            "/Raid/<area>/v2r0/Sdm/YYYY/MM/ (not the first day met). An existing daily file "
            "is kept unless --overwrite.\n") +
        kStoragePrefixHelp +
        "\nExit status 0 when every event was read back and written and the day's file is "
        "on disk; 1 otherwise; 2 on a usage error. A run that fails (a raw file or event that "
        "cannot be read, an event or file that cannot be written, an output that is one of "
        "the RAWFILEs) publishes nothing: an existing daily file stays as it was.");
    fDateOption =
        AddDateOption(app, fDate, "SD day to merge (12:00 UTC to 12:00 UTC of the next day)");
    // AddDateOption makes --date required, which would refuse a run with --follow-days alone. The
    // demand is lifted here and Run makes the check itself, once both options are known.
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
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "Save a PNG of the T3 time of the copies of each merged event after its "
                       "first copy")
            ->type_name("FILE.png"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    ZaDavud::SdMergeSummary summary;
    // The option is asked for its count because fDate holds some value whether or not --date was
    // typed.
    if (!fFollowDays && fDateOption->count() == 0) {
      std::cerr << "zadavud sd-merge: --date is required (or --follow-days)" << std::endl;
      summary.step = "sd-merge";
      // Status 2 marks a usage error, for which FinishStep writes no summary file even when
      // --summary was given.
      summary.Fail("--date is required (or --follow-days)", 2);
      return FinishStep(summary, fSummaryPath);
    }
    // The 3 is only the total shown in "[n/3]". Progress does not compare it with the calls of
    // request.stage, so a fourth stage would show as "[4/3]".
    Progress progress("sd-merge", 3);
    ZaDavud::SdMergeRequest request;
    request.day = fDate;
    request.rawFiles = fRawFiles;
    request.followDays = fFollowDays;
    request.overwrite = fOverwrite;
    request.storage = {fProduction, fCentre};
    // Both callbacks hold progress by reference. It is declared before request and therefore
    // outlives it; keep that order.
    request.stage = [&progress](const std::string& text) { progress.Step(text); };
    request.progress = [&progress](int done, int total) {
      progress.Count(done, total, "records merged");
    };
    // Without --plot the request keeps no drawing callback. With it, the merge calls back into
    // Plot with the path to draw into, so Plot must use that argument and not fPlot.
    if (!fPlot.empty()) {
      request.plotPath = AbsolutePath(fPlot);
      request.drawPlot = [this](const ZaDavud::SdMergeSummary& merged, const std::string& path) {
        return Plot(merged, path);
      };
    }
    const bool merged = ZaDavud::MergeSdDay(request, summary);
    // Text left in std::cout by the merge goes out ahead of the printf lines below.
    std::cout << std::flush;
    // Both conditions matter: a failure after some raw files were opened goes on, so that its
    // counts are still printed.
    if (summary.rawFiles.empty() && !summary.ok) {
      // Nothing could be opened: no summary of a merge.
      std::cerr << "zadavud sd-merge: " << summary.error << std::endl;
      return FinishStep(summary, fSummaryPath);
    }
    // Each file left out is named on standard error, and the run ends without the table of counts,
    // since nothing was merged.
    if (!summary.leftOut.empty()) {
      for (const std::string& file : summary.leftOut) {
        std::cerr << "zadavud sd-merge: the raw SD file " << file
                  << " cannot be read; nothing merged" << std::endl;
      }
      return FinishStep(summary, fSummaryPath);
    }

    PrintSummary(summary);
    for (const auto& [file, count] : summary.failedReads) {
      std::cerr << "zadavud sd-merge: " << count << " events of " << file
                << " could not be read; nothing published" << std::endl;
    }
    if (merged && !fPlot.empty()) {
      std::printf("plot %s\n", request.plotPath.c_str());
    }
    // Empties the printf buffer before FinishStep, which may add its own message on standard
    // error.
    std::fflush(stdout);
    return FinishStep(summary, fSummaryPath);
  }

private:
  void PrintSummary(const ZaDavud::SdMergeSummary& summary) const {
    // With --follow-days the fixed text is shown even if a date was given too. The string from
    // FormatDay is a temporary that lives until printf returns, so its c_str() must stay inside
    // this call.
    std::printf("sd-merge %s: %zu raw files, %d records in, %d listed\n",
                fFollowDays ? "(following the days)" : DateUtils::FormatDay(fDate).c_str(),
                summary.rawFiles.size(), summary.recordsIn, summary.listed);
    std::printf("  skipped: %d corrupted (GPS second 0), %d with strange times, %d outside the "
                "day\n",
                summary.skips.corrupted, summary.skips.strange, summary.skips.outsideDay);
    std::printf("  merged events by records merged:");
    // The key is the number of records in an event and the value the number of such events: 40
    // events of one record and 5 of two print as "40 x 1 (single) 5 x 2".
    for (const auto& [size, count] : summary.eventsBySize) {
      std::printf(" %d x %d%s", count, size, size == 1 ? " (single)" : "");
    }
    std::printf("\n  events written: %d (", summary.written);
    // Empty before the first class and a comma afterwards, so counts of 3 and 2 for classes a and
    // b give "(a 3, b 2)", and no class at all gives "()".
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
    // Local storage paths are relative to the working directory, so they are printed in absolute
    // form to be found from elsewhere.
    for (const std::string& output : summary.outputs) {
      std::printf("  output %s\n", AbsolutePath(output).c_str());
    }
  }

  // The T3 time differences of the duplicates merged, drawn into `path`.
  bool Plot(const ZaDavud::SdMergeSummary& summary, const std::string& path) const {
    // Unlike the heading in PrintSummary, the title names the date whenever one was given, even
    // together with --follow-days.
    const std::string day = fFollowDays && fDateOption->count() == 0
                                ? std::string("following the days")
                                : DateUtils::FormatDay(fDate);
    // Semicolons in the title separate the plot title from the two axis titles, so the day text
    // must not contain one. The upper limit is the merge's own window constant and follows it when
    // it changes.
    return SaveHistogramPlot(path,
                             "T3 time of the copies of one event after the first copy (" + day +
                                 ");T3 time difference (#mus);copies",
                             summary.duplicateTimeDifferences, 100, 0,
                             ZaDavud::kSdMergeRunWindowUs);
  }

  DateUtils::CalendarDay fDate;
  // Owned by the CLI::App; null until Define has run.
  CLI::Option* fDateOption = nullptr;
  std::vector<std::string> fRawFiles;
  bool fFollowDays = false;
  bool fProduction = false;
  bool fCentre = false;
  bool fOverwrite = false;
  // Kept as typed; empty means no plot. Run makes it absolute.
  std::string fPlot;
  std::string fSummaryPath;
};

} // namespace

// The name is repeated by hand in Run's messages, the Progress label and summary.step, so a
// renaming has to change those as well.
ZADAVUD_REGISTER_COMMAND(SdMergeCommand, "sd-merge", 30,
                         "Merge the raw SD files of a day into the daily merged SD file");

} // namespace ZaDavudTool
