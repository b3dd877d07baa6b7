#include "Simulation/DayCatalogue.h"

#include "DateUtils/DateUtils.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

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

bool StationActivity::IsAliveAt(std::uint32_t gps) const {
  // Periods are in time order and disjoint: the last one starting at or before `gps`.
  const auto after =
      std::upper_bound(periods.begin(), periods.end(), gps,
                       [](std::uint32_t value, const AlivePeriod& p) { return value < p.start; });
  return after != periods.begin() && gps < std::prev(after)->end;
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

std::uint32_t DayOfYear(const CalendarDay& day) {
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = (day.year % 4 == 0 && day.year % 100 != 0) || day.year % 400 == 0;
  const int month = day.month >= 1 && day.month <= 12 ? day.month : 1;
  return static_cast<std::uint32_t>(kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0) + day.day);
}

std::uint64_t DayStreamSeed(std::uint64_t seed, const CalendarDay& day, StreamLabel label) {
  const std::uint64_t dateKey = static_cast<std::uint64_t>(day.year) * 10000 +
                                static_cast<std::uint64_t>(day.month) * 100 +
                                static_cast<std::uint64_t>(day.day);
  return MixSeed(MixSeed(seed, dateKey), static_cast<std::uint64_t>(label));
}

std::uint64_t StreamSeed(const DayCatalogue& catalogue, StreamLabel label) {
  return DayStreamSeed(catalogue.seed, catalogue.date, label);
}

std::uint64_t CampaignStreamSeed(std::uint64_t seed, StreamLabel label) {
  // Date key 0: no calendar day has it.
  return MixSeed(MixSeed(seed, 0), static_cast<std::uint64_t>(label));
}

namespace {

bool ValidScale(double scale) {
  return scale > 0 && scale <= kMaxScale;
}

// Appends a later calendar day's stations (the same array, in the same order) to the
// assembled ones, joining a period that ends where the next one starts.
void AppendStations(std::vector<StationActivity>& stations, std::vector<StationActivity>&& later) {
  if (stations.empty()) {
    stations = std::move(later);
    return;
  }
  for (size_t i = 0; i < stations.size() && i < later.size(); ++i) {
    std::vector<AlivePeriod>& periods = stations[i].periods;
    for (const AlivePeriod& period : later[i].periods) {
      if (!periods.empty() && periods.back().end == period.start) {
        periods.back().end = period.end;
      } else {
        periods.push_back(period);
      }
    }
  }
}

// Per eye, the triggers of `evening` (a calendar day's activity, unnumbered) that
// belong to the night running on past its end.
std::array<unsigned int, kLastEye + 1> EveningTriggers(const DayCatalogue& evening) {
  std::array<unsigned int, kLastEye + 1> count{};
  const std::uint32_t lastSecond = evening.windowEnd - 1;
  if (!IsNight(lastSecond)) {
    return count;
  }
  const std::uint32_t nightStart = evening.windowEnd - (24 - kNightStartHour) * 3600;
  for (const AirShower& shower : evening.showers) {
    for (const EyeTrigger& trigger : shower.eyes) {
      count[trigger.eye] += trigger.second >= nightStart;
    }
  }
  for (const LaserShot& shot : evening.laserShots) {
    count[shot.trigger.eye] += shot.trigger.second >= nightStart;
  }
  return count;
}

DayCatalogue CalendarDayActivity(const CalendarDay& day, std::uint64_t seed, double scale) {
  DayCatalogue built;
  built.date = day;
  built.seed = seed;
  built.scale = scale;
  built.windowBegin = MidnightGps(day);
  built.midnight = built.windowEnd = MidnightGps(NextDay(day));
  // The generation sequence.  Each part draws from its own stream; a later part may
  // read the earlier ones (showers need the stations alive at their time).
  GenerateStationActivity(built);
  GenerateAirShowers(built);
  GenerateLaserShots(built);
  return built;
}

} // namespace

bool BuildCalendarDayActivity(const CalendarDay& day, std::uint64_t seed, double scale,
                              DayCatalogue& activity) {
  if (!IsValidDay(day) || !ValidScale(scale)) {
    return false;
  }
  activity = CalendarDayActivity(day, seed, scale);
  return true;
}

bool BuildDayCatalogue(const CalendarDay& date, std::uint64_t seed, DayCatalogue& catalogue,
                       double scale) {
  if (!IsValidDay(date) || !ValidScale(scale)) {
    return false;
  }
  // The last supported day's next day still fits in GPS seconds, and the day before
  // the first one starts at the GPS epoch.
  DayCatalogue first = CalendarDayActivity(date, seed, scale);
  DayCatalogue second = CalendarDayActivity(NextDay(date), seed, scale);
  DayCatalogue built;
  built.date = date;
  built.seed = seed;
  built.scale = scale;
  built.windowBegin = first.windowBegin;
  built.midnight = second.windowBegin;
  built.windowEnd = second.windowEnd;
  AppendStations(built.stations, std::move(first.stations));
  AppendStations(built.stations, std::move(second.stations));
  built.showers = std::move(first.showers);
  built.showers.insert(built.showers.end(), std::make_move_iterator(second.showers.begin()),
                       std::make_move_iterator(second.showers.end()));
  built.laserShots = std::move(first.laserShots);
  built.laserShots.insert(built.laserShots.end(), second.laserShots.begin(),
                          second.laserShots.end());

  // The night running into the window's first morning began the evening before.
  const std::array<unsigned int, kLastEye + 1> carried =
      EveningTriggers(CalendarDayActivity(DateUtils::AddDays(date, -1), seed, scale));
  NumberEyeTriggers(built, &carried);
  catalogue = std::move(built);
  return true;
}

} // namespace ZaDavud::Simulation
