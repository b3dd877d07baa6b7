// Air showers and laser shots of the catalogue, and the eyes' T3 numbering.
//
// Showers model (over one calendar day's window):
//   - times: a Poisson stream, one shower every kMeanShowerInterval seconds on
//     average (divided by the catalogue's scale), with at least kShowerSpacingNs between showers; a
//     time that falls within kShowerSpacingNs of a second's start or end, or of the laser firing
//     time, is moved forward past that zone;
//   - eyes, at night only: 15% of the showers are seen by eyes, by one to four of
//     the four fluorescence sites (70%, 22%, 6%, 2%), Vorn joining 8% of them and
//     seeing 5% of them alone; each eye triggers 2-60 us after the ground time;
//   - stations: 3 to 41 stations alive at the shower's second (log-uniform size);
//     a quarter of the showers seen by eyes are below the array's own threshold
//     and have 0-2 stations.
// Laser shots: each eye's laser fires at night every kLaserPeriod seconds at its own
// phase (see LaserShot); 2% of the shots are missing (the laser did not fire).  A
// scale F > 1 fires each eye's laser also in the F - 1 seconds after its phase (a
// fractional part as a chance, at most kLaserPeriod / 10 seconds in all).
#include "Simulation/DayCatalogue.h"

#include "DateUtils/DateUtils.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace ZaDavud::Simulation {

namespace {

constexpr double kMeanShowerInterval = 30; // seconds
constexpr std::uint64_t kSecondNs = 1000000000;
constexpr double kEyeFraction = 0.15;
constexpr double kVornJoins = 0.08;
constexpr double kVornAlone = 0.05;
constexpr double kBelowThreshold = 0.25;
constexpr double kMissedLaserShot = 0.02;
constexpr unsigned int kT3Modulus = 10000;

// Moves a nanosecond within the second out of the zones no shower starts in.
std::uint64_t OutOfForbiddenZones(std::uint64_t nanosecond) {
  if (nanosecond < kShowerSpacingNs) {
    nanosecond = kShowerSpacingNs;
  }
  if (nanosecond + kShowerSpacingNs > kLaserNanosecond &&
      nanosecond < kLaserNanosecond + kShowerSpacingNs) {
    nanosecond = kLaserNanosecond + kShowerSpacingNs;
  }
  if (nanosecond + kShowerSpacingNs > kSecondNs) {
    nanosecond = kSecondNs + kShowerSpacingNs; // into the next second
  }
  return nanosecond;
}

std::vector<unsigned int> DrawEyes(RandomStream& random) {
  std::vector<unsigned int> eyes;
  if (random.Chance(kVornAlone)) {
    eyes.push_back(kLastEye);
    return eyes;
  }
  const double u = random.Uniform();
  const size_t count = u < 0.70 ? 1 : u < 0.92 ? 2 : u < 0.98 ? 3 : 4;
  std::vector<unsigned int> sites = {1, 2, 3, 4};
  random.PartialShuffle(sites, count);
  eyes.assign(sites.begin(), sites.begin() + static_cast<long>(count));
  if (random.Chance(kVornJoins)) {
    eyes.push_back(kLastEye);
  }
  std::sort(eyes.begin(), eyes.end());
  return eyes;
}

std::vector<int> AliveStations(const DayCatalogue& catalogue, std::uint32_t second) {
  std::vector<int> alive;
  for (const StationActivity& station : catalogue.stations) {
    if (station.IsAliveAt(second)) {
      alive.push_back(station.id);
    }
  }
  return alive;
}

std::vector<int> DrawStations(const DayCatalogue& catalogue, std::uint32_t second,
                              bool belowThreshold, RandomStream& random) {
  const size_t wanted = belowThreshold
                            ? static_cast<size_t>(random.Below(kSdThreshold))
                            : kSdThreshold + static_cast<size_t>(random.LogUniform(1, 40)) - 1;
  std::vector<int> alive = AliveStations(catalogue, second);
  const size_t count = std::min(wanted, alive.size());
  random.PartialShuffle(alive, count);
  alive.resize(count);
  std::sort(alive.begin(), alive.end());
  return alive;
}

EyeTrigger EyeTriggerAt(unsigned int eye, std::uint64_t gpsNs) {
  EyeTrigger trigger;
  trigger.eye = eye;
  trigger.second = static_cast<std::uint32_t>(gpsNs / kSecondNs);
  trigger.nanosecond = static_cast<std::uint32_t>(gpsNs % kSecondNs);
  return trigger;
}

// Key of the night a GPS second belongs to: nights run 22:00-09:00 UTC, so shifting
// by two hours puts a whole night inside one UTC day.
long long NightKey(std::uint32_t gps) {
  const long long utc = FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps);
  return (utc + (24 - kNightStartHour) * 3600LL) / 86400;
}

} // namespace

bool IsNight(std::uint32_t gps) {
  const long long utc = FdUtil::TimeConvert::GetUnixTimeFromGPSTime(gps);
  const long long hour = (utc % 86400) / 3600;
  return hour >= kNightStartHour || hour < kNightEndHour;
}

void GenerateAirShowers(DayCatalogue& catalogue) {
  RandomStream random(StreamSeed(catalogue, StreamLabel::AirShowers));
  catalogue.showers.clear();
  const std::uint64_t end = static_cast<std::uint64_t>(catalogue.windowEnd) * kSecondNs;
  std::uint64_t time = static_cast<std::uint64_t>(catalogue.windowBegin) * kSecondNs;
  while (true) {
    time += kShowerSpacingNs + static_cast<std::uint64_t>(
                                   random.Exponential(kMeanShowerInterval / catalogue.scale) * 1e9);
    time = time / kSecondNs * kSecondNs + OutOfForbiddenZones(time % kSecondNs);
    if (time + kSecondNs >= end) {
      break;
    }
    AirShower shower;
    shower.second = static_cast<std::uint32_t>(time / kSecondNs);
    shower.nanosecond = static_cast<std::uint32_t>(time % kSecondNs);
    bool belowThreshold = false;
    if (IsNight(shower.second) && random.Chance(kEyeFraction)) {
      for (unsigned int eye : DrawEyes(random)) {
        shower.eyes.push_back(
            EyeTriggerAt(eye, time + static_cast<std::uint64_t>(random.Between(2000, 60000))));
      }
      belowThreshold = random.Chance(kBelowThreshold);
    }
    shower.stations = DrawStations(catalogue, shower.second, belowThreshold, random);
    catalogue.showers.push_back(std::move(shower));
  }
}

void GenerateLaserShots(DayCatalogue& catalogue) {
  RandomStream random(StreamSeed(catalogue, StreamLabel::LaserShots));
  catalogue.laserShots.clear();
  const double perPeriod = std::min(catalogue.scale, kLaserPeriod / 10.0);
  const auto wholeShots = static_cast<std::uint32_t>(perPeriod);
  const double extraShot = perPeriod - wholeShots;
  for (std::uint32_t second = catalogue.windowBegin; second < catalogue.windowEnd; ++second) {
    const unsigned int eye = second % kLaserPeriod / 10;
    const std::uint32_t slot = second % 10;
    if (eye < kFirstEye || eye > kLastEye || !IsNight(second) || slot > wholeShots ||
        (slot == wholeShots && !(extraShot > 0 && random.Chance(extraShot))) ||
        random.Chance(kMissedLaserShot)) {
      continue;
    }
    LaserShot shot;
    shot.trigger =
        EyeTriggerAt(eye, static_cast<std::uint64_t>(second) * kSecondNs + kLaserNanosecond);
    catalogue.laserShots.push_back(shot);
  }
}

void NumberEyeTriggers(DayCatalogue& catalogue,
                       const std::array<unsigned int, kLastEye + 1>* carried) {
  const long long firstNight = NightKey(catalogue.windowBegin);
  std::array<std::vector<EyeTrigger*>, kLastEye + 1> byEye;
  for (AirShower& shower : catalogue.showers) {
    for (EyeTrigger& trigger : shower.eyes) {
      byEye[trigger.eye].push_back(&trigger);
    }
  }
  for (LaserShot& shot : catalogue.laserShots) {
    byEye[shot.trigger.eye].push_back(&shot.trigger);
  }
  for (unsigned int eye = 0; eye <= kLastEye; ++eye) {
    std::vector<EyeTrigger*>& triggers = byEye[eye];
    std::sort(triggers.begin(), triggers.end(), [](const EyeTrigger* a, const EyeTrigger* b) {
      return std::tie(a->second, a->nanosecond) < std::tie(b->second, b->nanosecond);
    });
    unsigned int count = 0;
    long long night = -1;
    for (EyeTrigger* trigger : triggers) {
      const long long key = NightKey(trigger->second);
      if (key != night) {
        night = key;
        count =
            carried && key == firstNight && IsNight(catalogue.windowBegin) ? (*carried)[eye] : 0;
      }
      trigger->t3 = ++count % kT3Modulus;
    }
  }
}

} // namespace ZaDavud::Simulation
