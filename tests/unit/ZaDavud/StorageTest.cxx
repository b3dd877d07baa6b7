// Storage paths under the storage prefix.
#include "ZaDavud/StoragePath.h"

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
  // Arguments are pasted in unchanged: the slash that ends "data/Prod/" and the one after the
  // first %s both stay, which gives the double slash in the result.
  EXPECT_EQ(ZaDavud::StoragePath("/Raid/%s/%s/Log/%.4d", "data/Prod/", "v2r0", 2004),
            "/Raid/data/Prod//v2r0/Log/2004");
  ::setenv("ZADAVUD_STORAGE_PREFIX", "", 1);
  EXPECT_EQ(ZaDavud::StoragePath("/sps/zelmar/%s", "x"), "/sps/zelmar/x");
}

TEST(StoragePath, PrefixGoesOnceBeforeAbsolutePathsOnly) {
  ZaDavudTest::ScopedStoragePrefix scope;
  const std::string prefix = scope.Path();
  EXPECT_EQ(ZaDavud::StoragePath("/Raid/monit/%d", 7), prefix + "/Raid/monit/7");
  // Whether a path is absolute is judged after the template is filled. "%s/Prod" does not begin
  // with a slash, but "/sps/zelmar/Prod" does, so it gets the prefix.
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
  // The root comes back without the prefix although one is set. StoragePath adds it when the full
  // path is built; adding it here too would put it there twice.
  EXPECT_EQ(ZaDavud::ObrixFileRoot(), "/data/fd");
  EXPECT_EQ(ZaDavud::StoragePath("%s/raw", ZaDavud::ObrixFileRoot().c_str()),
            scope.Path() + "/data/fd/raw");
}

} // namespace
