#include "ZaDavud/MdTools.h"

#include "ProductIO/ProductFile.h"
#include "ProductIO/ReadingFile.h"
#include "SdStore/IoSdEvent.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ZaDavud {

namespace {

std::string ReportPathFor(const std::string& output) {
  const std::string suffix = ".root";
  std::string base = output;
  if (base.size() >= suffix.size() &&
      base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0) {
    base.resize(base.size() - suffix.size());
  }
  return base + "_mismatch.txt";
}

// The merged-SD records of the day's merged SD file, one per event in file order
// (as BuildT3List makes them), with every event read checked: an event that cannot
// be read is named (file and entry) and fails the day.
std::vector<SdmT3> ReadMergedSd(const std::string& path, std::string& error) {
  std::vector<SdmT3> records;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = "the merged SD file " + path + " is not a regular file";
    return records;
  }
  ProductIO::ReadingFile guard(path);
  try {
    IoSd in(path.c_str(), "r");
    if (!in.IsOpen() || in.Files().empty()) {
      error = "cannot read the merged SD file " + path;
      return records;
    }
    std::vector<int> failedReads;
    BuildT3List(in, records, 0, failedReads);
    for (const int e : failedReads) {
      std::cerr << "cannot read event " << e << " of the merged SD file " << path << std::endl;
    }
    if (!failedReads.empty()) {
      error = std::to_string(failedReads.size()) + " of " + std::to_string(in.LastEvent()) +
              " events of the merged SD file " + path + " cannot be read (first: event " +
              std::to_string(failedReads.front()) + ")";
      records.clear();
    }
  } catch (const std::bad_alloc&) {
    throw; // memory ran out: not a fault of the file
  } catch (const std::exception& thrown) {
    error = "the merged SD file " + path + " is not a readable ROOT file (" + thrown.what() + ")";
    records.clear();
  }
  return records;
}

// Reads the MD files of the day.  A file that does not exist is noted and skipped;
// one that exists but cannot be read whole (damaged, not an MD file, not a regular
// file) fails the day.
bool ReadMdFiles(const std::vector<std::string>& files, std::vector<md::Event>& events,
                 MdMergeSummary& summary) {
  std::vector<std::string> damaged;
  for (const std::string& file : files) {
    struct stat status {};
    const bool missing = ::stat(file.c_str(), &status) != 0 && errno == ENOENT;
    const size_t before = events.size();
    if (!md::ReadEventFile(file, events)) {
      summary.unreadableFiles.push_back(file);
      if (!missing) {
        damaged.push_back(file);
      }
      events.resize(before);
    }
  }
  if (damaged.empty()) {
    return true;
  }
  summary.error = "cannot read the MD file";
  if (damaged.size() > 1) {
    summary.error += "s";
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    summary.error += (i == 0 ? " " : ", ") + damaged[i];
  }
  return false;
}

// The inputs that are the same file as one of the outputs.
std::string OutputThatIsAnInput(const std::vector<std::string>& outputs,
                                const MdMergeRequest& request) {
  std::vector<std::string> inputs = request.mdFiles;
  inputs.push_back(request.sdmFile);
  std::string output, input;
  if (ProductIO::FindOutputAmongInputs(outputs, inputs, output, input)) {
    return "the output " + output + " is the input " + input + ": refused";
  }
  return "";
}

} // namespace

namespace {

// The merge itself; false with summary.error set.
bool MergeMdProducts(const MdMergeRequest& request, MdMergeSummary& summary) {
  // The merged SD records first: a day without them is refused before any output
  // directory is made.
  const std::vector<SdmT3> sd = ReadMergedSd(request.sdmFile, summary.error);
  if (!summary.error.empty()) {
    return false;
  }
  summary.sdRecords = sd.size();
  SetOut(summary.outputPath, std::to_string(request.day.year), std::to_string(request.day.month),
         std::to_string(request.day.day), 0, request.prefix);
  if (summary.outputPath.empty()) {
    summary.error = "no output name for the prefix " + request.prefix;
    return false;
  }
  summary.reportPath = ReportPathFor(summary.outputPath);
  summary.error = OutputThatIsAnInput({summary.outputPath, summary.reportPath}, request);
  if (!summary.error.empty()) {
    summary.exitStatus = 2; // refused: an output may never be one of the inputs
    return false;
  }
  if (!request.overwrite && FileExists(summary.outputPath)) {
    summary.error = summary.outputPath + " already exists (remove it or overwrite)";
    return false;
  }

  std::vector<md::Event> events;
  const bool complete = ReadMdFiles(request.mdFiles, events, summary);
  summary.eventsRead = events.size();
  if (!complete) {
    return false;
  }

  std::vector<MdT3> list = BuildMdT3List(events);
  summary.eventsOfDay = KeepMdDay(list, events, request.day.day);
  PrepareForMerge(list, request.verbose);
  CombineMdGroups(list, events, summary.groupSizes);
  summary.mergedRecords = list.size();

  std::vector<MdmT3> matchList;
  matchList.reserve(list.size());
  for (const MdT3& record : list) {
    matchList.emplace_back();
    static_cast<MdT3&>(matchList.back()) = record;
  }
  summary.matched = MatchMdWithSd(matchList, sd, request.window);
  for (const MdmT3& record : matchList) {
    if (record.fToMatch > 0) {
      const SdmT3& partner = sd[static_cast<size_t>(record.fToMatch - 1)];
      summary.matchedDifferences.push_back(static_cast<double>(record.GetMicroSecond()) -
                                           static_cast<double>(partner.fMicroSecond));
    }
  }

  // The report and the merged file are one set: both are written under temporary
  // names and published together, the merged file last, so that a merged file at
  // its final name always has its report beside it; an old set stays until then.
  ProductIO::ProductSet products;
  ProductIO::ProductFile& report = products.Add(summary.reportPath);
  ProductIO::ProductFile& output = products.Add(summary.outputPath);
  bool reportWritten = false;
  summary.mismatched =
      WriteMdMismatchReport(matchList, report.TemporaryPath(), request.verbose, reportWritten);
  if (!reportWritten) {
    products.Discard();
    summary.error = "cannot write the MD-SD mismatch report " + summary.reportPath;
    return false;
  }
  if (!md::WriteEventFile(output.TemporaryPath(), events)) {
    products.Discard();
    summary.error = "cannot write the merged MD file " + summary.outputPath;
    return false;
  }
  if (!request.plotPath.empty() &&
      (!request.drawPlot ||
       !request.drawPlot(summary, products.Add(request.plotPath).TemporaryPath()))) {
    products.Discard();
    summary.error = "cannot save the plot " + request.plotPath;
    return false;
  }
  if (!products.Commit()) {
    summary.error = "cannot publish the merged MD file " + summary.outputPath + " and its report";
    return false;
  }
  return true;
}

} // namespace

bool MergeMdDay(const MdMergeRequest& request, MdMergeSummary& summary) {
  summary = MdMergeSummary{};
  summary.step = "md-merge";
  summary.date = DateUtils::FormatDay(request.day);
  const bool merged = MergeMdProducts(request, summary);
  summary.SetCount("MD events read", static_cast<long long>(summary.eventsRead));
  summary.SetCount("MD events of the day", static_cast<long long>(summary.eventsOfDay));
  summary.SetCount("merged records", static_cast<long long>(summary.mergedRecords));
  summary.SetCount("SD records", static_cast<long long>(summary.sdRecords));
  summary.SetCount("matched", summary.matched);
  summary.SetCount("mismatched", summary.mismatched);
  if (!merged) {
    summary.Fail(summary.error, summary.exitStatus == 2 ? 2 : 1);
    return false;
  }
  summary.AddProduct("merged MD", summary.outputPath);
  summary.AddProduct("mismatch report", summary.reportPath);
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
