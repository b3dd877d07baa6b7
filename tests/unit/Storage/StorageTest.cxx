// The storage prefix of the layout.
#include "Storage/StorageLayout.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(StoragePrefix, WithoutPrefixPathsAreExactlyTheLayoutPaths) {
  ZaDavudTest::ScopedStoragePrefix scope;
  ::unsetenv("ZADAVUD_STORAGE_PREFIX");
  // The doubled slash must come back as it went in: without a prefix the path is not normalised.
  EXPECT_EQ(ZaDavud::ApplyStoragePrefix("/Raid/data/Prod//v2r0/Log/2004"),
            "/Raid/data/Prod//v2r0/Log/2004");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().Prefix(), "");
  ::setenv("ZADAVUD_STORAGE_PREFIX", "", 1);
  EXPECT_EQ(ZaDavud::ApplyStoragePrefix("/sps/zelmar/x"), "/sps/zelmar/x");
}

TEST(StoragePrefix, PrefixGoesOnceBeforeAbsolutePathsOnly) {
  ZaDavudTest::ScopedStoragePrefix scope;
  const std::string prefix = scope.Path();
  EXPECT_EQ(ZaDavud::ApplyStoragePrefix("/Raid/monit/7"), prefix + "/Raid/monit/7");
  EXPECT_EQ(ZaDavud::ApplyStoragePrefix("data/Prod/3"), "data/Prod/3"); // working directory
  EXPECT_EQ(ZaDavud::ApplyStoragePrefix(""), "");
  const ZaDavud::StorageLayout layout = ZaDavud::StorageLayout::FromEnvironment();
  EXPECT_EQ(layout.Prefix(), prefix);
  EXPECT_EQ(layout.Apply("/Raid/a"), prefix + "/Raid/a");
  // Unprefixed() yields a layout without the prefix, while the const `layout` keeps its own.
  EXPECT_EQ(layout.Unprefixed().Apply("/Raid/a"), "/Raid/a");
  // An explicit prefix does not read the environment.
  EXPECT_EQ(ZaDavud::StorageLayout("/elsewhere").Apply("/Raid/a"), "/elsewhere/Raid/a");
}

TEST(StoragePrefix, ObrixFileRootIsReadFromItsDollarName) {
  ZaDavudTest::ScopedStoragePrefix scope;
  // The dollar sign belongs to the variable's name, which a shell cannot assign with NAME=value,
  // so the test uses setenv. This line needs the variable to be absent from the calling
  // environment.
  EXPECT_EQ(ZaDavud::ObrixFileRoot(), "");
  ::setenv("$OBRIX_FILE_ROOT", "/data/fd", 1);
  EXPECT_EQ(ZaDavud::ObrixFileRoot(), "/data/fd");
  // Three parts are joined in order: the storage prefix, the root /data/fd set above, then the
  // layout's own /Raid/data/Fd/.
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().FdRawSourceDirectory(false),
            scope.Path() + "/data/fd/Raid/data/Fd/");
}

} // namespace
