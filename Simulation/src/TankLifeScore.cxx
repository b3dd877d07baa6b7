/*
 * Scores a tank-life product against the simulated truth, station by station. Both sides are
 * reduced to sorted, disjoint half-open periods inside maps keyed by station id, so they can be
 * compared with plain equality. The truth side repeats the cuts expected of the product: the split
 * at midnight, the production window and, for one variant, the shortening.
 */
#include "Simulation/TankLifeScore.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavud/T2Tank.h"

#include <algorithm>
#include <map>

namespace ZaDavud::Simulation {

namespace {

// The window is 60 seconds longer than the 86400 seconds of a day, and its last second is
// exclusive.
constexpr std::uint32_t kProductLength = 86460;
constexpr std::uint32_t kShortening = 120;

// Sorts and joins overlapping or adjacent periods; drops empty ones.
std::vector<AlivePeriod> Normalise(std::vector<AlivePeriod> periods) {
  periods.erase(std::remove_if(periods.begin(), periods.end(),
                               [](const AlivePeriod& p) { return p.end <= p.start; }),
                periods.end());
  std::sort(periods.begin(), periods.end(),
            [](const AlivePeriod& a, const AlivePeriod& b) { return a.start < b.start; });
  std::vector<AlivePeriod> joined;
  for (const AlivePeriod& period : periods) {
    // Sorting by start makes a look at the last joined period enough. [10, 20) and [20, 30) become
    // [10, 30); the maximum keeps [10, 50) whole when [20, 30) lies inside it.
    if (!joined.empty() && period.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, period.end);
    } else {
      joined.push_back(period);
    }
  }
  return joined;
}

} // namespace

std::uint32_t ProductionDayFirst(const CalendarDay& date) {
  return date2gps(date.year, date.month, date.day, 12, 0, 0);
}

std::uint32_t ProductionDayLast(const CalendarDay& date) {
  return ProductionDayFirst(date) + kProductLength;
}

std::vector<AlivePeriod> ExpectedTankLifePeriods(const DayCatalogue& truth,
                                                 const StationActivity& station,
                                                 TankLifeVariant variant) {
  const std::uint32_t first = ProductionDayFirst(truth.date);
  const std::uint32_t last = first + kProductLength;
  std::vector<AlivePeriod> expected;
  for (const AlivePeriod& period : station.periods) {
    // The pieces the T2 files give: split where the two files meet.
    AlivePeriod pieces[2] = {period, {0, 0}};
    // Strict comparisons leave a period that merely touches midnight in one piece. The unused
    // second piece {0, 0} is dropped by the start < end test below.
    if (period.start < truth.midnight && truth.midnight < period.end) {
      pieces[0].end = truth.midnight;
      pieces[1] = {truth.midnight, period.end};
    }
    for (const AlivePeriod& piece : pieces) {
      AlivePeriod kept{std::max(piece.start, first), std::min(piece.end, last)};
      if (variant == TankLifeVariant::Shortened120) {
        // Each piece loses its last 120 seconds after the cut to the window, so a period across
        // midnight M gets a gap [M - 120, M), and a piece of 120 seconds or less vanishes. The
        // test stops the unsigned end from wrapping below zero. Without shortening, Normalise
        // joins the two pieces again.
        kept.end = kept.end >= kShortening ? kept.end - kShortening : 0;
      }
      if (kept.start < kept.end) {
        expected.push_back(kept);
      }
    }
  }
  return Normalise(std::move(expected));
}

std::vector<AlivePeriod> AliveSecondsOf(const T2Tank& record) {
  std::vector<AlivePeriod> periods;
  // Takes the smallest of the stated size and both array lengths, so a negative or too large fSize
  // cannot cause a read past either array.
  const size_t n = std::min({static_cast<size_t>(std::max(record.fSize, 0)), record.fTimeIn.size(),
                             record.fTimeOut.size()});
  for (size_t i = 0; i < n; ++i) {
    // Offsets from fTime0, 32-bit wrap-around as in T2Tank.
    periods.push_back({record.fTime0 + static_cast<std::uint32_t>(record.fTimeIn[i]),
                       record.fTime0 + static_cast<std::uint32_t>(record.fTimeOut[i])});
  }
  return Normalise(std::move(periods));
}

TankLifeScore ScoreTankLife(const std::vector<T2Tank>& records, const DayCatalogue& truth,
                            TankLifeVariant variant) {
  std::map<int, std::vector<AlivePeriod>> product;
  for (const T2Tank& record : records) {
    std::vector<AlivePeriod> alive = AliveSecondsOf(record);
    // Records without alive seconds make no entry, so such a station counts as missing from the
    // product.
    if (!alive.empty()) {
      auto& periods = product[record.fId];
      periods.insert(periods.end(), alive.begin(), alive.end());
      // Several records of one station are merged, so the way the product divides them does not
      // affect the score.
      periods = Normalise(std::move(periods));
    }
  }
  std::map<int, std::vector<AlivePeriod>> expected;
  for (const StationActivity& station : truth.stations) {
    std::vector<AlivePeriod> periods = ExpectedTankLifePeriods(truth, station, variant);
    if (!periods.empty()) {
      expected[station.id] = std::move(periods);
    }
  }

  TankLifeScore score;
  score.truthAlive = static_cast<int>(expected.size());
  for (const auto& [id, periods] : expected) {
    const auto it = product.find(id);
    if (it == product.end()) {
      ++score.missed;
      // Equality is exact: one second of difference in any period moves a station from found to
      // wrong.
      score.missedStations.push_back(id);
    } else if (it->second == periods) {
      ++score.found;
    } else {
      ++score.wrong;
      score.wrongStations.push_back(id);
    }
  }
  // Stations alive in the product but not expected also count as wrong, so wrong can exceed what
  // truthAlive leaves. With 1 and 2 expected and 2 and 3 produced, 1 is missed, 2 is compared and
  // 3 is wrong.
  for (const auto& [id, periods] : product) {
    if (expected.find(id) == expected.end()) {
      ++score.wrong;
      score.wrongStations.push_back(id);
    }
  }
  // The two loops each append in id order, so the combined list needs sorting; missedStations
  // comes from one loop and is already ordered.
  std::sort(score.wrongStations.begin(), score.wrongStations.end());
  return score;
}

bool ScoreTankLifeFile(const std::string& path, const DayCatalogue& truth, TankLifeVariant variant,
                       TankLifeScore& score, std::string& error) {
  std::vector<T2Tank> records;
  // A failed read returns before the score is assigned, leaving the caller's value untouched.
  if (!ReadTankLifeFile(path, records)) {
    error = "cannot read the tank-life file " + path;
    return false;
  }
  score = ScoreTankLife(records, truth, variant);
  return true;
}

} // namespace ZaDavud::Simulation
