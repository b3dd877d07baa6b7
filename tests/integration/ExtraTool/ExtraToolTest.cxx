// `zadavud extra` as a user runs it, on a small merged SD file and the day's
// auxiliary files written under a scratch storage prefix: its summary, and what it
// does when it is killed, when the disk fills, and on damaged inputs.
#include "DateUtils/DateUtils.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "ZaDavud/BuildQualityTable.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <TFile.h>
#include <TTree.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavud::TankLifeVariant;
using ZaDavudTest::Contains;
using ZaDavudTest::ReadTextFile;
using ZaDavudTest::WriteTextFile;

using ZaDavudTest::RunZadavud;

// The tests run the program as a separate process and judge it by its exit status, its text on
// both streams and the files it leaves. A fixture writes a complete, good day of inputs before a
// test body starts; the test then damages an input, plants old products or arranges a kill, runs
// the step and looks at the result. Paths of the auxiliary files come from the storage layout read
// from the environment, so they follow the prefix in force at the call. The statuses told apart
// are 0 for a finished step, 1 for a failed one and 2 for a refused command line.
constexpr int kYear = 2010, kMonth = 5, kDay = 3;

// GPS second of 12:00 on the test day. Every time in the fixtures is an offset in seconds from it,
// so 3700 means 13:01:40.
unsigned int Noon() {
  return date2gps(kYear, kMonth, kDay, 12, 0, 0);
}

// A tank-life file of 2000 records (entry i = station i); station 17 alive from
// 13:00 to 15:00.  `damage` may change the records before they are written.
void WriteTankLife(const std::string& path,
                   const std::function<void(std::vector<T2Tank>&)>& damage = nullptr) {
  std::vector<T2Tank> records;
  for (int id = 0; id < 2000; ++id) {
    records.emplace_back(id, Noon());
  }
  // Offsets 3600 and 10800 are 13:00 and 15:00. The first event, at offset 3700, falls 100 s
  // inside this period; the second, at 70000, falls well after it.
  records[17].AddPeriod(static_cast<Int_t>(Noon() + 3600), static_cast<Int_t>(Noon() + 10800));
  // Runs after the period is added, so a caller can make a record's size field disagree with the
  // periods it really holds.
  if (damage) {
    damage(records);
  }
  fs::create_directories(fs::path(path).parent_path());
  TFile file(path.c_str(), "RECREATE");
  auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects"); // owned by the file
  T2Tank record;
  // The branch takes the address of this pointer, so both the pointer and the record must stay in
  // place until the last Fill.
  T2Tank* address = &record;
  // Split level 0 stores each record whole in a single branch instead of one branch per member.
  tree->Branch("T2Tank", &address, 16000, 0);
  for (const T2Tank& r : records) {
    // Copied into the one object the branch reads; pointing at `r` instead would need the address
    // changed before every Fill.
    record = r;
    tree->Fill();
  }
  // Must come before Close, which deletes the tree along with the file; `tree` dangles after that.
  tree->Write();
  file.Close();
}

// A day's inputs under a storage prefix: the merged SD file (events at 13:00 and
// next-day 07:26, stations 17 and 3), both tank-life files, quality and raining.
class ExtraDay : public ::testing::Test {
public:
  // Besides the call made by the test framework, DamagedInputs calls this again for each case on
  // an emptied prefix, so it must rebuild every input from nothing.
  void SetUp() override {
    // Station 17 comes first in the first event, and the test that reads the output back relies on
    // finding it at index 0.
    ZaDavudTest::WriteSdFile(
        Sdm(), {ZaDavudTest::SdEvent(1, Noon() + 3700, 0, 0, 0,
                                     {ZaDavudTest::SdStation(17), ZaDavudTest::SdStation(3)}),
                ZaDavudTest::SdEvent(2, Noon() + 70000, 0, 0, 0, {ZaDavudTest::SdStation(3)})});
    // Both variants get identical records, which is why the summary is expected to give the same
    // number of live stations for each.
    WriteTankLife(TankLife(TankLifeVariant::Plain));
    WriteTankLife(TankLife(TankLifeVariant::Shortened120));
    // The PMT entry counts expected in the first test depend on this line and the raining line
    // below; change them together.
    WriteTextFile(Quality(), "17 9\n");
    WriteTextFile(Raining(), "3 1\n");
  }
  std::string Sdm() const { return fPrefix.Path() + "/sdm_2010_05_03_12h00.root"; }
  // SetUp does not make the `out` directory, so a successful run also shows that the program
  // creates it. Keeping products apart from inputs lets a test list the leftovers of products
  // alone.
  std::string Out() const { return fPrefix.Path() + "/out/extra.root"; }
  // Static, so that the case tables can call it from lambdas that capture nothing. The layout is
  // looked up afresh at each call.
  static std::string TankLife(TankLifeVariant variant) {
    return ZaDavud::StorageLayout::FromEnvironment().TankLifeFile({kYear, kMonth, kDay},
                                                                  {false, false}, variant);
  }
  static std::string Quality() {
    return ZaDavud::StorageLayout::FromEnvironment().QualityFile({kYear, kMonth, kDay},
                                                                 {false, false});
  }
  static std::string Raining() {
    return ZaDavud::StorageLayout::FromEnvironment().RainingFile({kYear, kMonth, kDay},
                                                                 {false, false});
  }
  // Runs the step on the fixture's input and output with `more` appended to the command line;
  // `environment` holds NAME=value strings. The status is returned unchecked, so each caller must
  // test it.
  Result Run(const std::vector<std::string>& more = {},
             const std::vector<std::string>& environment = {}) {
    std::vector<std::string> arguments = {"extra", "--sdm", Sdm(), "--out", Out()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunZadavud(arguments, fPrefix.Path(), environment);
  }
  // Names in a directory that are temporaries of a product.
  static std::vector<std::string> Temporaries(const std::string& directory) {
    std::vector<std::string> found;
    // With an error code, a directory that does not exist gives an empty list instead of an
    // exception. A run that fails early may never have made `out`.
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (Contains(name, ".partial-")) {
        found.push_back(name);
      }
    }
    // Directory order is unspecified, so callers compare this with a list of one name at most.
    return found;
  }
  // Opens the file as an SD file and compares its event count, which tells a new product from the
  // placeholder text of an earlier run. The contents of the events are not looked at.
  static bool IsSdFileOf(const std::string& path, int events) {
    IoSd written(path.c_str(), "r");
    return written.LastEvent() == events;
  }

  // Built before SetUp, which needs its path. The framework makes a new fixture for each test, so
  // tests do not share a prefix.
  ZaDavudTest::ScopedStoragePrefix fPrefix;
};

TEST_F(ExtraDay, AttachesTheDaysDataToEveryEvent) {
  const std::string json = fPrefix.Path() + "/extra.json";
  const std::string plot = fPrefix.Path() + "/out/extra.png";
  const Result result = Run({"--summary", json, "--plot", plot});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, "extra 2010-05-03: 2 events written to " + Out()));
  EXPECT_TRUE(Contains(result.out, "2 bad-PMT and 1 raining-PMT entries"));
  EXPECT_TRUE(Contains(result.out, " bad PMTs that day "));
  EXPECT_TRUE(Contains(result.out, "tank life: 1 stations alive, 1 by the 120 s file"));

  IoSd written(Out().c_str(), "r");
  ASSERT_EQ(written.LastEvent(), 2);
  IoSdEvent event;
  // Entries count from 0, so this is the first of the two events, the one at 13:01:40.
  ASSERT_TRUE(written.Read(0, event));
  // Fatal on failure because the next line dereferences the pointer.
  ASSERT_NE(event.fStations[0].fPMQuality, nullptr);
  EXPECT_EQ(event.fStations[0].fPMQuality->fFullOk, 6u);
  // Station 17 is alive from 13:00 to 15:00 and the event lies within that period.
  EXPECT_EQ(event.fStations[0].fTankAlive, 1);
  EXPECT_TRUE(Temporaries(fPrefix.Path() + "/out").empty());

  // The summary left as JSON: the day, the counts printed and both products by role.
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.step, "extra");
  EXPECT_EQ(summary.date, "2010-05-03");
  EXPECT_EQ(summary.Count("events written"), 2);
  EXPECT_EQ(summary.Count("stations alive"), 1);
  EXPECT_EQ(summary.Count("bad PMT entries"), 2);
  EXPECT_EQ(summary.Count("raining PMT entries"), 1);
  ASSERT_EQ(summary.products.size(), 2u);
  EXPECT_EQ(summary.products[0].role, "extra SD");
  // The SD product is compared as a file, so another spelling of its path is accepted; the plot's
  // path below must match letter for letter.
  EXPECT_TRUE(ProductIO::SameFile(summary.products[0].path, Out())) << summary.products[0].path;
  EXPECT_EQ(summary.products[1].role, "plot");
  EXPECT_EQ(summary.products[1].path, plot);
}

TEST_F(ExtraDay, FailuresGiveANonZeroStatus) {
  const std::string out = fPrefix.Path() + "/other.root";
  const std::string json = fPrefix.Path() + "/extra.json";
  // The name carries a proper date but its directory does not exist, so the command line is
  // accepted and the step itself fails, with 1 rather than 2.
  const Result missing =
      RunZadavud({"extra", "--sdm", fPrefix.Path() + "/x/sdm_2010_05_03_12h00.root", "--out", out,
                  "--summary", json},
                 fPrefix.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "FAILED"));
  EXPECT_FALSE(fs::exists(out));
  // A failed step leaves its summary too: failed, naming the input, nothing published.
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  EXPECT_TRUE(Contains(summary.error, "sdm_2010_05_03_12h00.root")) << summary.error;
  EXPECT_TRUE(summary.products.empty());

  // An output that is the input is a refused command line: status 2, and nothing
  // is made, the summary included.
  fs::remove(json);
  // The summary of the failed run above had to be deleted first, or the check that this run writes
  // none would find the old one.
  const Result same =
      RunZadavud({"extra", "--sdm", Sdm(), "--out", Sdm(), "--summary", json}, fPrefix.Path());
  EXPECT_EQ(same.status, 2);
  EXPECT_TRUE(Contains(same.err, "zadavud extra: --out must be a new file, not the input"))
      << same.err;
  EXPECT_FALSE(fs::exists(json));

  EXPECT_NE(RunZadavud({"extra", "--sdm", "x.root"}, fPrefix.Path()).status, 0); // no --out
  const Result help = RunZadavud({"extra", "--help"}, fPrefix.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "--sdm"));
}

// Killed at each point of publishing: nothing partial under the final names, the
// old products intact until the new ones are complete, and a rerun completes
// without leaving a temporary behind.
TEST_F(ExtraDay, KilledRunLeavesTheOldProductsAndTheRerunCompletes) {
  // Without the kill points the run would finish normally and the expected status 137 could not
  // occur.
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the kill points are compiled in the dev build (ZADAVUD_TEST_SEAMS) only";
  }
  const std::string plot = fPrefix.Path() + "/out/extra.png";
  struct Case {
    // Name of the point and of the product's file, joined by a colon, as handed over in
    // ZADAVUD_TEST_KILL_AT.
    std::string at;
    bool newSdFile; // the new SD file is at the final name after the kill
  };
  // Listed in the order of publishing. The last case stops between the two products: the SD file
  // is already new while the plot is still old.
  const std::vector<Case> cases = {
      {"opened:extra.root", false},
      {"written:extra.root", false},
      {"written:extra.png", false},
      {"published:extra.root", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    // Planted again for each case, since the rerun of the case before replaced both products.
    WriteTextFile(Out(), "the product of an earlier run");
    WriteTextFile(plot, "the plot of an earlier run");
    const Result killed = Run({"--plot", plot}, {"ZADAVUD_TEST_KILL_AT=" + c.at});
    // 128 + 9, the usual shell status of a process ended by SIGKILL, which leaves it no chance to
    // clean up.
    EXPECT_EQ(killed.status, 137) << killed.out << killed.err;
    if (c.newSdFile) {
      EXPECT_TRUE(IsSdFileOf(Out(), 2));
    } else {
      EXPECT_EQ(ReadTextFile(Out()), "the product of an earlier run");
    }
    // Holds in all four cases, because even the latest kill comes before the plot is published.
    EXPECT_EQ(ReadTextFile(plot), "the plot of an earlier run");

    // Same command without the kill variable, started on whatever the killed run left in the
    // directory.
    const Result rerun = Run({"--plot", plot});
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_TRUE(IsSdFileOf(Out(), 2));
    EXPECT_NE(ReadTextFile(plot), "the plot of an earlier run");
    EXPECT_EQ(Temporaries(fPrefix.Path() + "/out"), std::vector<std::string>{});
  }
}

// What a run killed while writing leaves behind (the SD store's own temporary of
// the product's temporary, a plot drawn under its temporary name) goes with the
// next run; a running process's temporaries stay.
TEST_F(ExtraDay, TemporariesOfAGoneRunAreRemovedByTheNextRun) {
  // A child that exits at once supplies a process number that really existed and is now gone. It
  // must be waited for, since an unreaped child still counts as an existing process.
  const pid_t gone = ::fork();
  if (gone == 0) {
    ::_exit(0);
  }
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string dir = fPrefix.Path() + "/out";
  const std::string dead = std::to_string(gone);
  // The test process itself outlives the run it starts, so its number stands for a writer still at
  // work.
  const std::string alive = std::to_string(::getpid());
  // The first name has the temporary pattern applied twice: for process 4242, extra.root becomes
  // .extra.root.partial-4242, and that becomes ..extra.root.partial-4242.partial-4242. The plot's
  // temporary keeps .png at its end.
  const std::vector<std::string> left = {"..extra.root.partial-" + dead + ".partial-" + dead,
                                         ".extra.root.partial-" + dead,
                                         ".extra.png.partial-" + dead + ".png"};
  const std::string running = "..extra.root.partial-" + alive + ".partial-" + alive;
  for (const std::string& name : left) {
    WriteTextFile(dir + "/" + name, "left by a killed run");
  }
  WriteTextFile(dir + "/" + running, "being written");
  // Both product names must match the planted files, so the plot is asked for under the name
  // extra.png in the same directory.
  const Result result = Run({"--plot", dir + "/extra.png"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(Temporaries(dir), std::vector<std::string>{running});
}

TEST_F(ExtraDay, FullDiskFailsAndPublishesNothing) {
  ZaDavudTest::SmallFilesystem small(16 * 1024);
  if (!small.Mounted()) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root in a mount namespace)";
  }
  const std::string out = small.Path() + "/extra.root";
  const std::string plot = small.Path() + "/extra.png";
  // Events enough to fill 16 KiB.
  std::vector<IoSdEvent> events;
  for (unsigned int i = 0; i < 400; ++i) {
    std::vector<IoSdStation> stations;
    for (unsigned int s = 0; s < 20; ++s) {
      // Steps of 7 keep the stations of one event distinct. The highest number is 17 + 133 + 399 =
      // 549, within the 2000 records of the tank-life files.
      stations.push_back(ZaDavudTest::SdStation(17 + s * 7 + i));
    }
    // One event a minute: the last is at offset 3700 + 399 * 60 = 27640, or 19:40:40 on the same
    // day.
    events.push_back(ZaDavudTest::SdEvent(i + 1, Noon() + 3700 + i * 60, 0, 0, 0, stations));
  }
  // Replaces the two-event input from SetUp. It lies under the prefix, not on the small file
  // system, so only the products run out of room.
  ZaDavudTest::WriteSdFile(Sdm(), events);
  const Result result =
      RunZadavud({"extra", "--sdm", Sdm(), "--out", out, "--plot", plot}, fPrefix.Path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_TRUE(Contains(result.err, out)) << result.err;
  EXPECT_TRUE(Contains(result.out, "FAILED"));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(plot));
  EXPECT_EQ(Temporaries(small.Path()), std::vector<std::string>{});
}

// Damaged or odd inputs of the step: the expected exit status, a message naming the
// damaged file (and line), and with a failure nothing at the final name.
TEST_F(ExtraDay, DamagedInputs) {
  struct Case {
    std::string what;
    std::function<void(ExtraDay&)> damage;
    int status;
    // A function, called after the run, so paths are formed when they are compared and not when
    // the table is built.
    std::function<std::string()> message; // a text standard error must hold
  };
  auto truncate = [](const std::string& path) {
    const std::string bytes = ReadTextFile(path);
    WriteTextFile(path, bytes.substr(0, bytes.size() / 2));
  };
  // Removing a path that does not exist is no error, so this also serves for the weather file,
  // which SetUp does not write.
  auto directory = [](const std::string& path) {
    fs::remove(path);
    fs::create_directories(path);
  };
  // The double slash matters: the message is matched as text and must hold the path spelled this
  // way.
  const std::string weather =
      fPrefix.Path() + "/Raid/monit/Weather/2010/05//wbrx_2010_05_03_00h00.dat";
  const std::vector<Case> cases = {
      {"inconsistent tank-life record",
       [](ExtraDay&) {
         // The records contradict themselves but the file is readable, so the step is expected to
         // warn and still finish with status 0.
         WriteTankLife(TankLife(TankLifeVariant::Plain), [](std::vector<T2Tank>& records) {
           records[17].fSize = 1000; // one period stored
           records[3].fSize = 5;     // none stored
         });
       },
       0,
       [] {
         return "inconsistent tank-life record of station 17 (entry 17) in " +
                TankLife(TankLifeVariant::Plain);
       }},
      {"truncated tank-life file", [&](ExtraDay&) { truncate(TankLife(TankLifeVariant::Plain)); },
       1, [] { return TankLife(TankLifeVariant::Plain); }},
      {"tank-life file is a directory",
       [&](ExtraDay&) { directory(TankLife(TankLifeVariant::Shortened120)); }, 1,
       [] { return TankLife(TankLifeVariant::Shortened120) + ": not a regular file"; }},
      {"tank-life file of another kind",
       [](ExtraDay& day) {
         // A readable ROOT file with the wrong contents, unlike the truncated case. Overwriting
         // must be allowed because SetUp already wrote the target, and the copy would throw
         // otherwise.
         fs::copy_file(day.Sdm(), TankLife(TankLifeVariant::Plain),
                       fs::copy_options::overwrite_existing);
       },
       1, [] { return TankLife(TankLifeVariant::Plain); }},
      {"quality pair with trailing characters",
       [](ExtraDay&) { WriteTextFile(Quality(), "3 1\n17 9x\n"); }, 1,
       [] { return Quality() + " at line 2: \"x\""; }},
      {"quality file ends inside a pair", [](ExtraDay&) { WriteTextFile(Quality(), "3 1\n17"); }, 1,
       [] { return Quality() + " at line 2"; }},
      {"quality file is a directory", [&](ExtraDay&) { directory(Quality()); }, 1,
       [] { return Quality() + ": not a regular file"; }},
      {"raining file with a word", [](ExtraDay&) { WriteTextFile(Raining(), "3 1\n\n5 six\n"); }, 1,
       [] { return Raining() + " at line 3: \"six\""; }},
      {"raining file is a directory", [&](ExtraDay&) { directory(Raining()); }, 1,
       [] { return Raining() + ": not a regular file"; }},
      {"missing quality and raining files",
       [](ExtraDay&) {
         // Absent files are accepted with status 0, whereas a directory in the place of either
         // gives 1.
         fs::remove(Quality());
         fs::remove(Raining());
       },
       0, [] { return std::string(); }},
      {"weather file with malformed lines",
       [&](ExtraDay&) { WriteTextFile(weather, "x\n0111 2010 123 13 zero 1 2\n"); }, 0,
       [] { return std::string(); }},
      {"weather file is a directory", [&](ExtraDay&) { directory(weather); }, 1,
       [&] { return weather + ": not a regular file"; }},
      {"truncated merged SD file", [&](ExtraDay& day) { truncate(day.Sdm()); }, 1,
       [this] { return Sdm(); }},
      {"merged SD file is a directory", [&](ExtraDay& day) { directory(day.Sdm()); }, 1,
       [this] { return Sdm(); }},
      {"merged SD file of another kind", [](ExtraDay& day) { WriteTankLife(day.Sdm()); }, 1,
       [this] { return Sdm(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp ran just once for the whole test, so each case clears the prefix and rebuilds it.
    // Otherwise the damage or the output of one case would reach the next.
    fs::remove_all(fPrefix.Path());
    fs::create_directories(fPrefix.Path());
    SetUp();
    c.damage(*this);
    const Result result = Run();
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    // Checked for successful cases too, since a tolerated fault must still be reported.
    EXPECT_TRUE(Contains(result.err, c.message())) << result.err;
    if (c.status != 0) {
      EXPECT_TRUE(Contains(result.out, "FAILED"));
      EXPECT_FALSE(fs::exists(Out()));
      // One account of a refused day: nothing said to be used of what was not written.
      EXPECT_FALSE(Contains(result.err, " used")) << result.err;
    }
    EXPECT_EQ(Temporaries(fPrefix.Path() + "/out"), std::vector<std::string>{});
  }
}

// The output is never one of the step's inputs, however it is spelled.
TEST_F(ExtraDay, AnOutputThatIsAnInputIsRefused) {
  const std::string link = fPrefix.Path() + "/linked_sdm.root";
  // A second name for the same file, which no tidying of the path text can reveal; only comparing
  // file identity can.
  fs::create_hard_link(Sdm(), link);
  // Taken before the runs, to show later that a refusal comes before anything is written to the
  // inputs.
  const std::string sdmBytes = ReadTextFile(Sdm());
  const std::string qualityBytes = ReadTextFile(Quality());
  struct Case {
    std::string out;
    std::string message;
  };
  // A redundant `.`, a hard link, and a detour through `..` that leads back to the quality file
  // because its directory is named 05. The last message must give the path in the layout's
  // spelling, not the one typed.
  const std::vector<Case> cases = {
      {fPrefix.Path() + "/./sdm_2010_05_03_12h00.root", "--out must be a new file"},
      {link, "--out must be a new file"},
      {fs::path(Quality()).parent_path().string() + "/../05/qcn_2010_05_03.dat",
       "--out must be a new file, not the input " + Quality()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const Result result = RunZadavud({"extra", "--sdm", Sdm(), "--out", c.out}, fPrefix.Path());
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    EXPECT_EQ(ReadTextFile(Sdm()), sdmBytes);
    EXPECT_EQ(ReadTextFile(Quality()), qualityBytes);
  }
}

} // namespace
