// Air showers and laser shots of the day catalogue: reproducible, consistent with
// the station activity and the eyes' nights, one T3 counter per eye, and their truth
// file read back as written.
#include "Simulation/DayCatalogue.h"
#include "Simulation/GroundTruth.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace ZaDavud::Simulation;

namespace {

// Checks the showers, laser shots and eye trigger numbers drawn for one fixed day, then writes
// them to a truth file and reads them back. The tests that need the full catalogue share the one
// from DemoCatalogue. Ns joins a second and its nanoseconds into one number so that times can be
// ordered and subtracted, and SameShowers decides whether two catalogues hold the same events.
// Checks inside the loops are mostly fatal, so the first bad entry ends its test.
const CalendarDay kDemoDay{2004, 5, 2};

// The catalogue is built once, on first use, and handed out as const, so no test can change what a
// later one sees. A failed build is reported in whichever test calls this first.
const DayCatalogue& DemoCatalogue() {
  static const DayCatalogue catalogue = [] {
    DayCatalogue built;
    EXPECT_TRUE(BuildDayCatalogue(kDemoDay, 20040502, built));
    return built;
  }();
  return catalogue;
}

// The sum stays exact: GPS seconds of 2004 are near 7.7e8, so the result is near 7.7e17 and fits
// easily in 64 bits.
std::uint64_t Ns(std::uint32_t second, std::uint32_t nanosecond) {
  return static_cast<std::uint64_t>(second) * 1000000000ULL + nanosecond;
}

bool SameTrigger(const EyeTrigger& a, const EyeTrigger& b) {
  return std::tie(a.eye, a.t3, a.second, a.nanosecond) ==
         std::tie(b.eye, b.t3, b.second, b.nanosecond);
}

// Compares showers, their eye triggers and the triggers of the laser shots, in stored order;
// station activity, date and seed are left out. The sizes are compared before each loop because
// the index runs over both lists.
bool SameShowers(const DayCatalogue& a, const DayCatalogue& b) {
  if (a.showers.size() != b.showers.size() || a.laserShots.size() != b.laserShots.size()) {
    return false;
  }
  for (size_t i = 0; i < a.showers.size(); ++i) {
    const AirShower& x = a.showers[i];
    const AirShower& y = b.showers[i];
    if (x.second != y.second || x.nanosecond != y.nanosecond || x.stations != y.stations ||
        x.eyes.size() != y.eyes.size()) {
      return false;
    }
    for (size_t k = 0; k < x.eyes.size(); ++k) {
      if (!SameTrigger(x.eyes[k], y.eyes[k])) {
        return false;
      }
    }
  }
  for (size_t i = 0; i < a.laserShots.size(); ++i) {
    if (!SameTrigger(a.laserShots[i].trigger, b.laserShots[i].trigger)) {
      return false;
    }
  }
  return true;
}

} // namespace

TEST(AirShowers, SameSeedSameShowersOtherSeedOthers) {
  DayCatalogue again;
  DayCatalogue other;
  ASSERT_TRUE(BuildDayCatalogue(kDemoDay, 20040502, again));
  ASSERT_TRUE(BuildDayCatalogue(kDemoDay, 7, other));
  EXPECT_TRUE(SameShowers(DemoCatalogue(), again));
  EXPECT_FALSE(SameShowers(DemoCatalogue(), other));
}

// The previous time starts at 0, which the first shower passes easily because GPS times in
// nanoseconds are far larger than the spacing.
TEST(AirShowers, TimesAreOrderedSpacedAndAwayFromSecondEdgesAndLasers) {
  const DayCatalogue& catalogue = DemoCatalogue();
  ASSERT_GT(catalogue.showers.size(), 4000u);
  ASSERT_LT(catalogue.showers.size(), 7500u);
  std::uint64_t previous = 0;
  for (const AirShower& shower : catalogue.showers) {
    const std::uint64_t time = Ns(shower.second, shower.nanosecond);
    ASSERT_GE(shower.second, catalogue.windowBegin);
    // Stricter than lying inside the window: the second after the shower must also belong to it.
    ASSERT_LT(shower.second + 1, catalogue.windowEnd);
    ASSERT_GE(time, previous + kShowerSpacingNs);
    ASSERT_GE(shower.nanosecond, kShowerSpacingNs);
    ASSERT_LE(shower.nanosecond + kShowerSpacingNs, 1000000000u);
    // True when the shower lies less than one spacing from the laser's nanosecond, on either side;
    // exactly one spacing away is allowed. Adding on both sides avoids an unsigned subtraction
    // that could wrap. The rule holds in every second, whether a laser fires in it or not.
    ASSERT_FALSE(shower.nanosecond + kShowerSpacingNs > kLaserNanosecond &&
                 shower.nanosecond < kLaserNanosecond + kShowerSpacingNs);
    previous = time;
  }
}

TEST(AirShowers, StationsAreAliveAndEyesSeeOnlyAtNight) {
  const DayCatalogue& catalogue = DemoCatalogue();
  std::map<size_t, int> eyeCounts;
  int vorn = 0;
  int belowThreshold = 0;
  for (const AirShower& shower : catalogue.showers) {
    for (size_t i = 0; i < shower.stations.size(); ++i) {
      // Strictly ascending numbers also rule out a station listed twice.
      ASSERT_TRUE(i == 0 || shower.stations[i - 1] < shower.stations[i]);
      const StationActivity* station = catalogue.Station(shower.stations[i]);
      ASSERT_NE(station, nullptr);
      ASSERT_TRUE(station->IsAliveAt(shower.second));
    }
    ++eyeCounts[shower.eyes.size()];
    // Too few stations for the surface threshold is allowed only if at least one eye saw the
    // shower.
    if (shower.stations.size() < kSdThreshold) {
      ++belowThreshold;
      ASSERT_FALSE(shower.eyes.empty()) << "a shower nobody can record";
    }
    if (!shower.eyes.empty()) {
      ASSERT_TRUE(IsNight(shower.second));
    }
    for (size_t k = 0; k < shower.eyes.size(); ++k) {
      const EyeTrigger& eye = shower.eyes[k];
      ASSERT_TRUE(k == 0 || shower.eyes[k - 1].eye < eye.eye);
      ASSERT_GE(eye.eye, kFirstEye);
      ASSERT_LE(eye.eye, kLastEye);
      vorn += eye.eye == kLastEye;
      // The difference is unsigned, so a trigger earlier than its shower wraps to a huge value and
      // fails the upper limit below. Going through Ns keeps it right when the delay crosses into
      // the next second.
      const std::uint64_t delay =
          Ns(eye.second, eye.nanosecond) - Ns(shower.second, shower.nanosecond);
      ASSERT_GE(delay, 2000u);
      ASSERT_LE(delay, 60000u);
    }
  }
  // The map is keyed by the number of eyes per shower; a count that never occurred reads as 0 and
  // fails.
  EXPECT_GT(eyeCounts[1], 100);
  EXPECT_GT(eyeCounts[2], 20);
  EXPECT_GT(eyeCounts[3], 0);
  EXPECT_GT(vorn, 0);
  EXPECT_GT(belowThreshold, 0);
}

// Both limits are tested one second either side: 08:59:59 is night and 09:00:00 is not, 21:59:59
// is not and 22:00:00 is.
TEST(AirShowers, NightIsTenPmToNineAmUtc) {
  const std::uint32_t midnight = MidnightGps(kDemoDay);
  EXPECT_TRUE(IsNight(midnight));
  EXPECT_TRUE(IsNight(midnight + 9 * 3600 - 1));
  EXPECT_FALSE(IsNight(midnight + 9 * 3600));
  EXPECT_FALSE(IsNight(midnight + 22 * 3600 - 1));
  EXPECT_TRUE(IsNight(midnight + 22 * 3600));
}

TEST(LaserShots, EachEyeFiresEveryHundredSecondsAtItsPhaseAtNight) {
  const DayCatalogue& catalogue = DemoCatalogue();
  std::map<unsigned int, int> perEye;
  std::uint64_t previous = 0;
  for (const LaserShot& shot : catalogue.laserShots) {
    const EyeTrigger& trigger = shot.trigger;
    // The eye number sets the phase: eye 3 fires where the remainder is 30, so two eyes never
    // share a firing second.
    ASSERT_EQ(trigger.second % kLaserPeriod, 10 * trigger.eye);
    ASSERT_EQ(trigger.nanosecond, kLaserNanosecond);
    ASSERT_TRUE(IsNight(trigger.second));
    ASSERT_GT(Ns(trigger.second, trigger.nanosecond), previous);
    previous = Ns(trigger.second, trigger.nanosecond);
    ++perEye[trigger.eye];
  }
  // Two days hold 9 + 11 + 2 night hours: 792 firing times per eye, 2% missing.
  ASSERT_EQ(perEye.size(), 5u);
  for (const auto& [eye, shots] : perEye) {
    // With 2% missing about 776 shots are expected; the lower limit leaves room for random
    // variation.
    EXPECT_GT(shots, 740) << "eye " << eye;
    EXPECT_LE(shots, 792) << "eye " << eye;
  }
}

TEST(EyeTriggers, EachEyeCountsShowersAndLasersTogetherFromEachNight) {
  const DayCatalogue& catalogue = DemoCatalogue();
  std::map<unsigned int, std::vector<EyeTrigger>> byEye;
  for (const AirShower& shower : catalogue.showers) {
    for (const EyeTrigger& trigger : shower.eyes) {
      byEye[trigger.eye].push_back(trigger);
    }
  }
  for (const LaserShot& shot : catalogue.laserShots) {
    byEye[shot.trigger.eye].push_back(shot.trigger);
  }
  // Showers and laser shots were appended one list after the other, so they must be sorted by time
  // before their numbers can be checked as one sequence.
  for (auto& [eye, triggers] : byEye) {
    std::sort(triggers.begin(), triggers.end(), [](const EyeTrigger& a, const EyeTrigger& b) {
      return Ns(a.second, a.nanosecond) < Ns(b.second, b.nanosecond);
    });
    // The night the window opens in began at 22:00 the evening before: its count goes
    // on from the triggers of that evening, drawn with the previous calendar day.
    DayCatalogue evening;
    // Subtracting 1 from the day gives a valid date only while the demo day is not the first of a
    // month.
    ASSERT_TRUE(BuildCalendarDayActivity({kDemoDay.year, kDemoDay.month, kDemoDay.day - 1},
                                         catalogue.seed, 1, evening));
    unsigned int before = 0;
    for (const AirShower& shower : evening.showers) {
      for (const EyeTrigger& trigger : shower.eyes) {
        before += trigger.eye == eye && trigger.second >= evening.windowEnd - 2 * 3600;
      }
    }
    for (const LaserShot& shot : evening.laserShots) {
      before += shot.trigger.eye == eye && shot.trigger.second >= evening.windowEnd - 2 * 3600;
    }
    // With no trigger that evening, a continued count and a fresh one would both start at 1, and
    // the next check could not tell them apart.
    ASSERT_GT(before, 0u);
    ASSERT_EQ(triggers.front().t3, before + 1) << "eye " << eye;
    int restarts = 1;
    for (size_t i = 1; i < triggers.size(); ++i) {
      // Six hours separates the long daytime pause from the gaps within a night. The triggers are
      // sorted, so the unsigned difference cannot wrap.
      if (triggers[i].second - triggers[i - 1].second > 6 * 3600) {
        // First trigger of a night (the day between nights lasts 13 h).
        ASSERT_EQ(triggers[i].t3, 1u) << "eye " << eye << " trigger " << i;
        ++restarts;
      } else {
        // The number after 9999 is 0, whereas a new night starts at 1.
        ASSERT_EQ(triggers[i].t3, (triggers[i - 1].t3 + 1) % 10000) << "eye " << eye;
      }
    }
    // The count starts at 1 for the night already running when the window opens; the evenings of
    // its two days add the other two.
    EXPECT_EQ(restarts, 3) << "eye " << eye << ": the window meets three nights";
  }
}

TEST(ShowerTruth, RoundTripAndMalformedFiles) {
  ZaDavudTest::ScratchDirectory scratch;
  const DayCatalogue& catalogue = DemoCatalogue();
  std::string path;
  std::string error;
  ASSERT_TRUE(WriteShowerTruth(catalogue, scratch.Path(), path, error)) << error;
  EXPECT_EQ(path, ShowerTruthPath(scratch.Path(), kDemoDay));

  DayCatalogue read;
  // The reader compares the file's date with the one already set here, so it must be filled in
  // before the call.
  read.date = kDemoDay;
  ASSERT_TRUE(ReadShowerTruth(path, read, error)) << error;
  EXPECT_TRUE(SameShowers(catalogue, read));

  DayCatalogue otherDay;
  otherDay.date = CalendarDay{2004, 5, 3};
  EXPECT_FALSE(ReadShowerTruth(path, otherDay, error));

  const std::string bad = scratch.Path() + "/bad.txt";
  // The date line matches the requested day, so the refusal has to come from the second line,
  // which the error must name.
  ZaDavudTest::WriteTextFile(bad, "date 2004-05-02\nshower 1 2 1 5 1 9 1 1 2\n");
  DayCatalogue unread;
  unread.date = kDemoDay;
  EXPECT_FALSE(ReadShowerTruth(bad, unread, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(ReadShowerTruth(scratch.Path() + "/missing.txt", unread, error));
  // Neither the malformed nor the missing file may leave showers behind in the catalogue.
  EXPECT_TRUE(unread.showers.empty());
}
