// The `zadavud` command line: every registered subcommand's options, their checks
// and the dispatch, parsed as the program parses them and stopped before anything
// runs.  The input is the argument list, the words separated by NUL bytes.
#include "Dispatch.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"zadavud"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) {
    words.push_back(word);
  }
  std::vector<char*> argv;
  for (std::string& each : words) {
    argv.push_back(each.data());
  }
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::string subcommand;
  ZaDavudTool::ParseCommandLine(static_cast<int>(words.size()), argv.data(), "zadavud", out, err,
                                subcommand);
  return 0;
}
