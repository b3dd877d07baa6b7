// `zadavud fd-list` as a user runs it: on a simulated day, the day's files and FD
// triggers, the laser shots tagged, the summary as JSON; refusals and exit statuses.
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/TestHelpers.h"

#include "ProductIO/StepSummary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavudTest::Contains;

using ZaDavudTest::RunZadavud;

using ZaDavudTest::ReadStepSummaryFile;

TEST(FdListTool, ListsAndTagsASimulatedDay) {
  ZaDavudTest::ScratchDirectory day;
  ASSERT_EQ(
      RunZadavud({"simulate", "--date", "2004-06-02", "--out", day.Path()}, day.Path()).status, 0);

  const std::string png = day.Path() + "/fd.png";
  const std::string json = day.Path() + "/fd-list.json";
  const Result tagged = RunZadavud(
      {"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--tag", "--summary", json, "--plot", png},
      day.Path());
  EXPECT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_TRUE(
      Contains(tagged.out, "fd-list sdm_2004_06_02_12h00.root: 10 eye-event files (raw layout)"))
      << tagged.out;
  EXPECT_TRUE(Contains(tagged.out, "eye 5 (Vorn): "));
  EXPECT_TRUE(
      Contains(tagged.out, "Initialized 'tagger' usec values:\n\t'tagger' timestamp    250000\n"));
  EXPECT_FALSE(Contains(tagged.out, "problem"));
  const ProductIO::StepSummary summary = ReadStepSummaryFile(json);
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.step, "fd-list");
  EXPECT_EQ(summary.date, "2004-06-02");
  EXPECT_EQ(summary.Count("eye-event files"), 10);
  const long long laserTagged = summary.Count("laser tagged");
  EXPECT_GT(laserTagged, 0);
  EXPECT_TRUE(Contains(tagged.out, "; " + std::to_string(laserTagged) + " tagged by a TimeTagger"))
      << tagged.out;
  EXPECT_EQ(summary.products, (std::vector<ProductIO::StepProduct>{{"plot", png}}));
  // The raw listing writes every path to standard error.
  EXPECT_TRUE(
      Contains(tagged.err, "/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/Arvel_run1004.root\n"));
  EXPECT_TRUE(fs::exists(png));

  // A narrow window misses laser shots whose mirror time is a few microseconds off.
  const Result narrow = RunZadavud({"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--filtered",
                                    "--tag", "--tolerance", "1", "--summary", json},
                                   day.Path());
  EXPECT_EQ(narrow.status, 0);
  EXPECT_TRUE(Contains(narrow.out, "(filtered layout)"));
  EXPECT_LT(ReadStepSummaryFile(json).Count("laser tagged"), laserTagged) << narrow.out;
  EXPECT_EQ(narrow.err, "");

  // The day is read from the file name only, never from an "sdm_" in a directory.
  struct NameRow {
    std::string sdm;
    int status;
    long long files;
    const char* date;
  };
  const std::vector<NameRow> names{
      {day.Path() + "/sdm_2004_06_05/sdm_2004_06_02_12h00.root", 0, 10, "2004-06-02"},
      {day.Path() + "/sdm_2004_06_02/merged.root", 1, 0, ""},
  };
  for (const NameRow& row : names) {
    const Result listed = RunZadavud({"fd-list", "--sdm", row.sdm, "--summary", json}, day.Path());
    EXPECT_EQ(listed.status, row.status) << row.sdm << listed.err;
    const ProductIO::StepSummary named = ReadStepSummaryFile(json);
    EXPECT_EQ(named.Count("eye-event files"), row.files) << row.sdm;
    EXPECT_EQ(named.date, row.date) << row.sdm;
  }

  // A damaged eye-event file is not an empty one: the list would be short.
  const std::string eyeFile =
      day.Path() + "/Raid/data/Fd/FD-Arvel/eyepc/2004/06/02/data/Arvel_run1004.root";
  ASSERT_TRUE(fs::exists(eyeFile));
  ZaDavudTest::CutFile(eyeFile, 0.5);
  const Result damaged = RunZadavud(
      {"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--plot", png, "--summary", json},
      day.Path());
  EXPECT_EQ(damaged.status, 1) << damaged.err;
  EXPECT_TRUE(Contains(damaged.err, "zadavud fd-list: the eye-event file " + eyeFile))
      << damaged.err;
  const ProductIO::StepSummary failed = ReadStepSummaryFile(json);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_TRUE(Contains(failed.error, eyeFile)) << failed.error;
  EXPECT_TRUE(failed.products.empty());
}

TEST(FdListTool, RefusalsAndEmptyDays) {
  ZaDavudTest::ScratchDirectory prefix;
  const Result noDate = RunZadavud({"fd-list", "--sdm", "merged.root"}, prefix.Path());
  EXPECT_NE(noDate.status, 0);
  EXPECT_TRUE(Contains(noDate.out, "0 eye-event files"));
  EXPECT_TRUE(Contains(noDate.err, "no \"sdm_\" date"));

  // Scoring is `zadavud score`'s: fd-list has no --truth any more.
  EXPECT_NE(RunZadavud({"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--truth", prefix.Path()},
                       prefix.Path())
                .status,
            0);

  // Rates without a number of firing times per second are refused on the command line.
  for (const char* rate : {"nan", "inf", "-inf", "2147483648", "1e300", "-1", "1000001", "4x"}) {
    const Result refused = RunZadavud(
        {"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--tag", "--rate", rate}, prefix.Path());
    EXPECT_EQ(refused.status, 2) << rate;
    EXPECT_TRUE(Contains(refused.err, "firing times per second from 0 to 1000000")) << refused.err;
    EXPECT_FALSE(Contains(refused.out, "eye-event files")) << rate;
  }
  EXPECT_NE(RunZadavud({"fd-list", "--sdm", "sdm_2004_06_02_12h00.root", "--rate", "1000000"},
                       prefix.Path())
                .status,
            2);

  EXPECT_NE(RunZadavud({"fd-list"}, prefix.Path()).status, 0);
  const Result help = RunZadavud({"fd-list", "--help"}, prefix.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "--tolerance"));
}

} // namespace
