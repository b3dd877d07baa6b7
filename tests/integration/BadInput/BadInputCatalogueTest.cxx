// The bad-input catalogue: every reader of the project's ROOT files meets the same
// damaged inputs (missing, empty, truncated at several points, another kind of
// file, a file on which ROOT throws while opening it, a directory, no read
// permission) made from a valid file of its kind (the fuzz seed corpus), and must
// refuse each with a message naming the file on standard error, without crashing
// (each case runs in a child process, so a crash is one failed case).  A tank-life
// record that counts more periods than it holds is reported and its station not
// alive.  The daily product built from a damaged merged SD file must neither
// appear nor change.  Every step of `zadavud` given a storage prefix whose status
// cannot be read (a symbolic-link loop, a name over NAME_MAX, a path over
// PATH_MAX) ends with a message naming the path and a failure, not a crash.  An
// output that is a directory, FIFO, device or link is refused and left as it was.  A
// damaged JSON summary (a step's or a day's: nested deep, cut, a number out of its
// field's range, nan, a running day without a live pid) is refused by its reader,
// by `zadavud reprocess --status` and by `zadavud report`, naming the file.
#include "ZaDavudTest/CaseNames.h"
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "EyeEvent/TEyeEvent.h"
#include "EyeEvent/TEyeEventFile.h"
#include "MdEvent/MdEvent.h"
#include "ProductIO/StepSummary.h"
#include "Production/DaySummary.h"
#include "Production/ProductionDay.h"
#include "SdMonitoring/SDMonCalFile.h"
#include "SdStore/IoSd.h"
#include "SdStore/IoSdEvent.h"
#include "Storage/StorageLayout.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavud/RdTools.h"
#include "ZaDavud/SdExtraData.h"
#include "ZaDavud/T2Tank.h"
#include "ZaDavud/ZaDavud.h"

#include <gtest/gtest.h>

#include <TFile.h>
#include <TTree.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ZaDavudTest::CapturedOutput;
using ZaDavudTest::Contains;
using ZaDavudTest::CopyCut;
using ZaDavudTest::ReadTextFile;
using ZaDavudTest::ScopedStoragePrefix;
using ZaDavudTest::WriteTextFile;

namespace {

std::string SourceDir() {
  const char* source = std::getenv("ZADAVUD_TEST_SOURCE_DIR");
  return source ? source : ".";
}

std::string Seed(const std::string& name) {
  return SourceDir() + "/fuzz/corpus/root_files/" + name;
}

// What a case run in a child process did: its exit status (0 when `run` answered
// true, 1 when false, 128 + the signal that ended it, e.g. 134 for an uncaught
// exception) and its standard error.  Standard output is dropped.
struct ChildRun {
  int status = -1;
  std::string err;
};

ChildRun InChild(const std::function<bool()>& run) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string errPath = scratch.Path() + "/stderr.txt";
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(errPath.c_str(), "w", stderr) || !std::freopen("/dev/null", "w", stdout)) {
      _exit(99);
    }
    // An exception would reach the test framework of the child process: it ends
    // the child as it ends a program, through std::terminate (status 134).
    bool answer = false;
    try {
      answer = run();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "uncaught exception: %s\n", error.what());
      std::abort();
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(answer ? 0 : 1);
  }
  ChildRun result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.err = ReadTextFile(errPath);
  return result;
}

// 128 + a signal: 134 (an uncaught exception), 136, 139 ...
bool Crashed(int status) {
  return status > 128;
}

// A reader of one kind of file: true when it read the file whole.
struct Reader {
  std::string name;
  std::string seed;      // a valid file of the kind
  std::string otherKind; // a valid file of another kind
  std::function<bool(const std::string&)> read;
};

bool ReadTankLife(const std::string& path) {
  std::vector<T2Tank> records;
  return ZaDavud::ReadTankLifeFile(path, records) && !records.empty();
}

bool ReadSd(const std::string& path) {
  IoSd input(std::vector<std::string>{path});
  if (!input.IsOpen() || input.LastEvent() == 0) {
    return false;
  }
  for (int e = input.FirstEvent(); e < input.LastEvent(); e = input.NextEvent()) {
    IoSdEvent event;
    if (!input.Read(e, event)) {
      return false;
    }
  }
  return true;
}

bool ReadMonitoring(const std::string& path) {
  std::vector<TSDMonCal> records;
  return SdMonitoring::ReadSDMonCalFile(path, records) && !records.empty();
}

bool ReadMd(const std::string& path) {
  std::vector<md::Event> events;
  return md::ReadEventFile(path, events) && !events.empty();
}

// The radio merge's reader; the seed holds two events triggered by the SD.
bool ReadRadio(const std::string& path) {
  std::vector<int> entries;
  return BuildSortedEventList(path.c_str(), entries).size() == 2;
}

bool ReadEye(const std::string& path) {
  TEyeEventFile file(path.c_str());
  TEyeEvent* event = nullptr;
  long read = 0;
  while (file.IsOpen() && file.ReadEvent(&event)) {
    ++read;
  }
  delete event;
  return read > 0 && read == file.GetNEvents();
}

bool ReadObrix(const std::string& path) {
  ObrixFile file(path.c_str());
  ObrixEvent event;
  long read = 0;
  Int_t status = 0;
  while (file.IsOpen() && (status = file.ReadNext(event)) == 0) {
    ++read;
  }
  return read > 0 && status == 1;
}

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"tank-life", Seed("tank_life.root"), Seed("monitoring.root"), ReadTankLife},
      {"SD", Seed("sd.root"), Seed("tank_life.root"), ReadSd},
      {"monitoring", Seed("monitoring.root"), Seed("sd.root"), ReadMonitoring},
      {"eye-event", Seed("eye.root"), Seed("obrix.root"), ReadEye},
      {"combined-event", Seed("obrix.root"), Seed("eye.root"), ReadObrix},
      {"MD", Seed("md.root"), Seed("sd.root"), ReadMd},
      {"radio", Seed("radio.root"), Seed("md.root"), ReadRadio},
  };
  return readers;
}

// One kind of damage: makes `path` from the reader's files.
struct Damage {
  std::string name;
  std::function<void(const Reader&, const std::string& path)> make;
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = {
      {"missing", [](const Reader&, const std::string&) {}},
      {"empty", [](const Reader&, const std::string& p) { WriteTextFile(p, ""); }},
      {"header only", [](const Reader& r, const std::string& p) { CopyCut(r.seed, p, 0.02); }},
      {"truncated at a quarter",
       [](const Reader& r, const std::string& p) { CopyCut(r.seed, p, 0.25); }},
      {"truncated at a half",
       [](const Reader& r, const std::string& p) { CopyCut(r.seed, p, 0.5); }},
      {"truncated near the end",
       [](const Reader& r, const std::string& p) { CopyCut(r.seed, p, 0.95); }},
      {"another kind of file",
       [](const Reader& r, const std::string& p) { CopyCut(r.otherKind, p, 1.0); }},
      {"text instead of ROOT",
       [](const Reader&, const std::string& p) { WriteTextFile(p, "+ 1 2 3\n"); }},
      // Found by fuzzing: ROOT throws std::length_error while opening it.
      {"ROOT throws while opening",
       [](const Reader&, const std::string& p) {
         fs::copy_file(
             SourceDir() + "/tests/integration/BadInput/files/root-throws-length-error.root", p);
       }},
      {"directory", [](const Reader&, const std::string& p) { fs::create_directories(p); }},
  };
  return damages;
}

TEST(BadInputCatalogue, EveryReaderRefusesEveryDamageWithAMessageNamingTheFile) {
  ScopedStoragePrefix prefix;
  for (const Reader& reader : Readers()) {
    ASSERT_TRUE(fs::exists(reader.seed)) << reader.seed;
    const std::string valid = prefix.Path() + "/valid-" + fs::path(reader.seed).filename().string();
    fs::copy_file(reader.seed, valid);
    EXPECT_TRUE(reader.read(valid)) << reader.name << " reader refuses its own valid file";
    for (const Damage& damage : Damages()) {
      SCOPED_TRACE(reader.name + " reader, " + damage.name);
      const std::string path = prefix.Path() + "/" + reader.name + "/" + damage.name + ".root";
      fs::create_directories(fs::path(path).parent_path());
      damage.make(reader, path);
      const ChildRun run = InChild([&] { return reader.read(path); });
      EXPECT_EQ(run.status, 1) << "0: read as valid, 1: refused, above 128: crashed";
      EXPECT_TRUE(Contains(run.err, path)) << "standard error:\n" << run.err;
    }
  }
}

TEST(BadInputCatalogue, UnreadableFilesAreRefusedWithAMessage) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root: a file without read permission is still readable";
  }
  ScopedStoragePrefix prefix;
  for (const Reader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    const std::string path =
        prefix.Path() + "/unreadable-" + fs::path(reader.seed).filename().string();
    fs::copy_file(reader.seed, path);
    fs::permissions(path, fs::perms::none);
    const ChildRun run = InChild([&] { return reader.read(path); });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, path)) << run.err;
  }
}

// A damaged merged SD file: the day's new SD file with extra data neither appears
// nor, when it exists, changes.
TEST(BadInputCatalogue, DamagedMergedSdFileLeavesTheProductAlone) {
  ScopedStoragePrefix prefix;
  const Reader& sd = Readers()[1];
  for (const Damage& damage : Damages()) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(damage.name + (existing ? ", product present" : ", no product"));
      const std::string dir =
          prefix.Path() + "/" + damage.name + (existing ? "-present" : "-absent");
      fs::create_directories(dir);
      const std::string input = dir + "/sdm_2010_05_03_12h00.root";
      const std::string output = dir + "/out/sdm_extra_2010_05_03_12h00.root";
      fs::create_directories(dir + "/out");
      damage.make(sd, input);
      if (existing) {
        WriteTextFile(output, "the product of an earlier run");
      }
      const ChildRun run = InChild([&] {
        ZaDavud::ExtraDataSummary summary;
        return ZaDavud::AddExtraDataToSdFile(input, output, false, false, summary);
      });
      EXPECT_EQ(run.status, 1) << "0: done, 1: refused, above 128: crashed";
      EXPECT_TRUE(Contains(run.err, input)) << run.err;
      if (existing) {
        EXPECT_EQ(ReadTextFile(output), "the product of an earlier run");
      } else {
        EXPECT_FALSE(fs::exists(output));
      }
      // Nothing else (no temporary file) is left beside the product.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/out"), fs::directory_iterator()),
                existing ? 1 : 0);
    }
  }
}

// A tank-life file whose second record (station 1) counts five periods but holds
// one: its readers report the file and treat the station as not alive, without
// reading past the record's vectors.
TEST(BadInputCatalogue, TankLifeRecordCountingMorePeriodsThanItHoldsIsReported) {
  ScopedStoragePrefix prefix;
  const int year = 2010, month = 5, day = 3;
  const unsigned int noon = date2gps(year, month, day, 12, 0, 0);
  for (auto variant : {ZaDavud::TankLifeVariant::Plain, ZaDavud::TankLifeVariant::Shortened120}) {
    const std::string path = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
        {year, month, day}, {false, false}, variant);
    fs::create_directories(fs::path(path).parent_path());
    TFile file(path.c_str(), "RECREATE", "", 1);
    auto* tree = new TTree("T2TankEvent", "tree for T2Tank objects");
    T2Tank record;
    T2Tank* address = &record;
    tree->Branch("T2Tank", &address, 16000, 0);
    for (unsigned int station : {0u, 1u}) {
      record = T2Tank(station, static_cast<Int_t>(noon));
      record.AddPeriod(static_cast<Int_t>(noon), static_cast<Int_t>(noon + 80000));
      if (station == 1) {
        record.fSize = 5;
      }
      tree->Fill();
    }
    tree->Write();
  }
  const std::string path = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
      {year, month, day}, {false, false}, ZaDavud::TankLifeVariant::Plain);

  struct Case {
    std::string name;
    std::function<bool()> run; // true when the stations come out as they should
  };
  const std::vector<Case> cases = {
      {"ReadTankLifeFile, the records then used",
       [&] {
         std::vector<T2Tank> records;
         ZaDavud::ReadTankLifeFile(path, records);
         for (T2Tank& record : records) {
           record.IsAlive(static_cast<Int_t>(noon + 100));
           record.TankLifeTime();
         }
         return true;
       }},
      {"SdExtraData::LoadT2 and AddToEvent",
       [&] {
         SdT3 t3;
         t3.fUtcTime = static_cast<UInt_t>(ZaDavudTest::UtcOfGps(noon + 100));
         SdExtraData extra(t3);
         extra.LoadT2(false, false);
         IoSdEvent event = ZaDavudTest::SdEvent(
             1, noon + 100, 0, 0, 0, {ZaDavudTest::SdStation(0), ZaDavudTest::SdStation(1)});
         extra.AddToEvent(&event);
         return event.fStations[0].fTankAlive == 1 && event.fStations[1].fTankAlive == 0;
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const ChildRun run = InChild(each.run);
    EXPECT_EQ(run.status, 0) << "1: station 0 not alive or station 1 alive, above 128: crashed";
    EXPECT_TRUE(Contains(run.err, path)) << "standard error:\n" << run.err;
  }
}

// ---- Damaged JSON summaries ----

// A damaged summary, as a step's <step>.json and as a day's day.json.
struct SummaryDamage {
  std::string name;
  std::string step;
  std::string day;
};

const std::vector<SummaryDamage>& SummaryDamages() {
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  const auto step = [](const std::string& exitStatus, const std::string& count) {
    return "{\"step\": \"x\", \"status\": \"done\", \"exit_status\": " + exitStatus +
           ", \"counts\": {\"n\": " + count + "}, \"products\": []}\n";
  };
  const auto day = [](const std::string& status, const std::string& members) {
    return "{\"date\": \"2004-06-02\", \"status\": \"" + status + "\", " + members + "}\n";
  };
  static const std::vector<SummaryDamage> damages = {
      {"nested 30,000 deep", step("0", deep), day("done", "\"pid\": " + deep)},
      {"wide and then cut", step("0", "1, " + std::string(200000, ' ')),
       day("done", "\"steps\": [" + std::string(200000, ' '))},
      {"1e300 as a whole number", step("1e300", "0"), day("done", "\"pid\": 1e300")},
      {"beyond the range of its field", step("0", "1e300"), day("done", "\"max_rss_kb\": -1e10")},
      {"a fraction as a whole number", step("2.5", "0"), day("done", "\"pid\": 2.5")},
      {"nan as a number", step("nan", "0"), day("done", "\"seconds\": nan")},
      {"infinity as a number", step("0", "1e999"), day("done", "\"seconds\": -1e999")},
      {"a running day without a live pid", step("0", "-1e19"),
       day("running", "\"pid\": -5, \"host\": \"here\"")},
  };
  return damages;
}

TEST(BadInputCatalogue, DamagedSummariesAreRefusedWithAMessageNamingTheFile) {
  ScopedStoragePrefix prefix;
  const Production::Day date{2004, 6, 2};
  const std::string dayPath = ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(date, {});
  fs::create_directories(fs::path(dayPath).parent_path());
  const std::string stepPath = fs::path(dayPath).parent_path().string() + "/x.json";
  for (const SummaryDamage& damage : SummaryDamages()) {
    SCOPED_TRACE(damage.name);
    WriteTextFile(stepPath, damage.step);
    WriteTextFile(dayPath, damage.day);
    ChildRun run = InChild([&] {
      ProductIO::StepSummary summary;
      std::string error;
      const bool read = ProductIO::ReadStepSummary(stepPath, summary, error);
      std::fprintf(stderr, "%s\n", error.c_str());
      return read;
    });
    EXPECT_EQ(run.status, 1) << "step summary: 0 read as valid, 1 refused, above 128 crashed";
    EXPECT_TRUE(Contains(run.err, stepPath)) << run.err;
    run = InChild([&] {
      Production::DayReport report;
      std::string error;
      const bool read = Production::ReadDayReport(dayPath, report, error);
      std::fprintf(stderr, "%s\n", error.c_str());
      return read;
    });
    EXPECT_EQ(run.status, 1) << "day summary: 0 read as valid, 1 refused, above 128 crashed";
    EXPECT_TRUE(Contains(run.err, dayPath)) << run.err;
    // As `zadavud reprocess --status` and `zadavud report` read it.
    const ZaDavudTest::ProgramResult status = ZaDavudTest::RunProgram(
        {ZADAVUD_TOOL, "reprocess", "--from", "2004-06-02", "--to", "2004-06-02", "--status"},
        prefix.Path());
    EXPECT_EQ(status.status, 1) << status.err;
    EXPECT_TRUE(Contains(status.out + status.err, dayPath)) << status.out << status.err;
    EXPECT_FALSE(Contains(status.out, "2004-06-02 running")) << status.out;
    const ZaDavudTest::ProgramResult page =
        ZaDavudTest::RunProgram({ZADAVUD_TOOL, "report", "--date", "2004-06-02"}, prefix.Path());
    EXPECT_EQ(page.status, 1) << page.err;
    EXPECT_TRUE(Contains(page.err, dayPath)) << page.err;
  }
}

// ---- Every step of zadavud under a storage prefix whose status cannot be read ----

// A prefix that cannot be used, made in `scratch`.
struct BadPrefix {
  std::string name;
  std::function<std::string(const std::string& scratch)> make;
};

const std::vector<BadPrefix>& BadPrefixes() {
  static const std::vector<BadPrefix> prefixes = {
      {"SymbolicLinkLoop",
       [](const std::string& scratch) {
         const std::string loop = scratch + "/loop";
         fs::create_directory_symlink("loop", loop);
         return loop;
       }},
      {"NameOverNameMax",
       [](const std::string& scratch) { return scratch + "/" + std::string(NAME_MAX + 20, 'n'); }},
      {"PathOverPathMax",
       [](const std::string& scratch) {
         std::string path = scratch;
         while (path.size() <= PATH_MAX) {
           path += "/" + std::string(200, 'p');
         }
         return path;
       }},
      {"UrlOfARemoteStore",
       [](const std::string&) { return std::string("root://eos.example//store"); }},
  };
  return prefixes;
}

// One step's command line under the prefix P; `valid` is a directory with valid
// inputs outside the prefix (a merged SD file and a raw SD file of 2004-06-02),
// so that the steps taking named inputs get as far as their outputs.
struct StepCase {
  std::string name;
  std::function<std::vector<std::string>(const std::string& P, const std::string& valid)> arguments;
};

const char* const kDate = "2004-06-02";

const std::vector<StepCase>& StepCases() {
  static const std::vector<StepCase> cases = {
      {"tank-life",
       [](const std::string&, const std::string&) {
         return std::vector<std::string>{"tank-life", "--date", kDate};
       }},
      {"quality",
       [](const std::string&, const std::string&) {
         return std::vector<std::string>{"quality", "--date", kDate};
       }},
      {"sd-merge",
       [](const std::string& P, const std::string&) {
         return std::vector<std::string>{"sd-merge", "--date", kDate,
                                         ZaDavud::StorageLayout(P).SdRawFile({2004, 6, 2}, 'A')};
       }},
      {"sd-merge --follow-days",
       [](const std::string&, const std::string& valid) {
         return std::vector<std::string>{"sd-merge", "--follow-days",
                                         valid + "/sd_raw_A_2004_06_02.root"};
       }},
      {"extra",
       [](const std::string& P, const std::string& valid) {
         return std::vector<std::string>{"extra", "--sdm", valid + "/sdm_2004_06_02_12h00.root",
                                         "--out", P + "/sdx_2004_06_02_12h00.root"};
       }},
      {"md-merge",
       [](const std::string& P, const std::string& valid) {
         return std::vector<std::string>{"md-merge",
                                         "--date",
                                         kDate,
                                         "--sdm",
                                         valid + "/sdm_2004_06_02_12h00.root",
                                         ZaDavud::StorageLayout(P).MdRawFile({2004, 6, 2}, '1')};
       }},
      {"hybrid",
       [](const std::string& P, const std::string& valid) {
         return std::vector<std::string>{"hybrid", "--sdm", valid + "/sdm_2004_06_02_12h00.root",
                                         "--out", P + "/hybrid_2004_06_02.root"};
       }},
      {"rd-merge",
       [](const std::string& P, const std::string&) {
         return std::vector<std::string>{"rd-merge",
                                         "--date",
                                         kDate,
                                         "--radio",
                                         P + "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root",
                                         "--combined",
                                         P + "/hybrid_2004_06_02.root"};
       }},
      {"fd-list",
       [](const std::string&, const std::string&) {
         return std::vector<std::string>{"fd-list", "--sdm", "sdm_2004_06_02_12h00.root"};
       }},
      {"day",
       [](const std::string&, const std::string&) {
         return std::vector<std::string>{"day", "--date", kDate};
       }},
  };
  return cases;
}

// Runs with the working directory at `directory` (the steps that write below the
// working directory write there), restoring it after.
class WorkingDirectory {
public:
  explicit WorkingDirectory(const std::string& directory) {
    std::error_code ec;
    fSaved = fs::current_path(ec);
    fs::current_path(directory, ec);
  }
  ~WorkingDirectory() {
    std::error_code ec;
    fs::current_path(fSaved, ec);
  }

private:
  fs::path fSaved;
};

void PrintTo(const BadPrefix& prefix, std::ostream* os) {
  *os << prefix.name;
}

class BadStoragePrefix : public ::testing::TestWithParam<BadPrefix> {};

TEST_P(BadStoragePrefix, EveryStepFailsWithAMessageNamingThePathAndDoesNotCrash) {
  ZaDavudTest::ScratchDirectory scratch;
  const std::string valid = scratch.Path() + "/valid";
  fs::create_directories(valid);
  const unsigned int noon = date2gps(2004, 6, 2, 12, 0, 0);
  const std::vector<IoSdEvent> events = {ZaDavudTest::SdEvent(1, noon + 3600, 0),
                                         ZaDavudTest::SdEvent(2, noon + 7200, 0)};
  ZaDavudTest::WriteSdFile(valid + "/sdm_2004_06_02_12h00.root", events);
  // Records from the day before to two days after: following the days, the day of
  // 2004-06-02 is covered to its end and gets its file.
  const unsigned int day = 86400;
  ZaDavudTest::WriteSdFile(
      valid + "/sd_raw_A_2004_06_02.root",
      {ZaDavudTest::SdEvent(1, noon - day + 3600, 0), ZaDavudTest::SdEvent(2, noon + 3600, 0),
       ZaDavudTest::SdEvent(3, noon + 7200, 0), ZaDavudTest::SdEvent(4, noon + day + 3600, 0),
       ZaDavudTest::SdEvent(5, noon + 2 * day + 7200, 0)});
  const std::string work = scratch.Path() + "/work";
  fs::create_directories(work);
  const std::string prefix = GetParam().make(scratch.Path());
  WorkingDirectory inWork(work);

  for (const StepCase& step : StepCases()) {
    SCOPED_TRACE("zadavud " + step.name);
    const ZaDavudTest::ProgramResult result =
        ZaDavudTest::RunZadavud(step.arguments(prefix, valid), prefix);
    EXPECT_NE(result.status, 0) << "standard output:\n"
                                << result.out << "standard error:\n"
                                << result.err;
    EXPECT_FALSE(Crashed(result.status)) << "exit status " << result.status << "\n" << result.err;
    // The message may be part of the step's summary (the day runner's).
    EXPECT_TRUE(Contains(result.err, prefix) || Contains(result.out, prefix))
        << "exit status " << result.status << ", standard error:\n"
        << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, BadStoragePrefix, ::testing::ValuesIn(BadPrefixes()),
                         ZaDavudTest::RowName());

// ---- Outputs that are not regular files ----

// What may stand at an output's path and must never be replaced, made in the
// scratch folder; `outside` is a regular file a link may point at.
struct OutputNode {
  std::string name;
  std::function<void(const std::string& path, const std::string& outside)> make;
};

const std::vector<OutputNode>& OutputNodes() {
  static const std::vector<OutputNode> nodes = {
      {"directory", [](const std::string& p, const std::string&) { fs::create_directory(p); }},
      {"FIFO", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); }},
      // The numbers of the machine's null device, on a node of the test's own.
      {"character device",
       [](const std::string& p, const std::string&) {
         ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3));
       }},
      {"symbolic link",
       [](const std::string& p, const std::string& outside) { fs::create_symlink(outside, p); }},
  };
  return nodes;
}

// A command line with the node `N` as one of its outputs; `valid` holds a valid
// merged SD file and a raw MD file of 2004-06-02, `S` is a --summary that must not
// be written.
struct OutputCase {
  std::string name;
  std::function<std::vector<std::string>(const std::string& N, const std::string& valid,
                                         const std::string& S)>
      arguments;
};

const std::vector<OutputCase>& OutputCases() {
  static const std::vector<OutputCase> cases = {
      {"extra --out (an SD file)",
       [](const std::string& N, const std::string& valid, const std::string& S) {
         return std::vector<std::string>{
             "extra", "--sdm", valid + "/sdm_2004_06_02_12h00.root", "--out", N, "--summary", S};
       }},
      {"hybrid --out (a combined-event file)",
       [](const std::string& N, const std::string& valid, const std::string& S) {
         return std::vector<std::string>{
             "hybrid", "--sdm", valid + "/sdm_2004_06_02_12h00.root", "--out", N, "--summary", S};
       }},
      {"tank-life --plot",
       [](const std::string& N, const std::string&, const std::string& S) {
         return std::vector<std::string>{"tank-life", "--date", kDate, "--plot", N, "--summary", S};
       }},
      {"md-merge --plot",
       [](const std::string& N, const std::string& valid, const std::string& S) {
         return std::vector<std::string>{
             "md-merge", "--date", kDate,       "--sdm", valid + "/sdm_2004_06_02_12h00.root",
             "--plot",   N,        "--summary", S,       valid + "/md.root"};
       }},
      {"score --score-json",
       [](const std::string& N, const std::string& valid, const std::string&) {
         return std::vector<std::string>{"score",        "tank-life",
                                         "--truth",      valid,
                                         "--summary",    valid + "/tank-life.json",
                                         "--score-json", N};
       }},
      {"tank-life --summary",
       [](const std::string& N, const std::string&, const std::string&) {
         return std::vector<std::string>{"tank-life", "--date", kDate, "--summary", N};
       }},
      {"md-merge --summary, options refused as well",
       [](const std::string& N, const std::string& valid, const std::string&) {
         return std::vector<std::string>{
             "md-merge", "--date", kDate,       "--sdm", valid + "/sdm_2004_06_02_12h00.root",
             "--window", "-5",     "--summary", N,       valid + "/md.root"};
       }},
  };
  return cases;
}

// Every output option refuses a node that is not a regular file: exit status 2, a
// message naming it, the node (and a link's target) as it was, and nothing written,
// the summary included.
TEST(BadInputCatalogue, OutputsThatAreNotRegularFilesAreRefused) {
  ScopedStoragePrefix prefix;
  const std::string valid = prefix.Path() + "/valid";
  fs::create_directories(valid);
  const unsigned int noon = date2gps(2004, 6, 2, 12, 0, 0);
  ZaDavudTest::WriteSdFile(valid + "/sdm_2004_06_02_12h00.root",
                           {ZaDavudTest::SdEvent(1, noon + 3600, 0)});
  fs::copy_file(Seed("md.root"), valid + "/md.root");
  for (const OutputNode& node : OutputNodes()) {
    if (node.name == "character device" && geteuid() != 0) {
      continue; // mknod needs root
    }
    for (const OutputCase& step : OutputCases()) {
      SCOPED_TRACE(node.name + " at zadavud " + step.name);
      ZaDavudTest::ScratchDirectory scratch;
      const std::string outside = scratch.Path() + "/outside.txt";
      const std::string nodePath = scratch.Path() + "/output";
      const std::string summary = scratch.Path() + "/summary.json";
      WriteTextFile(outside, "outside");
      node.make(nodePath, outside);
      const fs::file_type planted = fs::symlink_status(nodePath).type();
      ASSERT_NE(planted, fs::file_type::not_found);
      std::vector<std::string> arguments = step.arguments(nodePath, valid, summary);
      arguments.insert(arguments.begin(), ZADAVUD_TOOL);
      const ZaDavudTest::ProgramResult result = ZaDavudTest::RunProgram(arguments, prefix.Path());
      EXPECT_EQ(result.status, 2) << result.err;
      EXPECT_TRUE(Contains(result.err, nodePath)) << result.err;
      EXPECT_EQ(fs::symlink_status(nodePath).type(), planted);
      EXPECT_EQ(ReadTextFile(outside), "outside");
      EXPECT_FALSE(fs::exists(summary));
      EXPECT_EQ(ZaDavudTest::PartialFiles(scratch.Path()), std::vector<std::string>{});
    }
  }
}

// The library's own publication refuses the same nodes for a ROOT product whose
// path no command line named (the step fails; the node stays).
TEST(BadInputCatalogue, RootProductOverANodeIsNotPublished) {
  ScopedStoragePrefix prefix;
  const unsigned int noon = date2gps(2010, 5, 3, 12, 0, 0);
  const std::string input = prefix.Path() + "/sdm_2010_05_03_12h00.root";
  ZaDavudTest::WriteSdFile(input, {ZaDavudTest::SdEvent(1, noon + 3600, 0)});
  for (const OutputNode& node : OutputNodes()) {
    if (node.name == "character device" && geteuid() != 0) {
      continue;
    }
    SCOPED_TRACE(node.name);
    ZaDavudTest::ScratchDirectory scratch;
    const std::string outside = scratch.Path() + "/outside.txt";
    const std::string output = scratch.Path() + "/sdm_extra_2010_05_03_12h00.root";
    WriteTextFile(outside, "outside");
    node.make(output, outside);
    const fs::file_type planted = fs::symlink_status(output).type();
    const ChildRun run = InChild([&] {
      ZaDavud::ExtraDataSummary summary;
      return ZaDavud::AddExtraDataToSdFile(input, output, false, false, summary);
    });
    EXPECT_EQ(run.status, 1) << "0: published, 1: refused, above 128: crashed";
    EXPECT_TRUE(Contains(run.err, output + " is a")) << run.err;
    EXPECT_TRUE(Contains(run.err, "not a regular file")) << run.err;
    EXPECT_EQ(fs::symlink_status(output).type(), planted);
    EXPECT_EQ(ReadTextFile(outside), "outside");
    EXPECT_EQ(ZaDavudTest::PartialFiles(scratch.Path()), std::vector<std::string>{});
  }
}

} // namespace
