// `zadavud md-merge` and `zadavud rd-merge` when things go wrong: each product set
// (merged file with its report or bookkeeping files) killed at every kill point,
// a full disk, damaged and odd inputs, an output that is an input, two runs at
// once, and options that cannot mean a merge.
#include "ZaDavudTest/DamagedFiles.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include "DateUtils/DateUtils.h"
#include "EyeEvent/ObrixEvent.h"
#include "EyeEvent/ObrixFile.h"
#include "MdEvent/MdEvent.h"
#include "ProductIO/StepSummary.h"
#include "RdEvent/ZIRPevent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavudTest::Contains;
using ZaDavudTest::ReadTextFile;
using ZaDavudTest::ScratchDirectory;
using ZaDavudTest::WriteTextFile;

constexpr int kEvents = 3000; // enough for several baskets per file, so damage hits mid-file

// The inputs of one production day (2004-06-15), written once per test program.
class DayInputs {
public:
  static const DayInputs& Get() {
    static const DayInputs inputs;
    return inputs;
  }
  std::string Path(const std::string& name) const { return fDirectory.Path() + "/" + name; }

private:
  DayInputs() {
    const unsigned int noon = date2gps(2004, 6, 15, 12, 0, 0);
    std::mt19937_64 random(7);
    std::vector<IoSdEvent> sd;
    std::vector<md::Event> a, b;
    std::vector<ZIRPevent> radio;
    ObrixFile combined(Path("combined.root").c_str(), "RECREATE");
    for (int k = 0; k < kEvents; ++k) {
      const unsigned int second = noon + 10u * static_cast<unsigned int>(k);
      if (k % 4 != 3) { // every fourth MD event has no SD partner
        sd.push_back(ZaDavudTest::SdEvent(static_cast<unsigned int>(k + 1), second, 500));
      }
      for (auto* source : {&a, &b}) {
        md::Event event;
        const unsigned int cycle = static_cast<unsigned int>(2 * k + (source == &a ? 0 : 1));
        event.GetTrigger() = md::Trigger(second, source == &a ? 520 : 560, "md");
        event.SetCycle(cycle);
        event.SetId(cycle);
        event.SetUtcTime(ZaDavudTest::UtcOfGps(second));
        md::Counter counter;
        counter.fId = source == &a ? 1 : 2;
        counter.fModules.push_back(md::Module{1, {md::Entry{0, random()}, md::Entry{1, random()}}});
        event.GetCounters().push_back(counter);
        source->push_back(event);
      }
      ZIRPevent rd;
      rd.setZirpEventEventId(k);
      rd.setZirpEventSeconds(second);
      rd.setZirpEventNanoSeconds(k % 5 == 4 ? 900000 : 500000 - 136000); // some unmatched
      rd.setZirpEventEventType(0x008);
      rd.setZirpEventTriggerIsSD(1);
      rd.setZirpEventWords({static_cast<Int_t>(random()), static_cast<Int_t>(random())});
      radio.push_back(rd);
      ObrixEvent event;
      IoSdEvent part = ZaDavudTest::SdEvent(static_cast<unsigned int>(k + 1), second, 500);
      part.fTrigger.fTriggerName = "Hybrid";
      event.SetSd(part);
      combined.Write(event, true);
    }
    combined.Close();
    ZaDavudTest::WriteSdFile(Path("sdm.root"), sd);
    md::WriteEventFile(Path("md_a.root"), a);
    md::WriteEventFile(Path("md_b.root"), b);
    RadioFileIO::WriteRadioFile(Path("radio.root"), radio);
  }
  ScratchDirectory fDirectory;
};

// The two steps as the tests run them.
struct Step {
  std::string name;
  std::string prefix;                // output name prefix
  std::vector<std::string> products; // suffixes of the product set, the merged file last
  std::string input;                 // the input replaced by a damaged copy in the damage table

  std::string Product(const std::string& work, const std::string& suffix) const {
    return work + "/2004/06/" + prefix + "_2004_06_15_12h00" + suffix;
  }
  std::vector<std::string> Arguments(const std::map<std::string, std::string>& inputs) const {
    if (name == "md-merge") {
      return {"md-merge",
              "--date",
              "2004-06-15",
              "--sdm",
              inputs.at("sdm.root"),
              inputs.at("md_a.root"),
              inputs.at("md_b.root")};
    }
    return {"rd-merge",
            "--date",
            "2004-06-15",
            "--radio",
            inputs.at("radio.root"),
            "--combined",
            inputs.at("combined.root")};
  }
};

const Step kMd{"md-merge", "mdm", {"_mismatch.txt", ".root"}, "md_a.root"};
const Step kRd{"rd-merge",
               "rdm",
               {"_rdts.txt", "_sdts.txt", "_notmatched.txt", "_matched.txt", ".root"},
               "radio.root"};

std::map<std::string, std::string> Inputs() {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"sdm.root", "md_a.root", "md_b.root", "radio.root", "combined.root"}) {
    inputs[name] = DayInputs::Get().Path(name);
  }
  return inputs;
}

// Runs the tool with `work` as working directory (outputs are named below it).
Result RunIn(const std::vector<std::string>& arguments, const std::string& work,
             const std::vector<std::string>& environment = {}) {
  return ZaDavudTest::RunZadavud(arguments, {work, environment, work});
}

// An earlier run's set: a marker text at every final name.
void WriteOldSet(const Step& step, const std::string& work) {
  for (const std::string& suffix : step.products) {
    WriteTextFile(step.Product(work, suffix), "old " + suffix + "\n");
  }
}

bool IsOld(const Step& step, const std::string& work, const std::string& suffix) {
  return ReadTextFile(step.Product(work, suffix)) == "old " + suffix + "\n";
}

// The products of a clean run, for comparison: text files by content, the merged
// file by its event count.
struct Reference {
  std::map<std::string, std::string> texts;
  long long events = 0;
};

long long EventsOf(const Step& step, const std::string& path) {
  if (step.name == "md-merge") {
    std::vector<md::Event> events;
    return md::ReadEventFile(path, events) ? static_cast<long long>(events.size()) : -1;
  }
  ObrixFile file(path.c_str());
  return file.IsOpen() ? file.GetNEvents() : -1;
}

const Reference& ReferenceOf(const Step& step) {
  static std::map<std::string, Reference> references;
  auto found = references.find(step.name);
  if (found != references.end()) {
    return found->second;
  }
  ScratchDirectory work;
  const Result result = RunIn(step.Arguments(Inputs()), work.Path());
  EXPECT_EQ(result.status, 0) << result.err;
  Reference reference;
  for (const std::string& suffix : step.products) {
    if (suffix == ".root") {
      reference.events = EventsOf(step, step.Product(work.Path(), suffix));
    } else {
      reference.texts[suffix] = ReadTextFile(step.Product(work.Path(), suffix));
    }
  }
  EXPECT_GT(reference.events, 0);
  return references[step.name] = reference;
}

// True when the product at `suffix` is the complete product of a clean run.
bool IsNew(const Step& step, const std::string& work, const std::string& suffix) {
  const std::string path = step.Product(work, suffix);
  if (suffix == ".root") {
    return EventsOf(step, path) == ReferenceOf(step).events;
  }
  return ReadTextFile(path) == ReferenceOf(step).texts.at(suffix);
}

// ---- Kill points ----------------------------------------------------------------

// Each product of each step's set, killed at each point of its publication: no
// final name holds a partial file, the old set stays (a killed publication leaves
// the products renamed before it new and the others old), and a rerun completes
// the set and leaves no temporaries.
TEST(MdRdKillPoints, NothingPartialOldSetKeptRerunCompletes) {
  if (!ZaDavudTest::KillPointsBuilt()) {
    GTEST_SKIP() << "the kill points are compiled in the dev build only";
  }
  for (const Step* step : {&kMd, &kRd}) {
    for (const char* point : {"opened", "written", "published"}) {
      for (size_t killed = 0; killed < step->products.size(); ++killed) {
        const std::string target = step->prefix + "_2004_06_15_12h00" + step->products[killed];
        SCOPED_TRACE(step->name + " killed at " + point + ":" + target);
        ScratchDirectory work;
        WriteOldSet(*step, work.Path());
        std::vector<std::string> arguments = step->Arguments(Inputs());
        arguments.push_back("--overwrite");
        const Result result = RunIn(arguments, work.Path(),
                                    {"ZADAVUD_TEST_KILL_AT=" + std::string(point) + ":" + target});
        ASSERT_EQ(result.status, 137) << result.err;
        for (size_t i = 0; i < step->products.size(); ++i) {
          const std::string& suffix = step->products[i];
          // Renamed in set order: at "published" the products up to the killed one are new.
          const bool published = std::string(point) == "published" && i <= killed;
          if (published) {
            EXPECT_TRUE(IsNew(*step, work.Path(), suffix)) << suffix;
          } else {
            EXPECT_TRUE(IsOld(*step, work.Path(), suffix)) << suffix;
          }
        }
        const Result rerun = RunIn(arguments, work.Path());
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        for (const std::string& suffix : step->products) {
          EXPECT_TRUE(IsNew(*step, work.Path(), suffix)) << suffix;
        }
        EXPECT_EQ(ZaDavudTest::PartialFiles(work.Path()), std::vector<std::string>{});
      }
    }
  }
}

// ---- A full disk ------------------------------------------------------------------

// With the disk full at several points of the writing, the step fails (exit 1)
// with a message, the old set stays whole and no temporary is left; with room
// again the rerun completes.
TEST(MdRdDiskFull, FailsKeepsTheOldSetAndRerunCompletes) {
  for (const Step* step : {&kMd, &kRd}) {
    for (long freeBytes : {0L, 16L * 1024, 96L * 1024}) {
      SCOPED_TRACE(step->name + " with " + std::to_string(freeBytes) + " bytes free");
      ZaDavudTest::SmallFilesystem small(4L * 1024 * 1024);
      if (!small.Mounted()) {
        GTEST_SKIP() << "no small file system can be mounted here (needs root and tmpfs)";
      }
      WriteOldSet(*step, small.Path());
      small.FillLeaving(freeBytes);
      std::vector<std::string> arguments = step->Arguments(Inputs());
      arguments.push_back("--overwrite");
      const Result full = RunIn(arguments, small.Path());
      EXPECT_EQ(full.status, 1) << full.out << full.err;
      EXPECT_TRUE(Contains(full.err, "zadavud " + step->name + ": ")) << full.err;
      EXPECT_FALSE(Contains(full.out, "  report ")) << "no product is named as written";
      for (const std::string& suffix : step->products) {
        EXPECT_TRUE(IsOld(*step, small.Path(), suffix)) << suffix;
      }
      EXPECT_EQ(ZaDavudTest::PartialFiles(small.Path()), std::vector<std::string>{});
      small.Unfill();
      const Result rerun = RunIn(arguments, small.Path());
      ASSERT_EQ(rerun.status, 0) << rerun.err;
      for (const std::string& suffix : step->products) {
        EXPECT_TRUE(IsNew(*step, small.Path(), suffix)) << suffix;
      }
    }
  }
}

// ---- Damaged and odd inputs --------------------------------------------------------

enum class Damage { kOverwritten, kTruncated, kDirectory, kMissing };

// A damaged copy of input `name` in `directory`; returns its path.
std::string DamagedCopy(const std::string& name, Damage damage, const std::string& directory) {
  const std::string path = directory + "/" + name;
  if (damage == Damage::kDirectory) {
    fs::create_directories(path);
    return path;
  }
  if (damage == Damage::kMissing) {
    return path;
  }
  fs::copy_file(DayInputs::Get().Path(name), path);
  if (damage == Damage::kTruncated) {
    ZaDavudTest::CutFile(path, 0.5);
    return path;
  }
  // 64 bytes overwritten at a third of the file: inside the event data, so the
  // file opens and the reads of some entries fail.
  ZaDavudTest::OverwriteBytes(path, fs::file_size(path) / 3, std::string(64, '\x5a'));
  return path;
}

// Every reader of the two steps meets damaged input: the step fails with exit 1,
// names the file, publishes nothing and leaves no temporary; a missing MD file is
// reported and skipped (exit 0), as a missing input always was.
TEST(MdRdDamagedInputs, FailTheStepNamingTheFileAndPublishNothing) {
  struct Case {
    const Step* step;
    std::string input;
    Damage damage;
    int status;
    std::string message; // part of standard error besides the file's name
  };
  const Case cases[] = {
      {&kMd, "md_a.root", Damage::kOverwritten, 1, "cannot read entry"},
      {&kMd, "md_a.root", Damage::kTruncated, 1, ""},
      {&kMd, "md_a.root", Damage::kDirectory, 1, "not a regular file"},
      {&kMd, "md_a.root", Damage::kMissing, 0, ""},
      {&kMd, "sdm.root", Damage::kOverwritten, 1, "cannot be read"},
      {&kMd, "sdm.root", Damage::kTruncated, 1, ""},
      {&kMd, "sdm.root", Damage::kDirectory, 1, "not a regular file"},
      {&kRd, "radio.root", Damage::kOverwritten, 1, "cannot read radio entry"},
      {&kRd, "radio.root", Damage::kTruncated, 1, ""},
      {&kRd, "radio.root", Damage::kDirectory, 1, "not a regular file"},
      {&kRd, "combined.root", Damage::kOverwritten, 1, "cannot read event"},
      {&kRd, "combined.root", Damage::kTruncated, 1, ""},
      {&kRd, "combined.root", Damage::kDirectory, 1, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step->name + " with " + c.input + " damage " +
                 std::to_string(static_cast<int>(c.damage)));
    ScratchDirectory work;
    std::map<std::string, std::string> inputs = Inputs();
    inputs[c.input] = DamagedCopy(c.input, c.damage, work.Path());
    const Result result = RunIn(c.step->Arguments(inputs), work.Path());
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, inputs[c.input])) << result.err;
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    for (const std::string& suffix : c.step->products) {
      EXPECT_EQ(fs::exists(c.step->Product(work.Path(), suffix)), c.status == 0) << suffix;
    }
    EXPECT_EQ(ZaDavudTest::PartialFiles(work.Path()), std::vector<std::string>{});
  }
}

// An output that is one of the inputs (whatever its spelling) is refused with exit
// 2 and the file left as it was.
TEST(MdRdOutputIsInput, RefusedAndTheInputKept) {
  for (const Step* step : {&kMd, &kRd}) {
    SCOPED_TRACE(step->name);
    ScratchDirectory work;
    std::map<std::string, std::string> inputs = Inputs();
    const std::string replaced = step == &kMd ? "sdm.root" : "combined.root";
    const std::string output = step->Product(work.Path(), ".root");
    fs::create_directories(fs::path(output).parent_path());
    fs::copy_file(inputs[replaced], output);
    const std::string before = ReadTextFile(output);
    inputs[replaced] = work.Path() + "/2004/../2004/06/" + fs::path(output).filename().string();
    std::vector<std::string> arguments = step->Arguments(inputs);
    arguments.push_back("--overwrite");
    const Result result = RunIn(arguments, work.Path());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "is the input")) << result.err;
    EXPECT_EQ(ReadTextFile(output), before);
  }
}

// Two runs of the same day at once each write their own set: the published files
// hold one run's lines, never both.
TEST(MdRdConcurrentRuns, BookkeepingIsNotDoubled) {
  ScratchDirectory work;
  std::vector<std::string> arguments = kRd.Arguments(Inputs());
  arguments.push_back("--overwrite");
  fs::create_directories(work.Path() + "/2004/06");
  auto first = std::async(std::launch::async, [&] { return RunIn(arguments, work.Path()); });
  auto second = std::async(std::launch::async, [&] { return RunIn(arguments, work.Path()); });
  EXPECT_EQ(first.get().status, 0);
  EXPECT_EQ(second.get().status, 0);
  for (const std::string& suffix : kRd.products) {
    EXPECT_TRUE(IsNew(kRd, work.Path(), suffix)) << suffix;
  }
  EXPECT_EQ(ZaDavudTest::PartialFiles(work.Path()), std::vector<std::string>{});
}

// ---- The step summary ------------------------------------------------------------------

// With --summary, each step leaves what it did as JSON: on success its counts and
// every published product by role (the plot included); on failure the status, the
// exit status and the reason, and no product.
TEST(MdRdSummary, CountsProductsAndFailures) {
  struct Case {
    const Step* step;
    std::vector<std::string> counts;
    std::vector<std::string> roles; // in the order of step->products, the merged file first
  };
  const Case cases[] = {
      {&kMd, {"MD events read", "matched", "mismatched"}, {"merged MD", "mismatch report"}},
      {&kRd,
       {"radio events", "unmatched"},
       {"merged radio", "radio times", "SD times", "not matched", "matched"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step->name);
    ScratchDirectory work;
    const std::string json = work.Path() + "/step.json";
    const std::string png = work.Path() + "/plot.png";
    std::vector<std::string> arguments = c.step->Arguments(Inputs());
    arguments.insert(arguments.end(), {"--summary", json, "--plot", png});
    const Result result = RunIn(arguments, work.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    ProductIO::StepSummary summary;
    std::string error;
    ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
    EXPECT_TRUE(summary.ok);
    EXPECT_EQ(summary.step, c.step->name);
    EXPECT_EQ(summary.date, "2004-06-15");
    EXPECT_EQ(summary.exitStatus, 0);
    for (const std::string& count : c.counts) {
      EXPECT_GE(summary.Count(count), 0) << count;
    }
    // The merged file is the last suffix of the set and the first product.
    std::vector<ProductIO::StepProduct> products = {
        {c.roles[0], c.step->Product(work.Path(), ".root")}};
    for (size_t i = 0; i + 1 < c.step->products.size(); ++i) {
      products.push_back({c.roles[i + 1], c.step->Product(work.Path(), c.step->products[i])});
    }
    products.push_back({"plot", png});
    EXPECT_EQ(summary.products, products);
    for (const ProductIO::StepProduct& product : summary.products) {
      EXPECT_TRUE(fs::is_regular_file(product.path)) << product.path;
    }

    // A second run without --overwrite fails: the summary says so and names nothing.
    const Result again = RunIn(arguments, work.Path());
    EXPECT_EQ(again.status, 1);
    ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
    EXPECT_FALSE(summary.ok);
    EXPECT_EQ(summary.exitStatus, 1);
    EXPECT_TRUE(Contains(summary.error, "already exists")) << summary.error;
    EXPECT_TRUE(summary.products.empty());
  }
  // Options that cannot mean a merge: exit status 2, and nothing is written, the
  // summary included.
  ScratchDirectory work;
  const std::string json = work.Path() + "/step.json";
  const Result refused =
      RunIn({"md-merge", "--date", "2004-06-15", "--sdm", Inputs().at("sdm.root"), "--window", "-1",
             "--summary", json, Inputs().at("md_a.root")},
            work.Path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(fs::exists(json));
  EXPECT_TRUE(fs::is_empty(work.Path()));
}

// ---- Options -------------------------------------------------------------------------

// Options that cannot mean a merge are refused with a message and exit 2 before
// anything is made.
TEST(MdRdOptions, ContradictionsAreRefusedWithExitTwo) {
  const std::map<std::string, std::string> in = Inputs();
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"md-merge", "--date", "2004-06-15", "--sdm", in.at("sdm.root"), "--window", "-1",
        in.at("md_a.root")},
       "--window -1 is negative"},
      {{"md-merge", "--date", "2004-06-15", "--sdm", in.at("sdm.root"), in.at("md_a.root"),
        in.at("md_a.root")},
       "is given twice"},
      {{"md-merge", "--date", "2004-06-15", "--sdm", in.at("sdm.root"), in.at("sdm.root")},
       "is the merged SD file"},
      {{"md-merge", "--date", "2004-06-15", "--sdm", in.at("sdm.root"), "--plot",
        in.at("md_a.root"), in.at("md_a.root")},
       "is an input file"},
      {{"rd-merge", "--date", "2004-06-15", "--radio", in.at("radio.root"), "--combined",
        in.at("radio.root")},
       "are the same file"},
      {{"rd-merge", "--date", "2004-06-15", "--radio", in.at("radio.root"), "--combined",
        in.at("combined.root"), "--plot", in.at("combined.root")},
       "is an input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.message);
    ScratchDirectory work;
    const Result result = RunIn(c.arguments, work.Path());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    EXPECT_TRUE(fs::is_empty(work.Path())) << "nothing is created";
  }
  // A window of 0 microseconds is no contradiction: nothing matches.
  ScratchDirectory work;
  const Result zero = RunIn({"md-merge", "--date", "2004-06-15", "--sdm", in.at("sdm.root"),
                             "--window", "0", in.at("md_a.root")},
                            work.Path());
  EXPECT_EQ(zero.status, 0) << zero.err;
  EXPECT_TRUE(Contains(zero.out, " 0 matched")) << zero.out;
}

} // namespace
