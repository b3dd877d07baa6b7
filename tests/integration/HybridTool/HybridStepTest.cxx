// `zadavud hybrid` as an all-or-nothing step, on a small day written by the test:
// killed at each point of its products, on a full disk, on damaged inputs and with
// an output that is one of its inputs.  Nothing partial ever appears at a final
// name, an existing product stays as it was until its replacement is complete,
// and a rerun completes and leaves no temporary file.
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include "EyeEvent/FdUtil.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ZaDavudTest::Contains;
using ZaDavudTest::ProgramResult;
using ZaDavudTest::ReadTextFile;

// Unix second of 2004-06-02 12:00:00 UTC, the start of the production day.
constexpr int kNoonUnix = 1086177600;
// At one event a minute, 300 events end at 299 minutes, 16:59 UTC. Arvel sees k = 0, 2, ... 298,
// which is 150 events, and Bruxen k = 0, 3, ... 297, which is 100; they share the 50 where k is a
// multiple of 6.
constexpr int kShowers = 300;

// Builds one eye event whose varying fields derive from `number`, so events within a file differ.
// The run number is fixed at 1, in line with the `_run1.root` file names.
TEyeEvent EyeEventAt(unsigned char eye, unsigned int number, int unixSecond, int nano) {
  TEyeEvent event;
  TEyeEventHeader& header = *event.GetEventHeader();
  header.SetEyeNo(eye);
  header.SetRunNo(1);
  header.SetEventNo(number);
  header.SetT3Number(static_cast<unsigned short>(number));
  // Both time stamps get the same instant, so the event's time does not depend on which of the two
  // is read.
  header.SetTimeStamp(FdRoot::TTimeStamp(unixSecond, nano));
  header.SetT3TimeStamp(FdRoot::TTimeStamp(unixSecond, nano));
  // The result is always in 1 to 6: number 5 gives mirror 6, and number 6 wraps round to mirror 1.
  header.SetMirrorDataPresent(1 + number % 6, true);
  event.GetTotals()->fCount = static_cast<int>(number);
  return event;
}

// The day: a merged SD file of kShowers events a minute apart, each with a few
// stations, and two eyes that saw every second (Arvel) or third (Bruxen) one
// 100 us after the SD time.
struct Day {
  std::string sdm;
  // Arvel's file is at index 0 and Bruxen's at index 1; the damage table relies on this order.
  std::vector<std::string> eyeFiles;
};

// Writes all inputs below `prefix`, which the tests also hand to the program, so it finds the eye
// files there without an option naming them. Failures are EXPECT_ checks because gtest's ASSERT_
// macros need a function returning void.
Day WriteDay(const std::string& prefix) {
  Day day;
  const std::string sdDirectory = prefix + "/sd";
  fs::create_directories(sdDirectory);
  day.sdm = sdDirectory + "/sdm_2004_06_02_12h00.root";
  std::vector<IoSdEvent> events;
  for (int k = 0; k < kShowers; ++k) {
    // The SD event takes GPS seconds and the eye event Unix seconds, so one side is converted;
    // without that the two would differ by the GPS-UTC leap seconds and not by 100 us.
    const unsigned int gps =
        FdUtil::TimeConvert::GetGPSTimeFromUnixTime(static_cast<unsigned>(kNoonUnix + 60 * k));
    std::vector<IoSdStation> stations;
    for (unsigned int s = 0; s < 6; ++s) {
      // Steps of 7 keep the six values distinct within an event: 100, 107, ... 135 for k = 0. The
      // k % 50 term shifts them all together, by at most 49.
      stations.push_back(ZaDavudTest::SdStation(100 + 7 * s + k % 50, static_cast<int>(s)));
    }
    events.push_back(ZaDavudTest::SdEvent(1000 + k, gps, 250000, k, k, stations));
  }
  ZaDavudTest::WriteSdFile(day.sdm, events);
  const struct {
    const char* name;
    unsigned char eye;
    int every;
  } eyes[] = {{"Arvel", 1, 2}, {"Bruxen", 2, 3}};
  for (const auto& eye : eyes) {
    const std::string directory =
        prefix + "/Raid/data/Fd/FD-" + eye.name + "/eyepc/2004/06/02/data/";
    fs::create_directories(directory);
    const std::string path = directory + eye.name + "_run1.root";
    TEyeEventFile file(path.c_str(), "RECREATE");
    unsigned int number = 0;
    for (int k = 0; k < kShowers; k += eye.every) {
      // The fraction 250100000 ns is 250100 us, against 250000 us in the SD event, which gives the
      // 100 us delay. `number` restarts for each eye and is raised before use, so the first event
      // is 1.
      const TEyeEvent event = EyeEventAt(eye.eye, ++number, kNoonUnix + 60 * k, 250100000);
      EXPECT_TRUE(file.WriteEvent(&event));
    }
    EXPECT_TRUE(file.Close());
    day.eyeFiles.push_back(path);
  }
  return day;
}

// Puts the subcommand in front of the options. `environment` is how a test passes the kill point
// to a single run without changing its own environment.
ProgramResult Hybrid(const std::string& prefix, std::vector<std::string> arguments,
                     const std::vector<std::string>& environment = {}) {
  arguments.insert(arguments.begin(), "hybrid");
  return ZaDavudTest::RunZadavud(arguments, prefix, environment);
}

// Events of a combined event file; -1 when it cannot be read to its end.
long CombinedEvents(const std::string& path) {
  ObrixFile file(path.c_str());
  ObrixEvent event;
  long events = 0;
  Int_t status = 0;
  while ((status = file.ReadNext(event)) == 0) {
    ++events;
  }
  // ReadNext gives 0 for an event and 1 at the end of the file; anything else is a failure.
  // Returning -1 then, and not the events read so far, keeps a partial file from passing as a
  // short one.
  return status == 1 ? events : -1;
}

// Names in `directory` other than `keep`: temporaries and strays.
std::vector<std::string> OtherEntries(const std::string& directory,
                                      const std::vector<std::string>& keep) {
  std::vector<std::string> others;
  // The error_code forms do not throw: a directory that cannot be opened gives an empty list, and
  // a failed step ends the loop with the names found so far.
  std::error_code error;
  for (fs::directory_iterator it(directory, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) {
      others.push_back(name);
    }
  }
  return others;
}

// gtest builds a new fixture for each test, so each has its own scratch directory and undamaged
// day. Outputs go to a separate directory, where any unexpected name is a leftover of the step.
class HybridStep : public ::testing::Test {
protected:
  void SetUp() override {
    fDay = WriteDay(fPrefix.Path());
    fs::create_directories(fOutDirectory);
  }

  // A complete product of a first run, and its number of events.
  long ReferenceRun(const std::string& out) {
    const ProgramResult first = Hybrid(fPrefix.Path(), {"--sdm", fDay.sdm, "--out", out});
    EXPECT_EQ(first.status, 0) << first.err;
    return CombinedEvents(out);
  }

  ZaDavudTest::ScratchDirectory fPrefix;
  Day fDay;
  // Initialised from fPrefix, so it must stay declared after it.
  std::string fOutDirectory = fPrefix.Path() + "/out";
};

TEST_F(HybridStep, KilledRunsLeaveNothingPartialAndTheRerunCompletes) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "kill points are not built in";
  }
  const std::string reference = fPrefix.Path() + "/reference.root";
  const long events = ReferenceRun(reference);
  // The bound is 150, the number of events in Arvel's file alone.
  ASSERT_GT(events, kShowers / 2);
  // Kept as bytes because an event count could not tell the old file from a replacement: both come
  // from the same day.
  const std::string old = ReadTextFile(reference);

  const std::string out = fOutDirectory + "/hybrid.root";
  const std::string png = fOutDirectory + "/hybrid.png";
  struct Case {
    const char* point;
    const char* product;
    bool oldPresent;
    bool newCombinedFile; // the new combined file is at its name when killed
  };
  // The table fixes the order of publication. A kill while the plot is being written must still
  // find the old combined file, so neither product is renamed until both are written; a kill just
  // after hybrid.root is published finds it new and the plot still absent.
  const Case cases[] = {
      {"opened", "hybrid.root", false, false},   {"opened", "hybrid.root", true, false},
      {"written", "hybrid.root", false, false},  {"written", "hybrid.root", true, false},
      {"opened", "hybrid.png", true, false},     {"written", "hybrid.png", true, false},
      {"published", "hybrid.root", false, true}, {"published", "hybrid.root", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + ":" + c.product +
                 (c.oldPresent ? ", earlier product present" : ", no earlier product"));
    fs::remove_all(fOutDirectory);
    fs::create_directories(fOutDirectory);
    if (c.oldPresent) {
      fs::copy_file(reference, out);
    }
    const std::vector<std::string> arguments = {"--sdm", fDay.sdm, "--out", out, "--plot", png};
    const ProgramResult killed =
        Hybrid(fPrefix.Path(), arguments,
               {"ZADAVUD_TEST_KILL_AT=" + std::string(c.point) + ":" + c.product});
    // 137 is 128 + 9, the usual exit status for a process ended by SIGKILL, so the run really
    // stopped at the kill point and did not fail by itself.
    EXPECT_EQ(killed.status, 137) << killed.err;
    EXPECT_FALSE(Contains(killed.out, "combined events written"));
    if (c.newCombinedFile) {
      EXPECT_EQ(CombinedEvents(out), events);
    } else if (c.oldPresent) {
      EXPECT_EQ(ReadTextFile(out), old);
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(fs::exists(png));

    // Runs without the kill variable and over whatever the killed run left, so it has to replace
    // the product and clear the temporaries too.
    const ProgramResult rerun = Hybrid(fPrefix.Path(), arguments);
    EXPECT_EQ(rerun.status, 0) << rerun.err;
    EXPECT_TRUE(
        Contains(rerun.out, "  " + std::to_string(events) + " combined events written to " + out));
    EXPECT_EQ(CombinedEvents(out), events);
    EXPECT_GT(fs::file_size(png), 1000u);
    EXPECT_EQ(OtherEntries(fOutDirectory, {"hybrid.root", "hybrid.png"}),
              std::vector<std::string>{});
  }
}

TEST_F(HybridStep, FullDiskFailsTheStepAndKeepsTheEarlierProduct) {
  const std::string reference = fPrefix.Path() + "/reference.root";
  ASSERT_GT(ReferenceRun(reference), 0);
  const long size = static_cast<long>(fs::file_size(reference));
  // The space left for the new file is size / 2 + 8192, which is less than size only when size is
  // above 16384. With 100000 bytes, 58192 are free and the write must fail; with 16000, 16192
  // would be enough.
  ASSERT_GT(size, 16384) << "the day is too small to fill a disk";
  const std::string old = ReadTextFile(reference);
  for (bool oldPresent : {false, true}) {
    SCOPED_TRACE(oldPresent ? "earlier product present" : "no earlier product");
    // Room for the earlier product and half a new one.
    ZaDavudTest::SmallFilesystem disk((oldPresent ? size : 0) + size / 2 + 8192);
    if (!disk.Mounted()) {
      GTEST_SKIP() << "no small file system can be mounted here (needs root and a mount "
                      "namespace)";
    }
    // Only the output is on the small disk; the inputs stay in the scratch directory and remain
    // readable.
    const std::string out = disk.Path() + "/hybrid.root";
    if (oldPresent) {
      fs::copy_file(reference, out);
    }
    const ProgramResult full = Hybrid(fPrefix.Path(), {"--sdm", fDay.sdm, "--out", out});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Contains(full.err, out)) << full.err;
    EXPECT_FALSE(Contains(full.out, "combined events written")) << full.out;
    if (oldPresent) {
      EXPECT_EQ(ReadTextFile(out), old);
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
    // Unlike a killed run, a failing one can still clean up, so no temporary may remain even
    // without a rerun.
    EXPECT_EQ(OtherEntries(disk.Path(), {"hybrid.root"}), std::vector<std::string>{});
  }
}

TEST_F(HybridStep, DamagedInputsFailTheStep) {
  const std::string reference = fPrefix.Path() + "/reference.root";
  ASSERT_GT(ReferenceRun(reference), 0);
  const std::string old = ReadTextFile(reference);
  struct Case {
    const char* what;
    int input; // 0: the merged SD file, 1 and 2: the eye-event files
    // Damages the file at the given path in place.
    std::function<void(const std::string&)> damage;
  };
  const Case cases[] = {
      {"merged SD file with 64 bytes overwritten", 0,
       [](const std::string& p) { ZaDavudTest::OverwriteAtFraction(p, 0.5, 64); }},
      {"eye-event file with 64 bytes overwritten", 1,
       [](const std::string& p) { ZaDavudTest::OverwriteAtFraction(p, 0.4, 64); }},
      {"eye-event file cut short", 2, [](const std::string& p) { ZaDavudTest::CutFile(p, 0.6); }},
      // The file header's class-record length beyond any size: ROOT throws a
      // std::length_error while opening the file.
      {"eye-event file that makes ROOT throw", 1,
       [](const std::string& p) { ZaDavudTest::PointClassRecordBeyondAnySize(p); }},
      {"eye-event file replaced by text", 2,
       [](const std::string& p) { ZaDavudTest::WriteTextFile(p, "run 1\n"); }},
  };
  for (const Case& c : cases) {
    for (bool oldPresent : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (oldPresent ? ", earlier product present" : ""));
      // The previous round damaged its input in place, so the whole day is written again before
      // each one. The reference lies outside both directories and survives.
      fs::remove_all(fPrefix.Path() + "/sd");
      fs::remove_all(fPrefix.Path() + "/Raid");
      fDay = WriteDay(fPrefix.Path());
      // Inputs 1 and 2 map to indices 0 and 1 of eyeFiles.
      const std::string input = c.input == 0 ? fDay.sdm : fDay.eyeFiles[c.input - 1];
      c.damage(input);
      const std::string out = fOutDirectory + "/hybrid.root";
      fs::remove(out);
      if (oldPresent) {
        fs::copy_file(reference, out);
      }
      const ProgramResult damaged = Hybrid(fPrefix.Path(), {"--sdm", fDay.sdm, "--out", out});
      EXPECT_EQ(damaged.status, 1) << damaged.out;
      // The message must name the damaged file itself, which for an eye file was never given on
      // the command line.
      EXPECT_TRUE(Contains(damaged.err, input)) << damaged.err;
      EXPECT_FALSE(Contains(damaged.out, "combined events written"));
      if (oldPresent) {
        EXPECT_EQ(ReadTextFile(out), old);
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      EXPECT_EQ(OtherEntries(fOutDirectory, {"hybrid.root"}), std::vector<std::string>{});
    }
  }
}

TEST_F(HybridStep, AnOutputThatIsAnInputIsRefused) {
  const std::string sdDirectory = fPrefix.Path() + "/sd";
  const std::string link = fPrefix.Path() + "/linked_sdm.root";
  // A hard link has a different path but is the same file, so comparing normalised paths would not
  // detect it; the file's identity has to be compared.
  fs::create_hard_link(fDay.sdm, link);
  const std::string sdm = ReadTextFile(fDay.sdm);
  const std::string eye = ReadTextFile(fDay.eyeFiles[0]);
  struct Case {
    const char* what;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"--out is --sdm", {"--out", fDay.sdm}},
      {"--out is --sdm spelt another way",
       {"--out", sdDirectory + "/../sd/./sdm_2004_06_02_12h00.root"}},
      {"--out is a hard link to --sdm", {"--out", link}},
      {"--out is an eye-event file of the day", {"--out", fDay.eyeFiles[0]}},
      {"--plot is --sdm", {"--out", fOutDirectory + "/hybrid.root", "--plot", fDay.sdm}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"--sdm", fDay.sdm};
    arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
    const ProgramResult refused = Hybrid(fPrefix.Path(), arguments);
    // Status 2 marks a refused command line, as opposed to 1 for a step that ran and failed.
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Contains(refused.err, "is the input")) << refused.err;
    EXPECT_TRUE(refused.out.find("combined events written") == std::string::npos);
    EXPECT_EQ(ReadTextFile(fDay.sdm), sdm);
    EXPECT_EQ(ReadTextFile(fDay.eyeFiles[0]), eye);
    // Matters most for the --plot case, where --out itself is acceptable: the refusal must come
    // before any product is made.
    EXPECT_FALSE(fs::exists(fOutDirectory + "/hybrid.root"));
    EXPECT_EQ(OtherEntries(sdDirectory, {"sdm_2004_06_02_12h00.root"}), std::vector<std::string>{});
  }
}

} // namespace
