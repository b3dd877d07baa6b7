#include "ToolSupport.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace ZaDavudTool {

const char* const kStoragePrefixHelp =
    "Storage: every storage path (/Raid/..., /sps/zelmar/...) is prefixed with the value "
    "of the environment variable ZADAVUD_STORAGE_PREFIX when it is set and not empty; "
    "unset, the paths are the production ones.";

CLI::Option* AddDateOption(CLI::App& app, ZaDavud::Simulation::CalendarDay& date,
                           const std::string& help) {
  return app
      .add_option_function<std::string>(
          "--date",
          [&date](const std::string& text) {
            if (!ZaDavud::Simulation::ParseDay(text, date)) {
              throw CLI::ValidationError("--date", "not a calendar date YYYY-MM-DD: " + text);
            }
          },
          help)
      ->type_name("YYYY-MM-DD")
      ->required();
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

Progress::Progress(std::string command, int steps)
    : fCommand(std::move(command)), fSteps(steps), fTerminal(::isatty(STDERR_FILENO) == 1) {}

void Progress::Step(const std::string& text) {
  ++fDone;
  if (fTerminal) {
    std::cerr << "zadavud " << fCommand << " [" << fDone << "/" << fSteps << "] " << text
              << std::endl;
  }
}

const char* ProductStatusText(ZaDavud::ProductStatus status) {
  switch (status) {
  case ZaDavud::ProductStatus::Written:
    return "written";
  case ZaDavud::ProductStatus::AlreadyExists:
    return "already there";
  case ZaDavud::ProductStatus::Failed:
    return "FAILED";
  }
  return "?";
}

void AddDailyProductFlags(CLI::App& app, bool& production, bool& centre, bool& mirror) {
  app.add_flag("--production", production,
               "Local tree: the production area data/Prod/ instead of the test area");
  app.add_flag("--centre", centre,
               "Read and write the computing-centre tree (/sps/zelmar/...) instead of the "
               "local tree (/Raid/...)");
  app.add_flag("--mirror", mirror,
               "Copy already existing products to the v1r0 mirror location first");
}

} // namespace ZaDavudTool
