// The kill points of the test programs: linked only into the test executables
// and the test build of the commands, never into a library or an installed
// program.  ZADAVUD_TEST_KILL_AT="<point>:<file name>" makes the process kill
// itself with SIGKILL at that point of the product of that file name.
#include "ProductIO/ProductFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

void KillAtRequestedPoint(const char* point, const std::string& path) {
  const char* target = std::getenv("ZADAVUD_TEST_KILL_AT");
  if (!target) {
    return;
  }
  const std::string wanted =
      std::string(point) + ":" + std::filesystem::path(path).filename().string();
  if (wanted == target) {
    std::cout.flush();
    std::cerr.flush();
    ::raise(SIGKILL);
  }
}

// Installed while the program starts, before main.
struct KillPointInstaller {
  KillPointInstaller() { ProductIO::SetKillPointHook(&KillAtRequestedPoint); }
} const kKillPointInstaller;

} // namespace
