// The weather stations' files of a simulated day: for each of the six stations, its
// files of the catalogue's day and of the next day, one sample every 5 minutes, in
// the station's format for the date (daily blank-separated, with or without a year
// column; hourly "warv" pairs of lines; comma-separated logger files with four
// header lines), at the paths SdExtraData reads (ZaDavud/SdExtraData.h).
//
// Every file also holds one record that the reader must refuse (a bad status in the
// blank and hourly formats, a value 7 below the floor in the logger format), so that
// the filters are exercised; it is not counted as a sample.
#pragma once

#include "Simulation/DayCatalogue.h"
#include "Storage/StorageLayout.h"

#include <string>
#include <vector>

namespace ZaDavud::Simulation {

struct WeatherWriteSummary {
  std::vector<std::string> paths; // files written
  // Per station: samples written whose time lies in the day's window (11:45 of the
  // day to 12:15 of the next day, both excluded): what the reader should store.
  int samplesInWindow[6] = {};
};

// The samples of a station's files whose time lies in the window of the production
// day `day` (11:45 of the day to 12:15 of the next, both excluded): what the reader
// should store of that station.
int WeatherSamplesInWindow(int station, const CalendarDay& day);
// The weather truth of the day: the stations the reader should take the day of (more
// than 150 samples in the window).
int WeatherStationsOfTheDay(const CalendarDay& day);

// Writes the files (directories created, earlier files replaced, each written under a
// temporary name and renamed into place).  False, with `error` set, on a write failure.
bool WriteWeatherFiles(
    const DayCatalogue& catalogue, bool centreStorage, WeatherWriteSummary& summary,
    std::string& error,
    const ZaDavud::StorageLayout& layout = ZaDavud::StorageLayout::FromEnvironment());

} // namespace ZaDavud::Simulation
