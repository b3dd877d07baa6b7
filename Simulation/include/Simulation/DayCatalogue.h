// The catalogue of simulated activity of one production day: the single source from
// which every simulated detector file of the day is derived, and whose ground truth
// the products are scored against.
//
// A catalogue is a pure function of (year, month, day, seed, scale): the same
// arguments give the same catalogue on every machine (see Random.h).
//
// It covers the two calendar days that the day's T2 files cover, from 00:00:00 UTC
// of the given day to 00:00:00 UTC of the day after next (GPS seconds, half-open);
// the production day (noon to noon + 60 s) lies inside.
//
// The window is assembled from the activity of its two calendar days, each a pure
// function of that calendar day and the campaign's seed (BuildCalendarDayActivity):
// the catalogues of two consecutive production days hold the very same activity on
// the calendar day they share, so each file of a date is the same whichever days of
// a campaign are simulated, in whatever order.  The array (which station ids are
// listed) and each station's behaviour belong to the campaign: they depend on the
// seed alone.
//
// Parts of a calendar day's activity, generated in this order, each from its own
// random stream (Random.h), so that adding a part never changes the earlier ones:
//   - station activity: the array's stations and their alive periods;
//   - air showers: time, the stations and the eyes that see them (AirShowers.cxx);
//   - laser shots of the eyes (AirShowers.cxx).
// The eyes' T3 numbers are given last, over the assembled window; the night that
// runs into the window's first morning carries on the count of the evening before
// (from the previous calendar day's activity), so every night is numbered alike in
// every catalogue that holds it.  Each detector's writer reads the parts it needs.
#pragma once

#include "DateUtils/CalendarDay.h"
#include "Simulation/Random.h"

#include <array>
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

// The largest activity factor (DayCatalogue::scale) the simulation accepts: identifiers
// of a calendar day's events must stay within their day's block (SdRawWriter.h).
constexpr double kMaxScale = 64;

struct DayCatalogue {
  CalendarDay date;       // the production day
  std::uint64_t seed = 0; // the seed it was generated from
  // The activity factor: showers, laser shots and noise are this many times as
  // frequent as on an ordinary day; the array and its stations' activity unchanged.
  double scale = 1;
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
// date is not a real calendar date or the scale is not in (0, kMaxScale].
bool BuildDayCatalogue(const CalendarDay& date, std::uint64_t seed, DayCatalogue& catalogue,
                       double scale = 1);

// The activity of one calendar day [00:00:00, next 00:00:00) alone: a catalogue whose
// window is that day, its eye triggers not yet numbered.  False as above.
bool BuildCalendarDayActivity(const CalendarDay& day, std::uint64_t seed, double scale,
                              DayCatalogue& activity);

// The day's number in its year, from 1 (January 1st) to 366: the block of identifiers
// a calendar day's simulated events take.
std::uint32_t DayOfYear(const CalendarDay& day);

// The station ids of a campaign's array, increasing: a function of the seed alone.
std::vector<int> ArrayOfCampaign(std::uint64_t seed);

// The station-activity part alone (called by BuildCalendarDayActivity): fills
// catalogue.stations from the date, window and seed already set in `catalogue`.
void GenerateStationActivity(DayCatalogue& catalogue);

// The air showers (called by BuildCalendarDayActivity after the station activity, which
// they read): fills catalogue.showers, without eye T3 numbers yet.
void GenerateAirShowers(DayCatalogue& catalogue);
// The laser shots (called after the showers): fills catalogue.laserShots.
void GenerateLaserShots(DayCatalogue& catalogue);
// Gives every eye trigger of the catalogue its T3 number (see EyeTrigger).  The
// count of the night that holds the window's first second starts, for each eye,
// after `carried[eye]` triggers of that night met before the window (none when null).
void NumberEyeTriggers(DayCatalogue& catalogue,
                       const std::array<unsigned int, kLastEye + 1>* carried = nullptr);

// The seed of one part's random stream for a calendar day: the campaign's seed mixed
// with the day and the part's label (Random.h).
std::uint64_t DayStreamSeed(std::uint64_t seed, const CalendarDay& day, StreamLabel label);
// The same for the catalogue's own date.
std::uint64_t StreamSeed(const DayCatalogue& catalogue, StreamLabel label);
// The seed of a stream that belongs to the whole campaign (the array, the stations'
// behaviours): the seed mixed with the part's label alone.
std::uint64_t CampaignStreamSeed(std::uint64_t seed, StreamLabel label);

} // namespace ZaDavud::Simulation
