/*
 * Builds the quality and raining products of one day, then reads both files back to count stations
 * and faulty PMTs for the summary. BuildQualityDay first resets the summary to a failed state with
 * zero counts, makes the mirror directory if a copy is due, and hands the work to
 * detail::BuildQualityProducts with a callback that adds the optional plot. Only after CountCodes
 * has accepted both files are the counts and products entered and the summary marked as succeeded.
 */
#include "ZaDavud/BuildQualityTable.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/TextReader.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/detail/QualityStatistics.h"
#include "detail/QualityProducts.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace ZaDavud {

using DateUtils::CalendarDay;

namespace {

// Counts the stations and PMTs of a quality or raining file ("<station> <code>"
// lines); false, with `error` naming the file (and line), when it cannot be read.
bool CountCodes(const std::string& path, int& stations, int& lowBits, int& highBits,
                std::string& error) {
  ProductIO::LineReader reader(path);
  if (!reader.IsOpen()) {
    error = "cannot open " + path + " to read it back";
    return false;
  }
  std::string_view line;
  while (reader.Next(line)) {
    long station = 0, code = 0;
    std::string_view rest = line;
    const std::string_view first = ProductIO::NextToken(rest);
    const std::string_view second = ProductIO::NextToken(rest);
    // A line must hold exactly two numbers; a third token makes the whole file unreadable.
    if (!ProductIO::ParseLong(first, station) || !ProductIO::ParseLong(second, code) ||
        !ProductIO::NextToken(rest).empty()) {
      error = "line " + std::to_string(reader.LineNumber()) + " of " + path +
              " is no \"<station> <code>\" line";
      return false;
    }
    ++stations;
    // The code holds two groups of kQualityPmts bits, one bit per PMT in each. Were the constant
    // 3, code 9 (001001) would add one to lowBits and one to highBits.
    for (int bit = 0; bit < detail::kQualityPmts; ++bit) {
      lowBits += static_cast<int>((code >> bit) & 1);
      highBits += static_cast<int>((code >> (bit + detail::kQualityPmts)) & 1);
    }
  }
  // Next() also ends the loop when reading breaks off, so without this test a partly read file
  // would pass as complete.
  if (reader.Failed()) {
    error = "cannot read " + path + " after line " + std::to_string(reader.LineNumber());
    return false;
  }
  return true;
}

// Called twice by BuildQualityDay: first with zeros, so that a failed run has every named count
// too, then with the numbers read back.
void SetQualityCounts(QualitySummary& summary) {
  summary.SetCount("stations with bad PMTs", summary.badStations);
  summary.SetCount("stations with raining PMTs", summary.rainingStations);
  summary.SetCount("full faults", summary.fullFaults);
  summary.SetCount("anode faults", summary.anodeFaults);
  summary.SetCount("raining PMTs", summary.rainingPmts);
}

bool CreateMirrorDirectory(const std::string& mirror, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(mirror, ec);
  // The error code is tested and not the return value, because create_directories also returns
  // false when the directory already exists.
  if (ec) {
    error = "cannot create the mirror directory " + mirror + ": " + ec.message();
    return false;
  }
  return true;
}

} // namespace

bool BuildQualityDay(const QualityRequest& request, QualitySummary& summary) {
  const CalendarDay& d = request.day;
  summary.step = "quality";
  summary.date = DateUtils::FormatDay(d);
  // Failed is the starting value, so the early return for the mirror directory leaves the right
  // status.
  summary.status = ProductStatus::Failed;
  summary.qualityPath =
      StorageLayout::FromEnvironment().QualityFile({d.year, d.month, d.day}, request.storage);
  summary.rainingPath =
      StorageLayout::FromEnvironment().RainingFile({d.year, d.month, d.day}, request.storage);
  summary.ran = summary.read = false;
  summary.badStations = summary.fullFaults = summary.anodeFaults = 0;
  summary.rainingStations = summary.rainingPmts = 0;

  SetQualityCounts(summary); // all 0 until the products are read back

  // The mirror directory is made only for a copy to go into: with neither of the
  // day's products on the disk yet there is nothing to mirror.
  const bool somethingToMirror = ProductIO::RegularFileExists(summary.qualityPath) ||
                                 ProductIO::RegularFileExists(summary.rainingPath);
  std::string error;
  if (request.mirrorCopy && somethingToMirror &&
      !CreateMirrorDirectory(
          StorageLayout::FromEnvironment().QualityMirrorDirectory({d.year, d.month, 1}), error)) {
    std::cerr << "zadavud quality: " << error << std::endl;
    summary.Fail(error);
    return false;
  }
  BuildFailure failure;
  const detail::MoreProducts addPlot = [&request, &summary](ProductIO::ProductSet& products,
                                                            BuildFailure* plotFailure) {
    // No plot path means nothing to add and counts as success; a path without a drawing function
    // is a failure. The plot is drawn under a temporary name in the builder's product set. The
    // read-back comes later, so the summary's counts are still 0 when drawPlot sees them.
    if (request.plotPath.empty() ||
        (request.drawPlot &&
         request.drawPlot(summary, products.Add(request.plotPath).TemporaryPath()))) {
      return true;
    }
    if (plotFailure) {
      plotFailure->message = "the plot " + request.plotPath + " could not be saved";
    }
    return false;
  };
  summary.status =
      detail::BuildQualityProducts(d.year, d.month, d.day, request.storage.production,
                                   request.storage.centre, request.mirrorCopy, &failure, addPlot);
  std::cout << std::flush;
  // Tested before `ran` is set, so malformed input is reported as a run that did not take place,
  // with its own exit status.
  if (failure.malformedInput) {
    std::cerr << "zadavud quality: " << failure.message << std::endl;
    summary.Fail(failure.message, 255); // the builder's status for a day beyond the month
    return false;
  }
  // From here `ran` stays true even if the build failed; `read` tells separately whether the
  // products could be counted.
  summary.ran = true;
  if (summary.status == ProductStatus::Failed) {
    summary.Fail(failure.message.empty() ? "the quality table could not be built"
                                         : failure.message);
    return false;
  }
  int rainingHigh = 0;
  // The raining file is read only if the quality file was accepted. Its upper bits go to
  // rainingHigh, which is not reported.
  summary.read = CountCodes(summary.qualityPath, summary.badStations, summary.fullFaults,
                            summary.anodeFaults, error) &&
                 CountCodes(summary.rainingPath, summary.rainingStations, summary.rainingPmts,
                            rainingHigh, error);
  if (!summary.read) {
    std::cerr << "zadavud quality: " << error << std::endl;
    summary.Fail(error);
    return false;
  }
  // The counters now hold the numbers from the files, so the zeros entered at the start are
  // replaced.
  SetQualityCounts(summary);
  summary.AddProduct("quality", summary.qualityPath);
  summary.AddProduct("raining", summary.rainingPath);
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
