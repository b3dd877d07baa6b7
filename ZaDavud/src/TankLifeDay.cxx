/*
 * Builds one day's two tank-life products, with an optional plot and mirror copies, and fills a
 * summary of the outcome. BuildTankLifeDay creates the directories first, then hands
 * BuildBothVariants a callback that reads the new products and draws the plot before the set is
 * published. Local flags shared with the callback tell the code after the build whether the
 * products were summarised and whether the plot failed. An error message decides the end: with one
 * the summary is marked failed, without one it lists the files.
 */
#include "ZaDavud/CreateDailyTankLife.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/T2Tank.h"
#include "detail/TankLifeVariants.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace ZaDavud {

using detail::PendingProduct;

namespace {

// Creates the directory that will hold `path`; false, with a message naming it.
bool CreateParentDirectory(const std::string& path, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + path + ": " + ec.message();
    std::cerr << "zadavud tank-life: " << error << std::endl;
    return false;
  }
  return true;
}

// Reads a product back from `path` (its own or the one it is built at) and counts
// its stations alive.
void SummariseProduct(TankLifeProductSummary& product, const std::string& path) {
  // The records start afresh but stationsAlive is added to, so a product must be reset before it
  // comes here, and come here once: a second pass would count its stations twice.
  product.records.clear();
  product.read = ReadTankLifeFile(path, product.records);
  if (!product.read) {
    return;
  }
  double seconds = 0;
  for (const T2Tank& record : product.records) {
    // Only stations with some time alive enter the mean: totals of 86400, 43200 and 0 seconds give
    // stationsAlive 2 and a mean of 64800, not 43200.
    std::uint64_t total = 0;
    for (const TankLifePeriod& period : TankLifeAliveSeconds(record)) {
      total += period.Length();
    }
    if (total > 0) {
      ++product.stationsAlive;
      seconds += static_cast<double>(total);
    }
  }
  product.meanAliveSeconds = product.stationsAlive > 0 ? seconds / product.stationsAlive : 0.0;
}

} // namespace

bool BuildTankLifeDay(const TankLifeRequest& request, TankLifeSummary& summary) {
  const DateUtils::CalendarDay& d = request.day;
  summary.step = "tank-life";
  summary.date = DateUtils::FormatDay(d);
  summary.first = TankLifeWindowFirst(d);
  summary.last = TankLifeWindowLast(d);
  summary.files[0] = TankLifeProductSummary();
  summary.files[0].variant = TankLifeVariant::Plain;
  summary.files[0].name = "TankLife";
  summary.files[1] = TankLifeProductSummary();
  summary.files[1].variant = TankLifeVariant::Shortened120;
  summary.files[1].name = "TankLife120";

  std::string error;
  bool directories = true;
  for (TankLifeProductSummary& product : summary.files) {
    product.path =
        StorageLayout::FromEnvironment().TankLifeFile(d, request.storage, product.variant);
    // After the first failure the && skips the remaining directories, which keeps the first
    // message in error; the paths of both products are filled in all the same.
    directories =
        directories && CreateParentDirectory(product.path, error) &&
        (!request.mirrorCopy ||
         CreateParentDirectory(
             StorageLayout::FromEnvironment().TankLifeMirrorFile(d, product.variant), error));
  }
  std::vector<PendingProduct> pending;
  bool summarised = false;
  bool plotFailed = false;
  // Before the set is published: the products are read where they were built, and
  // the plot, drawn from them, joins the set.
  const detail::MoreTankLifeProducts addPlot =
      [&request, &summary, &summarised, &plotFailed](ProductIO::ProductSet& products,
                                                     const std::vector<PendingProduct>& built,
                                                     BuildFailure* failure) {
        // This has to come before drawPlot, which gets its data from summary. Entry i of built is
        // taken to be entry i of summary.files, so both need the same variant order; a product not
        // built in this run is read from its final path.
        for (std::size_t i = 0; i < summary.files.size() && i < built.size(); ++i) {
          SummariseProduct(summary.files[i],
                           built[i].built ? built[i].temporary : summary.files[i].path);
        }
        summarised = true;
        // An empty plotPath means that no plot is wanted and counts as success. Otherwise an unset
        // drawPlot fails just as one that returns false does.
        if (request.plotPath.empty() ||
            (request.drawPlot &&
             request.drawPlot(summary, products.Add(request.plotPath).TemporaryPath()))) {
          return true;
        }
        plotFailed = true;
        failure->message = "the plot " + request.plotPath + " could not be saved";
        return false;
      };
  if (directories) {
    // Both products (and the plot) are published together, and only when both were built.
    const TankLifeStepResult result =
        BuildBothVariants(d.year, d.month, d.day, request.storage.production,
                          request.storage.centre, request.mirrorCopy, pending, addPlot);
    summary.files[0].status = result.plain;
    summary.files[1].status = result.shortened;
    // A result without a message of its own gets a general one, because an empty error is taken as
    // success further down.
    if (!result.Ok() || plotFailed) {
      error = result.failure.message.empty() ? "the tank-life products could not be built"
                                             : result.failure.message;
    }
  }
  bool read = true;
  for (TankLifeProductSummary& product : summary.files) {
    if (product.status != ProductStatus::Failed) {
      // If the callback ran, the products are already counted; otherwise they are read here from
      // their final paths.
      if (!summarised) {
        SummariseProduct(product, product.path);
      }
      if (!product.read && read && error.empty()) {
        error = "cannot read back the tank-life file " + product.path;
      }
      read = read && product.read;
    }
  }
  // Set ahead of the error check, so that a failed summary carries the counts too.
  summary.SetCount("stations alive", summary.files[0].stationsAlive);
  summary.SetCount("stations alive 120", summary.files[1].stationsAlive);
  if (!error.empty()) {
    summary.Fail(error);
    return false;
  }
  summary.AddProduct("tank life", summary.files[0].path);
  summary.AddProduct("tank life 120", summary.files[1].path);
  if (!request.plotPath.empty()) {
    summary.AddProduct("plot", request.plotPath);
  }
  const char* mirrorRoles[2] = {"tank life mirror", "tank life 120 mirror"};
  // The limit of 2 is the size of mirrorRoles; an empty mirror path means there is no copy to
  // list.
  for (size_t i = 0; i < pending.size() && i < 2; ++i) {
    if (!pending[i].mirror.empty()) {
      summary.AddProduct(mirrorRoles[i], pending[i].mirror);
    }
  }
  summary.Succeed();
  return true;
}

} // namespace ZaDavud
