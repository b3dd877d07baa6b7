// zadavud rd-merge: the radio merge of one production day (time order of the radio
// file, joining of radio events within 55 us, coincidences with the day's combined
// events, the merged combined events and the bookkeeping files), with a summary.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "ZaDavud/RdTools.h"

#include "EyeEvent/ObrixFile.h"
#include "ProductIO/ProductFile.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

// Merges a day's radio events with its combined events and reports the counts, with an optional
// histogram of the radio minus SD times. Run first refuses file options that contradict each
// other, then completes the request and gives it to MergeRadioDay, which does the merge and fills
// the summary. The plot is drawn through a callback in the request: Plot reads the merged file
// back and leaves the number of pairs in fPlottedPairs, which Run prints afterwards. Refusal,
// failure and success all end in FinishStep with a summary.
class RdMergeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        "Merges the radio events of one production day with the day's combined events: "
        "orders the radio file by time leaving out purely self-triggered events, joins "
        "radio events that follow within 55 us, and walks the radio events together with "
        "the combined events, attaching each coincident radio event to its combined event "
        "(with --rrm, by the RRM coincidence window). Writes the combined events with their radio "
        "part "
        "to YYYY/MM/<prefix>_YYYY_MM_DD_12h00.root below the working directory and "
        "the bookkeeping files beside it: <output>_rdts.txt (radio times), _sdts.txt (SD and FD "
        "times), _notmatched.txt and _matched.txt (unmatched radio events) and, with --rrm, "
        "_coincidences.txt. The walk's detail lines go to standard output, the summary last. "
        "An existing output is kept unless --overwrite.\n"
        "The merged file and its bookkeeping files are published together, only when the merge "
        "succeeded; "
        "a damaged input fails the merge.\n"
        "Exit status 0 when the merged file was written, 1 when the merge failed, 2 for "
        "options that cannot mean a merge.");
    AddDateOption(app, fDate, "Production day");
    app.add_option("--radio", fRequest.radioFile, "The day's radio file (tree \"ZIRPIOTree\")")
        ->required()
        ->type_name("FILE");
    app.add_option("--combined", fRequest.combinedFile,
                   "The day's combined event file (the hybrid output)")
        ->required()
        ->type_name("FILE");
    app.add_flag("--rrm", fRequest.rrm,
                 "Coincidence 136 us before the SD time within +-40 us "
                 "instead of -150 us ... +20 us around it");
    app.add_option("--prefix", fRequest.prefix, "Output name prefix")->capture_default_str();
    app.add_flag("--overwrite", fRequest.overwrite,
                 "Replace an existing output and its bookkeeping files");
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "Save a PNG of the radio minus SD time of every radio event attached to a "
                       "combined event with an SD part")
            ->type_name("FILE.png"));
    AddSummaryOption(app, fSummaryPath);
  }

  int Run() override {
    // Checked before the request is used, so a refusal touches no output. MergeRadioDay does not
    // run in that case, and the summary is filled by hand with the step, the date and exit status
    // 2.
    if (!OptionsAgree()) {
      ZaDavud::RdMergeSummary refused;
      refused.step = "rd-merge";
      refused.date = DateUtils::FormatDay(fDate);
      refused.Fail("options that cannot mean a merge", 2);
      return FinishStep(refused, fSummaryPath);
    }
    Progress progress("rd-merge", 1);
    progress.Step("merging " + fRequest.radioFile + " with " + fRequest.combinedFile);
    fRequest.day = fDate;
    // Passed on as typed, and empty when no plot was asked for. The callback below is set in
    // either case.
    fRequest.plotPath = fPlot;
    // The merged file's name comes from the caller of the callback, so Plot opens the file it is
    // told to and does not rely on the output path in the summary.
    fRequest.drawPlot = [this](const ZaDavud::RdMergeSummary&, const std::string& mergedFile,
                               const std::string& path) { return Plot(mergedFile, path); };
    ZaDavud::RdMergeSummary summary;
    const bool merged = ZaDavud::MergeRadioDay(fRequest, summary);
    // Flushes what the merge wrote to std::cout before the error message or the printf summary
    // follows.
    std::cout << std::flush;
    if (!merged) {
      std::cerr << "zadavud rd-merge: " << summary.error << std::endl;
      return FinishStep(summary, fSummaryPath);
    }
    PrintSummary(summary);
    if (!fPlot.empty()) {
      // fPlottedPairs was set by Plot during MergeRadioDay, so this line has to come after the
      // merge.
      std::printf("  plot %s (%zu radio-SD pairs)\n", AbsolutePath(fPlot).c_str(), fPlottedPairs);
      std::fflush(stdout);
    }
    return FinishStep(summary, fSummaryPath);
  }

private:
  // Options that cannot mean a merge: refused before anything is made.
  bool OptionsAgree() const {
    // The merge needs two different inputs. SameFile compares the files rather than the option
    // texts, so two spellings of one path are meant to be caught as well.
    if (ProductIO::SameFile(fRequest.radioFile, fRequest.combinedFile)) {
      std::cerr << "zadavud rd-merge: --radio " << fRequest.radioFile << " and --combined "
                << fRequest.combinedFile << " are the same file" << std::endl;
      return false;
    }
    // An empty fPlot means no plot and is tested first, so SameFile is asked only about a path
    // that was given. Saving the PNG onto an input would replace the day's data with an image.
    if (!fPlot.empty() && (ProductIO::SameFile(fPlot, fRequest.radioFile) ||
                           ProductIO::SameFile(fPlot, fRequest.combinedFile))) {
      std::cerr << "zadavud rd-merge: the plot " << fPlot << " is an input file" << std::endl;
      return false;
    }
    return true;
  }

  void PrintSummary(const ZaDavud::RdMergeSummary& summary) const {
    // The leading newline sets the summary apart from the walk's detail lines on the same stream.
    std::printf("\nrd-merge %s: %lld radio events read, %lld purely self-triggered left out\n",
                DateUtils::FormatDay(fDate).c_str(), summary.radioEntries, summary.selfTriggered);
    std::printf("  %d joined into the event before them (within 55 us): %d radio events walked\n",
                summary.joins, summary.radioEvents);
    // The name in brackets tells which coincidence window produced these counts, since --rrm
    // changes which events match.
    std::printf("  %d combined events: %d radio events coincident with SD, %d with FD only, "
                "%d unmatched (%s)\n",
                summary.combinedEvents, summary.coincidentSd, summary.coincidentFd,
                summary.unmatched, fRequest.rrm ? "fCheckCoincidencesRRM" : "fCheckCoincidences");
    std::printf("  output %s\n", AbsolutePath(summary.outputPath).c_str());
    for (const std::string& path : summary.bookkeepingPaths) {
      std::printf("  bookkeeping %s\n", AbsolutePath(path).c_str());
    }
    std::fflush(stdout);
  }

  // Radio minus SD time (microseconds) of the merged events in `mergedFile` that carry
  // both parts, drawn into `path`.
  bool Plot(const std::string& mergedFile, const std::string& path) {
    ObrixFile merged(mergedFile.c_str(), "READ");
    std::vector<double> differences;
    ObrixEvent event;
    // Ends at the first nonzero result of ReadNext. The same event object is filled again on each
    // pass, so only the computed difference is kept, not references into the event.
    while (merged.ReadNext(event) == 0) {
      // The difference needs a time from both parts, so combined events with no radio part, or
      // with radio and FD only, are passed over.
      if (!event.HasSd() || !event.HasRd()) {
        continue;
      }
      const IoSdT3Trigger& sd = event.Sd().fTrigger;
      const ZIRPevent& rd = event.Rd();
      // Seconds are converted to double before the subtraction, so an earlier radio second gives a
      // negative result even from unsigned fields. Nanoseconds are divided by 1e3 and SD
      // microseconds taken as they are. Radio at 1001 s + 50000 ns and SD at 1000 s + 999900 us
      // give 1e6 + 50 - 999900 = 150 us, so a pair across a second boundary comes out right.
      const double difference =
          (static_cast<double>(rd.getZirpEventSeconds()) - static_cast<double>(sd.fSecond)) * 1e6 +
          rd.getZirpEventNanoSeconds() / 1e3 - static_cast<double>(sd.fMicroSecond);
      differences.push_back(difference);
    }
    // Counts every pair found, including those whose difference lies outside the drawn range.
    fPlottedPairs = differences.size();
    // 100 bins over 1000 us make bins of 10 us. Both windows named in the help of --rrm fit: -150
    // to +20 us, and 136 us before the SD time within 40 us, which is -176 to -96 us.
    return SaveHistogramPlot(path,
                             "Radio events attached to SD events;radio - SD time (us);radio events",
                             differences, 100, -500, 500);
  }

  DateUtils::CalendarDay fDate;
  ZaDavud::RdMergeRequest fRequest;
  std::string fSummaryPath;
  std::string fPlot;
  // Stays 0 unless Plot runs.
  std::size_t fPlottedPairs = 0;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(RdMergeCommand, "rd-merge", 70,
                         "Merge the day's radio events with its combined events");

} // namespace ZaDavudTool
