// Eye-event and combined-event files of the earlier layouts, cut from a simulated
// day, still read:
//   - eye_layout_v1.root, combined_v2.root: unsplit, collections streamed member-wise;
//   - eye_layout_v1_split.root, combined_v2_split.root: split, with the pixel data
//     and the traces (TEyePixelData, TEyeFADCData version 1) under a TObject base.
// The events read equal the same events written and read again in today's layout,
// a header-only read of today's eye-event file gives the same headers, and the
// pixel data and traces of the day's first eye event hold every value (a member
// that ROOT failed to map onto today's classes would read empty).
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEventFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string DataFile(const char* name) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  return std::string(sourceDir ? sourceDir : ".") + "/tests/unit/EyeEvent/data/" + name;
}

std::vector<TEyeEvent> ReadEyeEvents(const std::string& path) {
  std::vector<TEyeEvent> events;
  TEyeEventFile in(path.c_str());
  EXPECT_TRUE(in.IsOpen()) << path;
  TEyeEvent* event = nullptr;
  while (in.ReadEvent(&event)) {
    events.push_back(*event);
  }
  EXPECT_FALSE(in.Failed()) << path;
  delete event;
  return events;
}

std::vector<ObrixEvent> ReadCombined(const std::string& path) {
  std::vector<ObrixEvent> events;
  ObrixFile in(path.c_str());
  EXPECT_TRUE(in.IsOpen()) << path;
  ObrixEvent event;
  while (in.ReadNext(event) == 0) {
    events.push_back(event);
  }
  return events;
}

// The first eye event of the simulated day the files were cut from, in the given
// eye: eight pixels of mirror 4 (pixel numbers 130 + 23k), each with a pulse
// (charge 20 + k, time 100 + 3k) and a 16-sample trace from bin 90 + k.
void ExpectFirstEyeEventOfTheDay(const TEyeEvent& event, UInt_t eye) {
  const UInt_t mirror = 4;
  EXPECT_EQ(event.GetPixelList()->GetNumPixels(), 8u);
  EXPECT_EQ(event.GetFADCData()->GetNumTraces(), 8u);
  const TMirrorPixelData* pulses = event.GetPixelData()->GetPixelData(mirror);
  ASSERT_NE(pulses, nullptr);
  ASSERT_EQ(pulses->GetNumPixels(), 8u);
  for (UInt_t m = 1; m <= TEyePixelData::kNMirrors; ++m) {
    EXPECT_EQ(event.GetPixelData()->GetPixelData(m)->GetNumPixels(), m == mirror ? 8u : 0u) << m;
  }
  TEyeEvent copy = event; // GetFADCData(pixel) is not const
  for (UInt_t k = 0; k < 8; ++k) {
    const UInt_t pixelNumber = 130 + 23 * k;
    const FdUtil::Fd pixel(eye, mirror, pixelNumber);
    EXPECT_EQ(event.GetPixelList()->GetPixel(k).GetId(), pixel.GetId()) << k;
    EXPECT_EQ(pulses->GetPixelNumber(k), pixelNumber) << k;
    EXPECT_EQ(pulses->GetCharge(k), static_cast<Float_t>(20 + k)) << k;
    EXPECT_EQ(pulses->GetTime(k), static_cast<Float_t>(100 + 3 * k)) << k;
    const TFADCData trace = copy.GetFADCData()->GetFADCData(pixel);
    ASSERT_TRUE(trace.IsValid()) << k;
    EXPECT_EQ(trace.GetStartBin(), 90 + k) << k;
    ASSERT_EQ(trace.GetNSamples(), 16u) << k;
    for (UInt_t s = 0; s < 16; ++s) {
      EXPECT_EQ(trace.GetSample(s), 30 + (s * 7 + pixelNumber) % 50) << k << " " << s;
    }
  }
}

class EyeEventPreviousLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(EyeEventPreviousLayout, FileReadsAsToday) {
  const auto old = ReadEyeEvents(DataFile(GetParam()));
  ASSERT_EQ(old.size(), 2u);
  ExpectFirstEyeEventOfTheDay(old[0], old[0].GetEventHeader()->GetEyeNo());

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    TEyeEventFile out(today.c_str(), "RECREATE");
    for (const auto& event : old) {
      ASSERT_TRUE(out.WriteEvent(&event));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(ReadEyeEvents(today) == old);

  TEyeEventFile headers(today.c_str());
  TEyeEventHeader* header = nullptr;
  for (const auto& event : old) {
    ASSERT_TRUE(headers.ReadEventHeader(&header));
    EXPECT_TRUE(*header == *event.GetEventHeader());
  }
  delete header;
}

INSTANTIATE_TEST_SUITE_P(EyeEvent, EyeEventPreviousLayout,
                         ::testing::Values("eye_layout_v1.root", "eye_layout_v1_split.root"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Unsplit")
                                                  : std::string("SplitWithTObjectBases");
                         });

class CombinedEventPreviousLayout : public ::testing::TestWithParam<const char*> {};

// Version-2 combined events (with an optional radio part): the first event has no
// eye, the second the day's first eye event.
TEST_P(CombinedEventPreviousLayout, FileOfVersionTwoReadsAsToday) {
  const auto old = ReadCombined(DataFile(GetParam()));
  ASSERT_GE(old.size(), 2u);
  EXPECT_EQ(old[0].GetNEyes(), 0u);
  ASSERT_EQ(old[1].GetNEyes(), 1u);
  const TEyeEvent& eye = old[1].Eyes()[0];
  ExpectFirstEyeEventOfTheDay(eye, eye.GetEventHeader()->GetEyeNo());

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    ObrixFile out(today.c_str(), "RECREATE");
    for (auto event : old) {
      ASSERT_TRUE(out.Write(event, true));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_TRUE(ReadCombined(today) == old);
}

INSTANTIATE_TEST_SUITE_P(EyeEvent, CombinedEventPreviousLayout,
                         ::testing::Values("combined_v2.root", "combined_v2_split.root"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Unsplit")
                                                  : std::string("SplitWithTObjectBases");
                         });

} // namespace
