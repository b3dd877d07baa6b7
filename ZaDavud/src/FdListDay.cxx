/*
 * Lists a day's FD eye-event files and triggers, and can then tag laser events among them and draw
 * a plot. RunFdListDay drives the sequence: ListFdDay fills the summary's file and trigger lists,
 * TagFdDay reads events through them, and the plot callback gets the result. The steps share the
 * summary, so listing, which also resets it, has to come first.
 */
#include "ZaDavud/FdTools.h"

#include "DateUtils/DateUtils.h"
#include "DateUtils/SdmName.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventHeader.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/TimeTagger.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace ZaDavud {

namespace {

// Triggers at the same eye and time as the one before them in the list.
std::size_t SameTimeTriggers(const std::vector<FdT3>& fd) {
  // Only neighbours are compared, so three equal triggers in a row count as 2. Starting at index 1
  // keeps an empty list from being indexed.
  std::size_t same = 0;
  for (std::size_t i = 1; i < fd.size(); ++i) {
    same += fd[i - 1].fEye == fd[i].fEye && fd[i - 1].fSec == fd[i].fSec &&
            fd[i - 1].fNano == fd[i].fNano;
  }
  return same;
}

} // namespace

bool ListFdDay(const FdListRequest& request, FdListSummary& summary) {
  summary = FdListSummary{};
  summary.step = "fd-list";
  // The day is the file name's, as for the hybrid step: an "sdm_" in a directory
  // name says nothing.
  const std::string name(DateUtils::FileNameOf(request.sdmName));
  const DateUtils::SdmNameDate date = DateUtils::ReadSdmNameDate(name);
  summary.date = date.IsDay() ? DateUtils::FormatDay(date.day) : "";
  if (request.filtered) {
    FdToolsBuildFilteredFdFileList(name.c_str(), summary.files, request.storage.centre,
                                   request.laser, summary.unlisted);
  } else {
    FdToolsBuildFdFileList(name.c_str(), summary.files, request.storage.centre, request.laser,
                           summary.unlisted);
  }
  // Each trigger keeps the index of its file in summary.files, so that list must not be reordered
  // afterwards.
  FdToolsBuildFdT3List(summary.files, summary.fd, summary.unreadable);
  summary.tagged.assign(summary.fd.size(), false);
  summary.sameTimeTriggers = SameTimeTriggers(summary.fd);
  summary.SetCount("eye-event files", static_cast<long long>(summary.files.size()));
  summary.SetCount("FD triggers", static_cast<long long>(summary.fd.size()));
  summary.SetCount("triggers at the same eye and time",
                   static_cast<long long>(summary.sameTimeTriggers));
  // The missing date comes first because without it no files are listed at all. Only the first bad
  // directory or file is named.
  if (!date.hasSdm) {
    summary.Fail("no \"sdm_\" date in the file name \"" + request.sdmName + "\"");
  } else if (!summary.unlisted.empty()) {
    summary.Fail("cannot list the directory " + summary.unlisted.front());
  } else if (!summary.unreadable.empty()) {
    summary.Fail("the eye-event file " + summary.unreadable.front() + " could not be read whole");
  } else {
    summary.Succeed();
  }
  return summary.ok;
}

// Needs the files and triggers left by ListFdDay and resets only its own results, so it can run
// again on the same listing.
bool TagFdDay(const FdListRequest& request, FdListSummary& summary) {
  EyeEventReader reader;
  TimeTagger tagger(request.tagConfig);
  tagger.rawTime = !request.corrected;
  summary.tagged.assign(summary.fd.size(), false);
  summary.eventsRead = 0;
  summary.tags = 0;
  summary.tagReports.clear();
  for (std::size_t i = 0; i < summary.fd.size(); ++i) {
    // Triggers may ask for a file's events out of order. If the first wants position 3, the reader
    // buffers events 1 and 2 and hands them out when later triggers want them.
    TEyeEvent* event = reader.Get(summary.fd[i], summary.files);
    if (!event) {
      continue;
    }
    ++summary.eventsRead;
    std::ostringstream report;
    if (tagger.IsTaggedEvent(event->GetEventHeader(), &report)) {
      summary.tagged[i] = true;
      ++summary.tags;
      summary.tagReports.push_back(report.str());
    }
  }
  summary.cache = reader.State();
  summary.SetCount("eye events read", static_cast<long long>(summary.eventsRead));
  summary.SetCount("laser tagged", static_cast<long long>(summary.tags));
  if (summary.cache.fReadFailures > 0) {
    summary.Fail(std::to_string(summary.cache.fReadFailures) +
                 " eye events could not be read from the day's files");
  } else {
    summary.Succeed();
  }
  return summary.ok;
}

bool RunFdListDay(const FdListRequest& request, FdListSummary& summary) {
  const bool listed = ListFdDay(request, summary);
  // Called before tagging, and also after a failed listing, so the callback sees no tags yet.
  if (request.listed) {
    request.listed(summary);
  }
  if (!listed || (request.tag && !TagFdDay(request, summary))) {
    return false;
  }
  if (request.plotPath.empty()) {
    return true;
  }
  ProductIO::ProductSet products;
  // The callback is tested first, so no product is added when there is nothing to draw it.
  if (!request.drawPlot ||
      !request.drawPlot(summary, products.Add(request.plotPath).TemporaryPath())) {
    products.Discard();
    summary.Fail("cannot save the plot " + request.plotPath);
    return false;
  }
  if (!products.Commit()) {
    summary.Fail("cannot publish the plot " + request.plotPath);
    return false;
  }
  summary.AddProduct("plot", request.plotPath);
  return true;
}

} // namespace ZaDavud
