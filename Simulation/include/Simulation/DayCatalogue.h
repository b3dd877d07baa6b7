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
// Parts of the catalogue, generated in this order, each from its own random stream
// (Random.h), so that adding a part never changes the earlier ones:
//   - station activity: the array's stations and their alive periods;
//   - air showers: time, the stations and the eyes that see them (AirShowers.cxx);
//   - laser shots of the eyes (AirShowers.cxx);
//   - MD and radio activity: later.
// Each detector's writer reads the parts it needs.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "Simulation/Random.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZaDavud::Simulation {

// Station ids of the surface array: 0 .. kArraySize - 1.
constexpr int kArraySize = 2000;

// The chain's calendar day and its arithmetic.
using DateUtils::CalendarDay;
using DateUtils::FormatDay;
using DateUtils::MidnightGps;
using DateUtils::NextDay;
using DateUtils::ParseDay;
// True for a day the chain handles (DateUtils::IsSupportedDay).
inline bool IsValidDay(const CalendarDay& date) {
  return DateUtils::IsSupportedDay(date);
}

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

// The eyes, numbered as in SD trigger names, eye-event headers and FD trigger
// records (SdStore/EyeNumbers.h): Arvel 1, Bruxen 2, Cendra 3, Dolvent 4, Vorn 5.
constexpr unsigned int kFirstEye = 1;
constexpr unsigned int kLastEye = 5;

// The eyes take data at night only: from 22:00:00 to 09:00:00 UTC (half-open), the
// same hours every day and for every eye.
constexpr int kNightStartHour = 22;
constexpr int kNightEndHour = 9;
// True when GPS second `gps` lies in the eyes' night.
bool IsNight(std::uint32_t gps);

// An eye's trigger of a shower or laser shot.  `t3` is the eye's T3 number: each eye
// numbers its triggers (showers and laser shots together, in time order) 1, 2, 3 ...
// from the start of each night met in the catalogue's window, modulo 10000 (SD
// trigger names carry it in four digits, "FD Arvel (0042)"; the eye-event files
// carry the same number).
struct EyeTrigger {
  unsigned int eye = 0;         // kFirstEye ... kLastEye
  unsigned int t3 = 0;          // 0 ... 9999
  std::uint32_t second = 0;     // the eye's trigger time, GPS second
  std::uint32_t nanosecond = 0; // and nanosecond
};

// One air shower.  Its time is when the shower front reaches the ground (GPS second
// and nanosecond).  Showers lie more than kShowerSpacingNs apart, inside the window,
// and none starts within kShowerSpacingNs of the start or end of a GPS second nor of
// the eyes' laser firing time (kLaserNanosecond): so neither the copies of a shower
// nor its eye triggers ever cross a second, a production-day boundary or a laser shot.
struct AirShower {
  std::uint32_t second = 0;
  std::uint32_t nanosecond = 0;
  // Ids of the stations that see it, increasing; all alive at `second`.  Fewer than
  // kSdThreshold stations only for showers seen by an eye (too small for the array's
  // own trigger).
  std::vector<int> stations;
  // The eyes that see it, increasing eye number; only at night.
  std::vector<EyeTrigger> eyes;
};

// One laser shot recorded by an eye.  Each eye's laser fires at night every
// kLaserPeriod seconds, at the GPS seconds s with s % kLaserPeriod == 10 * eye, at
// kLaserNanosecond into the second; `shot.second`/`nanosecond` repeat the trigger's.
struct LaserShot {
  EyeTrigger trigger;
};

constexpr std::uint32_t kShowerSpacingNs = 5000000; // 5 ms
constexpr size_t kSdThreshold = 3;                  // stations for the array's own trigger
constexpr std::uint32_t kLaserPeriod = 100;         // seconds
constexpr std::uint32_t kLaserNanosecond = 250000000;

struct DayCatalogue {
  CalendarDay date;              // the production day
  std::uint64_t seed = 0;        // the seed it was generated from
  std::uint32_t windowBegin = 0; // 00:00:00 UTC of `date`, GPS
  std::uint32_t midnight = 0;    // 00:00:00 UTC of the next day: where the T2 files meet
  std::uint32_t windowEnd = 0;   // 00:00:00 UTC of the day after next

  // The array: the stations listed in the acquisition, in increasing id order.
  std::vector<StationActivity> stations;

  // The air showers of the window, in time order.
  std::vector<AirShower> showers;
  // The laser shots of the window, in time order (then eye).
  std::vector<LaserShot> laserShots;

  // Later parts of the catalogue go here (each with its generator in the
  // generation sequence of DayCatalogue.cxx and its writer beside T2Writer.h):
  //   std::vector<MdActivity> md;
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

// The air showers (called by BuildDayCatalogue after the station activity, which
// they read): fills catalogue.showers, without eye T3 numbers yet.
void GenerateAirShowers(DayCatalogue& catalogue);
// The laser shots (called after the showers): fills catalogue.laserShots, then
// numbers every eye trigger of showers and laser shots (NumberEyeTriggers).
void GenerateLaserShots(DayCatalogue& catalogue);
// Gives every eye trigger of the catalogue its T3 number (see EyeTrigger).
void NumberEyeTriggers(DayCatalogue& catalogue);

// The seed of one part's random stream: the catalogue's seed mixed with its date and
// the part's label (Random.h).
std::uint64_t StreamSeed(const DayCatalogue& catalogue, StreamLabel label);

} // namespace ZaDavud::Simulation
