// zadavud tank-life: the day's two tank-life products (CreateDailyTankLife and
// CreateDailyTankLife120), with a summary, an optional score against a simulated
// day's ground truth and an optional plot.
#include "Command.h"
#include "Plots.h"
#include "ToolSupport.h"

#include "Simulation/GroundTruth.h"
#include "Simulation/TankLifeScore.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace ZaDavudTool {

namespace {

using namespace ZaDavud::Simulation;
using ZaDavud::ProductStatus;
using ZaDavud::TankLifeVariant;

struct Product {
  Product(TankLifeVariant v, const char* n) : variant(v), name(n) {}
  TankLifeVariant variant;
  const char* name;
  std::string path;
  ProductStatus status = ProductStatus::Failed;
  std::vector<T2Tank> records;
  bool read = false;
};

bool CreateParentDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    std::cerr << "zadavud tank-life: cannot create the directory of " << path << ": "
              << ec.message() << std::endl;
    return false;
  }
  return true;
}

class TankLifeCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string(
            "Builds the day's tank-life files TankLife_Y_MM_DD.root and "
            "TankLife120_Y_MM_DD.root from the T2 files of the day and the next "
            "(CreateDailyTankLife, CreateDailyTankLife120), creating the output directories. "
            "An existing product is kept (the builders never overwrite; remove it to rebuild). "
            "Prints a summary per product (stations alive, mean alive time); can score the "
            "products against the ground truth of `zadavud simulate` and plot the fraction of "
            "the array alive.\n") +
        kStoragePrefixHelp + "\nExit status 0 when both products exist at the end.");
    AddDateOption(app, fDate, "Production day (noon to noon + 60 s of the next day)");
    AddDailyProductFlags(app, fProduction, fCentre, fMirror);
    app.add_option("--truth", fTruth,
                   "Score the products against the ground truth written by `zadavud simulate "
                   "--out DIR` (read from DIR/truth/YYYY_MM_DD/stations.txt)")
        ->type_name("DIR");
    app.add_option("--plot", fPlot,
                   "Save a PNG plot of the fraction of the array alive over the day")
        ->type_name("FILE.png");
  }

  int Run() override {
    Product products[2] = {{TankLifeVariant::Plain, "TankLife"},
                           {TankLifeVariant::Shortened120, "TankLife120"}};
    const int steps = 2 + (fTruth.empty() ? 0 : 1) + (fPlot.empty() ? 0 : 1);
    Progress progress("tank-life", steps);
    bool ok = true;

    progress.Step("building TankLife and TankLife120");
    bool directories = true;
    for (Product& product : products) {
      product.path = ZaDavud::TankLifePath(fDate.year, fDate.month, fDate.day, fProduction, fCentre,
                                           product.variant);
      directories = directories && CreateParentDirectory(product.path) &&
                    (!fMirror || CreateParentDirectory(ZaDavud::TankLifeMirrorPath(
                                     fDate.year, fDate.month, fDate.day, product.variant)));
    }
    if (directories) {
      // Both products are published together, and only when both were built.
      const ZaDavud::TankLifeStepResult result = ZaDavud::BuildDailyTankLifeProducts(
          fDate.year, fDate.month, fDate.day, fProduction, fCentre, fMirror);
      products[0].status = result.plain;
      products[1].status = result.shortened;
      ok = result.Ok();
    } else {
      ok = false;
    }
    progress.Step("reading the products back");
    for (Product& product : products) {
      if (product.status != ProductStatus::Failed) {
        product.read = ZaDavud::ReadTankLifeFile(product.path, product.records);
        ok = ok && product.read;
      }
    }
    std::cout << std::flush;

    const std::uint32_t first = ProductionDayFirst(fDate);
    std::printf("tank-life %s: production day GPS %u to %u\n", FormatDay(fDate).c_str(), first,
                ProductionDayLast(fDate));
    for (const Product& product : products) {
      PrintProduct(product);
    }

    DayCatalogue truth;
    bool haveTruth = false;
    if (!fTruth.empty()) {
      progress.Step("scoring against the truth");
      haveTruth = Score(products, truth);
      ok = ok && haveTruth;
    }
    if (!fPlot.empty()) {
      progress.Step("plotting");
      ok = Plot(products, haveTruth ? &truth : nullptr) && ok;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
  }

private:
  static void PrintProduct(const Product& product) {
    std::printf("  %-11s %-13s %s\n", product.name, ProductStatusText(product.status),
                product.path.c_str());
    if (!product.read) {
      return;
    }
    int alive = 0;
    double seconds = 0;
    for (const T2Tank& record : product.records) {
      std::uint64_t total = 0;
      for (const AlivePeriod& period : AliveSecondsOf(record)) {
        total += period.Length();
      }
      if (total > 0) {
        ++alive;
        seconds += static_cast<double>(total);
      }
    }
    std::printf("  %-11s %zu records, %d stations alive, mean alive time %.2f h\n", "",
                product.records.size(), alive, alive > 0 ? seconds / alive / 3600.0 : 0.0);
  }

  bool Score(const Product (&products)[2], DayCatalogue& truth) const {
    const std::string path = StationTruthPath(AbsolutePath(fTruth), fDate);
    std::string error;
    if (!ReadStationTruth(path, truth, error)) {
      std::cerr << "zadavud tank-life: " << error << std::endl;
      return false;
    }
    if (!(truth.date == fDate)) {
      std::cerr << "zadavud tank-life: the truth file " << path << " is of "
                << FormatDay(truth.date) << std::endl;
      return false;
    }
    std::printf("score against the truth %s\n", path.c_str());
    bool ok = true;
    for (const Product& product : products) {
      if (!product.read) {
        std::printf("  %-11s not scored: no product\n", product.name);
        ok = false;
        continue;
      }
      const TankLifeScore score = ScoreTankLife(product.records, truth, product.variant);
      std::printf("  %-11s found %d, missed %d, wrong %d (of %d stations truly alive)\n",
                  product.name, score.found, score.missed, score.wrong, score.truthAlive);
      PrintStations("missed", score.missedStations);
      PrintStations("wrong", score.wrongStations);
    }
    return ok;
  }

  static void PrintStations(const char* what, const std::vector<int>& stations) {
    if (stations.empty()) {
      return;
    }
    std::printf("  %-11s %s stations:", "", what);
    for (size_t i = 0; i < stations.size() && i < 20; ++i) {
      std::printf(" %d", stations[i]);
    }
    std::printf(stations.size() > 20 ? " ...\n" : "\n");
  }

  bool Plot(const Product (&products)[2], const DayCatalogue* truth) const {
    std::vector<AliveCurve> curves;
    int arraySize = 0;
    for (const Product& product : products) {
      if (product.read) {
        const bool plain = product.variant == TankLifeVariant::Plain;
        curves.push_back({plain ? "TankLife" : "TankLife120 (ends 120 s early)", product.records,
                          plain ? 4 : 2});
      }
    }
    if (truth) {
      arraySize = static_cast<int>(truth->stations.size());
    } else if (!curves.empty()) {
      for (const T2Tank& record : curves.front().records) {
        arraySize += record.fSize > 0;
      }
    }
    const std::string path = AbsolutePath(fPlot);
    const std::string title = "Stations alive on " + FormatDay(fDate) + " (array of " +
                              std::to_string(arraySize) + " stations)";
    if (!SaveAliveFractionPlot(path, title, ProductionDayFirst(fDate),
                               ProductionDayLast(fDate) - ProductionDayFirst(fDate), arraySize,
                               curves)) {
      return false;
    }
    std::printf("plot %s\n", path.c_str());
    return true;
  }

  CalendarDay fDate;
  bool fProduction = false;
  bool fCentre = false;
  bool fMirror = false;
  std::string fTruth;
  std::string fPlot;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(TankLifeCommand, "tank-life", 20,
                         "Build the day's tank-life files (TankLife and TankLife120)");

} // namespace ZaDavudTool
