/*
 * Runs the step that attaches a day's extra data to an SD file, from checking the request to
 * publishing the result. An output found to be one of the inputs, or an output directory that
 * cannot be made, ends the step before the writer runs. The writer and the optional plot callback
 * then fill one product set, and the step succeeds only once that set is committed. The summary
 * carries the outcome and counts back to the caller.
 */
#include "ZaDavud/SdExtraData.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "detail/ExtraDayInputs.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace ZaDavud {

namespace {

// Marks a request refused before anything was written (`status` 2: a command line
// that cannot mean a step, such as an output that is one of the inputs).
bool Refused(ExtraDataSummary& summary, const std::string& why, int status = 1) {
  // The result is always false, so a caller can record the refusal and leave in one return
  // statement.
  summary.refused = true;
  summary.Fail(why, status);
  return false;
}

void SetExtraCounts(ExtraDataSummary& summary) {
  summary.SetCount("events written", summary.events);
  summary.SetCount("stations", summary.stations);
  summary.SetCount("quality records", summary.qualityRecords);
  summary.SetCount("stations with bad or raining PMTs", summary.flaggedStations);
  summary.SetCount("stations alive", summary.alive);
  summary.SetCount("stations alive by the 120 s file", summary.alive120);
  summary.SetCount("bad PMT entries", summary.badPms);
  summary.SetCount("raining PMT entries", summary.rainingPms);
  summary.SetCount("valid weather stations", summary.validWeatherStations);
}

} // namespace

bool AttachExtraDataDay(const ExtraRequest& request, ExtraDataSummary& summary) {
  summary = ExtraDataSummary();
  summary.step = "extra";
  if (ProductIO::SameFile(request.sdmFile, request.outFile)) {
    return Refused(summary, "--out must be a new file, not the input " + request.sdmFile, 2);
  }
  // Without a day in the file name the day's inputs cannot be worked out, so this comparison is
  // skipped.
  int year = 0, month = 0, day = 0;
  if (SdmFileDate(request.sdmFile, year, month, day)) {
    for (const std::string& input :
         detail::DayInputs(year, month, day, request.storage.production, request.storage.centre)) {
      if (ProductIO::SameFile(input, request.outFile)) {
        return Refused(summary, "--out must be a new file, not the input " + input, 2);
      }
    }
  }
  // The path is made absolute first because a bare name such as out.root has an empty parent,
  // which cannot be created. An existing directory leaves ec clear, so ec is tested rather than
  // the returned bool.
  std::error_code ec;
  const fs::path directory = fs::absolute(request.outFile, ec).parent_path();
  if (!ec) {
    fs::create_directories(directory, ec);
  }
  if (ec) {
    return Refused(summary,
                   "cannot create the directory " + directory.string() + ": " + ec.message());
  }

  // The new SD file and the plot are published together, once both are complete.
  ProductIO::ProductSet products;
  const bool written =
      WriteExtraDataSdFile(request.sdmFile, request.outFile, request.storage.production,
                           request.storage.centre, products, summary);
  summary.step = "extra";
  if (summary.year != 0) {
    summary.date = DateUtils::FormatDay({summary.year, summary.month, summary.day});
  }
  // Set before the result is checked, so a failed write reports its counts too.
  SetExtraCounts(summary);
  if (!written) {
    summary.Fail("the day's data could not be attached to " + request.sdmFile +
                 "; nothing was published");
    return false;
  }
  if (!request.plotPath.empty()) {
    ProductIO::ProductFile& plot = products.Add(request.plotPath);
    if (!request.drawPlot || !request.drawPlot(summary, plot.TemporaryPath())) {
      // The finished SD file is dropped along with the plot; a plot path without a callback ends
      // here too.
      products.Discard();
      summary.Fail("the plot " + request.plotPath + " could not be drawn; nothing was published");
      return false;
    }
  }
  if (!products.Commit()) {
    summary.Fail("cannot publish " + request.outFile + "; nothing was published");
    return false;
  }
  summary.AddProduct("extra SD", request.outFile);
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
