// Hybrid matching: SD-only, FD-only and matched records, the early and later
// matching rules and their edges, the merge walk, and the laser grouping.
#include "ZaDavud/ZaDavud.h"
#include "ZaDavud/detail/HybridSearch.h"
#include "ZaDavud/detail/ShortList.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

using namespace ZaDavudTest;

namespace {

// The two seconds lie on either side of the rule switch: triggers up to and including second
// 767404812 follow the early rule, those after it the later one.
constexpr std::uint32_t kLaterSecond = 800000000;
constexpr std::uint32_t kEarlySecond = 700000000;
// The windows the rows below sit on, in whole microseconds.
constexpr auto kEarlyLimit = static_cast<std::uint32_t>(ZaDavud::detail::kEarlyRuleLimitUs);
constexpr auto kRecoveredLimit =
    static_cast<std::uint32_t>(ZaDavud::detail::kLaterRuleRecoveredLimitUs);
constexpr auto kDirectLimit = static_cast<std::uint32_t>(ZaDavud::detail::kLaterRuleDirectLimitUs);

// The defaults, eye 2 and T3 17, matter under the later rule, which looks for this pair among the
// entries of an SD record.
FdT3 Fd(std::uint32_t sec, std::uint32_t nano, std::uint32_t eye = 2, std::uint32_t t3 = 17) {
  FdT3 fd;
  fd.fSec = sec;
  fd.fNano = nano;
  fd.fEye = eye;
  fd.fT3 = t3;
  return fd;
}

// A merged-SD record; "Hybrid" is FD-flagged, "Merged" is not.
SdmT3 Sd(std::uint32_t second, std::uint32_t micro, const std::string& name = "Hybrid",
         std::vector<std::uint32_t> eyes = {}, std::vector<std::uint32_t> t3s = {}) {
  SdmT3 sd;
  sd.fSecond = second;
  sd.fMicroSecond = micro;
  sd.fTriggerName = name;
  // The two lists run in parallel: eyes {1, 4} with T3 numbers {30, 31} stand for eye 1 with T3 30
  // and eye 4 with T3 31. They should have the same length.
  sd.fEyes = std::move(eyes);
  sd.fEyeT3Ids = std::move(t3s);
  return sd;
}

// Wraps a braced list in a call so that it can stand inside EXPECT_EQ. The preprocessor would
// split a bare {0, 1} at its comma, but leaves commas within parentheses alone.
std::vector<std::uint32_t> Indices(std::initializer_list<std::uint32_t> list) {
  return list;
}
std::vector<double> Diffs(std::initializer_list<double> list) {
  return list;
}

// One matching of FD trigger 0 against `sd`, output captured.
struct Matching {
  // The lists are held by value, so each Matching works on its own copies. Matching writes into
  // the SD and FD records, and the caller's lists stay fresh for another run.
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::vector<HdT3> hd;
  std::string out;
  // Stays -1 until Run has been called. Record() before that converts it to a huge index, and at()
  // throws instead of reading outside the list.
  int h = -1;

  Matching(std::vector<SdmT3> sdList, FdT3 trigger) : sd(std::move(sdList)), fd{trigger} {}
  Matching& Run(bool report = true) {
    CapturedOutput captured;
    h = ZaDavudMatchFdAndSd(0, sd, fd, hd, report);
    out = captured.Stdout();
    return *this;
  }
  const HdT3& Record() const { return hd.at(static_cast<std::size_t>(h)); }
};

} // namespace

TEST(HybridRecords, SaveSdAndNewHdFromFdAppendAndIndex) {
  std::vector<SdmT3> sd{Sd(kLaterSecond, 0), Sd(kLaterSecond, 5)};
  std::vector<FdT3> fd{Fd(kLaterSecond, 0)};
  // Three records are already there, so the new ones get positions 3 and 4. These differ from the
  // SD and FD indices 1 and 0, and a mix-up of the two kinds of index would show.
  std::vector<HdT3> hd(3);
  ZaDavudSaveSd(1, sd, hd);
  ZaDavudNewHdFromFd(0, fd, hd);
  ASSERT_EQ(hd.size(), 5u);
  EXPECT_EQ(hd[3].fSdIndex, 1);
  EXPECT_TRUE(hd[3].fFdIndices.empty());
  EXPECT_TRUE(hd[3].fTimeDiffs.empty());
  EXPECT_EQ(sd[1].fHybridIndex, 3);
  EXPECT_EQ(sd[0].fHybridIndex, -1);
  EXPECT_EQ(hd[4].fSdIndex, -1);
  EXPECT_EQ(hd[4].fFdIndices, Indices({0}));
  // 500.0 is a fixed filler for a record without an SD partner, not a measured difference. Check
  // fSdIndex before using the value.
  EXPECT_EQ(hd[4].fTimeDiffs, Diffs({500.0}));
  EXPECT_EQ(fd[0].fHybridIndex, 4);
}

TEST(HybridRecords, AddFdtoHdPushesNoTimeDifference) {
  std::vector<FdT3> fd{Fd(kLaterSecond, 0), Fd(kLaterSecond, 1)};
  HdT3 rec;
  rec.fSdIndex = -1;
  rec.fFdIndices = {0};
  rec.fTimeDiffs = {500.0};
  // The 7 is the position of the record in its list. The function cannot work it out from the
  // record alone, and only stores it in the trigger, so the caller must pass the right one.
  ZaDavudAddFdtoHd(1, fd, 7, rec);
  EXPECT_EQ(rec.fFdIndices, Indices({0, 1}));
  // The caller has to push the time difference itself. If it does not, fTimeDiffs falls behind
  // fFdIndices and the two no longer correspond entry by entry.
  EXPECT_EQ(rec.fTimeDiffs, Diffs({500.0}));
  EXPECT_EQ(fd[1].fHybridIndex, 7);
}

TEST(HybridRules, RuleSwitchesAfterSecond767404812) {
  // A non-FD-flagged record 100 us away: only the later rule takes it.
  // An FD-flagged record 450 us away: only the early rule takes it.
  struct Case {
    std::uint32_t second;
    std::string name;
    std::uint32_t micro;
    int expectedSdIndex;
  };
  // 450 us lies between the two limits: inside the 500 us of the early rule, outside the 400 us at
  // which the later rule recovers a record. These records list no eyes, so the direct match of the
  // later rule cannot step in.
  const Case cases[] = {
      {767404812, "Merged", 100, -1},
      {767404813, "Merged", 100, 0},
      {767404812, "Hybrid", 450, 0},
      {767404813, "Hybrid", 450, -1},
  };
  for (const Case& c : cases) {
    Matching m({Sd(c.second, c.micro, c.name)}, Fd(c.second, 0));
    m.Run(false);
    EXPECT_EQ(m.Record().fSdIndex, c.expectedSdIndex) << c.second << " " << c.name;
  }
}

TEST(HybridRules, EarlyRuleTakesFirstOfNearestFdFlagged) {
  // FD trigger at 1000 us; a nearer unflagged record is ignored.
  std::vector<SdmT3> sd{Sd(kEarlySecond, 1300), Sd(kEarlySecond, 1000, "Merged"),
                        Sd(kEarlySecond, 700), Sd(kEarlySecond, 1200)};
  Matching m(sd, Fd(kEarlySecond, 1000000));
  m.Run();
  EXPECT_EQ(m.h, 0);
  EXPECT_EQ(m.Record().fSdIndex, 3) << "200 us beats the two records 300 us away";
  // Differences are FD minus SD in microseconds: 1000 - 1200 = -200. A negative value means that
  // the SD record is the later one.
  EXPECT_EQ(m.Record().fTimeDiffs, Diffs({-200.0}));
  EXPECT_EQ(m.sd[3].fMatched, 1);
  EXPECT_EQ(m.sd[3].fHybridIndex, 0);
  EXPECT_EQ(m.fd[0].fHybridIndex, 0);
  EXPECT_EQ(m.out, "");

  // Removes the record at 1200 us and leaves 1300 and 700, both 300 us away. Only a strictly
  // smaller distance replaces the best one so far, so the first in the list stays.
  sd.pop_back();
  Matching tie(sd, Fd(kEarlySecond, 1000000));
  tie.Run();
  EXPECT_EQ(tie.Record().fSdIndex, 0) << "+300 us comes first in the list";
  EXPECT_EQ(tie.Record().fTimeDiffs, Diffs({-300.0}));
}

TEST(HybridRules, EarlyRuleWithoutMatch) {
  struct Case {
    const char* what;
    std::vector<SdmT3> sd;
    int sdIndex;
    double stored;
    bool reported;
  };
  // Two failures are kept apart. A flagged record found at or beyond the limit gives -101 with its
  // real difference, 1000 - 1500 = -500, and no report line. When no flagged record is found, the
  // result is -1 with 1e10 and a report. A record 20000 s away is 2e10 us off, beyond 1e10, and
  // counts as not found.
  const std::vector<Case> cases = {
      {"exactly the early limit (500 us)",
       {Sd(kEarlySecond, 0, "Merged"), Sd(kEarlySecond, 1000 + kEarlyLimit)},
       -101,
       -double(kEarlyLimit),
       false},
      {"1 us inside the early limit matches",
       {Sd(kEarlySecond, 1000 + kEarlyLimit - 1)},
       0,
       -double(kEarlyLimit - 1),
       false},
      {"only unflagged records", {Sd(kEarlySecond, 1000, "Merged")}, -1, 1e10, true},
      {"empty SD list", {}, -1, 1e10, true},
      {"nearest beyond 1e10 us", {Sd(kEarlySecond + 20000, 0)}, -1, 1e10, true},
  };
  for (const Case& c : cases) {
    Matching m(c.sd, Fd(kEarlySecond, 1000000));
    m.Run();
    EXPECT_EQ(m.Record().fSdIndex, c.sdIndex) << c.what;
    EXPECT_EQ(m.Record().fTimeDiffs, Diffs({c.stored})) << c.what;
    EXPECT_EQ(m.out.find("Un matched Fd Trigger") != std::string::npos, c.reported) << c.what;
  }
}

TEST(HybridRules, UnmatchedReportLine) {
  FdT3 trigger = Fd(kLaterSecond, 123, 3, 44);
  trigger.fType = -2;
  trigger.fRun = 9;
  trigger.fEvt = 8;
  trigger.fT3Sec = 5;
  trigger.fT3Nano = 6;
  Matching m({}, trigger);
  m.Run();
  EXPECT_EQ(m.out, "Un matched Fd Trigger (type = -2) : Eye 3 Evt 8 Run 9 T3 44 Sec 800000000 "
                   "Nano 123 T3Sec 5 T3Nano 6\n");
  Matching quiet({}, trigger);
  quiet.Run(false);
  EXPECT_EQ(quiet.out, "");
}

TEST(HybridRules, LaterRuleDirectAndRecoveredMatches) {
  // FD trigger (eye 2, T3 17) at second kLaterSecond + 1, 0 ns.
  struct Case {
    const char* what;
    SdmT3 sd;
    int sdIndex;
    const char* printed;
  };
  const std::uint32_t s = kLaterSecond;
  // A direct match needs a flagged record that lists the trigger's eye and T3 number less than 2 s
  // away. A recovered match needs only a distance under 400 us, flagged or not. Times are set back
  // from s + 1: second s with 1000000 - 400 + 1 = 999601 us is 399 us before the trigger.
  const std::vector<Case> cases = {
      {"direct 1.5 s before", Sd(s - 1, 500000, "Hybrid", {2}, {17}), 0, ""},
      {"direct just under 2 s", Sd(s + 1 - kDirectLimit / 1000000, 1, "Hybrid", {1, 2}, {17, 17}),
       0, ""},
      {"direct exactly 2 s", Sd(s + 1 - kDirectLimit / 1000000, 0, "Hybrid", {2}, {17}), -1, ""},
      {"other T3 number 1.5 s away", Sd(s - 1, 500000, "Hybrid", {2}, {18}), -1, ""},
      {"other eye 1.5 s away", Sd(s - 1, 500000, "Hybrid", {3}, {17}), -1, ""},
      {"entry on an unflagged record", Sd(s, 500000, "Merged", {2}, {17}), -1, ""},
      {"listed, 399 us: direct", Sd(s, 1000000 - kRecoveredLimit + 1, "Hybrid", {2}, {17}), 0, ""},
      {"unlisted flagged 399 us", Sd(s, 1000000 - kRecoveredLimit + 1, "Hybrid"), 0,
       "Recovered Hybrid at pos 1\n"},
      {"unflagged 399 us", Sd(s + 1, kRecoveredLimit - 1, "Merged"), 0,
       "Recovered Hybrid at pos 1\n"},
      {"unflagged exactly 400 us", Sd(s, 1000000 - kRecoveredLimit, "Merged"), -1, ""},
  };
  for (const Case& c : cases) {
    Matching m({c.sd}, Fd(s + 1, 0));
    // Reporting is off here, yet the recovered line is still expected. The flag silences only the
    // line for unmatched triggers.
    m.Run(false);
    EXPECT_EQ(m.Record().fSdIndex, c.sdIndex) << c.what;
    EXPECT_EQ(m.out, c.printed) << c.what;
    if (c.sdIndex == -1) {
      // Under the later rule a trigger without partner gets the filler 500.0, where the early rule
      // stores 1e10 or the real difference.
      EXPECT_EQ(m.Record().fTimeDiffs, Diffs({500.0})) << c.what;
      EXPECT_EQ(m.sd[0].fMatched, 0) << c.what;
    } else {
      EXPECT_EQ(m.Record().fTimeDiffs, Diffs({timeDiff(m.fd[0], m.sd[0])})) << c.what;
      EXPECT_EQ(m.sd[0].fMatched, 1) << c.what;
    }
  }
}

TEST(HybridRules, LaterRuleTakesFirstAcceptableInListOrder) {
  const std::uint32_t s = kLaterSecond;
  // The direct match 1 s away comes first in the list; the nearer one loses.
  Matching m({Sd(s - 1, 0, "Merged"), Sd(s, 0, "Stereo", {2}, {17}), Sd(s + 1, 10, "Merged")},
             Fd(s + 1, 0));
  m.Run();
  // Record 0 is unflagged and 2 s away, so it is passed over. Record 2, only 10 us away, could
  // have been recovered, but the search has already stopped at record 1.
  EXPECT_EQ(m.Record().fSdIndex, 1);
  EXPECT_EQ(m.Record().fTimeDiffs, Diffs({1000000.0}));
  EXPECT_EQ(m.out, "");
}

TEST(HybridRules, RecoveredLinePrintsPositionOfExistingRecord) {
  std::vector<SdmT3> sd{Sd(kLaterSecond, 100, "Merged")};
  std::vector<FdT3> fd{Fd(kLaterSecond, 0), Fd(kLaterSecond, 50000)};
  std::vector<HdT3> hd(2);
  ZaDavudSaveSd(0, sd, hd);
  CapturedOutput captured;
  // Returns the index 2 while the printed position is 3, since positions count from one. The
  // second trigger finds the same SD record and joins its existing hybrid record, so the list does
  // not grow.
  EXPECT_EQ(ZaDavudMatchFdAndSd(0, sd, fd, hd, true), 2);
  EXPECT_EQ(ZaDavudMatchFdAndSd(1, sd, fd, hd, true), 2);
  EXPECT_EQ(captured.Stdout(), "Recovered Hybrid at pos 3\nRecovered Hybrid at pos 3\n");
  ASSERT_EQ(hd.size(), 3u);
  EXPECT_EQ(hd[2].fFdIndices, Indices({0, 1}));
  // Each trigger adds one difference: 0 - 100 = -100 us and 50 - 100 = -50 us, in the order of
  // fFdIndices.
  EXPECT_EQ(hd[2].fTimeDiffs, Diffs({-100.0, -50.0}));
}

TEST(HybridBuild, EmptyLists) {
  {
    std::vector<SdmT3> sd{Sd(kLaterSecond, 5), Sd(kLaterSecond, 9)};
    sd[1].fHybridIndex = 42;
    std::vector<FdT3> fd;
    std::vector<HdT3> hd;
    EXPECT_EQ(ZaDavudBuildHybridList(sd, fd, hd, true), 2);
    EXPECT_EQ(hd[0].fSdIndex, 0);
    EXPECT_EQ(hd[1].fSdIndex, 1) << "saved even with its hybrid index set";
    EXPECT_EQ(sd[1].fHybridIndex, 1);
  }
  {
    std::vector<SdmT3> sd;
    // The second trigger is in the range of the early rule, which would store 1e10. It gets 500.0
    // because no matching runs when there are no SD records. The triggers are taken in list order,
    // here not in order of time.
    std::vector<FdT3> fd{Fd(kLaterSecond, 5), Fd(kEarlySecond, 9)};
    std::vector<HdT3> hd;
    CapturedOutput captured;
    EXPECT_EQ(ZaDavudBuildHybridList(sd, fd, hd, true), 2);
    EXPECT_EQ(captured.Stdout(), "") << "FD-only records of an empty SD list are not reported";
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(hd[i].fSdIndex, -1);
      EXPECT_EQ(hd[i].fFdIndices, Indices({static_cast<std::uint32_t>(i)}));
      EXPECT_EQ(hd[i].fTimeDiffs, Diffs({500.0}));
    }
  }
  std::vector<SdmT3> sd;
  std::vector<FdT3> fd;
  std::vector<HdT3> hd(1);
  // The return value is the full length of the hybrid list, including records that were there
  // before the call, not the number added.
  EXPECT_EQ(ZaDavudBuildHybridList(sd, fd, hd, true), 1);
}

TEST(HybridBuild, WalkTakesFdTriggerBeforeSdRecordOfEqualTime) {
  // Early rule, unflagged SD record: the trigger stays unmatched, so the
  // order of the two records shows which one the walk took first.
  std::vector<SdmT3> sd{Sd(kEarlySecond, 7, "Merged")};
  // 7000 ns is the same moment as the 7 us of the SD record: FD times are kept in nanoseconds, SD
  // times in microseconds.
  std::vector<FdT3> fd{Fd(kEarlySecond, 7000)};
  std::vector<HdT3> hd;
  EXPECT_EQ(ZaDavudBuildHybridList(sd, fd, hd, false), 2);
  EXPECT_EQ(hd[0].fSdIndex, -1);
  EXPECT_EQ(hd[0].fFdIndices, Indices({0}));
  EXPECT_EQ(hd[1].fSdIndex, 0);
}

TEST(HybridBuild, TwoEyesOnOneSdEventAndPartnersOnBothSides) {
  const std::uint32_t s = kLaterSecond;
  // SD 0 alone; SD 1 seen by eyes 1 and 4, one trigger before it and one after;
  // FD trigger 3 without partner.
  std::vector<SdmT3> sd{Sd(s, 10, "Merged"), Sd(s + 5, 500, "Stereo", {1, 4}, {30, 31}),
                        Sd(s + 9, 0, "Merged")};
  std::vector<FdT3> fd{Fd(s + 5, 200000, 1, 30), Fd(s + 5, 600000, 4, 31), Fd(s + 5, 950000, 3, 1),
                       Fd(s + 20, 0)};
  std::vector<HdT3> hd;
  CapturedOutput captured;
  // The walk saves SD 0 first. Trigger 0 at 200 us then matches SD 1 at 500 us ahead of its turn
  // and opens record 1, so the walk must not save SD 1 again when it gets there. Trigger 1 joins
  // that record. Trigger 2 is 450 us from SD 1 and its eye 3 is not listed, so it stands alone,
  // followed by SD 2 and trigger 3.
  EXPECT_EQ(ZaDavudBuildHybridList(sd, fd, hd, true), 5);
  ASSERT_EQ(hd.size(), 5u);
  EXPECT_EQ(hd[0].fSdIndex, 0);
  EXPECT_EQ(hd[1].fSdIndex, 1);
  EXPECT_EQ(hd[1].fFdIndices, Indices({0, 1}));
  EXPECT_EQ(hd[1].fTimeDiffs, Diffs({-300.0, 100.0}));
  EXPECT_EQ(hd[2].fSdIndex, -1);
  EXPECT_EQ(hd[2].fFdIndices, Indices({2}));
  EXPECT_EQ(hd[3].fSdIndex, 2);
  EXPECT_EQ(hd[4].fFdIndices, Indices({3}));
  EXPECT_EQ(sd[1].fMatched, 1);
  EXPECT_EQ(sd[0].fMatched, 0);
  EXPECT_EQ(fd[1].fHybridIndex, 1);
  const std::string& out = captured.Stdout();
  EXPECT_EQ(out.find("Recovered"), std::string::npos);
  EXPECT_NE(out.find("Un matched Fd Trigger (type = 0) : Eye 3 Evt 0"), std::string::npos);
  EXPECT_NE(out.find("Un matched Fd Trigger (type = 0) : Eye 2 Evt 0"), std::string::npos);

  // An SD record passed by the walk first becomes an SD-only record that its
  // later partner joins.
  std::vector<SdmT3> sdFirst{Sd(s, 100, "Merged")};
  std::vector<FdT3> fdLater{Fd(s, 300000)};
  std::vector<HdT3> joined;
  CapturedOutput quiet;
  EXPECT_EQ(ZaDavudBuildHybridList(sdFirst, fdLater, joined, true), 1);
  EXPECT_EQ(joined[0].fSdIndex, 0);
  EXPECT_EQ(joined[0].fFdIndices, Indices({0}));
  // 300 - 100 = 200 us. The SD-only record began without differences, so after the join it again
  // holds one per trigger.
  EXPECT_EQ(joined[0].fTimeDiffs, Diffs({200.0}));
  EXPECT_EQ(quiet.Stdout(), "Recovered Hybrid at pos 1\n");
}

TEST(LaserList, GroupsShotsUnder2msWithinOneSecond) {
  const std::uint32_t s = kLaterSecond;
  // The gap is measured from the previous shot, not from the first of the group. Shots 0, 1 and 2
  // follow each other by 1.5 ms and form one group, though it spans 3 ms. The last two shots are 1
  // ns apart but lie in different seconds, so they are kept separate.
  std::vector<FdT3> fd{Fd(s, 0),
                       Fd(s, 1500000),
                       Fd(s, 3000000),
                       Fd(s + 1, 100),
                       Fd(s + 1, 1999999 + 100),
                       Fd(s + 1, 3999999 + 100),
                       Fd(s + 2, 999999999),
                       Fd(s + 3, 0)};
  std::vector<HdT3> hd(1);
  CapturedOutput captured;
  EXPECT_EQ(ZaDavudBuildLaserList(fd, hd, true), 6);
  // Three lines for the three shots that join an open group, at indices 1, 2 and 4.
  EXPECT_EQ(captured.Stdout(), "1\n1\n1\n");
  EXPECT_EQ(hd[1].fFdIndices, Indices({0, 1, 2}));
  EXPECT_EQ(hd[2].fFdIndices, Indices({3, 4})) << "1 999 999 ns chains, 2 000 000 ns does not";
  EXPECT_EQ(hd[3].fFdIndices, Indices({5}));
  EXPECT_EQ(hd[4].fFdIndices, Indices({6}));
  EXPECT_EQ(hd[5].fFdIndices, Indices({7})) << "a new second starts a new group";
  for (std::size_t h = 1; h < hd.size(); ++h) {
    EXPECT_EQ(hd[h].fSdIndex, -1);
    // A laser group holds a single filler however many shots it has, so fTimeDiffs cannot be
    // indexed along with fFdIndices here.
    EXPECT_EQ(hd[h].fTimeDiffs, Diffs({500.0}));
  }
  EXPECT_EQ(fd[2].fHybridIndex, 1);
  EXPECT_EQ(fd[4].fHybridIndex, 2);
}

namespace {

// Counts the flushes of the stream it serves and keeps what it is given.
class FlushCounter : public std::streambuf {
public:
  std::string fText;
  // The length of the text at each flush. Compared with the lengths at the line ends, it shows a
  // missing flush, an extra one or one in the middle of a line.
  std::vector<std::size_t> fFlushedAt;

protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) {
      fText.push_back(static_cast<char>(c));
    }
    // Any value other than eof tells the stream that the character was taken. Returning eof would
    // set badbit on std::cout.
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    fText.append(text, static_cast<std::size_t>(n));
    return n;
  }
  // Reached through std::ostream::flush, which std::endl calls after writing the newline. The
  // newline is therefore already counted in fText.
  int sync() override {
    fFlushedAt.push_back(fText.size());
    return 0;
  }
};

} // namespace

TEST(HybridBuild, EveryReportLineIsFlushedWhole) {
  std::vector<SdmT3> sd{Sd(kLaterSecond, 100, "Merged")};
  // The first and last triggers are 5 s from the SD record and stay unmatched; the middle one is
  // 100 us away and is recovered. The first takes position 1, hence "pos 2" in the recovered line.
  std::vector<FdT3> fd{Fd(kLaterSecond - 5, 7), Fd(kLaterSecond, 0), Fd(kLaterSecond + 5, 8)};
  fd[0].fType = -1;
  std::vector<HdT3> hd;
  FlushCounter sink;
  std::streambuf* const saved = std::cout.rdbuf(&sink);
  ZaDavudBuildHybridList(sd, fd, hd, true);
  // Has to happen before sink goes out of scope. Otherwise std::cout would keep a pointer to a
  // destroyed buffer and use it at the next output or at program exit.
  std::cout.rdbuf(saved);
  const std::string first = "Un matched Fd Trigger (type = -1) : Eye 2 Evt 0 Run 0 T3 17 Sec "
                            "799999995 Nano 7 T3Sec 0 T3Nano 0\n";
  const std::string second = "Recovered Hybrid at pos 2\n";
  const std::string third = "Un matched Fd Trigger (type = 0) : Eye 2 Evt 0 Run 0 T3 17 Sec "
                            "800000005 Nano 8 T3Sec 0 T3Nano 0\n";
  EXPECT_EQ(sink.fText, first + second + third);
  // A flush after each line, as std::endl gives, so a log holds whole lines.
  const std::vector<std::size_t> ends{first.size(), first.size() + second.size(),
                                      first.size() + second.size() + third.size()};
  EXPECT_EQ(sink.fFlushedAt, ends);
}

TEST(ShortList, HoldsItsValuesInsideAndOnTheHeap) {
  using List = ZaDavud::ShortList<std::uint32_t>;
  List list;
  EXPECT_TRUE(list.empty());
  for (std::uint32_t n = 0; n < 40; ++n) {
    list.push_back(n);
    // A value of the list itself, taken while the storage moves to the heap.
    list.push_back(list[0]);
  }
  std::vector<std::uint32_t> expected;
  for (std::uint32_t n = 0; n < 40; ++n) {
    expected.insert(expected.end(), {n, 0});
  }
  EXPECT_EQ(list, expected);
  // Copies and moves of a list kept inside and of one on the heap.
  for (const List& source : {List{7}, list}) {
    List copy(source);
    EXPECT_EQ(copy, source);
    List assigned{1, 2, 3};
    assigned = copy;
    EXPECT_EQ(assigned, source);
    const List& itself = assigned; // self-assignment, through a reference
    // An assignment that released its own storage before copying would lose the values here,
    // because source and target are the same object.
    assigned = itself;
    EXPECT_EQ(assigned, source);
    List moved(std::move(copy));
    EXPECT_EQ(moved, source);
    // The move leaves its source empty, which is more than the valid but unspecified state that
    // the standard library promises for its own types.
    EXPECT_TRUE(copy.empty());
    List moveAssigned{4};
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned, source);
    moved.push_back(9); // a moved-from list is usable
    EXPECT_EQ(moved, Indices({9}));
  }
  List shorter = list;
  // Going from 80 values to one must also reset the length, or the old values after the first
  // would still count in the comparison.
  shorter = {5};
  EXPECT_EQ(shorter, Indices({5}));
  EXPECT_NE(shorter, Indices({5, 6}));
  EXPECT_NE(shorter, List{});
}
