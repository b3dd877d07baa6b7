// The ground truth of a simulated day, written beside the detector files so that
// the products can be scored against it.
//
// Layout, under the directory given to `zadavud simulate --out DIR`:
//   DIR/truth/YYYY_MM_DD/stations.txt   station alive periods (below)
//   DIR/truth/YYYY_MM_DD/showers.txt    air showers and laser shots (below)
//   DIR/truth/YYYY_MM_DD/sd_raw.txt     the raw SD events (SdRawWriter.h)
//   (later parts of the catalogue add their own files to the same directory)
//
// stations.txt, a text file of lines; "#" starts a comment line:
//   date YYYY-MM-DD                the production day
//   seed N                         the catalogue's seed
//   window BEGIN MIDNIGHT END      GPS seconds of 00:00:00 UTC of the day, of the next
//                                  day and of the day after next
//   station ID BEHAVIOUR N S1 E1 ... SN EN
//                                  one line per station of the array, in id order:
//                                  its behaviour (steady, flaky, late-start,
//                                  stops-for-good, never-starts) and its N true alive
//                                  periods, half-open [S, E) GPS seconds, in time order,
//                                  cut to the window.  Ids without a line are not in
//                                  the array and are never alive.
//
// showers.txt, a text file of lines; "#" starts a comment line:
//   date YYYY-MM-DD                the production day
//   seed N                         the catalogue's seed
//   shower S NS K ID1 ... IDK M EYE1 T31 S1 NS1 ... EYEM T3M SM NSM
//                                  one line per air shower, in time order (the
//                                  shower's index is its line's rank among the
//                                  shower lines, from 0): ground time S (GPS second)
//                                  NS (nanosecond), its K stations, then its M eye
//                                  triggers: eye number, the eye's T3 number and the
//                                  eye's trigger time (GPS second, nanosecond)
//   laser EYE T3 S NS              one line per laser shot, in time order (index
//                                  likewise from 0): eye, T3 number, trigger time
#pragma once

#include "Simulation/DayCatalogue.h"

#include <string>

namespace ZaDavud::Simulation {

// DIR/truth/YYYY_MM_DD
std::string TruthDirectory(const std::string& outputDirectory, const CalendarDay& date);
// DIR/truth/YYYY_MM_DD/stations.txt
std::string StationTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// Writes the catalogue's station truth (creating directories); sets `path`.  False,
// with `error` set, when it cannot.
bool WriteStationTruth(const DayCatalogue& catalogue, const std::string& outputDirectory,
                       std::string& path, std::string& error);

// Reads a station truth file into the date, seed, window and stations of `catalogue`
// (other parts stay empty).  False, with `error` naming the file and line, when the
// file cannot be read or is malformed.
bool ReadStationTruth(const std::string& path, DayCatalogue& catalogue, std::string& error);

// Writes `text` as the truth file `path` (creating directories), under a temporary
// name renamed into place.  False, with `error` set, when it cannot.
bool WriteTruthFile(const std::string& path, const std::string& text, std::string& error);

// DIR/truth/YYYY_MM_DD/showers.txt
std::string ShowerTruthPath(const std::string& outputDirectory, const CalendarDay& date);

// Writes the catalogue's showers and laser shots (creating directories); sets
// `path`.  False, with `error` set, when it cannot.
bool WriteShowerTruth(const DayCatalogue& catalogue, const std::string& outputDirectory,
                      std::string& path, std::string& error);

// Reads a shower truth file into the showers and laser shots of `catalogue` (other
// parts untouched).  False, with `error` naming the file and line, when the file
// cannot be read, is malformed or is of another date than catalogue.date.
bool ReadShowerTruth(const std::string& path, DayCatalogue& catalogue, std::string& error);

} // namespace ZaDavud::Simulation
