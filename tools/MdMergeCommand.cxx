// zadavud md-merge: the MD merge chain of one production day (day selection,
// duplicate marking and combining, matching with the merged SD events, the
// mismatch report and the merged MD file), with a summary.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "ProductIO/ProductFile.h"
#include "ZaDavud/MdTools.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace ZaDavudTool {

namespace {

// Merges one production day's MD events through ZaDavud::MergeMdDay and prints how many were read,
// combined and matched. Part of the command line goes straight into fRequest, and Run adds the
// day, the verbosity and the plot before the merge. OptionsAgree has to come first, as it turns
// away input lists and windows that the merge should not be started with. A refusal, a failure and
// a success each pass a summary to FinishStep, but output paths are printed for a success only.
class MdMergeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        "Merges the MD events of one production day (12:00 UTC to 12:00 UTC of the next day): "
        "keeps the day's events, marks and combines duplicates within 120 us, "
        "matches them with the events of the day's merged SD file, writes "
        "the unmatched ones to <output>_mismatch.txt and the merged "
        "events to YYYY/MM/<prefix>_YYYY_MM_DD_12h00.root below the working directory. "
        "An existing output is kept unless --overwrite.\n"
        "The merged file and its report are published together, only when the merge succeeded; "
        "a damaged input fails the merge.\n"
        "Exit status 0 when the merged file was written, 1 when the merge failed, 2 for "
        "options that cannot mean a merge.");
    AddDateOption(app, fDate, "Production day");
    app.add_option("--sdm", fRequest.sdmFile, "The day's merged SD file (sdm_Y_MM_DD_12h00.root)")
        ->required();
    // Bound directly to the request, so the default shown in the help is the one MdMergeRequest
    // starts with, and changing it there changes both.
    app.add_option("--window", fRequest.window,
                   "MD-SD matching window in microseconds (same GPS second, strict)")
        ->capture_default_str();
    app.add_option("--prefix", fRequest.prefix, "Output name prefix")->capture_default_str();
    app.add_flag("--overwrite", fRequest.overwrite, "Replace an existing output");
    app.add_flag("--verbose", fVerbose, "Print the merging and mismatch lines");
    CheckOutputFileOption(
        app.add_option("--plot", fPlot, "Save a PNG of the MD minus SD time of the matched events")
            ->type_name("FILE.png"));
    app.add_option("MDFILE", fRequest.mdFiles, "MD event files of the day (every source)")
        ->required();
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // MergeMdDay is not reached on this path, so the summary is made by hand, with the step and
    // day that identify it. Status 2 separates a refused command line from a merge that failed.
    if (!OptionsAgree()) {
      ZaDavud::MdMergeSummary refused;
      refused.step = "md-merge";
      refused.date = DateUtils::FormatDay(fDate);
      refused.Fail("options that cannot mean a merge", 2);
      return FinishStep(refused, fSummaryPath);
    }
    Progress progress("md-merge", 1);
    progress.Step("merging " + std::to_string(fRequest.mdFiles.size()) + " MD files");
    // These fields are not bound to options in Define and must be set before MergeMdDay is called.
    fRequest.day = fDate;
    fRequest.verbose = fVerbose ? 1 : 0;
    fRequest.plotPath = fPlot;
    // The lambda is stored in a member and points back to this object, so the command must not be
    // copied or moved afterwards.
    fRequest.drawPlot = [this](const ZaDavud::MdMergeSummary& merged, const std::string& path) {
      // The axis spans the matching window: with a window of 50 the 100 bins are 1 microsecond
      // wide. OptionsAgree has already refused a negative window, which would turn the range
      // round.
      return SaveHistogramPlot(path, "MD events matched with SD events;MD - SD time (us);MD events",
                               merged.matchedDifferences, 100, -fRequest.window, fRequest.window);
    };
    ZaDavud::MdMergeSummary summary;
    const bool merged = ZaDavud::MergeMdDay(fRequest, summary);
    std::cout << std::flush;
    // Called before `merged` is tested, so that a failed merge still shows the counts it reached.
    PrintSummary(summary, merged);
    if (!merged) {
      std::cerr << "zadavud md-merge: " << summary.error << std::endl;
      return FinishStep(summary, fSummaryPath);
    }
    if (!fPlot.empty()) {
      std::printf("  plot %s\n", AbsolutePath(fPlot).c_str());
      std::fflush(stdout);
    }
    return FinishStep(summary, fSummaryPath);
  }

private:
  // Options that cannot mean a merge: refused before anything is made.
  bool OptionsAgree() const {
    // Zero passes this test; only negative windows are refused.
    if (fRequest.window < 0) {
      std::cerr << "zadavud md-merge: --window " << fRequest.window
                << " is negative (the matching window is a number of microseconds)" << std::endl;
      return false;
    }
    const std::vector<std::string>& files = fRequest.mdFiles;
    // Compares each MD file with the merged SD file and with the files before it, so each pair is
    // tested once: for three files, 1 with 0, then 2 with 0 and 2 with 1.
    for (size_t i = 0; i < files.size(); ++i) {
      if (ProductIO::SameFile(files[i], fRequest.sdmFile)) {
        std::cerr << "zadavud md-merge: the MD file " << files[i] << " is the merged SD file "
                  << fRequest.sdmFile << std::endl;
        return false;
      }
      for (size_t j = 0; j < i; ++j) {
        if (ProductIO::SameFile(files[i], files[j])) {
          std::cerr << "zadavud md-merge: the MD file " << files[i] << " is given twice (as "
                    << files[j] << "): its events would be merged with themselves" << std::endl;
          return false;
        }
      }
    }
    if (!fPlot.empty()) {
      // The merged SD file is tested inside the loop over the MD files. That is enough because
      // MDFILE is a required option, so the loop runs at least once.
      for (const std::string& input : files) {
        if (ProductIO::SameFile(fPlot, input) || ProductIO::SameFile(fPlot, fRequest.sdmFile)) {
          std::cerr << "zadavud md-merge: the plot " << fPlot << " is an input file" << std::endl;
          return false;
        }
      }
    }
    return true;
  }

  // The products are named only when they were published.
  void PrintSummary(const ZaDavud::MdMergeSummary& summary, bool published) const {
    // The line is left open so that names of unreadable files can be added to it; the next printf
    // starts with the newline that ends it.
    std::printf("md-merge %s: %lu MD events read", DateUtils::FormatDay(fDate).c_str(),
                summary.eventsRead);
    for (const std::string& file : summary.unreadableFiles) {
      std::printf(", %s unreadable", file.c_str());
    }
    std::printf("\n  %lu in the production day, %lu after combining duplicates\n",
                summary.eventsOfDay, summary.mergedRecords);
    // The index is the group size and the value the number of such groups. It starts at 2 because
    // a single record is no duplicate: values 0, 90, 4, 1 print 4 groups of 2 records and 1 of 3.
    for (size_t size = 2; size < summary.groupSizes.size(); ++size) {
      if (summary.groupSizes[size] > 0) {
        std::printf("  %d groups of %zu records\n", summary.groupSizes[size], size);
      }
    }
    std::printf("  matched with %lu merged SD events: %d matched, %d mismatched\n",
                summary.sdRecords, summary.matched, summary.mismatched);
    if (published) {
      std::printf("  output %s\n  report %s\n", AbsolutePath(summary.outputPath).c_str(),
                  AbsolutePath(summary.reportPath).c_str());
    }
    // Empties the stdio buffer before Run writes a failure to std::cerr, so that the counts come
    // first.
    std::fflush(stdout);
  }

  // Kept apart from fRequest because the option helper fills a CalendarDay of its own; Run copies
  // it into fRequest.day, while the refusal and PrintSummary read it here.
  DateUtils::CalendarDay fDate;
  std::string fSummaryPath;
  std::string fPlot;
  ZaDavud::MdMergeRequest fRequest;
  bool fVerbose = false;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(
    MdMergeCommand, "md-merge", 60,
    "Merge the day's MD events and cross-check them with the merged SD events");

} // namespace ZaDavudTool
