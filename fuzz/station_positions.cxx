// The radio station position file "ZIRPStationPos.txt", parsed from memory: the
// same line splitting and field reading as the file reader, without a file per
// input and without the printout.
#include "ZaDavud/RdTools.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<int> first, second, third;
  ZaDavud::ParseRadioStationText(std::string_view(reinterpret_cast<const char*>(data), size), first,
                                 second, third);
  if (first.size() != second.size() || second.size() != third.size()) {
    __builtin_trap(); // every line gives a value to each list
  }
  return 0;
}
