/*
 * Checks the repair of events in which one eye was recorded twice or in several pieces. The first
 * half covers the helpers: printing an event as one line, listing and comparing mirrors,
 * recognising the same eye event, copying one mirror out and merging two events. The second half
 * runs FixEyeEvent, which goes through the eyes of an ObrixEvent, drops duplicates, merges pieces
 * with different mirrors and stops at a conflict. Expected log texts are composed with
 * DumpEventInfo, so the later tests build on the one that pins its format.
 */
#include "ZaDavud/FixEye.h"

#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TMirrorEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using FdUtil::Fd;
using Mirrors = std::vector<unsigned int>;

// 2004-06-02 12:00:00 UTC as a Unix second, and the same second in GPS time.
constexpr Int_t kNoonUnix = 1086177600;
const unsigned int kNoonGps = FdUtil::TimeConvert::GetGPSTimeFromUnixTime(kNoonUnix);

// The trace every pixel p of mirror m carries: start bin m, samples p and p + 1.
TFADCRecord TraceOf(unsigned int m, unsigned int pixelNumber) {
  // Both parts of the record tell where it came from: pixel 81 of mirror 4 gives start bin 4 and
  // samples 81 and 82, so a trace attached to the wrong pixel fails the comparison.
  TFADCRecord trace;
  trace.fStartBin = static_cast<UShort_t>(m);
  trace.fSamples = {static_cast<UShort_t>(pixelNumber), static_cast<UShort_t>(pixelNumber + 1)};
  return trace;
}

// An eye event (or a piece of one) with data for the given mirrors: per mirror
// its readout items, two pixels (pixel data, list entries with the mirror
// offset k, FADC traces) and totals of one count per mirror.
TEyeEvent MakeEvent(UChar_t eye, UInt_t eventNo, Int_t nano, const Mirrors& mirrors,
                    UInt_t offset = 0) {
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(eye);
  header.SetRunNo(4242);
  header.SetEventNo(eventNo);
  header.SetT3Number(321);
  header.SetEyeStatusWord(0x123456789aULL);
  header.SetTimeCorrectionParameters(12.5f, 0.25f);
  header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix, nano));
  event.GetPixelList()->SetMirrorOffset(offset);
  for (unsigned int m : mirrors) {
    header.SetMirrorDataPresent(m, true);
    // 100 ns per mirror number sets the mirror times apart from the eye time and from each other:
    // mirror 5 of an event at 1000 ns gets 1500 ns.
    header.SetRawMirrorTimeStamp(m,
                                 FdRoot::TTimeStamp(kNoonUnix, nano + 100 * static_cast<Int_t>(m)));
    // The different bases, 10 and 2000 to 5000, make a value noticeable when it is copied into the
    // wrong field or from the wrong mirror.
    header.SetTriggerSource(m, static_cast<UChar_t>(10 + m));
    header.SetTriggerTimeStamp(m, 2000 + m);
    header.SetDeadTimeCounter(m, 3000 + m);
    header.SetMirrorDaqDeadTime(m, 4000 + m);
    header.SetMirrorNSkippedTriggers(m, 5000 + m);
    // Mirror 5 gets pixels 100 and 101. The numbers do not overlap between mirrors, so the pixel
    // number alone shows which mirror a pixel came from.
    for (unsigned int pixelNumber : {20 * m, 20 * m + 1}) {
      event.GetPixelData()->GetPixelData(m)->AddPixel(pixelNumber, 1.5f * m, 0.5f * pixelNumber);
      // The mirror number in the pixel identity is shifted by 6 for each unit of offset, while the
      // header and the pixel data keep the plain number: offset 1 turns mirror 5 into 11.
      const Fd pixel(eye, m + 6 * offset, pixelNumber);
      event.GetPixelList()->AddPixel(pixel);
      event.GetFADCData()->SetFADCData(pixel, TraceOf(m, pixelNumber));
    }
  }
  event.GetTotals()->fCount = static_cast<Int_t>(mirrors.size());
  event.GetTotals()->fTotal = 0.5f * static_cast<Float_t>(mirrors.size());
  return event;
}

// ---------------------------------------------------------------- supporting functions

TEST(FixEyeSupport, DumpEventInfoIsOneLine) {
  // Mirror numbers are printed without separators, so mirrors 1, 3 and 4 become 134.
  TEyeEvent event = MakeEvent(3, 77, 123456, {1, 3, 4});
  EXPECT_EQ(DumpEventInfo(event), "   - Eye: 3 run: 4242 ev: 77 gps: " + std::to_string(kNoonGps) +
                                      " 123456 Mirrors: 134\n");
  TEyeEvent bare = MakeEvent(5, 1, 0, {});
  EXPECT_EQ(DumpEventInfo(bare),
            "   - Eye: 5 run: 4242 ev: 1 gps: " + std::to_string(kNoonGps) + " 0 Mirrors: \n");
}

TEST(FixEyeSupport, MirrorSetsAndTheirOverlap) {
  struct Case {
    Mirrors a, b;
    bool different;
  };
  // The three cases with an empty side count as different, even when both sides are empty, because
  // there is no mirror in common. FixEyeEvent relies on this when it merges a piece without
  // mirrors.
  const Case cases[] = {
      {{1, 2}, {3}, true}, {{1, 2}, {2, 5}, false}, {{}, {1, 2, 3}, true},
      {{4}, {}, true},     {{}, {}, true},          {{6}, {1, 2, 3, 4, 5, 6}, false},
  };
  for (const Case& c : cases) {
    TEyeEvent a = MakeEvent(1, 1, 0, c.a);
    TEyeEvent b = MakeEvent(1, 1, 0, c.b);
    EXPECT_EQ(WhichMirrors(a), c.a);
    EXPECT_EQ(HaveDifferentMirrors(a, b), c.different) << c.a.size() << " " << c.b.size();
  }
}

TEST(FixEyeSupport, SameEyeEventNeedsEyeTimeAndMirrors) {
  const TEyeEvent reference = MakeEvent(2, 10, 500, {1, 2});
  struct Case {
    const char* what;
    TEyeEvent other;
    bool same;
  };
  TEyeEvent laterSecond = reference;
  laterSecond.GetEventHeader()->SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix + 1, 500));
  // Run and event number take no part in the comparison, so this copy still counts as the same
  // event.
  TEyeEvent otherRun = reference;
  otherRun.GetEventHeader()->SetRunNo(1);
  otherRun.GetEventHeader()->SetEventNo(99);
  const Case cases[] = {
      {"copy", reference, true},
      {"other run and event number", otherRun, true},
      {"other eye", MakeEvent(3, 10, 500, {1, 2}), false},
      {"other second", laterSecond, false},
      {"other nanosecond", MakeEvent(2, 10, 501, {1, 2}), false},
      {"fewer mirrors", MakeEvent(2, 10, 500, {1}), false},
      {"other mirrors", MakeEvent(2, 10, 500, {1, 3}), false},
  };
  for (const Case& c : cases) {
    TEyeEvent a = reference;
    TEyeEvent b = c.other;
    EXPECT_EQ(AreSameEyeEvent(a, b), c.same) << c.what;
  }
}

TEST(FixEyeSupport, FillMirrorEventTakesOneMirrorOfTheEyeEvent) {
  // Mirror offset 1: the pixel list numbers mirror m as m + 6.
  TEyeEvent source = MakeEvent(4, 55, 1000, {2, 5}, 1);
  // A pixel of mirror 5 outside the camera has no FADC position in the mirror.
  const Fd offCamera(4, 5 + 6, 500);
  // The pixel joins the list but its trace has no place in the mirror event, so 3 pixels are
  // expected below although traces are compared for 2.
  source.GetPixelList()->AddPixel(offCamera);
  source.GetFADCData()->SetFADCData(offCamera, TraceOf(5, 500));

  TMirrorEvent out;
  out.GetPixelList()->AddPixel(7); // cleared first
  FillMirrorEvent(&source, 5, &out);

  const TMirrorEventHeader& header = *out.GetMirrorEventHeader();
  EXPECT_EQ(header.GetRunNo(), 4242u);
  EXPECT_EQ(header.GetEventNo(), 55u);
  EXPECT_EQ(header.GetMirrorId().GetEyeNo(), 4u);
  EXPECT_EQ(header.GetMirrorId().GetMirrorNo(), 5u);
  EXPECT_EQ(header.GetTimeStampSec(), kNoonGps);
  // The time is the mirror's raw stamp, 1000 + 100 * 5, and not the 1000 ns of the eye event.
  EXPECT_EQ(header.GetTimeStampNanoSec(), 1500);
  EXPECT_EQ(header.GetReadoutWord(), 700u);
  Float_t p1 = 0;
  Float_t p2 = 0;
  header.GetTimeCorrectionParameters(&p1, &p2);
  EXPECT_EQ(p1, 12.5f);
  EXPECT_EQ(p2, 0.25f);
  EXPECT_EQ(header.GetTriggerSource(), 15);
  EXPECT_EQ(header.GetTriggerTimeStamp(), 2005u);
  EXPECT_EQ(header.GetDeadTimeCounter(), 3005u);
  EXPECT_EQ(header.GetEyeStatusWord(), 0x123456789aULL);
  EXPECT_EQ(header.GetT3Number(), 321);
  EXPECT_EQ(header.GetDaqDeadTime(), 4005u);
  EXPECT_EQ(header.GetNSkippedTriggers(), 5005u);

  EXPECT_EQ(*out.GetPixelData(), *source.GetPixelData()->GetPixelData(5));
  const TMirrorPixelList& pixels = *out.GetPixelList();
  // The 7 added beforehand must be gone and mirror 2's pixels 40 and 41 must not appear, which
  // leaves 100, 101 and 500.
  ASSERT_EQ(pixels.GetNumPixels(), 3u);
  EXPECT_EQ(pixels.GetPixel(0), 100u);
  EXPECT_EQ(pixels.GetPixel(1), 101u);
  EXPECT_EQ(pixels.GetPixel(2), 500u);
  for (unsigned int pixelNumber : {100u, 101u}) {
    const TFADCRecord* trace =
        out.GetFADCData()->_GetFADCData(Fd::GetColumnNo(pixelNumber), Fd::GetRowNo(pixelNumber));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(*trace, TraceOf(5, pixelNumber)) << pixelNumber;
  }
  // Mirror 2's pixels stay out.
  EXPECT_TRUE(
      out.GetFADCData()->_GetFADCData(Fd::GetColumnNo(40), Fd::GetRowNo(40))->fSamples.empty());

  // With a null source or target the call has to return quietly; getting past these lines is the
  // check.
  FillMirrorEvent(nullptr, 5, &out);
  FillMirrorEvent(&source, 5, nullptr);
}

TEST(FixEyeSupport, MergeAddsTheMirrorsAndTotalsOfTheSource) {
  TEyeEvent target = MakeEvent(1, 8, 200, {1, 2});
  TEyeEvent source = MakeEvent(1, 8, 200, {4});
  const TEyeEvent sourceBefore = source;
  MergeEyeEvents(target, source);

  EXPECT_EQ(WhichMirrors(target), (Mirrors{1, 2, 4}));
  const TEyeEventHeader& header = *target.GetEventHeader();
  EXPECT_EQ(header.GetRawMirrorTimeStamp(4), FdRoot::TTimeStamp(kNoonUnix, 600));
  EXPECT_EQ(header.GetTriggerSource(4), 14);
  EXPECT_EQ(header.GetMirrorNSkippedTriggers(4), 5004u);
  EXPECT_EQ(*target.GetPixelData()->GetPixelData(4), *source.GetPixelData()->GetPixelData(4));
  EXPECT_EQ(target.GetPixelList()->GetNumPixels(), 6u);
  EXPECT_TRUE(target.GetPixelList()->HasPixel(Fd(1, 4, 80)));
  const TFADCData trace = target.GetFADCData()->GetFADCData(Fd(1, 4, 81));
  ASSERT_TRUE(trace.IsValid());
  EXPECT_EQ(*trace.GetRecord(), TraceOf(4, 81));
  // Totals are added, not replaced: 2 + 1 counts, and 1.0 + 0.5 for the sum.
  EXPECT_EQ(target.GetTotals()->fCount, 3);
  EXPECT_FLOAT_EQ(target.GetTotals()->fTotal, 1.5f);

  EXPECT_EQ(WhichMirrors(source), (Mirrors{4}));
  EXPECT_EQ(source.GetPixelList()->GetNumPixels(), sourceBefore.GetPixelList()->GetNumPixels());
  EXPECT_EQ(source.GetTotals()->fCount, 1);
}

// ---------------------------------------------------------------- FixEyeEvent

ObrixEvent EventOf(const std::vector<TEyeEvent>& eyes) {
  ObrixEvent event;
  for (const TEyeEvent& eye : eyes) {
    event.AddEye(eye);
  }
  return event;
}

// Taking the event by value lets the tests pass const events and keeps DumpEventInfo away from the
// caller's object.
std::string Dump(TEyeEvent event) {
  return DumpEventInfo(event);
}

TEST(FixEyeEvent, ShortListsAreLeftAlone) {
  for (std::size_t n : {0u, 1u}) {
    ObrixEvent event = EventOf(std::vector<TEyeEvent>(n, MakeEvent(1, 1, 0, {1})));
    ZaDavudTest::CapturedOutput output;
    FixEyeEvent(event);
    EXPECT_EQ(event.GetNEyes(), n);
    EXPECT_EQ(output.Stderr(), "");
    EXPECT_EQ(output.Stdout(), "");
  }
}

TEST(FixEyeEvent, PiecesOfOneEyeAreMergedIntoTheFirst) {
  const TEyeEvent other = MakeEvent(2, 9, 50, {3});
  const TEyeEvent a = MakeEvent(1, 7, 100, {1, 2});
  TEyeEvent b = MakeEvent(1, 7, 100, {3});
  const TEyeEvent c = MakeEvent(1, 7, 100, {4, 5, 6});
  ObrixEvent event = EventOf({other, a, b, c});
  // The second log block shows the target after the first merge, with mirrors 123. The test
  // repeats that merge on a copy to obtain the line.
  TEyeEvent ab = a;
  MergeEyeEvents(ab, b);

  ZaDavudTest::CapturedOutput output;
  FixEyeEvent(event);

  ASSERT_EQ(event.GetNEyes(), 2u);
  EXPECT_EQ(event.Eyes()[0].GetEventHeader()->GetEyeNo(), 2);
  EXPECT_EQ(WhichMirrors(event.Eyes()[0]), (Mirrors{3}));
  TEyeEvent& merged = event.Eyes()[1];
  EXPECT_EQ(WhichMirrors(merged), (Mirrors{1, 2, 3, 4, 5, 6}));
  // The counts of the three pieces add up: 2 + 1 + 3 = 6. With two pixels per mirror this makes 12
  // pixels.
  EXPECT_EQ(merged.GetTotals()->fCount, 6);
  EXPECT_EQ(merged.GetPixelList()->GetNumPixels(), 12u);
  EXPECT_EQ(output.Stderr(), "Merging events \n" + Dump(a) + Dump(b) + "\n" + "Merging events \n" +
                                 Dump(ab) + Dump(c) + "\n");
  EXPECT_EQ(output.Stdout(), "");
}

TEST(FixEyeEvent, DuplicatesAreRemovedAndTheRestMovesUp) {
  const TEyeEvent first = MakeEvent(1, 7, 100, {1, 2});
  TEyeEvent copy = first;
  copy.GetEventHeader()->SetEventNo(8); // duplicates are known by time, not number
  const TEyeEvent other = MakeEvent(3, 7, 100, {1, 2});
  // Two copies in a row: once the first is removed, the second moves into its place and has to be
  // compared there too. Stepping past that slot would leave 3 eyes instead of 2.
  ObrixEvent event = EventOf({first, copy, copy, other});

  ZaDavudTest::CapturedOutput output;
  FixEyeEvent(event);

  ASSERT_EQ(event.GetNEyes(), 2u);
  EXPECT_EQ(event.Eyes()[0].GetEventHeader()->GetEventNo(), 7u);
  EXPECT_EQ(event.Eyes()[1].GetEventHeader()->GetEyeNo(), 3);
  const std::string block =
      "Duplicated event - Removing second one\n" + Dump(first) + Dump(copy) + "\n";
  EXPECT_EQ(output.Stderr(), block + block);
}

TEST(FixEyeEvent, SharedMirrorStopsTheRepair) {
  const TEyeEvent a = MakeEvent(1, 7, 100, {1, 2});
  const TEyeEvent dup = a;
  // The mirrors are those of the first event but the time is not, so it is no duplicate, and
  // sharing mirrors rules out a merge.
  const TEyeEvent conflict = MakeEvent(1, 7, 101, {1, 2}); // other nanosecond
  const TEyeEvent piece = MakeEvent(1, 7, 100, {3});
  // The two pieces could be merged with the first event, yet they come after the conflict and
  // stay. Of the 5 eyes just the duplicate goes, leaving 4.
  ObrixEvent event = EventOf({a, dup, conflict, piece, piece});

  ZaDavudTest::CapturedOutput output;
  FixEyeEvent(event);

  // The duplicate is gone; the conflict and everything after it stay unexamined.
  ASSERT_EQ(event.GetNEyes(), 4u);
  EXPECT_EQ(WhichMirrors(event.Eyes()[0]), (Mirrors{1, 2}));
  EXPECT_EQ(event.Eyes()[1].GetEventHeader()->GetTimeStamp().GetNanoSec(), 101);
  EXPECT_EQ(
      output.Stderr(),
      "Duplicated event - Removing second one\n" + Dump(a) + Dump(dup) + "\n" +
          "Don't know what to do when same mirror is present in  Two events from same eye \n" +
          Dump(a) + Dump(conflict));
}

TEST(FixEyeEvent, PieceWithoutMirrorsIsMergedForItsTotals) {
  const TEyeEvent a = MakeEvent(4, 7, 100, {2});
  // The time differs from the first event's, and that does not prevent a merge: having no mirror
  // in common is enough.
  TEyeEvent empty = MakeEvent(4, 7, 900, {});
  // Replaces the 0 that MakeEvent sets for an empty mirror set, so the merged count of 1 + 5 = 6
  // shows that the totals were taken over.
  empty.GetTotals()->fCount = 5;
  ObrixEvent event = EventOf({a, empty});

  ZaDavudTest::CapturedOutput output;
  FixEyeEvent(event);

  ASSERT_EQ(event.GetNEyes(), 1u);
  EXPECT_EQ(WhichMirrors(event.Eyes()[0]), (Mirrors{2}));
  EXPECT_EQ(event.Eyes()[0].GetTotals()->fCount, 6);
  EXPECT_EQ(output.Stderr(), "Merging events \n" + Dump(a) + Dump(empty) + "\n");
}

TEST(FixEyeEvent, DifferentEyesAreNeverTouched) {
  // Time, run and event number are equal and mirror 1 occurs in all four, so the eye number is
  // what keeps them from being merged, dropped or reported as a conflict.
  const std::vector<TEyeEvent> eyes = {MakeEvent(1, 7, 100, {1, 2}), MakeEvent(2, 7, 100, {1, 2}),
                                       MakeEvent(3, 7, 100, {1}), MakeEvent(5, 7, 100, {1, 2})};
  ObrixEvent event = EventOf(eyes);
  ZaDavudTest::CapturedOutput output;
  FixEyeEvent(event);
  ASSERT_EQ(event.GetNEyes(), eyes.size());
  for (std::size_t i = 0; i < eyes.size(); ++i) {
    EXPECT_EQ(Dump(event.Eyes()[i]), Dump(eyes[i]));
  }
  EXPECT_EQ(output.Stderr(), "");
}

} // namespace
