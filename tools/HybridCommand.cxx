// zadavud hybrid: the hybrid day of a daily merged SD file.  The merged-SD list
// (BuildT3List), the day's eye-event files and FD trigger list
// (FdToolsBuildFdFileList or FdToolsBuildFilteredFdFileList, FdToolsBuildFdT3List),
// the hybrid list (ZaDavudBuildHybridList, or ZaDavudBuildLaserList), and for
// every hybrid record a combined event (SD event by position, eye events through
// FdToolsGetEyeEvent, FixEyeEvent, laser shots marked by a TimeTagger) written
// through ObrixFile; a summary from the records, a plot of the FD - SD time
// differences and, on request, a score against the simulated truth.  The step is
// all or nothing: its products (combined event file, plot) are published together
// through a ProductSet once every read and write has succeeded.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/TextReader.h"
#include "SdStore/EyeNumbers.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Simulation/FdWriter.h"
#include "Simulation/SdRawWriter.h"
#include "ZaDavud/FdTools.h"
#include "ZaDavud/FixEye.h"
#include "ZaDavud/MdTools.h"
#include "ZaDavud/TimeTagger.h"
#include "ZaDavud/ZaDavud.h"

#include <CLI/CLI.hpp>
#include <TCanvas.h>
#include <TError.h>
#include <TH1F.h>
#include <TLegend.h>
#include <TROOT.h>
#include <TStyle.h>
#include <TSystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ZaDavudTool {

namespace {

using namespace ZaDavud::Simulation;

constexpr double kNoSdMarker = 500.0;
constexpr double kNoFdFlaggedMarker = 1e10;
constexpr unsigned int kEyes = 5;

// What the combined events of the day hold, counted from the hybrid records.
struct HybridSummary {
  size_t sdOnly = 0;
  size_t fdOnly = 0;
  std::map<size_t, size_t> hybridsByEyes; // distinct eyes -> records
  size_t recovered = 0;
  size_t unmatchedFd = 0;
  size_t eyeEventsSkipped = 0;
  size_t laserTagged = 0;
  size_t written = 0;
};

// A shower or laser shot of the simulation: kind and index.
using Source = std::pair<std::string, int>;

// Writes `size` bytes to a new file `path`; false when any write or the close fails.
bool DayOfSdmName(const std::string& name, CalendarDay& day) {
  const char* date = std::strstr(name.c_str(), "sdm_");
  return date && std::sscanf(date + 4, "%d_%d_%d", &day.year, &day.month, &day.day) == 3 &&
         IsValidDay(day);
}

// The source of every eye event of the day's FD truth, by (eye, run, event).
bool ReadFdSources(const std::string& path,
                   std::map<std::tuple<unsigned, unsigned, unsigned>, Source>& out,
                   std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot read " + path;
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    const std::string text(line);
    unsigned index, pos, eye, run, evt, t3, sec, ns;
    char kind[16];
    int source = -1;
    if (std::sscanf(text.c_str(), "event %u %u %u %u %u %u %u %u %15s %d", &index, &pos, &eye, &run,
                    &evt, &t3, &sec, &ns, kind, &source) == 10) {
      out[{eye, run, evt}] = {kind, source};
    }
  }
  if (reader.Failed()) {
    error = "cannot read " + path + " after line " + std::to_string(reader.LineNumber());
    return false;
  }
  return true;
}

class HybridCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("The hybrid day of a daily merged SD file (sdm_YYYY_MM_DD_12h00.root): "
                    "its merged-SD list, the day's eye-event files and FD trigger list, the "
                    "hybrid list (ZaDavudBuildHybridList, its report lines on standard output; "
                    "--laser: ZaDavudBuildLaserList over the laser files), and one combined "
                    "event per hybrid record (SD event, eye events repaired by FixEyeEvent, "
                    "laser shots marked by a TimeTagger of --rate, --offset, --tolerance, --clock, "
                    "--eye and --tag-mirror, by default the observatory's laser) written to "
                    "--out. A summary follows; "
                    "--plot saves the FD - SD time differences of the matched triggers per "
                    "eye; --truth scores the hybrid pairs against the simulated day.\n") +
        kStoragePrefixHelp +
        "\nThe combined event file and the plot are written under temporary names and "
        "published together only when the whole step has succeeded; a failed read of the "
        "merged SD file or of an eye-event file fails the step.\nExit status 0 unless the "
        "merged file, an eye-event file, the output, the plot or the truth cannot be used "
        "(1); 2 when --out or --plot is one of the inputs.");
    app.add_option("--sdm", fSdm, "The daily merged SD file")->required()->type_name("FILE");
    app.add_flag("--filtered", fFiltered, "The filtered FD layout (nobackup/Fd/) instead of raw");
    app.add_flag("--laser", fLaser, "Laser files and the laser grouping instead of matching");
    app.add_flag("--centre", fCentre,
                 "The computing-centre tree (/sps/zelmar/...) instead of the local tree");
    app.add_option("--out", fOut, "Combined event file to write (default: hybrid_<day>.root)")
        ->type_name("FILE");
    app.add_option("--plot", fPlot, "PNG of the FD - SD time differences")->type_name("PNG");
    AddLaserTagOptions(app, fTagConfig);
    app.add_option("--truth", fTruth, "Directory of the simulated truth (DIR of zadavud simulate)")
        ->type_name("DIR");
  }

  int Run() override {
    Progress progress("hybrid", 4);
    const std::string name = std::filesystem::path(fSdm).filename().string();
    CalendarDay day;
    if (!DayOfSdmName(name, day)) {
      std::cerr << "zadavud hybrid: no sdm_ date in the file name " << fSdm << std::endl;
      return 1;
    }
    if (fOut.empty()) {
      fOut = "hybrid_" + name.substr(name.find("sdm_") + 4, 10) + ".root";
    }
    if (!OutputsAreNotInputs({fSdm})) {
      return 2;
    }
    progress.Step("reading the merged-SD list");
    IoSd in(fSdm.c_str(), "r");
    if (!in.IsOpen() || in.Files().empty()) {
      std::cerr << "zadavud hybrid: cannot read " << fSdm << std::endl;
      return 1;
    }
    std::vector<SdmT3> sd;
    std::vector<int> failedSdReads;
    BuildT3List(in, sd, 0, failedSdReads);
    ReadFailures failures;
    for (int entry : failedSdReads) {
      failures.Add(SdFileOf(in), entry);
    }
    if (!failures.Empty()) {
      return Fail(failures);
    }

    progress.Step("building the FD trigger list");
    std::vector<std::string> files;
    std::vector<std::string> unlisted; // each named by the listing
    if (fFiltered) {
      FdToolsBuildFilteredFdFileList(name.c_str(), files, fCentre, fLaser, unlisted);
    } else {
      FdToolsBuildFdFileList(name.c_str(), files, fCentre, fLaser, unlisted);
    }
    if (!unlisted.empty()) {
      return Fail(failures);
    }
    if (!OutputsAreNotInputs(files)) {
      return 2;
    }
    std::vector<FdT3> fd;
    std::vector<std::string> unreadable;
    FdToolsBuildFdT3List(files, fd, unreadable);
    for (const std::string& file : unreadable) {
      std::cerr << "zadavud hybrid: cannot read the eye-event file " << file << std::endl;
    }
    if (!unreadable.empty()) {
      return Fail(failures);
    }

    progress.Step("matching FD triggers with SD events");
    std::vector<HdT3> hd;
    HybridSummary summary;
    if (fLaser) {
      ZaDavudBuildLaserList(fd, hd, true);
    } else {
      std::ostringstream reportLines;
      std::streambuf* const saved = std::cout.rdbuf(reportLines.rdbuf());
      ZaDavudBuildHybridList(sd, fd, hd, true);
      std::cout.rdbuf(saved);
      std::cout << reportLines.str() << std::flush; // the documented lines, unchanged
    }

    // Every product is written under a temporary name and published together,
    // only once the whole step has succeeded.
    progress.Step("writing the combined events");
    ProductIO::ProductSet products;
    ProductIO::ProductFile& combined = products.Add(fOut);
    bool ok =
        WriteCombinedEvents(in, combined.TemporaryPath(), sd, fd, hd, files, summary, failures);
    FdToolsReleaseEyeEventCache();
    if (ok && !fPlot.empty()) {
      ok = SavePlot(fd, hd, products.Add(fPlot).TemporaryPath());
    }
    std::string scoreLine;
    if (ok && !fTruth.empty()) {
      ok = Score(in, day, sd, fd, hd, failures, scoreLine);
    }
    if (!ok || !failures.Empty()) {
      products.Discard();
      return Fail(failures);
    }
    if (!products.Commit()) {
      std::cerr << "zadavud hybrid: cannot write " << fOut << std::endl;
      return 1;
    }
    Summarise(sd, fd, hd, summary);
    PrintSummary(sd, fd, hd, summary);
    std::fputs(scoreLine.c_str(), stdout);
    return 0;
  }

private:
  // Failed reads of the inputs, per file: entry numbers from 0.
  class ReadFailures {
  public:
    void Add(const std::string& file, long entry) { fEntries[file].push_back(entry); }
    bool Empty() const { return fEntries.empty(); }
    void Report() const {
      for (const auto& [file, entries] : fEntries) {
        std::cerr << "zadavud hybrid: " << entries.size() << " failed read"
                  << (entries.size() == 1 ? "" : "s") << " of " << file << " (entr"
                  << (entries.size() == 1 ? "y" : "ies");
        constexpr size_t kShown = 10;
        for (size_t n = 0; n < entries.size() && n < kShown; ++n) {
          std::cerr << (n == 0 ? " " : ", ") << entries[n];
        }
        std::cerr << (entries.size() > kShown ? ", ...)" : ")") << std::endl;
      }
    }

  private:
    std::map<std::string, std::vector<long>> fEntries;
  };

  // The step failed: its reasons are on standard error already; the read
  // failures are added, and nothing is published.
  int Fail(const ReadFailures& failures) const {
    failures.Report();
    std::cerr << "zadavud hybrid: nothing written to " << fOut
              << (fPlot.empty() ? "" : " or " + fPlot) << " (an existing file is left as it was)"
              << std::endl;
    return 1;
  }

  // The file of the merged input that event indices refer to.
  static std::string SdFileOf(const IoSd& in) {
    return in.Files().size() == 1 ? in.Files().front() : in.Name();
  }

  // An output may not be one of the inputs (the same file, however spelled), and
  // the two outputs may not be one file.
  bool OutputsAreNotInputs(const std::vector<std::string>& inputs) const {
    std::vector<std::pair<const char*, std::string>> outputs = {{"--out", fOut}};
    if (!fPlot.empty()) {
      outputs.emplace_back("--plot", fPlot);
    }
    for (const auto& [option, output] : outputs) {
      for (const std::string& input : inputs) {
        if (ProductIO::SameFile(output, input)) {
          std::cerr << "zadavud hybrid: " << option << " " << output << " is the input " << input
                    << "; refusing to overwrite it" << std::endl;
          return false;
        }
      }
    }
    if (!fPlot.empty() && (fPlot == fOut || ProductIO::SameFile(fPlot, fOut))) {
      std::cerr << "zadavud hybrid: --plot " << fPlot << " and --out " << fOut
                << " name the same file" << std::endl;
      return false;
    }
    return true;
  }

  bool WriteCombinedEvents(IoSd& in, const std::string& path, std::vector<SdmT3>& sd,
                           std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                           std::vector<std::string>& files, HybridSummary& summary,
                           ReadFailures& failures) {
    ObrixFile out(path.c_str(), "RECREATE");
    if (!out.IsOpen()) {
      std::cerr << "zadavud hybrid: cannot write " << fOut << std::endl;
      return false;
    }
    TimeTagger tagger(fTagConfig);
    bool ok = true;
    for (const HdT3& record : hd) {
      ObrixEvent event;
      if (record.fSdIndex >= 0) {
        const SdmT3& partner = sd[static_cast<size_t>(record.fSdIndex)];
        IoSdEvent sdEvent;
        if (!in.Read(partner.fEventIndex, sdEvent)) {
          failures.Add(SdFileOf(in), partner.fEventIndex);
        }
        event.SetSd(sdEvent);
      }
      for (std::uint32_t i : record.fFdIndices) {
        const long failedBefore = FdToolsGetEyeEventCacheState().fReadFailures;
        TEyeEvent* eye = FdToolsGetEyeEvent(fd[i], files);
        if (FdToolsGetEyeEventCacheState().fReadFailures != failedBefore) {
          failures.Add(files[static_cast<size_t>(fd[i].fFileIndex)], fd[i].fFilePos - 1);
        }
        if (!eye || eye->GetEventHeader()->GetEventNo() != fd[i].fEvt) {
          ++summary.eyeEventsSkipped;
          continue;
        }
        event.AddEye(*eye);
      }
      if (!failures.Empty()) {
        continue; // the step fails; the remaining reads are still counted
      }
      FixEyeEvent(event);
      for (TEyeEvent& eye : event.Eyes()) {
        if (tagger.IsTaggedEvent(eye.GetEventHeader(), nullptr)) {
          ++summary.laserTagged;
          break;
        }
      }
      if (!out.Write(event, true)) {
        ok = false;
        break;
      }
      ++summary.written;
    }
    if (!out.Close() || !ok) {
      std::cerr << "zadavud hybrid: cannot write " << fOut << std::endl;
      return false;
    }
    return true;
  }

  static void Summarise(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd,
                        HybridSummary& summary) {
    for (const HdT3& record : hd) {
      if (record.fFdIndices.empty()) {
        ++summary.sdOnly;
        continue;
      }
      if (record.fSdIndex < 0) {
        ++summary.fdOnly;
        summary.unmatchedFd += record.fFdIndices.size();
        continue;
      }
      std::set<std::uint32_t> eyes;
      const SdmT3& partner = sd[static_cast<size_t>(record.fSdIndex)];
      for (std::uint32_t i : record.fFdIndices) {
        eyes.insert(fd[i].fEye);
        bool listed = false;
        for (size_t m = 0; m < partner.fEyes.size() && m < partner.fEyeT3Ids.size(); ++m) {
          listed = listed || (partner.fEyes[m] == fd[i].fEye && partner.fEyeT3Ids[m] == fd[i].fT3);
        }
        summary.recovered += !listed;
      }
      ++summary.hybridsByEyes[eyes.size()];
    }
  }

  void PrintSummary(const std::vector<SdmT3>& sd, const std::vector<FdT3>& fd,
                    const std::vector<HdT3>& hd, const HybridSummary& summary) const {
    std::printf("hybrid %s: %zu merged-SD records, %zu FD triggers, %zu hybrid records%s\n",
                fSdm.c_str(), sd.size(), fd.size(), hd.size(), fLaser ? " (laser groups)" : "");
    std::printf("  SD only %zu, FD only %zu (unmatched FD triggers %zu)\n", summary.sdOnly,
                summary.fdOnly, summary.unmatchedFd);
    for (const auto& [eyes, records] : summary.hybridsByEyes) {
      std::printf("  hybrids with %zu eye%s: %zu\n", eyes, eyes == 1 ? "" : "s", records);
    }
    std::printf("  FD triggers matched by nearness only (recovered): %zu\n", summary.recovered);
    std::printf("  eye events that could not be fetched (skipped): %zu\n",
                summary.eyeEventsSkipped);
    std::printf("  combined events with an eye event on the laser firing time: %zu\n",
                summary.laserTagged);
    std::printf("  %zu combined events written to %s\n", summary.written, fOut.c_str());
  }

  // Draws the plot into `path` (the temporary file of --plot).
  bool SavePlot(const std::vector<FdT3>& fd, const std::vector<HdT3>& hd,
                const std::string& path) const {
    gROOT->SetBatch(true);
    const int savedLevel = gErrorIgnoreLevel;
    gErrorIgnoreLevel = kWarning;
    TCanvas canvas("zadavud_hybrid", "FD - SD", 1000, 600);
    gStyle->SetOptStat(0);
    std::vector<std::unique_ptr<TH1F>> perEye;
    for (unsigned int eye = 1; eye <= kEyes; ++eye) {
      perEye.emplace_back(
          new TH1F(("hybrid_eye" + std::to_string(eye)).c_str(),
                   ("FD - SD time of the matched triggers, " +
                    std::filesystem::path(fSdm).filename().string() + ";FD - SD (#mus);triggers")
                       .c_str(),
                   100, -500, 500));
      perEye.back()->SetLineColor(static_cast<short>(eye == 5 ? 6 : eye + 1));
    }
    for (const HdT3& record : hd) {
      if (record.fSdIndex < 0) {
        continue;
      }
      for (size_t n = 0; n < record.fFdIndices.size() && n < record.fTimeDiffs.size(); ++n) {
        const double difference = record.fTimeDiffs[n];
        const unsigned int eye = fd[record.fFdIndices[n]].fEye;
        if (difference == kNoSdMarker || difference == kNoFdFlaggedMarker || eye < 1 ||
            eye > kEyes) {
          continue;
        }
        perEye[eye - 1]->Fill(difference);
      }
    }
    double highest = 1;
    for (const auto& histogram : perEye) {
      highest = std::max(highest, histogram->GetMaximum());
    }
    TLegend legend(0.7, 0.65, 0.88, 0.88);
    for (unsigned int eye = 1; eye <= kEyes; ++eye) {
      TH1F& histogram = *perEye[eye - 1];
      histogram.SetMaximum(highest * 1.1);
      histogram.Draw(eye == 1 ? "hist" : "hist same");
      legend.AddEntry(&histogram, SdEye::SiteName(eye), "l");
    }
    legend.Draw();
    gErrorIgnoreLevel = savedLevel;
    if (!SaveCanvasAsPng(canvas, path)) {
      std::cerr << "zadavud hybrid: cannot save the plot " << fPlot << std::endl;
      return false;
    }
    return true;
  }

  // Hybrid pairs of the truth: a shower with a merged SD event and an eye that
  // saw it.  Found when a trigger of that eye sits in the shower's SD record,
  // wrong when one sits in another shower's SD record, missed otherwise.
  bool Score(IoSd& in, const CalendarDay& day, std::vector<SdmT3>& sd, std::vector<FdT3>& fd,
             std::vector<HdT3>& hd, ReadFailures& failures, std::string& line) const {
    SdRawDay raw;
    std::map<std::tuple<unsigned, unsigned, unsigned>, Source> fdSources;
    std::string error;
    const std::string truth = AbsolutePath(fTruth);
    if (!ReadSdRawTruth(SdRawTruthPath(truth, day), raw, error) ||
        !ReadFdSources(FdTruthPath(truth, day), fdSources, error)) {
      std::cerr << "zadavud hybrid: no truth for " << fSdm << ": " << error << std::endl;
      return false;
    }
    std::map<std::uint32_t, Source> rawSources;
    for (const SdRawEvent& event : raw.events) {
      if (event.index >= 0) {
        rawSources[event.eventId] = {SdRawKindName(event.kind), event.index};
      }
    }
    // The source of every merged SD record: that of its raw events.
    std::vector<Source> sdSource(sd.size(), Source("", -1));
    std::map<Source, int> sdOfSource;
    for (size_t k = 0; k < sd.size(); ++k) {
      IoSdEvent event;
      if (!in.Read(sd[k].fEventIndex, event)) {
        failures.Add(SdFileOf(in), sd[k].fEventIndex);
      }
      std::vector<UInt_t> ids = event.fMergedIds;
      ids.push_back(event.fEventId);
      for (UInt_t id : ids) {
        const auto found = rawSources.find(id);
        if (found != rawSources.end()) {
          sdSource[k] = found->second;
        }
      }
      if (sdSource[k].second >= 0) {
        sdOfSource.emplace(sdSource[k], static_cast<int>(k));
      }
    }
    // Per (source, eye): found, or paired wrongly.
    std::map<std::pair<Source, unsigned>, int> pairs; // 0 missed, 1 found
    std::set<std::pair<Source, unsigned>> seen;
    size_t wrong = 0;
    for (size_t i = 0; i < fd.size(); ++i) {
      const auto found = fdSources.find({fd[i].fEye, fd[i].fRun, fd[i].fEvt});
      const Source source = found == fdSources.end() ? Source("", -1) : found->second;
      const std::pair<Source, unsigned> key{source, fd[i].fEye};
      if (source.second >= 0 && sdOfSource.count(source)) {
        pairs.emplace(key, 0);
      }
      const int h = fd[i].fHybridIndex;
      const int k = h >= 0 ? hd[static_cast<size_t>(h)].fSdIndex : -1;
      if (k < 0) {
        continue;
      }
      if (sdSource[static_cast<size_t>(k)] == source && source.second >= 0) {
        pairs[key] = 1;
      } else if (seen.insert(key).second) {
        ++wrong;
      }
    }
    size_t foundPairs = 0;
    for (const auto& [key, isFound] : pairs) {
      foundPairs += isFound;
    }
    char text[256];
    std::snprintf(text, sizeof text,
                  "  hybrid pairs of the truth (shower with an SD event, eye): %zu; found %zu, "
                  "missed %zu, wrongly paired %zu\n",
                  pairs.size(), foundPairs, pairs.size() - foundPairs, wrong);
    line = text;
    return true;
  }

  std::string fSdm;
  bool fFiltered = false;
  bool fLaser = false;
  bool fCentre = false;
  std::string fOut;
  std::string fPlot;
  ZaDavud::LaserTagConfig fTagConfig; // the laser shots tagged in the combined events
  std::string fTruth;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(HybridCommand, "hybrid", 50,
                         "The hybrid day: FD triggers matched with merged SD events, combined "
                         "events written");

} // namespace ZaDavudTool
