/*
 * Checks the daily quality step from monitoring records to the two text products, one with fault
 * codes and one with raining codes per station. Most tests collect records in a fixture, write
 * them as monitoring files under a scratch prefix, run the builder and compare files, status and
 * captured output. Others call the row, rate, statistics and judgement functions directly, and the
 * last group compares the statistics with ROOT histograms by exact equality. Paths are derived
 * from the environment on each call, so a scoped prefix must be alive before a path is asked for.
 */
#include "ZaDavud/BuildQualityTable.h"

#include "DateUtils/DateUtils.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdMonitoring/TSDMonCal.h"
#include "ZaDavud/detail/QualityStatistics.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TH1F.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ZaDavud::ProductStatus;
using ZaDavud::detail::kQualityPmts;
using ZaDavud::detail::StationStatistics;
using namespace ZaDavud::detail; // the judgement's named tunables

namespace {

constexpr int kYear = 2004, kMonth = 6, kDay = 2;
// Date2UTC takes day, month, year, the reverse of the order used by the builder and the layout.
const long kUtc = kNimbeUtil::Date2UTC(kDay, kMonth, kYear);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The values of one PMT in one record.
struct PmtValues {
  // The defaults break no rule when they repeat in each row: the RMS values are 0 and the ratio 30
  // lies between 25 and 45. Tests change one value and can blame the result on it.
  float dynode = 50.0f;
  float anode = 5.0f;
  float ratio = 30.0f;
  float vem = 100.0f;
};

// A record of the UTC day; its ToT rate comes out as `tot` exactly (version 10:
// 100 * N / (W - S) with W - S = 100).
TSDMonCal MakeRecord(int station, long time, int mask, const PmtValues (&pmts)[kQualityPmts],
                     float tot = 2.0f) {
  // With the default `tot` the rate is 100 * 2 / (1100 - 1000) = 2. The second time stamp is not
  // set here; the filter test sets it on its probe itself.
  TSDMonCal record;
  record.fStationId = station;
  record.fFirstTimeStamp = static_cast<UInt_t>(time);
  record.fTubeMask = static_cast<UShort_t>(mask);
  record.fCalibVersion = 10;
  record.fIntervalStart = 1000;
  record.fPackedWord = 1100;
  record.fTriggerCount = tot;
  for (int k = 0; k < kQualityPmts; ++k) {
    record.fDynode[k] = pmts[k].dynode;
    record.fAnode[k] = pmts[k].anode;
    record.fDynodeAnode[k] = pmts[k].ratio;
    record.fVem[k] = pmts[k].vem;
  }
  record.fRawMonitoring.fListOfMembers = {1.0f, 2.0f};
  return record;
}

// Rows start one hour into the day and are 300 seconds apart. The highest row used, 99, falls at
// 3600 + 29700 = 33300 seconds, still well inside the day.
long RowTime(int row) {
  return kUtc + 3600 + 300 * row;
}

// One value gives a constant column and two values alternate by row. The list must not be empty,
// since the index is taken modulo its size.
template <typename T> T Cycle(const std::vector<T>& values, int row) {
  return values[static_cast<size_t>(row) % values.size()];
}

// Reads pairs until the first one that does not parse. A station listed twice keeps its last code,
// and a station without a line is missing from the map, which callers treat as code 0.
std::map<int, int> ReadCodes(const std::string& path) {
  std::map<int, int> codes;
  std::istringstream text(ZaDavudTest::ReadTextFile(path));
  int station = 0, code = 0;
  while (text >> station >> code) {
    codes[station] = code;
  }
  return codes;
}

// A day of monitoring records in a scratch storage prefix, and one builder run.
class QualityTableBuilder : public ::testing::Test {
protected:
  static std::string MonitoringPath(int day, const std::string& suffix) {
    std::string pattern = ZaDavud::StorageLayout::FromEnvironment().MonitoringFilePattern(
        {kYear, kMonth, day}, false);
    // Puts the suffix in place of the star, so "00h00" gives mc_2004_06_02_00h00.root, a name the
    // builder's own pattern matches. A pattern without a star would make replace throw.
    return pattern.replace(pattern.find('*'), 1, suffix);
  }
  static std::string QualityPath() {
    return ZaDavud::StorageLayout::FromEnvironment().QualityFile({kYear, kMonth, kDay},
                                                                 {false, false});
  }
  static std::string RainingPath() {
    return ZaDavud::StorageLayout::FromEnvironment().RainingFile({kYear, kMonth, kDay},
                                                                 {false, false});
  }

  // Records are only collected in memory here; they reach the disk when WriteMonitoringFiles runs,
  // directly or through Build.
  void Add(const TSDMonCal& record) { fDayRecords.push_back(record); }
  void AddNextDay(const TSDMonCal& record) { fNextDayRecords.push_back(record); }
  // Eight rows of sound PMTs at the given mask.
  void AddSoundStation(int station, int mask = 7) {
    for (int row = 0; row < 8; ++row) {
      Add(MakeRecord(station, RowTime(row), mask, {{}, {}, {}}));
    }
  }

  // Writes one file per day that has records. A day without records gets no file at all, which is
  // how a test provides a day without input. Repeated calls write the same 00h00 names again and
  // leave other files in the directory alone.
  void WriteMonitoringFiles() {
    for (const auto& [day, records] :
         {std::pair{kDay, &fDayRecords}, {kDay + 1, &fNextDayRecords}}) {
      if (!records->empty()) {
        // The suffix "x" is a placeholder: only the parent directory of the path is used.
        fs::create_directories(fs::path(MonitoringPath(day, "x")).parent_path());
        // A failed ASSERT returns from this function only, so the calling test would run on with
        // the failure recorded.
        ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(MonitoringPath(day, "00h00"), *records));
      }
    }
  }

  // The mirror flag comes first here but last among the builder's flags. The monitoring files are
  // written before the capture starts, so that output from writing them cannot mix with the
  // builder's, which some tests compare in full.
  ProductStatus Build(bool mirror = false, bool production = false) {
    WriteMonitoringFiles();
    ZaDavudTest::CapturedOutput output;
    const ProductStatus status =
        ZaDavud::BuildDailyQualityTable(kYear, kMonth, kDay, production, false, mirror);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return status;
  }

  // Declared first, so it is constructed before the record lists and destroyed after them.
  // GoogleTest makes a new fixture object for each test, which gives each test its own prefix.
  ZaDavudTest::ScopedStoragePrefix fPrefix;
  std::vector<TSDMonCal> fDayRecords;
  std::vector<TSDMonCal> fNextDayRecords;
  std::string fStdout;
  std::string fStderr;
};

TEST(QualityTablePaths, FollowTheStorageTemplates) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  struct Case {
    bool production, centre;
    std::string directory;
  };
  // The centre flag decides alone when it is set: both centre cases give the same /sps directory.
  // The production flag matters only without it. The doubled slashes are part of the expected
  // paths.
  const Case cases[] = {
      {false, false, "/Raid/backup/testprod/Prod//v2r0/Log/2004/06"},
      {true, false, "/Raid/data/Prod//v2r0/Log/2004/06"},
      {true, true, "/sps/zelmar/Prod//v2r0/Log/2004/06"},
      {false, true, "/sps/zelmar/Prod//v2r0/Log/2004/06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().QualityDirectory({2004, 6, 1},
                                                                         {c.production, c.centre}),
              prefix.Under(c.directory));
    // Month and day are padded to two digits in file names, unlike the dates in the builder's
    // messages further down.
    EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().QualityFile({2004, 6, 2},
                                                                    {c.production, c.centre}),
              prefix.Under(c.directory + "/qcn_2004_06_02.dat"));
    EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().RainingFile({2004, 6, 2},
                                                                    {c.production, c.centre}),
              prefix.Under(c.directory + "/raining_2004_06_02.dat"));
  }
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().QualityMirrorDirectory({2004, 6, 1}),
            prefix.Under("/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06"));
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().MonitoringFilePattern({2004, 6, 2}, false),
            prefix.Under("/Raid/monit/Sd/2004/06/mc_2004_06_02_*.root"));
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().MonitoringFilePattern({2004, 6, 2}, true),
            prefix.Under("/sps/zelmar/Quiray/Raid//monit/Sd/2004/06/mc_2004_06_02_*.root"));
}

TEST_F(QualityTableBuilder, WithoutMonitoringFilesWritesEmptyProductsAndTheDocumentedLines) {
  // A day without input is a success with two empty files, not a failure and not a day without
  // products.
  ASSERT_EQ(Build(), ProductStatus::Written);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "");

  // Day 1 is as good as any here, because the directory depends on year and month only.
  const std::string directory = ZaDavud::StorageLayout::FromEnvironment().QualityDirectory(
      {kYear, kMonth, 1}, {false, false});
  // The current day's line ends in a space before the newline, and the next day's line does not.
  // The whole output is compared, so this difference must stay.
  const std::string day = "2-6-2004 UTC= " + std::to_string(kUtc) + " \n";
  const std::string next = "3-6-2004 UTC= " + std::to_string(kUtc + 86400) + "\n";
  // Full equality fixes the order too: the check of both days, the directory, the build of both
  // days, the two search patterns, and last the entry count after an empty line where file names
  // would stand.
  EXPECT_EQ(fStdout, " Checking Quality Table for " + day + " Checking Quality Table for " + next +
                         " Creating the output directory " + directory + "\n" +
                         " Building Quality Table for " + day + " Building Quality Table for " +
                         next +
                         ZaDavud::StorageLayout::FromEnvironment().MonitoringFilePattern(
                             {kYear, kMonth, kDay}, false) +
                         "\n" +
                         ZaDavud::StorageLayout::FromEnvironment().MonitoringFilePattern(
                             {kYear, kMonth, kDay + 1}, false) +
                         "\n\n0 entries in monitoring file\n");
  // Nothing else on standard error: no chain over an empty list of files.
  EXPECT_EQ(fStderr, "0 0\n" + QualityPath() + " " + RainingPath() + "\n");
}

TEST_F(QualityTableBuilder, ExistingProductsAreKeptAndReported) {
  ZaDavudTest::WriteTextFile(QualityPath(), "5 1\n");
  ZaDavudTest::WriteTextFile(RainingPath(), "6 2\n");
  // Sound records are supplied so that a build by mistake would show: it would replace the old
  // codes with empty files.
  AddSoundStation(3);
  EXPECT_EQ(Build(), ProductStatus::AlreadyExists);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "5 1\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "6 2\n");
  EXPECT_NE(fStdout.find(QualityPath() + " " + RainingPath() + " files already on the disk\n"),
            std::string::npos);
  // The step stops after the check, so none of the "Building" lines may appear.
  EXPECT_EQ(fStdout.find("Building"), std::string::npos);
  // The two leading digits tell whether each product was found, the quality file first and the
  // raining file second.
  EXPECT_EQ(fStderr, "1 1\n" + QualityPath() + " " + RainingPath() + "\n");
}

TEST_F(QualityTableBuilder, OneExistingProductMeansBothAreRebuilt) {
  ZaDavudTest::WriteTextFile(RainingPath(), "6 2\n");
  AddSoundStation(3);
  EXPECT_EQ(Build(), ProductStatus::Written);
  // Station 3 is sound, so both new files are empty. The old line "6 2" must be gone, which shows
  // that the existing raining file was replaced as well.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "");
  // rfind with position 0 tests for a prefix: the quality file was missing (0) and the raining
  // file present (1).
  EXPECT_EQ(fStderr.rfind("0 1\n", 0), 0u);
}

TEST_F(QualityTableBuilder, MirrorCopiesExistingProductsIntoAnExistingMirrorDirectoryOnly) {
  ZaDavudTest::WriteTextFile(QualityPath(), "5 1\n");
  ZaDavudTest::WriteTextFile(RainingPath(), "6 2\n");
  const std::string mirror =
      ZaDavud::StorageLayout::FromEnvironment().QualityMirrorDirectory({kYear, kMonth, 1});
  // The kept products can be mirrored without a build, but a missing mirror directory is left
  // missing and does not change the status.
  EXPECT_EQ(Build(true), ProductStatus::AlreadyExists);
  EXPECT_FALSE(fs::exists(mirror)); // never created

  // The same call is repeated with the directory in place, so its presence is the one thing that
  // differs between the two runs.
  fs::create_directories(mirror);
  EXPECT_EQ(Build(true), ProductStatus::AlreadyExists);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(
                ZaDavud::StorageLayout::QualityFileIn(mirror, {kYear, kMonth, kDay})),
            "5 1\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(
                ZaDavud::StorageLayout::RainingFileIn(mirror, {kYear, kMonth, kDay})),
            "6 2\n");
}

// A product that cannot be written leaves nothing half-done: no new file, the old
// one untouched, and a message naming the file.
TEST_F(QualityTableBuilder, UnwritableProductFailsAndLeavesExistingFilesAlone) {
  ZaDavudTest::WriteTextFile(RainingPath(), "6 2\n");
  const fs::path quality(QualityPath());
  // A directory where the quality file would go: it is not replaced.
  fs::create_directories(quality);
  AddSoundStation(3);
  EXPECT_EQ(Build(), ProductStatus::Failed);
  EXPECT_TRUE(fs::is_directory(quality));
  // The raining file could have been written, but the pair is published together or not at all, so
  // its old content must remain.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "6 2\n");
  EXPECT_NE(fStderr.find("the product " + QualityPath() + " is a directory"), std::string::npos)
      << fStderr;
  // Looks for leftovers of the failed run. Only the old raining file and directories, such as the
  // one blocking the quality file, may be present; a temporary file would fail the check.
  for (const auto& entry : fs::directory_iterator(quality.parent_path())) {
    EXPECT_TRUE(entry.path().filename() == RainingPath().substr(RainingPath().rfind('/') + 1) ||
                fs::is_directory(entry.path()))
        << entry.path();
  }
}

// A monitoring input that cannot be read fails the step: nothing published, a
// message naming the file (and the entry); the wrapper skips it and builds the day.
TEST_F(QualityTableBuilder, UnreadableMonitoringInputsFailTheStep) {
  // Each case turns a given path into a bad input and names the part of the message that tells
  // this kind of damage from the others.
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* message;
  };
  const Case cases[] = {
      {"a directory that matches", [](const std::string& path) { fs::create_directories(path); },
       "is not a regular file"},
      {"not a ROOT file",
       [](const std::string& path) { ZaDavudTest::WriteTextFile(path, "no ROOT file\n"); },
       "is not a readable ROOT file"},
      {"no monitoring tree",
       [](const std::string& path) {
         // The new file becomes ROOT's current directory, so Write() below stores the histogram in
         // it. The histogram is declared later and therefore destroyed first, before the file
         // closes and clears the objects attached to it.
         TFile file(path.c_str(), "RECREATE");
         TH1F histogram("h", "h", 1, 0, 1);
         histogram.Write();
       },
       "holds no tree \"SDMonCal\""},
      {"damaged records",
       [](const std::string& path) {
         std::vector<TSDMonCal> records;
         // Thousands of records give the file enough data for the overwritten range below to hit
         // baskets. Ids repeat after 2000 and stay in the valid range, so the damage is the reason
         // for the failure.
         for (int i = 0; i < 4000; ++i) {
           records.push_back(MakeRecord(i % 2000, RowTime(i % 100), 7, {{}, {}, {}}));
         }
         ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(path, records));
         // Overwrite bytes inside the baskets, away from the header and the keys.
         const auto size = static_cast<long>(fs::file_size(path));
         std::FILE* file = std::fopen(path.c_str(), "r+b");
         ASSERT_NE(file, nullptr);
         // Zeroes 64 bytes at every 2000th byte from a fifth to half of the file. A file of
         // 1000000 bytes would be hit at 200000, 202000 and so on up to 498000, 150 places in all.
         for (long offset = size / 5; offset < size / 2; offset += 2000) {
           std::fseek(file, offset, SEEK_SET);
           const char garbage[64] = {};
           std::fwrite(garbage, 1, sizeof garbage, file);
         }
         std::fclose(file);
       },
       "monitoring records of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new prefix per case hides the files of the case before. It works inside the fixture's
    // prefix because the path helpers read the environment again on each call.
    ZaDavudTest::ScopedStoragePrefix prefix;
    // The record list is not cleared between cases, so the good file holds 8, 16, 24 and then 32
    // rows. The rows are identical and station 3 stays sound throughout.
    AddSoundStation(3);
    WriteMonitoringFiles();
    // The bad input lies beside the readable 00h00 file and matches the same pattern, so one bad
    // file among good ones must be enough to fail the step.
    const std::string input = MonitoringPath(kDay, "12h00");
    c.make(input);
    ProductStatus status;
    ZaDavud::BuildFailure failure;
    {
      // The inner block ends the capture before the checks, so their own failure messages are not
      // swallowed.
      ZaDavudTest::CapturedOutput output;
      status = ZaDavud::BuildDailyQualityTable(kYear, kMonth, kDay, false, false, false, &failure);
      fStderr = output.Stderr();
    }
    EXPECT_EQ(status, ProductStatus::Failed);
    EXPECT_NE(fStderr.find(input), std::string::npos) << fStderr;
    EXPECT_NE(fStderr.find(c.message), std::string::npos) << fStderr;
    EXPECT_NE(failure.message.find(input), std::string::npos) << failure.message;
    EXPECT_FALSE(fs::exists(QualityPath()));
    EXPECT_FALSE(fs::exists(RainingPath()));
    // Iterating needs the output directory to exist, as directory_iterator throws otherwise. So
    // the step may create the directory before it fails, but must leave nothing in it.
    for (const auto& entry : fs::directory_iterator(fs::path(QualityPath()).parent_path())) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
    {
      ZaDavudTest::CapturedOutput output;
      // The bad file is still in place. The wrapper must therefore get past the input that has
      // just failed the builder, and produce both files.
      BuildQualityTable(kYear, kMonth, kDay, false, false, false);
    }
    EXPECT_TRUE(fs::is_regular_file(QualityPath()));
    EXPECT_TRUE(fs::is_regular_file(RainingPath()));
  }
}

// An output that is one of the inputs (by device and inode) is refused.
TEST_F(QualityTableBuilder, OutputThatIsAnInputIsRefused) {
  AddSoundStation(3);
  WriteMonitoringFiles();
  const std::string input = MonitoringPath(kDay, "00h00");
  // The bytes are kept to show later that the refused run did not truncate or rewrite the input.
  const std::string bytes = ZaDavudTest::ReadTextFile(input);
  fs::create_directories(fs::path(QualityPath()).parent_path());
  // The two names differ and only the inode behind them is the same, so comparing paths would not
  // notice it. Since no raining file exists, the step goes on to build instead of reporting
  // existing products.
  fs::create_symlink(input, QualityPath());
  {
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(ZaDavud::BuildDailyQualityTable(kYear, kMonth, kDay, false, false, false),
              ProductStatus::Failed);
    fStderr = output.Stderr();
  }
  EXPECT_NE(fStderr.find("the output " + QualityPath() + " is the same file as the input " + input),
            std::string::npos)
      << fStderr;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(input), bytes);
  EXPECT_TRUE(fs::is_symlink(QualityPath()));
  EXPECT_FALSE(fs::exists(RainingPath()));
}

// Mirror copies are products of the step: published with the day's products, and
// not when the step fails.
TEST_F(QualityTableBuilder, MirrorCopiesArePublishedWithTheProducts) {
  const std::string mirror =
      ZaDavud::StorageLayout::FromEnvironment().QualityMirrorDirectory({kYear, kMonth, 1});
  fs::create_directories(mirror);
  const std::string rainingMirror =
      ZaDavud::StorageLayout::RainingFileIn(mirror, {kYear, kMonth, kDay});
  ZaDavudTest::WriteTextFile(RainingPath(), "6 2\n");
  AddSoundStation(3);
  WriteMonitoringFiles();
  // A second, unreadable file makes the first run fail although the mirror directory exists and
  // there is an old raining file to copy.
  ZaDavudTest::WriteTextFile(MonitoringPath(kDay, "12h00"), "damaged\n");
  EXPECT_EQ(Build(true), ProductStatus::Failed);
  EXPECT_FALSE(fs::exists(rainingMirror));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "6 2\n");

  // Build writes only the 00h00 files again, so the damaged file has to be removed by hand before
  // the second run.
  fs::remove(MonitoringPath(kDay, "12h00"));
  EXPECT_EQ(Build(true), ProductStatus::Written);
  // The mirror receives the raining file as it stood before the build, "6 2", while the day's own
  // file is rebuilt and empty. No quality file existed before the build, so none is mirrored.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(rainingMirror), "6 2\n");
  EXPECT_FALSE(fs::exists(ZaDavud::StorageLayout::QualityFileIn(mirror, {kYear, kMonth, kDay})));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "");
}

// The statistic a boundary case sits on, and on which side of its threshold.
using Statistic = double (*)(const StationStatistics&, int pmt);
// These small functions give the statistics a common signature, so that a table row can name the
// value it is about.
double DynodeRms(const StationStatistics& s, int k) {
  return s.pmts[k].dynodeRms;
}
double AnodeRms(const StationStatistics& s, int k) {
  return s.pmts[k].anodeRms;
}
double RatioRms(const StationStatistics& s, int k) {
  return s.pmts[k].ratioRms;
}
double RatioMean(const StationStatistics& s, int k) {
  return s.pmts[k].ratioMean;
}
// The spread belongs to the station, not to one PMT, so the index is unused. It scales the RMS by
// the root of the mean and needs a mean above 0.
double TotSpread(const StationStatistics& s, int) {
  return kRainingTotScale * s.totRms / std::sqrt(s.totMean);
}
// None marks a case without a threshold check. Below has no label of its own in the switch that
// reads this and is handled by its default branch.
enum class Side { None, At, Above, Below };

// One station per case; PMT `pmt` (0..2) gets the values that cycle over eight
// rows, the other PMTs stay sound.  A boundary case names the statistic and the
// threshold it pins.
struct RuleCase {
  const char* name;
  int pmt;
  // Each list is cycled over the rows and must hold at least one value. `tot` applies to the whole
  // record, so all three PMTs see it.
  std::vector<float> dynode, anode, ratio, tot;
  // Expected codes, with 0 for a station that has no line. PMT index k sets bit k for a full
  // fault, bit 3 + k for an anode fault, and bit k of the raining code. An anode fault at index 2
  // is thus 1 << 5 = 32.
  int quality, raining;
  // The defaults let plain cases leave out the last three fields.
  Statistic statistic = nullptr;
  double threshold = 0;
  Side side = Side::None;
};

// Two values in equal number have an RMS of half their distance: 100 and 103.5 give 1.75, and 30
// and 40 give 5. The rules apply in the order full fault, raining, anode fault, which is why a
// raining PMT with ratio 20 gets no anode fault. For the ToT spread, 3.8533332 and 4.146667 have
// mean 4 and RMS 0.14667; over the root of 4 that is 0.07333, and a scale of 15 brings it to 1.1.
const RuleCase kRuleCases[] = {
    {"sound", 0, {50}, {5}, {30}, {2}, 0, 0},
    {"dynode RMS exactly 1.75 passes",
     0,
     {100, 103.5f},
     {5},
     {30},
     {2},
     0,
     0,
     DynodeRms,
     1.75,
     Side::At},
    {"dynode RMS above 1.75 is a full fault",
     0,
     {100, 103.5002f},
     {5},
     {30},
     {2},
     1,
     0,
     DynodeRms,
     1.75,
     Side::Above},
    {"anode RMS exactly 1.75 passes",
     0,
     {50},
     {5, 8.5f},
     {30},
     {2},
     0,
     0,
     AnodeRms,
     1.75,
     Side::At},
    {"anode RMS above 1.75 is an anode fault",
     0,
     {50},
     {5, 8.5002f},
     {30},
     {2},
     8,
     0,
     AnodeRms,
     1.75,
     Side::Above},
    {"full fault wins over anode fault", 0, {100, 110}, {5, 15}, {30}, {2}, 1, 0},
    {"ratio RMS exactly 5 passes", 0, {50}, {5}, {30, 40}, {2}, 0, 0, RatioRms, 5.0, Side::At},
    {"ratio RMS above 5 is an anode fault",
     0,
     {50},
     {5},
     {30, 40.002f},
     {2},
     8,
     0,
     RatioRms,
     5.0,
     Side::Above},
    {"ratio mean exactly 45 passes", 0, {50}, {5}, {45}, {2}, 0, 0, RatioMean, 45.0, Side::At},
    {"ratio mean above 45 is an anode fault",
     0,
     {50},
     {5},
     {45.01f},
     {2},
     8,
     0,
     RatioMean,
     45.0,
     Side::Above},
    {"ratio mean exactly 25 passes", 0, {50}, {5}, {25}, {2}, 0, 0, RatioMean, 25.0, Side::At},
    {"ratio mean below 25 is an anode fault",
     0,
     {50},
     {5},
     {24.99f},
     {2},
     8,
     0,
     RatioMean,
     25.0,
     Side::Below},
    {"fluctuating ToT with ratio spread is raining", 0, {50}, {5}, {29.25f, 30.75f}, {1, 3}, 0, 1},
    {"raining PMT with a low ratio has no anode fault",
     0,
     {50},
     {5},
     {19.25f, 20.75f},
     {1, 3},
     0,
     1},
    {"ratio RMS of exactly 0.5 is never raining",
     0,
     {50},
     {5},
     {29.5f, 30.5f},
     {1, 3},
     0,
     0,
     RatioRms,
     0.5,
     Side::At},
    {"steady ToT is not raining", 0, {50}, {5}, {29.25f, 30.75f}, {2}, 0, 0},
    {"ToT mean of 0 is not raining, so a low ratio is an anode fault",
     0,
     {50},
     {5},
     {19.25f, 20.75f},
     {0},
     8,
     0},
    {"ToT outside [0, 100) does not count",
     0,
     {50},
     {5},
     {29.25f, 30.75f},
     {2, 150, kNaN, kInf},
     0,
     0},
    {"values outside [0, 1000) do not count",
     0,
     {50, -3, 1500, 50, kNaN, -kInf, 1000, 50},
     {5},
     {30},
     {2},
     0,
     0},
    {"ratio RMS just above 0.5 is raining",
     0,
     {50},
     {5},
     {29.4998f, 30.5002f},
     {1, 3},
     0,
     1,
     RatioRms,
     0.5,
     Side::Above},
    {"ToT spread just above 1.1 is raining",
     0,
     {50},
     {5},
     {29.25f, 30.75f},
     {3.8533332f, 4.146667f},
     0,
     1,
     TotSpread,
     1.1,
     Side::Above},
    {"ToT spread just below 1.1 is not raining",
     0,
     {50},
     {5},
     {29.25f, 30.75f},
     {3.8533332f, 4.1466665f},
     0,
     0,
     TotSpread,
     1.1,
     Side::Below},
    {"ToT of exactly 100 does not count", 0, {50}, {5}, {29.25f, 30.75f}, {2, 100}, 0, 0},
    {"ToT just below 100 counts", 0, {50}, {5}, {29.25f, 30.75f}, {2, 99.9f}, 0, 1},
    {"ToT of 0 counts", 0, {50}, {5}, {29.25f, 30.75f}, {0, 4}, 0, 1},
    {"ToT just below 0 does not count", 0, {50}, {5}, {29.25f, 30.75f}, {2, -0.01f}, 0, 0},
    {"dynode just below 1000 counts", 0, {996, 999.9f}, {5}, {30}, {2}, 1, 0},
    {"dynode of 0 counts", 0, {0, 3.6f}, {5}, {30}, {2}, 1, 0},
    {"dynode just below 0 does not count", 0, {50, -0.01f}, {5}, {30}, {2}, 0, 0},
    {"full fault of PMT 2", 1, {100, 110}, {5}, {30}, {2}, 2, 0},
    {"anode fault of PMT 3", 2, {50}, {5}, {50}, {2}, 32, 0},
    {"raining PMT 3", 2, {50}, {5}, {29.25f, 30.75f}, {1, 3}, 0, 4},
};

TEST_F(QualityTableBuilder, JudgesEachPmtByTheFirstRuleThatHolds) {
  int station = 100;
  // One accumulator per case runs beside the file-based build, because the products show codes
  // only and not the statistics behind them.
  std::vector<StationAccumulator> accumulators(std::size(kRuleCases));
  for (const RuleCase& c : kRuleCases) {
    for (int row = 0; row < 8; ++row) {
      // Declared inside the row loop, so the two PMTs that are not under test return to the sound
      // defaults in each row.
      PmtValues pmts[kQualityPmts];
      pmts[c.pmt].dynode = Cycle(c.dynode, row);
      pmts[c.pmt].anode = Cycle(c.anode, row);
      pmts[c.pmt].ratio = Cycle(c.ratio, row);
      Add(MakeRecord(station, RowTime(row), 7, pmts, Cycle(c.tot, row)));
      QualityRow quality;
      // Uses the record just queued for the file, so both routes see the same input. Records that
      // give no row are left out here.
      if (MakeQualityRow(fDayRecords.back(), kUtc, quality)) {
        accumulators[static_cast<size_t>(station - 100)].Add(quality);
      }
    }
    ++station;
  }
  // Each boundary case sits where it says on its named threshold.
  for (size_t i = 0; i < std::size(kRuleCases); ++i) {
    const RuleCase& c = kRuleCases[i];
    if (c.side == Side::None) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const double value = c.statistic(accumulators[i].Statistics(), c.pmt);
    switch (c.side) {
    case Side::At:
      // Exact comparison is possible because the inputs were chosen so that sums and roots come
      // out without rounding, as with 1.75 from 100 and 103.5.
      EXPECT_EQ(value, c.threshold);
      break;
    case Side::Above:
      // The value must pass the threshold by less than a thousandth. 103.5002 gives 1.7501,
      // between 1.75 and 1.75175, so a small shift of the threshold would be noticed.
      EXPECT_GT(value, c.threshold);
      EXPECT_LT(value, c.threshold * 1.001);
      break;
    default:
      // Reached for Below, since None was skipped before the switch.
      EXPECT_LT(value, c.threshold);
      EXPECT_GT(value, c.threshold * 0.999);
    }
  }
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::map<int, int> quality = ReadCodes(QualityPath());
  const std::map<int, int> raining = ReadCodes(RainingPath());
  station = 100;
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    // Sound stations have no line in the files, so a missing station counts as code 0.
    EXPECT_EQ(quality.count(station) ? quality.at(station) : 0, c.quality);
    EXPECT_EQ(raining.count(station) ? raining.at(station) : 0, c.raining);
    ++station;
  }
}

TEST_F(QualityTableBuilder, TubeMasksChooseThePmtsAndTheirRows) {
  // Steady values of this kind would pass. The fault comes from alternating with the default
  // dynode 50: the mean is 65 and the RMS 15, far above 1.75.
  const PmtValues bad{80.0f, 5.0f, 30.0f, 100.0f};
  for (int row = 0; row < 8; ++row) {
    const bool even = row % 2 == 0;
    // Mask 3 all day: PMT 3 is not judged, however bad its values.
    Add(MakeRecord(10, RowTime(row), 3, {{}, {}, even ? PmtValues{} : bad}));
    // Mask alternating 1 and 3: all PMTs judged; PMT 3 has no values (anode fault).
    Add(MakeRecord(11, RowTime(row), even ? 1 : 3, {{}, {}, {}}));
    // Mask alternating 3 and 7: PMT 3 judged on the mask-7 rows only.
    Add(MakeRecord(12, RowTime(row), even ? 7 : 3, {{}, {}, even ? PmtValues{} : bad}));
    // Full fault of PMT 1 and anode fault of PMT 3: code 33.
    Add(MakeRecord(13, RowTime(row), 7, {even ? PmtValues{} : bad, {}, {50, 5, 50, 100}}));
    // Bits above the three PMTs are ignored.
    Add(MakeRecord(14, RowTime(row), 8 | 3, {{}, {}, even ? PmtValues{} : bad}));
  }
  ASSERT_EQ(Build(), ProductStatus::Written);
  // Station 11 gets 32 because PMT 3 has no rows and so a ratio mean of 0, below 25. Station 13
  // gets 1 + 32 = 33. Stations 10, 12 and 14 must not appear: the bad PMT 3 values sit in rows
  // whose mask lacks that PMT.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "11 32\n13 33\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "");
}

// A station with a full fault of PMT 1 and a raining PMT 2 is written to both files.
TEST_F(QualityTableBuilder, AStationWithAFaultyAndARainingPmtIsInBothFiles) {
  const PmtValues bad{80.0f, 5.0f, 30.0f, 100.0f};
  for (int row = 0; row < 8; ++row) {
    const bool even = row % 2 == 0;
    // The ratio alternates with an RMS of 0.75, above 0.5, and the ToT of 1 and 3 supplies the
    // second condition for raining. The other PMTs share this ToT but have a steady ratio, so they
    // do not count as raining.
    const PmtValues wet{50.0f, 5.0f, even ? 29.25f : 30.75f, 100.0f};
    Add(MakeRecord(20, RowTime(row), 7, {even ? PmtValues{} : bad, wet, {}}, even ? 1.0f : 3.0f));
  }
  ASSERT_EQ(Build(), ProductStatus::Written);
  // The codes use the same bit positions in separate files: PMT 1 sets bit 0 here, and PMT 2 sets
  // bit 1 in the raining file, hence 2.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "20 1\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(RainingPath()), "20 2\n");
}

// Each case adds one probe record with a dynode value of 60 to a station of
// sound rows (dynode 50): the station has a full fault of PMT 1 exactly when the
// probe is used.
struct FilterCase {
  const char* name;
  // A `second` of 0 stands for no second stamp. Any other value replaces the first stamp in the
  // time check, whether that brings the record into the day or takes it out.
  long first, second; // time stamps relative to the day's start
  bool nextDayFile;
  // Number of the probe's values set to 0; three are tolerated and four reject the record.
  int zeros;
  int mask;
  bool used;
};

// Both ends of the day are included, so a record at second 86400 counts for this day and, as
// second 0, for the next one too. That is why the next day's file is read as well. Mask 8 has a
// bit set, but none of the three PMT bits.
const FilterCase kFilterCases[] = {
    {"stamped at the day's start", 0, 0, false, 0, 7, true},
    {"stamped at the day's end", 86400, 0, false, 0, 7, true},
    {"a second before the day", -1, 0, false, 0, 7, false},
    {"a second after the day", 86401, 0, false, 0, 7, false},
    {"second stamp inside wins", -100, 100, false, 0, 7, true},
    {"second stamp outside wins", 100, 86500, false, 0, 7, false},
    {"from the next day's file at the day's end", 86400, 0, true, 0, 7, true},
    {"from the next day's file after the day", 86401, 0, true, 0, 7, false},
    {"three zero values", 100, 0, false, 3, 7, true},
    {"four zero values", 100, 0, false, 4, 7, false},
    {"no PMT in the mask", 100, 0, false, 0, 8, false},
};

TEST_F(QualityTableBuilder, RecordsAreFilteredByTimeZerosAndMask) {
  int station = 200;
  for (const FilterCase& c : kFilterCases) {
    AddSoundStation(station);
    PmtValues probePmt;
    // One 60 among eight rows of 50 gives a mean of 51.1 and an RMS of 3.14, above 1.75. A single
    // probe is therefore enough to turn the code from 0 to 1.
    probePmt.dynode = 60.0f;
    TSDMonCal probe = MakeRecord(station, kUtc + c.first, c.mask, {probePmt, {}, {}});
    probe.fSecondTimeStamp = c.second ? static_cast<UInt_t>(kUtc + c.second) : 0u;
    // The slots avoid the dynode value that makes the probe visible. There are four of them, so no
    // case may ask for more zeros.
    float* zeroSlots[] = {&probe.fVem[0], &probe.fVem[1], &probe.fVem[2], &probe.fAnode[1]};
    for (int z = 0; z < c.zeros; ++z) {
      *zeroSlots[z] = 0.0f;
    }
    c.nextDayFile ? AddNextDay(probe) : Add(probe);
    ++station;
  }
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::map<int, int> quality = ReadCodes(QualityPath());
  station = 200;
  for (const FilterCase& c : kFilterCases) {
    SCOPED_TRACE(c.name);
    // The codes are compared by station because each case has its own, numbered in table order
    // from 200.
    EXPECT_EQ(quality.count(station) ? quality.at(station) : 0, c.used ? 1 : 0);
    ++station;
  }
}

// Only ids 0..1999 are stations: a negative id would otherwise come first in the
// file and end every station walk of its readers.
TEST_F(QualityTableBuilder, OnlyStationIds0To1999AreJudgedAndWrittenInOrder) {
  // The ids are given out of order on purpose, so that ascending lines in the product cannot come
  // from the input order.
  for (int id : {1999, 2000, -1, 0, 7}) {
    Add(MakeRecord(id, RowTime(0), 7, {{50, 5, 30, 100}, {}, {}}));
    Add(MakeRecord(id, RowTime(1), 7, {{60, 5, 30, 100}, {}, {}}));
  }
  ASSERT_EQ(Build(), ProductStatus::Written);
  // All ten records are counted, those with refused ids included: the message gives what was read,
  // not what was used.
  EXPECT_NE(fStdout.find("10 entries in monitoring file\n"), std::string::npos);
  // Two rows with dynode 50 and 60 have an RMS of 5, so each accepted station shows up with code
  // 1.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "0 1\n7 1\n1999 1\n");
}

TEST(QualityTableRows, StationIdsOutside0To1999GiveNoRow) {
  ZaDavud::detail::QualityRow row;
  // The first id is the smallest int, written as a subtraction because 2147483648 does not fit in
  // an int.
  for (int id : {-2147483647 - 1, -1, 2000, 65535}) {
    EXPECT_FALSE(
        ZaDavud::detail::MakeQualityRow(MakeRecord(id, RowTime(0), 7, {{}, {}, {}}), kUtc, row))
        << id;
  }
  for (int id : {0, 1999}) {
    // ASSERT rather than EXPECT, because the row is read next and would be stale after a refusal.
    ASSERT_TRUE(
        ZaDavud::detail::MakeQualityRow(MakeRecord(id, RowTime(0), 7, {{}, {}, {}}), kUtc, row));
    EXPECT_EQ(row.tid, id);
  }
}

TEST_F(QualityTableBuilder, ReadsEveryFileOfTheDayAndTheNextOnly) {
  for (int row = 0; row < 8; ++row) {
    PmtValues pmt;
    pmt.ratio = row < 4 ? 20.0f : 30.0f; // both halves needed for the spread
    // Rows 0 to 3 go into the day's file and 4 to 7 into the next day's. Row 6 falls at second
    // 86000, inside the day, and row 7 at 87000, outside.
    const TSDMonCal record = MakeRecord(5, kUtc + 80000 + 1000 * row, 7, {pmt, {}, {}});
    (row < 4 ? fDayRecords : fNextDayRecords).push_back(record);
  }
  // Another day's file is no input.
  fs::create_directories(fs::path(MonitoringPath(kDay + 2, "x")).parent_path());
  // Station 6 has dynode values 50 and 90, an RMS of 20. If this file were read by mistake, "6 1"
  // would appear in the product.
  ASSERT_TRUE(
      SdMonitoring::WriteSDMonCalFile(MonitoringPath(kDay + 2, "00h00"),
                                      {MakeRecord(6, RowTime(0), 7, {{}, {}, {}}),
                                       MakeRecord(6, RowTime(1), 7, {{90, 5, 30, 100}, {}, {}})}));
  ASSERT_EQ(Build(), ProductStatus::Written);
  // Rows at 80000 + 1000 * row: rows 0..6 inside the day; ratio 20, 20, 20, 20, 30, 30, 30.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(QualityPath()), "5 8\n"); // ratio RMS ~4.9, mean ~24.3
  // Counts the entries of both files before the time check, so row 7 is among the eight.
  EXPECT_NE(fStdout.find("8 entries in monitoring file\n"), std::string::npos);
}

TEST(QualityTableToT, FormulaFollowsTheCalibrationVersion) {
  struct Case {
    const char* name;
    int version;
    std::int32_t start, word;
    float count;
    float expected;
  };
  // The packed cases agree with 4 * low byte / high byte, the low byte being signed: 4 * 3 / 8 =
  // 1.5, and 0xF6 counts as -10. Versions above 128 are reduced by 128, so 151 is 23 and takes the
  // interval form, while 128 itself is not reduced. In the wrapping case the difference modulo
  // 2^32 is 1000, which gives 100 * 10 / 1000 = 1.
  const Case cases[] = {
      {"packed bytes above version 23", 24, 0, (4 << 24) | 10, 0, 10.0f},
      {"negative low byte", 30, 0, (4 << 24) | 0xF6, 0, -10.0f},
      {"version 152 is version 24", 152, 0, (8 << 24) | 3, 0, 1.5f},
      {"version 128 stays above 23", 128, 0, (2 << 24) | 1, 0, 2.0f},
      {"interval up to version 23", 23, 1000, 1400, 8.0f, 2.0f},
      {"version 151 is version 23", 151, 0, 400, 8.0f, 2.0f},
      {"version 129 is version 1", 129, 1000, 1400, 8.0f, 2.0f},
      {"interval wrapping past 32 bits", 10, 2147483000, -2147483296, 10.0f, 1.0f},
      // 2^24 + 1 taken as a float is 2^24: exactly 100, not 99.99999.
      {"interval as a float", 10, 0, 16777217, 16777216.0f, 100.0f},
      {"interval difference as a float", 10, -3, 16777216, 16777220.0f, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSDMonCal record;
    record.fCalibVersion = static_cast<UShort_t>(c.version);
    record.fIntervalStart = c.start;
    record.fPackedWord = c.word;
    record.fTriggerCount = c.count;
    // Compared without tolerance, so the order of float conversions in the formula is part of what
    // is fixed here.
    EXPECT_EQ(ZaDavud::detail::TotRate(record), c.expected);
  }
}

// The day step counts the codes of its products as they are read back (here two
// kept ones): bits 0-2 full faults, bits 3-5 anode faults, raining bits PMTs.
TEST_F(QualityTableBuilder, DayStepSummarisesTheProductsReadBack) {
  fs::create_directories(fs::path(QualityPath()).parent_path());
  // 33 is 32 + 1, a full fault of PMT 1 and an anode fault of PMT 3; 7 is three full faults.
  // Together that makes four full faults and one anode fault. The raining code 5 is 4 + 1, two
  // PMTs at one station.
  ZaDavudTest::WriteTextFile(QualityPath(), "3 33\n4 7\n");
  ZaDavudTest::WriteTextFile(RainingPath(), "9 5\n");
  ZaDavud::QualityRequest request;
  request.day = {kYear, kMonth, kDay};
  ZaDavud::QualitySummary summary;
  {
    ZaDavudTest::CapturedOutput quiet;
    // Keeping existing products counts as success, so the step returns true and still fills in its
    // counts.
    ASSERT_TRUE(ZaDavud::BuildQualityDay(request, summary)) << summary.error;
  }
  EXPECT_TRUE(summary.ran);
  EXPECT_EQ(summary.status, ProductStatus::AlreadyExists);
  EXPECT_EQ(summary.step, "quality");
  EXPECT_EQ(summary.date, "2004-06-02");
  // A vector of pairs is compared, so the order of the entries matters as well as names and
  // numbers.
  const std::vector<std::pair<std::string, long long>> counts{{"stations with bad PMTs", 2},
                                                              {"stations with raining PMTs", 1},
                                                              {"full faults", 4},
                                                              {"anode faults", 1},
                                                              {"raining PMTs", 2}};
  EXPECT_EQ(summary.counts, counts);
  // The summary lists normalised paths, in which the doubled slash of the layout directory becomes
  // a single one.
  const std::vector<ProductIO::StepProduct> products{
      {"quality", fs::path(QualityPath()).lexically_normal().string()},
      {"raining", fs::path(RainingPath()).lexically_normal().string()}};
  EXPECT_EQ(summary.products, products);
}

// Refused before building: a day beyond its month (the builder's status 255) and
// a mirror directory that cannot be made for a product to copy; the reason on
// standard error.
TEST(QualityTableStatus, DayStepRefusalsNameTheReason) {
  struct Case {
    const char* name;
    DateUtils::CalendarDay day;
    bool mirror;
    int exitStatus;
    const char* message;
  };
  const Case cases[] = {
      {"day beyond the month", {2005, 2, 29}, false, 255, "day 29 is beyond the end of month 2"},
      {"mirror directory blocked", {2004, 6, 2}, true, 1, "cannot create the mirror directory "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavudTest::ScopedStoragePrefix prefix;
    // A plain file where the directory /sps should be makes it impossible to create the mirror
    // directory below it. The first case asks for no mirror and is not affected.
    ZaDavudTest::WriteTextFile(prefix.Path() + "/sps", "a file, not a directory\n");
    // Without an existing product there would be nothing to copy and so no need for the mirror
    // directory.
    if (c.mirror) { // a quality file of an earlier run, to be mirrored
      ZaDavudTest::WriteTextFile(ZaDavud::StorageLayout::FromEnvironment().QualityFile(
                                     {c.day.year, c.day.month, c.day.day}, {false, false}),
                                 "5 1\n");
    }
    ZaDavud::QualityRequest request;
    request.day = c.day;
    request.mirrorCopy = c.mirror;
    ZaDavud::QualitySummary summary;
    std::string err;
    {
      ZaDavudTest::CapturedOutput captured;
      EXPECT_FALSE(ZaDavud::BuildQualityDay(request, summary));
      err = captured.Stderr();
    }
    EXPECT_FALSE(summary.ran);
    EXPECT_FALSE(summary.ok);
    // The two refusals differ in exit status: 255 for the impossible date and 1 for the blocked
    // directory.
    EXPECT_EQ(summary.exitStatus, c.exitStatus);
    EXPECT_NE(summary.error.find(c.message), std::string::npos) << summary.error;
    // The same reason is reported twice, in the summary for the caller and on standard error
    // behind the name of the step.
    EXPECT_NE(err.find(std::string("zadavud quality: ") + c.message), std::string::npos) << err;
    // No counts are taken after a refusal, not even from the quality file that exists in the
    // mirror case; asking for one gives 0.
    EXPECT_EQ(summary.Count("stations with bad PMTs"), 0);
    EXPECT_TRUE(summary.products.empty());
  }
}

TEST(QualityTableDeathTest, DayBeyondTheMonthEndsTheProcessSilently) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  struct Case {
    int year, month, day;
  };
  // Covers a month of 30 days, 29 February outside a leap year, 30 February within one, and day
  // 32.
  for (const Case& c :
       {Case{2004, 6, 31}, Case{2005, 2, 29}, Case{2004, 2, 30}, Case{2004, 1, 32}}) {
    // EXPECT_EXIT runs the call in a child process, since its exit would otherwise end the whole
    // test program. The pattern "^$" demands an empty standard error.
    EXPECT_EXIT(BuildQualityTable(c.year, c.month, c.day, false, false, false),
                ::testing::ExitedWithCode(255), "^$");
  }
  EXPECT_FALSE(fs::exists(prefix.Under("/Raid")));
}

TEST(QualityTableStatus, DayBeyondTheMonthIsAFailureWithoutOutput) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  ZaDavud::BuildFailure failure;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(ZaDavud::BuildDailyQualityTable(2005, 2, 29, false, false, false, &failure),
            ProductStatus::Failed);
  // Unlike the wrapper, this function returns. The reason goes to the caller through `failure`,
  // and nothing is printed, in contrast to the unreadable inputs above.
  EXPECT_TRUE(failure.malformedInput);
  EXPECT_FALSE(failure.message.empty());
  EXPECT_EQ(output.Stdout(), "");
  EXPECT_EQ(output.Stderr(), "");
  // The date is checked before any directory is created, so even the top of the output tree is
  // missing.
  EXPECT_FALSE(fs::exists(prefix.Under("/Raid")));
}

TEST(QualityTableDeathTest, LastDayOfAMonthIsBuilt) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(ZaDavud::BuildDailyQualityTable(2004, 2, 29, false, false, false),
            ProductStatus::Written);
  // The day after 29 February must roll over into March, which matters because the next day's
  // files are read too.
  EXPECT_NE(output.Stdout().find("for 1-3-2004 UTC="), std::string::npos);
  // Every year divisible by 4 has a 29 February here, 2100 included.
  ZaDavudTest::CapturedOutput century;
  EXPECT_EQ(ZaDavud::BuildDailyQualityTable(2100, 2, 29, false, false, false),
            ProductStatus::Written);
  EXPECT_EQ(century.Stdout().rfind(" Checking Quality Table for 29-2-2100 UTC=", 0), 0u);
}

// ---- The direct statistics are those of ROOT's TH1F, exactly. ----

class HistogramEquivalence : public ::testing::Test {
protected:
  // Keeps ROOT from registering new histograms in its current directory. The tests create many
  // named "h", and they must belong to their scope or unique_ptr alone. The setting is global and
  // is not restored afterwards.
  void SetUp() override { TH1::AddDirectory(false); }

  // Random values around a range, with its edges and non-finite values mixed in.
  std::vector<float> RandomValues(const ZaDavud::detail::HistogramRange& range, int count) {
    const float low = static_cast<float>(range.low), high = static_cast<float>(range.high);
    // The lower edge lies inside the range and the upper edge outside. Their neighbours, the
    // negative zero and the non-finite values test that both implementations draw the line at the
    // same float.
    const float specials[] = {
        low,   high,    std::nextafter(high, 0.0f), std::nextafter(low, -1.0f), -0.0f, kNaN, kInf,
        -kInf, 2 * high};
    std::uniform_real_distribution<float> inside(low, high);
    // Many values close together make the variance a small difference of large numbers, where a
    // different order of operations would show in the last digits.
    std::normal_distribution<float> clustered(0.3f * high, 0.01f * high);
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
      // About a quarter of the values are specials, a quarter spread over the range and the
      // remaining half clustered.
      switch (fRandom() % 4) {
      case 0:
        values.push_back(specials[fRandom() % std::size(specials)]);
        break;
      case 1:
        values.push_back(inside(fRandom));
        break;
      default:
        values.push_back(clustered(fRandom));
      }
    }
    return values;
  }

  // A fixed seed in a fixture made anew for each test repeats the same sequence on every run, so a
  // failing trial can be reproduced.
  std::mt19937 fRandom{20040602};
};

TEST_F(HistogramEquivalence, MeanAndRmsEqualThoseOfTH1F) {
  using namespace ZaDavud::detail;
  for (const HistogramRange& range : {kMaskRange, kPmtValueRange, kTotRange}) {
    for (int trial = 0; trial < 300; ++trial) {
      // Between 1 and 300 values, so the list itself is never empty.
      const std::vector<float> values = RandomValues(range, 1 + static_cast<int>(fRandom() % 300));
      TH1F histogram("h", "h", range.bins, range.low, range.high);
      RangeStatistics statistics(range.low, range.high);
      for (float v : values) {
        histogram.Fill(v);
        statistics.Add(v);
      }
      // TH1 takes mean and RMS from running sums of the filled values, not from bin centres, so
      // equality to the last bit is possible. It holds only if the sums are built in the same way
      // and order.
      ASSERT_EQ(statistics.Mean(), histogram.GetMean()) << "range " << range.high;
      ASSERT_EQ(statistics.Rms(), histogram.GetRMS()) << "range " << range.high;
    }
  }
  // A constant value whose variance rounds below 0 has an RMS of 0, as in TH1.
  TH1F histogram("h", "h", 1000, 0, 1000);
  RangeStatistics statistics(0, 1000);
  // Without a lower limit of 0 the root of the tiny negative variance would be NaN, and NaN fails
  // any equality check.
  for (int i = 0; i < 44; ++i) {
    histogram.Fill(999.7f);
    statistics.Add(999.7f);
  }
  EXPECT_EQ(statistics.Rms(), histogram.GetRMS());
  EXPECT_EQ(statistics.Mean(), histogram.GetMean());
}

// The station statistics and flags from the one-pass accumulation equal those of
// one TH1F fill per histogram and PMT over the station's selected rows.
TEST_F(HistogramEquivalence, StationStatisticsAndFlagsEqualThoseOfTH1FFills) {
  using namespace ZaDavud::detail;
  auto fill = [](const HistogramRange& range, const std::vector<float>& values) {
    auto histogram = std::make_unique<TH1F>("h", "h", range.bins, range.low, range.high);
    for (float v : values) {
      histogram->Fill(v);
    }
    return histogram;
  };
  // Keyed by whether there is any full fault and any anode or raining flag, which allows four
  // combinations. It guards against random tables that would reach a single outcome only.
  std::map<std::pair<unsigned, unsigned>, int> flagKinds;
  for (int trial = 0; trial < 400; ++trial) {
    const int rows = 1 + static_cast<int>(fRandom() % 60);
    const bool fixedMask = fRandom() % 2;
    // Masks run from 1 to 7, so each row has at least one PMT. With one mask for all rows some
    // PMTs get no values at all; with changing masks they get part of the rows.
    const int mask = 1 + static_cast<int>(fRandom() % 7);
    std::vector<QualityRow> table(rows);
    const auto dy = RandomValues(kPmtValueRange, 3 * rows),
               an = RandomValues(kPmtValueRange, 3 * rows);
    const auto tot = RandomValues(kTotRange, rows);
    // The range reaches beyond both ratio limits, 25 and 45, so that low and high means can occur.
    std::uniform_real_distribution<float> ratio(20.0f, 50.0f);
    for (int r = 0; r < rows; ++r) {
      table[r].tmask = fixedMask ? mask : 1 + static_cast<int>(fRandom() % 7);
      table[r].ttot = tot[r];
      for (int k = 0; k < kQualityPmts; ++k) {
        // Mostly steady values so that every rule gets its turn.
        table[r].tdynode[k] = fRandom() % 8 ? 50.0f + 0.001f * k : dy[3 * r + k];
        table[r].tanode[k] = fRandom() % 8 ? 5.0f : an[3 * r + k];
        // One ratio in three is random, against one in eight for dynode and anode, so ratio faults
        // also occur where the full fault rule does not hold first.
        table[r].tdyan[k] = fRandom() % 3 ? 30.0f + k : ratio(fRandom);
      }
    }
    StationAccumulator accumulator;
    std::vector<float> masks, tots;
    for (const QualityRow& row : table) {
      accumulator.Add(row);
      masks.push_back(static_cast<float>(row.tmask));
      tots.push_back(row.ttot);
    }
    StationStatistics expected;
    // Mask and ToT are filled from all rows, while the PMT values below come only from rows whose
    // mask includes that PMT.
    const auto hmask = fill(kMaskRange, masks), htot = fill(kTotRange, tots);
    expected.maskMean = hmask->GetMean();
    expected.maskRms = hmask->GetRMS();
    expected.totMean = htot->GetMean();
    expected.totRms = htot->GetRMS();
    for (int k = 0; k < kQualityPmts; ++k) {
      std::vector<float> dynodes, anodes, ratios;
      for (const QualityRow& row : table) {
        if (row.tmask & (1 << k)) {
          dynodes.push_back(row.tdynode[k]);
          anodes.push_back(row.tanode[k]);
          ratios.push_back(row.tdyan[k]);
        }
      }
      expected.pmts[k].dynodeRms = fill(kPmtValueRange, dynodes)->GetRMS();
      expected.pmts[k].anodeRms = fill(kPmtValueRange, anodes)->GetRMS();
      // Kept in a variable because both mean and RMS are needed. Without any selected row the
      // histogram is empty and gives 0 for both, which the accumulator must match.
      const auto hdyan = fill(kPmtValueRange, ratios);
      expected.pmts[k].ratioMean = hdyan->GetMean();
      expected.pmts[k].ratioRms = hdyan->GetRMS();
    }
    const StationStatistics direct = accumulator.Statistics();
    ASSERT_EQ(direct.maskMean, expected.maskMean);
    ASSERT_EQ(direct.maskRms, expected.maskRms);
    ASSERT_EQ(direct.totMean, expected.totMean);
    ASSERT_EQ(direct.totRms, expected.totRms);
    for (int k = 0; k < kQualityPmts; ++k) {
      ASSERT_EQ(direct.pmts[k].dynodeRms, expected.pmts[k].dynodeRms);
      ASSERT_EQ(direct.pmts[k].anodeRms, expected.pmts[k].anodeRms);
      ASSERT_EQ(direct.pmts[k].ratioMean, expected.pmts[k].ratioMean);
      ASSERT_EQ(direct.pmts[k].ratioRms, expected.pmts[k].ratioRms);
    }
    // Both sets of statistics go through the same judgement, so equal codes follow from equal
    // inputs, provided that JudgeStation reads no field left out of the comparison above.
    const StationFlags directFlags = JudgeStation(direct);
    const StationFlags expectedFlags = JudgeStation(expected);
    ASSERT_EQ(directFlags.QualityCode(), expectedFlags.QualityCode());
    ASSERT_EQ(directFlags.RainingCode(), expectedFlags.RainingCode());
    ++flagKinds[{directFlags.full != 0, directFlags.anode != 0 || directFlags.raining != 0}];
  }
  // The random tables reach sound PMTs, full faults and anode or raining flags.
  EXPECT_GE(flagKinds.size(), 3u);
}

} // namespace
