// The catalogue of simulated activity of one production day: the single source from
// which every simulated detector file of the day is derived, and whose ground truth
// the products are scored against.
//
// A catalogue is a pure function of (year, month, day, seed): the same arguments give
// the same catalogue on every machine (see Random.h).
//
// It covers the two calendar days that the day's T2 files cover, from 00:00:00 UTC
// of the given day to 00:00:00 UTC of the day after next (GPS seconds, half-open);
// the production day (noon to noon + 60 s) lies inside.
//
// Parts of the catalogue:
//   - station activity: the array's stations and their alive periods (now);
//   - air showers (time, the eyes and the stations that see them), laser shots and
//     radio noise: later.  Each is generated from its own random stream (Random.h),
//     after the station activity, and may read it (a shower is seen by stations
//     alive at its time); each detector's writer reads the parts it needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZaDavud::Simulation {

// Station ids of the surface array: 0 .. kArraySize - 1.
constexpr int kArraySize = 2000;

struct CalendarDay {
  int year = 0;
  int month = 0; // 1-12
  int day = 0;   // day of month
  friend bool operator==(const CalendarDay& a, const CalendarDay& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  }
};

// True for a real Gregorian date from 1980-01-07 (the day after the GPS
// epoch) to 2105-12-31.
bool IsValidDay(const CalendarDay& date);
// The next calendar day (Gregorian calendar).
CalendarDay NextDay(const CalendarDay& date);
// "YYYY-MM-DD"; ParseDay is false (output untouched) for anything else.
std::string FormatDay(const CalendarDay& date);
bool ParseDay(std::string_view text, CalendarDay& date);
// GPS second of 00:00:00 UTC of the day.
std::uint32_t MidnightGps(const CalendarDay& date);

// A half-open alive period [start, end) in GPS seconds.
struct AlivePeriod {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t Length() const { return end > start ? end - start : 0; }
  friend bool operator==(const AlivePeriod& a, const AlivePeriod& b) {
    return a.start == b.start && a.end == b.end;
  }
};

// How a station behaves over the two days (one per station of the array).
enum class StationBehaviour {
  Steady,       // long alive stretches, occasional gaps of seconds to hours, restarts
  Flaky,        // many short dropouts
  LateStart,    // dead at the start, comes up during the two days, then steady
  StopsForGood, // steady, then stops and never comes back
  NeverStarts,  // listed in the array, never alive
};
const char* BehaviourName(StationBehaviour behaviour); // "steady", "flaky", ...
bool ParseBehaviour(std::string_view name, StationBehaviour& behaviour);

// One station of the array.  Periods are in time order, disjoint, separated by gaps
// of at least one second, non-empty, and inside the catalogue's window; a period
// that reaches the window's end is cut there (the station may well go on).
struct StationActivity {
  int id = 0;
  StationBehaviour behaviour = StationBehaviour::Steady;
  std::vector<AlivePeriod> periods;

  bool IsAliveAt(std::uint32_t gps) const;
  std::uint64_t AliveSeconds() const;
};

struct DayCatalogue {
  CalendarDay date;              // the production day
  std::uint64_t seed = 0;        // the seed it was generated from
  std::uint32_t windowBegin = 0; // 00:00:00 UTC of `date`, GPS
  std::uint32_t midnight = 0;    // 00:00:00 UTC of the next day: where the T2 files meet
  std::uint32_t windowEnd = 0;   // 00:00:00 UTC of the day after next

  // The array: the stations listed in the acquisition, in increasing id order.
  std::vector<StationActivity> stations;

  // Later parts of the catalogue go here (each with its generator in the
  // generation sequence of DayCatalogue.cxx and its writer beside T2Writer.h):
  //   std::vector<AirShower> showers;   // time, eyes and stations that see it
  //   std::vector<LaserShot> laserShots;
  //   std::vector<RadioNoise> radioNoise;

  // The station with that id, or nullptr when it is not in the array.
  const StationActivity* Station(int id) const;
};

// Builds the catalogue of a production day.  False (catalogue untouched) when the
// date is not a real calendar date.
bool BuildDayCatalogue(const CalendarDay& date, std::uint64_t seed, DayCatalogue& catalogue);

// The station-activity part alone (called by BuildDayCatalogue): fills
// catalogue.stations from the date, window and seed already set in `catalogue`.
void GenerateStationActivity(DayCatalogue& catalogue);

} // namespace ZaDavud::Simulation
