// The radio part of combined events: optional, copied with the event, written
// to and read from combined event files, and absent in files of the first
// layout.
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds a radio event whose stations have ids 200, 201, ... and one ADC each, numbered like the
// station. The station count is set separately from the stations, so both must follow nStations.
ZIRPevent RadioEvent(Int_t id, UInt_t second, Int_t nanoSecond, int nStations) {
  ZIRPevent rd;
  rd.setZirpEventEventId(id);
  rd.setZirpEventSeconds(second);
  rd.setZirpEventNanoSeconds(nanoSecond);
  rd.setZirpEventEventType(0x009);
  rd.setZirpEventTriggerIsSD(1);
  rd.setZirpEventStatus(16);
  for (int s = 0; s < nStations; ++s) {
    zirprootiostation::Station station(200 + s);
    station.AddADC(zirprootioadc::ADC(s, {5, 6, 7}));
    rd.setZirpEventStationRadioMerging(station);
  }
  rd.setZirpEventLsCount(nStations);
  return rd;
}

// Builds a combined event from the parts asked for; an rdId of 0 means no radio part. WithRadio(3,
// false, 2), for example, has no SD part, eyes 1 and 2 with one pixel each, and a radio part of
// two stations at nanosecond 864003.
ObrixEvent WithRadio(Int_t rdId, bool withSd, int nEyes) {
  ObrixEvent event;
  if (withSd) {
    IoSdEvent sd;
    sd.fEventId = 10 + static_cast<UInt_t>(rdId);
    sd.fTrigger.fSecond = 800000000;
    event.SetSd(sd);
  }
  for (int e = 0; e < nEyes; ++e) {
    TEyeEvent eye;
    eye.GetEventHeader()->SetEyeNo(static_cast<UChar_t>(e + 1));
    eye.GetPixelList()->AddPixel(FdUtil::Fd(e + 1, 2, 17));
    event.AddEye(eye);
  }
  if (rdId > 0) {
    event.SetRd(RadioEvent(rdId, 800000000, 864000 + rdId, 2));
  }
  return event;
}

TEST(ObrixEventRadioPart, IsOptionalAndTravelsWithCopies) {
  ObrixEvent event;
  EXPECT_FALSE(event.HasRd());
  event.SetRd(RadioEvent(7, 100, 5, 3));
  ObrixEvent copy = event;
  // Changes the original after the copy was made, so a radio part shared between the two would
  // show up in the copy.
  event.Rd().setZirpEventEventType(0);
  ASSERT_TRUE(copy.HasRd());
  EXPECT_EQ(copy.Rd().getZirpEventEventType(), 0x009);
  EXPECT_NE(copy.Rd().getZirpEventStation(2), nullptr);

  copy.RemoveRd();
  EXPECT_FALSE(copy.HasRd());
  // Rd() may still be called without a radio part; it then gives an event without stations.
  EXPECT_EQ(copy.Rd().getZirpEventStation(0), nullptr);
  event.Clear();
  EXPECT_FALSE(event.HasRd());
}

// The parameter goes to ObrixFile::Write: true writes whole events, false headers only.
class ObrixRadioFileTest : public ::testing::TestWithParam<bool> {
protected:
  std::string PathOf(const std::string& name) const { return fScratch.Path() + "/" + name; }
  ZaDavudTest::ScratchDirectory fScratch;
};

// Whole and header-only writing keep the radio part alike.
TEST_P(ObrixRadioFileTest, RadioPartRoundTrips) {
  const bool full = GetParam();
  const std::string path = PathOf("combined.root");
  const std::vector<ObrixEvent> written = {WithRadio(1, true, 0), WithRadio(0, true, 1),
                                           WithRadio(3, false, 2), WithRadio(0, false, 1)};
  {
    ObrixFile out(path.c_str(), "RECREATE");
    // Each event is taken by copy, so the list keeps the expected values whatever Write does with
    // its argument.
    for (ObrixEvent event : written) {
      ASSERT_TRUE(out.Write(event, full));
    }
    ASSERT_TRUE(out.Close());
  }
  ObrixFile in(path.c_str());
  ObrixEvent buffer = WithRadio(9, true, 3); // a stale radio part must not survive
  for (const ObrixEvent& expected : written) {
    ASSERT_EQ(in.ReadNext(buffer), 0);
    // The parts are compared one by one instead of the whole events, because a header-only file
    // lacks the pixels that WithRadio puts into each eye, and full equality would fail there.
    EXPECT_EQ(buffer.HasSd(), expected.HasSd());
    EXPECT_EQ(buffer.GetNEyes(), expected.GetNEyes());
    EXPECT_EQ(buffer.HasRd(), expected.HasRd());
    EXPECT_EQ(buffer.Rd(), expected.Rd());
  }
  // The fifth read finds no event left, so four events in the file are exactly those written.
  EXPECT_NE(in.ReadNext(buffer), 0);
}

INSTANTIATE_TEST_SUITE_P(WholeAndHeadersOnly, ObrixRadioFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& test) {
                           return std::string(test.param ? "Whole" : "HeadersOnly");
                         });

// A file written before combined events had a radio part (class version 1):
// event 0 with an SD part (id 4242, "Hybrid") and one eye event of eye 2,
// event 1 with that eye event only.
TEST(ObrixEventRadioPart, FirstLayoutFilesReadWithoutRadioPart) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  // Must stop the test here: building a std::string from a null pointer below is undefined.
  ASSERT_NE(sourceDir, nullptr);
  const std::string path = std::string(sourceDir) + "/tests/unit/EyeEvent/data/combined_v1.root";
  ObrixFile in(path.c_str());
  ASSERT_TRUE(in.IsOpen());
  // Starts with a radio part, so that reading a file without one has something to remove.
  ObrixEvent buffer = WithRadio(5, false, 0);
  ASSERT_EQ(in.ReadNext(buffer), 0);
  EXPECT_TRUE(buffer.HasSd());
  EXPECT_EQ(buffer.Sd().fEventId, 4242u);
  EXPECT_EQ(buffer.Sd().fTrigger.fTriggerName, "Hybrid");
  ASSERT_EQ(buffer.GetNEyes(), 1u);
  EXPECT_EQ(buffer.Eyes()[0].GetEventHeader()->GetEventNo(), 77u);
  EXPECT_FALSE(buffer.HasRd());

  // The first read has cleared the radio part, so a new one is put in to check the second read as
  // well.
  buffer.SetRd(RadioEvent(6, 1, 1, 1));
  ASSERT_EQ(in.ReadNext(buffer), 0);
  EXPECT_FALSE(buffer.HasSd());
  EXPECT_EQ(buffer.GetNEyes(), 1u);
  EXPECT_FALSE(buffer.HasRd());
  EXPECT_EQ(buffer.Rd().getZirpEventStation(0), nullptr);
  EXPECT_NE(in.ReadNext(buffer), 0);
}

} // namespace
