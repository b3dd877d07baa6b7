// zadavud score: a step's products scored against the ground truth of their
// simulated day.  The step's summary (`--summary STEP.json`, as the step left it)
// gives the day and the products by their roles; the truth is read from the
// directory `zadavud simulate --out DIR` wrote.  The score lines are those the
// step tools printed with --truth.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "DateUtils/CalendarDay.h"
#include "DateUtils/SdmName.h"
#include "EyeEvent/TEyeEvent.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "Production/ProductionDay.h"
#include "Production/Report.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Simulation/RadioWriter.h"
#include "Simulation/Score.h"
#include "Simulation/WeatherWriter.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/FdTools.h"
#include "ZaDavud/MdTools.h"
#include "ZaDavud/TimeTagger.h"
#include "ZaDavud/ZaDavud.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace ZaDavudTool {
namespace {

using namespace ZaDavud::Simulation;

// The steps that can be scored, in the order of the chain.
const char* const kSteps[] = {"tank-life", "quality",  "sd-merge", "extra",
                              "fd-list",   "md-merge", "hybrid",   "rd-merge"};

// Everything the score prints on standard output, kept for --score-json.
std::string& ScoreText() {
  // Created at the first call and shared by the whole process. Print() appends to it and
  // LeaveScore() splits it into lines, so ScoreDay() has to empty it before each step or one
  // step's score file would also carry the lines of those before.
  static std::string text;
  return text;
}

// printf to standard output, the text also kept in ScoreText().
__attribute__((format(printf, 1, 2))) void Print(const char* format, ...) {
  // Formatting may need two passes, and a va_list cannot be read again once vsnprintf has used it.
  // The first pass therefore works on a copy, and the original is kept for the second.
  va_list arguments;
  va_start(arguments, format);
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  // The size is that of the whole text without its terminating null, even if the buffer was too
  // small. A text of 511 characters still fits the 512 bytes; one of 512 does not and is formatted
  // again into a string of the right length. A negative size means a formatting error, and then
  // nothing is printed or kept.
  const int size = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (size >= 0) {
    std::string text(static_cast<size_t>(size), '\0');
    if (static_cast<size_t>(size) < sizeof small) {
      text.assign(small, static_cast<size_t>(size));
    } else {
      // The string already has the full length, and the extra 1 lets vsnprintf write its null onto
      // the string's own terminator.
      std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    }
    std::fputs(text.c_str(), stdout);
    ScoreText() += text;
  }
  va_end(arguments);
}

// The tallies of the score, kept for --score-json.
std::vector<Production::ScoreTally>& Tallies() {
  // Kept beside the printed text because the totals of a day are added up from these numbers, not
  // read back from the lines. Like the text, it must be emptied between steps.
  static std::vector<Production::ScoreTally> tallies;
  return tallies;
}

void Tally(const std::string& what, long long found, long long missed, long long wrong) {
  Tallies().push_back({what, found, missed, wrong});
}

// Prints at most 20 station ids on one line: for 23 stations the first 20 and then "...". An empty
// list prints nothing, not even the heading. The format is used with one string argument, so it
// must hold exactly one %s.
void PrintStations(const char* format, const char* what, const std::vector<int>& stations) {
  if (stations.empty()) {
    return;
  }
  Print(format, what);
  for (size_t i = 0; i < stations.size() && i < 20; ++i) {
    Print(" %d", stations[i]);
  }
  Print(stations.size() > 20 ? " ...\n" : "\n");
}

// Scores either one step or all steps of a day. ScoreStep() reads the step's summary, settles the
// day, and calls the method of that step, which finds its products by role, compares them with the
// truth and reports through Print() and Tally(). ScoreDay() runs the same path once per step by
// setting the option fields itself, so those fields are working state as well as command-line
// input.
class ScoreCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        "Scores the products of a step of a simulated day against its ground truth. The step's "
        "summary (--summary, the JSON the step left with its --summary option) gives the day "
        "and the products by their roles; the truth is read from DIR/truth/YYYY_MM_DD/ (DIR as "
        "given to `zadavud simulate --out DIR`); extra is scored on its count of valid weather "
        "stations. fd-list and hybrid are scored on their "
        "trigger and hybrid lists, built again from the day's files (--sdm and the layout "
        "options as given to the step). --score-json FILE also leaves the score lines as JSON "
        "({\"step\", \"date\", \"truth\", \"summary\", \"lines\": [...]}), published only when "
        "scored; `zadavud report --truth DIR` shows <day dir>/<step>.score.json.\n"
        "--day YYYY-MM-DD instead of STEP and --summary scores every step of that day whose "
        "summary lies in the day directory (as `zadavud day` left them; --production and "
        "--centre choose the tree), each with its --score-json <day dir>/<step>.score.json; "
        "--summary FILE then leaves the summary of the scoring (step \"score\", the totals "
        "found, missed and wrong).\nExit status 0 "
        "when scored; 1 when the summary, a "
        "product or the truth cannot be read (the file named on standard error).");
    // The accepted names come from the table that ScoreDay() walks. A name added there also needs
    // a branch in ScoreStep(); without one the step ends as not scored, with no message.
    app.add_option("STEP", fStep, "The step whose products are scored")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kSteps), std::end(kSteps))));
    // The callback stores the day straight into fDay and rejects bad text while the command line
    // is parsed. Run() tells the two modes apart by how often this option was given, not by
    // looking at fDay.
    fDayOption = app.add_option_function<std::string>(
                        "--day",
                        [this](const std::string& text) {
                          if (!DateUtils::ParseDay(text, fDay)) {
                            throw CLI::ValidationError("--day", "not a supported day: " + text);
                          }
                        },
                        "Score every step of this production day")
                     ->type_name("YYYY-MM-DD");
    app.add_flag("--production", fStorage.production,
                 "--day: the production area data/Prod/ instead of the test area");
    app.add_option("--truth", fTruth, "Directory of the simulated truth (DIR of zadavud simulate)")
        ->required()
        ->type_name("DIR");
    // The option changes direction with the mode: with STEP it is a file to read, with --day a
    // file to write.
    app.add_option("--summary", fSummaryPath,
                   "The step's summary JSON (STEP.json); with --day, the scoring's own summary")
        ->type_name("STEP.json");
    CheckOutputFileOption(
        app.add_option("--score-json", fScoreJson,
                       "Also leave the score as JSON in FILE (for `zadavud report`: <day "
                       "dir>/<step>.score.json)")
            ->type_name("FILE"));
    CheckOutputFileOption(
        app.add_option("--plot", fPlot,
                       "sd-merge: save a PNG of the T3 time differences of the duplicates")
            ->type_name("FILE.png"));
    app.add_option("--sdm", fSdm,
                   "fd-list, hybrid: the merged SD file (hybrid) or its name (fd-list; by "
                   "default sdm_YYYY_MM_DD_12h00.root of the summary's day)")
        ->type_name("FILE");
    app.add_flag("--filtered", fFiltered,
                 "fd-list, hybrid: the filtered FD layout, as given to the step");
    app.add_flag("--laser", fLaser, "fd-list, hybrid: laser files, as given to the step");
    app.add_flag("--centre", fCentre, "fd-list, hybrid: the computing-centre tree");
    app.add_flag("--corrected", fCorrected, "fd-list: the eyes' corrected mirror times");
    AddLaserTagOptions(app, fTagConfig);
  }

  int Run() override {
    // Wrong combinations of options return 2, apart from the 1 that stands for a score that could
    // not be made.
    if (fDayOption->count() > 0) {
      if (!fStep.empty()) {
        std::cerr << "zadavud score: --day scores every step: give no STEP" << std::endl;
        return 2;
      }
      return ScoreDay();
    }
    if (fStep.empty() || fSummaryPath.empty()) {
      std::cerr << "zadavud score: give STEP and --summary, or --day" << std::endl;
      return 2;
    }
    return ScoreStep();
  }

private:
  // Every step of the day whose summary is there, one after the other.
  int ScoreDay() {
    // One --centre flag serves two purposes: here it chooses the tree of the day directory, and in
    // FdTriggers() the FD file layout.
    fStorage.centre = fCentre;
    const std::string directory =
        ZaDavud::StorageLayout::FromEnvironment().DayDirectory(fDay, fStorage);
    // Saved first, because the loop below puts each step's own summary path into fSummaryPath.
    const std::string daySummary = fSummaryPath;
    ProductIO::StepSummary scoring;
    scoring.step = "score";
    scoring.date = DateUtils::FormatDay(fDay);
    long long scored = 0, failed = 0, found = 0, missed = 0, wrong = 0;
    std::string sdm;
    for (const char* step : kSteps) {
      const std::string summary = ZaDavud::StorageLayout::StepSummaryFile(directory, step);
      ProductIO::StepSummary read;
      std::string error;
      // A step without a summary, with an unreadable one or with one that tells of a failure is
      // passed over. It counts neither as scored nor as failed, so it does not change the exit
      // status.
      if (!ProductIO::RegularFileExists(summary) ||
          !ProductIO::ReadStepSummary(summary, read, error) || !read.ok) {
        std::printf("%s: not scored (no summary of a finished run)\n", step);
        continue;
      }
      // Remembers the merged SD file for hybrid, which cannot be scored without one. This relies
      // on sd-merge standing before hybrid in kSteps.
      if (read.step == "sd-merge") {
        for (const ProductIO::StepProduct& product : read.products) {
          sdm = product.role == "merged SD" ? product.path : sdm;
        }
      }
      // Plain printf, not Print(), keeps this heading and the totals of the day out of the score
      // files.
      std::printf("%s:\n", step);
      fStep = step;
      fSummaryPath = summary;
      fScoreJson = directory + "/" + ZaDavud::StorageLayout::StepScoreFileName(step);
      // The other steps get an empty name, so fd-list falls back to the name made from the day,
      // and no path from an earlier step is left in the field.
      fSdm = fStep == "hybrid" ? sdm : std::string();
      ScoreText().clear();
      Tallies().clear();
      // A step that fails does not stop the day: the rest are still scored, and the failure shows
      // in the counts and the exit status. Its tallies are left out of the totals, even those made
      // before it failed.
      if (ScoreStep() != 0) {
        ++failed;
        continue;
      }
      ++scored;
      scoring.AddProduct(std::string(step) + " score", fScoreJson);
      for (const Production::ScoreTally& tally : Tallies()) {
        found += tally.found;
        missed += tally.missed;
        wrong += tally.wrong;
      }
    }
    std::printf("score %s: %lld steps scored, %lld could not be; found %lld, missed %lld, "
                "wrong %lld\n",
                scoring.date.c_str(), scored, failed, found, missed, wrong);
    std::fflush(stdout);
    scoring.SetCount("steps scored", scored);
    scoring.SetCount("steps not scored", failed);
    scoring.SetCount("found", found);
    scoring.SetCount("missed", missed);
    scoring.SetCount("wrong", wrong);
    if (failed > 0) {
      scoring.Fail(std::to_string(failed) + " steps could not be scored");
      // One failed step makes the whole scoring a failed one, and its summary then lists no
      // products. The score files of the other steps stay in the day directory.
      scoring.products.clear();
    } else {
      scoring.Succeed();
    }
    std::string error;
    if (!daySummary.empty() && !ProductIO::WriteStepSummary(scoring, daySummary, error)) {
      std::cerr << "zadavud score: " << error << std::endl;
      return 1;
    }
    return failed > 0 ? 1 : 0;
  }

  // The checks run from the summary inwards: readable, of the right step, of a successful run,
  // with a known day. The step's method is called after all of them pass, so it can rely on
  // fSummary and fDay. Returns 0 when scored and 1 otherwise.
  int ScoreStep() {
    std::string error;
    if (!ProductIO::ReadStepSummary(fSummaryPath, fSummary, error)) {
      return Refuse("cannot read the summary " + fSummaryPath + ": " + error);
    }
    if (fSummary.step != fStep) {
      return Refuse("the summary " + fSummaryPath + " is of the step \"" + fSummary.step +
                    "\", not " + fStep);
    }
    if (!fSummary.ok) {
      return Refuse("the summary " + fSummaryPath + " tells that " + fStep +
                    " failed: nothing to score");
    }
    if (!DayOfRun(error)) {
      return Refuse(error);
    }
    // Checked before any scoring, since publishing the score later would replace the summary that
    // was its input.
    if (!fScoreJson.empty() && ProductIO::SameFile(fScoreJson, fSummaryPath)) {
      return Refuse("the score " + fScoreJson + " would overwrite the summary it scores");
    }
    // The md-merge and rd-merge tools named their truth file below the directory as
    // given; the others below its absolute form.
    const bool asGiven = fStep == "md-merge" || fStep == "rd-merge";
    const TruthReader truth(asGiven ? fTruth : AbsolutePath(fTruth), fDay);
    bool ok = false;
    if (fStep == "tank-life") {
      ok = TankLife(truth);
    } else if (fStep == "quality") {
      ok = Quality(truth);
    } else if (fStep == "sd-merge") {
      ok = SdMerge(truth);
    } else if (fStep == "extra") {
      ok = Extra();
    } else if (fStep == "fd-list") {
      ok = FdList(truth);
    } else if (fStep == "md-merge") {
      ok = MdMerge(truth);
    } else if (fStep == "hybrid") {
      ok = Hybrid(truth);
    } else if (fStep == "rd-merge") {
      ok = RdMerge(truth);
    }
    std::fflush(stdout);
    // The score file is left just for a complete score. A step that printed some lines and then
    // failed publishes nothing, and a score that cannot be published turns the exit status to 1.
    if (ok && !fScoreJson.empty() && !LeaveScore()) {
      return 1;
    }
    return ok ? 0 : 1;
  }

  // Publishes the lines printed as the score file (atomically).
  bool LeaveScore() const {
    Production::StepScore score;
    score.step = fStep;
    score.date = DateUtils::FormatDay(fDay);
    score.truth = AbsolutePath(fTruth);
    score.summary = AbsolutePath(fSummaryPath);
    std::istringstream text(ScoreText());
    for (std::string line; std::getline(text, line);) {
      score.lines.push_back(line);
    }
    score.tallies = Tallies();
    ProductIO::ProductFile file(AbsolutePath(fScoreJson));
    {
      // The stream is closed before its state is tested, because buffered bytes may reach the disk
      // only at the close and a full disk would show up there. Only after that is the file
      // committed to its final name.
      std::ofstream out(file.TemporaryPath(), std::ios::binary);
      out << Production::StepScoreToJson(score);
      out.close();
      if (!out) {
        return Fail("cannot write the score " + file.FinalPath());
      }
    }
    return file.Commit() || Fail("cannot publish " + file.FinalPath());
  }

  // Standard output is flushed first, so the message comes after the score lines printed before it
  // when both go to the same place. It returns false for use in a return statement, and Refuse()
  // turns the same message into exit status 1.
  bool Fail(const std::string& why) const {
    std::fflush(stdout);
    std::cerr << "zadavud score: " << why << std::endl;
    return false;
  }
  int Refuse(const std::string& why) const {
    Fail(why);
    return 1;
  }

  // The day scored: that of the summary (fd-list: or of --sdm).
  bool DayOfRun(std::string& error) {
    // The date of the summary has precedence; the name given with --sdm is consulted when that
    // date cannot be parsed. In both cases fDay is overwritten, also the one set by --day.
    if (DateUtils::ParseDay(fSummary.date, fDay)) {
      return true;
    }
    if (!fSdm.empty()) {
      const DateUtils::SdmNameDate named = DateUtils::ReadSdmNameDate(DateUtils::FileNameOf(fSdm));
      if (named.IsDay()) {
        fDay = named.day;
        return true;
      }
    }
    error = "the summary " + fSummaryPath + " names no day (\"" + fSummary.date + "\")";
    return false;
  }

  // The product of `role` in the summary; "" (with a message) when there is none.
  std::string Product(const std::string& role) const {
    for (const ProductIO::StepProduct& product : fSummary.products) {
      if (product.role == role) {
        return product.path;
      }
    }
    Fail("the summary " + fSummaryPath + " lists no \"" + role + "\" product");
    return {};
  }

  // Scores the two variants independently: if one is missing or unreadable the other is still
  // printed and tallied, but the step as a whole then counts as not scored.
  bool TankLife(const TruthReader& reader) const {
    DayCatalogue truth;
    std::string error;
    if (!reader.ReadStations(truth, error)) {
      return Fail(error);
    }
    Print("score against the truth %s\n", reader.PathOf(TruthFile::Stations).c_str());
    bool ok = true;
    const struct {
      const char* name;
      const char* role;
      ZaDavud::TankLifeVariant variant;
    } products[] = {{"TankLife", "tank life", ZaDavud::TankLifeVariant::Plain},
                    {"TankLife120", "tank life 120", ZaDavud::TankLifeVariant::Shortened120}};
    for (const auto& product : products) {
      const std::string path = Product(product.role);
      Score score;
      if (path.empty() || !ScoreTankLifeProduct(path, product.variant, truth, score, error)) {
        // With an empty path Product() has already told why, so the error text is printed just for
        // a product that was listed but could not be scored.
        if (!path.empty()) {
          Fail(error);
        }
        Print("  %-11s not scored: no product\n", product.name);
        ok = false;
        continue;
      }
      Print("  %-11s found %lld, missed %lld, wrong %lld (of %lld stations truly alive)\n",
            product.name, score.found, score.missed, score.wrong, score.truth);
      Tally(product.name, score.found, score.missed, score.wrong);
      // The empty argument fills the 11-character column with blanks, which lines the station
      // lists up under the product's name.
      PrintStations("  %-11s missed stations:", "", score.missedStations);
      PrintStations("  %-11s wrong stations:", "", score.wrongStations);
    }
    return ok;
  }

  bool Quality(const TruthReader& reader) const {
    MonitoringTruth truth;
    std::string error;
    const std::string quality = Product("quality");
    // The second role is looked up only if the first was found, so a summary lacking both gives
    // one message, and a single test of the second path covers the two.
    const std::string raining = quality.empty() ? "" : Product("raining");
    Score score;
    if (raining.empty()) {
      return false;
    }
    if (!reader.ReadMonitoring(truth, error) ||
        !ScoreQualityProducts(quality, raining, truth, score, error)) {
      return Fail(error);
    }
    Print("score against the truth %s\n", reader.PathOf(TruthFile::Monitoring).c_str());
    Print("  bad PMTs      found %lld, missed %lld, wrong %lld (of %lld with a full or "
          "anode fault in the truth)\n",
          score.found, score.missed, score.wrong, score.truth);
    Print("  raining PMTs  found %lld, missed %lld, wrong %lld (of %lld raining in the "
          "truth)\n",
          score.Extra("raining found"), score.Extra("raining missed"), score.Extra("raining wrong"),
          score.Extra("raining in the truth"));
    Tally("bad PMTs", score.found, score.missed, score.wrong);
    Tally("raining PMTs", score.Extra("raining found"), score.Extra("raining missed"),
          score.Extra("raining wrong"));
    PrintStations("  %s at stations:", "missed", score.missedStations);
    PrintStations("  %s at stations:", "wrong", score.wrongStations);
    return true;
  }

  bool SdMerge(const TruthReader& reader) const {
    const std::string merged = Product("merged SD");
    if (merged.empty()) {
      return false;
    }
    SdRawDay truth;
    Score score;
    std::string error;
    if (!reader.ReadSdRaw(truth, error) ||
        !ScoreSdMergeProduct(merged, truth, fDay, score, error)) {
      return Fail(error);
    }
    Print("score against the truth %s\n", reader.PathOf(TruthFile::SdRaw).c_str());
    Print("  duplicate groups: found %lld, missed %lld, wrong %lld (of %lld in the truth)\n",
          score.found, score.missed, score.wrong, score.truth);
    Print("  single records: %lld of %lld kept alone; %lld merged events mix copies of "
          "different showers; %lld copies lost\n",
          score.Extra("singles found"), score.Extra("singles in the truth"),
          score.Extra("wrong events"), score.Extra("lost copies"));
    // For the singles tallied next, 100 in the truth with 97 kept alone give 3 missed; 2 events
    // that mix showers and 1 lost copy give 3 wrong.
    Tally("duplicate groups", score.found, score.missed, score.wrong);
    // Singles merged with others count as missed; events that mix showers as wrong.
    Tally("single records", score.Extra("singles found"),
          score.Extra("singles in the truth") - score.Extra("singles found"),
          score.Extra("wrong events") + score.Extra("lost copies"));
    // The plot comes after the score is printed and tallied, yet a plot that cannot be saved makes
    // the step fail, and then no score file is left.
    if (fPlot.empty()) {
      return true;
    }
    const std::string path = AbsolutePath(fPlot);
    if (!SaveHistogramPlot(path,
                           "T3 time of the copies of one shower after the first copy (" +
                               DateUtils::FormatDay(fDay) + ");T3 time difference (#mus);copies",
                           score.values, 100, 0, 500)) {
      return false;
    }
    Print("plot %s\n", path.c_str());
    return true;
  }

  // The weather stations extra found valid against those the simulation wrote a
  // day of.
  bool Extra() const {
    // A negative value is taken to mean that the summary has no such count. Zero is a valid count
    // and is scored.
    const long long valid = fSummary.Count("valid weather stations");
    if (valid < 0) {
      return Fail("the summary " + fSummaryPath + " has no \"valid weather stations\" count");
    }
    // Two counts are compared, not the stations themselves, so missed and wrong cannot both be
    // above zero. With 5 written and 4 valid the score is found 4, missed 1, wrong 0; with 4
    // written and 5 valid it is found 4, missed 0, wrong 1.
    const long long written = WeatherStationsOfTheDay(fDay);
    Print("weather truth: %lld of 6 stations written with more than 150 samples in the "
          "window, %lld of 6 valid in extra: found %lld, missed %lld, wrong %lld\n",
          written, valid, std::min(valid, written), std::max(written - valid, 0LL),
          std::max(valid - written, 0LL));
    Tally("weather stations", std::min(valid, written), std::max(written - valid, 0LL),
          std::max(valid - written, 0LL));
    return true;
  }

  // The name the FD layout is listed for: --sdm, or the day's merged SD name.
  std::string SdmName() const {
    // Any directory in front of --sdm is dropped, since the file lists are built from the name
    // alone. In the default name month and day are padded to two digits, so month 3 appears as 03.
    if (!fSdm.empty()) {
      return std::string(DateUtils::FileNameOf(fSdm));
    }
    char name[64];
    std::snprintf(name, sizeof name, "sdm_%04d_%02d_%02d_12h00.root", fDay.year, fDay.month,
                  fDay.day);
    return name;
  }

  // The day's FD triggers, listed and read as the step did.
  bool FdTriggers(std::vector<std::string>& files, std::vector<FdT3>& fd) const {
    const std::string name = SdmName();
    std::vector<std::string> unlisted;
    if (fFiltered) {
      FdToolsBuildFilteredFdFileList(name.c_str(), files, fCentre, fLaser, unlisted);
    } else {
      FdToolsBuildFdFileList(name.c_str(), files, fCentre, fLaser, unlisted);
    }
    std::vector<std::string> unreadable;
    // The files are read only if no directory failed to list, as triggers from part of the day
    // would show up as missed in the score.
    if (unlisted.empty()) {
      FdToolsBuildFdT3List(files, fd, unreadable);
    }
    // Each directory and file that failed gets its own message before the method returns false.
    for (const std::string& directory : unlisted) {
      Fail("cannot list " + directory);
    }
    for (const std::string& file : unreadable) {
      Fail("the eye-event file " + file + " could not be read whole");
    }
    return unlisted.empty() && unreadable.empty();
  }

  // Tags the day's eye events again with the laser options given here, then compares the tags with
  // the true laser shots. The options must match those of the step, or the score describes a
  // different list.
  bool FdList(const TruthReader& reader) const {
    std::vector<std::string> files;
    std::vector<FdT3> fd;
    // The eye-event cache is released on this path too, because it outlives the method and
    // ScoreDay() may go on to other steps.
    if (!FdTriggers(files, fd)) {
      FdToolsReleaseEyeEventCache();
      return false;
    }
    TimeTagger tagger(fTagConfig);
    tagger.rawTime = !fCorrected;
    std::vector<FdTag> tags;
    for (FdT3& trigger : fd) {
      // An event that cannot be fetched gives a null pointer and is passed over here; the failure
      // count read after the loop then decides whether the score can stand.
      TEyeEvent* event = FdToolsGetEyeEvent(trigger, files);
      if (event && tagger.IsTaggedEvent(event->GetEventHeader(), nullptr)) {
        tags.push_back({trigger.fEye, trigger.fSec, trigger.fNano});
      }
    }
    // Read before the cache is released, while its state still belongs to this loop. One failed
    // read refuses the score, since a shot in an unread event would wrongly count as missed.
    const long failures = FdToolsGetEyeEventCacheState().fReadFailures;
    FdToolsReleaseEyeEventCache();
    if (failures > 0) {
      return Fail(std::to_string(failures) + " eye events could not be read from the day's files");
    }
    DayCatalogue truth;
    std::string error;
    if (!reader.ReadShowers(truth, error)) {
      return Fail(error);
    }
    const Score score = ScoreLaserShots(truth, tags);
    // Found and wrong together make up the distinct tags: 18 found and 2 wrong are shown as 20
    // tagged.
    Print("  laser shots of the day: %lld true, %lld tagged distinct; found %lld, missed "
          "%lld, wrong %lld\n",
          score.truth, score.found + score.wrong, score.found, score.missed, score.wrong);
    Tally("laser shots", score.found, score.missed, score.wrong);
    return true;
  }

  // Rebuilds the SD and FD trigger lists and the pairing from the day's files, then scores the
  // pairs against the raw SD truth and the FD truth. An incomplete input on either side ends the
  // method before the pairing, so gaps in reading do not pass for missed pairs.
  bool Hybrid(const TruthReader& reader) const {
    // The path is not used, because the list is built again. The test makes sure that the step did
    // leave its product.
    if (Product("combined events").empty()) {
      return false;
    }
    if (fSdm.empty()) {
      return Fail("hybrid is scored on its merged SD file: give it with --sdm");
    }
    IoSd in(fSdm.c_str(), "r");
    if (!in.IsOpen() || in.Files().empty()) {
      return Fail("cannot read " + fSdm);
    }
    std::vector<SdmT3> sd;
    std::vector<int> failedSdReads;
    BuildT3List(in, sd, 0, failedSdReads);
    if (!failedSdReads.empty()) {
      return Fail(std::to_string(failedSdReads.size()) + " failed reads of " + fSdm);
    }
    // Runs parallel to sd: ids[k] belongs to the trigger sd[k] and holds the ids merged into that
    // event plus its own. An event 7 with merged ids 5 and 6 gives 5, 6, 7, so the scoring can
    // recognise the shower by any of its records.
    std::vector<std::vector<std::uint32_t>> ids(sd.size());
    for (size_t k = 0; k < sd.size(); ++k) {
      IoSdEvent event;
      if (!in.Read(sd[k].fEventIndex, event)) {
        return Fail("cannot read entry " + std::to_string(sd[k].fEventIndex) + " of " + fSdm);
      }
      ids[k].assign(event.fMergedIds.begin(), event.fMergedIds.end());
      ids[k].push_back(event.fEventId);
    }
    std::vector<std::string> files;
    std::vector<FdT3> fd;
    const bool listed = FdTriggers(files, fd);
    // Released before the result is tested, which covers success and failure alike. The pairing
    // below works on the trigger lists and needs no eye events.
    FdToolsReleaseEyeEventCache();
    if (!listed) {
      return false;
    }
    std::vector<HdT3> hd;
    // In laser mode the list is built from the FD triggers alone, and the SD list serves only
    // through ids in the scoring.
    if (fLaser) {
      ZaDavudBuildLaserList(fd, hd, true);
    } else {
      // The hybrid list's report lines are the step's output, not the score's.
      std::ostringstream reportLines;
      std::streambuf* const saved = std::cout.rdbuf(reportLines.rdbuf());
      ZaDavudBuildHybridList(sd, fd, hd, true);
      // The old buffer must be back before this block ends: reportLines is destroyed there, and
      // std::cout would otherwise write into a dead buffer.
      std::cout.rdbuf(saved);
    }
    SdRawDay raw;
    FdTruthSources sources;
    std::string error;
    if (!reader.ReadSdRaw(raw, error) || !reader.ReadFdSources(sources, error)) {
      return Fail("no truth for " + fSdm + ": " + error);
    }
    const Score score = ScoreHybridPairs(raw, sources, ids, fd, hd);
    Print("  hybrid pairs of the truth (shower with an SD event, eye): %lld; found %lld, "
          "missed %lld, wrongly paired %lld\n",
          score.truth, score.found, score.missed, score.wrong);
    Tally("hybrid pairs", score.found, score.missed, score.wrong);
    return true;
  }

  bool MdMerge(const TruthReader& reader) const {
    const std::string merged = Product("merged MD");
    // As in Quality(), the second lookup depends on the first, so testing the report path is
    // enough for both products.
    const std::string report = merged.empty() ? "" : Product("mismatch report");
    if (report.empty()) {
      return false;
    }
    MdDay truth;
    Score score;
    std::string error;
    if (!reader.ReadMd(truth, error) || !ScoreMdProducts(truth, merged, report, score, error)) {
      return Fail(error);
    }
    Print("score against the truth %s\n  shower events matched (found) %lld, unmatched "
          "(missed) %lld; noise matched (wrong) %lld, noise unmatched %lld\n",
          reader.PathOf(TruthFile::Md).c_str(), score.found, score.missed, score.wrong,
          score.Extra("noise unmatched"));
    Tally("MD shower events", score.found, score.missed, score.wrong);
    return true;
  }

  bool RdMerge(const TruthReader& reader) const {
    const std::string merged = Product("merged radio");
    if (merged.empty()) {
      return false;
    }
    // The number of joined pairs comes from the step's summary, not from the merged file, so a
    // summary without it cannot be scored.
    const long long joins = fSummary.Count("joins");
    if (joins < 0) {
      return Fail("the summary " + fSummaryPath + " has no \"joins\" count");
    }
    // The scoring function opens the truth itself, so it is given a path, where the other methods
    // pass on data the reader has loaded.
    const std::string truthPath = reader.PathOf(TruthFile::Radio);
    Score score;
    std::string error;
    if (!ScoreRadioProduct(truthPath, merged, score, error)) {
      return Fail(error);
    }
    Print("  score against %s: %lld radio events of showers in the truth: found %lld, "
          "missed %lld, wrong %lld; pairs joined %lld of %lld in the truth\n",
          truthPath.c_str(), score.truth, score.found, score.missed, score.wrong, joins,
          score.Extra("pairs in the truth"));
    Tally("radio events", score.found, score.missed, score.wrong);
    Tally("radio pairs", joins, std::max(score.Extra("pairs in the truth") - joins, 0LL),
          std::max(joins - score.Extra("pairs in the truth"), 0LL));
    return true;
  }

  std::string fStep;
  std::string fTruth;
  std::string fSummaryPath;
  std::string fPlot;
  std::string fScoreJson;
  // Given with --sdm, or set by ScoreDay() for hybrid. SdmName() needs just its file name, while
  // Hybrid() opens it as a path.
  std::string fSdm;
  bool fFiltered = false;
  bool fLaser = false;
  bool fCentre = false;
  bool fCorrected = false;
  ZaDavud::LaserTagConfig fTagConfig;
  // Filled by ScoreStep() and read by the step methods through Product() and Count(); it holds the
  // summary of the step being scored, not the one ScoreDay() writes.
  ProductIO::StepSummary fSummary;
  // Set by --day and set again by DayOfRun() for each step scored.
  DateUtils::CalendarDay fDay;
  // Stays null until Define() has run, so Run() depends on Define() having been called first.
  CLI::Option* fDayOption = nullptr;
  ZaDavud::StorageArea fStorage;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(ScoreCommand, "score", 100,
                         "Score a step's products against the ground truth of a simulated day");

} // namespace ZaDavudTool
