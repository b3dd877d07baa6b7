/*
 * Builds the combined SD and FD events of one day and publishes them as a file, with an optional
 * plot. Control runs in one line through Run: fix the day and output name, read the SD records,
 * list and read the FD triggers, match them, then write one event per hybrid record. The lists and
 * counts live in the caller's summary, where records refer to SD and FD entries by index, so those
 * lists must not be reordered after matching. Outputs are first written under temporary names, and
 * a failure before publishing discards them.
 */
#include "ZaDavud/HybridDay.h"

#include "DateUtils/SdmName.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "ProductIO/ProductFile.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/FdTools.h"
#include "ZaDavud/FixEye.h"
#include "ZaDavud/MdTools.h"

#include <cstdint>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>

namespace ZaDavud {

namespace {

constexpr const char* kStep = "hybrid";

// Failed reads of the inputs, per file: entry numbers from 0.
class ReadFailures {
public:
  void Add(const std::string& file, long entry) { fEntries[file].push_back(entry); }
  bool Empty() const { return fEntries.empty(); }
  // One line per file on standard error; the first line's text for the summary.
  std::string Report() const {
    // The map is ordered by file name, so the returned text concerns the first file by name, not
    // the first that failed. Without failures nothing is printed and the text is empty.
    std::string first;
    for (const auto& [file, entries] : fEntries) {
      std::ostringstream line;
      line << entries.size() << " failed read" << (entries.size() == 1 ? "" : "s") << " of " << file
           << " (entr" << (entries.size() == 1 ? "y" : "ies");
      // The count covers all failures but only ten entries are listed: 12 failures print ten
      // numbers followed by an ellipsis.
      constexpr size_t kShown = 10;
      for (size_t n = 0; n < entries.size() && n < kShown; ++n) {
        line << (n == 0 ? " " : ", ") << entries[n];
      }
      line << (entries.size() > kShown ? ", ...)" : ")");
      std::cerr << "zadavud hybrid: " << line.str() << std::endl;
      if (first.empty()) {
        first = line.str();
      }
    }
    return first;
  }

private:
  std::map<std::string, std::vector<long>> fEntries;
};

// One hybrid day in progress: the request, the summary being filled, the failures.
class HybridDay {
public:
  // Both arguments are kept as references and must outlive this object.
  HybridDay(const HybridRequest& request, HybridSummary& summary)
      : fRequest(request), fSummary(summary) {}

  bool Run();

private:
  void Stage(const std::string& text) const {
    if (fRequest.onStage) {
      fRequest.onStage(text);
    }
  }
  // A reason on standard error; the first one is the summary's error.
  void Reason(const std::string& text) {
    std::cerr << "zadavud hybrid: " << text << std::endl;
    if (fError.empty()) {
      fError = text;
    }
  }
  // The step failed: the read failures are added to its reasons, and nothing is published.
  bool Fail() {
    // Report is called even when an error is already set, because it also prints the failed reads.
    const std::string reads = fFailures.Report();
    if (fError.empty()) {
      fError = reads;
    }
    std::cerr << "zadavud hybrid: nothing written to " << fOut
              << (fRequest.plotFile.empty() ? "" : " or " + fRequest.plotFile)
              << " (an existing file is left as it was)" << std::endl;
    return Stop(1);
  }
  // Returns false so that callers can leave with a single return. Status 2 marks an output that
  // clashes with an input or the other output; other failures passing through here use 1.
  bool Stop(int status) {
    fSummary.Fail(fError.empty() ? "the hybrid day failed" : fError, status);
    return false;
  }
  bool OutputsAreNotInputs(const std::vector<std::string>& inputs);
  bool WriteCombinedEvents(IoSd& in, const std::string& path);
  void Summarise();

  // With several files behind the reader, the reader's own name stands for them all.
  static std::string SdFileOf(const IoSd& in) {
    return in.Files().size() == 1 ? in.Files().front() : in.Name();
  }

  const HybridRequest& fRequest;
  HybridSummary& fSummary;
  std::string fOut;
  std::string fError;
  ReadFailures fFailures;
};

// An output may not be one of the inputs (the same file, however spelled), and
// the two outputs may not be one file.
bool HybridDay::OutputsAreNotInputs(const std::vector<std::string>& inputs) {
  std::vector<std::pair<const char*, std::string>> outputs = {{"--out", fOut}};
  if (!fRequest.plotFile.empty()) {
    outputs.emplace_back("--plot", fRequest.plotFile);
  }
  for (const auto& [option, output] : outputs) {
    for (const std::string& input : inputs) {
      if (ProductIO::SameFile(output, input)) {
        std::string reason(option);
        reason.append(" ").append(output).append(" is the input ").append(input);
        Reason(reason.append("; refusing to overwrite it"));
        return false;
      }
    }
  }
  const std::string& plot = fRequest.plotFile;
  // Equal paths are refused on their text alone; SameFile is asked only when the spellings differ.
  if (!plot.empty() && (plot == fOut || ProductIO::SameFile(plot, fOut))) {
    Reason("--plot " + plot + " and --out " + fOut + " name the same file");
    return false;
  }
  return true;
}

bool HybridDay::Run() {
  fSummary.step = kStep;
  DateUtils::CalendarDay day = fRequest.day;
  // A supported day in the request wins; otherwise the date must come from the SD file's name.
  if (!DateUtils::IsSupportedDay(day)) {
    const DateUtils::SdmNameDate named =
        DateUtils::ReadSdmNameDate(DateUtils::FileNameOf(fRequest.sdmFile));
    if (!named.IsDay()) {
      std::cerr << "zadavud hybrid: no sdm_ date in the file name " << fRequest.sdmFile
                << std::endl;
      fSummary.Fail("no sdm_ date in the file name " + fRequest.sdmFile);
      return false;
    }
    day = named.day;
  }
  fSummary.date = DateUtils::FormatDay(day);
  fOut = fRequest.outFile.empty() ? HybridOutputName(fRequest.sdmFile) : fRequest.outFile;
  fSummary.outputPath = fOut;
  const std::string name(DateUtils::FileNameOf(fRequest.sdmFile));
  // Checked before the input is opened. The FD files are not known yet, so the check is repeated
  // once they are listed.
  if (!OutputsAreNotInputs({fRequest.sdmFile})) {
    return Stop(2);
  }

  Stage("reading the merged-SD list");
  IoSd in(fRequest.sdmFile.c_str(), "r");
  if (!in.IsOpen() || in.Files().empty()) {
    Reason("cannot read " + fRequest.sdmFile);
    return Stop(1);
  }
  std::vector<int> failedSdReads;
  BuildT3List(in, fSummary.sd, 0, failedSdReads);
  for (int entry : failedSdReads) {
    fFailures.Add(SdFileOf(in), entry);
  }
  // Any failed SD read ends the day here, before matching, since the SD list would be incomplete.
  if (!fFailures.Empty()) {
    return Fail();
  }

  Stage("building the FD trigger list");
  std::vector<std::string>& files = fSummary.files;
  std::vector<std::string> unlisted; // each named by the listing
  if (fRequest.filtered) {
    FdToolsBuildFilteredFdFileList(name.c_str(), files, fRequest.storage.centre, fRequest.laser,
                                   unlisted);
  } else {
    FdToolsBuildFdFileList(name.c_str(), files, fRequest.storage.centre, fRequest.laser, unlisted);
  }
  if (!unlisted.empty()) {
    fError = "cannot list the FD directory " + unlisted.front();
    return Fail();
  }
  // Second check, now against the FD files, still before anything is written.
  if (!OutputsAreNotInputs(files)) {
    return Stop(2);
  }
  std::vector<std::string> unreadable;
  FdToolsBuildFdT3List(files, fSummary.fd, unreadable);
  for (const std::string& file : unreadable) {
    Reason("cannot read the eye-event file " + file);
  }
  if (!unreadable.empty()) {
    return Fail();
  }

  Stage("matching FD triggers with SD events");
  // Laser matching works from the FD triggers alone; the SD records read above are not passed to
  // it.
  if (fRequest.laser) {
    ZaDavudBuildLaserList(fSummary.fd, fSummary.hd, true);
  } else {
    std::ostringstream reportLines;
    // The lines printed during matching are collected and sent out in one flushed write. The real
    // buffer must be restored before that write, or the text would go back into reportLines.
    std::streambuf* const saved = std::cout.rdbuf(reportLines.rdbuf());
    ZaDavudBuildHybridList(fSummary.sd, fSummary.fd, fSummary.hd, true);
    std::cout.rdbuf(saved);
    std::cout << reportLines.str() << std::flush; // the documented lines, unchanged
  }

  // Every product is written under a temporary name and published together,
  // only once the whole step has succeeded.
  Stage("writing the combined events");
  ProductIO::ProductSet products;
  ProductIO::ProductFile& combined = products.Add(fOut);
  bool ok = WriteCombinedEvents(in, combined.TemporaryPath());
  // The counts are filled before the plot is drawn, because drawPlot receives the summary.
  Summarise();
  if (ok && !fRequest.plotFile.empty() && fRequest.drawPlot) {
    ok = fRequest.drawPlot(fSummary, products.Add(fRequest.plotFile).TemporaryPath());
    if (!ok && fError.empty()) {
      fError = "cannot save the plot " + fRequest.plotFile;
    }
  }
  // Both tests are needed: WriteCombinedEvents can return true although reads failed, since it
  // only records those and skips the writing.
  if (!ok || !fFailures.Empty()) {
    products.Discard();
    return Fail();
  }
  if (!products.Commit()) {
    Reason("cannot write " + fOut);
    return Stop(1);
  }
  // Products are listed only after Commit has put them in place.
  fSummary.AddProduct("combined events", fOut);
  if (!fRequest.plotFile.empty() && fRequest.drawPlot) {
    fSummary.AddProduct("plot", fRequest.plotFile);
  }
  fSummary.Succeed();
  return true;
}

// Writes one event per hybrid record to the temporary path. Write errors return false, while read
// errors are left in fFailures for Run to judge.
bool HybridDay::WriteCombinedEvents(IoSd& in, const std::string& path) {
  ObrixFile out(path.c_str(), "RECREATE");
  if (!out.IsOpen()) {
    Reason("cannot write " + fOut);
    return false;
  }
  // The step's own reader: its files are closed when the events are written.
  EyeEventReader eyeEvents;
  TimeTagger tagger(fRequest.tagConfig);
  std::vector<SdmT3>& sd = fSummary.sd;
  std::vector<FdT3>& fd = fSummary.fd;
  std::vector<std::string>& files = fSummary.files;
  bool ok = true;
  for (const HdT3& record : fSummary.hd) {
    ObrixEvent event;
    // A negative index means the record has no SD partner, and the event is then built from eyes
    // alone.
    if (record.fSdIndex >= 0) {
      const SdmT3& partner = sd[static_cast<size_t>(record.fSdIndex)];
      IoSdEvent sdEvent;
      if (!in.Read(partner.fEventIndex, sdEvent)) {
        fFailures.Add(SdFileOf(in), partner.fEventIndex);
      }
      event.SetSd(sdEvent);
    }
    for (std::uint32_t i : record.fFdIndices) {
      // The reader's failure counter is compared before and after the call, which separates a
      // failed read from an eye event that is merely absent or does not fit.
      const long failedBefore = eyeEvents.State().fReadFailures;
      TEyeEvent* eye = eyeEvents.Get(fd[i], files);
      if (eyeEvents.State().fReadFailures != failedBefore) {
        // fFilePos counts from 1 and the failure list from 0, so position 1 is reported as entry
        // 0.
        fFailures.Add(files[static_cast<size_t>(fd[i].fFileIndex)], fd[i].fFilePos - 1);
      }
      // An eye event whose number differs from the trigger's is left out and counted; the combined
      // event continues without it.
      if (!eye || eye->GetEventHeader()->GetEventNo() != fd[i].fEvt) {
        ++fSummary.eyeEventsSkipped;
        continue;
      }
      event.AddEye(*eye);
    }
    if (!fFailures.Empty()) {
      continue; // the step fails; the remaining reads are still counted
    }
    // Repeated eyes are resolved before tagging and writing, so both see the final set of eyes.
    FixEyeEvent(event);
    for (TEyeEvent& eye : event.Eyes()) {
      if (tagger.IsTaggedEvent(eye.GetEventHeader(), nullptr)) {
        ++fSummary.laserTagged;
        // One tagged eye is enough; stopping here counts the event once.
        break;
      }
    }
    if (!out.Write(event, true)) {
      ok = false;
      break;
    }
    ++fSummary.written;
  }
  // Close stands first in the condition so that it runs even after a failed write, and its own
  // failure also fails the step.
  if (!out.Close() || !ok) {
    Reason("cannot write " + fOut);
    return false;
  }
  return true;
}

// What the combined events of the day hold, counted from the hybrid records.
void HybridDay::Summarise() {
  HybridSummary& s = fSummary;
  for (const HdT3& record : s.hd) {
    if (record.fFdIndices.empty()) {
      ++s.sdOnly;
      continue;
    }
    if (record.fSdIndex < 0) {
      ++s.fdOnly;
      // fdOnly counts records and unmatchedFd counts triggers: a record with three triggers and no
      // SD partner adds 1 and 3.
      s.unmatchedFd += record.fFdIndices.size();
      continue;
    }
    // A set, because two triggers of one eye count as one eye: eyes 1, 1 and 4 add to the entry
    // for 2.
    std::set<std::uint32_t> eyes;
    const SdmT3& partner = s.sd[static_cast<size_t>(record.fSdIndex)];
    for (std::uint32_t i : record.fFdIndices) {
      eyes.insert(s.fd[i].fEye);
      bool listed = false;
      // Eye and T3 number are paired by position, so the loop stops at the shorter list.
      for (size_t m = 0; m < partner.fEyes.size() && m < partner.fEyeT3Ids.size(); ++m) {
        listed =
            listed || (partner.fEyes[m] == s.fd[i].fEye && partner.fEyeT3Ids[m] == s.fd[i].fT3);
      }
      // Adds 1 for a trigger that was matched although the SD record does not list its eye and T3
      // number together.
      s.recovered += !listed;
    }
    ++s.hybridsByEyes[eyes.size()];
  }
  const auto count = [&s](const char* what, std::size_t value) {
    s.SetCount(what, static_cast<long long>(value));
  };
  count("merged SD records", s.sd.size());
  count("FD triggers", s.fd.size());
  count("hybrid records", s.hd.size());
  count("SD only", s.sdOnly);
  count("FD only", s.fdOnly);
  count("unmatched FD triggers", s.unmatchedFd);
  count("recovered", s.recovered);
  count("eye events skipped", s.eyeEventsSkipped);
  count("laser tagged", s.laserTagged);
  count("events written", s.written);
}

} // namespace

// Takes the ten characters after sdm_: sdm_2010_05_07.root gives hybrid_2010_05_07.root. The
// result has no directory part, so it refers to the working directory.
std::string HybridOutputName(const std::string& sdmFile) {
  const std::string_view name = DateUtils::FileNameOf(sdmFile);
  const size_t at = name.find("sdm_");
  return at == std::string_view::npos ? std::string("hybrid.root")
                                      : "hybrid_" + std::string(name.substr(at + 4, 10)) + ".root";
}

// The summary is reset first, so a reused object carries nothing over from an earlier day.
bool BuildHybridDay(const HybridRequest& request, HybridSummary& summary) {
  summary = HybridSummary{};
  HybridDay day(request, summary);
  return day.Run();
}

} // namespace ZaDavud
