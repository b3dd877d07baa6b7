// Storage paths, atomic product publication and the text reader.
#include "ZaDavud/ProductFile.h"
#include "ZaDavud/StoragePath.h"
#include "ZaDavud/detail/TextReader.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(StoragePath, WithoutPrefixPathsAreExactlyTheTemplates) {
  ZaDavudTest::ScopedStoragePrefix scope;
  ::unsetenv("ZADAVUD_STORAGE_PREFIX");
  EXPECT_EQ(ZaDavud::StoragePath("/Raid/%s/%s/Log/%.4d", "data/Prod/", "v2r0", 2004),
            "/Raid/data/Prod//v2r0/Log/2004");
  ::setenv("ZADAVUD_STORAGE_PREFIX", "", 1);
  EXPECT_EQ(ZaDavud::StoragePath("/sps/zelmar/%s", "x"), "/sps/zelmar/x");
}

TEST(StoragePath, PrefixGoesOnceBeforeAbsolutePathsOnly) {
  ZaDavudTest::ScopedStoragePrefix scope;
  const std::string prefix = scope.Path();
  EXPECT_EQ(ZaDavud::StoragePath("/Raid/monit/%d", 7), prefix + "/Raid/monit/7");
  EXPECT_EQ(ZaDavud::StoragePath("%s/Prod", "/sps/zelmar"), prefix + "/sps/zelmar/Prod");
  EXPECT_EQ(ZaDavud::StoragePath("data/Prod/%d", 3), "data/Prod/3"); // working directory
  EXPECT_EQ(ZaDavud::StoragePath("%s", ""), "");
  EXPECT_EQ(ZaDavud::FillTemplate("/Raid/%s", "x"), "/Raid/x"); // the unprefixed form
  const std::string once = ZaDavud::ApplyStoragePrefix("/Raid/a");
  EXPECT_EQ(once, prefix + "/Raid/a");
}

TEST(StoragePath, ObrixFileRootIsReadFromItsDollarName) {
  ZaDavudTest::ScopedStoragePrefix scope;
  EXPECT_EQ(ZaDavud::ObrixFileRoot(), "");
  ::setenv("$OBRIX_FILE_ROOT", "/data/fd", 1);
  EXPECT_EQ(ZaDavud::ObrixFileRoot(), "/data/fd");
  EXPECT_EQ(ZaDavud::StoragePath("%s/raw", ZaDavud::ObrixFileRoot().c_str()),
            scope.Path() + "/data/fd/raw");
}

TEST(ProductFile, IsInvisibleUntilCommitted) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/TankLife_2004_06_02.root";
  {
    ZaDavud::ProductFile product(target);
    EXPECT_EQ(fs::path(product.TemporaryPath()).parent_path(), fs::path(scratch.Path()));
    EXPECT_EQ(fs::path(product.TemporaryPath()).filename().string().front(), '.');
    ZaDavudTest::WriteTextFile(product.TemporaryPath(), "complete");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(product.Commit());
  }
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "complete");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(ProductFile, AbandonedProductLeavesNothingAndKeepsTheOldOne) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string target = scratch.Path() + "/product.txt";
  ZaDavudTest::WriteTextFile(target, "old");
  {
    ZaDavud::ProductFile product(target);
    ZaDavudTest::WriteTextFile(product.TemporaryPath(), "partial");
  } // destroyed without Commit: an interrupted run
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

TEST(ProductFile, FailedCommitIsReported) {
  ZaDavudTest::ScratchDirectory scratch;
  ZaDavud::ProductFile product(scratch.Path() + "/missing-dir/product.txt");
  ZaDavudTest::CapturedOutput output;
  EXPECT_FALSE(product.Commit());
  EXPECT_NE(output.Stderr().find("missing-dir/product.txt"), std::string::npos);
}

TEST(ProductFile, AtomicCopyReplacesTheTarget) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string source = scratch.Path() + "/a";
  const std::string target = scratch.Path() + "/b";
  EXPECT_FALSE(ZaDavud::CopyFileAtomically(source, target));
  ZaDavudTest::WriteTextFile(source, "new");
  ZaDavudTest::WriteTextFile(target, "old");
  EXPECT_TRUE(ZaDavud::CopyFileAtomically(source, target));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(target), "new");
  EXPECT_FALSE(ZaDavud::CopyFileAtomically(source, scratch.Path() + "/no/such/dir/c"));
  EXPECT_FALSE(ZaDavud::RegularFileExists(scratch.Path()));
}

TEST(TextReader, ReadsLinesOfAnyLengthAndEveryLineEnd) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string path = scratch.Path() + "/lines.txt";
  const std::string longLine(100000, 'x');
  ZaDavudTest::WriteTextFile(path, "first\r\n\n" + longLine + "\nlast without end");
  ZaDavud::detail::LineReader reader(path);
  ASSERT_TRUE(reader.IsOpen());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.Next(line)) {
    lines.emplace_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", longLine, "last without end"}));
  EXPECT_EQ(reader.LineNumber(), 4);
  ZaDavud::detail::LineReader missing(scratch.Path() + "/none");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_FALSE(missing.Next(line));
}

TEST(TextReader, SplitsTokensOnWhiteSpace) {
  std::string_view rest = "  + 12\t 3  \v";
  std::vector<std::string> tokens;
  for (auto token = ZaDavud::detail::NextToken(rest); !token.empty();
       token = ZaDavud::detail::NextToken(rest)) {
    tokens.emplace_back(token);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"+", "12", "3"}));
}

TEST(TextReader, NumbersAreParsedWhole) {
  struct Case {
    const char* token;
    bool isLong;
    bool isUnsigned;
    bool isDouble;
  };
  const Case cases[] = {
      {"42", true, true, true},       {"-7", true, false, true},   {"+5", true, true, true},
      {"1.5", false, false, true},    {"-1.25e3", false, false, true},
      {"12x", false, false, false},   {"", false, false, false},   {"+", false, false, false},
      {"99999999999999999999", false, false, true}, {"nan", false, false, true},
  };
  for (const Case& c : cases) {
    long asLong = 0;
    unsigned long asUnsigned = 0;
    double asDouble = 0;
    EXPECT_EQ(ZaDavud::detail::ParseLong(c.token, asLong), c.isLong) << c.token;
    EXPECT_EQ(ZaDavud::detail::ParseUnsignedLong(c.token, asUnsigned), c.isUnsigned) << c.token;
    EXPECT_EQ(ZaDavud::detail::ParseDouble(c.token, asDouble), c.isDouble) << c.token;
    EXPECT_EQ(ZaDavud::detail::IsDouble(c.token), c.isDouble) << c.token;
  }
  for (const char* real : {"1.", ".5", "-.5", "-0", "3.25"}) {
    EXPECT_TRUE(ZaDavud::detail::IsDouble(real)) << real;
  }
  for (const char* notReal : {"-", ".", "-.", "1.2.3", "1-2"}) {
    EXPECT_FALSE(ZaDavud::detail::IsDouble(notReal)) << notReal;
  }
  double value = 0;
  ASSERT_TRUE(ZaDavud::detail::ParseDouble("-1.25e3", value));
  EXPECT_EQ(value, -1250.0);
}

} // namespace
