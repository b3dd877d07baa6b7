// zadavud: the command-line front end of libZaDavud.  Each subcommand lives in its
// own source file and registers itself (Command.h); this file only dispatches.
#include "Command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  CLI::App app{"zadavud: production tools of the observatory's processing chain.\n"
               "Storage paths (/Raid/..., /sps/...) are prefixed with $ZADAVUD_STORAGE_PREFIX "
               "when it is set.\nRun `zadavud <step> --help` for the options of a step."};
  app.require_subcommand(1);

  std::vector<std::pair<CLI::App*, std::unique_ptr<ZaDavudTool::Command>>> commands;
  for (const ZaDavudTool::CommandEntry& entry : ZaDavudTool::RegisteredCommands()) {
    CLI::App* sub = app.add_subcommand(entry.name, entry.description);
    std::unique_ptr<ZaDavudTool::Command> command = entry.make();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  for (auto& [sub, command] : commands) {
    if (sub->parsed()) {
      return command->Run();
    }
  }
  std::cerr << "zadavud: no step given (see zadavud --help)" << std::endl;
  return 2;
}
