// BuildHybridDay on a small day written by the test: the summary (counts, products
// by role, status) agrees with the combined event file, the step's own eye-event
// reader leaves the default one alone, and every failure publishes nothing.
#include "ZaDavud/HybridDay.h"

#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include "EyeEvent/FdUtil.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "ZaDavud/FdTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Unix second of 2004-06-02 12:00:00 UTC.
constexpr int kNoonUnix = 1086177600;
// Even, so that taking every second shower gives exactly half: k = 0, 2, 4, 6, 8 makes 5 triggers,
// the kShowers / 2 of the checks.
constexpr int kShowers = 10;

unsigned int GpsOf(int unixSecond) {
  return FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned>(unixSecond));
}

// Writes a complete small day below a storage prefix of its own: ten SD showers in one file and an
// FD file for half of them. fRequest is left ready to succeed, so a test changes just what it
// examines.
class HybridDayTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The summary test expects zeros from the default reader, which an earlier test in the same
    // program could have used.
    FdToolsReleaseEyeEventCache();
    fRequest.sdmFile = fPrefix.Path() + "/sd/sdm_2004_06_02_12h00.root";
    fs::create_directories(fPrefix.Path() + "/sd");
    std::vector<IoSdEvent> events;
    // Showers are 60 s apart while an FD trigger lies 100 us from its shower, so a trigger has a
    // single shower near it.
    for (int k = 0; k < kShowers; ++k) {
      events.push_back(ZaDavudTest::SdEvent(1000 + k, GpsOf(kNoonUnix + 60 * k), 250000, k, k,
                                            {ZaDavudTest::SdStation(100 + k, 0)}));
    }
    ZaDavudTest::WriteSdFile(fRequest.sdmFile, events);
    // One eye saw every second shower, 100 us after the SD time.
    const std::string directory = fPrefix.Under("/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/");
    fs::create_directories(directory);
    TEyeEventFile file((directory + "Arvel_run1.root").c_str(), "RECREATE");
    unsigned int number = 0;
    for (int k = 0; k < kShowers; k += 2) {
      TEyeEvent event;
      TEyeEventHeader& header = *event.GetEventHeader();
      header.SetEyeNo(1);
      header.SetRunNo(1);
      header.SetEventNo(++number);
      header.SetT3Number(static_cast<unsigned short>(number));
      // The SD time of 250000 is in microseconds and this one in nanoseconds: 250100000 ns is
      // 250100 us, which is 100 us later.
      header.SetTimeStamp(FdRoot::TTimeStamp(kNoonUnix + 60 * k, 250100000));
      header.SetT3TimeStamp(FdRoot::TTimeStamp(kNoonUnix + 60 * k, 250100000));
      header.SetMirrorDataPresent(1 + number % 6, true);
      ASSERT_TRUE(file.WriteEvent(&event));
    }
    ASSERT_TRUE(file.Close());
    fRequest.day = {2004, 6, 2};
    fRequest.outFile = fPrefix.Path() + "/hybrid.root";
  }

  static long EventsIn(const std::string& path) {
    ObrixFile file(path.c_str());
    ObrixEvent event;
    long events = 0;
    // ReadNext gives 0 for an event that was read; another value ends the count.
    while (file.ReadNext(event) == 0) {
      ++events;
    }
    return events;
  }

  ZaDavudTest::ScopedStoragePrefix fPrefix;
  ZaDavud::HybridRequest fRequest;
};

TEST_F(HybridDayTest, SummaryAgreesWithTheCombinedEvents) {
  const std::string plot = fPrefix.Path() + "/hybrid.png";
  fRequest.plotFile = plot;
  // Takes the place of real drawing. Writing the number of records into the file lets the test see
  // that the callback received the filled summary and the right path.
  fRequest.drawPlot = [](const ZaDavud::HybridSummary& done, const std::string& path) {
    std::ofstream(path) << done.hd.size() << "\n";
    return true;
  };
  ZaDavud::HybridSummary summary;
  {
    // Holds back what the step prints; the inner block ends the capture before the checks begin.
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::BuildHybridDay(fRequest, summary)) << summary.error;
  }
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.step, "hybrid");
  EXPECT_EQ(summary.date, "2004-06-02");
  EXPECT_EQ(summary.Count("merged SD records"), kShowers);
  EXPECT_EQ(summary.Count("FD triggers"), kShowers / 2);
  EXPECT_EQ(summary.Count("SD only"), kShowers / 2);
  EXPECT_EQ(summary.Count("FD only"), 0);
  EXPECT_EQ(summary.hybridsByEyes, (std::map<std::size_t, std::size_t>{{1, kShowers / 2}}));
  // The count in the summary is compared with the file itself and then with the expected 10, made
  // up of 5 hybrids and 5 SD only.
  EXPECT_EQ(summary.Count("events written"), EventsIn(fRequest.outFile));
  EXPECT_EQ(summary.Count("events written"), kShowers);
  EXPECT_EQ(summary.products, (std::vector<ProductIO::StepProduct>{
                                  {"combined events", fRequest.outFile}, {"plot", plot}}));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(plot), std::to_string(kShowers) + "\n");
  // The step read its eye events through its own reader.
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fFiles, 0);
  EXPECT_EQ(FdToolsGetEyeEventCacheState().fEventsRead, 0);
}

TEST_F(HybridDayTest, FailuresPublishNothing) {
  struct Case {
    const char* what;
    // Applied to a copy of the working request, so a case does not inherit the changes of the one
    // before.
    std::function<void(ZaDavud::HybridRequest&)> change;
    int status;
    std::string error; // part of summary.error
  };
  // In these cases status 1 goes with work that fails on the way, and status 2 with a request
  // whose own paths clash.
  const Case cases[] = {
      {"the plot cannot be drawn",
       [this](ZaDavud::HybridRequest& r) {
         r.plotFile = fPrefix.Path() + "/hybrid.png";
         r.drawPlot = [](const ZaDavud::HybridSummary&, const std::string&) { return false; };
       },
       1, "cannot save the plot"},
      {"no merged SD file",
       [this](ZaDavud::HybridRequest& r) {
         r.sdmFile = fPrefix.Path() + "/none/sdm_2004_06_02_12h00.root";
       },
       1, "/none/sdm_2004_06_02_12h00.root"},
      {"the output is the input", [](ZaDavud::HybridRequest& r) { r.outFile = r.sdmFile; }, 2,
       "is the input"},
      {"the plot is the output",
       [](ZaDavud::HybridRequest& r) {
         r.plotFile = r.outFile;
         r.drawPlot = [](const ZaDavud::HybridSummary&, const std::string&) { return true; };
       },
       2, "name the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZaDavud::HybridRequest request = fRequest;
    c.change(request);
    ZaDavud::HybridSummary summary;
    ZaDavudTest::CapturedOutput output;
    EXPECT_FALSE(ZaDavud::BuildHybridDay(request, summary));
    EXPECT_FALSE(summary.ok);
    EXPECT_EQ(summary.exitStatus, c.status);
    EXPECT_TRUE(ZaDavudTest::Contains(summary.error, c.error)) << summary.error;
    EXPECT_TRUE(summary.products.empty());
    // The path of the fixture's request is checked, not that of the case: where the case writes
    // onto the input, its own outFile exists from the start.
    EXPECT_FALSE(fs::exists(fRequest.outFile));
    EXPECT_FALSE(fs::exists(fPrefix.Path() + "/hybrid.png"));
  }
}

} // namespace
