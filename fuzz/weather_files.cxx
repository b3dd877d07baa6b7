// The three weather formats, parsed in memory by the parsers the weather loader
// runs on its files: the input is read as each file of one layout for the day and
// the next (daily blank-separated with and without a year column, daily logger
// files, hourly pairs of lines), the layout chosen at build time by
// ZADAVUD_WEATHER_LAYOUT.  Every stored sample must lie in the day's window.
#include "DateUtils/DateUtils.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/detail/ExtraDataText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {
// 0 blank-separated, 1 logger, 2 hourly.
constexpr int kLayout = ZADAVUD_WEATHER_LAYOUT;
// Hourly "warv" files and "wclf" files without a year column are those of early
// days, so the blank and hourly layouts use a day of 2005, the logger one of 2010.
constexpr int kYear = kLayout == 1 ? 2010 : 2005, kMonth = 5, kDay = 3;

void CheckWindow(const std::vector<ZaDavud::detail::WeatherSample>& samples, unsigned int noon) {
  for (const ZaDavud::detail::WeatherSample& sample : samples) {
    if (!(sample.gps > noon - 900 && sample.gps < noon + 87300)) {
      std::abort();
    }
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const unsigned int noon = date2gps(kYear, kMonth, kDay, 12, 0, 0);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<ZaDavud::detail::WeatherSample> samples;
  for (int day : {kDay, kDay + 1}) {
    const ZaDavud::detail::WeatherFileDate file{kYear, kMonth, day};
    if (kLayout == 0) {
      for (bool yearless : {true, false}) {
        ZaDavud::detail::BufferLines lines(text);
        ZaDavud::detail::ReadDailyBlankWeather(lines, yearless, file, noon, samples);
      }
    } else if (kLayout == 1) {
      ZaDavud::detail::BufferLines lines(text);
      ZaDavud::detail::ReadLoggerWeather(lines, nullptr, file, noon, samples);
    } else {
      ZaDavud::detail::BufferLines lines(text);
      ZaDavud::detail::ReadHourlyWeather(lines, noon, samples);
    }
  }
  CheckWindow(samples, noon);
  return 0;
}
