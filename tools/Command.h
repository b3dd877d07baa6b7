// The registry of `zadavud` subcommands.
//
// A subcommand is a class derived from Command in its own source file, registered
// there with ZADAVUD_REGISTER_COMMAND; main.cxx offers every registered subcommand
// (in the order of their `order` numbers, which follow the processing chain) and
// runs the one given.  Adding a subcommand touches no other file but
// tools/CMakeLists.txt.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace ZaDavudTool {

class Command {
public:
  virtual ~Command() = default;
  // Declares the subcommand's options and help texts on its CLI11 subcommand.
  virtual void Define(CLI::App& app) = 0;
  // Runs the subcommand after a successful parse; returns the exit status.
  virtual int Run() = 0;
};

struct CommandEntry {
  std::string name;
  std::string description;
  int order = 0;
  std::function<std::unique_ptr<Command>()> make;
};

// Every registered subcommand, sorted by order then name.
std::vector<CommandEntry> RegisteredCommands();

struct CommandRegistration {
  CommandRegistration(std::string name, std::string description, int order,
                      std::function<std::unique_ptr<Command>()> make);
};

} // namespace ZaDavudTool

// CLASS names a type (`new CLASS`), which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ZADAVUD_REGISTER_COMMAND(CLASS, NAME, ORDER, DESCRIPTION)                                  \
  static const ::ZaDavudTool::CommandRegistration kRegistration_##CLASS(                           \
      NAME, DESCRIPTION, ORDER, [] { return std::unique_ptr<::ZaDavudTool::Command>(new CLASS); })
// NOLINTEND(bugprone-macro-parentheses)
