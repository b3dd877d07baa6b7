#include "RdEvent/ZIRPevent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

ZIRPevent MakeEvent(int id, unsigned int second, int nanoSecond) {
  ZIRPevent event;
  event.setZirpEventEventId(id);
  event.setZirpEventSeconds(second);
  event.setZirpEventNanoSeconds(nanoSecond);
  event.setZirpEventEventType(0x21);
  event.setZirpEventStatus(-3);
  event.setZirpEventWords({1, -2, 3});
  event.setZirpEventTriggerIsSD(1);
  zirprootiostation::Station station(17);
  station.AddADC(zirprootioadc::ADC(2, {1, 2, 3}));
  event.setZirpEventStationRadioMerging(station);
  event.setZirpEventLsCount(1);
  return event;
}

TEST(ZIRPevent, CopyTakesOverTheWholeValue) {
  ZIRPevent original = MakeEvent(5, 770212900, 123);
  ZIRPevent copy;
  copy = original;
  original.setZirpEventStationRadioMerging(zirprootiostation::Station(99));
  original.setZirpEventTriggerIsSD(0);
  EXPECT_EQ(copy.getZirpEventEventId(), 5);
  EXPECT_EQ(copy.getZirpEventStatus(), -3);
  EXPECT_EQ(copy.getZirpEventWords(), (std::vector<Int_t>{1, -2, 3}));
  EXPECT_EQ(copy.getZirpEventTriggerIsSD(), 1u);
  ASSERT_NE(copy.getZirpEventStation(0), nullptr);
  EXPECT_EQ(copy.getZirpEventStation(0)->GetId(), 17);
  EXPECT_EQ(copy.getZirpEventStation(1), nullptr);
  EXPECT_EQ(copy.getZirpEventStation(-1), nullptr);
}

TEST(ZIRPevent, RadioFileRoundTrip) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/radio.root";
  ASSERT_TRUE(RadioFileIO::WriteRadioFile(
      path, {MakeEvent(1, 100, 5), MakeEvent(2, 99, 999999999), MakeEvent(3, 100, 5)}));

  TFile file(path.c_str(), "READ", "", 1);
  ASSERT_FALSE(file.IsZombie());
  TTree* tree = nullptr;
  file.GetObject("ZIRPIOTree", tree);
  ASSERT_NE(tree, nullptr);
  RadioFileIO* reader = new RadioFileIO();
  ASSERT_GE(tree->SetBranchAddress("ZIRPIO", &reader), 0);
  ASSERT_EQ(tree->GetEntries(), 3);
  const int ids[] = {1, 2, 3};
  for (int entry = 0; entry < 3; ++entry) {
    ASSERT_GT(tree->GetEntry(entry), 0);
    ZIRPevent* event = reader->getZirpRadioFileEvent();
    EXPECT_EQ(event->getZirpEventEventId(), ids[entry]);
    EXPECT_EQ(event->getZirpEventEventType(), 0x21);
    ASSERT_NE(event->getZirpEventStation(0), nullptr);
    EXPECT_EQ(event->getZirpEventStation(0)->GetADCs().at(0).GetSamples().size(), 3u);
  }
  EXPECT_EQ(reader->getZirpRadioFileEvent()->getZirpEventNanoSeconds(), 5);
  tree->ResetBranchAddresses();
  delete reader;
}

TEST(ZIRPevent, UnwritableRadioFileIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(RadioFileIO::WriteRadioFile(scratch.Path() + "/no/dir/radio.root", {}));
  EXPECT_NE(output.Stderr().find("no/dir/radio.root"), std::string::npos);
}

} // namespace
