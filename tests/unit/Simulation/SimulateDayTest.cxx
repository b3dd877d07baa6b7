// The simulate step: all files under the output prefix it is given, the process
// environment left alone, the truth files as the summary's products.
#include "Simulation/SimulateDay.h"

#include "Storage/StorageLayout.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace ZaDavud::Simulation;

// The slash is added before the comparison so that a sibling cannot pass: with root "/tmp/a",
// "/tmp/a/x" is accepted, while "/tmp/ab/x" and "/tmp/a" itself are not. Searching backwards from
// position 0 tries a match at the start of the path alone.
bool Below(const std::string& root, const std::string& path) {
  return path.rfind(root + "/", 0) == 0;
}

TEST(SimulateDay, WritesUnderItsPrefixAndLeavesTheEnvironmentAlone) {
  ZaDavudTest::ScopedStoragePrefix environment; // a different prefix in the environment
  ZaDavudTest::ScratchDirectory out;
  SimulateRequest request;
  request.day = {2004, 6, 2};
  request.outputPrefix = out.Path();
  std::vector<std::string> stages;
  // The callback holds a reference to `stages`, so the vector has to outlive the call that reports
  // into it.
  request.progress = [&stages](const std::string& stage) { stages.push_back(stage); };
  SimulateSummary summary;
  bool ok = false;
  {
    // The block ends the capture before the assertions, so their messages are not printed while it
    // is active; `ok` is declared outside to survive it.
    ZaDavudTest::CapturedOutput quiet;
    ok = SimulateDay(request, summary);
  }
  ASSERT_TRUE(ok) << summary.error;

  EXPECT_EQ(ZaDavud::StoragePrefix(), environment.Path());
  std::error_code ec;
  // With an error code the check does not throw: a directory that cannot be read gives false,
  // which fails the test just as a stray file does.
  EXPECT_TRUE(fs::is_empty(environment.Path(), ec)) << "a file went under the environment's prefix";

  const ZaDavud::StorageLayout layout(out.Path());
  EXPECT_EQ(summary.t2Files.at(0).path, layout.T2File(request.day, false));
  std::vector<std::string> inputs;
  for (const T2FileSummary& file : summary.t2Files) {
    inputs.push_back(file.path);
  }
  // The inputs sit in differently shaped parts of the summary, so they are flattened into one list
  // and checked by one loop. The truth files are left out here and checked against their own
  // directory below.
  inputs.insert(inputs.end(), summary.sdRaw.files.begin(), summary.sdRaw.files.end());
  inputs.insert(inputs.end(), summary.md.files.begin(), summary.md.files.end());
  inputs.insert(inputs.end(), summary.monitoringFiles.begin(), summary.monitoringFiles.end());
  inputs.insert(inputs.end(), summary.weather.paths.begin(), summary.weather.paths.end());
  inputs.insert(inputs.end(), summary.fd.filteredFiles.begin(), summary.fd.filteredFiles.end());
  for (const FdFileSummary& file : summary.fd.rawFiles) {
    inputs.push_back(file.path);
  }
  inputs.push_back(summary.radio.radioFile);
  inputs.push_back(summary.radio.combinedFile);
  inputs.push_back(summary.radio.stationFile);
  for (const std::string& path : inputs) {
    EXPECT_TRUE(Below(out.Path(), path) && fs::is_regular_file(path, ec)) << path;
  }

  EXPECT_EQ(summary.step, "simulate");
  EXPECT_EQ(summary.date, "2004-06-02");
  // The request sets no seed, so the date supplies it: 2004 * 10000 + 6 * 100 + 2 = 20040602.
  EXPECT_EQ(summary.seed, 20040602u);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.Count("T2 files"), 2);
  EXPECT_EQ(summary.Count("raw SD files"), static_cast<long long>(summary.sdRaw.files.size()));
  EXPECT_EQ(stages.size(), 7u);
  const std::string truth = ZaDavud::StorageLayout::TruthDirectory(out.Path(), request.day);
  std::vector<std::string> roles;
  for (const ProductIO::StepProduct& product : summary.products) {
    roles.push_back(product.role);
    EXPECT_TRUE(Below(truth, product.path) && fs::is_regular_file(product.path, ec))
        << product.path;
  }
  // Comparing whole vectors fixes the order of the products as well as their presence.
  EXPECT_EQ(roles,
            (std::vector<std::string>{"station truth", "shower truth", "SD raw truth", "MD truth",
                                      "SD monitoring truth", "FD truth", "radio truth"}));
}

TEST(SimulateDay, AnOutputPrefixThatCannotBeMadeFailsTheStep) {
  ZaDavudTest::ScratchDirectory scratch;
  ZaDavudTest::WriteTextFile(scratch.Path() + "/file", "x");
  SimulateRequest request;
  request.day = {2004, 6, 2};
  // The parent of the prefix is a regular file, so no directory can be made there, whatever rights
  // the user running the test has.
  request.outputPrefix = scratch.Path() + "/file/out";
  SimulateSummary summary;
  EXPECT_FALSE(SimulateDay(request, summary));
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  // Just the start of the message is fixed; the reason after the colon may vary.
  EXPECT_EQ(summary.error.rfind("cannot create " + request.outputPrefix + ": ", 0), 0u)
      << summary.error;
  EXPECT_TRUE(summary.products.empty());
}

} // namespace
