// Station activity of the catalogue: which stations belong to the array and when
// each one is alive.
//
// Model (all times whole GPS seconds, over one calendar day, the unit the catalogue
// of a production day is assembled from):
//   - the array lists 1580-1620 of the ids 0-1999, chosen at random from the
//     campaign's seed alone: every day of a campaign has the same array;
//   - each listed station has a behaviour and a rhythm for the whole campaign (also
//     from the seed alone): 0.5% never start, 2.5% come up late in the day, 1.5% stop
//     for good at some time of the day, 6% are flaky (many short dropouts), the rest
//     are steady;
//   - within a day a station alternates alive stretches (exponential lengths, a mean
//     of its own) and gaps: seconds (a restart), minutes to an hour, or hours;
//   - 97% of the running stations are alive at the day's start.
// Each station draws from its own stream (seeded by its id and the day), so the
// stations do not depend on each other, nor a day on another.
#include "Simulation/DayCatalogue.h"
#include "Simulation/Random.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ZaDavud::Simulation {

namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;

std::uint32_t Seconds(double value) {
  const double rounded = std::floor(value + 0.5);
  if (rounded < 1) {
    return 1;
  }
  return rounded > 4e9 ? 4000000000u : static_cast<std::uint32_t>(rounded);
}

StationBehaviour DrawBehaviour(RandomStream& random) {
  const double u = random.Uniform();
  if (u < 0.005) {
    return StationBehaviour::NeverStarts;
  }
  if (u < 0.030) {
    return StationBehaviour::LateStart;
  }
  if (u < 0.045) {
    return StationBehaviour::StopsForGood;
  }
  if (u < 0.105) {
    return StationBehaviour::Flaky;
  }
  return StationBehaviour::Steady;
}

// Alive-stretch and gap lengths of one station.
struct StationRhythm {
  double meanAlive = 12 * kHour;
  bool flaky = false;

  std::uint32_t AliveLength(RandomStream& random) const {
    return Seconds(random.Exponential(meanAlive));
  }
  std::uint32_t GapLength(RandomStream& random) const {
    const double u = random.Uniform();
    if (flaky) {
      return u < 0.8 ? static_cast<std::uint32_t>(random.Between(1, 60))
                     : Seconds(random.LogUniform(kMinute, 20 * kMinute));
    }
    if (u < 0.55) {
      return static_cast<std::uint32_t>(random.Between(1, 120)); // a restart
    }
    if (u < 0.90) {
      return Seconds(random.LogUniform(2 * kMinute, kHour));
    }
    return Seconds(random.LogUniform(kHour, 6 * kHour));
  }
};

// Alternates alive stretches and gaps over [from, to).
void Renew(RandomStream& random, const StationRhythm& rhythm, bool aliveAtStart, std::uint32_t from,
           std::uint32_t to, std::vector<AlivePeriod>& periods) {
  std::uint64_t t = from;
  bool alive = aliveAtStart;
  while (t < to) {
    if (alive) {
      const std::uint64_t end = std::min<std::uint64_t>(t + rhythm.AliveLength(random), to);
      periods.push_back({static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(end)});
      t = end;
    } else {
      t += rhythm.GapLength(random);
    }
    alive = !alive;
  }
}

StationActivity GenerateStation(const DayCatalogue& catalogue, int id, std::uint64_t characterSeed,
                                std::uint64_t daySeed) {
  RandomStream character(MixSeed(characterSeed, static_cast<std::uint64_t>(id)));
  StationActivity station;
  station.id = id;
  station.behaviour = DrawBehaviour(character);

  StationRhythm rhythm;
  if (station.behaviour == StationBehaviour::Flaky) {
    rhythm.flaky = true;
    rhythm.meanAlive = character.LogUniform(5 * kMinute, 40 * kMinute);
  } else {
    rhythm.meanAlive = character.LogUniform(6 * kHour, 48 * kHour);
  }

  RandomStream random(MixSeed(daySeed, static_cast<std::uint64_t>(id)));

  const std::uint32_t begin = catalogue.windowBegin;
  const std::uint32_t end = catalogue.windowEnd;
  const std::uint32_t span = end - begin;
  switch (station.behaviour) {
  case StationBehaviour::NeverStarts:
    break;
  case StationBehaviour::LateStart: {
    const std::uint32_t start =
        begin + static_cast<std::uint32_t>(random.Between(
                    static_cast<std::int64_t>(kHour), static_cast<std::int64_t>(span - 2 * kHour)));
    Renew(random, rhythm, true, start, end, station.periods);
    break;
  }
  case StationBehaviour::StopsForGood: {
    const std::uint32_t stop =
        begin + static_cast<std::uint32_t>(random.Between(static_cast<std::int64_t>(kHour),
                                                          static_cast<std::int64_t>(span - kHour)));
    Renew(random, rhythm, random.Chance(0.97), begin, stop, station.periods);
    break;
  }
  case StationBehaviour::Steady:
  case StationBehaviour::Flaky:
    Renew(random, rhythm, random.Chance(0.97), begin, end, station.periods);
    break;
  }
  return station;
}

} // namespace

std::vector<int> ArrayOfCampaign(std::uint64_t seed) {
  RandomStream selection(CampaignStreamSeed(seed, StreamLabel::ArraySelection));
  const size_t listed = static_cast<size_t>(selection.Between(1580, 1620));
  std::vector<int> ids(kArraySize);
  std::iota(ids.begin(), ids.end(), 0);
  selection.PartialShuffle(ids, listed);
  ids.resize(listed);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void GenerateStationActivity(DayCatalogue& catalogue) {
  const std::vector<int> ids = ArrayOfCampaign(catalogue.seed);
  const std::uint64_t characterSeed =
      CampaignStreamSeed(catalogue.seed, StreamLabel::StationCharacter);
  const std::uint64_t activitySeed = StreamSeed(catalogue, StreamLabel::StationActivity);
  catalogue.stations.clear();
  catalogue.stations.reserve(ids.size());
  for (int id : ids) {
    catalogue.stations.push_back(GenerateStation(catalogue, id, characterSeed, activitySeed));
  }
}

} // namespace ZaDavud::Simulation
