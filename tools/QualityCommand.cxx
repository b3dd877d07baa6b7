// zadavud quality: the day's PMT quality and raining files (BuildQualityTable),
// with a summary of the bad and raining PMTs found.
#include "Command.h"
#include "ToolSupport.h"

#include "ZaDavud/BuildQualityTable.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace ZaDavudTool {

namespace {

using ZaDavud::ProductStatus;

// Stations and PMTs of a quality or raining file ("<station> <code>" lines);
// false when the file cannot be read.
struct CodeSummary {
  int stations = 0;
  int fullPmts = 0;  // bits 0-2
  int anodePmts = 0; // bits 3-5 (quality file only)
};

bool SummariseCodes(const std::string& path, CodeSummary& summary) {
  std::ifstream file(path);
  if (!file) {
    return false;
  }
  int station = 0, code = 0;
  while (file >> station >> code) {
    ++summary.stations;
    for (int bit = 0; bit < 3; ++bit) {
      summary.fullPmts += (code >> bit) & 1;
      summary.anodePmts += (code >> (bit + 3)) & 1;
    }
  }
  return true;
}

class QualityCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.description(
        std::string("Builds the day's PMT quality file qcn_Y_MM_DD.dat and raining file "
                    "raining_Y_MM_DD.dat from the SD monitoring files mc_Y_MM_DD_*.root of "
                    "the day and the next (BuildQualityTable), judging every PMT from the "
                    "records of the UTC day. Existing products are kept when both are there "
                    "(remove them to rebuild). Prints the number of stations with bad and "
                    "raining PMTs.\n") +
        kStoragePrefixHelp + "\nExit status 0 when both products exist at the end.");
    AddDateOption(app, fDate, "The UTC day to judge");
    app.add_flag("--production", fProduction,
                 "Local tree: the production area data/Prod/ instead of the test area");
    app.add_flag("--centre", fCentre,
                 "Read and write the computing-centre tree (/sps/zelmar/...) instead of the "
                 "local tree (/Raid/...)");
    app.add_flag("--mirror", fMirror,
                 "Copy already existing products to the v1r0 mirror directory first");
  }

  int Run() override {
    Progress progress("quality", 2);
    progress.Step("building the quality table");
    if (fMirror && !CreateMirrorDirectory()) {
      return 1;
    }
    const ProductStatus status = ZaDavud::BuildDailyQualityTable(fDate.year, fDate.month, fDate.day,
                                                                 fProduction, fCentre, fMirror);
    std::cout << std::flush;

    progress.Step("summarising");
    const std::string quality =
        ZaDavud::QualityFilePath(fDate.year, fDate.month, fDate.day, fProduction, fCentre);
    const std::string raining =
        ZaDavud::RainingFilePath(fDate.year, fDate.month, fDate.day, fProduction, fCentre);
    std::printf("quality %s: %s\n", ZaDavud::Simulation::FormatDay(fDate).c_str(),
                ProductStatusText(status));
    CodeSummary bad, wet;
    const bool read = status != ProductStatus::Failed && SummariseCodes(quality, bad) &&
                      SummariseCodes(raining, wet);
    if (read) {
      std::printf("  %s: %d stations with bad PMTs (%d full faults, %d anode faults)\n",
                  quality.c_str(), bad.stations, bad.fullPmts, bad.anodePmts);
      std::printf("  %s: %d stations with raining PMTs (%d PMTs)\n", raining.c_str(), wet.stations,
                  wet.fullPmts);
    }
    std::fflush(stdout);
    return read ? 0 : 1;
  }

private:
  bool CreateMirrorDirectory() const {
    const std::string mirror = ZaDavud::QualityMirrorDirectory(fDate.year, fDate.month);
    std::error_code ec;
    std::filesystem::create_directories(mirror, ec);
    if (ec) {
      std::cerr << "zadavud quality: cannot create the mirror directory " << mirror << ": "
                << ec.message() << std::endl;
      return false;
    }
    return true;
  }

  ZaDavud::Simulation::CalendarDay fDate;
  bool fProduction = false;
  bool fCentre = false;
  bool fMirror = false;
};

} // namespace

ZADAVUD_REGISTER_COMMAND(QualityCommand, "quality", 30,
                         "Build the day's PMT quality and raining files");

} // namespace ZaDavudTool
