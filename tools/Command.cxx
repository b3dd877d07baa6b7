/*
 * Collects the subcommands that register themselves during static initialisation and hands out a
 * sorted copy, so the list is complete only once main has started.
 */
#include "Command.h"

#include <algorithm>

namespace ZaDavudTool {

namespace {
// Function-local, so registrations from other files' static initialisers are safe.
std::vector<CommandEntry>& Entries() {
  static std::vector<CommandEntry> entries;
  return entries;
}
} // namespace

CommandRegistration::CommandRegistration(std::string name, std::string description, int order,
                                         std::function<std::unique_ptr<Command>()> make) {
  Entries().push_back({std::move(name), std::move(description), order, std::move(make)});
}

std::vector<CommandEntry> RegisteredCommands() {
  std::vector<CommandEntry> entries = Entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CommandEntry& a, const CommandEntry& b) {
                     // The name settles equal orders, because the order of static initialisation
                     // across source files is not fixed.
                     return a.order != b.order ? a.order < b.order : a.name < b.name;
                   });
  return entries;
}

} // namespace ZaDavudTool
