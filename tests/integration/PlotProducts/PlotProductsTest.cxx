// A step's plot is one of its products: a plot that cannot be written fails the
// step, and none of the step's products is published.
#include "ZaDavudTest/TestHelpers.h"

#include "ProductIO/StepSummary.h"
#include "Storage/StorageLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ZaDavudTest::ReadStepSummaryFile;
using ZaDavudTest::RunZadavud;

// What the steps before have made: the merged SD file, the combined events.
struct Made {
  // Absolute path of the merged file, empty until the loop meets a product with the role "merged
  // SD". Steps placed before that point are handed the empty value and ignore it.
  std::string sdm;
};

// One step to run. The arguments come from a function because part of them, the merged file's
// path, is known only after an earlier step has published. The name labels failures and also forms
// the summary file names, so it has to be unique and usable in a file name.
struct PlotStep {
  const char* name;
  std::function<std::vector<std::string>(const std::string& prefix, const Made& made)> arguments;
};

// The order is part of the test: extra, md-merge and hybrid need the path that sd-merge publishes,
// and rd-merge reads the file that hybrid writes. A new step belongs after the ones whose products
// it takes.
const std::vector<PlotStep>& PlotSteps() {
  static const std::vector<PlotStep> steps = {
      {"tank-life",
       [](const std::string&, const Made&) {
         return std::vector<std::string>{"tank-life", "--date", "2004-06-02"};
       }},
      {"quality",
       [](const std::string&, const Made&) {
         return std::vector<std::string>{"quality", "--date", "2004-06-02"};
       }},
      {"sd-merge",
       [](const std::string& prefix, const Made&) {
         return std::vector<std::string>{
             "sd-merge", "--date", "2004-06-02",
             ZaDavud::StorageLayout(prefix).SdRawFile({2004, 6, 2}, 'A')};
       }},
      {"extra",
       [](const std::string& prefix, const Made& made) {
         return std::vector<std::string>{"extra", "--sdm", made.sdm, "--out",
                                         prefix + "/sdx_2004_06_02_12h00.root"};
       }},
      {"md-merge",
       [](const std::string& prefix, const Made& made) {
         return std::vector<std::string>{
             "md-merge", "--date", "2004-06-02",
             "--sdm",    made.sdm, ZaDavud::StorageLayout(prefix).MdRawFile({2004, 6, 2}, '1')};
       }},
      {"hybrid",
       [](const std::string& prefix, const Made& made) {
         // The output name given here has to stay the same as the --combined argument of rd-merge
         // below.
         return std::vector<std::string>{"hybrid", "--sdm", made.sdm, "--out",
                                         prefix + "/hybrid_2004_06_02.root"};
       }},
      {"rd-merge",
       [](const std::string& prefix, const Made&) {
         return std::vector<std::string>{"rd-merge",
                                         "--date",
                                         "2004-06-02",
                                         "--radio",
                                         prefix +
                                             "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root",
                                         "--combined",
                                         prefix + "/hybrid_2004_06_02.root"};
       }},
      {"fd-list",
       [](const std::string&, const Made&) {
         // A bare file name instead of the absolute path in made.sdm, so this step depends on the
         // working directory set in the run options.
         return std::vector<std::string>{"fd-list", "--sdm", "sdm_2004_06_02_12h00.root"};
       }},
  };
  return steps;
}

// Takes the list by value, so the caller's arguments stay as they were and serve both the failing
// and the succeeding run.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Each step of a simulated day, in the order the day runs them, first with a plot
// in a folder that cannot be made (a regular file stands where it would be), then
// without: the first run fails and leaves none of the products the second one
// publishes.
TEST(PlotProducts, APlotThatCannotBeWrittenPublishesNothing) {
  // Two separate trees: the blocker and the JSON summaries go to scratch, outside the folders that
  // are searched for left-over files.
  ZaDavudTest::ScratchDirectory prefix;
  ZaDavudTest::ScratchDirectory scratch;
  ASSERT_EQ(RunZadavud({"simulate", "--date", "2004-06-02", "--out", prefix.Path()}, prefix.Path())
                .status,
            0);
  const std::string blocker = scratch.Path() + "/not-a-folder";
  // The temporary stream is closed at the end of this statement, so the blocker is on disk before
  // the first step runs.
  std::ofstream(blocker) << "a file, not a folder\n";
  const std::string plot = blocker + "/plot.png";
  const std::string work = scratch.Path() + "/work";
  fs::create_directories(work);
  ZaDavudTest::RunOptions options;
  options.prefix = prefix.Path();
  options.workingDirectory = work;

  Made made;
  // The steps share one storage tree and one working directory, so products of earlier steps stay
  // in place and become the input of later ones.
  for (const PlotStep& step : PlotSteps()) {
    SCOPED_TRACE(step.name);
    const std::vector<std::string> arguments = step.arguments(prefix.Path(), made);
    const std::string failedJson = scratch.Path() + "/" + step.name + "-failed.json";
    const ZaDavudTest::ProgramResult failed =
        RunZadavud(With(arguments, {"--plot", plot, "--summary", failedJson}), options);
    EXPECT_EQ(failed.status, 1) << failed.err;
    // A failed step still has to write its summary, otherwise there would be nothing to read here.
    const ProductIO::StepSummary refused = ReadStepSummaryFile(failedJson);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.products.empty());
    EXPECT_TRUE(ZaDavudTest::PartialFiles(prefix.Path()).empty());
    EXPECT_TRUE(ZaDavudTest::PartialFiles(work).empty());
    // The list has to be taken between the two runs, since the second run creates the very files
    // that must be absent now. It also holds files of earlier steps, which is why only this step's
    // own products are looked up in it.
    std::vector<std::string> leftBehind;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix.Path())) {
      if (entry.is_regular_file()) {
        leftBehind.push_back(entry.path().string());
      }
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(work)) {
      if (entry.is_regular_file()) {
        leftBehind.push_back(fs::absolute(entry.path()).string());
      }
    }

    const std::string json = scratch.Path() + "/" + step.name + ".json";
    const ZaDavudTest::ProgramResult published =
        RunZadavud(With(arguments, {"--summary", json}), options);
    // Stops the whole test, because the steps that follow need these products as input.
    ASSERT_EQ(published.status, 0) << published.err;
    const ProductIO::StepSummary summary = ReadStepSummaryFile(json);
    for (const ProductIO::StepProduct& product : summary.products) {
      // A relative product path is placed under the working directory, while an absolute one
      // replaces it, as the path operator / does. Both then compare as text with the collected
      // names.
      const std::string path = fs::absolute(fs::path(work) / product.path).string();
      EXPECT_EQ(std::count(leftBehind.begin(), leftBehind.end(), path), 0)
          << product.role << " " << path << " was there after the failed run";
      if (product.role == "merged SD") {
        made.sdm = path;
      }
    }
  }
  // Fails if no summary carried the role "merged SD", in which case the later steps would have
  // been given an empty --sdm.
  EXPECT_FALSE(made.sdm.empty());
}

} // namespace
