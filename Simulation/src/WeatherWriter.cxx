/*
 * Writes made-up weather files for a simulated day and the day after it, station by station, in
 * the text layout that the station and date call for. WriteWeatherFiles makes a StationWriter per
 * station; its WriteDate steps through a date in five-minute samples, formats sine-wave values and
 * publishes the text through WriteText, as one daily file or 24 hourly ones. A few extra records
 * with a different status or pressure are mixed in. Written paths and expected sample counts
 * collect in one summary, cleared at the start. WeatherSamplesInWindow repeats the same time steps
 * without writing, so that a score can compare against them.
 */
#include "Simulation/WeatherWriter.h"

#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ZaDavud/SdExtraData.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace ZaDavud::Simulation {

namespace {

constexpr int kStations = SdExtraData::kWeatherStations;
constexpr int kCadenceMinutes = 5;
constexpr int kArv = 1;
constexpr int kClf = 0;

enum class Layout { Blank, BlankYearless, Hourly, Logger };

// The date comes in as the gps time of its noon, so a whole file gets one layout. The date tests
// concern stations 0 and 1 alone; when they fail, these two fall through to Blank, as station 4
// does.
Layout LayoutOf(int station, unsigned int fileNoon) {
  if (station == 2 || station == 3 || station == 5) {
    return Layout::Logger;
  }
  if (station == kArv && WeatherHourlyArvFiles(fileNoon)) {
    return Layout::Hourly;
  }
  if (station == kClf && WeatherYearlessClfFiles(fileNoon)) {
    return Layout::BlankYearless;
  }
  return Layout::Blank;
}

struct WeatherValues {
  float v1, v2, v7; // temperature-like, humidity-like, pressure-like
};

// Smooth daily cycles, shifted per station.
WeatherValues ValuesAt(int station, unsigned int gps) {
  // The station number shifts the phase in radians, so stations differ at the same moment. For
  // station 0 a quarter into the gps day the phase is pi/2, which gives v1 = 18.00, v2 = 45.00 and
  // v7 = 853.5. Rounding here matches the decimals that the line formats print.
  const double phase = 2 * M_PI * (gps % 86400) / 86400.0 + station;
  return {static_cast<float>(std::round((10 + 8 * std::sin(phase)) * 100) / 100),
          static_cast<float>(std::round((45 + 20 * std::cos(phase)) * 100) / 100),
          static_cast<float>(std::round((850 + 5 * std::sin(phase / 2) + station) * 10) / 10)};
}

// Counts from 1: the midnights of 1 January and of the date differ by 0 seconds on 1 January, and
// by 31 * 86400 on 1 February, which gives 32. Date2UTC takes day, month, year, the reverse of
// date2gps.
int DayOfYear(const CalendarDay& date) {
  return static_cast<int>((kNimbeUtil::Date2UTC(date.day, date.month, date.year) -
                           kNimbeUtil::Date2UTC(1, 1, date.year)) /
                          86400) +
         1;
}

std::string BlankLine(const CalendarDay& date, bool withYear, int hour, int minute,
                      const WeatherValues& v, const char* status) {
  char line[160];
  // The year carries its own trailing space, so leaving it out drops the whole field and no double
  // space remains.
  char year[8] = "";
  if (withYear) {
    std::snprintf(year, sizeof year, "%d ", date.year);
  }
  std::snprintf(line, sizeof line, "%s %s%d %d %d %.2f %.2f 0.00 0.00 0.00 0.00 %.1f\n", status,
                year, DayOfYear(date), hour, minute, v.v1, v.v2, v.v7);
  return line;
}

std::string HourlyPair(const CalendarDay& date, int hour, int minute, const WeatherValues& v,
                       const char* status) {
  char text[200];
  // The fields have fixed widths with leading zeros: a temperature of 8.5 becomes 008.50 and a
  // pressure of 853.5 becomes 0853.5.
  std::snprintf(text, sizeof text,
                "01:%s Yr:%04d Day:%03d Tm:%02d%02d T:%06.2f RH:%05.2f W:0 D:0\n"
                "09 S:0 G:0 R:0 L:0 B:0 Pr:%06.1f\n",
                status, date.year, DayOfYear(date), hour, minute, v.v1, v.v2, v.v7);
  return text;
}

std::string LoggerLine(const CalendarDay& date, int hour, int minute, int record,
                       const WeatherValues& v) {
  char line[160];
  // Pressure goes before temperature and humidity here, in the column order that kLoggerHeader
  // announces; change both together.
  std::snprintf(line, sizeof line, "\"%04d-%02d-%02d %02d:%02d:00\",%d,%.1f,%.2f,%.2f,0.5\n",
                date.year, date.month, date.day, hour, minute, record, v.v7, v.v1, v.v2);
  return line;
}

const char* const kLoggerHeader = "\"TOA5\",\"weather\",\"CR1000\"\n"
                                  "\"TIMESTAMP\",\"RECORD\",\"Pressure\",\"Temp\",\"RH\",\"Wind\"\n"
                                  "\"TS\",\"RN\",\"hPa\",\"C\",\"%\",\"m/s\"\n"
                                  "\"\",\"\",\"Avg\",\"Avg\",\"Avg\",\"Avg\"\n";

bool WriteText(const std::string& path, const std::string& text, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + path + ": " + ec.message();
    return false;
  }
  ProductIO::ProductFile product(path);
  {
    std::ofstream out(product.TemporaryPath());
    out << text;
    // Closing before the test flushes the buffer, so a full disk shows up as a failed stream and
    // the file is not committed.
    out.close();
    if (!out) {
      error = "cannot write the weather file " + path;
      return false;
    }
  }
  if (!product.Commit()) {
    error = "cannot publish the weather file " + path;
    return false;
  }
  return true;
}

// Keeps references to the storage layout and the summary, so both must outlive the writer.
class StationWriter {
public:
  StationWriter(int station, bool centreStorage, const ZaDavud::StorageLayout& storage,
                WeatherWriteSummary& summary)
      : fStation(station), fCentre(centreStorage), fStorage(storage), fSummary(summary) {}

  bool WriteDate(const CalendarDay& date, std::string& error) {
    const unsigned int fileNoon = date2gps(date.year, date.month, date.day, 12, 0, 0);
    const Layout layout = LayoutOf(fStation, fileNoon);
    std::string text = layout == Layout::Logger ? kLoggerHeader : "";
    int record = 0;
    for (int hour = 0; hour < 24; ++hour) {
      for (int minute = 0; minute < 60; minute += kCadenceMinutes) {
        const unsigned int gps = date2gps(date.year, date.month, date.day, hour, minute, 0);
        const WeatherValues values = ValuesAt(fStation, gps);
        switch (layout) {
        case Layout::Logger:
          text += LoggerLine(date, hour, minute, ++record, values);
          // The extra record takes a number of its own: 03:00 is record 37, the extra one at 03:01
          // is 38 and 03:05 is 39, which makes 289 records a day.
          if (hour == 3 && minute == 0) { // a refused record: value 7 below the floor
            text += LoggerLine(date, hour, minute + 1, ++record, {values.v1, values.v2, 150});
          }
          break;
        case Layout::Hourly:
          text += HourlyPair(date, hour, minute, values, "0111");
          if (minute == 30) {
            text += HourlyPair(date, hour, minute + 1, values, "0000");
          }
          // The last sample of the hour publishes the file and empties the text for the next hour.
          // This relies on kCadenceMinutes reaching minute 55 exactly; a step of 10 would leave
          // the hourly files unwritten.
          if (minute == 55) {
            if (!WriteText(
                    fStorage.WeatherHourlyFile(date, hour, WeatherStationPrefix(fStation), fCentre),
                    text, error)) {
              return false;
            }
            fSummary.paths.push_back(
                fStorage.WeatherHourlyFile(date, hour, WeatherStationPrefix(fStation), fCentre));
            text.clear();
          }
          break;
        case Layout::Blank:
        case Layout::BlankYearless:
          text += BlankLine(date, layout == Layout::Blank, hour, minute, values, "0111");
          if (hour == 3 && minute == 0) {
            text += BlankLine(date, layout == Layout::Blank, hour, minute + 1, values, "0110");
          }
          break;
        }
      }
    }
    if (layout == Layout::Hourly) {
      return true;
    }
    const std::string path =
        fStorage.WeatherDailyFile(date, WeatherStationPrefix(fStation), fCentre);
    if (!WriteText(path, text, error)) {
      return false;
    }
    fSummary.paths.push_back(path);
    return true;
  }

private:
  int fStation;
  bool fCentre;
  const ZaDavud::StorageLayout& fStorage;
  WeatherWriteSummary& fSummary;
};

} // namespace

int WeatherSamplesInWindow(int /*station*/, const CalendarDay& day) {
  // Every station writes one sample every kCadenceMinutes of its two days.
  const unsigned int noon = date2gps(day.year, day.month, day.day, 12, 0, 0);
  int samples = 0;
  for (const CalendarDay& date : {day, NextDay(day)}) {
    for (int hour = 0; hour < 24; ++hour) {
      for (int minute = 0; minute < 60; minute += kCadenceMinutes) {
        const unsigned int gps = date2gps(date.year, date.month, date.day, hour, minute, 0);
        // Both bounds are open: 11:45 of the day and 12:15 of the next are left out. Samples from
        // 11:50 to 12:10 remain, 1460 / 5 + 1 = 293 on ordinary days. The extra records of
        // WriteDate are not counted.
        samples += gps > noon - 900 && gps < noon + 87300 ? 1 : 0;
      }
    }
  }
  return samples;
}

int WeatherStationsOfTheDay(const CalendarDay& day) {
  int stations = 0;
  for (int station = 0; station < kStations; ++station) {
    stations += WeatherSamplesInWindow(station, day) > 150 ? 1 : 0;
  }
  return stations;
}

bool WriteWeatherFiles(const DayCatalogue& catalogue, bool centreStorage,
                       WeatherWriteSummary& summary, std::string& error,
                       const ZaDavud::StorageLayout& layout) {
  summary = WeatherWriteSummary();
  const CalendarDay& day = catalogue.date;
  for (int station = 0; station < kStations; ++station) {
    summary.samplesInWindow[station] = WeatherSamplesInWindow(station, day);
    StationWriter writer(station, centreStorage, layout, summary);
    // The window around noon reaches into the next date, so both dates are needed. A failure stops
    // the run at once, while files already published stay on disk and in the summary.
    if (!writer.WriteDate(day, error) || !writer.WriteDate(NextDay(day), error)) {
      return false;
    }
  }
  return true;
}

} // namespace ZaDavud::Simulation
