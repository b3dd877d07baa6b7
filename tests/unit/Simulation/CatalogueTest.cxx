// The day catalogue: reproducible from its seed, and realistic station activity.
#include "Simulation/DayCatalogue.h"
#include "Simulation/Random.h"

#include "DateUtils/DateUtils.h"

#include <gtest/gtest.h>

#include <set>

using namespace ZaDavud::Simulation;

namespace {

// Checks the random stream, the calendar helpers and the station activity of the day catalogue,
// partly against fixed numbers and partly against rules and plausible ranges. Build wraps the
// catalogue builder for days that must succeed; tests of refused input call the builder directly.
// SameStations compares whole arrays, and Within cuts a catalogue to a time range so that two
// overlapping windows can be compared on the day they share. Many expected values depend on the
// exact sequence of random draws, so a change in the order or number of draws shows up here.
DayCatalogue Build(CalendarDay day, std::uint64_t seed) {
  DayCatalogue catalogue;
  EXPECT_TRUE(BuildDayCatalogue(day, seed, catalogue));
  return catalogue;
}

// Periods are compared as absolute GPS seconds, so catalogues of different days differ even when
// ids and behaviours agree. The order of the stations counts too.
bool SameStations(const DayCatalogue& a, const DayCatalogue& b) {
  if (a.stations.size() != b.stations.size()) {
    return false;
  }
  for (size_t i = 0; i < a.stations.size(); ++i) {
    if (a.stations[i].id != b.stations[i].id ||
        a.stations[i].behaviour != b.stations[i].behaviour ||
        a.stations[i].periods != b.stations[i].periods) {
      return false;
    }
  }
  return true;
}

} // namespace

TEST(RandomStream, UsesTheStandardEngineSequence) {
  // The C++ standard fixes this value: the 10000th output of a default mt19937_64.
  RandomStream random(5489);
  std::uint64_t value = 0;
  // 5489 is the default seed of the standard engine, so the value matches only if the stream
  // passes its seed on unchanged and each call of Bits takes exactly one output.
  for (int i = 0; i < 10000; ++i) {
    value = random.Bits();
  }
  EXPECT_EQ(value, 9981545732273789042ULL);
}

// The three draws share one stream, so their order matters: adding a draw, or changing how many
// outputs a helper takes, shifts the values after it. MixSeed does not use the stream.
TEST(RandomStream, HelpersAreFixedFunctionsOfTheSeed) {
  RandomStream random(7);
  EXPECT_DOUBLE_EQ(random.Uniform(), 0.75438530415285798);
  EXPECT_EQ(random.Below(1000), 250u);
  EXPECT_EQ(random.Between(-5, 5), 4);
  EXPECT_EQ(MixSeed(1, 2), 17911839290282890590ULL);
}

// Uniform excludes its upper end, while Between may return both of its limits.
TEST(RandomStream, HelpersStayInRange) {
  RandomStream random(1);
  for (int i = 0; i < 10000; ++i) {
    const double u = random.Uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    const auto k = random.Between(3, 9);
    ASSERT_GE(k, 3);
    ASSERT_LE(k, 9);
    const double l = random.LogUniform(2.0, 50.0);
    ASSERT_GE(l, 2.0);
    ASSERT_LE(l, 50.0);
    ASSERT_GE(random.Exponential(10.0), 0.0);
  }
}

TEST(Calendar, DatesAndWindow) {
  CalendarDay day;
  ASSERT_TRUE(ParseDay("2004-06-02", day));
  EXPECT_EQ(FormatDay(day), "2004-06-02");
  EXPECT_FALSE(ParseDay("2004-02-30", day));
  // Month and day need two digits, so a date that is otherwise valid is refused.
  EXPECT_FALSE(ParseDay("2004-6-2", day));
  EXPECT_EQ(FormatDay(day), "2004-06-02"); // untouched
  EXPECT_EQ(FormatDay(NextDay({2004, 2, 28})), "2004-02-29");
  // 2100 is divisible by 4 but is no leap year, since a century must be divisible by 400.
  EXPECT_EQ(FormatDay(NextDay({2100, 2, 28})), "2100-03-01");
  EXPECT_EQ(FormatDay(NextDay({2004, 12, 31})), "2005-01-01");

  DayCatalogue catalogue = Build({2004, 6, 2}, 1);
  // The window covers two calendar days, and the midnight field is the boundary between them, not
  // the start of the first day.
  EXPECT_EQ(catalogue.windowBegin, date2gps(2004, 6, 2, 0, 0, 0));
  EXPECT_EQ(catalogue.midnight, date2gps(2004, 6, 3, 0, 0, 0));
  EXPECT_EQ(catalogue.windowEnd, date2gps(2004, 6, 4, 0, 0, 0));
  // The production day lies inside the window.
  EXPECT_LT(catalogue.windowBegin, date2gps(2004, 6, 2, 12, 0, 0));
  EXPECT_GT(catalogue.windowEnd, date2gps(2004, 6, 3, 12, 1, 0));

  // A day with a leap second at its end has 86401 seconds.
  catalogue = Build({2005, 12, 31}, 1);
  EXPECT_EQ(catalogue.midnight - catalogue.windowBegin, 86401u);
  // The builder reports an impossible date through its return value instead of correcting it.
  EXPECT_FALSE(BuildDayCatalogue({2004, 13, 1}, 1, catalogue));
  EXPECT_FALSE(BuildDayCatalogue({1980, 1, 6}, 1, catalogue)); // starts at GPS second 0
  EXPECT_TRUE(BuildDayCatalogue({1980, 1, 7}, 1, catalogue));
  // One day after the GPS epoch, with no leap second in between, gives exactly 86400.
  EXPECT_EQ(catalogue.windowBegin, 86400u);
}

TEST(DayCatalogue, SameSeedSameCatalogue) {
  const DayCatalogue a = Build({2004, 6, 2}, 20040602);
  const DayCatalogue b = Build({2004, 6, 2}, 20040602);
  EXPECT_TRUE(SameStations(a, b));
  // Seed and day are changed one at a time, to show that each of them alone alters the activity.
  EXPECT_FALSE(SameStations(a, Build({2004, 6, 2}, 20040603)));
  EXPECT_FALSE(SameStations(a, Build({2004, 6, 3}, 20040602)));
}

// If the way activity is drawn is changed on purpose, these numbers have to be taken anew;
// otherwise a mismatch means that catalogues can no longer be reproduced.
TEST(DayCatalogue, FingerprintOfTheDemoDay) {
  // Guards reproducibility across machines and library versions.
  const DayCatalogue c = Build({2004, 6, 2}, 20040602);
  size_t periods = 0;
  for (const StationActivity& station : c.stations) {
    periods += station.periods.size();
  }
  EXPECT_EQ(c.stations.size(), 1612u);
  EXPECT_EQ(periods, 23525u);
  ASSERT_FALSE(c.stations.empty());
  EXPECT_EQ(c.stations.front().id, 0);
  ASSERT_EQ(c.stations.front().periods.size(), 1u);
  // The two ends are 172800 seconds apart, the whole two-day window, so station 0 is alive without
  // a break.
  EXPECT_EQ(c.stations.front().periods[0], (AlivePeriod{770169613, 770342413}));
  EXPECT_EQ(c.stations.back().id, 1998);
}

TEST(DayCatalogue, PeriodsAreOrderedDisjointAndInsideTheWindow) {
  // The days include a leap day and one that ends with a leap second, where the window's length or
  // date arithmetic is special.
  for (const CalendarDay day :
       {CalendarDay{2004, 6, 2}, CalendarDay{2004, 2, 29}, CalendarDay{2005, 12, 31},
        CalendarDay{1995, 1, 1}, CalendarDay{2030, 7, 15}}) {
    const DayCatalogue c = Build(day, 99);
    // Starts below 0 so that station 0 passes the strictly ascending check.
    int previousId = -1;
    for (const StationActivity& station : c.stations) {
      ASSERT_GT(station.id, previousId);
      ASSERT_LT(station.id, kArraySize);
      previousId = station.id;
      // Here 0 means that no period came before. It cannot be a real end, because the window never
      // begins at GPS second 0 and periods end after they start.
      std::uint32_t previousEnd = 0;
      for (const AlivePeriod& period : station.periods) {
        ASSERT_LT(period.start, period.end) << "station " << station.id;
        ASSERT_GE(period.start, c.windowBegin);
        ASSERT_LE(period.end, c.windowEnd);
        if (previousEnd != 0) {
          // Periods that merely touch are not allowed either; they would have to be a single
          // period.
          ASSERT_GT(period.start, previousEnd) << "gap of at least one second";
        }
        previousEnd = period.end;
      }
      if (station.behaviour == StationBehaviour::NeverStarts) {
        EXPECT_TRUE(station.periods.empty());
      }
    }
  }
}

TEST(DayCatalogue, RealisticBehaviour) {
  const DayCatalogue c = Build({2004, 6, 2}, 20040602);
  EXPECT_GE(c.stations.size(), 1580u);
  EXPECT_LE(c.stations.size(), 1620u);

  // Indexed by the numeric value of the behaviour, so it has to grow if the enumeration gets
  // values above 4.
  int behaviours[5] = {};
  int acrossMidnight = 0;
  int aliveAtStart = 0;
  int manyDropouts = 0;
  bool shortGap = false;  // seconds
  bool longGap = false;   // hours
  int stoppedForGood = 0; // last period ends well before the window's end
  int cameUpLate = 0;
  for (const StationActivity& s : c.stations) {
    ++behaviours[static_cast<int>(s.behaviour)];
    // Counts stations alive in both the last second before midnight and the first one after it, so
    // that periods crossing the day boundary are known to occur.
    acrossMidnight += s.IsAliveAt(c.midnight - 1) && s.IsAliveAt(c.midnight);
    aliveAtStart += s.IsAliveAt(c.windowBegin);
    // Fifty periods mean at least 49 interruptions inside the window.
    manyDropouts += s.periods.size() >= 50;
    for (size_t i = 1; i < s.periods.size(); ++i) {
      const std::uint32_t gap = s.periods[i].start - s.periods[i - 1].end;
      shortGap = shortGap || gap <= 10;
      longGap = longGap || gap >= 3600;
    }
    // The hour of margin leaves out stations whose last period reaches the window's end or nearly
    // so, since their stop would not be visible.
    if (s.behaviour == StationBehaviour::StopsForGood && !s.periods.empty() &&
        s.periods.back().end + 3600 < c.windowEnd) {
      ++stoppedForGood;
    }
    if (s.behaviour == StationBehaviour::LateStart) {
      ASSERT_FALSE(s.periods.empty());
      // A late starter may already be alive when the window opens; only one whose first period
      // begins later is counted.
      cameUpLate += s.periods.front().start > c.windowBegin;
    }
  }
  // The limits are wide on purpose: they describe a plausible array, while the exact numbers are
  // held by the fingerprint test.
  EXPECT_GE(behaviours[static_cast<int>(StationBehaviour::NeverStarts)], 2);
  EXPECT_LE(behaviours[static_cast<int>(StationBehaviour::NeverStarts)], 30);
  EXPECT_GE(cameUpLate, 10);
  EXPECT_GE(stoppedForGood, 5);
  EXPECT_GE(manyDropouts, 50);
  EXPECT_GT(acrossMidnight, 1300);
  EXPECT_GT(aliveAtStart, 1300);
  EXPECT_TRUE(shortGap);
  EXPECT_TRUE(longGap);
}

TEST(DayCatalogue, StationLookup) {
  const DayCatalogue c = Build({2004, 6, 2}, 5);
  std::set<int> ids;
  for (const StationActivity& s : c.stations) {
    ids.insert(s.id);
  }
  // Every possible id is tried, so the lookup must return null for gaps in the numbering as well
  // as find the stations that exist.
  for (int id = 0; id < kArraySize; ++id) {
    const StationActivity* station = c.Station(id);
    ASSERT_EQ(station != nullptr, ids.count(id) == 1);
    if (station) {
      EXPECT_EQ(station->id, id);
    }
  }
  // Ids just outside either end of the array must give null too.
  EXPECT_EQ(c.Station(-1), nullptr);
  EXPECT_EQ(c.Station(kArraySize), nullptr);
}

namespace {

// The part of a catalogue inside [begin, end): periods cut to it, showers and laser
// shots (with their eye T3 numbers) that start in it.
DayCatalogue Within(const DayCatalogue& c, std::uint32_t begin, std::uint32_t end) {
  DayCatalogue part;
  for (const StationActivity& station : c.stations) {
    StationActivity cut{station.id, station.behaviour, {}};
    for (const AlivePeriod& period : station.periods) {
      const std::uint32_t from = std::max(period.start, begin);
      const std::uint32_t to = std::min(period.end, end);
      // Drops periods without overlap. Cutting [100, 200) to [150, 300) keeps [150, 200), while
      // cutting it to [200, 300) gives 200 for both ends and keeps nothing.
      if (from < to) {
        cut.periods.push_back({from, to});
      }
    }
    // Added even when no period is left, so that a comparison still covers the id and behaviour of
    // every station.
    part.stations.push_back(cut);
  }
  for (const AirShower& shower : c.showers) {
    if (shower.second >= begin && shower.second < end) {
      part.showers.push_back(shower);
    }
  }
  for (const LaserShot& shot : c.laserShots) {
    if (shot.trigger.second >= begin && shot.trigger.second < end) {
      part.laserShots.push_back(shot);
    }
  }
  return part;
}

bool SameTriggers(const std::vector<EyeTrigger>& a, const std::vector<EyeTrigger>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].eye != b[i].eye || a[i].t3 != b[i].t3 || a[i].second != b[i].second ||
        a[i].nanosecond != b[i].nanosecond) {
      return false;
    }
  }
  return true;
}

} // namespace

TEST(DayCatalogue, NeighbouringDaysHoldTheSameActivityOnTheDayTheyShare) {
  struct Case {
    CalendarDay day;
    std::uint64_t seed;
  };
  // A month's end, a year's end, a day that ends with a leap second.
  for (const Case& c :
       {Case{{2011, 2, 28}, 5}, Case{{2004, 12, 31}, 20040602}, Case{{2005, 12, 31}, 3}}) {
    SCOPED_TRACE(FormatDay(c.day));
    const DayCatalogue first = Build(c.day, c.seed);
    const DayCatalogue second = Build(NextDay(c.day), c.seed);
    ASSERT_EQ(first.midnight, second.windowBegin);
    // The second day of the first window is the first day of the second, so both cuts span the
    // same seconds and must agree, trigger numbers included.
    const DayCatalogue a = Within(first, first.midnight, first.windowEnd);
    const DayCatalogue b = Within(second, second.windowBegin, second.midnight);
    EXPECT_TRUE(SameStations(a, b));
    ASSERT_EQ(a.showers.size(), b.showers.size());
    // Without this, two empty lists would count as agreement.
    ASSERT_FALSE(a.showers.empty());
    for (size_t i = 0; i < a.showers.size(); ++i) {
      ASSERT_EQ(a.showers[i].second, b.showers[i].second) << i;
      ASSERT_EQ(a.showers[i].nanosecond, b.showers[i].nanosecond) << i;
      ASSERT_EQ(a.showers[i].stations, b.showers[i].stations) << i;
      ASSERT_TRUE(SameTriggers(a.showers[i].eyes, b.showers[i].eyes)) << i;
    }
    ASSERT_EQ(a.laserShots.size(), b.laserShots.size());
    for (size_t i = 0; i < a.laserShots.size(); ++i) {
      // Each trigger is wrapped in a list of one to reuse the comparison written for the eyes of a
      // shower.
      ASSERT_TRUE(SameTriggers({a.laserShots[i].trigger}, {b.laserShots[i].trigger})) << i;
    }
  }
}

// Only ids and behaviours are compared across the two dates, because the periods belong to
// different times. The other seed is tried on the same date, so that a difference there comes from
// the seed.
TEST(DayCatalogue, TheArrayBelongsToTheCampaign) {
  const DayCatalogue a = Build({2004, 6, 2}, 11);
  const DayCatalogue b = Build({2009, 1, 17}, 11);
  const DayCatalogue other = Build({2004, 6, 2}, 12);
  ASSERT_EQ(a.stations.size(), b.stations.size());
  for (size_t i = 0; i < a.stations.size(); ++i) {
    EXPECT_EQ(a.stations[i].id, b.stations[i].id);
    EXPECT_EQ(a.stations[i].behaviour, b.stations[i].behaviour);
  }
  EXPECT_FALSE(SameStations(a, other));
}

TEST(DayCatalogue, ScaleMultipliesTheActivityNotTheArray) {
  const DayCatalogue plain = Build({2004, 6, 2}, 20040602);
  for (double scale : {0.5, 2.0, 4.0}) {
    SCOPED_TRACE(scale);
    DayCatalogue scaled;
    ASSERT_TRUE(BuildDayCatalogue({2004, 6, 2}, 20040602, scaled, scale));
    // Station activity must be identical at every scale, so scaling may not disturb the draws that
    // decide the periods.
    EXPECT_TRUE(SameStations(plain, scaled));
    const double showers = static_cast<double>(scaled.showers.size()) / plain.showers.size();
    const double shots = static_cast<double>(scaled.laserShots.size()) / plain.laserShots.size();
    // The tolerance grows with the scale: a factor of 4 accepts ratios from 3.6 to 4.4.
    EXPECT_NEAR(showers, scale, 0.1 * scale);
    EXPECT_NEAR(shots, scale, 0.1 * scale);
  }
  DayCatalogue refused;
  // Zero, negative and too large scales are refused; 64 is still accepted and 65 is not.
  EXPECT_FALSE(BuildDayCatalogue({2004, 6, 2}, 1, refused, 0));
  EXPECT_FALSE(BuildDayCatalogue({2004, 6, 2}, 1, refused, -1));
  EXPECT_FALSE(BuildDayCatalogue({2004, 6, 2}, 1, refused, 65));
  EXPECT_TRUE(BuildDayCatalogue({2004, 6, 2}, 1, refused, 64));
}

TEST(DayCatalogue, DayOfYearCountsFromTheFirstOfJanuary) {
  EXPECT_EQ(DayOfYear({2004, 1, 1}), 1u);
  // 31 days of January, 29 of February and 1 make 61; the following year has one day less.
  EXPECT_EQ(DayOfYear({2004, 3, 1}), 61u); // a leap year
  EXPECT_EQ(DayOfYear({2005, 3, 1}), 60u);
  EXPECT_EQ(DayOfYear({2004, 12, 31}), 366u);
  EXPECT_EQ(DayOfYear({1900 + 200, 12, 31}), 365u); // 2100 is no leap year
}
