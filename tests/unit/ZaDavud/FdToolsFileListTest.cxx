/*
 * Checks which FD files are listed for the day encoded in an SDM file name. The selector tests
 * pass hand-made dirent entries to the name filters. The others build a small tree below a storage
 * prefix with Touch, call the raw or filtered list builder, and compare the resulting paths, the
 * returned count and the captured output. The builders append to the caller's vector and return
 * its total size, so expected counts carry over between calls that share a vector. Files and root
 * settings must be in place before a builder runs.
 */
#include "ZaDavud/FdTools.h"

#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::string>;

// Only the text matters: no test creates this file, yet its day is still listed. The builders take
// 2004/05/01 from what follows "sdm_"; the 12h00 part has no counterpart in the directory names.
const char* const kSdmName = "/Raid/data/Sd/sdm_2004_05_01_12h00.root";

// ---------------------------------------------------------------- selectors

dirent EntryNamed(const char* name) {
  // Zero-initialising the entry and copying at most one byte less than the buffer keeps d_name
  // terminated, since strncpy adds no terminator when it cuts a long name.
  dirent entry{};
  std::strncpy(entry.d_name, name, sizeof(entry.d_name) - 1);
  return entry;
}

TEST(FdFileSelectors, TestSubstringsOfTheNameOnly) {
  struct Case {
    const char* name;
    bool dir, file, laser;
  };
  // The filters look for "FD", "run" and "laser" anywhere in the name, with case significant and
  // independently of each other: "FDrun_laser" passes all three, while "Run1.root" and "fd" pass
  // none. The extension plays no part, as plain "laser" shows.
  const Case cases[] = {
      {"FDa", true, false, false},
      {"xxFDyy", true, false, false},
      {"fd", false, false, false},
      {"run_laser_1.root", false, true, true},
      {"Run1.root", false, false, false},
      {"LASER.root", false, false, false},
      {"eye_run42.root", false, true, false},
      {"laser", false, false, true},
      {"FDrun_laser", true, true, true},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    // The selectors return an int in the scandir manner, so the checks below only ask whether it
    // is non-zero.
    const dirent entry = EntryNamed(c.name);
    EXPECT_EQ(_selDir(&entry) != 0, c.dir) << c.name;
    EXPECT_EQ(_selFile(&entry) != 0, c.file) << c.name;
    EXPECT_EQ(_selLaserFile(&entry) != 0, c.laser) << c.name;
  }
}

// ---------------------------------------------------------------- layouts

class FdFileListTest : public ::testing::Test {
protected:
  // Creates the file at storage path `storagePath` below the prefix.
  void Touch(const std::string& storagePath) {
    // The tests pass paths whose directories they have not made, so they depend on WriteTextFile
    // creating the missing parents.
    ZaDavudTest::WriteTextFile(fPrefix.Under(storagePath), "");
  }
  void MakeDirectory(const std::string& storagePath) {
    fs::create_directories(fPrefix.Under(storagePath));
  }
  std::string Under(const std::string& storagePath) const { return fPrefix.Under(storagePath); }

  // GoogleTest builds a new fixture object for each test, so every test gets its own prefix object
  // and sees only the files it made itself.
  ZaDavudTest::ScopedStoragePrefix fPrefix;
};

// Both roots end in a slash so that names can be appended directly: RawDay("FDa") gives
// "/Raid/data/Fd/FDa/eyepc/2004/05/01/data/". The raw layout has one such directory per source,
// the filtered layout a single one per day.
const std::string kRawRoot = "/Raid/data/Fd/";
std::string RawDay(const std::string& source) {
  return kRawRoot + source + "/eyepc/2004/05/01/data/";
}
const std::string kFilteredDay = "/Raid/data/nobackup/Fd/2004/05/01/";

TEST_F(FdFileListTest, RawLayoutListsSourcesThenFilesInByteOrder) {
  Touch(RawDay("FDb") + "run_b2.root");
  Touch(RawDay("FDb") + "run_b1.root");
  Touch(RawDay("FDa") + "run_a10.root");
  Touch(RawDay("FDa") + "run_a9.root");
  Touch(RawDay("FDa") + "Run_upper.root");
  Touch(RawDay("FDa") + "notes.txt");
  Touch(RawDay("FDa") + "laser_a1.root");
  Touch(RawDay("Sd") + "run_sd.root");                      // not an FD source
  Touch(kRawRoot + "FDa/eyepc/2004/05/02/data/run_x.root"); // another day
  Touch(kRawRoot + "FDnotes");                              // a plain file counts as a source
  MakeDirectory(kRawRoot + "FDc");                          // a source without the day

  Files files;
  ZaDavudTest::CapturedOutput output;
  const int n = FdToolsBuildFdFileList(kSdmName, files, false, false);

  // Sources come first in order, then the files within each, although FDb was created before FDa.
  // Byte order puts run_a10 ahead of run_a9 because '1' sorts before '9'. Run_upper, notes and
  // laser_a1 drop out for lack of a lower-case "run".
  const Files expected = {
      Under(RawDay("FDa") + "run_a10.root"), Under(RawDay("FDa") + "run_a9.root"),
      Under(RawDay("FDb") + "run_b1.root"), Under(RawDay("FDb") + "run_b2.root")};
  EXPECT_EQ(files, expected);
  EXPECT_EQ(n, 4);
  std::string printed;
  for (const std::string& path : expected) {
    printed += path + "\n";
  }
  // The raw builder echoes each listed path to stderr on its own line. Exact equality also proves
  // that FDnotes and FDc, which have no day directory below them, cause no message.
  EXPECT_EQ(output.Stderr(), printed);
  EXPECT_EQ(output.Stdout(), "");
}

TEST_F(FdFileListTest, DirectoriesThatCannotBeListedAreReportedNotTakenForEmpty) {
  // A link loop where the raw root's source directory should be: reported and
  // named; a missing layout is a day without files, silently.
  fs::create_directories(Under("/Raid/data/nobackup/Fd/2004/05"));
  // The link points to itself, so resolving it fails with an error other than "does not exist".
  // That is what separates this case from a day that is merely absent.
  fs::create_symlink(Under("/Raid/data/nobackup/Fd/2004/05/01"),
                     Under("/Raid/data/nobackup/Fd/2004/05/01"));
  Files files, unlisted;
  {
    // The inner block ends this capture before the next one starts, so the later check for empty
    // stderr does not see the message expected here.
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false, unlisted), 0);
    EXPECT_TRUE(
        ZaDavudTest::Contains(output.Stderr(), "cannot list the directory " + Under(kFilteredDay)))
        << output.Stderr();
  }
  EXPECT_EQ(unlisted, Files{Under(kFilteredDay)});
  // The list of failed directories has to be emptied by hand, or the path from the filtered call
  // would still be there when the raw call is checked.
  unlisted.clear();
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false, unlisted), 0);
  EXPECT_TRUE(unlisted.empty());
  EXPECT_EQ(output.Stderr(), "");
}

TEST_F(FdFileListTest, LaserFlagSelectsLaserFiles) {
  Touch(RawDay("FDa") + "run_laser_1.root");
  Touch(RawDay("FDa") + "laser_2.root");
  Touch(RawDay("FDa") + "run_3.root");
  Touch(kFilteredDay + "run_laser_1.root");
  Touch(kFilteredDay + "run_3.root");

  Files raw;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, raw, false, true), 2);
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the comma
  // inside the braces. With the laser flag "laser" alone decides, so laser_2.root is listed
  // without containing "run".
  EXPECT_EQ(raw, (Files{Under(RawDay("FDa") + "laser_2.root"),
                        Under(RawDay("FDa") + "run_laser_1.root")}));
  Files filtered;
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, filtered, false, true), 1);
  EXPECT_EQ(filtered, Files{Under(kFilteredDay + "run_laser_1.root")});
  filtered.clear();
  // Without the flag, laser files are not excluded: run_laser_1.root also contains "run" and is
  // counted beside run_3.root. The clear above is needed because the count is the size of the
  // whole list.
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, filtered, false, false), 2);
}

TEST_F(FdFileListTest, FilteredLayoutListsTheDayDirectorySilently) {
  Touch(kFilteredDay + "run_2.root");
  Touch(kFilteredDay + "run_10.root");
  Touch(kFilteredDay + "other.root");
  Touch("/Raid/data/nobackup/Fd/2004/05/02/run_1.root");

  Files files;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false), 2);
  EXPECT_EQ(files,
            (Files{Under(kFilteredDay + "run_10.root"), Under(kFilteredDay + "run_2.root")}));
  // Unlike the raw builder, the filtered one does not echo the paths it lists.
  EXPECT_EQ(output.Stderr(), "");
  EXPECT_EQ(output.Stdout(), "");
}

TEST_F(FdFileListTest, ListsAreAppendedTo) {
  Touch(RawDay("FDa") + "run_1.root");
  Touch(kFilteredDay + "run_2.root");
  Files files = {"kept"};
  ZaDavudTest::CapturedOutput output;
  // The list starts with one entry, so one match gives 2. Repeating the call gives 3, because
  // paths already present are added again.
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 2);
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 3);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false), 4);
  EXPECT_EQ(files,
            (Files{"kept", Under(RawDay("FDa") + "run_1.root"), Under(RawDay("FDa") + "run_1.root"),
                   Under(kFilteredDay + "run_2.root")}));
}

TEST_F(FdFileListTest, MissingDirectoriesGiveNothingAndSayNothing) {
  Files files = {"kept"};
  ZaDavudTest::CapturedOutput output;
  // The result 1 is the size of the untouched list, not a number of files found; a caller that
  // needs the latter must compare sizes before and after.
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 1);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false), 1);
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, true, false), 1);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, true, false), 1);
  EXPECT_EQ(output.Stderr(), "");
  EXPECT_EQ(output.Stdout(), "");
}

TEST_F(FdFileListTest, ObrixFileRootIsTheLocalRoot) {
  ::setenv("$OBRIX_FILE_ROOT", "/obrix", 1);
  // The variable's value goes in front of the whole /Raid path and is itself placed below the
  // storage prefix. The file under plain /Raid shows that the default root is replaced, not
  // searched as well.
  Touch("/obrix" + RawDay("FDa") + "run_1.root");
  Touch("/obrix" + kFilteredDay + "run_2.root");
  Touch(RawDay("FDa") + "run_elsewhere.root");

  Files files;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 1);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false), 2);
  EXPECT_EQ(files, (Files{Under("/obrix" + RawDay("FDa") + "run_1.root"),
                          Under("/obrix" + kFilteredDay + "run_2.root")}));
}

TEST_F(FdFileListTest, CentreStorageUsesTheCentreRootsAndIgnoresObrixFileRoot) {
  ::setenv("$OBRIX_FILE_ROOT", "/obrix", 1);
  // The doubled slashes belong to the expected text, since paths are compared as strings even
  // though the file system treats them as one.
  const std::string rawDay = "/sps/zelmar/Quiray/Raid//data/Fd/FDa/eyepc/2004/05/01/data/";
  const std::string filteredDay = "/sps/zelmar/Prod//nobackup/Fd/2004/05/01/";
  Touch(rawDay + "run_1.root");
  Touch(filteredDay + "run_2.root");
  Touch("/obrix" + RawDay("FDa") + "run_local.root");

  Files files;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, true, false), 1);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, true, false), 2);
  EXPECT_EQ(files, (Files{Under(rawDay + "run_1.root"), Under(filteredDay + "run_2.root")}));
}

TEST_F(FdFileListTest, DayIsReadAfterTheFirstSdmPrefix) {
  struct Case {
    const char* sdmName;
    const char* dayDirectory;
  };
  // Missing or unreadable numbers become 0, with month and day padded by zeros and the year by
  // spaces to four places: "sdm_2004_6" gives 2004/06/00. Parsing starts at the first "sdm_" in
  // the whole path, so "sdm_old" in a directory name hides the real date. A five-digit year is
  // kept whole.
  const Case cases[] = {
      {"sdm_2004_05_01_12h00.root", "2004/05/01"},
      {"/some/where/sdm_2004_12_31_12h00.root", "2004/12/31"},
      {"sdm_2004_6", "2004/06/00"},
      {"sdm_x_2004_05_01", "   0/00/00"},
      {"/data/sdm_old/sdm_2004_05_01_12h00.root", "   0/00/00"},
      {"sdm_12345_1_2", "12345/01/02"},
  };
  for (const Case& c : cases) {
    const std::string day = "/Raid/data/nobackup/Fd/" + std::string(c.dayDirectory) + "/";
    Touch(day + "run_1.root");
    Files files;
    EXPECT_EQ(FdToolsBuildFilteredFdFileList(c.sdmName, files, false, false), 1) << c.sdmName;
    EXPECT_EQ(files, Files{Under(day + "run_1.root")}) << c.sdmName;
    // Removing the file means a later case cannot be satisfied by one left over from an earlier
    // case.
    fs::remove(Under(day + "run_1.root"));
  }
}

TEST_F(FdFileListTest, NamesWithoutSdmAreRefused) {
  // These files sit where an all-zero date would lead, so a builder that went on after failing to
  // find "sdm_" would list them and the count would rise above 1.
  Touch("/Raid/data/nobackup/Fd/   0/00/00/run_1.root");
  Touch(kRawRoot + "FDa/eyepc/   0/00/00/data/run_1.root");
  const char* const names[] = {"merged_2004_05_01.root", "SDM_2004_05_01", "", nullptr};
  for (const char* name : names) {
    Files files = {"kept"};
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(FdToolsBuildFdFileList(name, files, false, false), 1);
    EXPECT_EQ(FdToolsBuildFilteredFdFileList(name, files, false, false), 1);
    EXPECT_EQ(files, Files{"kept"});
    const std::string messages = output.Stderr();
    EXPECT_NE(messages.find("FdToolsBuildFdFileList: no \"sdm_\" date"), std::string::npos);
    EXPECT_NE(messages.find("FdToolsBuildFilteredFdFileList: no \"sdm_\" date"), std::string::npos);
    // A null name cannot be passed to find. For the empty name the search succeeds at position 0
    // whatever the message says.
    if (name) {
      EXPECT_NE(messages.find(name), std::string::npos);
    }
  }
}

TEST_F(FdFileListTest, TheCharPointerFormsAreTheSame) {
  Touch(RawDay("FDa") + "run_1.root");
  Touch(kFilteredDay + "run_2.root");
  std::string name = kSdmName;
  Files files;
  ZaDavudTest::CapturedOutput output;
  // data() on a non-const string yields char*, whereas kSdmName is a const char*, so these calls
  // cover the other argument type.
  EXPECT_EQ(FdToolsBuildFdFileList(name.data(), files, false, false), 1);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(name.data(), files, false, false), 2);
}

// An absolute root of exactly `length` characters, made of short components.
std::string RootOfLength(std::size_t length) {
  std::string root;
  // A slash goes at every fiftieth position, which keeps each component at 49 characters, short
  // enough for a file name. The length must be at least 2 for the result to be absolute.
  while (root.size() < length) {
    root += root.size() % 50 == 0 ? '/' : 'r';
  }
  // A length such as 201 would end in a slash and leave an empty component before the suffix;
  // replacing it keeps the length exact.
  if (root.back() == '/') {
    root.back() = 'r';
  }
  return root;
}

TEST_F(FdFileListTest, DirectoriesLongerThanTheirLimitAreRefusedNotCut) {
  const std::string suffix = "/Raid/data/Fd/FDa/eyepc/2004/05/01/data/";
  // The suffix has 40 characters, so the roots are 215 and 216 long and the directories 255 and
  // 256. The limit counts the trailing slash but neither the storage prefix nor the file name.
  const std::string fits = RootOfLength(255 - suffix.size());
  const std::string tooLong = RootOfLength(256 - suffix.size());
  ASSERT_EQ((fits + suffix).size(), 255u);

  for (const std::string& root : {fits, tooLong}) {
    ::setenv("$OBRIX_FILE_ROOT", root.c_str(), 1);
    Touch(root + suffix + "run_1.root");
    Files files;
    ZaDavudTest::CapturedOutput output;
    const int n = FdToolsBuildFdFileList(kSdmName, files, false, false);
    if (root == fits) {
      EXPECT_EQ(n, 1);
      EXPECT_EQ(files, Files{Under(root + suffix + "run_1.root")});
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_NE(
          output.Stderr().find("FdToolsBuildFdFileList: path of 256 characters (at most 255)"),
          std::string::npos)
          << output.Stderr();
      EXPECT_NE(output.Stderr().find(root + suffix), std::string::npos);
    }
  }

  // The source directory itself over the limit.
  const std::string longRoot = RootOfLength(250);
  ::setenv("$OBRIX_FILE_ROOT", longRoot.c_str(), 1);
  // With a root of 250 characters, the raw source directory "/Raid/data/Fd/" brings the path to
  // 264 and the filtered day directory to 284, so both builders refuse before listing.
  Touch(longRoot + kFilteredDay + "run_1.root");
  Files files;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 0);
  EXPECT_EQ(FdToolsBuildFilteredFdFileList(kSdmName, files, false, false), 0);
  EXPECT_NE(output.Stderr().find("FdToolsBuildFdFileList: path of 264 characters"),
            std::string::npos)
      << output.Stderr();
  EXPECT_NE(output.Stderr().find("FdToolsBuildFilteredFdFileList: path of 284 characters"),
            std::string::npos)
      << output.Stderr();
}

TEST_F(FdFileListTest, WithoutObrixFileRootTheRawSourcesAreUnderRaid) {
  // "$OBRIX_FILE_ROOT" is unset by the fixture: the sources are /Raid/data/Fd/*.
  Touch("/Raid/data/Fd/FDa/eyepc/2004/05/01/data/run_1.root");
  Files files;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(FdToolsBuildFdFileList(kSdmName, files, false, false), 1);
  // rfind with start position 0 can only match at the beginning, which makes this a starts-with
  // test.
  EXPECT_EQ(files.front().rfind(fPrefix.Path() + "/Raid/data/Fd/FDa/", 0), 0u);
}

} // namespace
