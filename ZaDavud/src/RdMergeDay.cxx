#include "ZaDavud/RdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "ZaDavud/MdTools.h"
#include "detail/RdMergeReads.h"

#include <TFile.h>
#include <TTree.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ZaDavud {

using detail::CheckCoincidencesRrm;
using detail::Closed;
using detail::CombinedRead;
using detail::FailedRadioEntries;
using detail::kRadioBranchName;
using detail::kRadioTreeName;
using detail::NextCombined;
using detail::OpenRootFile;
using detail::ReadRadioEntry;
using detail::T3GpsSecond;
using detail::WriteMatchedReport;
using detail::WriteNotMatchedLine;
using detail::WriteRdtsLines;
using detail::WriteSdtsLines;

namespace {

// The radio file opened for the walk, its tree and a reader bound to it.
class RadioInput {
public:
  bool Open(const std::string& path, std::string& error) {
    fFile = OpenRootFile(path, "MergeRadioDay");
    if (!fFile) {
      error = "cannot open the radio file " + path;
      return false;
    }
    ProductIO::ReadingFile guard(path);
    try {
      fFile->GetObject(kRadioTreeName, fTree);
    } catch (const std::bad_alloc&) {
      throw; // memory ran out: not a fault of the file
    } catch (const std::exception& thrown) {
      fTree = nullptr;
      error = "the radio file " + path + " is not a readable ROOT file (" + thrown.what() + ")";
      return false;
    }
    if (!fTree || fTree->SetBranchAddress(kRadioBranchName, &fReader) < 0) {
      fTree = nullptr;
      error = "the radio file " + path + " has no tree \"" + kRadioTreeName + "\"";
      return false;
    }
    // The walk reads entries in time order, not file order: a read-ahead cache
    // would refill on almost every read.
    fTree->SetCacheSize(0);
    return true;
  }
  ~RadioInput() {
    if (fTree) {
      fTree->ResetBranchAddresses();
    }
    fFile.reset();
    delete fReader;
  }
  TTree* Tree() { return fTree; }
  RadioFileIO* Reader() { return fReader; }

private:
  std::unique_ptr<TFile> fFile;
  TTree* fTree = nullptr;
  RadioFileIO* fReader = new RadioFileIO();
};

// A radio event of the walk: the (possibly joined) event and the time position and
// tree entry of its first event.
struct WalkedRadio {
  ZIRPevent event;
  int position = 0;
  int entry = 0;
};

std::vector<WalkedRadio> JoinRadioEvents(RadioInput& input, std::vector<int>& order,
                                         std::vector<int>& entries, RdMergeSummary& summary) {
  std::vector<WalkedRadio> walked;
  walked.reserve(order.size());
  std::vector<int> types;
  types.reserve(order.size());
  const int n = static_cast<int>(order.size());
  for (int k = 0; k < n; ++k) {
    int multiple =
        fCheckForMultipleRadioEvents(input.Tree(), input.Reader(), order, k, types, entries);
    WalkedRadio radio;
    radio.position = k;
    radio.entry = entries[static_cast<size_t>(order[static_cast<size_t>(k)])];
    const ZIRPevent* first =
        ReadRadioEntry(input.Tree(), input.Reader(), radio.entry, "MergeRadioDay");
    if (!first) {
      continue;
    }
    radio.event = *first;
    if (multiple == 1) {
      fSetRadioNewEventType(radio.event, types, k);
    }
    while (multiple == 1 && k + 1 < n) {
      ++k;
      const long long entry = entries[static_cast<size_t>(order[static_cast<size_t>(k)])];
      const ZIRPevent* next = ReadRadioEntry(input.Tree(), input.Reader(), entry, "MergeRadioDay");
      if (!next) {
        break;
      }
      const ZIRPevent joined = *next;
      multiple =
          fCheckForMultipleRadioEvents(input.Tree(), input.Reader(), order, k, types, entries);
      fMergeRadioRadio(radio.event, joined);
      ++summary.joins;
    }
    walked.push_back(std::move(radio));
  }
  return walked;
}

enum class Relation { kBefore, kCoincident, kAfter };

Relation ByCheckCoincidences(const WalkedRadio& radio, ObrixEvent& combined) {
  if (!combined.HasSd() && combined.Eyes().empty()) {
    return Relation::kAfter; // nothing to compare with: take the next combined event
  }
  const std::string label = combined.HasSd() ? combined.Sd().fTrigger.fTriggerName : "";
  const int code = fCheckCoincidences(radio.event, combined, 0, 0, {label});
  std::cout << '\n';
  if (code == -1) {
    return Relation::kBefore;
  }
  return code == 0 ? Relation::kCoincident : Relation::kAfter;
}

Relation ByCheckCoincidencesRRM(const WalkedRadio& radio, ObrixEvent& combined, RadioInput& input,
                                std::vector<int>& timeEntries, const std::string& recordFile,
                                bool& recordWritten) {
  IoSdT3Trigger sd;
  double rdSdDiff = 0;
  if (combined.HasSd()) {
    sd = combined.Sd().fTrigger;
    rdSdDiff = fCalcRdSdDiff(input.Tree(), timeEntries, radio.position, input.Reader(), sd);
  }
  UInt_t fdSecond = 0;
  UInt_t fdNano = 0;
  double rdFdDiff = 0;
  if (!combined.Eyes().empty()) {
    const TEyeEventHeader& header = *combined.Eyes().front().GetEventHeader();
    fdSecond = T3GpsSecond(header);
    fdNano = static_cast<UInt_t>(header.GetT3TimeStamp().GetNanoSec());
    rdFdDiff =
        fCalcRdFdDiff(input.Tree(), timeEntries, radio.position, input.Reader(), fdSecond, fdNano);
  }
  const int code =
      CheckCoincidencesRrm(radio.event, combined, sd.fSecond, sd.fMicroSecond, fdSecond, fdNano,
                           rdSdDiff, rdFdDiff, 0, recordFile, recordWritten);
  if (code == 2) {
    return Relation::kBefore;
  }
  return code == 1 ? Relation::kCoincident : Relation::kAfter;
}

std::string WithoutRootSuffix(const std::string& name) {
  const std::string suffix = ".root";
  if (name.size() >= suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

bool Fail(RdMergeSummary& summary, const std::string& error) {
  summary.error = error;
  return false;
}

} // namespace

namespace {

// The combined event file opened for reading; false, with the error set, when it
// cannot be opened (ROOT's standard exceptions included).
std::unique_ptr<ObrixFile> OpenCombined(const std::string& path, std::string& error) {
  ProductIO::ReadingFile guard(path);
  try {
    auto file = std::make_unique<ObrixFile>(path.c_str());
    if (file->IsOpen()) {
      return file;
    }
    error = "cannot read the combined event file " + path;
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& thrown) {
    error =
        "the combined event file " + path + " is not a readable ROOT file (" + thrown.what() + ")";
  }
  return nullptr;
}

// The error of a run whose radio reads failed, naming the file and the entries.
std::string RadioReadError(const std::string& path) {
  const std::set<long long>& failed = FailedRadioEntries();
  std::string error = std::to_string(failed.size()) + " radio entr" +
                      (failed.size() == 1 ? "y" : "ies") + " of " + path + " cannot be read (entry";
  int shown = 0;
  for (long long entry : failed) {
    if (++shown > 10) {
      error += " ...";
      break;
    }
    error += (shown == 1 ? " " : ", ") + std::to_string(entry);
  }
  return error + ")";
}

bool IsRegularOrMissing(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

} // namespace

namespace {

// The day's output and bookkeeping names (into `summary`), refusing an output that
// exists (without --overwrite), an input that is not a regular file and an output
// that is an input; false with summary.error set.
struct RadioProductNames {
  std::string recordFile; // the coincidence list of --rrm
};

bool NameRadioProducts(const RdMergeRequest& request, RdMergeSummary& summary,
                       RadioProductNames& names) {
  SetROut(summary.outputPath, std::to_string(request.day.year), std::to_string(request.day.month),
          std::to_string(request.day.day), 0, request.prefix);
  if (summary.outputPath.empty()) {
    return Fail(summary, "no output name for prefix " + request.prefix);
  }
  if (!request.overwrite && FileExists(summary.outputPath)) {
    return Fail(summary, summary.outputPath + " already exists (remove it or overwrite)");
  }
  const std::string stem = WithoutRootSuffix(summary.outputPath);
  const std::string rdtsFile = stem + "_rdts.txt";
  const std::string sdtsFile = stem + "_sdts.txt";
  const std::string notMatchedFile = stem + "_notmatched.txt";
  const std::string matchedFile = stem + "_matched.txt";
  names.recordFile = stem + "_coincidences.txt";
  const std::string& recordFile = names.recordFile;
  summary.bookkeepingPaths = {rdtsFile, sdtsFile, notMatchedFile, matchedFile};
  if (request.rrm) {
    summary.bookkeepingPaths.push_back(recordFile);
  }
  const std::vector<std::string> inputs = {request.radioFile, request.combinedFile};
  for (const std::string& input : inputs) {
    if (!IsRegularOrMissing(input)) {
      return Fail(summary, "the input " + input + " is not a regular file");
    }
  }
  std::string sameOutput, sameInput;
  if (ProductIO::FindOutputAmongInputs(
          {summary.outputPath, rdtsFile, sdtsFile, notMatchedFile, matchedFile, recordFile}, inputs,
          sameOutput, sameInput)) {
    summary.exitStatus = 2; // refused: an output may never be one of the inputs
    return Fail(summary, "the output " + sameOutput + " is the input " + sameInput + ": refused");
  }
  return true;
}

// The temporaries of the radio times, the SD times and the matched report.
struct RadioBookkeeping {
  std::string rdts, sdts, matched;
};

// Writes the radio and SD time lists and the matched report once the merged file is
// written; `booksWritten` turns false when one of them cannot be written.  False
// (summary.error set) when an input cannot be read again.
bool WriteRadioBookkeeping(const RdMergeRequest& request, RadioInput& input,
                           const std::vector<int>& timeEntries,
                           const std::vector<int>& walkedEntries,
                           const std::vector<int>& matchedEntries, const RadioBookkeeping& files,
                           RdMergeSummary& summary, bool& booksWritten) {
  booksWritten =
      WriteRdtsLines(files.rdts, input.Tree(), timeEntries, input.Reader()) && booksWritten;
  {
    CombinedRead again;
    std::unique_ptr<ObrixFile> second = OpenCombined(request.combinedFile, summary.error);
    if (!second) {
      return false;
    }
    ObrixEvent buffer;
    booksWritten = WriteSdtsLines(*second, buffer, 1, files.sdts, again) && booksWritten;
    if (again.failed) {
      return Fail(summary, "cannot read the combined event file " + request.combinedFile +
                               " whole (" + std::to_string(again.read) + " events read)");
    }
  }
  bool matchedWritten = false;
  WriteMatchedReport(walkedEntries, matchedEntries, input.Tree(), input.Reader(), "SD or FD",
                     files.matched, matchedWritten);
  booksWritten = booksWritten && matchedWritten;
  std::cout.flush();
  if (!FailedRadioEntries().empty()) {
    return Fail(summary, RadioReadError(request.radioFile));
  }
  return true;
}

// What the walk of the radio events against the combined events reads and where it
// writes the lines of the radio events it cannot match.
struct RadioWalk {
  const RdMergeRequest& request;
  const std::vector<WalkedRadio>& radios;
  RadioInput& input;
  std::vector<int>& timeEntries;
  const std::string& notMatchedTemporary;
  const std::string& recordTemporary;
};

// Walks the time-ordered radio events and the combined events together: each
// combined event is written to `out` once, with the radio event that coincides with
// it; the others are listed as not matched.  `walkedEntries` and `matchedEntries`
// get the radio entries walked and matched; `booksWritten` turns false when a line
// cannot be written.
void WalkCoincidences(const RadioWalk& walk, ObrixFile& in, ObrixEvent& combined,
                      CombinedRead& combinedRead, bool haveCombined, ObrixFile& out,
                      std::vector<int>& walkedEntries, std::vector<int>& matchedEntries,
                      RdMergeSummary& summary, bool& booksWritten) {
  const RdMergeRequest& request = walk.request;
  const std::vector<WalkedRadio>& radios = walk.radios;
  RadioInput& input = walk.input;
  std::vector<int>& timeEntries = walk.timeEntries;
  const std::string& notMatchedTemporary = walk.notMatchedTemporary;
  const std::string& recordTemporary = walk.recordTemporary;
  walkedEntries.reserve(radios.size());
  const auto notMatched = [&](const WalkedRadio& radio, const char* reason) {
    booksWritten = WriteNotMatchedLine(radio.event, reason, notMatchedTemporary) && booksWritten;
    ++summary.unmatched;
  };
  size_t r = 0;
  while (haveCombined && r < radios.size()) {
    const WalkedRadio& radio = radios[r];
    Relation relation = Relation::kAfter;
    if (request.rrm) {
      bool recordWritten = true;
      relation = ByCheckCoincidencesRRM(radio, combined, input, timeEntries, recordTemporary,
                                        recordWritten);
      booksWritten = booksWritten && recordWritten;
    } else {
      relation = ByCheckCoincidences(radio, combined);
    }
    if (relation == Relation::kAfter) {
      fWriteEvent(1, true, 1, false, out, combined);
      ++summary.combinedEvents;
      haveCombined = NextCombined(in, combined, combinedRead);
      continue;
    }
    walkedEntries.push_back(radio.entry);
    if (relation == Relation::kBefore) {
      notMatched(radio, "no SD or FD event in time");
    } else if (combined.HasRd()) {
      notMatched(radio, "the combined event already has a radio event");
    } else {
      combined.SetRd(radio.event);
      matchedEntries.push_back(radio.entry);
      ++(combined.HasSd() ? summary.coincidentSd : summary.coincidentFd);
    }
    ++r;
  }
  for (; r < radios.size(); ++r) {
    walkedEntries.push_back(radios[r].entry);
    notMatched(radios[r], "after the last combined event");
  }
  while (haveCombined) {
    fWriteEvent(1, true, 1, false, out, combined);
    ++summary.combinedEvents;
    haveCombined = NextCombined(in, combined, combinedRead);
  }
}

// The merge itself; false with summary.error set.
bool MergeRadioProducts(const RdMergeRequest& request, RdMergeSummary& summary) {
  RadioProductNames names;
  if (!NameRadioProducts(request, summary, names)) {
    return false;
  }
  if (!RadioFileOpen(request.radioFile.c_str())) {
    return Fail(summary, "cannot open the radio file " + request.radioFile);
  }
  std::unique_ptr<ObrixFile> in = OpenCombined(request.combinedFile, summary.error);
  if (!in) {
    return false;
  }

  FailedRadioEntries().clear();
  std::vector<int> entries;
  std::vector<int> order = BuildSortedEventList(request.radioFile.c_str(), entries);
  RadioInput input;
  if (!input.Open(request.radioFile, summary.error)) {
    return false;
  }
  summary.radioEntries = input.Tree()->GetEntries();
  summary.selfTriggered = summary.radioEntries - static_cast<long long>(entries.size());
  std::vector<int> timeEntries;
  timeEntries.reserve(order.size());
  for (int position : order) {
    timeEntries.push_back(entries[static_cast<size_t>(position)]);
  }
  std::vector<WalkedRadio> radios = JoinRadioEvents(input, order, entries, summary);
  summary.radioEvents = static_cast<int>(radios.size());
  if (!FailedRadioEntries().empty()) {
    return Fail(summary, RadioReadError(request.radioFile));
  }

  // The merged file and its bookkeeping files are one set, written under temporary
  // names from scratch by this run and published only when the whole run succeeded,
  // the merged file last: until then an earlier run's set stays as it was, and a
  // merged file at its final name always has its bookkeeping beside it.
  ProductIO::ProductSet products;
  std::vector<std::string> temporaries;
  for (const std::string& path : summary.bookkeepingPaths) {
    temporaries.push_back(products.Add(path).TemporaryPath());
    std::ofstream create(temporaries.back(), std::ios::out | std::ios::trunc);
    if (!Closed(create)) {
      return Fail(summary, "cannot create " + path);
    }
  }
  const std::string& rdtsTemporary = temporaries[0];
  const std::string& sdtsTemporary = temporaries[1];
  const std::string& notMatchedTemporary = temporaries[2];
  const std::string& matchedTemporary = temporaries[3];
  const std::string recordTemporary = request.rrm ? temporaries[4] : std::string();
  ProductIO::ProductFile& product = products.Add(summary.outputPath);
  ObrixFile out(product.TemporaryPath().c_str(), "RECREATE");
  if (!out.IsOpen()) {
    return Fail(summary, "cannot create " + summary.outputPath);
  }
  bool booksWritten = true;
  CombinedRead combinedRead;
  ObrixEvent combined;
  bool haveCombined = NextCombined(*in, combined, combinedRead);
  if (haveCombined && combined.HasSd() && !timeEntries.empty() &&
      fCheckDateRange(input.Tree(), timeEntries, static_cast<int>(timeEntries.size()),
                      input.Reader(), combined.Sd().fTrigger, 1)) {
    out.Close();
    return Fail(summary, "every radio event of " + request.radioFile +
                             " lies before the first SD event of " + request.combinedFile);
  }

  std::vector<int> matchedEntries;
  std::vector<int> walkedEntries;
  RadioWalk walk{request, radios, input, timeEntries, notMatchedTemporary, recordTemporary};
  WalkCoincidences(walk, *in, combined, combinedRead, haveCombined, out, walkedEntries,
                   matchedEntries, summary, booksWritten);
  if (combinedRead.failed) {
    return Fail(summary, "cannot read the combined event file " + request.combinedFile +
                             " whole (" + std::to_string(combinedRead.read) + " of " +
                             std::to_string(in->GetNEvents()) + " events read)");
  }
  if (!out.Close()) {
    return Fail(summary, "cannot write " + summary.outputPath);
  }
  {
    // Read the finished file back: a short write (a full disk) shows here as a
    // missing or incomplete file.  The run writes each combined event once.
    ObrixFile check(product.TemporaryPath().c_str());
    if (!check.IsOpen() || check.GetNEvents() != summary.combinedEvents) {
      return Fail(summary, "cannot write " + summary.outputPath);
    }
  }

  if (!WriteRadioBookkeeping(request, input, timeEntries, walkedEntries, matchedEntries,
                             {rdtsTemporary, sdtsTemporary, matchedTemporary}, summary,
                             booksWritten)) {
    return false;
  }
  if (!booksWritten) {
    return Fail(summary, "cannot write the bookkeeping files of " + summary.outputPath);
  }
  if (!request.plotPath.empty() &&
      (!request.drawPlot || !request.drawPlot(summary, product.TemporaryPath(),
                                              products.Add(request.plotPath).TemporaryPath()))) {
    return Fail(summary, "cannot save the plot " + request.plotPath);
  }
  if (!products.Commit()) {
    return Fail(summary, "cannot publish " + summary.outputPath + " and its bookkeeping files");
  }
  if (!request.rrm) {
    // A coincidence list of an earlier --rrm run belongs to the replaced set.
    std::error_code ignored;
    std::filesystem::remove(names.recordFile, ignored);
  }
  return true;
}

} // namespace

bool MergeRadioDay(const RdMergeRequest& request, RdMergeSummary& summary) {
  summary = RdMergeSummary{};
  summary.step = "rd-merge";
  summary.date = DateUtils::FormatDay(request.day);
  const bool merged = MergeRadioProducts(request, summary);
  summary.SetCount("radio entries", summary.radioEntries);
  summary.SetCount("self-triggered", summary.selfTriggered);
  summary.SetCount("joins", summary.joins);
  summary.SetCount("radio events", summary.radioEvents);
  summary.SetCount("combined events", summary.combinedEvents);
  summary.SetCount("coincident with SD", summary.coincidentSd);
  summary.SetCount("coincident with FD only", summary.coincidentFd);
  summary.SetCount("unmatched", summary.unmatched);
  if (!merged) {
    summary.Fail(summary.error, summary.exitStatus == 2 ? 2 : 1);
    return false;
  }
  // The bookkeeping files, in the order they are named: radio times, SD times, the
  // unmatched radio events, the matched check and, with rrm, the coincidence list.
  static const char* const kBookkeepingRoles[] = {"radio times", "SD times", "not matched",
                                                  "matched", "radio rrm"};
  summary.AddProduct("merged radio", summary.outputPath);
  for (size_t i = 0; i < summary.bookkeepingPaths.size() && i < 5; ++i) {
    summary.AddProduct(kBookkeepingRoles[i], summary.bookkeepingPaths[i]);
  }
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
