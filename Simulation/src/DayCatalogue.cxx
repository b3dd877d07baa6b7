/*
 * Builds the simulated truth of one day from a date and a seed, and answers lookups in it.
 * BuildDayCatalogue sets the date, seed and time window first, then lets the generators fill
 * stations, showers and laser shots in that order. StreamSeed gives each part its own random seed,
 * derived from the same two inputs and a label.
 */
#include "Simulation/DayCatalogue.h"

#include "DateUtils/DateUtils.h"

#include <algorithm>
#include <cstdio>

namespace ZaDavud::Simulation {

const char* BehaviourName(StationBehaviour behaviour) {
  switch (behaviour) {
  case StationBehaviour::Steady:
    return "steady";
  case StationBehaviour::Flaky:
    return "flaky";
  case StationBehaviour::LateStart:
    return "late-start";
  case StationBehaviour::StopsForGood:
    return "stops-for-good";
  case StationBehaviour::NeverStarts:
    return "never-starts";
  }
  return "steady";
}

bool ParseBehaviour(std::string_view name, StationBehaviour& behaviour) {
  for (StationBehaviour b :
       {StationBehaviour::Steady, StationBehaviour::Flaky, StationBehaviour::LateStart,
        StationBehaviour::StopsForGood, StationBehaviour::NeverStarts}) {
    if (name == BehaviourName(b)) {
      behaviour = b;
      return true;
    }
  }
  return false;
}

// The early return needs the periods in time order: with [100, 200) and [300, 400), second 250
// fails at the second period, and second 200 is already dead.
bool StationActivity::IsAliveAt(std::uint32_t gps) const {
  for (const AlivePeriod& period : periods) {
    if (gps < period.start) {
      return false;
    }
    if (gps < period.end) {
      return true;
    }
  }
  return false;
}

std::uint64_t StationActivity::AliveSeconds() const {
  std::uint64_t total = 0;
  for (const AlivePeriod& period : periods) {
    total += period.Length();
  }
  return total;
}

// Binary search, so stations must stay sorted by id; the pointer refers into that vector, and an
// unknown id gives null.
const StationActivity* DayCatalogue::Station(int id) const {
  const auto it =
      std::lower_bound(stations.begin(), stations.end(), id,
                       [](const StationActivity& s, int value) { return s.id < value; });
  return it != stations.end() && it->id == id ? &*it : nullptr;
}

std::uint64_t StreamSeed(const DayCatalogue& catalogue, StreamLabel label) {
  // Packs the date into one number, 2015-03-07 becoming 20150307, so different days get different
  // keys.
  const std::uint64_t dateKey = static_cast<std::uint64_t>(catalogue.date.year) * 10000 +
                                static_cast<std::uint64_t>(catalogue.date.month) * 100 +
                                static_cast<std::uint64_t>(catalogue.date.day);
  return MixSeed(MixSeed(catalogue.seed, dateKey), static_cast<std::uint64_t>(label));
}

bool BuildDayCatalogue(const CalendarDay& date, std::uint64_t seed, DayCatalogue& catalogue) {
  if (!IsValidDay(date)) {
    return false;
  }
  DayCatalogue built;
  built.date = date;
  built.seed = seed;
  const CalendarDay next = NextDay(date);
  built.windowBegin = MidnightGps(date);
  built.midnight = MidnightGps(next);
  // The window spans two calendar days, with midnight between them.
  built.windowEnd = MidnightGps(NextDay(next));

  // The generation sequence.  Each part draws from its own stream; a later part may
  // read the earlier ones (showers will need the stations alive at their time).
  GenerateStationActivity(built);
  GenerateAirShowers(built);
  GenerateLaserShots(built);
  // Later: GenerateMdActivity(built); GenerateRadioNoise(built);

  catalogue = std::move(built);
  return true;
}

} // namespace ZaDavud::Simulation
