// Quality and raining files: the input is the day's quality file and its raining
// file, both read by SdExtraData's loaders.
#include "FuzzSupport.h"

#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdint>

namespace {
constexpr int kYear = 2010, kMonth = 5, kDay = 3;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZaDavudFuzz::ScratchPrefix();
  const std::string quality = ZaDavud::QualityFilePath(kYear, kMonth, kDay, false, false);
  const std::string raining = ZaDavud::RainingFilePath(kYear, kMonth, kDay, false, false);
  ZaDavudFuzz::WriteBytes(quality, data, size);
  ZaDavudFuzz::WriteBytes(raining, data, size);
  SdT3 t3;
  t3.fUtcTime = 1272888000; // 2010-05-03 12:00 UTC
  SdExtraData extra(t3);
  extra.LoadBadPms(false, false);
  extra.LoadRainingPms(false, false);
  return 0;
}
