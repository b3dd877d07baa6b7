// `zadavud tank-life` as a step: the summary it leaves as JSON, and what happens
// when things go wrong: killed at each point of publishing its products, and on a
// full disk.  Both products (and the mirror copies) appear at their final names
// complete or not at all, an existing product stays as it was, and a rerun
// completes without leaving temporaries.
#include "DateUtils/DateUtils.h"
#include "ProductIO/StepSummary.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using ZaDavud::TankLifeVariant;
using ZaDavudTest::Contains;

namespace {

constexpr int kYear = 2004, kMonth = 6, kDay = 2;

ZaDavudTest::ProgramResult RunTool(const std::string& prefix, bool mirror,
                                   const std::vector<std::string>& environment = {},
                                   const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments{"tank-life", "--date", "2004-06-02"};
  if (mirror) {
    arguments.push_back("--mirror");
  }
  arguments.insert(arguments.end(), more.begin(), more.end());
  return ZaDavudTest::RunZadavud(arguments, prefix, environment);
}

// Storage paths below a prefix (the library's paths use the prefix of the test
// process, so they are formed here from the unprefixed ones).
struct DayPaths {
  explicit DayPaths(const std::string& prefix) {
    ZaDavudTest::ScopedStoragePrefix unused; // any prefix: its length is cut off below
    const size_t cut = unused.Path().size();
    for (auto variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
      products.push_back(prefix + ZaDavud::StorageLayout::FromEnvironment()
                                      .TankLifeFile({kYear, kMonth, kDay}, {false, false}, variant)
                                      .substr(cut));
      mirrors.push_back(prefix + ZaDavud::StorageLayout::FromEnvironment()
                                     .TankLifeMirrorFile({kYear, kMonth, kDay}, variant)
                                     .substr(cut));
    }
    t2 = prefix +
         ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false).substr(cut);
  }
  std::vector<std::string> products, mirrors;
  std::string t2;
};

void WriteT2Day(const DayPaths& paths) {
  const unsigned int noon = date2gps(kYear, kMonth, kDay, 12, 0, 0);
  ZaDavudTest::WriteTextFile(paths.t2, "+ " + std::to_string(noon + 10) + " 5 6\n- " +
                                           std::to_string(noon + 900) +
                                           " 5 1 0.5 0.5 6 1 0.5 0.5\n");
}

// A complete tank-life product: 2000 records, station 5 alive.
bool CompleteProduct(const std::string& path) {
  std::vector<T2Tank> records;
  ZaDavudTest::CapturedOutput quiet;
  return ZaDavud::ReadTankLifeFile(path, records) && records.size() == 2000 &&
         records[5].fSize == 1;
}

using ZaDavudTest::NormalPath;
using ZaDavudTest::ReadStepSummaryFile;

// The summary JSON of a built day, of a kept day with its mirror copies, and of
// a failed day (written too, without products).
TEST(TankLifeStep, LeavesItsSummaryAsJson) {
  ZaDavudTest::ScratchDirectory dir;
  const DayPaths paths(dir.Path());
  WriteT2Day(paths);
  const std::string json = dir.Path() + "/tank-life.json";
  const std::string plot = dir.Path() + "/alive.png";
  const auto built = RunTool(dir.Path(), false, {}, {"--summary", json, "--plot", plot});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_TRUE(Contains(built.out, "2000 records, 2 stations alive, mean alive time 0.25 h"))
      << built.out;
  ProductIO::StepSummary summary = ReadStepSummaryFile(json);
  EXPECT_EQ(summary.step, "tank-life");
  EXPECT_EQ(summary.date, "2004-06-02");
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.error, "");
  EXPECT_EQ(summary.Count("stations alive"), 2);
  EXPECT_EQ(summary.Count("stations alive 120"), 2);
  const std::vector<ProductIO::StepProduct> products{
      {"tank life", NormalPath(paths.products[0])},
      {"tank life 120", NormalPath(paths.products[1])},
      {"plot", plot}};
  EXPECT_EQ(summary.products, products);
  for (const auto& product : summary.products) {
    EXPECT_TRUE(fs::is_regular_file(product.path)) << product.path;
  }

  // Kept: the same counts from the products read back, and the mirror copies.
  fs::create_directories(fs::path(paths.mirrors[0]).parent_path());
  const auto kept = RunTool(dir.Path(), true, {}, {"--summary", json});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  summary = ReadStepSummaryFile(json);
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.Count("stations alive"), 2);
  const std::vector<ProductIO::StepProduct> mirrored{
      {"tank life", NormalPath(paths.products[0])},
      {"tank life 120", NormalPath(paths.products[1])},
      {"tank life mirror", NormalPath(paths.mirrors[0])},
      {"tank life 120 mirror", NormalPath(paths.mirrors[1])}};
  EXPECT_EQ(summary.products, mirrored);

  // Failed: a malformed T2 line of another day.
  ZaDavudTest::ScratchDirectory other;
  const DayPaths otherPaths(other.Path());
  ZaDavudTest::WriteTextFile(otherPaths.t2, "+ 770212900 5\n* 770213000 5\n");
  const auto failed = RunTool(other.Path(), false, {}, {"--summary", json});
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  summary = ReadStepSummaryFile(json);
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  EXPECT_TRUE(Contains(summary.error, "does not start with either") &&
              Contains(summary.error, otherPaths.t2))
      << summary.error;
  EXPECT_EQ(summary.Count("stations alive"), 0);
  EXPECT_TRUE(summary.products.empty());
}

// --truth is gone from the production tool (scoring is `zadavud score`).
TEST(TankLifeStep, TakesNoTruthOption) {
  ZaDavudTest::ScratchDirectory dir;
  const auto refused = RunTool(dir.Path(), false, {}, {"--truth", dir.Path()});
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(Contains(refused.out + refused.err, "--truth")) << refused.out << refused.err;
  EXPECT_FALSE(fs::exists(DayPaths(dir.Path()).products[0]));
}

TEST(TankLifeStep, KilledAtEveryPointLeavesCompleteProductsOrNone) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the kill points are built only with ZADAVUD_TEST_SEAMS";
  }
  struct Case {
    const char* point;
    int product;      // 0 TankLife_, 1 TankLife120_
    bool plainExists; // TankLife_ built before, mirrored with --mirror
  };
  std::vector<Case> cases;
  for (bool exists : {false, true}) {
    for (const char* point : {"opened", "written", "published"}) {
      for (int product : {0, 1}) {
        cases.push_back({point, product, exists});
      }
    }
  }
  for (const Case& c : cases) {
    ZaDavudTest::ScratchDirectory dir;
    const DayPaths paths(dir.Path());
    const std::string name = fs::path(paths.products[c.product]).filename().string();
    SCOPED_TRACE(std::string(c.point) + ":" + name + (c.plainExists ? " (TankLife_ there)" : ""));
    WriteT2Day(paths);
    std::string oldPlain;
    if (c.plainExists) {
      ASSERT_EQ(RunTool(dir.Path(), false).status, 0);
      fs::remove(paths.products[1]);
      oldPlain = ZaDavudTest::ReadTextFile(paths.products[0]);
      ZaDavudTest::WriteTextFile(paths.mirrors[0], "an older mirror copy");
    }

    const auto killed = RunTool(dir.Path(), c.plainExists,
                                {"ZADAVUD_TEST_KILL_AT=" + std::string(c.point) + ":" + name});
    EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
    for (const std::string& product : paths.products) {
      EXPECT_TRUE(!fs::exists(product) || CompleteProduct(product)) << product;
    }
    if (c.plainExists) {
      EXPECT_EQ(ZaDavudTest::ReadTextFile(paths.products[0]), oldPlain);
      const std::string mirror = ZaDavudTest::ReadTextFile(paths.mirrors[0]);
      EXPECT_TRUE(mirror == "an older mirror copy" || mirror == oldPlain);
    }

    const auto rerun = RunTool(dir.Path(), c.plainExists);
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    for (const std::string& product : paths.products) {
      EXPECT_TRUE(CompleteProduct(product)) << product;
    }
    if (c.plainExists) {
      EXPECT_EQ(ZaDavudTest::ReadTextFile(paths.products[0]), oldPlain);
      EXPECT_EQ(ZaDavudTest::ReadTextFile(paths.mirrors[0]), oldPlain);
    }
    EXPECT_EQ(ZaDavudTest::PartialFiles(dir.Path()), std::vector<std::string>{});
  }
}

TEST(TankLifeStep, FullDiskFailsWithNothingPublished) {
  // The size of the first product, to leave room for it but not for the second.
  long productSize = 0;
  {
    ZaDavudTest::ScratchDirectory dir;
    const DayPaths paths(dir.Path());
    WriteT2Day(paths);
    ASSERT_EQ(RunTool(dir.Path(), false).status, 0);
    productSize = static_cast<long>(fs::file_size(paths.products[0]));
  }
  for (long room : {0L, productSize + 4096}) {
    SCOPED_TRACE("room " + std::to_string(room));
    ZaDavudTest::SmallFilesystem small(2L << 20);
    if (!small.Mounted()) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    const DayPaths paths(small.Path());
    WriteT2Day(paths);
    for (const std::string& product : paths.products) {
      fs::create_directories(fs::path(product).parent_path());
    }
    small.FillLeaving(room);
    const auto full = RunTool(small.Path(), false);
    EXPECT_EQ(full.status, 1) << full.out << full.err;
    EXPECT_TRUE(Contains(full.err, paths.products[0]) || Contains(full.err, paths.products[1]))
        << full.err;
    for (const std::string& product : paths.products) {
      EXPECT_FALSE(fs::exists(product)) << product;
    }
    EXPECT_FALSE(Contains(full.out, "file written"));
    EXPECT_EQ(ZaDavudTest::PartialFiles(small.Path()), std::vector<std::string>{});
  }
}

// Inputs the step cannot take: exit 1, a message naming the T2 file, nothing
// published (the malformed line with its documented messages).
TEST(TankLifeStep, UnusableT2InputsFailTheStep) {
  struct Case {
    const char* name;
    bool nextDay;
    bool directory; // else a malformed line
    const char* message;
  };
  const Case cases[] = {
      {"directory for the day's file", false, true, "cannot read the T2 file "},
      {"directory for the next day's file", true, true, "cannot read the T2 file "},
      {"malformed line", false, false, "There was a problem: a line in file \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavudTest::ScratchDirectory dir;
    const DayPaths paths(dir.Path());
    WriteT2Day(paths);
    std::string t2 = paths.t2;
    if (c.nextDay) {
      t2.replace(t2.find("t2_2004_06_02"), 13, "t2_2004_06_03");
    }
    if (c.directory) {
      fs::remove(t2);
      fs::create_directories(t2);
    } else {
      ZaDavudTest::WriteTextFile(t2, "+ 770212900 5\n* 770213000 5\n");
    }
    const auto result = RunTool(dir.Path(), false);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_TRUE(Contains(c.directory ? result.err : result.out, c.message + t2))
        << result.out << result.err;
    for (const std::string& product : paths.products) {
      EXPECT_FALSE(fs::exists(product)) << product;
    }
    EXPECT_EQ(ZaDavudTest::PartialFiles(dir.Path()), std::vector<std::string>{});
  }
}

} // namespace
