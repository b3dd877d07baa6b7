// `zadavud quality` as a user runs it, on monitoring files written under a scratch
// storage prefix.
#include "DateUtils/DateUtils.h"
#include "ProductIO/StepSummary.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavudTest::Contains;

using ZaDavudTest::RunZadavud;

// Station 5 with a full fault of PMT 1, station 9 with a raining PMT 2.
void WriteMonitoringDay(const std::string& prefix) {
  // The arguments run day, month, year, for 2 June 2004.
  const long utc = kNimbeUtil::Date2UTC(2, 6, 2004);
  std::vector<TSDMonCal> records;
  // Eight rows for two stations make the 16 entries that the build test looks for in the output.
  for (int row = 0; row < 8; ++row) {
    for (int station : {5, 9}) {
      TSDMonCal record;
      record.fStationId = station;
      // One record every 600 seconds, from 600 to 4800 seconds after the start time.
      record.fFirstTimeStamp = static_cast<UInt_t>(utc + 600 * (row + 1));
      record.fTubeMask = 7;
      record.fCalibVersion = 10;
      record.fPackedWord = 100;
      // The condition groups as (station 9 and odd row), so the trigger count of station 9
      // alternates 1, 3, 1, 3 while station 5 stays at 1.
      record.fTriggerCount = station == 9 && row % 2 ? 3.0f : 1.0f;
      for (int k = 0; k < TSDMonCal::kPmts; ++k) {
        // Only the first PMT of station 5 jumps between 50 and 60; the others are flat at 50.
        // Index 0 here is PMT 1 in the products, hence the expected line "5 1".
        record.fDynode[k] = station == 5 && k == 0 && row % 2 ? 60.0f : 50.0f;
        record.fAnode[k] = 5.0f;
        // The second PMT of station 9 alternates 29 and 31, in step with its trigger count. Its
        // mean is 30, the same as the steady PMTs, so it differs from them by its variation and
        // not by its level. It gives the expected line "9 2".
        record.fDynodeAnode[k] = station == 9 && k == 1 ? 29.0f + 2.0f * (row % 2) : 30.0f;
        record.fVem[k] = 100.0f;
      }
      records.push_back(record);
    }
  }
  const std::string directory = prefix + "/Raid/monit/Sd/2004/06";
  fs::create_directories(directory);
  // A failed ASSERT leaves only this helper, and the calling test goes on without its input file.
  ASSERT_TRUE(SdMonitoring::WriteSDMonCalFile(directory + "/mc_2004_06_02_00h00.root", records));
}

// Appended to the storage prefix. The doubled slash is kept on purpose of matching: error messages
// are searched for this exact text, while paths from the summary are compared after NormalPath.
const std::string kProducts = "/Raid/backup/testprod/Prod//v2r0/Log/2004/06";
const std::string kQuality = kProducts + "/qcn_2004_06_02.dat";
const std::string kRaining = kProducts + "/raining_2004_06_02.dat";
const std::string kRainingMirror =
    "/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06/raining_2004_06_02.dat";

} // namespace

TEST(QualityTool, HelpNamesEveryOption) {
  ZaDavudTest::ScratchDirectory dir;
  const Result help = RunZadavud({"quality", "--help"}, dir.Path());
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--date", "--production", "--centre", "--mirror", "--plot",
                             "--summary", "ZADAVUD_STORAGE_PREFIX"}) {
    EXPECT_TRUE(Contains(help.out, option)) << option;
  }
  EXPECT_TRUE(Contains(RunZadavud({"--help"}, dir.Path()).out, "quality"));
  EXPECT_NE(RunZadavud({"quality"}, dir.Path()).status, 0);
  // June has 30 days, so a well-formed date that does not exist must be refused too.
  EXPECT_NE(RunZadavud({"quality", "--date", "2004-06-31"}, dir.Path()).status, 0);
}

TEST(QualityTool, BuildsTheDayThenKeepsItAndMirrorsIt) {
  ZaDavudTest::ScratchDirectory dir;
  WriteMonitoringDay(dir.Path());
  const Result build = RunZadavud({"quality", "--date", "2004-06-02"}, dir.Path());
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_TRUE(Contains(build.out, "16 entries in monitoring file"));
  EXPECT_TRUE(Contains(build.out, "1 stations with bad PMTs (1 full faults, 0 anode faults)"));
  EXPECT_TRUE(Contains(build.out, "1 stations with raining PMTs (1 PMTs)"));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kProducts + "/qcn_2004_06_02.dat"), "5 1\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kProducts + "/raining_2004_06_02.dat"), "9 2\n");

  // The second run finds both products of the first, so it reports them as kept instead of
  // building again, and the mirror receives copies of them.
  const Result again = RunZadavud({"quality", "--date", "2004-06-02", "--mirror"}, dir.Path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "files already on the disk"));
  EXPECT_TRUE(Contains(again.out, "already there"));
  EXPECT_EQ(
      ZaDavudTest::ReadTextFile(
          dir.Path() + "/sps/zelmar/Quiray/Raid//data/Prod/v1r0/Log/2004/06/qcn_2004_06_02.dat"),
      "5 1\n");

  // With --production the products go to a different tree, where the files of the earlier runs do
  // not count as already made.
  const Result production =
      RunZadavud({"quality", "--date", "2004-06-02", "--production"}, dir.Path());
  EXPECT_EQ(production.status, 0);
  EXPECT_TRUE(
      fs::is_regular_file(dir.Path() + "/Raid/data/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat"));
  const Result centre = RunZadavud({"quality", "--date", "2004-06-02", "--centre"}, dir.Path());
  EXPECT_EQ(centre.status, 0); // no monitoring there: empty products
  EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() +
                                      "/sps/zelmar/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat"),
            "");
}

// A first build has nothing to copy: no mirror directory is made for it.
TEST(QualityTool, NothingToMirrorMakesNoMirrorDirectory) {
  ZaDavudTest::ScratchDirectory dir;
  WriteMonitoringDay(dir.Path());
  const Result build = RunZadavud({"quality", "--date", "2004-06-02", "--mirror"}, dir.Path());
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kQuality), "5 1\n");
  // Looks at the top folder of the mirror path, so even a partly made tree would fail the test.
  EXPECT_FALSE(fs::exists(dir.Path() + "/sps")) << "a mirror tree made with nothing to copy";
}

TEST(QualityTool, UnwritableProductsGiveANonZeroStatus) {
  ZaDavudTest::ScratchDirectory dir;
  const std::string blocker = dir.Path() + "/blocker";
  ZaDavudTest::WriteTextFile(blocker, "a file, not a directory\n");
  // The regular file is passed as the storage prefix itself. No directory can be made below a
  // file, whatever rights the user running the test has.
  const Result failed = RunZadavud({"quality", "--date", "2004-06-02"}, blocker);
  EXPECT_NE(failed.status, 0);
  EXPECT_TRUE(Contains(failed.out, "FAILED"));
  EXPECT_TRUE(Contains(failed.err, "could not create the quality table"));
}

namespace {

using ZaDavudTest::NormalPath;
using ZaDavudTest::ReadStepSummaryFile;

} // namespace

// The summary JSON of a built day (with its plot) and of failed days: an input
// that cannot be read, and a kept product that cannot be read back (that one
// used to be summarised as far as it could be parsed, and the step succeeded).
TEST(QualityTool, LeavesItsSummaryAsJsonAndPlotsTheDynodeSpread) {
  ZaDavudTest::ScratchDirectory dir;
  WriteMonitoringDay(dir.Path());
  const std::string json = dir.Path() + "/quality.json";
  // The plots folder does not exist yet, so the step has to make it before it can write the image.
  const std::string plot = dir.Path() + "/plots/dynode.png";
  const Result built = RunZadavud(
      {"quality", "--date", "2004-06-02", "--plot", plot, "--summary", json}, dir.Path());
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  // file_size throws when the file is missing, so this checks both that the plot exists and that
  // it is not empty.
  EXPECT_TRUE(fs::file_size(plot) > 0);
  ProductIO::StepSummary summary = ReadStepSummaryFile(json);
  EXPECT_EQ(summary.step, "quality");
  EXPECT_EQ(summary.date, "2004-06-02");
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.Count("stations with bad PMTs"), 1);
  EXPECT_EQ(summary.Count("stations with raining PMTs"), 1);
  EXPECT_EQ(summary.Count("full faults"), 1);
  EXPECT_EQ(summary.Count("anode faults"), 0);
  EXPECT_EQ(summary.Count("raining PMTs"), 1);
  // The vectors are compared element by element, so the order quality, raining, plot counts as
  // well. The plot path is expected just as it was given on the command line.
  const std::vector<ProductIO::StepProduct> products{{"quality", NormalPath(dir.Path() + kQuality)},
                                                     {"raining", NormalPath(dir.Path() + kRaining)},
                                                     {"plot", plot}};
  EXPECT_EQ(summary.products, products);

  ZaDavudTest::WriteTextFile(dir.Path() + kQuality, "5 1\nfive 1\n");
  const Result unreadable =
      RunZadavud({"quality", "--date", "2004-06-02", "--summary", json}, dir.Path());
  EXPECT_EQ(unreadable.status, 1) << unreadable.out << unreadable.err;
  EXPECT_TRUE(Contains(unreadable.err, "line 2 of " + dir.Path() + kQuality)) << unreadable.err;
  summary = ReadStepSummaryFile(json);
  EXPECT_FALSE(summary.ok);
  EXPECT_TRUE(Contains(summary.error, dir.Path() + kQuality)) << summary.error;
  EXPECT_TRUE(summary.products.empty());

  // Without the quality table the day is no longer complete, so the next run has to go back to the
  // monitoring files.
  fs::remove(dir.Path() + kQuality);
  // The bad file lies beside the readable one for the same day, and one unreadable input is enough
  // to fail the step.
  const std::string input = dir.Path() + "/Raid/monit/Sd/2004/06/mc_2004_06_02_12h00.root";
  ZaDavudTest::WriteTextFile(input, "no ROOT file\n");
  const Result failed =
      RunZadavud({"quality", "--date", "2004-06-02", "--summary", json}, dir.Path());
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  summary = ReadStepSummaryFile(json);
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  EXPECT_TRUE(Contains(summary.error, input)) << summary.error;
  // The readable file alone would give 1 here, so a failed run must not report counts from part of
  // its input.
  EXPECT_EQ(summary.Count("stations with bad PMTs"), 0);
  EXPECT_TRUE(summary.products.empty());

  // --truth is gone from the production tool (scoring is `zadavud score`).
  EXPECT_NE(
      RunZadavud({"quality", "--date", "2004-06-02", "--truth", dir.Path()}, dir.Path()).status, 0);
}

// Killed at each point of publishing: every final name holds its old content or
// its complete new one, and a rerun completes without temporaries.  The day has
// an old raining file (so both are rebuilt) mirrored with --mirror.
TEST(QualityTool, KilledAtEveryPointLeavesCompleteProductsOrTheOldOnes) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the kill points are built only with ZADAVUD_TEST_SEAMS";
  }
  // Three points for each of two files give six cases, each in a fresh scratch tree so that no
  // case sees another's remains.
  for (const char* point : {"opened", "written", "published"}) {
    for (const char* name : {"qcn_2004_06_02.dat", "raining_2004_06_02.dat"}) {
      SCOPED_TRACE(std::string(point) + ":" + name);
      ZaDavudTest::ScratchDirectory dir;
      WriteMonitoringDay(dir.Path());
      // The old line "6 2" differs from the "9 2" that a rebuild gives, so the content shows which
      // version a file holds.
      ZaDavudTest::WriteTextFile(dir.Path() + kRaining, "6 2\n");
      fs::create_directories(fs::path(dir.Path() + kRainingMirror).parent_path());
      // The third argument sets the environment of the run, for example
      // ZADAVUD_TEST_KILL_AT=opened:qcn_2004_06_02.dat.
      const Result killed = RunZadavud({"quality", "--date", "2004-06-02", "--mirror"}, dir.Path(),
                                       {"ZADAVUD_TEST_KILL_AT=" + std::string(point) + ":" + name});
      // 137 is 128 + 9, the usual exit status for a process ended by SIGKILL. It proves that the
      // kill point was reached.
      EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
      // The quality table had no earlier version, so it may be absent, but if the name exists its
      // content must be complete.
      if (fs::exists(dir.Path() + kQuality)) {
        EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kQuality), "5 1\n");
      }
      const std::string raining = ZaDavudTest::ReadTextFile(dir.Path() + kRaining);
      EXPECT_TRUE(raining == "6 2\n" || raining == "9 2\n") << raining;
      // The mirror may only hold the raining file as it was before the run; a rebuilt "9 2" is not
      // accepted here.
      if (fs::exists(dir.Path() + kRainingMirror)) {
        EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kRainingMirror), "6 2\n");
      }

      // The kill variable is not passed this time, so the step runs to its end on whatever the
      // killed run left behind.
      const Result rerun = RunZadavud({"quality", "--date", "2004-06-02", "--mirror"}, dir.Path());
      EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
      EXPECT_EQ(ZaDavudTest::ReadTextFile(dir.Path() + kQuality), "5 1\n");
      // Only the presence of the raining table is required after the rerun, whereas the quality
      // table must have its new content.
      EXPECT_TRUE(fs::is_regular_file(dir.Path() + kRaining));
      // This covers temporaries of the killed run as well as those of the rerun.
      EXPECT_EQ(ZaDavudTest::PartialFiles(dir.Path()), std::vector<std::string>{});
    }
  }
}

// A full disk: exit 1, a message naming the file, nothing at the final names and
// the old raining file as it was.
TEST(QualityTool, FullDiskFailsWithNothingPublished) {
  // Tries a disk with no room at all and one with 4096 bytes left.
  for (long room : {0L, 4096L}) {
    SCOPED_TRACE("room " + std::to_string(room));
    // 1L << 20 is 1048576 bytes, small enough to fill quickly.
    ZaDavudTest::SmallFilesystem small(1L << 20);
    if (!small.Mounted()) {
      // The skip ends the whole test, so the second size is not tried either.
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    // The input and the old raining file have to be written before the disk is filled, or they
    // would not fit themselves.
    WriteMonitoringDay(small.Path());
    ZaDavudTest::WriteTextFile(small.Path() + kRaining, "6 2\n");
    small.FillLeaving(room);
    const Result full = RunZadavud({"quality", "--date", "2004-06-02"}, small.Path());
    EXPECT_EQ(full.status, 1) << full.out << full.err;
    // The message must give the final product name, not just that of a temporary file.
    EXPECT_TRUE(Contains(full.err, small.Path() + kQuality)) << full.err;
    EXPECT_FALSE(fs::exists(small.Path() + kQuality));
    EXPECT_EQ(ZaDavudTest::ReadTextFile(small.Path() + kRaining), "6 2\n");
    EXPECT_EQ(ZaDavudTest::PartialFiles(small.Path()), std::vector<std::string>{});
  }
}

// Monitoring inputs the step cannot read: exit 1, a message naming the file,
// nothing published.
TEST(QualityTool, UnreadableMonitoringInputsFailTheStep) {
  for (bool directory : {true, false}) {
    SCOPED_TRACE(directory ? "a directory that matches" : "not a ROOT file");
    ZaDavudTest::ScratchDirectory dir;
    WriteMonitoringDay(dir.Path());
    // The file carries the next day's date at 00h00, yet it must stop the step for 2 June, so it
    // counts among that day's inputs.
    const std::string input = dir.Path() + "/Raid/monit/Sd/2004/06/mc_2004_06_03_00h00.root";
    if (directory) {
      // A directory under the name of a monitoring file must be reported as an error, not passed
      // over.
      fs::create_directories(input);
    } else {
      ZaDavudTest::WriteTextFile(input, "no ROOT file\n");
    }
    const Result result = RunZadavud({"quality", "--date", "2004-06-02"}, dir.Path());
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, input)) << result.err;
    EXPECT_TRUE(Contains(result.out, "FAILED"));
    // Neither table may appear, although the other monitoring file holds a complete readable day.
    EXPECT_FALSE(fs::exists(dir.Path() + kQuality));
    EXPECT_FALSE(fs::exists(dir.Path() + kRaining));
    EXPECT_EQ(ZaDavudTest::PartialFiles(dir.Path()), std::vector<std::string>{});
  }
}
