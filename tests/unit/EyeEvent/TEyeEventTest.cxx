/*
 * Tests eye events from their smallest pieces up to files: time stamps and intervals, the packed
 * pixel identity, the header's mirror items, FADC handles, the merging of a mirror event into an
 * eye event, and TEyeEventFile. Events for the file tests come from MakeEvent, which gives the
 * same event for the same arguments, so a test can rebuild the expected event instead of keeping
 * it. Reads go through a pointer to a pointer: a null target receives a new object that the caller
 * deletes, while a set one is filled in place. Whole-event and header reads advance one common
 * position.
 */
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/FdRootTime.h"
#include "EyeEvent/FdUtil.h"
#include "EyeEvent/TEyeEventFile.h"

#include "ZaDavudTest/CaseNames.h"
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TDirectory.h>
#include <TFile.h>
#include <TROOT.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Readable failure messages of EXPECT_EQ on eye events.
void PrintTo(const TEyeEventHeader& header, std::ostream* out) {
  *out << "eye " << static_cast<int>(header.GetEyeNo()) << " run " << header.GetRunNo() << " event "
       << header.GetEventNo() << " (type " << header.GetEventType() << ", T3 "
       << header.GetT3Number() << ")";
}
// Reuses the header's text and adds the sizes of the pixel list and traces, enough to tell most
// events apart in a failure message.
void PrintTo(const TEyeEvent& event, std::ostream* out) {
  PrintTo(*event.GetEventHeader(), out);
  *out << " with " << event.GetPixelList()->GetNumPixels() << " pixels, "
       << event.GetFADCData()->GetNumTraces() << " traces";
}

namespace {

using FdRoot::TTimeInterval;
using FdRoot::TTimeStamp;
using FdUtil::Fd;

// ---------------------------------------------------------------- time classes

TEST(FdRootTime, StampsAreNormalisedOnConstruction) {
  struct Case {
    Int_t sec, nano, wantSec, wantNano;
  };
  // Nanoseconds end up in 0 to 999999999 and the seconds take the rest, also downwards:
  // -1000000001 ns is -2 s + 999999999 ns, so second 10 becomes 8.
  const Case cases[] = {
      {10, 0, 10, 0},         {10, 999999999, 10, 999999999},  {10, 1000000000, 11, 0},
      {10, -1, 9, 999999999}, {10, -1000000001, 8, 999999999}, {0, -5, -1, 999999995},
  };
  for (const Case& c : cases) {
    const TTimeStamp stamp(c.sec, c.nano);
    EXPECT_EQ(stamp.GetSec(), c.wantSec) << c.sec << " " << c.nano;
    EXPECT_EQ(stamp.GetNanoSec(), c.wantNano) << c.sec << " " << c.nano;
  }
}

TEST(FdRootTime, IntervalsFromNanosecondsAddToStamps) {
  const TTimeStamp reference(1000, 500000);
  EXPECT_EQ(reference + TTimeInterval(20000.0), TTimeStamp(1000, 520000));
  EXPECT_EQ(reference - TTimeInterval(176000.0), TTimeStamp(1000, 324000));
  // 999999000 + 100000 = 1000099000 ns, which carries one second and leaves 99000.
  EXPECT_EQ(TTimeStamp(5, 999999000) + TTimeInterval(100000.0), TTimeStamp(6, 99000));

  // A negative interval keeps its nanoseconds positive and borrows a second: -176000 ns is stored
  // as -1 s + 999824000 ns. Code that reads GetNanoSec() alone therefore gets the wrong size;
  // GetNanoSeconds() joins both parts.
  const TTimeInterval negative(-176000.0);
  EXPECT_EQ(negative.GetSec(), -1);
  EXPECT_EQ(negative.GetNanoSec(), 999824000);
  EXPECT_DOUBLE_EQ(negative.GetNanoSeconds(), -176000.0);
  EXPECT_EQ(TTimeInterval(2.4e9).GetSec(), 2);
  EXPECT_EQ(TTimeInterval(2.4e9).GetNanoSec(), 400000000);

  EXPECT_EQ(TTimeStamp(7, 100) - TTimeStamp(6, 200), TTimeInterval(0, 999999900));
  // The interval is -999999900 ns, held as -1 s + 100 ns.
  EXPECT_EQ(TTimeStamp(6, 200) - TTimeStamp(7, 100), TTimeInterval(-1, 100));
}

TEST(FdRootTime, StampsCompareBySecondThenNanosecond) {
  EXPECT_LT(TTimeStamp(5, 999999999), TTimeStamp(6, 0));
  EXPECT_LT(TTimeStamp(6, 1), TTimeStamp(6, 2));
  // With nanoseconds counted upwards from the second, comparing seconds first is right for
  // negative times too: -1 s + 5 ns is still before 0.
  EXPECT_LT(TTimeStamp(-1, 5), TTimeStamp(0, 0));
  EXPECT_FALSE(TTimeStamp(6, 2) < TTimeStamp(6, 2));
  EXPECT_LE(TTimeStamp(6, 2), TTimeStamp(6, 2));
  EXPECT_GT(TTimeStamp(7, 0), TTimeStamp(6, 999999999));
}

// ---------------------------------------------------------------- pixel numbering

TEST(FdUtilFd, PacksEyeMirrorAndPixel) {
  Fd id(5, 9, 440);
  EXPECT_EQ(id.GetEyeNo(), 5u);
  EXPECT_EQ(id.GetMirrorNo(), 9u);
  EXPECT_EQ(id.GetPixelNumber(), 440u);
  // Changing one field must leave the other two as they were, since all three share one packed
  // number.
  id.SetMirrorNo(3);
  EXPECT_EQ(id.GetMirrorNo(), 3u);
  EXPECT_EQ(id.GetEyeNo(), 5u);
  EXPECT_EQ(id.GetPixelNumber(), 440u);
  // The mirror field is five bits wide: larger values keep their low five bits.
  id.SetMirrorNo(33);
  // 33 is 100001 in binary; its low five bits give 1. The sixth bit must be dropped and not run
  // into a neighbouring field, which the eye check below guards.
  EXPECT_EQ(id.GetMirrorNo(), 1u);
  EXPECT_EQ(id.GetEyeNo(), 5u);
  // The packed number alone is enough to rebuild the identity.
  EXPECT_EQ(Fd(id.GetId()), id);
}

TEST(FdUtilFd, PixelNumbersRunColumnByColumn) {
  struct Case {
    UInt_t pixel, row, column;
  };
  // Numbers start at 1 and a column has 22 rows, so pixel 23 is row 1 of column 2 and pixel 440 =
  // 20 * 22 is the last. Pixel 0 stands for no pixel and has row and column 0.
  const Case cases[] = {{1, 1, 1}, {22, 22, 1}, {23, 1, 2}, {440, 22, 20}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Fd::GetRowNo(c.pixel), c.row) << c.pixel;
    EXPECT_EQ(Fd::GetColumnNo(c.pixel), c.column) << c.pixel;
    EXPECT_EQ(Fd(1, 1, c.pixel).GetRowNo(), c.row);
    if (c.pixel != 0) {
      // PixelNumberAt takes the column first, then the row: (2, 1) gives 22 + 1 = 23.
      EXPECT_EQ(Fd::PixelNumberAt(c.column, c.row), c.pixel);
    }
  }
  // Positions outside the 20 columns and 22 rows give 0, the number that is no pixel.
  EXPECT_EQ(Fd::PixelNumberAt(0, 1), 0u);
  EXPECT_EQ(Fd::PixelNumberAt(21, 1), 0u);
  EXPECT_EQ(Fd::PixelNumberAt(1, 23), 0u);
}

TEST(FdUtilTimeConvert, IsTheDateUtilitiesConversion) {
  // 2004-06-21 22:59:59 UTC: Unix 1087858799, GPS 771894012 (13 leap seconds).
  EXPECT_EQ(FdUtil::TimeConvert::GetGPSTimeFromUnixTime(1087858799u), 771894012u);
  EXPECT_EQ(FdUtil::TimeConvert::GetUnixTimeFromGPSTime(771894012u), 1087858799u);
}

// ---------------------------------------------------------------- header

TEST(TEyeEventHeader, MirrorItemsExistForMirrorsOneToSixOnly) {
  TEyeEventHeader header;
  // Setting an item of a mirror outside 1 to 6 is ignored, and reading it gives the empty value.
  // Callers get no error for a wrong mirror number.
  for (UInt_t m : {0u, 7u, 100u}) {
    header.SetMirrorDataPresent(m, true);
    header.SetTriggerSource(m, 3);
    header.SetDeadTimeCounter(m, 9);
    EXPECT_FALSE(header.IsMirrorDataPresent(m));
    EXPECT_EQ(header.GetTriggerSource(m), 0);
    EXPECT_EQ(header.GetDeadTimeCounter(m), 0u);
    EXPECT_EQ(header.GetRawMirrorTimeStamp(m), TTimeStamp());
  }
  // Shows that none of the ignored calls above marked a real mirror as present.
  for (UInt_t m = 1; m <= 6; ++m) {
    EXPECT_FALSE(header.IsMirrorDataPresent(m));
  }
  header.SetMirrorDataPresent(6, true);
  // Needs more than 32 bits, so a counter cut to a narrower type would read back as 0.
  header.SetMirrorDaqDeadTime(6, 1ull << 40);
  header.SetMirrorNSkippedTriggers(6, 12);
  EXPECT_TRUE(header.IsMirrorDataPresent(6));
  EXPECT_FALSE(header.IsMirrorDataPresent(5));
  EXPECT_EQ(header.GetMirrorDaqDeadTime(6), 1ull << 40);
  EXPECT_EQ(header.GetMirrorNSkippedTriggers(6), 12u);
}

TEST(TEyeEventHeader, TimeCorrectionAppliesOffsetAndRate) {
  struct Case {
    const char* name;
    Float_t offset, rate;
    UInt_t sec;
    Int_t nano;
    UInt_t wantSec, wantNano;
  };
  // The rate acts on the nanoseconds within the second: 1e-3 * 100000000 adds 100000. The offset
  // is in nanoseconds and may cross a second: 5 - 10 = -5 becomes 999999995 of the second before.
  // At second 0 there is none before, so 5 - 100 gives 0 and 0 instead of wrapping the unsigned
  // second.
  const Case cases[] = {
      {"no correction", 0, 0, 800000000, 5000, 800000000, 5000},
      {"offset", 250, 0, 800000000, 5000, 800000000, 5250},
      {"offset borrows a second", -10, 0, 800000000, 5, 799999999, 999999995},
      {"offset carries a second", 20, 0, 800000000, 999999990, 800000001, 10},
      {"rate", 0, 1e-3f, 800000000, 100000000, 800000000, 100100000},
      {"negative raw nanoseconds", 0, 0, 800000000, -1000, 799999999, 999999000},
      {"before GPS second 0", -100, 0, 0, 5, 0, 0},
  };
  for (const Case& c : cases) {
    TEyeEventHeader header;
    header.SetTimeCorrectionParameters(c.offset, c.rate);
    // Starts at 1 so that the row expecting 0 and 0 fails if the outputs are never written.
    UInt_t sec = 1, nano = 1;
    header.DoTimeCorrection(c.sec, c.nano, sec, nano);
    EXPECT_EQ(sec, c.wantSec) << c.name;
    EXPECT_EQ(nano, c.wantNano) << c.name;
  }
  TEyeEventHeader header;
  header.SetTimeCorrectionParameters(1.5f, -2.5f);
  Float_t p1 = 0, p2 = 0;
  header.GetTimeCorrectionParameters(&p1, &p2);
  EXPECT_EQ(p1, 1.5f);
  EXPECT_EQ(p2, -2.5f);
  // Null pointers are allowed for values the caller does not want; the call must simply return.
  header.GetTimeCorrectionParameters(nullptr, nullptr);
}

// ---------------------------------------------------------------- FADC handles

TEST(TFADCData, AssignmentCopiesTheTraceIntoTheWrappedRecord) {
  TFADCRecord source{7, {1, 2, 3}};
  TFADCRecord target{1, {9}};
  // TFADCData is a handle on a record owned elsewhere. Assigning to it writes into that record and
  // does not point the handle at the other one, unlike the assignment of a pointer.
  TFADCData into(&target);
  into = TFADCData(&source);
  EXPECT_EQ(target, source);
  source.fSamples[0] = 100; // the copy is independent of its source
  EXPECT_EQ(target.fSamples[0], 1);

  TFADCData none;
  // The handle stays without a record instead of taking over the source's, and its getters then
  // answer 0.
  none = TFADCData(&source); // no record: nothing to write into
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.GetNSamples(), 0u);
  EXPECT_EQ(none.GetSample(0), 0);

  into = TFADCData(); // from no record: the trace becomes empty
  EXPECT_TRUE(target.fSamples.empty());
}

TEST(TMirrorFADCData, OnlyCameraPositionsAreValid) {
  TMirrorFADCData traces;
  struct Case {
    UInt_t column, row;
    bool valid;
  };
  // The corners (1, 1) and (20, 22) are still inside; each other row is one step outside in one
  // direction.
  const Case cases[] = {{1, 1, true},   {20, 22, true}, {0, 5, false},
                        {21, 5, false}, {5, 0, false},  {5, 23, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(traces.IsValidPixel(c.column, c.row), c.valid) << c.column << "," << c.row;
    // Positions outside the camera give a null pointer, so callers must check before they write
    // through it.
    EXPECT_EQ(traces._GetFADCData(c.column, c.row) != nullptr, c.valid);
  }
  // The order of column and row matters: the swapped position is a different trace.
  EXPECT_NE(traces._GetFADCData(1, 2), traces._GetFADCData(2, 1));
}

// ---------------------------------------------------------------- events

// A mirror event of mirror `mirrorNo` (as numbered in its identity) of eye `eye`.
std::unique_ptr<TMirrorEvent> MirrorEvent(UInt_t eye, UInt_t mirrorNo) {
  // Builds a mirror event with a different value in each header item, so that a mix-up in
  // AddMirror shows. Pixels 23 and 24 are listed, but only 23 has pixel data and a trace; the
  // trace's position, column 2 and row 1, is pixel 23.
  auto mirror = std::make_unique<TMirrorEvent>();
  TMirrorEventHeader& header = *mirror->GetMirrorEventHeader();
  header.GetMirrorId().SetEyeNo(eye);
  header.GetMirrorId().SetMirrorNo(mirrorNo);
  // The mirror's time is a GPS second, while the eye header holds Unix time: 771894012 must come
  // out as 1087858799.
  header.SetTimeStamp(771894012u, 123456);
  header.SetTriggerSource(4);
  header.SetTriggerTimeStamp(77);
  header.SetDeadTimeCounter(1ull << 35);
  header.SetDaqDeadTime(99);
  header.SetNSkippedTriggers(2);
  mirror->GetPixelList()->AddPixel(23);
  mirror->GetPixelList()->AddPixel(24);
  mirror->GetPixelData()->AddPixel(23, 10.5f, 300.f);
  *mirror->GetFADCData()->_GetFADCData(2, 1) = TFADCRecord{100, {5, 6, 7}};
  return mirror;
}

TEST(TEyeEvent, AddMirrorPutsTheMirrorIntoTheEvent) {
  TEyeEvent event;
  event.GetEventHeader()->SetEyeNo(2);
  // The offset tells the eye which mirror numbers are its own: with offset 1, number 9 is 9 - 6 *
  // 1 = 3. It must be set before AddMirror.
  event.GetPixelList()->SetMirrorOffset(1);
  auto mirror = MirrorEvent(2, 9); // mirror number 9 is mirror 3 of the eye

  // With false the mirror stays with the unique_ptr, which still deletes it.
  ASSERT_TRUE(event.AddMirror(mirror.get(), false));

  const TEyeEventHeader& header = *event.GetEventHeader();
  for (UInt_t m = 1; m <= 6; ++m) {
    // Exactly one mirror is marked, and under its number within the eye (3), not the one in its
    // identity (9).
    EXPECT_EQ(header.IsMirrorDataPresent(m), m == 3) << m;
  }
  EXPECT_EQ(header.GetRawMirrorTimeStamp(3), TTimeStamp(1087858799, 123456));
  EXPECT_EQ(header.GetTriggerSource(3), 4);
  EXPECT_EQ(header.GetTriggerTimeStamp(3), 77u);
  EXPECT_EQ(header.GetDeadTimeCounter(3), 1ull << 35);
  EXPECT_EQ(header.GetMirrorDaqDeadTime(3), 99u);
  EXPECT_EQ(header.GetMirrorNSkippedTriggers(3), 2u);
  EXPECT_EQ(*event.GetPixelData()->GetPixelData(3), *mirror->GetPixelData());

  // Pixels are numbered m + 6k in the eye's list.
  ASSERT_EQ(event.GetPixelList()->GetNumPixels(), 2u);
  // The list gives back the original mirror number 9, although header and pixel data are filed
  // under 3.
  EXPECT_EQ(event.GetPixelList()->GetPixel(0), Fd(2, 9, 23));
  EXPECT_EQ(event.GetPixelList()->GetPixel(1), Fd(2, 9, 24));
  EXPECT_EQ(event.GetFADCData()->GetNumTraces(), 1u);
  const TFADCData trace = event.GetFADCData()->GetFADCData(Fd(2, 9, 23));
  ASSERT_TRUE(trace.IsValid());
  EXPECT_EQ(trace.GetStartBin(), 100);
  EXPECT_EQ(trace.GetNSamples(), 3u);
  EXPECT_EQ(trace.GetSample(2), 7);
  // Pixel 24 is in the list without a trace; asking for it gives an invalid handle.
  EXPECT_FALSE(event.GetFADCData()->GetFADCData(Fd(2, 9, 24)).IsValid());

  // The event holds its own copy.
  mirror->Clear();
  EXPECT_EQ(event.GetPixelData()->GetPixelData(3)->GetNumPixels(), 1u);
  // Adding the same mirror twice lists its pixels once.
  auto again = MirrorEvent(2, 9);
  // Here the flag is true and the pointer released: the mirror no longer belongs to the test.
  EXPECT_TRUE(event.AddMirror(again.release(), true));
  EXPECT_EQ(event.GetPixelList()->GetNumPixels(), 2u);
}

TEST(TEyeEvent, AddMirrorRefusesNoMirror) {
  TEyeEvent event;
  EXPECT_FALSE(event.AddMirror(nullptr, false));
  // A mirror event whose identity has mirror number 0 cannot be placed. It must be refused before
  // anything is stored, as the checks below show.
  auto unnumbered = MirrorEvent(1, 0);
  EXPECT_FALSE(event.AddMirror(unnumbered.get(), false));
  for (UInt_t m = 1; m <= 6; ++m) {
    EXPECT_FALSE(event.GetEventHeader()->IsMirrorDataPresent(m));
  }
  EXPECT_EQ(event.GetPixelList()->GetNumPixels(), 0u);
}

TEST(TEyeEvent, CopiesAreIndependent) {
  TEyeEvent original;
  original.GetEventHeader()->SetEventNo(5);
  auto mirror = MirrorEvent(0, 1);
  original.AddMirror(mirror.get(), false);
  original.GetTotals()->fCount = 3;

  TEyeEvent copy = original;
  copy.GetEventHeader()->SetEventNo(6);
  copy.GetPixelList()->AddPixel(Fd(0, 1, 400));
  // Works on the copy's record through its handle. If copies shared their records, the original's
  // trace would become empty too, where three samples are expected.
  copy.GetFADCData()->GetFADCData(Fd(0, 1, 23)).GetRecord()->fSamples.clear();
  copy.GetTotals()->fCount = 4;

  EXPECT_EQ(original.GetEventHeader()->GetEventNo(), 5u);
  EXPECT_EQ(original.GetPixelList()->GetNumPixels(), 2u);
  EXPECT_EQ(original.GetFADCData()->GetFADCData(Fd(0, 1, 23)).GetNSamples(), 3u);
  EXPECT_EQ(original.GetTotals()->fCount, 3);

  TEyeEvent assigned;
  // Assignment to an existing event is a path of its own beside the copy constructor; clearing the
  // result afterwards must empty each part.
  assigned = original;
  EXPECT_EQ(assigned.GetEventHeader()->GetEventNo(), 5u);
  assigned.Clear();
  EXPECT_EQ(assigned.GetPixelList()->GetNumPixels(), 0u);
  EXPECT_FALSE(assigned.GetEventHeader()->IsMirrorDataPresent(1));
}

// ---------------------------------------------------------------- files

// An event of `eye` with `traceLength` FADC samples per pixel on mirrors 1 and 4.
TEyeEvent MakeEvent(UInt_t eye, UInt_t eventNo, UInt_t traceLength) {
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(static_cast<UChar_t>(eye));
  header.SetRunNo(1234);
  header.SetEventNo(eventNo);
  header.SetEventType(3);
  header.SetT3Number(static_cast<UShort_t>(40000 + eventNo));
  // The largest nanosecond value before a carry; reading it back must not move the second.
  header.SetTimeStamp(TTimeStamp(1087858799 + static_cast<Int_t>(eventNo), 999999999));
  header.SetT3TimeStamp(TTimeStamp(1087858799 + static_cast<Int_t>(eventNo), 5));
  // Has its top bit set, so a signed or narrower member on the way to the file would show.
  header.SetEyeStatusWord(0xfedcba9876543210ull);
  header.SetTimeCorrectionParameters(12.5f, 1e-6f);
  for (UInt_t m : {1u, 4u}) {
    header.SetMirrorDataPresent(m, true);
    header.SetRawMirrorTimeStamp(m, TTimeStamp(1087858799, static_cast<Int_t>(m * 1000)));
    header.SetTriggerSource(m, static_cast<UChar_t>(m));
    header.SetDeadTimeCounter(m, 1ull << 33);
    // 20 pixels on each of two mirrors make 40 pixels and 40 traces per event.
    for (UInt_t pixel = 1; pixel <= 20; ++pixel) {
      event.GetPixelList()->AddPixel(Fd(eye, m, pixel));
      event.GetPixelData()->GetPixelData(m)->AddPixel(pixel, 1.5f * pixel, 2.f * pixel);
      TFADCRecord trace{static_cast<UShort_t>(pixel), std::vector<UShort_t>(traceLength)};
      for (UInt_t i = 0; i < traceLength; ++i) {
        // A fixed formula in place of random numbers, so that the same arguments give the same
        // trace. Sample, pixel and event all take part: sample 1 of pixel 1 in event 1 is (7919 +
        // 104729 + 1) % 4096 = 2057.
        trace.fSamples[i] = static_cast<UShort_t>((i * 7919 + pixel * 104729 + eventNo) % 4096);
      }
      event.GetFADCData()->SetFADCData(Fd(eye, m, pixel), trace);
    }
  }
  event.GetTotals()->fCount = static_cast<Int_t>(eventNo);
  event.GetTotals()->fTotal = 0.25f * eventNo;
  return event;
}

// Every persistent member takes part in the comparison, from a mirror's skipped
// triggers to one FADC sample.
TEST(TEyeEvent, EventsDifferInAnyMember) {
  const TEyeEvent event = MakeEvent(3, 7, 5);
  EXPECT_EQ(MakeEvent(3, 7, 5), event);
  // Eight equal copies, each changed in one place below. Comparing each with the unchanged event
  // shows that this one member is enough to make them differ.
  std::vector<TEyeEvent> changed(8, event);
  changed[0].GetEventHeader()->SetMirrorNSkippedTriggers(4, 1);
  changed[1].GetEventHeader()->SetTriggerTimeStamp(1, 9);
  changed[2].GetEventHeader()->SetTimeCorrectionParameters(12.5f, 0);
  changed[3].GetPixelList()->SetMirrorOffset(1);
  changed[4].GetPixelData()->GetPixelData(4)->AddPixel(21, 0, 0);
  // Index 4 is the last of the five samples MakeEvent was asked for, so the comparison must run to
  // the end of the trace.
  changed[5].GetFADCData()->GetFADCData(Fd(3, 1, 2)).GetRecord()->fSamples[4] += 1;
  changed[6].GetTotals()->fTotal += 1;
  changed[7].GetEventHeader()->SetMirrorDaqDeadTime(1, 1);
  for (size_t k = 0; k < changed.size(); ++k) {
    EXPECT_NE(changed[k], event) << "change " << k;
  }
}

// Gives each test its own scratch directory and a way to write a good file. The files hold events
// 1 to n of eye 3, so the expected event at any position is MakeEvent(3, i, traceLength).
class EyeEventFileTest : public ::testing::Test {
protected:
  std::string PathOf(const std::string& name) const { return fScratch.Path() + "/" + name; }

  // Writes events 1..n of eye 3 with `traceLength` samples per trace.
  std::string WriteFile(const std::string& name, UInt_t n, UInt_t traceLength = 50) {
    const std::string path = PathOf(name);
    TEyeEventFile file(path.c_str(), "RECREATE");
    for (UInt_t i = 1; i <= n; ++i) {
      const TEyeEvent event = MakeEvent(3, i, traceLength);
      // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns
      // void.
      EXPECT_TRUE(file.WriteEvent(&event));
    }
    // Closing is checked on its own, since data may reach the disk only then.
    EXPECT_TRUE(file.Close());
    return path;
  }

  ZaDavudTest::ScratchDirectory fScratch;
};

TEST_F(EyeEventFileTest, WholeEventsRoundTrip) {
  const std::string path = WriteFile("run_1.root", 3);
  TEyeEventFile file(path.c_str(), "", "", 1);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.GetNEvents(), 3);

  // The first read creates the event, later reads fill the same one again, and the test deletes it
  // at the end.
  TEyeEvent* event = nullptr;
  for (UInt_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(file.ReadEvent(&event)) << i;
    const TEyeEvent expected = MakeEvent(3, i, 50);
    EXPECT_EQ(*event, expected);
    EXPECT_EQ(event->GetPixelList()->GetNumPixels(), 40u);
  }
  EXPECT_FALSE(file.ReadEvent(&event));
  delete event;
}

TEST_F(EyeEventFileTest, HeadersAreReadWithoutPixelAndFadcData) {
  // Long traces, 20 * 40 * 1000 samples, so that the difference between reading headers and whole
  // events is large.
  const std::string path = WriteFile("run_big.root", 20, 1000);

  Long64_t headerBytes = 0;
  {
    TEyeEventFile file(path.c_str());
    TEyeEventHeader* header = nullptr;
    UInt_t n = 0;
    while (file.ReadEventHeader(&header)) {
      ++n;
      // The header does not depend on the trace length, so an event with empty traces is enough
      // for comparison.
      EXPECT_EQ(*header, *MakeEvent(3, n, 0).GetEventHeader());
    }
    EXPECT_EQ(n, 20u);
    delete header;
    headerBytes = file.GetBytesRead();
  }
  Long64_t eventBytes = 0;
  {
    TEyeEventFile file(path.c_str());
    TEyeEvent event;
    // The target points to a local object, so the reader must fill it and must not replace or
    // delete it; the check after the loop sees a changed pointer.
    TEyeEvent* target = &event; // reads into the caller's own object
    while (file.ReadEvent(&target)) {
    }
    EXPECT_EQ(target, &event);
    eventBytes = file.GetBytesRead();
  }
  // Headers must cost less than a fifth of the bytes of whole events. Reading all branches for a
  // header would make the two counts about equal.
  EXPECT_LT(headerBytes * 5, eventBytes) << headerBytes << " vs " << eventBytes;
}

TEST_F(EyeEventFileTest, FilesAreOrdinaryRootFiles) {
  const std::string path = WriteFile("run_plain.root", 4);
  TDirectory::TContext keep;
  TFile file(path.c_str(), "READ");
  TTree* tree = nullptr;
  file.GetObject("EyeEvents", tree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetEntries(), 4);
  // These branch names are part of the file format: other programs and drawing commands find the
  // data by them.
  for (const char* branch : {"header", "pixelList", "pixelData", "fadcData", "totals"}) {
    EXPECT_NE(tree->GetBranch(branch), nullptr) << branch;
  }
  // Members can be drawn by name, as in an interactive session.
  ASSERT_EQ(tree->Draw("header.fEventNo", "header.fEventNo > 1", "goff"), 3);
  // The selection leaves out event 1, so the three drawn values are 2, 3 and 4.
  EXPECT_EQ(tree->GetV1()[0], 2.0);
  EXPECT_EQ(tree->GetV1()[2], 4.0);
}

TEST_F(EyeEventFileTest, HeaderAndEventReadsShareOnePosition) {
  const std::string path = WriteFile("run_2.root", 3);
  TEyeEventFile file(path.c_str());
  TEyeEventHeader header;
  TEyeEventHeader* headerTarget = &header;
  TEyeEvent* event = nullptr;
  ASSERT_TRUE(file.ReadEventHeader(&headerTarget));
  // The header read has used up event 1, so this reads event 2. To get header and data of one
  // event, read the whole event.
  ASSERT_TRUE(file.ReadEvent(&event));
  EXPECT_EQ(header.GetEventNo(), 1u);
  EXPECT_EQ(event->GetEventHeader()->GetEventNo(), 2u);
  ASSERT_TRUE(file.ReadEventHeader(&headerTarget));
  EXPECT_EQ(header.GetEventNo(), 3u);
  EXPECT_FALSE(file.ReadEventHeader(&headerTarget));
  delete event;
}

TEST_F(EyeEventFileTest, AFileWithoutEventsIsEmptyNotBroken) {
  const std::string path = WriteFile("run_empty.root", 0);
  ZaDavudTest::CapturedOutput output;
  TEyeEventFile file(path.c_str());
  TEyeEventHeader* header = nullptr;
  EXPECT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.ReadEventHeader(&header));
  // With no event to read, no header is created, so there is nothing to delete.
  EXPECT_EQ(header, nullptr);
  EXPECT_EQ(output.Stderr(), "");
}

TEST_F(EyeEventFileTest, OpeningLeavesTheCurrentDirectoryAlone) {
  const std::string path = WriteFile("run_3.root", 1);
  // ROOT makes a newly opened file its current directory, and new trees attach to that. The event
  // file must put the old one back, both while open and after it is closed.
  TDirectory* before = gDirectory;
  {
    TEyeEventFile reader(path.c_str());
    TEyeEventFile writer(PathOf("run_4.root").c_str(), "RECREATE");
    EXPECT_EQ(gDirectory, before);
  }
  EXPECT_EQ(gDirectory, before);
}

TEST_F(EyeEventFileTest, ReadersDoNotWriteAndWritersDoNotRead) {
  const std::string path = WriteFile("run_5.root", 1);
  TEyeEventFile reader(path.c_str(), "READ");
  const TEyeEvent event = MakeEvent(1, 1, 1);
  EXPECT_FALSE(reader.WriteEvent(&event));
  TEyeEventFile writer(PathOf("run_6.root").c_str(), "RECREATE");
  TEyeEvent* target = nullptr;
  EXPECT_FALSE(writer.ReadEvent(&target));
  // A refused read leaves the pointer null and creates no event.
  EXPECT_EQ(target, nullptr);
}

// Bad input: each case writes one broken file; opening and reading it gives a
// message naming the file and reads that fail, never a crash.
struct BadInput {
  // Goes into the name of the broken file, and so into the path that the message must contain.
  const char* name;
  void (*make)(const std::string& path, const std::string& goodFile);
};

void PrintTo(const BadInput& input, std::ostream* out) {
  *out << input.name;
}

// Writes no file, so the reader is given a path that does not exist.
void MakeNothing(const std::string&, const std::string&) {}

void MakeTextFile(const std::string& path, const std::string&) {
  ZaDavudTest::WriteTextFile(path, "this is not a ROOT file\n");
}

void MakeTruncatedFile(const std::string& path, const std::string& goodFile) {
  ZaDavudTest::CopyCut(goodFile, path, 0.5);
}

// Cuts only the end of the file (directory and class records), so ROOT's recovery
// finds the event tree but not all of its data.
void MakeFileWithoutItsEnd(const std::string& path, const std::string& goodFile) {
  std::filesystem::copy_file(goodFile, path);
  // Must leave enough of the file for ROOT to recover the tree; the good file of the test is far
  // larger than these 400 bytes.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 400);
}

// Points the file header's class-record length beyond any size: ROOT throws a
// standard length error while opening it.
void MakeFileWithAHugeClassRecord(const std::string& path, const std::string& goodFile) {
  std::filesystem::copy_file(goodFile, path);
  ZaDavudTest::PointClassRecordBeyondAnySize(path);
}

void MakeFileWithoutTree(const std::string& path, const std::string&) {
  TDirectory::TContext keep;
  TFile file(path.c_str(), "RECREATE");
  // Declared after the file so that it is destroyed before it. The file would otherwise delete a
  // tree that lives on the stack.
  TTree other("Other", "not eye events");
  file.Write();
}

// The tree has the expected name and one entry, but none of the event branches. The reader must
// therefore check the branches and not just find the tree.
void MakeTreeWithoutBranches(const std::string& path, const std::string&) {
  TDirectory::TContext keep;
  TFile file(path.c_str(), "RECREATE");
  TTree tree("EyeEvents", "only a number");
  Int_t value = 1;
  tree.Branch("value", &value);
  tree.Fill();
  file.Write();
}

class EyeEventFileBadInputTest : public EyeEventFileTest,
                                 public ::testing::WithParamInterface<BadInput> {};

TEST_P(EyeEventFileBadInputTest, ReadsFailWithAMessageNamingTheFile) {
  // Large on purpose, 40 events of 40 traces with 2000 samples, so that cutting the file loses
  // event data and not just its closing records.
  const std::string good = WriteFile("run_good.root", 40, 2000);
  const std::string path = PathOf(std::string("run_") + GetParam().name + ".root");
  GetParam().make(path, good);

  ZaDavudTest::CapturedOutput output;
  UInt_t events = 0;
  {
    TEyeEventFile file(path.c_str());
    TEyeEvent* event = nullptr;
    // Some broken files still give their first events, so the number read is only required to stay
    // below 40.
    while (file.ReadEvent(&event)) {
      ++events;
    }
    TEyeEventHeader* header = nullptr;
    // Once reading whole events has failed, reading headers from the same file must fail too.
    EXPECT_FALSE(file.ReadEventHeader(&header));
    // Either pointer may still be null when nothing was read; delete accepts that.
    delete event;
    delete header;
  }
  EXPECT_LT(events, 40u);
  EXPECT_NE(output.Stderr().find("TEyeEventFile: "), std::string::npos) << output.Stderr();
  EXPECT_NE(output.Stderr().find(path), std::string::npos) << output.Stderr();
}

// A new kind of damage needs a maker function and a row here. Each row must leave fewer than 40
// readable events and cause a message with the path.
INSTANTIATE_TEST_SUITE_P(
    BadInputs, EyeEventFileBadInputTest,
    ::testing::Values(BadInput{"missing", MakeNothing}, BadInput{"text", MakeTextFile},
                      BadInput{"truncated", MakeTruncatedFile},
                      BadInput{"without_its_end", MakeFileWithoutItsEnd},
                      BadInput{"without_tree", MakeFileWithoutTree},
                      BadInput{"without_branches", MakeTreeWithoutBranches},
                      BadInput{"huge_class_record", MakeFileWithAHugeClassRecord}),
    ZaDavudTest::RowName());

TEST(TEyeEventFileModes, AnUnknownModeIsRefusedWithAMessage) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/run_x.root";
  ZaDavudTest::CapturedOutput output;
  TEyeEventFile file(path.c_str(), "APPEND");
  EXPECT_FALSE(file.IsOpen());
  // A mistyped mode must not create a file, nor be taken for reading or writing by default.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(output.Stderr().find(path), std::string::npos);
}

} // namespace
