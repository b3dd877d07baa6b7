// The sd-merge step as the tool runs it on a simulated day: killed while its daily
// file is opened, written or published; on a full disk; with damaged raw files;
// with output directories whose status cannot be read; with an output that is one
// of its inputs.  A failed run exits 1, names the file and publishes nothing.
#include "DateUtils/DateUtils.h"
#include "ProductIO/StepSummary.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ZaDavudTest;

namespace {

// The day and the file name below belong together: a different day needs a different name, and
// RawFile and DailyDirectory spell out the year and month as well.
const char* const kDay = "2004-06-02";
const char* const kDailyName = "sdm_2004_06_02_12h00.root";

// One simulated day's raw SD files, made once for all tests.
class SdMergeTool : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fSimulation = new ScratchDirectory;
    const ProgramResult simulated =
        RunZadavud({"simulate", "--date", kDay, "--out", fSimulation->Path(), "--seed", "7"});
    ASSERT_EQ(simulated.status, 0) << simulated.err;
  }
  static void TearDownTestSuite() {
    delete fSimulation;
    fSimulation = nullptr;
  }

  // The source is one letter: 'A' gives .../2004/06/sd_raw_A_2004_06_02.root in the simulated
  // tree.
  static std::string RawFile(char source) {
    return fSimulation->Path() + "/Raid/data/Sd/Raw/2004/06/sd_raw_" + source + "_2004_06_02.root";
  }

  // sd-merge of the day into the centre tree below `prefix`.
  static ProgramResult Merge(const std::string& prefix, std::vector<std::string> inputs,
                             const std::vector<std::string>& environment = {},
                             std::vector<std::string> options = {"--centre", "--overwrite"}) {
    std::vector<std::string> arguments = {"sd-merge", "--date", kDay};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    return RunZadavud(arguments, prefix, environment);
  }

  // The double slash makes no difference to the file system, but the tests search error messages
  // for this path, so the spelling must be the one the tool prints.
  static std::string DailyDirectory(const std::string& prefix) {
    return prefix + "/sps/zelmar/Prod//v2r0/Sdm/2004/06";
  }
  static std::string DailyFile(const std::string& prefix) {
    return DailyDirectory(prefix) + "/" + kDailyName;
  }

  // Names in a directory (none when it is missing).
  static std::vector<std::string> Listing(const std::string& directory) {
    std::vector<std::string> names;
    // With error codes in place of exceptions, a directory that does not exist gives an empty
    // list, and an error on the way ends the loop.
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  // The number of the last event serves as the count. The tests use it to tell the one-event file
  // they write themselves from a merged day with more than 1000 events.
  static int EventsIn(const std::string& path) {
    CapturedOutput quiet;
    IoSd in(path.c_str(), "r");
    return in.LastEvent();
  }

  static ScratchDirectory* fSimulation;
};

ScratchDirectory* SdMergeTool::fSimulation = nullptr;

} // namespace

TEST_F(SdMergeTool, KilledRunLeavesTheOldFileAndTheRerunCompletes) {
  if (!KillPointsBuilt()) {
    GTEST_SKIP() << "kill points are built in the test build only";
  }
  struct KillCase {
    const char* point;
    bool newFileAtTheName; // killed after the rename: the new file is complete
  };
  // Killed before the rename, a run must leave the old file under the daily name; killed after it,
  // the new one.
  const KillCase cases[] = {{"opened", false}, {"written", false}, {"published", true}};
  for (const KillCase& kill : cases) {
    SCOPED_TRACE(kill.point);
    ScratchDirectory prefix;
    fs::create_directories(DailyDirectory(prefix.Path()));
    // A single event, so that the count alone shows afterwards which file is in place.
    WriteSdFile(DailyFile(prefix.Path()), {SdEvent(77, 800000000, 0)}); // the old file
    // The variable names the point and the file, for example opened:sdm_2004_06_02_12h00.root.
    const ProgramResult killed =
        Merge(prefix.Path(), {RawFile('A'), RawFile('B')},
              {std::string("ZADAVUD_TEST_KILL_AT=") + kill.point + ":" + kDailyName});
    // 137 is 128 + 9, the usual exit status for a process ended by SIGKILL.
    EXPECT_EQ(killed.status, 137) << killed.err;
    const int events = EventsIn(DailyFile(prefix.Path()));
    if (kill.newFileAtTheName) {
      EXPECT_GT(events, 1000);
    } else {
      EXPECT_EQ(events, 1) << "the old file stays intact";
    }
    // The second run works in the same directory, with whatever the killed one left behind, and
    // must end with the daily file as the only entry.
    const ProgramResult rerun = Merge(prefix.Path(), {RawFile('A'), RawFile('B')});
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_GT(EventsIn(DailyFile(prefix.Path())), 1000);
    EXPECT_EQ(Listing(DailyDirectory(prefix.Path())), std::vector<std::string>{kDailyName})
        << "no temporary is left";
  }
}

TEST_F(SdMergeTool, FullDiskFailsAndPublishesNothing) {
  // Only the output goes to the small file system. The raw files are read from the simulation's
  // own directory, so running out of space can hit only the writing side.
  SmallFilesystem disk(96 * 1024);
  if (!disk.Mounted()) {
    GTEST_SKIP() << "no small file system can be mounted here (needs root and a mount "
                    "namespace)";
  }
  const ProgramResult merged = Merge(disk.Path(), {RawFile('A'), RawFile('B')});
  EXPECT_EQ(merged.status, 1) << merged.out << merged.err;
  EXPECT_TRUE(Contains(merged.err, DailyFile(disk.Path()))) << merged.err;
  EXPECT_TRUE(Listing(DailyDirectory(disk.Path())).empty()) << "nothing at the final name";
}

namespace {

// A damaged raw file made from a copy of source B's file.
struct DamagedInput {
  const char* name;
  void (*make)(const std::string& copyOfB, const std::string& path);
  int status;
};

void Missing(const std::string&, const std::string&) {}
void Truncated(const std::string& copy, const std::string& path) {
  CopyCut(copy, path, 0.5);
}
void OtherKind(const std::string&, const std::string& path) {
  WriteTextFile(path, "station log, not an SD event file\n");
}
void Directory(const std::string&, const std::string& path) {
  fs::create_directories(path);
}
void DamagedBasket(const std::string& copy, const std::string& path) {
  fs::copy_file(copy, path);
  if (DamageSdBasket(path, "fStations.fStationId", 2) < 0) {
    fs::remove(path);
  }
}
void Sound(const std::string& copy, const std::string& path) {
  fs::copy_file(copy, path);
}

// The sound copy is the control: it shows that the copying and the new name do not make the merge
// fail.
const DamagedInput kDamagedInputs[] = {
    {"sound copy", Sound, 0},     {"missing", Missing, 1},     {"truncated", Truncated, 1},
    {"other kind", OtherKind, 1}, {"directory", Directory, 1}, {"damaged basket", DamagedBasket, 1},
};

} // namespace

TEST_F(SdMergeTool, DamagedRawFilesFailTheStep) {
  for (const DamagedInput& input : kDamagedInputs) {
    SCOPED_TRACE(input.name);
    ScratchDirectory prefix;
    const std::string path = prefix.Path() + "/sd_raw_B_copy.root";
    input.make(RawFile('B'), path);
    const ProgramResult merged = Merge(prefix.Path(), {RawFile('A'), path});
    EXPECT_EQ(merged.status, input.status) << merged.out << merged.err;
    if (input.status == 0) {
      EXPECT_GT(EventsIn(DailyFile(prefix.Path())), 1000);
      continue;
    }
    // The message has to name the damaged file itself, because the sound file of source A is among
    // the inputs as well.
    EXPECT_TRUE(Contains(merged.err, path)) << merged.err;
    EXPECT_TRUE(Listing(DailyDirectory(prefix.Path())).empty()) << "nothing published";
  }
}

TEST_F(SdMergeTool, OutputDirectoryWhoseStatusCannotBeReadIsReported) {
  // Two kinds of unreadable path, each with both ways of choosing the output, make four runs.
  for (bool followDays : {false, true}) {
    for (bool loop : {true, false}) {
      SCOPED_TRACE(std::string(loop ? "symbolic-link loop" : "over-long name") +
                   (followDays ? ", following the days" : ""));
      ScratchDirectory scratch;
      // A name of 300 characters is longer than the 255 that common Linux file systems allow, so
      // asking for its status gives an error and not just "does not exist".
      std::string prefix = scratch.Path() + "/" + std::string(300, 'n');
      if (loop) {
        prefix = scratch.Path() + "/loop";
        // The relative target is looked up in the link's own directory, so the link points to
        // itself.
        fs::create_symlink("loop", prefix);
      }
      const ProgramResult merged =
          Merge(prefix, {RawFile('A'), RawFile('B')}, {},
                followDays ? std::vector<std::string>{"--follow-days", "--production"}
                           : std::vector<std::string>{"--centre"});
      EXPECT_EQ(merged.status, 1) << merged.err;
      EXPECT_TRUE(Contains(merged.err, prefix)) << merged.err;
    }
  }
}

TEST_F(SdMergeTool, OutputThatIsAnInputIsRefused) {
  ScratchDirectory prefix;
  ASSERT_EQ(Merge(prefix.Path(), {RawFile('A'), RawFile('B')}).status, 0);
  const std::string daily = DailyFile(prefix.Path());
  const std::string before = ReadTextFile(daily);
  // The day's merged file among the inputs, spelled through a link.
  const std::string link = prefix.Path() + "/link.root";
  fs::create_symlink(daily, link);
  const ProgramResult merged = Merge(prefix.Path(), {RawFile('A'), link});
  EXPECT_EQ(merged.status, 2) << merged.err;
  EXPECT_TRUE(Contains(merged.err, "the output " + daily + " is the input")) << merged.err;
  EXPECT_EQ(ReadTextFile(daily), before);
  EXPECT_EQ(Listing(DailyDirectory(prefix.Path())), std::vector<std::string>{kDailyName});
}

namespace {

// The identifiers of the events of an SD file, in file order.
std::vector<unsigned int> IdsIn(const std::string& path) {
  CapturedOutput quiet;
  return ZaDavudTest::EventIdsIn(path);
}

} // namespace

// Two sources whose calendar clocks are one second apart around the noon that
// starts 2004-05-02 (source B one second ahead): in time order their events
// alternate between the days of 05-01 and 05-02.  Following the days, each day
// gets all its events and the step succeeds with both days as its products.
TEST_F(SdMergeTool, FollowingTheDaysAcrossANoonWhereTwoSourcesDisagree) {
  ScratchDirectory prefix;
  const unsigned int noon = date2gps(2004, 5, 2, 12, 0, 0);
  const auto ahead = [](IoSdEvent event) {
    event.fUtcTime += 1;
    return event;
  };
  const std::string rawA = prefix.Path() + "/sd_raw_A.root";
  const std::string rawB = prefix.Path() + "/sd_raw_B.root";
  WriteSdFile(rawA, {SdEvent(1, noon - 86400 - 3600, 0, 1), SdEvent(2, noon - 82800, 0, 2),
                     SdEvent(3, noon - 2, 0, 3), SdEvent(4, noon - 1, 800000, 4),
                     SdEvent(8, noon + 86400 + 10, 0, 8)});
  WriteSdFile(rawB, {ahead(SdEvent(5, noon - 1, 100000, 5)), ahead(SdEvent(7, noon + 3600, 0, 7))});
  const std::string directory = prefix.Path() + "/Raid/data/Prod//v2r0/Sdm/2004/05";
  const std::string summaryPath = prefix.Path() + "/sd-merge.json";
  // An older file of 05-01 that the run replaces.
  fs::create_directories(directory);
  WriteSdFile(directory + "/sdm_2004_05_01_12h00.root", {SdEvent(77, noon, 0)});
  const ProgramResult merged =
      RunProgram({ZADAVUD_TOOL, "sd-merge", "--follow-days", "--production", "--overwrite",
                  "--summary", summaryPath, rawA, rawB},
                 prefix.Path());
  EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
  EXPECT_EQ(IdsIn(directory + "/sdm_2004_05_01_12h00.root"), (std::vector<unsigned int>{2, 3, 4}));
  EXPECT_EQ(IdsIn(directory + "/sdm_2004_05_02_12h00.root"), (std::vector<unsigned int>{5, 7}));
  EXPECT_EQ(Listing(directory),
            (std::vector<std::string>{"sdm_2004_05_01_12h00.root", "sdm_2004_05_02_12h00.root"}));
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(summaryPath, summary, error)) << error;
  EXPECT_TRUE(summary.ok);
  ASSERT_EQ(summary.products.size(), 2u);
  EXPECT_TRUE(Contains(summary.products[0].path, "sdm_2004_05_01_12h00.root"));
  EXPECT_TRUE(Contains(summary.products[1].path, "sdm_2004_05_02_12h00.root"));
}
