// The hybrid build with its fast search gives exactly what the plain scans
// give: the same hybrid records, the same fHybridIndex and fMatched fields and
// the same printed lines, on many random lists (fixed seed) built to hit both
// rules and their edges: ties, equal times, eye-trigger lists, 400 us, 500 us
// and 2 s distances, times around the rule switch, and unsorted lists.
#include "ZaDavud/detail/HybridSearch.h"
#include "ZaDavud/ZaDavud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef HYBRID_EQUIVALENCE_LARGE
#define EQUIVALENCE_SUITE HybridSearchEquivalenceLarge
// The two builds trade list length against number of lists: lists of up to 3000 SD records and
// 6000 FD triggers over 400 scenarios here, up to 40 and 80 over 3000 scenarios otherwise. The
// suite name differs too, so that results of the two builds can be told apart.
constexpr int kScenarios = 400;
constexpr int kMaxSd = 3000;
#else
#define EQUIVALENCE_SUITE HybridSearchEquivalence
constexpr int kScenarios = 3000;
constexpr int kMaxSd = 40;
#endif

using ZaDavud::detail::HybridSearch;

// A rule's window in nanoseconds, and its edge widened by the time index's margin.
constexpr std::int64_t Nanos(double micros) {
  // The cast drops a fraction of a microsecond before the multiplication, so a limit has to be a
  // whole number of microseconds to come out exactly: 400.0 gives 400000 ns.
  return static_cast<std::int64_t>(micros) * 1000;
}
constexpr std::int64_t kRecovered = Nanos(ZaDavud::detail::kLaterRuleRecoveredLimitUs);
constexpr std::int64_t kEarly = Nanos(ZaDavud::detail::kEarlyRuleLimitUs);
constexpr std::int64_t kDirect = Nanos(ZaDavud::detail::kLaterRuleDirectLimitUs);
constexpr std::int64_t kWidening = ZaDavud::detail::kSearchWideningNanos;

// Offsets of an FD trigger from an SD record, in nanoseconds, at the rules' edges
// and at the edges of the index's widened windows.
constexpr std::int64_t kEdgeOffsets[] = {0,
                                         1,
                                         -1,
                                         300000,
                                         -300000,
                                         kRecovered - 1000,
                                         kRecovered - 1,
                                         kRecovered,
                                         -kRecovered,
                                         kRecovered + 1,
                                         kRecovered + kWidening,
                                         -kRecovered - kWidening - 1,
                                         kEarly - 1,
                                         kEarly,
                                         -kEarly,
                                         kEarly + 1,
                                         kEarly + kWidening,
                                         1500000000,
                                         kDirect - 1000,
                                         kDirect - 1,
                                         kDirect,
                                         -kDirect,
                                         kDirect + 1,
                                         kDirect + kWidening + 1,
                                         123456789};

// RandomSd picks from this list with Below(7), so a name added or removed here needs that number
// changed as well.
const char* const kNames[] = {"Hybrid", "Stereo", "FD Bruxen (0017)", "Laser", "Merged", "", "T3"};

// All random draws come from one engine, and each scenario depends on the draws before it. Adding,
// dropping or reordering a draw therefore changes the later scenarios, and a failing one is
// reached again only by running from the same seed through the same calls.
class Generator {
public:
  explicit Generator(std::uint32_t seed) : fRandom(seed) {}

  // Gives 0 to n - 1. n has to be positive, since 0 would be a division by zero; callers picking
  // from a list check that it is not empty first.
  int Below(int n) { return static_cast<int>(fRandom() % static_cast<std::uint32_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }

  // A scenario near the rule switch (both rules) or within one rule's range.
  void Fill(std::vector<SdmT3>& sd, std::vector<FdT3>& fd, std::vector<HdT3>& hd) {
    const std::uint32_t starts[] = {767404800u, 767404811u, 700000000u, 800000000u};
    const std::uint32_t start = starts[Below(4)];
    // One scenario in three is squeezed into one or two seconds, which crowds many records into a
    // single search window; the others spread over 1 to 30 seconds.
    const int span = 1 + Below(OneIn(3) ? 2 : 30); // seconds
    // Both counts start at 0, so empty SD and FD lists are among the scenarios.
    const int nSd = Below(kMaxSd + 1);
    const int nFd = Below(2 * kMaxSd + 1);
    for (int k = 0; k < nSd; ++k) {
      sd.push_back(RandomSd(start, span));
    }
    // Sorting comes before the triggers are drawn, and the lists are disturbed only after that, so
    // FdNear can still pick its neighbour from the complete SD list.
    SortByTime(sd);
    for (int i = 0; i < nFd; ++i) {
      // The emptiness test comes first because Below(nSd) cannot be called with nSd = 0. With SD
      // records present, about three triggers in four are placed at an edge distance from one of
      // them.
      fd.push_back(sd.empty() || OneIn(4) ? RandomFd(start, span) : FdNear(sd[Below(nSd)]));
    }
    // The order of equal triggers does not matter here, as both builds are later given copies of
    // this same list.
    std::sort(fd.begin(), fd.end());
    if (OneIn(8)) {
      std::shuffle(sd.begin(), sd.end(), fRandom);
    } else if (OneIn(8) && sd.size() > 2) {
      // A milder disorder than the full shuffle: at most two records are out of place. The two
      // draws may name the same record or two of equal time, and then the list stays sorted.
      std::swap(sd[Below(nSd)], sd[Below(nSd)]);
    }
    if (OneIn(8)) {
      std::shuffle(fd.begin(), fd.end(), fRandom);
    }
    // The output list starts with zero to two default records, so both builds also have to agree
    // on what they do with a list that is not empty.
    hd.resize(static_cast<std::size_t>(Below(3)));
  }

private:
  // Mixes four kinds of times: a coarse grid of 0 to 400 us, the whole second evenly, the last
  // microsecond of a second, and steps of 50 ms.
  std::uint32_t Micro() {
    switch (Below(4)) {
    case 0:
      return static_cast<std::uint32_t>(Below(5)) * 100u; // many equal times
    case 1:
      return static_cast<std::uint32_t>(Below(1000000));
    case 2:
      // One time in fifty the field holds a full second or more, up to 3999999. Such a record lies
      // later than its fSecond says, so ordering by seconds first and by total time can disagree.
      return OneIn(50) ? 1000000u + static_cast<std::uint32_t>(Below(3000000)) : 999999u;
    default:
      return static_cast<std::uint32_t>(Below(20)) * 50000u;
    }
  }

  SdmT3 RandomSd(std::uint32_t start, int span) {
    SdmT3 sd;
    sd.fSecond = start + static_cast<std::uint32_t>(Below(span));
    sd.fMicroSecond = Micro();
    sd.fTriggerName = kNames[Below(7)];
    // Half of the records list no eye. The others list one to three, drawn from five eyes and four
    // T3 numbers, so that chance agreement with a trigger is frequent and the same eye can appear
    // twice.
    const int eyes = OneIn(2) ? 0 : 1 + Below(3);
    for (int m = 0; m < eyes; ++m) {
      sd.fEyes.push_back(1 + static_cast<std::uint32_t>(Below(5)));
      sd.fEyeT3Ids.push_back(static_cast<std::uint32_t>(Below(4)));
    }
    return sd;
  }

  FdT3 RandomFd(std::uint32_t start, int span) {
    FdT3 fd;
    fd.fSec = start + static_cast<std::uint32_t>(Below(span));
    // The coarse half uses the same 100 us grid as Micro, which makes exact distances likely: a
    // record at 0 us and a trigger at 400000 ns are exactly 400 us apart.
    fd.fNano = OneIn(2) ? static_cast<std::uint32_t>(Below(1000000000))
                        : static_cast<std::uint32_t>(Below(5)) * 100000u;
    Label(fd);
    return fd;
  }

  // A trigger at one of the edge distances from `sd`, often of an eye it lists.
  FdT3 FdNear(const SdmT3& sd) {
    std::int64_t offset = kEdgeOffsets[Below(static_cast<int>(std::size(kEdgeOffsets)))];
    // Turning the sign in a third of the cases puts the offsets listed with one sign on the other
    // side of the record too.
    if (OneIn(3)) {
      offset = -offset;
    }
    // Signed 64-bit nanoseconds leave room for GPS times (800000000 s is 8e17 ns) and for negative
    // offsets.
    const std::int64_t nanos =
        static_cast<std::int64_t>(sd.fSecond) * 1000000000 + sd.fMicroSecond * 1000ll + offset;
    FdT3 fd;
    // Splitting the sum again carries across second boundaries: an offset of -1 ns from a record
    // at 0 us gives the previous second and 999999999 ns.
    fd.fSec = static_cast<std::uint32_t>(nanos / 1000000000);
    fd.fNano = static_cast<std::uint32_t>(nanos % 1000000000);
    Label(fd);
    // Eye and T3 number are taken from the same position m, because the two vectors are parallel
    // and only such a pair is really listed by the record. This overwrites what Label drew; the
    // remaining triggers keep a random label at the same edge distance.
    if (!sd.fEyes.empty() && !OneIn(3)) {
      const int m = Below(static_cast<int>(sd.fEyes.size()));
      fd.fEye = sd.fEyes[static_cast<std::size_t>(m)];
      fd.fT3 = sd.fEyeT3Ids[static_cast<std::size_t>(m)];
    }
    return fd;
  }

  // Eyes and T3 numbers use the same ranges as in RandomSd. Types run from -1 to 3.
  void Label(FdT3& fd) {
    fd.fEye = 1 + static_cast<std::uint32_t>(Below(5));
    fd.fT3 = static_cast<std::uint32_t>(Below(4));
    fd.fEvt = static_cast<std::uint32_t>(Below(100000));
    fd.fType = Below(5) - 1;
  }

  // Compares total time in microseconds, so a microsecond field above 999999 counts in full. The
  // ull factors keep the product in 64 bits. Equal times stay in the order they were drawn.
  static void SortByTime(std::vector<SdmT3>& sd) {
    std::stable_sort(sd.begin(), sd.end(), [](const SdmT3& a, const SdmT3& b) {
      const std::uint64_t ta = a.fSecond * 1000000ull + a.fMicroSecond;
      const std::uint64_t tb = b.fSecond * 1000000ull + b.fMicroSecond;
      return ta < tb;
    });
  }

  std::mt19937 fRandom;
};

// The state a build leaves behind.
struct Outcome {
  int size = 0;
  std::vector<HdT3> hd;
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::string printed;
};

// The lists are taken by value because the build writes into them; the caller can then start the
// other search from the same untouched input.
Outcome Build(std::vector<SdmT3> sd, std::vector<FdT3> fd, std::vector<HdT3> hd,
              HybridSearch search) {
  Outcome outcome;
  std::ostringstream printed;
  // Sends what the build prints to std::cout into a string. The old buffer has to be put back
  // before the local stream is destroyed, or std::cout would keep pointing at it.
  std::streambuf* const saved = std::cout.rdbuf(printed.rdbuf());
  outcome.size = ZaDavud::detail::BuildHybridList(sd, fd, hd, true, search);
  std::cout.rdbuf(saved);
  outcome.printed = printed.str();
  outcome.hd = std::move(hd);
  outcome.sd = std::move(sd);
  outcome.fd = std::move(fd);
  return outcome;
}

// Empty when both builds agree; otherwise what differs first.
std::string FirstDifference(const Outcome& scan, const Outcome& fast) {
  // Sizes are compared first because the loop below uses positions of the scan's list to index the
  // fast one.
  if (scan.size != fast.size || scan.hd.size() != fast.hd.size()) {
    return "hybrid list sizes";
  }
  for (std::size_t h = 0; h < scan.hd.size(); ++h) {
    const HdT3& a = scan.hd[h];
    const HdT3& b = fast.hd[h];
    // Time differences are compared exactly, without a tolerance, so the fast build has to arrive
    // at the same values and not merely close ones.
    if (a.fSdIndex != b.fSdIndex || a.fFdIndices != b.fFdIndices || a.fTimeDiffs != b.fTimeDiffs) {
      return "hybrid record " + std::to_string(h);
    }
  }
  for (std::size_t k = 0; k < scan.sd.size(); ++k) {
    if (scan.sd[k].fHybridIndex != fast.sd[k].fHybridIndex ||
        scan.sd[k].fMatched != fast.sd[k].fMatched) {
      return "SD record " + std::to_string(k);
    }
  }
  for (std::size_t i = 0; i < scan.fd.size(); ++i) {
    if (scan.fd[i].fHybridIndex != fast.fd[i].fHybridIndex) {
      return "FD trigger " + std::to_string(i);
    }
  }
  // The text comes last, so that a differing record is named before a mere difference in the
  // output.
  return scan.printed == fast.printed ? "" : "printed lines";
}

} // namespace

TEST(EQUIVALENCE_SUITE, FastBuildEqualsPlainScans) {
  Generator generator(20040501);
  int matched = 0;
  // These counts are taken from the scan's outcome alone, which is enough once the two outcomes
  // have been found equal.
  int recovered = 0;
  int early = 0;
  for (int scenario = 0; scenario < kScenarios; ++scenario) {
    std::vector<SdmT3> sd;
    std::vector<FdT3> fd;
    std::vector<HdT3> hd;
    generator.Fill(sd, fd, hd);
    const Outcome scan = Build(sd, fd, hd, HybridSearch::Scan);
    const Outcome fast = Build(sd, fd, hd, HybridSearch::Fast);
    // Stops at the first difference. The scenario number and the fixed seed are what is needed to
    // reach the same lists again.
    ASSERT_EQ(FirstDifference(scan, fast), "") << "scenario " << scenario;
    for (const SdmT3& record : scan.sd) {
      matched += record.fMatched;
    }
    for (const HdT3& record : scan.hd) {
      early += record.fSdIndex <= -100;
    }
    // Counts how often the word occurs in the printed lines, restarting one character after each
    // hit.
    for (std::size_t at = scan.printed.find("Recovered"); at != std::string::npos;
         at = scan.printed.find("Recovered", at + 1)) {
      ++recovered;
    }
  }
  // The scenarios reach the interesting paths at all.
  EXPECT_GT(matched, kScenarios);
  // The lower bounds grow with the number of scenarios: more than 300 for 3000 of them, more than
  // 40 for 400. They guard against a generator change that leaves the comparison true but trivial.
  EXPECT_GT(recovered, kScenarios / 10);
  EXPECT_GT(early, kScenarios / 10);
}

// The exported function has no search argument, so its result is held against the plain scan.
TEST(EQUIVALENCE_SUITE, ExportedBuildUsesTheSameAnswers) {
  Generator generator(767404813);
  for (int scenario = 0; scenario < 50; ++scenario) {
    std::vector<SdmT3> sd;
    std::vector<FdT3> fd;
    std::vector<HdT3> hd;
    generator.Fill(sd, fd, hd);
    // Has to run before the exported build: Build works on copies, whereas the call below changes
    // sd, fd and hd in place.
    const Outcome scan = Build(sd, fd, hd, HybridSearch::Scan);
    Outcome exported;
    std::ostringstream printed;
    std::streambuf* const saved = std::cout.rdbuf(printed.rdbuf());
    exported.size = ZaDavudBuildHybridList(sd, fd, hd, true);
    std::cout.rdbuf(saved);
    exported.printed = printed.str();
    exported.hd = hd;
    exported.sd = sd;
    exported.fd = fd;
    ASSERT_EQ(FirstDifference(scan, exported), "") << "scenario " << scenario;
  }
}

// Windows of 2 s holding far more FD-flagged records than the fast search
// looks at one by one, so that it goes to its eye-trigger lookup: the partner
// listing the trigger lies past many others, with and without a record within
// 400 us ahead of it in the list.
TEST(EQUIVALENCE_SUITE, CrowdedWindowsEqualThePlainScans) {
  constexpr std::uint32_t kSecond = 800000000;
  constexpr int kRecords = 200;
  constexpr int kListed = 150; // the only record listing eye 1, T3 7
  std::vector<SdmT3> sd(kRecords);
  for (int k = 0; k < kRecords; ++k) {
    SdmT3& record = sd[static_cast<std::size_t>(k)];
    record.fSecond = kSecond;
    // Records stand 5 ms apart, from 0 to 995 ms, so they all lie within 2 s of each trigger
    // below. Record 100 is at 500000 us and record 150 at 750000 us.
    record.fMicroSecond = static_cast<std::uint32_t>(k) * 5000u;
    record.fTriggerName = "Hybrid";
    record.fEyes = {1};
    // The other records cycle through T3 0, 1 and 2. T3 7 is thus unique to one record, T3 1 is
    // first listed by record 1, and T3 5 is listed nowhere.
    record.fEyeT3Ids = {k == kListed ? 7u : static_cast<std::uint32_t>(k % 3)};
  }
  struct Trigger {
    std::uint32_t micro;
    std::uint32_t t3;
    int partner; // the expected SD record
    const char* what;
  };
  // Times ending in 2500 fall midway between two records, 2500 us from the nearest, so closeness
  // within 400 us cannot decide and the listing has to. 500000 coincides with record 100, which is
  // met before the listed one. The last case expects -1 as the SD index of a hybrid record that
  // exists all the same.
  const Trigger triggers[] = {
      {2500, 7, kListed, "listed record 150 records into the window"},
      {500000, 7, 100, "a record within 400 us ahead of the listed one wins"},
      {750000, 7, kListed, "the listed record itself within 400 us"},
      {902500, 7, kListed, "listed record ahead in time"},
      {2500, 1, 1, "a listing record early in the window"},
      {997500, 5, -1, "nothing lists the trigger and nothing is near"},
  };
  for (const Trigger& trigger : triggers) {
    FdT3 fd;
    fd.fSec = kSecond;
    fd.fNano = trigger.micro * 1000u;
    fd.fEye = 1;
    fd.fT3 = trigger.t3;
    const Outcome scan = Build(sd, {fd}, {}, HybridSearch::Scan);
    const Outcome fast = Build(sd, {fd}, {}, HybridSearch::Fast);
    EXPECT_EQ(FirstDifference(scan, fast), "") << trigger.what;
    // Checked before use as an index: a negative value would turn into a huge unsigned position in
    // the next statement.
    ASSERT_GE(fast.fd[0].fHybridIndex, 0) << trigger.what;
    EXPECT_EQ(fast.hd[static_cast<std::size_t>(fast.fd[0].fHybridIndex)].fSdIndex, trigger.partner)
        << trigger.what;
  }
}
