// The crash point of the test build of the commands, never linked into an
// installed program: ZADAVUD_TEST_CRASH_READING=<subcommand>:<file> makes that
// subcommand crash (SIGSEGV) while marked as reading the file, before it does
// anything else.
#include "Dispatch.h"

#include "ProductIO/ReadingFile.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

void CrashWhileReadingRequestedFile(const std::string& subcommand) {
  const char* value = std::getenv("ZADAVUD_TEST_CRASH_READING");
  const std::string text = value ? value : "";
  const size_t colon = text.find(':');
  if (colon != std::string::npos && text.compare(0, colon, subcommand) == 0) {
    ProductIO::ReadingFile guard(text.substr(colon + 1));
    ::raise(SIGSEGV);
  }
}

// Installed while the program starts, before main.
struct CrashPointInstaller {
  CrashPointInstaller() { ZaDavudTool::SetCrashPointHook(&CrashWhileReadingRequestedFile); }
} const kCrashPointInstaller;

} // namespace
