// zadavud: the command-line front end of libZaDavud.  Each subcommand lives in its
// own source file and registers itself (Command.h); this file only dispatches.
// The simulator and the scoring against its truth are no part of the production
// chain: `zadavud simulate` and `zadavud score` run the companion program
// zadavud-simulation installed beside this one, with the same arguments.
#include "Command.h"
#include "Dispatch.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace ZaDavudTool {
namespace {

constexpr const char* kCompanion = "zadavud-simulation";

// The companion program: beside the running executable.
std::string CompanionPath() {
  char self[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (size <= 0) {
    return kCompanion;
  }
  std::string path(self, static_cast<size_t>(size));
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kCompanion;
}

// Replaces this process by the companion with the same arguments; returns only
// when it cannot be run (status 1, the reason on standard error).
int RunCompanion(char** argv) {
  const std::string path = CompanionPath();
  ::execv(path.c_str(), argv);
  const int error = errno;
  std::cerr << "zadavud: " << (argv[1] ? argv[1] : "") << " is done by " << path
            << ", which cannot be run: " << std::strerror(error) << std::endl;
  return 1;
}

// The companion's subcommands, listed by `zadavud --help` among the others.
class CompanionCommand : public Command {
public:
  void Define(CLI::App& app) override {
    app.allow_extras();
    app.prefix_command();
    app.footer(std::string("Run by ") + kCompanion + " (beside zadavud).");
  }
  // Not reached: main() hands these subcommands over before parsing.
  int Run() override { return 1; }
};

class SimulateCompanion final : public CompanionCommand {};
class ScoreCompanion final : public CompanionCommand {};

} // namespace

ZADAVUD_REGISTER_COMMAND(SimulateCompanion, "simulate", 10,
                         "Simulate one production day: input files and ground truth");
ZADAVUD_REGISTER_COMMAND(ScoreCompanion, "score", 100,
                         "Score a step's products against the ground truth of a simulated day");

} // namespace ZaDavudTool

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "simulate") == 0 || std::strcmp(argv[1], "score") == 0)) {
    return ZaDavudTool::RunCompanion(argv);
  }
  return ZaDavudTool::RunCommands(
      argc, argv,
      "zadavud: production tools of the observatory's processing chain.\n"
      "Storage paths (/Raid/..., /sps/...) are prefixed with $ZADAVUD_STORAGE_PREFIX "
      "when it is set.\nRun `zadavud <step> --help` for the options of a step.");
}
