/*
 * Runs the daily tank-life builder on small T2 texts in a temporary storage tree and checks the
 * ROOT records, the printed messages and the files left on disk. In the fixture tests, text made
 * by Plus and Minus goes through WriteT2 into the day's or the next day's file, Build runs the
 * builder while capturing its output, and Records and PeriodsOf turn the product back into offsets
 * from noon. The storage prefix has to exist before paths are asked for, and the output
 * directories before a build. Later tests call the in-memory T2 parser, the alive-seconds
 * calculation, the day step and the next-day function directly, and compare two ways of reading
 * the same text where both exist.
 */
#include "ZaDavud/CreateDailyTankLife.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavud/detail/T2Lines.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TBufferIO.h>
#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ZaDavud::ProductStatus;
using ZaDavud::TankLifeVariant;

namespace {

constexpr int kYear = 2004, kMonth = 6, kDay = 2;

// The year and month are fixed, so only day, hour, minute and second vary: Gps(3, 0) is midnight
// at the end of the production day, 43200 seconds after kNoon.
unsigned int Gps(int day, int hour, int minute = 0, int second = 0) {
  return date2gps(kYear, kMonth, day, hour, minute, second);
}
// The day's window starts here and ends 86460 seconds later, one minute past the next noon.
// Expected periods are written as offsets from this second, which keeps them short and independent
// of the absolute GPS value.
const unsigned int kNoon = Gps(kDay, 12);

// The ids are passed as raw text rather than as numbers, so a caller can put an invalid token such
// as "x" or "-1" among them.
std::string Plus(unsigned int t, const std::string& ids) {
  return "+ " + std::to_string(t) + " " + ids + "\n";
}
// A "-" line ending the given stations, with the three unused values per station.
std::string Minus(unsigned int t, const std::vector<int>& ids) {
  std::string line = "- " + std::to_string(t);
  for (int id : ids) {
    // Each station takes four tokens, its id and three values, so Minus(100, {5, 6}) gives "- 100
    // 5 12 0.5 -1.25e3 6 12 0.5 -1.25e3". A reader that miscounts the group would take a value for
    // a station id. The last value has an exponent, so this spelling of a real is covered by the
    // texts made here.
    line += " " + std::to_string(id) + " 12 0.5 -1.25e3";
  }
  return line + "\n";
}

// Offsets are signed ints, and out may be smaller than in: the plain product keeps such a reversed
// period, and the expectations have to be able to say so.
struct Period {
  int in, out; // offsets from the day's noon
  bool operator==(const Period& other) const { return in == other.in && out == other.out; }
};

// GoogleTest makes a new fixture object for each test, so the storage tree in fPrefix and the
// captured texts are not shared between tests. Tests that loop over cases declare a further prefix
// of their own and call SetUp again.
class TankLifeBuilder : public ::testing::Test {
protected:
  void SetUp() override {
    // BuildDailyTankLife does not make the output directory itself; without it the build returns
    // Failed. The mirror directory is left out on purpose of the tests, since its absence is one
    // of the cases checked.
    for (auto variant : {TankLifeVariant::Plain, TankLifeVariant::Shortened120}) {
      fs::create_directories(fs::path(OutputPath(variant)).parent_path());
    }
  }

  // The flags {true, false} have to agree with the true and false that Build passes to the
  // builder; otherwise the tests would look for the product in another tree. The layout is read
  // from the environment at each call, so the result follows the prefix in force at that moment.
  static std::string OutputPath(TankLifeVariant variant = TankLifeVariant::Plain) {
    return ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({kYear, kMonth, kDay},
                                                                  {true, false}, variant);
  }
  // Only the day varies: kDay is the file of the production date and kDay + 1 the one of the next
  // calendar day. Calling it again for the same day replaces the text, which several tests use to
  // change the input between two builds.
  static void WriteT2(int day, const std::string& text) {
    ZaDavudTest::WriteTextFile(
        ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, day}, false), text);
  }
  ProductStatus Build(TankLifeVariant variant = TankLifeVariant::Plain, bool mirror = false) {
    // The capture has to be in place before the builder runs and be read before it goes out of
    // scope. The texts are copied into the fixture, so each Build replaces those of the call
    // before; a test comparing two runs must save the first pair.
    ZaDavudTest::CapturedOutput output;
    const ProductStatus status =
        ZaDavud::BuildDailyTankLife(kYear, kMonth, kDay, true, false, mirror, variant);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return status;
  }
  static std::vector<T2Tank> Records(TankLifeVariant variant = TankLifeVariant::Plain) {
    std::vector<T2Tank> records;
    // A failed read is recorded but does not stop the test, as an ASSERT cannot be used in a
    // function that returns a value. Callers that index the result therefore check its size first
    // where a short list would matter.
    EXPECT_TRUE(ZaDavud::ReadTankLifeFile(OutputPath(variant), records));
    return records;
  }
  static std::vector<Period> PeriodsOf(const T2Tank& tank) {
    std::vector<Period> periods;
    // The count kept in the record, not the length of its lists, decides how many periods are
    // taken, so both lists must hold at least fSize entries. For a record without periods the
    // result is empty.
    for (int i = 0; i < tank.fSize; ++i) {
      periods.push_back({tank.fTimeIn[i], tank.fTimeOut[i]});
    }
    return periods;
  }

  ZaDavudTest::ScopedStoragePrefix fPrefix;
  std::string fStdout;
  std::string fStderr;
};

// The paths are compared as exact strings, doubled slashes included, because messages and tests
// quote them in this form. The two flags choose between three trees: {true, false} the production
// one, {false, false} the test one and {false, true} the one under /sps. The variant only changes
// the file name, TankLife or TankLife120.
TEST_F(TankLifeBuilder, PathsFollowTheStorageTemplates) {
  const std::string prefix = fPrefix.Path();
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({2004, 6, 2}, {true, false},
                                                                   TankLifeVariant::Plain),
            prefix + "/Raid/data/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({2004, 6, 2}, {false, false},
                                                                   TankLifeVariant::Shortened120),
            prefix + "/Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/TankLife120_2004_06_02.root");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({2004, 6, 2}, {false, true},
                                                                   TankLifeVariant::Plain),
            prefix + "/sps/zelmar/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
                {2004, 6, 2}, TankLifeVariant::Shortened120),
            prefix + "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife120_2004_06_02.root");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().T2File({2004, 6, 2}, false),
            prefix + "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat");
  EXPECT_EQ(ZaDavud::StorageLayout::FromEnvironment().T2File({2004, 6, 2}, true),
            prefix + "/sps/zelmar/Quiray/Raid//monit/Sd/2004/06/t2_2004_06_02_00h00.dat");
}

// Missing T2 files are not an error: the product is still written, with one empty record per
// station from 0 to 1999, each at the index equal to its id. Other tests rely on that when they
// use a station id as an index.
TEST_F(TankLifeBuilder, WithoutT2FilesWritesEmptyRecordsForEveryStation) {
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::string path = OutputPath();
  // The whole of standard output is compared, so wording, order and line ends are all fixed: the
  // announcement, one line for each missing T2 file with the production date first, and the
  // written line last.
  const std::string expected =
      path + " will be created\n" + "In case you wouldn't know, the file " +
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false) +
      " is missing...\n" + "In case you wouldn't know, the file " +
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay + 1}, false) +
      " is missing...\n" + "file written " + path + "\n";
  EXPECT_EQ(fStdout, expected);
  // 86460 is 86400 + 60, so the window runs one minute beyond the next noon.
  EXPECT_NE(fStderr.find("first and last GPS " + std::to_string(kNoon) + " " +
                         std::to_string(kNoon + 86460) + "\n"),
            std::string::npos);
  const std::vector<T2Tank> records = Records();
  ASSERT_EQ(records.size(), 2000u);
  for (int id = 0; id < 2000; ++id) {
    EXPECT_EQ(records[id].fId, id);
    EXPECT_EQ(records[id].fTime0, kNoon);
    EXPECT_EQ(records[id].fSize, 0);
  }
}

TEST_F(TankLifeBuilder, FileHasTheTankLifeLayout) {
  ASSERT_EQ(Build(), ProductStatus::Written);
  TFile file(OutputPath().c_str(), "READ");
  ASSERT_FALSE(file.IsZombie());
  EXPECT_STREQ(file.GetTitle(), "");
  EXPECT_EQ(file.GetCompressionLevel(), 1);
  TTree* tree = nullptr;
  // GetObject leaves a null pointer when the name is absent or has another class, which the
  // assertion turns into a clear failure instead of a crash. The tree belongs to the file and goes
  // away with it.
  file.GetObject("T2TankEvent", tree);
  ASSERT_NE(tree, nullptr);
  EXPECT_STREQ(tree->GetTitle(), "tree for T2Tank objects");
  EXPECT_EQ(tree->GetEntries(), 2000);
  ASSERT_EQ(tree->GetListOfBranches()->GetEntries(), 1);
  TBranch* branch = tree->GetBranch("T2Tank");
  ASSERT_NE(branch, nullptr);
  // Split level 0 stores each T2Tank as one whole object in a single branch, rather than one
  // branch per member. Changing it, or the names and the basket size, changes the layout of the
  // file on disk.
  EXPECT_EQ(branch->GetSplitLevel(), 0);
  EXPECT_EQ(branch->GetBasketSize(), 16000);
  EXPECT_STREQ(branch->GetClassName(), "T2Tank");
}

// The builder writes its baskets with a small object table of its own; the
// process-wide default that other writers of the process use is left as it was.
TEST_F(TankLifeBuilder, LeavesTheProcessWideBufferDefaultAsItWas) {
  const Int_t previous = TBufferIO::GetGlobalWriteParam();
  // A value chosen by the test, so that a builder which sets the process-wide default and does not
  // put it back is noticed below.
  TBufferIO::SetGlobalWriteParam(1009);
  WriteT2(kDay, Plus(kNoon + 10, "5 6") + Minus(kNoon + 100, {5, 6}));
  const ProductStatus status = Build();
  const Int_t after = TBufferIO::GetGlobalWriteParam();
  // The earlier value is put back before the first assertion, because a failed ASSERT returns at
  // once and would leave 1009 in force for the tests that follow in the same process.
  TBufferIO::SetGlobalWriteParam(previous);
  ASSERT_EQ(status, ProductStatus::Written);
  EXPECT_EQ(after, 1009);
  const std::vector<T2Tank> records = Records();
  ASSERT_EQ(records.size(), 2000u);
  EXPECT_EQ(PeriodsOf(records[5]), (std::vector<Period>{{10, 100}}));
  EXPECT_EQ(PeriodsOf(records[6]), (std::vector<Period>{{10, 100}}));
}

// One text pair with the periods expected for a single station in both products. The periods of
// the shortened product cannot be derived by the reader of a failure from the plain ones alone, as
// short periods vanish there.
struct ClippingCase {
  const char* name;
  std::string today;    // T2 file of the production date
  std::string tomorrow; // T2 file of the next calendar day
  int station;
  std::vector<Period> plain;
  std::vector<Period> shortened;
};

// The plain product cuts a period to 0..86460 and the shortened one then takes 120 seconds off its
// end, dropping it unless more than 120 remain. For the period cut at the last second,
// 86300..90000 becomes 86300..86460 and then 86300..86340. With 130 - 10 = 120 nothing is left,
// with 131 - 10 = 121 one second is. The cut comes first: 8:00 to 13:00 gives 0..3600 and 0..3480.
std::vector<ClippingCase> ClippingCases() {
  const unsigned int nextNoon = kNoon + 86400;
  // The edges are not symmetric. A period from before noon that ends exactly at noon is dropped,
  // while one that both starts and ends at noon stays as {0, 0}. A start at 86460 is kept with
  // zero length and one at 86461 is dropped. An end does not use up its start, so a second end
  // gives a second period from the same start, whereas a second start replaces the first.
  return {
      {"within the day",
       Plus(Gps(2, 13), "5") + Minus(Gps(2, 15), {5}),
       "",
       5,
       {{3600, 10800}},
       {{3600, 10680}}},
      {"started before noon",
       Plus(Gps(2, 8), "5") + Minus(Gps(2, 13), {5}),
       "",
       5,
       {{0, 3600}},
       {{0, 3480}}},
      {"ended before noon", Plus(Gps(2, 8), "5") + Minus(Gps(2, 11), {5}), "", 5, {}, {}},
      {"ends exactly at noon", Plus(Gps(2, 8), "5") + Minus(kNoon, {5}), "", 5, {}, {}},
      {"starts exactly at noon",
       Plus(kNoon, "5") + Minus(kNoon + 1000, {5}),
       "",
       5,
       {{0, 1000}},
       {{0, 880}}},
      {"starts and ends exactly at noon",
       Plus(kNoon, "5") + Minus(kNoon, {5}),
       "",
       5,
       {{0, 0}},
       {}},
      {"cut at the last second",
       "",
       Plus(nextNoon - 100, "9") + Minus(nextNoon + 3600, {9}),
       9,
       {{86300, 86460}},
       {{86300, 86340}}},
      {"starts after the last second",
       "",
       Plus(nextNoon + 61, "9") + Minus(nextNoon + 3600, {9}),
       9,
       {},
       {}},
      {"starts at the last second",
       "",
       Plus(nextNoon + 60, "9") + Minus(nextNoon + 3600, {9}),
       9,
       {{86460, 86460}},
       {}},
      {"ends at the largest GPS second",
       Plus(kNoon + 10, "7") + "- 4294967295 7 1 0.5 0.5\n",
       "",
       7,
       {{10, 86460}},
       {{10, 86340}}},
      {"exactly 120 seconds",
       Plus(kNoon + 10, "3") + Minus(kNoon + 130, {3}),
       "",
       3,
       {{10, 130}},
       {}},
      {"121 seconds",
       Plus(kNoon + 10, "3") + Minus(kNoon + 131, {3}),
       "",
       3,
       {{10, 131}},
       {{10, 11}}},
      {"end before start",
       Plus(kNoon + 500, "3") + Minus(kNoon + 400, {3}),
       "",
       3,
       {{500, 400}},
       {}},
      {"two ends for one start",
       Plus(kNoon + 100, "4") + Minus(kNoon + 400, {4}) + Minus(kNoon + 900, {4}),
       "",
       4,
       {{100, 400}, {100, 900}},
       {{100, 280}, {100, 780}}},
      {"a later start overwrites",
       Plus(kNoon + 100, "4") + Plus(kNoon + 300, "4 6") + Minus(kNoon + 900, {4, 6}),
       "",
       4,
       {{300, 900}},
       {{300, 780}}},
      {"midnight handover",
       Plus(Gps(2, 20), "8") + Minus(Gps(3, 0), {8}),
       Plus(Gps(3, 0), "8") + Minus(Gps(3, 2), {8}),
       8,
       {{28800, 43200}, {43200, 50400}},
       {{28800, 43080}, {43200, 50280}}},
      {"blank lines are ignored",
       "\n" + Plus(kNoon + 5, "2") + "   \n" + Minus(kNoon + 500, {2}),
       "",
       2,
       {{5, 500}},
       {{5, 380}}},
  };
}

TEST_F(TankLifeBuilder, PeriodsAreClippedToTheDayWindow) {
  for (const ClippingCase& c : ClippingCases()) {
    ZaDavudTest::ScopedStoragePrefix prefix; // a fresh storage tree per case
    // SetUp ran for the fixture's own prefix only; the directories have to be made again under the
    // prefix of this case, or both builds would fail.
    SetUp();
    // An empty text still makes a file, so these cases exercise an empty T2 file and not a missing
    // one.
    WriteT2(kDay, c.today);
    WriteT2(kDay + 1, c.tomorrow);
    ASSERT_EQ(Build(TankLifeVariant::Plain), ProductStatus::Written) << c.name;
    ASSERT_EQ(Build(TankLifeVariant::Shortened120), ProductStatus::Written) << c.name;
    const std::vector<T2Tank> plain = Records(TankLifeVariant::Plain);
    const std::vector<T2Tank> shortened = Records(TankLifeVariant::Shortened120);
    ASSERT_EQ(plain.size(), 2000u);
    ASSERT_EQ(shortened.size(), 2000u);
    // The expected periods are compared in order, so the record has to keep them in the order in
    // which their ends were read, today's file before tomorrow's.
    EXPECT_EQ(PeriodsOf(plain[c.station]), c.plain) << c.name;
    EXPECT_EQ(PeriodsOf(shortened[c.station]), c.shortened) << c.name;
  }
}

TEST_F(TankLifeBuilder, EndWithoutStartInTheSameFileIsReported) {
  // The start in the previous file does not carry over: the table is cleared per file.
  WriteT2(kDay, Plus(kNoon + 100, "12"));
  // Station 12 starts in the first file and ends in the second. If starts were carried over, this
  // would give the period {100, 46800}; instead the end counts as unmatched and the record stays
  // empty.
  WriteT2(kDay + 1, Minus(Gps(3, 1), {12}));
  ASSERT_EQ(Build(TankLifeVariant::Plain), ProductStatus::Written);
  // The two products word this message differently, in the blanks, in the case of "T2" and in the
  // space before the station number. Both forms are fixed here, so they cannot be merged into one
  // text without changing the tests.
  EXPECT_NE(fStdout.find("\n serious problem in t2 file12\n"), std::string::npos) << fStdout;
  EXPECT_EQ(Records()[12].fSize, 0);
  ASSERT_EQ(Build(TankLifeVariant::Shortened120), ProductStatus::Written);
  EXPECT_NE(fStdout.find("\nserious problem in T2 file 12\n"), std::string::npos) << fStdout;
}

TEST_F(TankLifeBuilder, ExistingProductIsLeftAloneAndMirrored) {
  WriteT2(kDay, Plus(kNoon + 100, "1") + Minus(kNoon + 200, {1}));
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::string product = ZaDavudTest::ReadTextFile(OutputPath());
  // The input is changed after the first build, so a product that was rebuilt would hold an end at
  // 900 instead of 200 and differ from the saved bytes.
  WriteT2(kDay, Plus(kNoon + 100, "1") + Minus(kNoon + 900, {1}));

  const std::string mirror = ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
      {kYear, kMonth, kDay}, TankLifeVariant::Plain);
  // Writing the old copy also makes the mirror directory, without which no copy would be made. The
  // old content shows that an existing mirror file is replaced.
  ZaDavudTest::WriteTextFile(mirror, "an older mirror copy");
  ASSERT_EQ(Build(TankLifeVariant::Plain, true), ProductStatus::AlreadyExists);
  EXPECT_EQ(fStdout, OutputPath() + " already exist\n");
  EXPECT_EQ(ZaDavudTest::ReadTextFile(OutputPath()), product);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(mirror), product);
}

// The exported builders pass their mirror flag on: with it an existing product is
// copied to the mirror, without it the mirror is left alone.
TEST_F(TankLifeBuilder, NamedBuildersCopyToTheMirrorOnlyWhenAsked) {
  using Builder = void (*)(int, int, int, bool, bool, bool);
  struct Case {
    const char* name;
    Builder build;
    TankLifeVariant variant;
    bool mirrorCopy;
  };
  const Case cases[] = {
      {"CreateDailyTankLife", CreateDailyTankLife, TankLifeVariant::Plain, true},
      {"CreateDailyTankLife120", CreateDailyTankLife120, TankLifeVariant::Shortened120, true},
      {"CreateDailyTankLife", CreateDailyTankLife, TankLifeVariant::Plain, false},
      {"CreateDailyTankLife120", CreateDailyTankLife120, TankLifeVariant::Shortened120, false},
  };
  WriteT2(kDay, Plus(kNoon + 100, "1") + Minus(kNoon + 500, {1}));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.mirrorCopy ? " with" : " without") + " the copy");
    // Each variant occurs twice in the list, so the product of the earlier case has to go before
    // Build can return Written again.
    fs::remove(OutputPath(c.variant));
    ASSERT_EQ(Build(c.variant), ProductStatus::Written);
    const std::string product = ZaDavudTest::ReadTextFile(OutputPath(c.variant));
    const std::string mirror = ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
        {kYear, kMonth, kDay}, c.variant);
    // The mirror is reset for every case; otherwise the copy left by a case with the flag would
    // still be there when the case without it is checked.
    ZaDavudTest::WriteTextFile(mirror, "an older mirror copy");
    {
      ZaDavudTest::CapturedOutput output;
      // The named builders return nothing, so their effect is judged by the printed line and the
      // state of the mirror. The product already exists at this point, which is the branch that
      // makes the copy.
      c.build(kYear, kMonth, kDay, true, false, c.mirrorCopy);
      EXPECT_EQ(output.Stdout(), OutputPath(c.variant) + " already exist\n");
    }
    EXPECT_EQ(ZaDavudTest::ReadTextFile(mirror), c.mirrorCopy ? product : "an older mirror copy");
  }
}

// The mirror flag is set, but the mirror directory does not exist. The build has to succeed all
// the same, without making the directory and without printing anything about a mirror.
TEST_F(TankLifeBuilder, MirrorCopyWithoutProductOrDirectoryIsSilent) {
  ASSERT_EQ(Build(TankLifeVariant::Plain, true), ProductStatus::Written);
  EXPECT_FALSE(fs::exists(ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
      {kYear, kMonth, kDay}, TankLifeVariant::Plain)));
  EXPECT_EQ(fStdout.find("mirror"), std::string::npos);
}

TEST_F(TankLifeBuilder, UnusableStationEntriesAreSkippedWithAMessage) {
  // An id outside 0..1999 is skipped alone, so in "1 2000 -1 3" stations 1 and 3 still start at
  // 10. In the line at 60, station 1 has its full group and gains the period {10, 60}, while "3
  // 12" lacks two values and adds nothing. In "4 x 5" the token that is no number ends the line,
  // so 5 never starts and its end at 80 finds no start.
  WriteT2(kDay, Plus(kNoon + 10, "1 2000 -1 3") + Minus(kNoon + 50, {1, 3, 2000}) + "- " +
                    std::to_string(kNoon + 60) + " 1 12 0.5 1.0 3 12\n" +
                    Plus(kNoon + 70, "4 x 5") + Minus(kNoon + 80, {4, 5}));
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::vector<T2Tank> records = Records();
  EXPECT_EQ(PeriodsOf(records[1]), (std::vector<Period>{{10, 50}, {10, 60}}));
  EXPECT_EQ(PeriodsOf(records[3]), (std::vector<Period>{{10, 50}}));
  EXPECT_EQ(PeriodsOf(records[4]), (std::vector<Period>{{70, 80}}));
  EXPECT_EQ(records[5].fSize, 0); // after the bad id the rest of the "+" line is skipped
  const std::string t2 =
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false);
  for (const std::string& message :
       {"station id 2000 outside 0-1999 in file " + t2,
        "station id -1 outside 0-1999 in file " + t2,
        "incomplete station group \"3\" at the end of a \"-\" line in file " + t2,
        "station id \"x\" in file " + t2 + " is not a number"}) {
    EXPECT_NE(fStderr.find(message), std::string::npos) << message << "\n" << fStderr;
  }
}

// Each round of ids takes 8890 characters (10 ids of 2, 90 of 3, 900 of 4 and 1000 of 5, blank
// included), so six rounds make a line of 53340. A reader with a fixed line buffer would cut it or
// split it into several lines. Repeating a station within the line only sets the same start again,
// so each station still ends with one period.
TEST_F(TankLifeBuilder, VeryLongLinesAreReadWhole) {
  std::string ids;
  for (int repeat = 0; repeat < 6; ++repeat) {
    for (int id = 0; id < 2000; ++id) {
      ids += std::to_string(id) + " ";
    }
  }
  ASSERT_GT(ids.size(), 40000u);
  std::vector<int> all(2000);
  for (int id = 0; id < 2000; ++id) {
    all[id] = id;
  }
  WriteT2(kDay, Plus(kNoon + 1, ids) + Minus(kNoon + 2, all));
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::vector<T2Tank> records = Records();
  // The first, a middle and the last station are enough to show that neither end of the long lines
  // was lost.
  for (int id : {0, 1000, 1999}) {
    EXPECT_EQ(PeriodsOf(records[id]), (std::vector<Period>{{1, 2}})) << id;
  }
}

TEST_F(TankLifeBuilder, UnwritableOutputIsAFailureWithoutWrittenLine) {
  // This removes the directory made by SetUp, so the output file cannot be created. The failure
  // has to name the path and must not claim that a file was written.
  fs::remove_all(fs::path(OutputPath()).parent_path());
  ASSERT_EQ(Build(), ProductStatus::Failed);
  EXPECT_EQ(fStdout.find("file written"), std::string::npos);
  EXPECT_NE(fStderr.find(OutputPath()), std::string::npos) << fStderr;
  EXPECT_FALSE(fs::exists(OutputPath()));
}

// Nothing of the day's products, their temporaries included, in the directory.
void ExpectNothingLeft(const std::string& product) {
  // Any entry in the directory counts as a failure, so this can only be used where no product of
  // the same month is expected. The failures do not stop the loop, which means that every leftover
  // is named. The directory itself has to exist, since directory_iterator throws otherwise.
  for (const auto& entry : fs::directory_iterator(fs::path(product).parent_path())) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

// The status function returns where the wrappers end the process: a failure with
// the documented messages and nothing written.
TEST_F(TankLifeBuilder, MalformedLinesFailTheRunWithTheMessages) {
  // The documented message for a line of another sign; one that names what is
  // wrong for a line whose GPS second is missing, not a number or too large.
  const std::string badSign = "does not start with either \"+\" or \"-\"";
  const std::string badSecond = "has no GPS second (0 to 4294967295) after its \"+\" or \"-\"";
  // The offending text is the token the builder prints on a line of its own: the sign when that is
  // wrong, otherwise what stands in the place of the GPS second. It is empty when the line holds
  // nothing after its sign.
  struct Case {
    std::string text;
    const char* offending;
    std::string problem;
  };
  // 4294967296 is 2 to the power 32, one more than the largest unsigned 32-bit second; the largest
  // one itself is accepted, as the clipping cases show. The first two texts begin with a valid
  // line, so the error is also met after some input has been taken in.
  const Case cases[] = {
      {Plus(kNoon + 1, "5") + "* " + std::to_string(kNoon + 2) + " 5\n", "*", badSign},
      {Plus(kNoon + 1, "5") + "- later 5 1 0.5 0.5\n", "later", badSecond},
      {"+ abc 5\n", "abc", badSecond},
      {"+\n", "", badSecond},
      {"- 4294967296 5 1 0.5 0.5\n", "4294967296", badSecond},
  };
  const std::string t2 =
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteT2(kDay, c.text);
    // The status function fills this in when given its address, which lets a caller tell bad input
    // from other failures without searching the printed text.
    ZaDavud::BuildFailure failure;
    ZaDavudTest::CapturedOutput output;
    EXPECT_EQ(ZaDavud::BuildDailyTankLife(kYear, kMonth, kDay, true, false, false,
                                          TankLifeVariant::Plain, &failure),
              ProductStatus::Failed);
    EXPECT_NE(output.Stdout().find("There was a problem: a line in file \"" + t2 + "\" " +
                                   c.problem + "\n"),
              std::string::npos)
        << output.Stdout();
    EXPECT_NE(output.Stderr().find("\n" + std::string(c.offending) + "\n"), std::string::npos)
        << output.Stderr();
    EXPECT_EQ(output.Stdout().find("file written"), std::string::npos);
    EXPECT_TRUE(failure.malformedInput);
    EXPECT_NE(failure.message.find(t2 + "\" " + c.problem), std::string::npos) << failure.message;
    // This also prepares the next case: all of them share one storage tree, and a product left
    // behind would turn the next run into AlreadyExists.
    ExpectNothingLeft(OutputPath());
  }
}

using TankLifeBuilderDeathTest = TankLifeBuilder;

// The named builders return void, so a malformed line is signalled by ending the process with
// status 1. EXPECT_EXIT runs each call in a child process, while the storage tree is shared with
// it, so the parent can check afterwards that nothing was left.
TEST_F(TankLifeBuilderDeathTest, WrappersEndTheProcessOnAMalformedLine) {
  WriteT2(kDay, Plus(kNoon + 1, "5") + "x 1\n");
  const std::string t2 =
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false);
  // EXPECT_EXIT takes this as a regular expression, hence the backslash before the plus sign,
  // which would otherwise mean repetition. The other tests search for plain text and do not escape
  // it.
  const std::string message = "There was a problem: a line in file \"" + t2 +
                              "\" does not start with either \"\\+\" or \"-\"";
  EXPECT_EXIT(
      {
        // Standard output into standard error, where the death test can see it.
        dup2(2, 1);
        CreateDailyTankLife(kYear, kMonth, kDay, true, false, false);
      },
      ::testing::ExitedWithCode(1), message);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CreateDailyTankLife120(kYear, kMonth, kDay, true, false, false);
      },
      ::testing::ExitedWithCode(1), message);
  ExpectNothingLeft(OutputPath());
}

// A T2 path that holds something other than a readable file fails the step
// (nothing written, a message naming the path); the wrappers take it as missing.
TEST_F(TankLifeBuilder, UnreadableT2InputsFailTheStep) {
  // The message is a fragment that tells the kinds of failure apart; the path is checked
  // separately for all of them. The make function puts the unreadable object at the T2 path of the
  // given day.
  struct Case {
    const char* name;
    int day;
    void (*make)(const std::string& path);
    const char* message;
  };
  const Case cases[] = {
      {"directory for the day's file", kDay,
       [](const std::string& path) { fs::create_directories(path); }, "a directory"},
      {"directory for the next day's file", kDay + 1,
       [](const std::string& path) { fs::create_directories(path); }, "a directory"},
      {"a read error", kDay,
       [](const std::string& path) {
         fs::create_directories(fs::path(path).parent_path());
         fs::create_symlink("/proc/self/mem", path); // a regular file whose read fails
       },
       "after line 0"},
      {"a link loop", kDay,
       [](const std::string& path) {
         fs::create_directories(fs::path(path).parent_path());
         fs::create_symlink(path, path);
       },
       "symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavudTest::ScopedStoragePrefix prefix;
    SetUp();
    const std::string t2 =
        ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, c.day}, false);
    // The other day of the pair gets a good file, so the failure can only come from the path under
    // test, and a product built from the good half alone would be noticed.
    WriteT2(c.day == kDay ? kDay + 1 : kDay, Plus(kNoon + 10, "5") + Minus(kNoon + 50, {5}));
    c.make(t2);
    EXPECT_EQ(Build(), ProductStatus::Failed);
    EXPECT_NE(fStderr.find("cannot read the T2 file " + t2), std::string::npos) << fStderr;
    EXPECT_NE(fStderr.find(c.message), std::string::npos) << fStderr;
    EXPECT_EQ(fStdout.find("file written"), std::string::npos);
    ExpectNothingLeft(OutputPath());

    // The wrapper goes on as with a missing file.
    {
      ZaDavudTest::CapturedOutput output;
      // The wrapper runs on the same unreadable path after the failed step. Since that step left
      // no product behind, the written line has to come from this call.
      CreateDailyTankLife(kYear, kMonth, kDay, true, false, false);
      EXPECT_NE(output.Stdout().find("file written " + OutputPath()), std::string::npos);
    }
    EXPECT_TRUE(fs::is_regular_file(OutputPath()));
  }
}

// Both products of the day are published together: a malformed line found while
// building the second leaves no first product either.
TEST_F(TankLifeBuilder, StepPublishesBothProductsOrNone) {
  WriteT2(kDay, Plus(kNoon + 10, "5") + Minus(kNoon + 500, {5}));
  // The last argument asks for the mirror copy. The lambda stores the captured texts in the
  // fixture, as Build does, so the checks below can read them after each step.
  const auto step = [this] {
    ZaDavudTest::CapturedOutput output;
    const ZaDavud::TankLifeStepResult result =
        ZaDavud::BuildDailyTankLifeProducts(kYear, kMonth, kDay, true, false, true);
    fStdout = output.Stdout();
    fStderr = output.Stderr();
    return result;
  };
  // In this first step the mirror directory does not exist yet, so only the two products are
  // written. Both come from the period 10..500, the shortened one ending at 500 - 120 = 380.
  const ZaDavud::TankLifeStepResult built = step();
  ASSERT_TRUE(built.Ok()) << fStderr;
  EXPECT_EQ(built.plain, ProductStatus::Written);
  EXPECT_EQ(built.shortened, ProductStatus::Written);
  EXPECT_EQ(PeriodsOf(Records(TankLifeVariant::Plain)[5]), (std::vector<Period>{{10, 500}}));
  EXPECT_EQ(PeriodsOf(Records(TankLifeVariant::Shortened120)[5]), (std::vector<Period>{{10, 380}}));
  // The "file written" lines come once both are in place.
  const size_t secondCreated = fStdout.find(OutputPath(TankLifeVariant::Shortened120) + " will");
  // The second product is announced before the first is reported as written, which shows that the
  // first was held back until both were ready.
  EXPECT_LT(secondCreated, fStdout.find("file written " + OutputPath()));

  // One product there: it is kept and mirrored, the other is built.
  const std::string kept = ZaDavudTest::ReadTextFile(OutputPath());
  fs::remove(OutputPath(TankLifeVariant::Shortened120));
  const std::string mirror = ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
      {kYear, kMonth, kDay}, TankLifeVariant::Plain);
  // With the directory present, the product that is already there is copied to the mirror even
  // though this step does not build it.
  fs::create_directories(fs::path(mirror).parent_path());
  const ZaDavud::TankLifeStepResult again = step();
  EXPECT_EQ(again.plain, ProductStatus::AlreadyExists);
  EXPECT_EQ(again.shortened, ProductStatus::Written);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(OutputPath()), kept);
  EXPECT_EQ(ZaDavudTest::ReadTextFile(mirror), kept);

  // The second product fails: neither it nor the mirror copy of the first appears.
  fs::remove(OutputPath(TankLifeVariant::Shortened120));
  fs::remove(mirror);
  // The bad line is in the next day's file, so the day's own file has already been read when the
  // failure is found. The existing product must keep its bytes and its mirror must not appear,
  // because the copy too waits for the whole step to succeed.
  WriteT2(kDay + 1, "? 1\n");
  const ZaDavud::TankLifeStepResult failed = step();
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.shortened, ProductStatus::Failed);
  EXPECT_TRUE(failed.failure.malformedInput);
  EXPECT_FALSE(fs::exists(OutputPath(TankLifeVariant::Shortened120)));
  EXPECT_FALSE(fs::exists(mirror));
  EXPECT_EQ(ZaDavudTest::ReadTextFile(OutputPath()), kept);

  // Fresh: the first product is built, the second fails, nothing is published.
  fs::remove(OutputPath());
  const ZaDavud::TankLifeStepResult none = step();
  // With the plain product removed as well, both have to be built, and the status of the plain one
  // is Failed although the malformed line stops the step as a whole.
  EXPECT_EQ(none.plain, ProductStatus::Failed);
  ExpectNothingLeft(OutputPath());
}

// The bytes this process has read so far (the kernel's count); -1 when unknown.
long long BytesReadByThisProcess() {
  // The file is a list of pairs such as "rchar: 1234". Extraction with >> splits at blanks, so the
  // colon stays part of the key. If the file cannot be opened the loop does not run and the result
  // is -1.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = -1;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return -1;
}

// The step reads each T2 file once for both products.
TEST_F(TankLifeBuilder, StepReadsEachT2FileOnce) {
  if (BytesReadByThisProcess() < 0) {
    GTEST_SKIP() << "no read count in /proc/self/io";
  }
  std::string today, tomorrow;
  // Every line sets twelve starts again, which makes the files large without adding periods. The
  // last start in today's text is 10 + 19999 = 20009, so the end at 30000 gives {20009, 30000}, or
  // 29880 after the 120 seconds. Tomorrow's text has no ends and adds nothing but bytes.
  for (int i = 0; i < 20000; ++i) {
    today += Plus(kNoon + 10 + i, "1 2 3 4 5 6 7 8 9 10 11 12");
    tomorrow += Plus(Gps(3, 0) + i, "1 2 3 4 5 6 7 8 9 10 11 12");
  }
  today += Minus(kNoon + 30000, {1, 2, 3});
  WriteT2(kDay, today);
  WriteT2(kDay + 1, tomorrow);
  const auto step = [] {
    ZaDavudTest::CapturedOutput quiet;
    return ZaDavud::BuildDailyTankLifeProducts(kYear, kMonth, kDay, true, false, false).Ok();
  };
  ASSERT_TRUE(step()); // the first run also reads ROOT's own set-up files
  // Both products have to go, or the measured step would find them and have no reason to read the
  // T2 files.
  fs::remove(OutputPath(TankLifeVariant::Plain));
  fs::remove(OutputPath(TankLifeVariant::Shortened120));
  const long long before = BytesReadByThisProcess();
  ASSERT_TRUE(step());
  const long long read = BytesReadByThisProcess() - before;
  const long long inputs = static_cast<long long>(today.size() + tomorrow.size());
  EXPECT_GE(read, inputs);
  // The inputs should dominate the count: one reading gives their size plus a little for other
  // files, two would give at least twice the size. The limit of one and a half times separates the
  // two and leaves room for the rest.
  EXPECT_LT(read, inputs + inputs / 2) << "the T2 files were read more than once";
  EXPECT_EQ(PeriodsOf(Records(TankLifeVariant::Plain)[2]), (std::vector<Period>{{20009, 30000}}));
  EXPECT_EQ(PeriodsOf(Records(TankLifeVariant::Shortened120)[2]),
            (std::vector<Period>{{20009, 29880}}));
}

// The step prints what the two products' single runs print, each with its own
// wording, though it reads the T2 files once; the "file written" lines come last.
TEST_F(TankLifeBuilder, StepPrintsWhatTheSingleRunsPrint) {
  struct Case {
    const char* name;
    std::string today;
    std::string tomorrow;
    bool malformed;
  };
  // The successful cases both contain an end of station 7 without a start, which the checks at the
  // end of the loop need. An empty text for tomorrow means here that no file is written, unlike in
  // the clipping cases, so the message about a missing file is compared too.
  const Case cases[] = {
      {"messages of both kinds", Plus(kNoon + 10, "5 2000 x") + Minus(kNoon + 50, {5, 7}),
       Minus(Gps(3, 1), {5}) + "- " + std::to_string(Gps(3, 2)) + " 5 1\n", false},
      {"next day's file missing", Minus(kNoon + 50, {7}) + "\n", "", false},
      {"malformed line in the next day's file", Plus(kNoon + 10, "4"),
       Minus(Gps(3, 1), {4}) + "x\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZaDavudTest::ScopedStoragePrefix prefix;
    SetUp();
    WriteT2(kDay, c.today);
    if (!c.tomorrow.empty()) {
      WriteT2(kDay + 1, c.tomorrow);
    }
    // The single runs come first and their texts are saved, because the second Build replaces
    // fStdout and fStderr.
    const ProductStatus plain = Build(TankLifeVariant::Plain);
    const std::string plainOut = fStdout, plainErr = fStderr;
    const ProductStatus shortened = Build(TankLifeVariant::Shortened120);
    const std::string shortOut = fStdout, shortErr = fStderr;
    ASSERT_EQ(plain == ProductStatus::Failed, c.malformed);
    ASSERT_EQ(shortened == ProductStatus::Failed, c.malformed);
    // The products of the single runs are removed so that the step builds both instead of
    // reporting them as existing. For malformed input there is nothing to remove, and fs::remove
    // then just returns false.
    fs::remove(OutputPath(TankLifeVariant::Plain));
    fs::remove(OutputPath(TankLifeVariant::Shortened120));

    ZaDavudTest::CapturedOutput output;
    const ZaDavud::TankLifeStepResult result =
        ZaDavud::BuildDailyTankLifeProducts(kYear, kMonth, kDay, true, false, false);
    const std::string stepOut = output.Stdout(), stepErr = output.Stderr();
    EXPECT_EQ(result.Ok(), !c.malformed);
    // A malformed line ends the step with the messages of the plain run only; they are not
    // repeated in the wording of the shortened product.
    if (c.malformed) {
      EXPECT_EQ(stepOut, plainOut);
      EXPECT_EQ(stepErr, plainErr);
      continue;
    }
    const auto withoutWritten = [](const std::string& text) {
      // The written line is the last one a single run prints, so cutting at its last occurrence
      // removes just that line. The step prints these lines together at the end, which is why they
      // are appended separately to the expected text.
      const size_t at = text.rfind("file written ");
      return at == std::string::npos ? text : text.substr(0, at);
    };
    EXPECT_EQ(stepOut, withoutWritten(plainOut) + withoutWritten(shortOut) + "file written " +
                           OutputPath(TankLifeVariant::Plain) + "\nfile written " +
                           OutputPath(TankLifeVariant::Shortened120) + "\n");
    EXPECT_EQ(stepErr, plainErr + shortErr);
    EXPECT_NE(stepOut.find("\n serious problem in t2 file7\n"), std::string::npos) << stepOut;
    EXPECT_NE(stepOut.find("\nserious problem in T2 file 7\n"), std::string::npos) << stepOut;
  }
}

// A mirror copy that would land on one of the inputs (by device and inode) is
// refused, and so is a mirror that is the product itself.
TEST_F(TankLifeBuilder, MirrorOntoAnInputIsRefused) {
  WriteT2(kDay, Plus(kNoon + 10, "5") + Minus(kNoon + 500, {5}));
  // The product is built first without a mirror, so the runs below find it in place and go
  // straight to the copy.
  ASSERT_EQ(Build(), ProductStatus::Written);
  const std::string product = ZaDavudTest::ReadTextFile(OutputPath());
  const std::string t2 =
      ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false);
  const std::string t2Text = ZaDavudTest::ReadTextFile(t2);
  const std::string mirror = ZaDavud::StorageLayout::FromEnvironment().TankLifeMirrorFile(
      {kYear, kMonth, kDay}, TankLifeVariant::Plain);
  fs::create_directories(fs::path(mirror).parent_path());
  for (const std::string& target : {t2, OutputPath()}) {
    SCOPED_TRACE(target);
    // Removing a symbolic link removes the link and not its target, so neither the T2 file nor the
    // product is touched when the next target is set up.
    fs::remove(mirror);
    // The path of the mirror differs from the target, so a comparison of names would not see that
    // they are the same file. Copying through the link would overwrite the input, or the product
    // with itself; the contents and the link are therefore checked after the refusal.
    fs::create_symlink(target, mirror);
    EXPECT_EQ(Build(TankLifeVariant::Plain, true), ProductStatus::Failed);
    EXPECT_NE(fStderr.find("the output " + mirror + " is the same file as the input " + target),
              std::string::npos)
        << fStderr;
    EXPECT_EQ(ZaDavudTest::ReadTextFile(t2), t2Text);
    EXPECT_EQ(ZaDavudTest::ReadTextFile(OutputPath()), product);
    EXPECT_TRUE(fs::is_symlink(mirror));
  }
}

// A record whose period count does not match its lists (a damaged or foreign
// file) is reported, naming the file and the station, and read as not alive.
// The fuzz seed corpus holds such a file (tank_life_inconsistent.root, written by
// fuzz/make_seeds).
TEST(TankLifeFile, InconsistentRecordsAreReportedAndNotAlive) {
  // Records 1..3 claim other period counts than their lists hold (1000000, -3, 0
  // for one period); record 0 is sound.
  const char* source = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::vector<std::string> paths{std::string(source) +
                                       "/fuzz/corpus/root_files/tank_life_inconsistent.root"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::vector<T2Tank> records;
    ZaDavudTest::CapturedOutput output;
    ASSERT_TRUE(ZaDavud::ReadTankLifeFile(path, records));
    ASSERT_EQ(records.size(), 4u);
    // The sound record is alive 50 seconds after noon, which shows that the zeros expected for the
    // other stations come from their damaged counts and not from the chosen time.
    EXPECT_EQ(records[0].IsAlive(static_cast<Int_t>(kNoon + 50)), 1);
    for (int station = 1; station < 4; ++station) {
      SCOPED_TRACE(station);
      // The records are consistent after reading although they were not in the file: the reader
      // brings them into a usable state, and keeps their station id, before it hands them out.
      EXPECT_TRUE(records[station].IsConsistent());
      EXPECT_EQ(records[station].fId, station);
      EXPECT_EQ(records[station].IsAlive(static_cast<Int_t>(kNoon + 50)), 0);
      EXPECT_NE(output.Stderr().find("the tank-life file " + path +
                                     " holds an inconsistent record for station " +
                                     std::to_string(station)),
                std::string::npos)
          << output.Stderr();
    }
    EXPECT_EQ(output.Stderr().find("station 0 "), std::string::npos);
  }
}

// The in-memory parser reads a text exactly as the builder reads the same text
// from a file.
TEST_F(TankLifeBuilder, MemoryParserReadsLikeTheFileReader) {
  // The texts cover extra carriage returns, blank lines, a last line without an end, a station
  // listed twice, a zero byte inside a line and a malformed line. The text with the zero byte is
  // built with an explicit length of 7, since a plain literal would stop at that byte.
  const std::string texts[] = {
      Plus(kNoon + 10, "1 2") + Minus(kNoon + 50, {1, 2}),
      Plus(kNoon + 10, "1") + "\r\n" + Minus(kNoon + 60, {1}) + "\r\r\n",
      Plus(kNoon + 10, "3") + "- " + std::to_string(kNoon + 70) + " 3 1 0.5 0.5", // no line end
      "\n\n" + Plus(kNoon + 10, "4") + "\n \t\n" + Minus(kNoon + 80, {4, 4}),
      Plus(kNoon + 10, "5") + std::string("- ") + std::to_string(kNoon + 90) + " 5 1 0.5 0.5\n" +
          std::string("+ 1\0 2\n", 7) + Minus(kNoon + 95, {5}),
      Plus(kNoon + 10, "6") + "bad line\n" + Minus(kNoon + 99, {6}),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ZaDavudTest::ScopedStoragePrefix prefix;
    SetUp();
    WriteT2(kDay, text);
    const ProductStatus status = Build();
    std::ostringstream out, err;
    // The collector gets the same noon and variant as Build uses, so its periods are clipped in
    // the same way and can be compared with the records directly.
    ZaDavud::detail::T2PeriodCollector collector(kNoon, TankLifeVariant::Plain, out, err);
    const bool parsed = ZaDavud::detail::ReadT2Text(
        text, ZaDavud::StorageLayout::FromEnvironment().T2File({kYear, kMonth, kDay}, false),
        collector);
    EXPECT_EQ(parsed, status == ProductStatus::Written);
    // The builder also prints lines about the product and the missing next day's file, so the
    // parser's messages are looked for inside its output instead of being compared with the whole.
    EXPECT_NE(fStdout.find(out.str()), std::string::npos) << out.str() << "\n" << fStdout;
    EXPECT_NE(fStderr.find(err.str()), std::string::npos) << err.str() << "\n" << fStderr;
    if (!parsed) {
      continue;
    }
    const std::vector<T2Tank> records = Records();
    const auto periods = collector.PeriodsByStation();
    for (int station = 0; station < 2000; ++station) {
      std::vector<Period> expected;
      for (const auto& period : periods[station]) {
        // The parser gives absolute GPS seconds and the record gives offsets, so noon is taken off
        // here: a start at kNoon + 10 becomes 10.
        expected.push_back(
            {static_cast<int>(period.start - kNoon), static_cast<int>(period.end - kNoon)});
      }
      ASSERT_EQ(PeriodsOf(records[station]), expected) << station;
    }
  }
}

// What one reading of a text gives: its result, its messages and its periods.
struct T2Parse {
  bool parsed = false;
  std::string out, err;
  // The periods in the order in which they were collected, not grouped by station, so a comparison
  // also notices a change of order.
  std::vector<ZaDavud::detail::StationPeriod> collected;
};

T2Parse ParseT2(const std::string& text, bool shortcut) {
  std::ostringstream out, err;
  ZaDavud::detail::T2PeriodCollector collector(kNoon, TankLifeVariant::Plain, out, err);
  // The switch has to be set before the text is read. Everything else is the same in both modes,
  // so a difference in the result can only come from the shortcut.
  collector.SetShortcut(shortcut);
  T2Parse parse;
  parse.parsed = ZaDavud::detail::ReadT2Text(text, "t2.dat", collector);
  parse.out = out.str();
  parse.err = err.str();
  parse.collected = collector.Collected();
  return parse;
}

void ExpectSameParse(const std::string& text) {
  const T2Parse fast = ParseT2(text, true), general = ParseT2(text, false);
  EXPECT_EQ(fast.parsed, general.parsed) << text;
  EXPECT_EQ(fast.out, general.out) << text;
  EXPECT_EQ(fast.err, general.err) << text;
  // The sizes have to match before the loop indexes both lists with one counter. A failed ASSERT
  // returns from this helper only, not from the test that called it.
  ASSERT_EQ(fast.collected.size(), general.collected.size()) << text;
  for (size_t i = 0; i < fast.collected.size(); ++i) {
    EXPECT_EQ(fast.collected[i].station, general.collected[i].station) << text;
    EXPECT_EQ(fast.collected[i].period.start, general.collected[i].period.start) << text;
    EXPECT_EQ(fast.collected[i].period.end, general.collected[i].period.end) << text;
  }
}

// The shortcut for lines of the usual form reads every text as the general
// reading does: lines that leave the usual form after some stations (starts
// already set, periods already collected), numbers in other forms, unknown
// stations, ends without starts, lines without a line end.
TEST(T2LineShortcut, ReadsEveryLineAsTheGeneralReading) {
  const std::string t = std::to_string(kNoon + 10), u = std::to_string(kNoon + 90);
  const std::string head = "+ " + t + " 1 2 3\n";
  // Many texts go wrong in the middle of a line on purpose. If the shortcut gave such a line up
  // after station 1 and the general reading began it again, station 1 would be collected twice or
  // its message printed twice unless the first attempt is undone or continued.
  const std::string texts[] = {
      head + "- " + u + " 1 12 0.5 1.5 2 3 -0.25 4.0\n",
      head + "- " + u + " 1 12 0.5 1.5 2 3 1e3 4.0\n",              // a real in another form
      head + "- " + u + " 1 12 0.5 1.5 9 12 0.5 1.5 2 1 1.0 1.0\n", // 9 has no start
      head + "- " + u + " 1 12 0.5 1.5 2000 12 0.5 1.5 3 1 1.0 1.0\n",
      head + "- " + u + " 1 12 0.5 1.5 2 12 0.5\n", // an incomplete group
      head + "- " + u + " 1 12 0.5 1.5 +2 12 0.5 1.5\n",
      head + "- " + u + " 1 12 0.5 1.5 0000000000000000002 1 1.0 1.0\n", // 19 digits
      head + "- " + u + " 1 0012 .5 1.\n- " + u + " 2 x 1.0 1.0\n- " + u + " 3 1 1.0 1.0x\n",
      head + "- " + u + " 1 12 -.5 1.5\n- " + u + " 2 12 1.5 -\n- " + u + " 3 12 1..5 1.5\n",
      "+ " + t + " 1 2 x 3\n- " + u + " 1 1 1.0 1.0 2 1 1.0 1.0 3 1 1.0 1.0\n",
      "+ " + t + " 1 -2 3 2000\n- " + u + " 1 1 1.0 1.0 3 1 1.0 1.0\n",
      "+ " + t + " 1 0000000000000000002\n- " + u + " 1 1 1.0 1.0 2 1 1.0 1.0\n",
      "+\t" + t + "\t 1 \t2\r\n-  " + u + "  1 1 1.0  1.0\t2 1 1.0 1.0 \r\r\n",
      " + " + t + " 1\n-" + u + " 1 1 1.0 1.0\n- " + u + "\n+ " + t + "\n",
      "+ 4294967296 1\n",
      "+ " + t + "x 1\n",
      "+ 99999999999999999999 1\n",
      "- 012 1 1 1.0 1.0\n+ 1 5\n- 99 5 1 1.0 1.0\n",
      head + "- " + u + " 1 12 0.5 1.5", // no line end
      head + "- " + u + " 1 12 0.5 1",   // no line end, a real cut short
      head + "- " + u + " 1 12 0.5 1.5 2",
      std::string("+ ") + t + " 1\0 2\n- " + u + " 1 1 1.0 1.0\n",
      head + "* " + u + " 1\n",
  };
  for (const std::string& text : texts) {
    ExpectSameParse(text);
  }
}

// The same over many lines made of usual and unusual tokens.
TEST(T2LineShortcut, ReadsGeneratedTextsAsTheGeneralReading) {
  // These tokens replace an ordinary one about once in four times. They include the first id
  // beyond the stations, a twenty-digit number, reals without digits on one side of the point,
  // lone signs, and seconds before and after the day's window.
  const std::vector<std::string> tokens = {"1",
                                           "7",
                                           "1999",
                                           "2000",
                                           "0",
                                           "12",
                                           "0.5",
                                           "-1.25",
                                           "1e3",
                                           "x",
                                           ".5",
                                           "-",
                                           "+",
                                           "00000000000000000001",
                                           std::to_string(kNoon + 5),
                                           std::to_string(kNoon + 86470),
                                           std::to_string(kNoon - 100),
                                           "4294967295",
                                           "3.",
                                           "-0.0"};
  const std::vector<std::string> spaces = {" ", " ", " ", "  ", "\t", " \r"};
  // The fixed seed gives the same sequence of random numbers on every run, so a failing text can
  // be met again.
  std::mt19937 random(20040602);
  for (int text = 0; text < 300; ++text) {
    std::string t2;
    for (int line = 0; line < 12; ++line) {
      const bool minus = random() % 2;
      t2 += minus ? "-" : "+";
      t2 += " " + std::to_string(kNoon + random() % 200);
      // Between 0 and 8 stations, so lines with nothing after the second occur as well.
      const int count = static_cast<int>(random() % 9);
      for (int i = 0; i < count; ++i) {
        const bool usual = random() % 4 != 0;
        t2 += spaces[random() % spaces.size()];
        t2 += usual ? std::to_string(random() % 20) : tokens[random() % tokens.size()];
        // Only an ordinary id on a "-" line gets its three values. An unusual token stands alone,
        // which shifts the groups behind it and makes incomplete ones.
        if (usual && minus) {
          t2 += " " + std::to_string(random() % 100) + " " + std::to_string(random() % 30) +
                ".5 0." + std::to_string(random() % 10);
        }
      }
      // The last line goes without a line end about half of the time; earlier lines always get
      // one, either "\n" or "\r\n".
      if (line < 11 || random() % 2) {
        t2 += random() % 5 ? "\n" : "\r\n";
      }
    }
    ExpectSameParse(t2);
    // One differing text is enough to investigate, and the remaining ones would only bury it in
    // output.
    if (HasFailure()) {
      break;
    }
  }
}

// The alive seconds the step counts and the plot draws: periods joined where they
// overlap or touch, empty and reversed ones and those beyond the shorter list left
// out, in time order.
TEST(TankLifeAliveSeconds, JoinsAndOrdersThePeriods) {
  struct Case {
    const char* name;
    int size;
    std::vector<Int_t> in, out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alive; // offsets from the origin
  };
  // Sorting by start comes before joining, as the case out of order shows. Periods 10..20 and
  // 20..30 become 10..30 because touching is enough. In the reversed case 10..10 and 30..25 are
  // left out and only 50..60 remains. The number of periods used is the smaller of the size and
  // the lists, so a size of 5 with two entries gives two and a negative size gives none.
  const Case cases[] = {
      {"none", 0, {}, {}, {}},
      {"one", 1, {10}, {20}, {{10, 20}}},
      {"out of order", 2, {50, 10}, {60, 20}, {{10, 20}, {50, 60}}},
      {"overlapping", 2, {10, 15}, {20, 30}, {{10, 30}}},
      {"touching", 2, {10, 20}, {20, 30}, {{10, 30}}},
      {"inside another", 2, {10, 12}, {40, 20}, {{10, 40}}},
      {"empty and reversed", 3, {10, 30, 50}, {10, 25, 60}, {{50, 60}}},
      {"more counted than held", 5, {10, 30}, {20, 40}, {{10, 20}, {30, 40}}},
      {"fewer counted than held", 1, {10, 30}, {20, 40}, {{10, 20}}},
      {"negative size", -1, {10}, {20}, {}},
  };
  const std::uint32_t origin = kNoon;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    T2Tank record(7, origin);
    // The members are set directly, so that the count can disagree with the lists, which is the
    // state some of these cases need.
    record.fSize = c.size;
    record.fTimeIn = c.in;
    record.fTimeOut = c.out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> alive;
    for (const ZaDavud::TankLifePeriod& period : ZaDavud::TankLifeAliveSeconds(record)) {
      alive.emplace_back(period.start - origin, period.end - origin);
    }
    EXPECT_EQ(alive, c.alive);
  }
}

// The day step: the products and counts it leaves, and a directory it cannot make.
TEST_F(TankLifeBuilder, DayStepSummarisesBothProducts) {
  WriteT2(kDay, Plus(kNoon + 100, "5 6") + Minus(kNoon + 700, {5}) + Minus(kNoon + 1300, {6}));
  ZaDavud::TankLifeRequest request;
  request.day = {kYear, kMonth, kDay};
  // The production flag selects the same tree as OutputPath does, so the paths in the summary can
  // be compared with it.
  request.storage.production = true;
  ZaDavud::TankLifeSummary summary;
  {
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::BuildTankLifeDay(request, summary)) << summary.error;
  }
  EXPECT_EQ(summary.first, kNoon);
  EXPECT_EQ(summary.last, kNoon + 86460);
  for (const ZaDavud::TankLifeProductSummary& product : summary.files) {
    SCOPED_TRACE(product.name);
    EXPECT_EQ(product.status, ProductStatus::Written);
    EXPECT_EQ(product.path, OutputPath(product.variant));
    EXPECT_EQ(product.records.size(), 2000u);
    // Only stations with alive time are counted, 5 and 6 here, although each product holds 2000
    // records.
    EXPECT_EQ(product.stationsAlive, 2);
  }
  // The mean is taken over the alive stations only: (600 + 1200) / 2 = 900. Over all 2000 records
  // it would be 0.9.
  EXPECT_DOUBLE_EQ(summary.files[0].meanAliveSeconds, 900.0); // 600 s and 1200 s
  EXPECT_DOUBLE_EQ(summary.files[1].meanAliveSeconds, 780.0); // each 120 s less
  const std::vector<std::pair<std::string, long long>> counts{{"stations alive", 2},
                                                              {"stations alive 120", 2}};
  EXPECT_EQ(summary.counts, counts);
  // The product list holds normalised paths, without the doubled slashes of the storage templates,
  // while the path in each file's summary keeps them. The two forms must not be compared with each
  // other as strings.
  const std::vector<ProductIO::StepProduct> products{
      {"tank life", fs::path(OutputPath(TankLifeVariant::Plain)).lexically_normal().string()},
      {"tank life 120",
       fs::path(OutputPath(TankLifeVariant::Shortened120)).lexically_normal().string()}};
  EXPECT_EQ(summary.products, products);
  EXPECT_TRUE(summary.ok);
}

TEST(TankLifeDayStep, ADirectoryThatCannotBeMadeFailsTheStep) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  // A regular file where a directory is needed makes the creation of anything below it fail,
  // whatever the rights of the user who runs the test.
  ZaDavudTest::WriteTextFile(prefix.Path() + "/Raid", "a file, not a directory\n");
  ZaDavud::TankLifeRequest request;
  request.day = {kYear, kMonth, kDay};
  ZaDavud::TankLifeSummary summary;
  std::string err;
  {
    ZaDavudTest::CapturedOutput captured;
    EXPECT_FALSE(ZaDavud::BuildTankLifeDay(request, summary));
    err = captured.Stderr();
  }
  EXPECT_EQ(summary.exitStatus, 1);
  // Searching backwards from position 0 can only match at the start, so this checks that the error
  // begins with the given text; the reason that follows it is left open.
  EXPECT_EQ(summary.error.rfind("cannot create the directory of " + summary.files[0].path, 0), 0u)
      << summary.error;
  EXPECT_NE(err.find("zadavud tank-life: " + summary.error), std::string::npos) << err;
  EXPECT_EQ(summary.Count("stations alive"), 0);
  EXPECT_TRUE(summary.products.empty());
  // The failure comes before either product is begun, so both have to be marked as failed and as
  // not read, not just the one whose path is named in the error.
  for (const ZaDavud::TankLifeProductSummary& product : summary.files) {
    EXPECT_EQ(product.status, ProductStatus::Failed);
    EXPECT_FALSE(product.read);
  }
}

TEST(TankLifeNextDay, UsesItsOwnMonthLengths) {
  struct Case {
    int year, month, day, nextYear, nextMonth, nextDay;
  };
  // The cases cross the end of months with 28, 29, 30 and 31 days and the end of a year. The one
  // for 2100 expects a 29 February, a day the Gregorian calendar does not have, so replacing the
  // function by a calendar library would change this result.
  const Case cases[] = {
      {2004, 2, 28, 2004, 2, 29}, {2004, 2, 29, 2004, 3, 1},   {2003, 2, 28, 2003, 3, 1},
      {2100, 2, 28, 2100, 2, 29}, {2004, 4, 30, 2004, 5, 1},   {2004, 1, 30, 2004, 1, 31},
      {2004, 12, 31, 2005, 1, 1}, {2004, 11, 30, 2004, 12, 1}, {2004, 6, 2, 2004, 6, 3},
  };
  for (const Case& c : cases) {
    // The function changes its arguments in place, so copies are passed and the original date
    // stays available for the failure message.
    int year = c.year, month = c.month, day = c.day;
    ZaDavud::TankLifeNextDay(year, month, day);
    EXPECT_EQ(year, c.nextYear);
    EXPECT_EQ(month, c.nextMonth);
    EXPECT_EQ(day, c.nextDay) << c.year << "-" << c.month << "-" << c.day;
  }
}

} // namespace
