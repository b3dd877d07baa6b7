// The products of one simulated day, made by `zadavud simulate` and `zadavud day`, compared
// entry by entry and byte for byte with simulated_day.digest, the digest that an earlier
// version of the chain made of the same day.  A refactoring keeps them equal; a change
// of a product's content, name or place shows here with the file, tree, branch and entry
// range (or line range) it touches.
//
// With ZADAVUD_UPDATE_SIMULATED_DAY=1 the test writes the reference anew instead of
// comparing (update_reference.sh does that): only for an intended change of the products.
#include "ProductDigest.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kDate = "2004-06-02";
const char* const kSeed = "20040602";

// Files of a run that are not products: left out of the digest.
const std::vector<std::string> kNotProducts = {
    "*.log",  // the steps' logs (timings, progress, the scratch paths)
    "*.json", // the day's and the steps' summaries (timings, absolute paths)
    "*.lock", // the day directory's run lock (a process id)
};

// `made`: the commit the products were made with (when known).
std::string Header(const std::string& made) {
  std::string header =
      "# The products of the simulated day " + std::string(kDate) + " (seed " + kSeed +
      "): `zadavud simulate --date " + kDate + " --seed " + kSeed +
      " --out PREFIX`, then `zadavud day --date " + kDate +
      "` with ZADAVUD_STORAGE_PREFIX=PREFIX, digested\n"
      "# by product_digest (ProductDigest.h: \"relative/path kind value\"; PREFIX written as " +
      ZaDavudTest::kPrefixToken +
      ").\n"
      "# Made by tests/integration/SimulatedDay/update_reference.sh" +
      (made.empty() ? std::string() : " from commit " + made) +
      "; compared by test_simulated_day.\n"
      "# Left out as not products:";
  for (const std::string& pattern : kNotProducts) {
    header += " " + pattern;
  }
  return header + "\n";
}

TEST(SimulatedDay, ProductsEqualThoseOfTheReference) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  const auto simulated = ZaDavudTest::RunZadavud(
      {"simulate", "--date", kDate, "--seed", kSeed, "--out", prefix.Path()}, prefix.Path());
  ASSERT_EQ(simulated.status, 0) << simulated.out << simulated.err;
  const auto day = ZaDavudTest::RunZadavud({"day", "--date", kDate}, prefix.Path());
  ASSERT_EQ(day.status, 0) << day.out << day.err;

  std::vector<std::string> digest{PRODUCT_DIGEST, "--prefix", prefix.Path()};
  for (const std::string& pattern : kNotProducts) {
    digest.insert(digest.end(), {"--exclude", pattern});
  }
  const char* update = std::getenv("ZADAVUD_UPDATE_SIMULATED_DAY");
  if (update != nullptr && std::string(update) == "1") {
    digest.push_back(prefix.Path());
    const auto made = ZaDavudTest::RunProgram(digest);
    ASSERT_EQ(made.status, 0) << made.err;
    std::ofstream out(SIMULATED_DAY_REFERENCE, std::ios::trunc);
    const char* commit = std::getenv("ZADAVUD_REFERENCE_COMMIT");
    out << Header(commit != nullptr ? commit : "") << made.out;
    out.close();
    ASSERT_TRUE(out) << "cannot write " << SIMULATED_DAY_REFERENCE;
    GTEST_SKIP() << "reference written: " << SIMULATED_DAY_REFERENCE;
  }
  digest.insert(digest.end(), {"--compare", SIMULATED_DAY_REFERENCE, prefix.Path()});
  const auto compared = ZaDavudTest::RunProgram(digest);
  EXPECT_EQ(compared.status, 0) << "the products of the simulated day differ from "
                                << SIMULATED_DAY_REFERENCE
                                << " (an intended change: update_reference.sh):\n"
                                << compared.out << compared.err;
  if (compared.status != 0) {
    return;
  }

  // A product changed by one byte is seen, and only that product is named: here the
  // first text product of the reference, changed in this run's output.
  std::vector<ZaDavudTest::DigestLine> reference;
  std::string error;
  ASSERT_TRUE(ZaDavudTest::ParseDigest(ZaDavudTest::ReadTextFile(SIMULATED_DAY_REFERENCE),
                                       reference, error))
      << error;
  const auto text = std::find_if(reference.begin(), reference.end(),
                                 [](const ZaDavudTest::DigestLine& l) { return l.kind == "text"; });
  ASSERT_NE(text, reference.end());
  const std::string path = prefix.Path() + "/" + text->path;
  std::string content = ZaDavudTest::ReadTextFile(path);
  ASSERT_FALSE(content.empty()) << path;
  content[0] = content[0] == '0' ? '1' : '0';
  ZaDavudTest::WriteTextFile(path, content);
  const auto changed = ZaDavudTest::RunProgram(digest);
  EXPECT_EQ(changed.status, 1) << changed.err;
  EXPECT_TRUE(ZaDavudTest::Contains(changed.out, text->path + ": text differs")) << changed.out;
  std::istringstream lines(changed.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind(text->path + ": ", 0), 0u) << line;
  }
}

} // namespace
