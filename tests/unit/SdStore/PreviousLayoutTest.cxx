// SD event files of the previous layout (collections streamed member-wise, the
// stations' quality records held through a pointer), cut from a simulated day,
// still read: the quality records hold what the file holds, and the events read
// equal the same events written and read again in today's layout.
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"

#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string DataFile(const char* name) {
  const char* sourceDir = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  return std::string(sourceDir ? sourceDir : ".") + "/tests/unit/SdStore/data/" + name;
}

std::vector<IoSdEvent> ReadAll(const std::string& path) {
  std::vector<IoSdEvent> events;
  IoSd in(path.c_str(), "r");
  EXPECT_TRUE(in.IsOpen()) << path;
  for (int e = in.FirstEvent(); e < in.LastEvent(); e = in.NextEvent()) {
    IoSdEvent event;
    EXPECT_TRUE(in.Read(e, event)) << path << " event " << e;
    events.push_back(event);
  }
  return events;
}

// The quality masks (full, anode, not raining) of a station's record.
using Masks = std::tuple<unsigned, unsigned, unsigned>;

// Every station with fError 0 of the first-layout file has a record, all masks 7
// but these (by event index and station index); stations with an error have none.
const std::map<std::pair<size_t, size_t>, Masks> kFlaggedOfLayoutOne = {{{0, 1}, Masks{7, 7, 5}},
                                                                        {{0, 14}, Masks{7, 7, 5}},
                                                                        {{2, 4}, Masks{3, 6, 7}},
                                                                        {{2, 27}, Masks{3, 6, 7}},
                                                                        {{3, 2}, Masks{6, 5, 7}}};

TEST(SdPreviousLayout, FileOfTheFirstLayoutReadsAsToday) {
  const auto old = ReadAll(DataFile("sd_layout_v1.root"));
  ASSERT_EQ(old.size(), 4u);
  const std::vector<size_t> stations = {26, 4, 29, 4};
  size_t absent = 0;
  for (size_t e = 0; e < old.size(); ++e) {
    ASSERT_EQ(old[e].fStations.size(), stations[e]) << "event " << e;
    for (size_t s = 0; s < old[e].fStations.size(); ++s) {
      const IoSdStation& station = old[e].fStations[s];
      if (station.fError != 0) {
        EXPECT_EQ(station.fPMQuality, nullptr) << "event " << e << " station " << s;
        ++absent;
        continue;
      }
      ASSERT_NE(station.fPMQuality, nullptr) << "event " << e << " station " << s;
      const auto flagged = kFlaggedOfLayoutOne.find({e, s});
      const Masks expected =
          flagged == kFlaggedOfLayoutOne.end() ? Masks{7, 7, 7} : flagged->second;
      EXPECT_EQ(Masks(station.fPMQuality->fFullOk, station.fPMQuality->fAnodeOk,
                      station.fPMQuality->fNotRaining),
                expected)
          << "event " << e << " station " << s;
    }
  }
  EXPECT_EQ(absent, 3u) << "stations without a record";

  ZaDavudTest::ScratchDirectory scratch;
  const std::string today = scratch.Path() + "/today.root";
  {
    IoSd out(today.c_str(), "w");
    for (const auto& event : old) {
      ASSERT_TRUE(out.Write(event));
    }
    ASSERT_TRUE(out.Close());
  }
  EXPECT_EQ(ReadAll(today), old);
}

// Today's layout, the same events as the file of the first layout.
TEST(SdPreviousLayout, FileOfTheSecondLayoutReadsAsWritten) {
  const auto second = ReadAll(DataFile("sd_layout_v2.root"));
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second, ReadAll(DataFile("sd_layout_v1.root")));
}

// Trees of a user's own holding events of the first layout, one branch unsplit
// (the stations streamed member-wise inside the event) and one split, both read
// into one buffer after the other: each station gets the record of the file or
// none, also where the station read before into the same place had one.
TEST(SdPreviousLayout, OwnTreesOfTheFirstLayoutReadTheirQualityRecords) {
  using Station = std::pair<unsigned, std::optional<Masks>>;
  const std::vector<std::vector<Station>> expected = {
      {{11, Masks{6, 7, 3}}, {12, std::nullopt}, {13, Masks{7, 5, 7}}},
      {{21, std::nullopt}, {22, Masks{1, 2, 4}}}};
  std::unique_ptr<TFile> file(TFile::Open(DataFile("sd_own_trees_v1.root").c_str(), "READ"));
  ASSERT_TRUE(file && !file->IsZombie());
  auto* tree = file->Get<TTree>("SdEvents");
  ASSERT_NE(tree, nullptr);
  for (const char* branch : {"unsplit", "split"}) {
    SCOPED_TRACE(branch);
    IoSdEvent event;
    IoSdEvent* buffer = &event;
    ASSERT_EQ(tree->SetBranchAddress(branch, &buffer), 0);
    ASSERT_EQ(tree->GetEntries(), static_cast<Long64_t>(expected.size()));
    for (size_t e = 0; e < expected.size(); ++e) {
      ASSERT_GT(tree->GetEntry(static_cast<Long64_t>(e)), 0);
      ASSERT_EQ(event.fStations.size(), expected[e].size()) << "entry " << e;
      for (size_t s = 0; s < expected[e].size(); ++s) {
        const IoSdStation& station = event.fStations[s];
        EXPECT_EQ(station.fStationId, expected[e][s].first);
        std::optional<Masks> read;
        if (station.fPMQuality) {
          read = Masks(station.fPMQuality->fFullOk, station.fPMQuality->fAnodeOk,
                       station.fPMQuality->fNotRaining);
        }
        EXPECT_EQ(read, expected[e][s].second) << "entry " << e << " station " << s;
      }
    }
    tree->ResetBranchAddresses();
  }
}

} // namespace
