// `zadavud hybrid` end to end: a simulated day written to files, merged by
// `zadavud sd-merge`, then matched with the day's eye-event files into a
// combined event file that is read back; refusals and exit statuses.
#include "ZaDavudTest/TestHelpers.h"

#include "EyeEvent/ObrixFile.h"
#include "ProductIO/StepSummary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavudTest::Contains;

using ZaDavudTest::RunZadavud;

long Count(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  return std::distance(std::sregex_iterator(text.begin(), text.end(), expression),
                       std::sregex_iterator());
}

long SummaryNumber(const std::string& text, const std::string& before) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(before + "([0-9]+)"))) {
    return -1;
  }
  return std::stol(match[1]);
}

TEST(HybridTool, SimulatedDayToCombinedEventFile) {
  ZaDavudTest::ScratchDirectory dir;
  ASSERT_EQ(
      RunZadavud({"simulate", "--date", "2004-06-02", "--out", dir.Path()}, dir.Path()).status, 0);
  const fs::path saved = fs::current_path();
  fs::current_path(dir.Path());
  const Result merge = RunZadavud(
      {"sd-merge", "--date", "2004-06-02", dir.Path() + "/Raid/data/Sd/Raw/2004/06/sd_raw_*.root"},
      dir.Path());
  fs::current_path(saved);
  ASSERT_EQ(merge.status, 0) << merge.err;
  const std::string sdm = dir.Path() + "/backup/testprod/Prod/2004/06/sdm_2004_06_02_12h00.root";
  ASSERT_TRUE(fs::is_regular_file(sdm));

  const std::string out = dir.Path() + "/hybrid.root";
  const std::string png = dir.Path() + "/hybrid.png";
  const std::string json = dir.Path() + "/hybrid.json";
  const Result hybrid = RunZadavud(
      {"hybrid", "--sdm", sdm, "--out", out, "--plot", png, "--summary", json}, dir.Path());
  ASSERT_EQ(hybrid.status, 0) << hybrid.out << hybrid.err;
  EXPECT_TRUE(Contains(hybrid.out, "hybrids with 2 eyes: ")) << hybrid.out;
  EXPECT_FALSE(Contains(hybrid.out, "problem"));
  EXPECT_GT(fs::file_size(png), 1000u);

  // The summary counts agree with the report lines and with the file.
  EXPECT_EQ(Count(hybrid.out, "\nUn matched Fd Trigger \\(type = "),
            SummaryNumber(hybrid.out, "unmatched FD triggers "));
  ObrixFile file(out.c_str());
  ASSERT_TRUE(file.IsOpen());
  ObrixEvent event;
  long events = 0;
  long withSd = 0;
  long withEyes = 0;
  while (file.ReadNext(event) == 0) {
    ++events;
    withSd += event.HasSd();
    withEyes += event.GetNEyes() > 0;
  }
  EXPECT_TRUE(
      Contains(hybrid.out, "  " + std::to_string(events) + " combined events written to " + out));
  EXPECT_EQ(events - withSd, SummaryNumber(hybrid.out, "FD only "));
  EXPECT_EQ(events - withEyes, SummaryNumber(hybrid.out, "SD only "));

  // The step summary holds the same counts and names both products.
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.step, "hybrid");
  EXPECT_EQ(summary.date, "2004-06-02");
  EXPECT_EQ(summary.Count("events written"), events);
  EXPECT_EQ(summary.Count("FD only"), events - withSd);
  EXPECT_EQ(summary.Count("SD only"), events - withEyes);
  EXPECT_EQ(summary.Count("unmatched FD triggers"),
            SummaryNumber(hybrid.out, "unmatched FD triggers "));
  EXPECT_EQ(summary.products,
            (std::vector<ProductIO::StepProduct>{{"combined events", out}, {"plot", png}}));

  // The laser tag is configured by options (defaults: the chain's laser, which the
  // simulated day fires): the day's laser shots are tagged, and none with another
  // offset.
  const std::string tagged = "combined events with an eye event on the laser firing time: ";
  EXPECT_GT(SummaryNumber(hybrid.out, tagged), 0) << hybrid.out;
  const Result offLaser =
      RunZadavud({"hybrid", "--sdm", sdm, "--out", dir.Path() + "/off.root", "--offset", "600000"},
                 dir.Path());
  ASSERT_EQ(offLaser.status, 0) << offLaser.err;
  EXPECT_EQ(SummaryNumber(offLaser.out, tagged), 0) << offLaser.out;
}

TEST(HybridTool, RefusalsAndHelp) {
  ZaDavudTest::ScratchDirectory prefix;
  const Result noDate =
      RunZadavud({"hybrid", "--sdm", prefix.Path() + "/merged.root"}, prefix.Path());
  EXPECT_NE(noDate.status, 0);
  EXPECT_TRUE(Contains(noDate.err, "no sdm_ date")) << noDate.err;

  // A failed step leaves its summary too: the status, the reason naming the file,
  // no product; an output that is an input gives exit status 2 there as well.
  const std::string json = prefix.Path() + "/hybrid.json";
  const std::string sdm = prefix.Path() + "/sdm_2004_06_02_12h00.root";
  const Result missing = RunZadavud({"hybrid", "--sdm", sdm, "--summary", json}, prefix.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "sdm_2004_06_02_12h00.root")) << missing.err;
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  EXPECT_TRUE(Contains(summary.error, sdm)) << summary.error;
  EXPECT_TRUE(summary.products.empty());
  ZaDavudTest::WriteTextFile(sdm, "not a merged SD file\n");
  // A refused command line writes nothing, its summary included.
  fs::remove(json);
  const Result outIsInput =
      RunZadavud({"hybrid", "--sdm", sdm, "--out", sdm, "--summary", json}, prefix.Path());
  EXPECT_EQ(outIsInput.status, 2);
  EXPECT_TRUE(Contains(outIsInput.err, "is the input")) << outIsInput.err;
  EXPECT_FALSE(fs::exists(json));

  EXPECT_NE(RunZadavud({"hybrid"}, prefix.Path()).status, 0);
  const Result help = RunZadavud({"hybrid", "--help"}, prefix.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "--laser"));
}

} // namespace
