// Trigger records: orderings, dumps, the FD-SD time difference and the
// merged-SD record built from an SD event (eye triggers, early laser rename).
#include "ZaDavud/ZaDavud.h"

#include "ZaDavudTest/SdFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace ZaDavudTest;

namespace {

// Sets just the two time fields that the ordering and timeDiff tests turn on; the dump test fills
// in the rest itself.
FdT3 Fd(std::uint32_t sec, std::uint32_t nano) {
  FdT3 fd;
  fd.fSec = sec;
  fd.fNano = nano;
  return fd;
}

// The trigger id defaults to 0, so tests that don't turn on it can leave it out.
SdT3 Sd(std::uint32_t second, std::uint32_t micro, std::uint32_t trigId = 0) {
  SdT3 sd;
  sd.fSecond = second;
  sd.fMicroSecond = micro;
  sd.fTrigId = trigId;
  return sd;
}

SdmT3 Sdm(std::uint32_t second, std::uint32_t micro) {
  SdmT3 sd;
  sd.fSecond = second;
  sd.fMicroSecond = micro;
  return sd;
}

} // namespace

// The result is in microseconds: the seconds' difference times 1e6, plus the FD nanoseconds over
// 1000, minus the SD microseconds. For the earlier record that is 1000000 + 0.5 - 999999 = 1.5, a
// case that crosses a second boundary.
TEST(TimeDiff, FdMinusSdInMicroseconds) {
  FdT3 fd = Fd(1000, 500);
  SdmT3 same = Sdm(1000, 0);
  SdmT3 later = Sdm(1001, 0);
  SdmT3 earlier = Sdm(999, 999999);
  EXPECT_DOUBLE_EQ(timeDiff(fd, same), 0.5);
  EXPECT_DOUBLE_EQ(timeDiff(fd, later), -999999.5);
  EXPECT_DOUBLE_EQ(timeDiff(fd, earlier), 1.5);
  // Both seconds are unsigned 32-bit, so subtracting them before widening would give 294967296
  // instead of -4000000000. The expected -4e15 holds only when the difference is taken in a signed
  // or floating type.
  FdT3 zero = Fd(0, 0);
  SdmT3 far = Sdm(4000000000u, 0);
  EXPECT_DOUBLE_EQ(timeDiff(zero, far), -4e15) << "no unsigned wrap";
}

// Each pair is compared both ways round, because std::sort needs a strict order: at most one of a
// < b and b < a may hold, and for equal records neither.
TEST(Orderings, SdT3BySecondMicrosecondThenTriggerId) {
  struct Case {
    SdT3 a, b;
    bool aFirst, bFirst;
  };
  // In the first two cases the trigger ids run against the expected order, which shows that an
  // earlier key decides alone. The last case has a second above 2^31: read as a signed 32-bit
  // number it would be negative and would wrongly sort before 5.
  const Case cases[] = {
      {Sd(10, 5, 9), Sd(11, 0, 0), true, false},         {Sd(10, 5, 9), Sd(10, 6, 0), true, false},
      {Sd(10, 5, 1), Sd(10, 5, 2), true, false},         {Sd(10, 5, 2), Sd(10, 5, 2), false, false},
      {Sd(4000000000u, 0, 0), Sd(5, 0, 0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a < c.b, c.aFirst);
    EXPECT_EQ(c.b < c.a, c.bFirst);
  }
}

TEST(Orderings, FdT3BySecondThenNanosecond) {
  // The nanoseconds are as far apart as they can be in the opposite direction, so the second must
  // win over them.
  EXPECT_TRUE(Fd(7, 999999999) < Fd(8, 0));
  EXPECT_FALSE(Fd(8, 0) < Fd(7, 999999999));
  EXPECT_TRUE(Fd(7, 1) < Fd(7, 2));
  EXPECT_FALSE(Fd(7, 2) < Fd(7, 2));
}

// The texts are compared character by character, so a change of spacing, field order or label in
// Dump fails here.
TEST(Dumps, FdT3AndSdT3Texts) {
  FdT3 fd = Fd(800000000, 1234);
  fd.fEye = 3;
  fd.fEvt = 17;
  fd.fRun = 4400;
  fd.fT3 = 65535;
  // The T3 time differs from the FD time set above, so printing one pair in place of the other
  // would show.
  fd.fT3Sec = 800000001;
  fd.fT3Nano = 5;
  std::ostringstream fdText;
  // The same stream comes back, which lets a caller go on writing after the dump.
  EXPECT_EQ(&fd.Dump(fdText), &fdText);
  EXPECT_EQ(fdText.str(), "Eye 3 Evt 17 Run 4400 T3 65535 Sec 800000000 Nano 1234 "
                          "T3Sec 800000001 T3Nano 5");

  SdT3 sd = Sd(800000000, 5);
  // The id is 2^32 + 7: cut to 32 bits it would print as 7.
  sd.fEventId = 4294967296ull + 7;
  sd.fTriggerName = "FD Arvel (0042)";
  std::ostringstream sdText;
  sd.Dump(sdText);
  // The microseconds follow the point without zero padding, so ".5" means 5 microseconds and not
  // half a second.
  EXPECT_EQ(sdText.str(), "FD Arvel (0042) Time : 800000000.5 Id = 4294967303");

  // An empty trigger name still leaves the separating space at the start of the line.
  SdT3 unnamed = Sd(1, 0);
  std::ostringstream unnamedText;
  unnamed.Dump(unnamedText);
  EXPECT_EQ(unnamedText.str(), " Time : 1.0 Id = 0");
}

TEST(HdT3, StartsWithSdIndexZeroAndNoTriggers) {
  HdT3 hd;
  EXPECT_EQ(hd.fSdIndex, 0);
  EXPECT_TRUE(hd.fFdIndices.empty());
  EXPECT_TRUE(hd.fTimeDiffs.empty());
}

// A caller written to the record's declared members: both lists are vectors of
// unsigned 32-bit indices and of doubles, used through the vector interface.
namespace {
const std::vector<std::uint32_t>& FdIndicesOf(const HdT3& hd) {
  return hd.fFdIndices;
}
const std::vector<double>& TimeDiffsOf(const HdT3& hd) {
  return hd.fTimeDiffs;
}
} // namespace

TEST(HdT3, ListsAreVectorsOfTheirElementTypes) {
  static_assert(std::is_same_v<decltype(HdT3::fFdIndices), std::vector<std::uint32_t>>);
  static_assert(std::is_same_v<decltype(HdT3::fTimeDiffs), std::vector<double>>);
  HdT3 hd;
  hd.fSdIndex = 3;
  hd.fFdIndices.push_back(7);
  hd.fFdIndices.push_back(9);
  hd.fTimeDiffs.push_back(500.0);
  EXPECT_EQ(hd.fFdIndices.back(), 9u);
  EXPECT_EQ(hd.fFdIndices.at(0), 7u);
  EXPECT_THROW(hd.fTimeDiffs.at(1), std::out_of_range);
  // If the member had another type that converts to a vector, the reference would bind to a
  // temporary and the two addresses would differ.
  EXPECT_EQ(&FdIndicesOf(hd), &hd.fFdIndices); // binds without a temporary copy
  EXPECT_EQ(TimeDiffsOf(hd).front(), 500.0);
  std::vector<std::uint32_t> copied(hd.fFdIndices.begin(), hd.fFdIndices.end());
  std::vector<std::uint32_t> assigned;
  assigned = hd.fFdIndices;
  EXPECT_EQ(copied, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(assigned, copied);
  // A copy of the record is deep: changing it leaves the original alone.
  HdT3 copy = hd;
  // One list is emptied and the other refilled, so storage shared with the original would show in
  // either check below.
  copy.fFdIndices.clear();
  copy.fTimeDiffs.assign(3, 1.5);
  EXPECT_EQ(hd.fFdIndices.size(), 2u);
  EXPECT_EQ(hd.fTimeDiffs, (std::vector<double>{500.0}));
}

// The numeric arguments differ from one another, so a swap of, say, trigger id 5 and reference
// trigger id 6 is caught. The event index 4 comes from the constructor's second argument, not from
// the event.
TEST(SdmT3FromEvent, CopiesTheEventAndStartsUnmatched) {
  IoSdEvent event = SdEvent(77, 800000000, 12, 5, 6);
  event.fTrigger.fTriggerName = "Stereo";
  event.fTrigger.fSender = "Merger 2";
  event.fTrigger.fValue = 2.5f;
  event.fTrigger.fNStations = 9;
  SdmT3 record(event, 4);
  EXPECT_EQ(record.fEventId, 77u);
  EXPECT_EQ(record.fLabel, "sd77");
  EXPECT_EQ(record.fUtcTime, event.fUtcTime);
  EXPECT_EQ(record.fSecond, 800000000u);
  EXPECT_EQ(record.fMicroSecond, 12u);
  EXPECT_EQ(record.fTrigId, 5u);
  EXPECT_EQ(record.fRefTrigId, 6u);
  EXPECT_EQ(record.fNStations, 9u);
  EXPECT_EQ(record.fSender, "Merger 2");
  EXPECT_EQ(record.fTriggerName, "Stereo");
  EXPECT_EQ(record.fValue, 2.5f);
  EXPECT_EQ(record.fEventIndex, 4);
  EXPECT_EQ(record.fMergeEnd, 0);
  // No hybrid partner is marked by -1, since 0 could be a valid index.
  EXPECT_EQ(record.fHybridIndex, -1);
  EXPECT_EQ(record.fMatched, 0);
  EXPECT_TRUE(record.fEyes.empty());
  EXPECT_TRUE(record.fEyeT3Ids.empty());
}

// The two lists run in parallel and keep the order of the triggers, unsorted. The SD trigger adds
// to neither list, while "Vorn (0009)" counts as an eye trigger without the "FD" prefix.
TEST(SdmT3FromEvent, ListsTheEyeTriggersInOrder) {
  IoSdEvent event = SdEvent(1, 800000000, 0);
  event.fTriggers = {SdTrigger("FD Bruxen (0815)"), SdTrigger("SD T3 (0001)"),
                     SdTrigger("FD Arvel (0042)"), SdTrigger("Vorn (0009)")};
  SdmT3 record(event, 0);
  EXPECT_EQ(record.fEyes, (std::vector<std::uint32_t>{2, 1, 5}));
  EXPECT_EQ(record.fEyeT3Ids, (std::vector<std::uint32_t>{815, 42, 9}));
}

TEST(SdmT3FromEvent, EyeT3NumberNeedsFourCharactersInParentheses) {
  // Each name follows an eye trigger numbered 42: a name without a valid group
  // keeps that number.
  struct Case {
    std::string name;
    std::uint32_t number;
  };
  // The group is the first "(", exactly four characters, then ")". In "(0007 (0008)" a space
  // follows the four characters, so the later group is not tried. "(12ab)" has a valid shape and
  // yields its leading digits, 12. The long names fix the reach at 511 characters: 9 + 496 + 6 =
  // 511 still counts, one more space does not.
  const Case cases[] = {
      {"FD Cendra (0007)", 7},
      {"FD Cendra (007)", 42},
      {"FD Cendra (00007)", 42},
      {"FD Cendra", 42},
      {"FD Cendra (", 42},
      {"FD Cendra (000", 42},
      {"FD Cendra (0007", 42},
      {"FD Cendra (12ab)", 12},
      {"FD Cendra (0007) (0008)", 7},
      {"FD Cendra (0007 (0008)", 42},
      {"FD Cendra" + std::string(500, ' ') + "(0009)", 42}, // ")" beyond 511 characters
      {"FD Cendra" + std::string(496, ' ') + "(0009)", 9},  // ")" is character 511
      {"FD Cendra" + std::string(497, ' ') + "(0009)", 42}, // ")" is character 512
  };
  for (const Case& c : cases) {
    IoSdEvent event = SdEvent(1, 800000000, 0);
    event.fTriggers = {SdTrigger("FD Arvel (0042)"), SdTrigger(c.name)};
    SdmT3 record(event, 0);
    // The eye is listed even when its name has no valid number, so the two lists stay equally
    // long.
    ASSERT_EQ(record.fEyeT3Ids.size(), 2u) << c.name;
    EXPECT_EQ(record.fEyeT3Ids[1], c.number) << c.name;
  }
  // With no earlier eye trigger to take a number from, the result is 0.
  IoSdEvent first = SdEvent(1, 800000000, 0);
  first.fTriggers = {SdTrigger("FD Dolvent")};
  EXPECT_EQ(SdmT3(first, 0).fEyeT3Ids, std::vector<std::uint32_t>{0});
}

// The rename needs three things at once: a "Laser" name, a second up to and including kLastEarly,
// and a value strictly below zero. NaN fails the last, as every ordered comparison with it is
// false.
TEST(SdmT3FromEvent, EarlyLaserTriggersWithNegativeValueAreRenamed) {
  constexpr std::uint32_t kLastEarly = 771894012;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint32_t second;
    float value;
    bool renamed;
  };
  const Case cases[] = {
      {"Laser Cendra (0003)", kLastEarly, -1.f, true},
      {"Laser Cendra (0003)", kLastEarly - 100000, -0.5f, true},
      {"Laser Cendra (0003)", kLastEarly + 1, -1.f, false},
      {"Laser Cendra (0003)", kLastEarly, 0.f, false},
      {"Laser Cendra (0003)", kLastEarly, nan, false},
      {"FD Cendra (0003)", kLastEarly, -1.f, false},
  };
  for (const Case& c : cases) {
    IoSdEvent event = SdEvent(1, c.second, 0);
    event.fTriggers = {SdTrigger(c.name, c.second, 0, c.value)};
    SdmT3 record(event, 0);
    const std::string expected = c.renamed ? "Laser Bruxen (3)" : c.name;
    // The constructor renames the trigger inside the event passed to it, so the caller's event
    // changes too.
    EXPECT_EQ(event.fTriggers[0].fTriggerName, expected) << c.name << " " << c.second;
    EXPECT_EQ(record.fEyes, std::vector<std::uint32_t>{c.renamed ? 2u : 3u});
    // The number stays 3 after a rename although "(3)" is not a four-character group: it has to
    // come from the name as it was before.
    EXPECT_EQ(record.fEyeT3Ids, std::vector<std::uint32_t>{3});
  }
}
