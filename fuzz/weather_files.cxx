// The three weather formats: the input is written as every weather file that one
// layout reads for the day and the next (daily blank-separated with and without a
// year column, daily logger files, hourly pairs of lines), chosen at build time by
// ZADAVUD_WEATHER_LAYOUT, and the six stations are loaded.
#include "FuzzSupport.h"

#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/ZaDavud.h"

#include <cstdint>
#include <vector>

namespace {
// 0 blank-separated, 1 logger, 2 hourly.
constexpr int kLayout = ZADAVUD_WEATHER_LAYOUT;
// Hourly "warv" files and "wclf" files without a year column are those of early
// days, so the blank and hourly layouts use a day of 2005, the logger one of 2010.
constexpr int kYear = kLayout == 1 ? 2010 : 2005, kMonth = 5, kDay = 3;
constexpr std::int64_t kNoonUtc = kLayout == 1 ? 1272888000 : 1115121600;

std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  for (int day : {kDay, kDay + 1}) {
    if (kLayout == 0) {
      paths.push_back(ZaDavud::WeatherDailyFilePath(0, kYear, kMonth, day, false));
      paths.push_back(ZaDavud::WeatherDailyFilePath(4, kYear, kMonth, day, false));
    } else if (kLayout == 1) {
      for (int station : {2, 3, 5}) {
        paths.push_back(ZaDavud::WeatherDailyFilePath(station, kYear, kMonth, day, false));
      }
    } else {
      for (int hour : {0, 11, 12, 23}) {
        paths.push_back(ZaDavud::WeatherHourlyFilePath(1, kYear, kMonth, day, hour, false));
      }
    }
  }
  return paths;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZaDavudFuzz::ScratchPrefix();
  static const std::vector<std::string> paths = Paths();
  for (const std::string& path : paths) {
    ZaDavudFuzz::WriteBytes(path, data, size);
  }
  SdT3 t3;
  t3.fUtcTime = kNoonUtc;
  SdExtraData extra(t3);
  extra.LoadWeather(false, false);
  return 0;
}
