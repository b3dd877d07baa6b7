// zadavud report: the static HTML pages of a production day or of a range of days,
// built from the days' summaries (Production/Report.h).
#include "Command.h"
#include "ToolSupport.h"

#include "Production/Report.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace ZaDavudTool {

namespace {

using namespace Production;

// Writes the HTML page of one day, or the campaign page of a range together with its day pages.
// Define lets the parser settle which options go together, and Run picks the mode from the flags
// that AddDayOption sets when a day is given. Both modes hand the storage area and the truth
// directory to a writer in Production, then print the path that was written, or the error.
class ReportCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        "Writes static HTML pages (no script, nothing fetched from the network) from the "
        "days' summaries.\n"
        "--date D: the day page <day dir>/report.html: the day's state, each step's status, "
        "duration, counts, products and error, the plots the steps left (`zadavud day "
        "--plots`) and, with --truth, the scores `zadavud score --score-json <day "
        "dir>/<step>.score.json` left.\n"
        "--from D1 --to D2: the campaign page <Days root>/report_D1_D2.html: a calendar of "
        "the days coloured by state (done, failed, running, interrupted, not started), the "
        "failures with their errors, totals over the range, each day linked to its page; "
        "the pages of the days that have a summary are written with it.\n" +
        std::string(kStoragePrefixHelp) +
        "\nExit status 0 when written (on the campaign page a day whose summaries cannot be "
        "read is marked unreadable, gets no page and is named on standard error); 1 when the "
        "day page's summaries cannot be read or a page cannot be written (the file named on "
        "standard error).");
    CLI::Option* date =
        AddDayOption(app, "--date", fDate, "The production day of a day page", &fHaveDate);
    CLI::Option* from = AddDayOption(app, "--from", fFirst, "First day of a campaign", &fHaveFirst);
    CLI::Option* to = AddDayOption(app, "--to", fLast, "Last day of a campaign", &fHaveLast);
    // The parser refuses --date together with either end of a range, and the two needs calls
    // refuse one end without the other. Run can therefore take fHaveFirst as meaning that both
    // ends are there.
    date->excludes(from)->excludes(to);
    from->needs(to);
    to->needs(from);
    app.add_flag("--production", fStorage.production,
                 "Local tree: the production area data/Prod/ instead of the test area");
    app.add_flag("--centre", fStorage.centre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local one");
    app.add_option("--truth", fTruth,
                   "The days were simulated into DIR: show the scores left beside the steps")
        ->type_name("DIR");
  }

  int Run() override {
    // The one combination the option rules above let through: no day at all.
    if (!fHaveDate && !fHaveFirst) {
      std::cerr << "zadavud report: give --date D or --from D1 --to D2" << std::endl;
      return 2;
    }
    // Equal days pass, which makes a campaign of a single day.
    if (fHaveFirst && fLast < fFirst) {
      std::cerr << "zadavud report: --to is before --from" << std::endl;
      return 2;
    }
    // An empty path is kept empty, so that "no --truth" still reaches the writers as such instead
    // of being turned into some directory.
    const std::string truth = fTruth.empty() ? fTruth : AbsolutePath(fTruth);
    std::string path, error;
    if (fHaveDate) {
      if (!WriteDayReportPage(fDate, fStorage, truth, path, error)) {
        std::cerr << "zadavud report: " << error << std::endl;
        return 1;
      }
      std::printf("report %s\n", path.c_str());
      return 0;
    }
    CampaignPages written;
    if (!WriteCampaignReportPage(fFirst, fLast, fStorage, truth, written, error)) {
      std::cerr << "zadavud report: " << error << std::endl;
      return 1;
    }
    // Unreadable days are named but do not change the exit status: the campaign page itself was
    // written, so the result is still 0.
    for (const std::string& unreadable : written.unreadable) {
      std::cerr << "zadavud report: unreadable day " << unreadable << std::endl;
    }
    std::printf("report %s (%d day pages)\n", written.path.c_str(), written.dayPages);
    return 0;
  }

private:
  // Each day has a meaning only when its flag below is set; the flags, not the day values, tell
  // what was given.
  Day fDate, fFirst, fLast;
  bool fHaveDate = false, fHaveFirst = false, fHaveLast = false;
  StorageArea fStorage;
  std::string fTruth;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(ReportCommand, "report", 97,
                         "Write the HTML report page of a day or of a range of days");

} // namespace ZaDavudTool
