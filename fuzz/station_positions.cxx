// The radio station position file "ZIRPStationPos.txt" of the working directory
// (the scratch directory here).
#include "FuzzSupport.h"

#include "ZaDavud/RdTools.h"

#include <cstdint>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool inScratch = chdir(ZaDavudFuzz::ScratchPrefix().c_str()) == 0;
  if (!inScratch) {
    return 0;
  }
  ZaDavudFuzz::WriteBytes("ZIRPStationPos.txt", data, size);
  std::vector<int> first, second, third;
  fGetRadioStationCoord(first, second, third);
  return 0;
}
