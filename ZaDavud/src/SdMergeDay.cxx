#include "ZaDavud/SdTools.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "SdStore/IoSd.h"
#include "Storage/StorageLayout.h"
#include "detail/SdMergePasses.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ZaDavud {

using detail::BuildDailyList;
using detail::BuildWholeList;
using detail::CorrectedDifference;
using detail::KeptEvents;
using detail::WriteMergedList;

namespace {

// The reason SdToolsWriteMergedList gives when a daily file could not be made.
const char* const kNoFileMade = "daily file could not be made";

// T3 time of each copy of a merged event after its first copy, over the groups of a
// marked list.
std::vector<double> DuplicateTimeDifferences(const std::vector<SdT3>& list) {
  std::vector<double> differences;
  const int n = static_cast<int>(list.size());
  for (int i = 0; i < n; ++i) {
    const int end = std::min(static_cast<int>(list[i].fMergeEnd), n - 1);
    for (int k = i + 1; k <= end; ++k) {
      differences.push_back(CorrectedDifference(list[k], list[i], 0, 0));
    }
    i = std::max(i, end);
  }
  return differences;
}

// Why a merge that wrote its files did not succeed; "" when it did.
std::string FailureOf(const SdMergeSummary& summary, bool merged, bool dailyFileThere,
                      const std::string& dailyPath) {
  if (!summary.failedReads.empty()) {
    return std::to_string(summary.failedReads.front().second) + " events of " +
           summary.failedReads.front().first + " could not be read; nothing published";
  }
  if (summary.unreadable > 0) {
    return std::to_string(summary.unreadable) + " records could not be read back";
  }
  if (summary.writeFailures > 0) {
    return std::to_string(summary.writeFailures) + " events or files could not be written";
  }
  if (!summary.outputsThatAreInputs.empty()) {
    return "the output " + summary.outputsThatAreInputs.front() + " is one of the raw SD files";
  }
  if (summary.noOutput.count(kNoFileMade) > 0) {
    return kNoFileMade;
  }
  if (!merged) {
    return "the merged events could not be published";
  }
  if (!dailyFileThere) {
    return "the daily file " + dailyPath + " is not on disk";
  }
  return "";
}

} // namespace

bool MergeSdDay(const SdMergeRequest& request, SdMergeSummary& summary) {
  summary = SdMergeSummary{};
  summary.step = "sd-merge";
  const bool dated = DateUtils::IsSupportedDay(request.day);
  summary.date = dated ? DateUtils::FormatDay(request.day) : "";
  const auto stage = [&request](const char* text) {
    if (request.stage) {
      request.stage(text);
    }
  };
  if (!request.followDays && !dated) {
    summary.Fail("no SD day to merge (a date, or following the days)");
    return false;
  }

  stage("listing the records");
  // The step's own store context: its input is nobody else's current input.
  SdStoreContext store;
  IoSd input(request.rawFiles, store);
  summary.rawFiles = input.Files();
  summary.leftOut = input.LeftOut();
  if (!input.IsOpen() || input.Files().empty()) {
    summary.Fail("no readable raw SD file among the " + std::to_string(request.rawFiles.size()) +
                 " given");
    return false;
  }
  if (!summary.leftOut.empty()) {
    summary.Fail("the raw SD file " + summary.leftOut.front() + " cannot be read; nothing merged");
    return false;
  }
  // The listing pass keeps each listed event's offset, so that marking the
  // duplicates reads nothing, and the listed events as far as there is room, so
  // that writing reads only the others once more.
  std::vector<SdT3> list;
  std::vector<double> offsets;
  KeptEvents kept(request.keptEvents);
  if (request.followDays) {
    BuildWholeList(input, list, summary.skips, &offsets, &kept);
  } else {
    BuildDailyList(request.day.year, request.day.month, request.day.day, input, list, summary.skips,
                   &offsets, &kept);
  }
  summary.recordsIn = input.LastEvent();
  summary.listed = static_cast<int>(list.size());

  stage("marking the duplicates");
  SdToolsPrepareForMerge(list, offsets);
  summary.duplicateTimeDifferences = DuplicateTimeDifferences(list);

  stage("writing the merged events");
  SdMergeOptions options;
  options.followDays = request.followDays;
  options.year = request.day.year;
  options.month = request.day.month;
  options.day = request.day.day;
  options.overwrite = request.overwrite;
  options.production = request.storage.production;
  options.centreStorage = request.storage.centre;
  // The plot joins the merged files' publication: both are published or neither.
  bool plotDrawn = false;
  bool plotFailed = false;
  const auto drawPlot = [&request, &summary, &plotDrawn, &plotFailed](ProductIO::ProductSet& set) {
    plotFailed =
        !request.drawPlot || !request.drawPlot(summary, set.Add(request.plotPath).TemporaryPath());
    plotDrawn = !plotFailed;
    return plotDrawn;
  };
  const bool merged = WriteMergedList(
      &input, list, options, summary, request.progress, &kept,
      request.plotPath.empty() ? std::function<bool(ProductIO::ProductSet&)>() : drawPlot);
  summary.eventReads = store.EventReads();

  summary.SetCount("raw files", static_cast<long long>(summary.rawFiles.size()));
  summary.SetCount("records in", summary.recordsIn);
  summary.SetCount("listed", summary.listed);
  summary.SetCount("corrupted", summary.skips.corrupted);
  summary.SetCount("strange times", summary.skips.strange);
  summary.SetCount("outside the day", summary.skips.outsideDay);
  summary.SetCount("events written", summary.written);
  summary.SetCount("records not read back", summary.unreadable);
  summary.SetCount("write failures", summary.writeFailures);

  const StorageLayout layout = StorageLayout::FromEnvironment();
  const std::string dailyPath =
      request.followDays
          ? StorageLayout::SdmFileIn(layout.SdmDirectory(request.day, request.storage), request.day)
          : layout.SdmFile(request.day, request.storage);
  bool dailyFileThere = true;
  if (!request.followDays) {
    std::error_code error;
    dailyFileThere = fs::exists(dailyPath, error);
  }
  std::string failure = plotFailed ? "the plot " + request.plotPath + " could not be saved"
                                   : FailureOf(summary, merged, dailyFileThere, dailyPath);
  // A drawn plot and no publication: the plot's path refused it, or a merged file's.
  if (plotDrawn && !merged && !ProductIO::NotARegularFile(request.plotPath).empty()) {
    failure = "cannot publish the plot " + request.plotPath;
  }
  if (!failure.empty()) {
    // An output that is one of the inputs is a refused command line.
    summary.Fail(failure, summary.outputsThatAreInputs.empty() ? 1 : 2);
    return false;
  }
  for (const std::string& output : summary.outputs) {
    summary.AddProduct("merged SD", output);
  }
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
