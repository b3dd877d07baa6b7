/*
 * Checks how a TimeTagger turns an offset, a rate and a clock frequency into a list of
 * microseconds within a second, and how it holds times against that list. The constructor with
 * arguments builds the list at once; fields changed later reach it only through a rebuild, which
 * needs recalculate to be set. IsTagged compares one time with the list, while IsTaggedEvent first
 * applies the eye and mirror selections to a header and can write a report line. Building prints
 * to standard output, so each test starts its capture before it creates a tagger.
 */
#include "ZaDavud/TimeTagger.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/TEyeEventHeader.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Values = std::vector<unsigned int>;

constexpr unsigned long long kSecond = 800000000ULL;
// Gives a full time in microseconds, the form IsTagged takes: At(100) is 800000000000100, of which
// the last six digits are compared with the firing times.
constexpr unsigned long long At(unsigned long long microsecond) {
  return kSecond * 1000000ULL + microsecond;
}

// ---------------------------------------------------------------- firing times

TEST(TimeTaggerTable, FourPerSecondWithTheTableWritten) {
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger(1, 0, 100, 4.0f, 10, 80000000);
  // Rate 4 gives four values spaced 1000000 / 4 = 250000 us apart, starting at the offset 100.
  EXPECT_EQ(tagger.taggedMicroseconds, (Values{100, 250100, 500100, 750100}));
  EXPECT_FALSE(tagger.recalculate);
  EXPECT_EQ(tagger.clockScale, 1.0f);
  EXPECT_STREQ(tagger.GetName(), "tagger");
  EXPECT_STREQ(tagger.GetTitle(), "");
  EXPECT_EQ(output.Stdout(), "TimeTagger::DoRecalculation() - ...\n"
                             "Initialized 'tagger' usec values:\n"
                             "\t'tagger' timestamp       100\n"
                             "\t'tagger' timestamp    250100\n"
                             "\t'tagger' timestamp    500100\n"
                             "\t'tagger' timestamp    750100\n");
}

// The number of values is the rate truncated to an integer, so 0.5 and -3 give none. The scale is
// 80000000 divided by the clock frequency, and the spacing is divided by it: at 160000000 the
// scale is 0.5 and 250000 us becomes 500000.
TEST(TimeTaggerTable, ValuesFollowRateOffsetAndClock) {
  struct Case {
    float rate;
    unsigned int offset, clock;
    Values firstValues;
    std::size_t size;
    float scale;
  };
  const Case cases[] = {
      {25.0f, 0, 80000000, {0, 40000, 80000}, 25, 1.0f},
      {0.5f, 10, 80000000, {}, 0, 1.0f},
      {-3.0f, 10, 80000000, {}, 0, 1.0f},
      // A clock twice as fast doubles the spacing; values are not reduced into the second.
      {4.0f, 100, 160000000, {100, 500100, 1000100, 1500100}, 4, 0.5f},
      // No clock frequency: scale 1.
      {2.0f, 7, 0, {7, 500007}, 2, 1.0f},
      // Spacing 1e6/3 in double, the sum rounded to float, then truncated.
      {3.0f, 1, 80000000, {1, 333334, 666667}, 3, 1.0f},
      // 2^24 + 1 and 2^24 + 3 are no floats: rounded to the nearest (even) float
      // first, down for the one and up for the other, and only then truncated.
      {1.0f, 16777217, 80000000, {16777216}, 1, 1.0f},
      {1.0f, 16777219, 80000000, {16777220}, 1, 1.0f},
  };
  for (const Case& c : cases) {
    ZaDavudTest::CapturedOutput output;
    TimeTagger tagger(0, 0, c.offset, c.rate, 10, c.clock);
    // This has to stop the test on a mismatch, because the next check steps firstValues.size()
    // elements into the list and would run past the end of a shorter one.
    ASSERT_EQ(tagger.taggedMicroseconds.size(), c.size) << c.rate;
    EXPECT_EQ(Values(tagger.taggedMicroseconds.begin(),
                     tagger.taggedMicroseconds.begin() + c.firstValues.size()),
              c.firstValues)
        << c.rate;
    EXPECT_EQ(tagger.clockScale, c.scale) << c.rate;
    EXPECT_FALSE(tagger.recalculate) << c.rate;
  }
}

TEST(TimeTaggerTable, LongTablesAreNotWritten) {
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger(1, 0, 0, 25.0f, 10, 80000000);
  EXPECT_EQ(output.Stdout(), "TimeTagger::DoRecalculation() - ...\n");
  EXPECT_FALSE(tagger.recalculate);
  // Twenty values (the longest table shown) are still written, twenty-one are not.
  constexpr float kLongest = 20.0f;
  for (const auto& [rate, written] : {std::pair{kLongest, true}, std::pair{kLongest + 1, false}}) {
    ZaDavudTest::CapturedOutput table;
    TimeTagger sized(1, 0, 0, rate, 10, 80000000);
    EXPECT_EQ(table.Stdout().find("Initialized 'tagger' usec values:\n") != std::string::npos,
              written)
        << rate;
  }
}

// Assigning to a public field does not mark the list as stale. With recalculate false,
// DoRecalculation leaves the old values in place, so code that changes offset, rate or clock must
// set the flag as well.
TEST(TimeTaggerTable, RecalculationOnlyWhenPending) {
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger(1, 0, 100, 4.0f, 10, 80000000);
  tagger.offset = 200;
  tagger.DoRecalculation();
  EXPECT_EQ(tagger.taggedMicroseconds.front(), 100u);
  tagger.recalculate = true;
  // The name is read when the table is printed, so a rename before the rebuild shows in its lines.
  tagger.SetName("laser");
  tagger.DoRecalculation();
  EXPECT_EQ(tagger.taggedMicroseconds.front(), 200u);
  EXPECT_NE(
      output.Stdout().find("Initialized 'laser' usec values:\n\t'laser' timestamp       200\n"),
      std::string::npos);
}

TEST(TimeTaggerTable, DefaultTaggerNeverTags) {
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger;
  EXPECT_EQ(tagger.eyeSelect, 1u);
  EXPECT_EQ(tagger.mirrorSelect, 0u);
  EXPECT_EQ(tagger.rate, 0.0f);
  EXPECT_EQ(tagger.clockFrequency, 80000000u);
  EXPECT_TRUE(tagger.recalculate);
  EXPECT_TRUE(tagger.rawTime);
  EXPECT_TRUE(tagger.taggedMicroseconds.empty());
  EXPECT_FALSE(tagger.IsTagged(At(0)));
  TEyeEventHeader header;
  // Eye 1 fits the default eyeSelect and mirror 1 has data, so the header passes both selections.
  // The refusal comes from the zero rate and the missing firing times.
  header.SetEyeNo(1);
  header.SetMirrorDataPresent(1, true);
  EXPECT_FALSE(tagger.IsTaggedEvent(&header, nullptr));
  EXPECT_EQ(output.Stdout(), "");
}

// ---------------------------------------------------------------- windows

TEST(TimeTaggerWindow, StrictWindowsWithinTheSecond) {
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger(1, 0, 100, 4.0f, 10, 80000000);
  TimeTagger early(1, 0, 5, 1.0f, 10, 80000000);
  struct Case {
    TimeTagger* tagger;
    unsigned long long t;
    bool tagged;
  };
  // The window of 10 us is open at both ends. Around 250100, the time 250091 is 9 us away and
  // tagged, while 250090 and 250110 are exactly 10 us away and are not. The window does not wrap
  // into the next second either: 999999 lies 6 us before the next firing at 5 and is still
  // refused.
  const Case cases[] = {
      {&tagger, At(250105), true},
      {&tagger, At(250091), true},
      {&tagger, At(250110), false},
      {&tagger, At(250090), false},
      {&tagger, At(90), false},
      {&tagger, At(100), true},
      {&tagger, At(999995), false},
      {&tagger, At(750109), true},
      {&tagger, 100, true},
      // The value 5 has its full window below it: microsecond 0 is tagged.
      {&early, At(0), true},
      {&early, At(14), true},
      {&early, At(15), false},
      {&early, At(999999), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tagger->IsTagged(c.t), c.tagged) << c.t;
  }
}

// ---------------------------------------------------------------- events

// Unix second whose GPS second is known: 2004-06-02 12:00:00 UTC.
constexpr Int_t kNoonUnix = 1086177600;
// Unix time skips leap seconds and GPS time counts them, so the result is 1086177600 - 315964800 +
// 13 = 770212813.
const unsigned long long kNoonGps = FdUtil::TimeConvert::GetGPSTimeFromUnixTime(kNoonUnix);

// A header of `eye` whose given mirrors fired at the given nanoseconds.
TEyeEventHeader HeaderWith(UChar_t eye,
                           const std::vector<std::pair<unsigned int, Int_t>>& mirrors) {
  TEyeEventHeader header;
  header.SetEyeNo(eye);
  // The event's own time stamp, 250104 us, lies inside a window of the fixture's tagger. The
  // mirrors' stamps decide the tagging, so a test that expects a refusal also shows that this one
  // is not used.
  header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix, 250104000));
  for (const auto& [m, nano] : mirrors) {
    header.SetMirrorDataPresent(m, true);
    header.SetRawMirrorTimeStamp(m, FdRoot::TTimeStamp(kNoonUnix, nano));
  }
  return header;
}

// Gives each test a fresh tagger for eye 2 and any mirror, with firing times 100, 250100, 500100
// and 750100 us and a window of 10 us. Tests may change its fields freely.
class TimeTaggerEvent : public ::testing::Test {
protected:
  void SetUp() override {
    ZaDavudTest::CapturedOutput silence;
    fTagger = std::make_unique<TimeTagger>(2, 0, 100, 4.0f, 10, 80000000);
  }
  std::unique_ptr<TimeTagger> fTagger;
};

TEST_F(TimeTaggerEvent, FirstTaggedMirrorIsReported) {
  // Mirror 2 misses (250200 us), mirror 3 is on (250105.999 us), mirror 5 too.
  TEyeEventHeader header = HeaderWith(2, {{2, 250200000}, {3, 250105999}, {5, 500100000}});
  std::ostringstream report;
  EXPECT_TRUE(fTagger->IsTaggedEvent(&header, &report));
  ASSERT_EQ(kNoonGps, 770212813u);
  // The GPS second right-aligned in ten characters, the nanoseconds in nine.
  EXPECT_EQ(report.str(),
            "Event at GPS  770212813 GPSn 250104000 (250105999) tagged by 'tagger'\n");
  header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix, 5));
  // 250095 us is 5 us below the firing time 250100, so mirror 3 still tags. The number in brackets
  // in the report follows this mirror's stamp, and the one before it follows the event's.
  header.SetRawMirrorTimeStamp(3, FdRoot::TTimeStamp(kNoonUnix, 250095000));
  fTagger->SetName("laser");
  report.str("");
  EXPECT_TRUE(fTagger->IsTaggedEvent(&header, &report));
  EXPECT_EQ(report.str(), "Event at GPS  770212813 GPSn         5 (250095000) tagged by 'laser'\n");
  EXPECT_TRUE(fTagger->IsTaggedEvent(&header, nullptr));
  // The GPS second is the event's, not the tagging mirror's.
  header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix - 3, 7));
  report.str("");
  EXPECT_TRUE(fTagger->IsTaggedEvent(&header, &report));
  EXPECT_EQ(report.str(), "Event at GPS  770212810 GPSn         7 (250095000) tagged by 'laser'\n");
}

TEST_F(TimeTaggerEvent, SelectionsOfEyeAndMirror) {
  struct Case {
    const char* what;
    unsigned int eyeSelect, mirrorSelect;
    UChar_t eye;
    std::vector<std::pair<unsigned int, Int_t>> mirrors;
    bool tagged;
  };
  // Zero in either selection means any. A selected mirror is the only one looked at: with mirror 4
  // chosen and absent, mirrors 1 and 5 at 100 us do not help.
  const Case cases[] = {
      {"other eye", 2, 0, 3, {{1, 100000}}, false},
      {"any eye", 0, 0, 3, {{1, 100000}}, true},
      {"selected mirror without data", 2, 4, 2, {{1, 100000}, {5, 100000}}, false},
      {"selected mirror tagged", 2, 4, 2, {{1, 300000}, {4, 750100000}}, true},
      {"selected mirror missed, others not looked at", 2, 1, 2, {{1, 300000}, {2, 100000}}, false},
      {"no mirror data", 2, 0, 2, {}, false},
      {"second tagged by the next second's value", 2, 0, 2, {{6, 999995000}}, false},
      {"last mirror tagged", 2, 0, 2, {{6, 250100000}}, true},
  };
  for (const Case& c : cases) {
    // The selections are read at each call and are not part of the list, so unlike offset they
    // take effect without a rebuild.
    fTagger->eyeSelect = c.eyeSelect;
    fTagger->mirrorSelect = c.mirrorSelect;
    TEyeEventHeader header = HeaderWith(c.eye, c.mirrors);
    std::ostringstream report;
    EXPECT_EQ(fTagger->IsTaggedEvent(&header, &report), c.tagged) << c.what;
    // A report line is written exactly when the event is tagged, so callers can pass one stream
    // for many events and get only the tagged ones.
    EXPECT_EQ(report.str().empty(), !c.tagged) << c.what;
  }
}

TEST_F(TimeTaggerEvent, CorrectedTimesUseTheEyesCorrection) {
  // Raw 250125 us misses; 30 us earlier after the correction it is on.
  TEyeEventHeader header = HeaderWith(2, {{1, 250125000}});
  // The first parameter is in nanoseconds: -30000 moves 250125 us to 250095 us, which is 5 us from
  // the firing time 250100. With rawTime true the correction is ignored and the distance stays 25
  // us.
  header.SetTimeCorrectionParameters(-30000.0f, 0.0f);
  EXPECT_FALSE(fTagger->IsTaggedEvent(&header, nullptr));
  fTagger->rawTime = false;
  EXPECT_TRUE(fTagger->IsTaggedEvent(&header, nullptr));
}

TEST(TimeTaggerRates, LowOrFractionalRatesNeverTag) {
  TEyeEventHeader header = HeaderWith(1, {{1, 0}});
  for (float rate : {0.5f, 0.0005f}) {
    ZaDavudTest::CapturedOutput output;
    TimeTagger tagger(1, 0, 0, rate, 10, 80000000);
    std::ostringstream report;
    EXPECT_FALSE(tagger.IsTaggedEvent(&header, &report)) << rate;
    EXPECT_EQ(report.str(), "") << rate;
  }
  // A pending rebuild with a list already built happens inside IsTaggedEvent.
  ZaDavudTest::CapturedOutput output;
  TimeTagger tagger(1, 0, 0, 1.0f, 10, 80000000);
  tagger.offset = 1000;
  tagger.recalculate = true;
  // The old list {0} would have tagged the mirror that fired at 0 ns; the new value 1000 does not.
  // The refusal therefore shows that the rebuild runs before the comparison.
  EXPECT_FALSE(tagger.IsTaggedEvent(&header, nullptr));
  EXPECT_EQ(tagger.taggedMicroseconds, (Values{1000}));
  // A rate lowered under the lowest rate (0.001) after the list was built stops the tagging.
  constexpr float kLowest = 0.001f;
  // The lowest rate itself still tags. The list {0} built at rate 1 stays in place in both cases,
  // so the rate check alone makes the difference.
  for (const auto& [rate, tagged] : {std::pair{kLowest * 0.9f, false}, std::pair{kLowest, true}}) {
    ZaDavudTest::CapturedOutput quiet;
    TimeTagger built(1, 0, 0, 1.0f, 10, 80000000);
    built.rate = rate;
    EXPECT_EQ(built.IsTaggedEvent(&header, nullptr), tagged) << rate;
  }
}

// Rates whose truncation to an int is undefined give no firing times and never
// tag, instead of a list of billions of values or undefined behaviour.
TEST(TimeTaggerRates, RatesWithoutAnIntegerPartGiveNoFiringTimes) {
  // The mirror fires at 0 ns and the offset below is 0, so a list with even its first value would
  // tag this header.
  TEyeEventHeader header = HeaderWith(1, {{1, 0}});
  // 2147483648 is 2^31, one above the largest 32-bit int, and is exactly representable as a float.
  // It is the smallest positive float whose truncation no longer fits.
  const float rates[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         2147483648.0f,
                         3e9f,
                         -3e9f,
                         std::numeric_limits<float>::max()};
  for (float rate : rates) {
    ZaDavudTest::CapturedOutput output;
    TimeTagger tagger(1, 0, 0, rate, 10, 80000000);
    EXPECT_TRUE(tagger.taggedMicroseconds.empty()) << rate;
    EXPECT_FALSE(tagger.IsTagged(At(0))) << rate;
    EXPECT_FALSE(tagger.IsTaggedEvent(&header, nullptr)) << rate;
  }
}

} // namespace
