// The `zadavud` command as a user runs it: help texts, exit statuses, the simulate
// and tank-life steps end to end under a scratch storage prefix.
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Result = ZaDavudTest::ProgramResult;
using ZaDavudTest::Contains;

using ZaDavudTest::RunZadavud;

} // namespace

// Besides real options, the list holds ZADAVUD_STORAGE_PREFIX, which is searched for in the help
// text just like the others. A renamed or dropped option therefore fails here with its name
// printed after the check.
TEST(ZadavudTool, HelpOnEveryStep) {
  const Result top = RunZadavud({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_TRUE(Contains(top.out, "simulate"));
  EXPECT_TRUE(Contains(top.out, "tank-life"));

  const Result tankLife = RunZadavud({"tank-life", "--help"});
  EXPECT_EQ(tankLife.status, 0);
  for (const char* option : {"--date", "--production", "--centre", "--mirror", "--plot",
                             "--summary", "ZADAVUD_STORAGE_PREFIX"}) {
    EXPECT_TRUE(Contains(tankLife.out, option)) << option;
  }
  const Result simulate = RunZadavud({"simulate", "--help"});
  EXPECT_EQ(simulate.status, 0);
  for (const char* option : {"--date", "--out", "--seed"}) {
    EXPECT_TRUE(Contains(simulate.out, option)) << option;
  }
}

// The plain refusals ask just for a status other than 0, while the seed cases further down ask for
// exactly 2, the status these tests expect for a command line that is refused before any work
// starts.
TEST(ZadavudTool, BadCommandLinesFail) {
  EXPECT_NE(RunZadavud({}).status, 0);
  EXPECT_NE(RunZadavud({"no-such-step"}).status, 0);
  EXPECT_NE(RunZadavud({"tank-life"}).status, 0);                         // no date
  EXPECT_NE(RunZadavud({"tank-life", "--date", "2004-02-30"}).status, 0); // not a date
  EXPECT_NE(RunZadavud({"tank-life", "--date", "2004-06-02", "--bogus"}).status, 0);
  EXPECT_NE(RunZadavud({"simulate", "--date", "2004-06-02"}).status, 0); // no --out
  // Seeds the simulation would misread (a sign, past 2^64) are refused, nothing written.
  for (const char* seed : {"-1", "18446744073709551616", "7x", ""}) {
    // A new directory for each seed, so the emptiness check below speaks for this seed alone. The
    // value 18446744073709551616 is 2^64, one more than an unsigned 64-bit number can hold; "7x"
    // begins as a valid number and must still be refused as a whole.
    ZaDavudTest::ScratchDirectory out;
    const Result refused =
        RunZadavud({"simulate", "--date", "2004-06-02", "--out", out.Path(), "--seed", seed});
    EXPECT_EQ(refused.status, 2) << seed;
    EXPECT_TRUE(Contains(refused.err, "not a seed")) << seed << ": " << refused.err;
    EXPECT_TRUE(fs::is_empty(out.Path())) << seed;
  }
}

TEST(ZadavudTool, MdMergeHelpAndFailures) {
  const Result help = RunZadavud({"md-merge", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--date", "--sdm", "--window", "--prefix", "--overwrite", "MDFILE"}) {
    EXPECT_TRUE(Contains(help.out, option)) << option;
  }
  EXPECT_NE(RunZadavud({"md-merge", "--date", "2004-06-02", "a.root"}).status, 0); // no --sdm
  ZaDavudTest::ScratchDirectory scratch;
  // The working directory belongs to the whole test process and is inherited by the program it
  // starts. It is saved here and put back right after the run, so later tests do not start from
  // the scratch directory.
  const fs::path saved = fs::current_path();
  fs::current_path(scratch.Path()); // outputs are named below the working directory
  const Result missing =
      RunZadavud({"md-merge", "--date", "2004-06-02", "--sdm", "none.root", "md.root"});
  fs::current_path(saved);
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(Contains(missing.err, "none.root")) << missing.err;
  // The merged file would go to 2004/06 below the working directory, so a missing "2004" shows
  // that the unreadable SD file was noticed before the output tree was begun.
  EXPECT_FALSE(fs::exists(scratch.Path() + "/2004")); // refused before naming the output
}

// The runs build on one another in one scratch directory: simulate writes the T2 files, the first
// tank-life run reads them and makes the products, and the second must find those products in
// place. Reordering them changes what the later expectations mean.
TEST(ZadavudTool, SimulateThenTankLife) {
  ZaDavudTest::ScratchDirectory dir;
  const Result simulate =
      RunZadavud({"simulate", "--date", "2004-06-02", "--out", dir.Path(), "--seed", "7"});
  // Fatal, because everything after it needs the simulated files.
  ASSERT_EQ(simulate.status, 0) << simulate.err;
  EXPECT_TRUE(Contains(simulate.out, "stations in the array"));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() + "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat"));
  // Simulating 2 June also leaves the T2 file named after 3 June, so a day's input is spread over
  // two files.
  EXPECT_TRUE(fs::is_regular_file(dir.Path() + "/Raid/monit/Sd/2004/06/t2_2004_06_03_00h00.dat"));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() + "/truth/2004_06_02/stations.txt"));

  const std::string plot = dir.Path() + "/plot.png";
  // The second argument of RunZadavud is the storage prefix: the absolute-looking trees such as
  // /Raid and /sps then appear below the scratch directory, which is where simulate put its files.
  const Result build =
      RunZadavud({"tank-life", "--date", "2004-06-02", "--plot", plot, "--mirror"}, dir.Path());
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_TRUE(Contains(build.out, "will be created"));
  EXPECT_TRUE(Contains(build.out, "stations alive, mean alive time"));
  // The output is captured into a string here and does not go to a terminal, so a progress line in
  // it would be an error.
  EXPECT_FALSE(Contains(build.err, "zadavud tank-life [")) << "progress only on a terminal";
  EXPECT_GT(fs::file_size(plot), 1000u);
  // The doubled "Raid//Raid" matters. The file check would accept an equivalent spelling, but the
  // "already exist" message further down is compared as text and has to contain the path exactly
  // as the tool builds it.
  const std::string product =
      dir.Path() + "/Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/TankLife_2004_06_02.root";
  EXPECT_TRUE(fs::is_regular_file(product));

  // Again: the products exist already, which is no failure; the mirror copy is made.
  const Result again = RunZadavud({"tank-life", "--date", "2004-06-02", "--mirror"}, dir.Path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, product + " already exist"));
  // The mirror has a tree and a version directory of its own, v1r0 where the products use v2r0,
  // and it must receive both the TankLife and the TankLife120 file.
  EXPECT_TRUE(fs::is_regular_file(
      dir.Path() + "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife_2004_06_02.root"));
  EXPECT_TRUE(fs::is_regular_file(
      dir.Path() + "/sps/zelmar/Quiray/Raid//v1r0/Log/2004/06/TankLife120_2004_06_02.root"));

  // Production area and computing-centre flags reach the library.
  const Result production =
      RunZadavud({"tank-life", "--date", "2004-06-02", "--production"}, dir.Path());
  EXPECT_EQ(production.status, 0);
  EXPECT_TRUE(fs::is_regular_file(dir.Path() +
                                  "/Raid/data/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root"));
  const Result centre = RunZadavud({"tank-life", "--date", "2004-06-02", "--centre"}, dir.Path());
  EXPECT_EQ(centre.status, 0); // no T2 files there: reported, and empty products written
  EXPECT_TRUE(Contains(centre.out, "is missing..."));
  EXPECT_TRUE(fs::is_regular_file(dir.Path() +
                                  "/sps/zelmar/Prod//v2r0/Log/2004/06/TankLife_2004_06_02.root"));
}

// Two runs with the same date and seed, in separate directories, must give identical text. With 30
// June the second T2 file is named after 1 July and so lies in the 2004/07 directory, which also
// exercises the step from one month to the next.
TEST(ZadavudTool, SimulateIsReproducible) {
  ZaDavudTest::ScratchDirectory a, b;
  ASSERT_EQ(
      RunZadavud({"simulate", "--date", "2004-06-30", "--out", a.Path(), "--seed", "11"}).status,
      0);
  ASSERT_EQ(
      RunZadavud({"simulate", "--date", "2004-06-30", "--out", b.Path(), "--seed", "11"}).status,
      0);
  for (const char* file :
       {"/Raid/monit/Sd/2004/06/t2_2004_06_30_00h00.dat",
        "/Raid/monit/Sd/2004/07/t2_2004_07_01_00h00.dat", "/truth/2004_06_30/stations.txt"}) {
    const std::string text = ZaDavudTest::ReadTextFile(a.Path() + file);
    // Two empty texts would compare equal, so the first is shown to have content before the
    // comparison counts for anything.
    EXPECT_FALSE(text.empty()) << file;
    EXPECT_EQ(text, ZaDavudTest::ReadTextFile(b.Path() + file)) << file;
  }
}

TEST(ZadavudTool, FailuresGiveANonZeroStatus) {
  ZaDavudTest::ScratchDirectory dir;
  // A malformed T2 line: the builder stops the run.
  ZaDavudTest::WriteTextFile(dir.Path() + "/Raid/monit/Sd/2004/06/t2_2004_06_02_00h00.dat",
                             "+ 770212900 5\n* 770213000 5\n");
  const Result malformed = RunZadavud({"tank-life", "--date", "2004-06-02"}, dir.Path());
  EXPECT_NE(malformed.status, 0);
  // The first line of the file, starting with "+", is well formed; the "*" of the second is what
  // triggers this message. It is looked for on standard output, unlike most failure messages in
  // these tests.
  EXPECT_TRUE(Contains(malformed.out, "does not start with either"));

  // No scoring in the production tool (that is `zadavud score`).
  EXPECT_NE(
      RunZadavud({"tank-life", "--date", "2004-06-03", "--truth", dir.Path()}, dir.Path()).status,
      0);

  // An output directory that cannot be created.
  const std::string blocker = dir.Path() + "/blocker";
  // A regular file stands where the storage prefix should be a directory. No directory can be made
  // below a file whatever the user's permissions are, so this fails for root too, which a
  // read-only directory would not.
  ZaDavudTest::WriteTextFile(blocker, "a file, not a directory\n");
  EXPECT_NE(RunZadavud({"tank-life", "--date", "2004-06-02"}, blocker).status, 0);
}

TEST(ZadavudTool, SdMergeHelpAndUsage) {
  const Result help = RunZadavud({"sd-merge", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--date", "--follow-days", "--production", "--centre", "--overwrite",
                           "--summary", "RELATIVE TO THE WORKING DIRECTORY"}) {
    EXPECT_TRUE(Contains(help.out, text)) << text;
  }
  EXPECT_FALSE(Contains(help.out, "--truth")) << "scoring is zadavud score's";
  // Status 2 means the command line itself is wrong; the well-formed command below whose raw file
  // does not exist ends with 1. Scripts can tell the two apart, so the tests pin the exact
  // numbers.
  EXPECT_EQ(RunZadavud({"sd-merge", "raw.root"}).status, 2);             // no --date
  EXPECT_NE(RunZadavud({"sd-merge", "--date", "2004-06-02"}).status, 0); // no raw file
  ZaDavudTest::ScratchDirectory dir;
  const std::string json = dir.Path() + "/sd-merge.json";
  const Result missing = RunZadavud({"sd-merge", "--date", "2004-06-02", "--centre", "--summary",
                                     json, dir.Path() + "/none.root"},
                                    dir.Path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "none.root")) << missing.err;
  // A failed step leaves its summary too: failed, why, nothing published.
  ProductIO::StepSummary summary;
  std::string error;
  // Fatal, since the fields checked next would say nothing about the run if the JSON had not been
  // read.
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  EXPECT_EQ(summary.error, "no readable raw SD file among the 1 given");
  EXPECT_TRUE(summary.products.empty());
}

TEST(ZadavudTool, SimulateThenSdMerge) {
  ZaDavudTest::ScratchDirectory dir;
  ASSERT_EQ(
      RunZadavud({"simulate", "--date", "2004-06-02", "--out", dir.Path(), "--seed", "7"}).status,
      0);
  // The pattern is handed over as a single argument and stands for four raw files, as the "4 raw
  // files" check below confirms.
  const std::string raw = dir.Path() + "/Raid/data/Sd/Raw/2004/06/sd_raw_*.root";
  const std::string plot = dir.Path() + "/sd.png";
  const std::string json = dir.Path() + "/sd-merge.json";
  // The local daily file goes below the working directory.
  const fs::path saved = fs::current_path();
  // Both merges run inside this directory because the daily file is placed relative to it. The
  // second one repeats the first without --overwrite and has to find the file just written.
  fs::current_path(dir.Path());
  const Result merge = RunZadavud(
      {"sd-merge", "--date", "2004-06-02", "--plot", plot, "--summary", json, raw}, dir.Path());
  const Result again = RunZadavud({"sd-merge", "--date", "2004-06-02", raw}, dir.Path());
  // Restored before the first ASSERT: a failing ASSERT leaves the test function at once and would
  // otherwise leave the process in the scratch directory for the tests that follow.
  fs::current_path(saved);
  ASSERT_EQ(merge.status, 0) << merge.out << merge.err;
  EXPECT_TRUE(Contains(merge.out, "4 raw files"));
  EXPECT_TRUE(Contains(merge.out, "skipped: 12 corrupted (GPS second 0), 12 with strange times"));
  EXPECT_TRUE(Contains(merge.err, "which is corrupted (gps=0)"));
  EXPECT_FALSE(Contains(merge.err, "records merged")) << "progress only on a terminal";
  // Without --follow-days the daily file lies in backup/testprod/Prod/2004/06 below the working
  // directory. With it, as tested further down, the file goes to the v2r0/Sdm tree below the
  // storage prefix. Normalising the path removes doubled slashes.
  const std::string daily =
      fs::path(dir.Path() + "/backup/testprod/Prod/2004/06/sdm_2004_06_02_12h00.root")
          .lexically_normal()
          .string();
  EXPECT_TRUE(fs::is_regular_file(daily));
  EXPECT_GT(fs::file_size(plot), 1000u);
  // The summary left as JSON: status, counts and the published products by role.
  ProductIO::StepSummary summary;
  std::string error;
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.step, "sd-merge");
  EXPECT_EQ(summary.date, "2004-06-02");
  // Copies of one shower are merged into one event and bad records are skipped, so fewer events
  // must come out than records went in.
  EXPECT_GT(summary.Count("records in"), summary.Count("events written"));
  EXPECT_GT(summary.Count("events written"), 1000);
  // Ties the printed report to the JSON summary: both must carry the same count. The trailing " ("
  // closes the number, so that a count of 1234 is not satisfied by a printed 12345.
  EXPECT_TRUE(Contains(
      merge.out, "events written: " + std::to_string(summary.Count("events written")) + " ("));
  // The size is checked fatally because the two products are indexed directly below, in the order
  // merged file, then plot.
  ASSERT_EQ(summary.products.size(), 2u);
  EXPECT_EQ(summary.products[0].role, "merged SD");
  // The merged file is compared as a file because its path may be spelled differently, while the
  // plot path must come back exactly as it was given on the command line.
  EXPECT_TRUE(ProductIO::SameFile(summary.products[0].path, daily)) << summary.products[0].path;
  EXPECT_EQ(summary.products[1].role, "plot");
  EXPECT_EQ(summary.products[1].path, plot);
  // Again without --overwrite: the day's file is kept, which is no failure.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Contains(again.out, "daily file exists (no overwrite)")) << again.out;

  // Following the days: the simulated window covers the day to its end.
  const Result follow = RunZadavud(
      {"sd-merge", "--follow-days", "--date", "2004-06-02", "--summary", json, raw}, dir.Path());
  EXPECT_EQ(follow.status, 0) << follow.err;
  EXPECT_TRUE(Contains(follow.out, "first day of the pass (never written)"));
  // The same JSON path is used again, so this reads the summary of the follow run into the object
  // that held the first one. A "plot" product left over from the first run would fail the role
  // check in the loop.
  ASSERT_TRUE(ProductIO::ReadStepSummary(json, summary, error)) << error;
  EXPECT_TRUE(summary.ok);
  // The listed paths are compared as text and use a single slash before v2r0; the doubled slash in
  // the existence check after the loop names the same file.
  const std::string followed = dir.Path() + "/Raid/backup/testprod/Prod/v2r0/Sdm/2004/06/";
  // The loop alone would pass on an empty product list. This flag makes sure the day asked for is
  // really among the products.
  bool dayListed = false;
  for (const ProductIO::StepProduct& product : summary.products) {
    EXPECT_EQ(product.role, "merged SD") << product.path;
    EXPECT_TRUE(fs::is_regular_file(product.path)) << product.path;
    dayListed = dayListed || product.path == followed + "sdm_2004_06_02_12h00.root";
  }
  EXPECT_TRUE(dayListed) << "every file of the pass is listed";
  EXPECT_TRUE(fs::is_regular_file(
      dir.Path() + "/Raid/backup/testprod/Prod//v2r0/Sdm/2004/06/sdm_2004_06_02_12h00.root"));
}

// Each case is a command line that must be refused with status 2, with a message giving the
// reason, and without leaving a file in the storage or the working directory.
TEST(ZadavudTool, RefusedOptionsCreateNothing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  // The supported days, both ends included. 2106-01-01 is one day past the end. The offset cases
  // start on a valid day and step out: 2105-12-31 plus 1 gives 2106-01-01, and 1980-01-07 minus 1
  // gives 1980-01-06. An offset of 100000 days is more than 270 years and gets a message of its
  // own.
  const char* const range = "outside 1980-01-07 to 2105-12-31";
  const char* const prefix = "may not leave its directory";
  const Case cases[] = {
      {{"day", "--date", "1979-12-31"}, range},
      {{"day", "--date", "2106-01-01"}, range},
      {{"day", "--date", "2004-02-30"}, "not a calendar date YYYY-MM-DD: 2004-02-30"},
      {{"day", "--date", "2004-06-02", "--day-offset", "100000"}, "leaves the supported days"},
      {{"day", "--date", "2004-06-02", "--day-offset", "-100000"}, "leaves the supported days"},
      {{"day", "--date", "2105-12-31", "--day-offset", "1"}, range},
      {{"day", "--date", "1980-01-07", "--day-offset", "-1"}, range},
      {{"reprocess", "--from", "1970-01-01", "--to", "2004-06-02"}, range},
      {{"reprocess", "--from", "2004-06-02", "--to", "2275-01-01"}, range},
      {{"tank-life", "--date", "1730-01-01"}, range},
      {{"quality", "--date", "2200-01-01"}, range},
      {{"sd-merge", "--date", "1979-01-01", "raw.root"}, range},
      {{"simulate", "--date", "1979-01-01", "--out", "out"}, range},
      {{"md-merge", "--date", "2004-06-02", "--sdm", "s.root", "--prefix", "../up", "md.root"},
       prefix},
      {{"md-merge", "--date", "2004-06-02", "--sdm", "s.root", "--prefix", "a/b", "md.root"},
       prefix},
      {{"rd-merge", "--date", "2004-06-02", "--radio", "r.root", "--combined", "c.root", "--prefix",
        "../rdm"},
       prefix},
  };
  // One pair of directories serves the whole table, so a file left behind by one case is reported
  // for the later ones as well; the first reported command line is the one to look at.
  ZaDavudTest::ScratchDirectory storage, work;
  const fs::path saved = fs::current_path();
  fs::current_path(work.Path()); // some steps name their outputs below it
  for (const Case& c : cases) {
    const Result result = RunZadavud(c.arguments, storage.Path());
    // Joins the arguments into one line, so that a failure shows which command was refused
    // wrongly.
    std::string line;
    for (const std::string& argument : c.arguments) {
      line += argument + " ";
    }
    EXPECT_EQ(result.status, 2) << line << result.err;
    EXPECT_TRUE(Contains(result.err, c.message)) << line << result.err;
    EXPECT_TRUE(fs::is_empty(storage.Path())) << line;
    EXPECT_TRUE(fs::is_empty(work.Path())) << line;
  }
  fs::current_path(saved);
  // --production with --centre is no contradiction: the centre's tree is a
  // production area, so they name the tree --centre names alone.
  const Result both = RunZadavud({"reprocess", "--status", "--production", "--centre", "--from",
                                  "2004-06-02", "--to", "2004-06-02"},
                                 storage.Path());
  // Status 1 and not 2: the options were accepted, and the single day from 2004-06-02 to
  // 2004-06-02 is reported as not started.
  EXPECT_EQ(both.status, 1) << both.err;
  EXPECT_TRUE(Contains(both.out, "1 not started")) << both.out;
}

namespace {

// A summary as the step leaves it with --summary: done, the day, the products.
std::string WriteSummary(const std::string& directory, const std::string& step,
                         const std::vector<std::pair<std::string, std::string>>& products,
                         const std::vector<std::pair<std::string, long long>>& counts = {},
                         bool ok = true) {
  ProductIO::StepSummary summary;
  summary.step = step;
  // The day is fixed. It matches the truth/2004_06_02 directory the scoring tests use, so a test
  // for another day would need the date as a parameter.
  summary.date = "2004-06-02";
  for (const auto& [name, value] : counts) {
    summary.SetCount(name, value);
  }
  for (const auto& [role, path] : products) {
    summary.AddProduct(role, path);
  }
  if (ok) {
    summary.Succeed();
  } else {
    summary.Fail("it broke");
  }
  // The name comes from the step alone, so a second summary of the same step in the same directory
  // takes the place of the first. Callers that need both, such as the "gone", "failed" and "empty"
  // cases, use separate directories.
  const std::string path = directory + "/" + step + ".json";
  std::string error;
  // EXPECT and not ASSERT, because googletest's fatal checks can be used only in functions that
  // return void.
  EXPECT_TRUE(ProductIO::WriteStepSummary(summary, path, error)) << error;
  return path;
}

// The program users run and install obeys none of the test seams: no trace of
// their variables in it, its companion or the publishing library, and a step
// runs through whatever they ask.  The tests' own build does obey them.
TEST(ZadavudTool, TheUserBuildHasNoTestSeams) {
  // ZADAVUD_USER_BINARIES is a list of paths separated by colons. Each file is read whole and
  // searched as bytes, which also works past the zero bytes in a binary, since the length of a
  // std::string does not depend on them.
  std::stringstream binaries(ZADAVUD_USER_BINARIES);
  for (std::string binary; std::getline(binaries, binary, ':');) {
    const std::string bytes = ZaDavudTest::ReadTextFile(binary);
    // An unread binary would contain no variable name either and pass the search below, so it must
    // first be shown to have content.
    ASSERT_FALSE(bytes.empty()) << binary;
    for (const char* variable : {"ZADAVUD_TEST_KILL_AT", "ZADAVUD_TEST_CRASH_READING"}) {
      EXPECT_EQ(bytes.find(variable), std::string::npos) << variable << " in " << binary;
    }
  }
  const std::vector<std::string> quality{"quality", "--date", "2004-06-02"};
  for (const char* seam : {"ZADAVUD_TEST_KILL_AT=opened:qcn_2004_06_02.dat",
                           "ZADAVUD_TEST_KILL_AT=published:raining_2004_06_02.dat",
                           "ZADAVUD_TEST_CRASH_READING=quality:qcn_2004_06_02.dat"}) {
    SCOPED_TRACE(seam);
    // A fresh prefix for each seam, so the file checked below comes from this run. It holds no
    // input, and quality is still expected to end with 0 and write its file.
    ZaDavudTest::ScratchDirectory userDay;
    std::vector<std::string> user{ZADAVUD_USER_TOOL};
    user.insert(user.end(), quality.begin(), quality.end());
    const Result run = ZaDavudTest::RunProgram(user, userDay.Path(), {seam});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_regular_file(
        userDay.Path() + "/Raid/backup/testprod/Prod//v2r0/Log/2004/06/qcn_2004_06_02.dat"));
    // The counter-check: the test build must fail under the very same setting. Without it, a
    // misspelt seam would let the user build pass without proving anything. It applies only where
    // the kill points are built in.
    if (ZaDavudTest::KillPointsBuilt()) {
      ZaDavudTest::ScratchDirectory testDay;
      std::vector<std::string> test{ZADAVUD_TOOL};
      test.insert(test.end(), quality.begin(), quality.end());
      EXPECT_NE(ZaDavudTest::RunProgram(test, testDay.Path(), {seam}).status, 0);
    }
  }
}

} // namespace

// Every scored step on the products of one simulated day: the score lines the
// tools printed with --truth, the figures the demo shows.
TEST(ZadavudTool, ScoresASimulatedDay) {
  ZaDavudTest::ScratchDirectory dir;
  const std::string d = dir.Path();
  ASSERT_EQ(RunZadavud({"simulate", "--date", "2004-06-02", "--out", d, "--seed", "7"}).status, 0);
  const fs::path saved = fs::current_path();
  fs::current_path(d); // sd-merge, md-merge and rd-merge name their outputs below it
  const std::string sdm = d + "/backup/testprod/Prod/2004/06/sdm_2004_06_02_12h00.root";
  const std::string combined = d + "/hybrid_2004_06_02.root";
  // The raw MD files are collected from the simulated tree. The directory iterator gives them in
  // no specified order, so md-merge is called with them in whatever order the file system yields.
  std::vector<std::string> mdMerge{"md-merge", "--date", "2004-06-02", "--sdm", sdm};
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(d + "/Raid/data/Md/Raw")) {
    if (entry.is_regular_file()) {
      mdMerge.push_back(entry.path().string());
    }
  }
  // The order is a chain: sd-merge writes the sdm file that md-merge and hybrid read, and hybrid
  // writes the combined file that rd-merge reads. tank-life and quality depend just on the
  // simulated files.
  const std::vector<std::vector<std::string>> steps = {
      {"tank-life", "--date", "2004-06-02"},
      {"quality", "--date", "2004-06-02"},
      {"sd-merge", "--date", "2004-06-02", d + "/Raid/data/Sd/Raw/2004/06/sd_raw_*.root"},
      mdMerge,
      {"hybrid", "--sdm", sdm, "--out", combined},
      {"rd-merge", "--date", "2004-06-02", "--radio",
       d + "/Raid/data/Rd/Raw/2004/06/rd_raw_2004_06_02.root", "--combined", combined},
  };
  for (const std::vector<std::string>& step : steps) {
    const Result run = RunZadavud(step, d);
    ASSERT_EQ(run.status, 0) << step[0] << run.err;
  }
  fs::current_path(saved);

  const std::string log = d + "/Raid//Raid/backup/testprod/SD/v2r0/Log/2004/06/";
  const std::string monitoring = d + "/Raid/backup/testprod/Prod//v2r0/Log/2004/06/";
  const std::string truth = d + "/truth/2004_06_02/";
  const std::string plot = d + "/sd_merge.png";
  // A case is the path of a step's summary, the arguments that follow "score", and the lines that
  // must appear on standard output.
  struct Case {
    std::string summary;
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  // The figures are exact and belong to this date and seed 7, so a change in what the simulation
  // draws moves them. Found and missed add up to the truth total, for radio 2897 + 4 = 2901. The
  // steps above ran without --summary; these summaries are written by hand, including the "joins"
  // count of 883, which must stay in step with the radio score line. The fd-list case needs no
  // product.
  const Case cases[] = {
      {WriteSummary(d, "tank-life",
                    {{"tank life", log + "TankLife_2004_06_02.root"},
                     {"tank life 120", log + "TankLife120_2004_06_02.root"}}),
       {"tank-life"},
       {"score against the truth " + truth + "stations.txt\n",
        "  TankLife    found 1584, missed 0, wrong 0 (of 1584 stations truly alive)\n",
        "  TankLife120 found 1584, missed 0, wrong 0 (of 1584 stations truly alive)\n"}},
      {WriteSummary(d, "quality",
                    {{"quality", monitoring + "qcn_2004_06_02.dat"},
                     {"raining", monitoring + "raining_2004_06_02.dat"}}),
       {"quality"},
       {"score against the truth " + truth + "sd_monitoring.txt\n",
        "  bad PMTs      found 135, missed 0, wrong 0 (of 135 with a full or anode fault in the "
        "truth)\n",
        "  raining PMTs  found 90, missed 0, wrong 0 (of 90 raining in the truth)\n"}},
      {WriteSummary(d, "sd-merge", {{"merged SD", sdm}}),
       {"sd-merge", "--plot", plot},
       {"score against the truth " + truth + "sd_raw.txt\n",
        "  duplicate groups: found 1880, missed 0, wrong 0 (of 1880 in the truth)\n",
        "  single records: 2964 of 2964 kept alone; 0 merged events mix copies of different "
        "showers; 0 copies lost\n",
        "plot " + plot + "\n"}},
      {WriteSummary(d, "fd-list", {}),
       {"fd-list", "--rate", "1", "--offset", "250000", "--tolerance", "10"},
       {"  laser shots of the day: 1943 true, 1943 tagged distinct; found 1943, missed 0, wrong "
        "0\n"}},
      {WriteSummary(d, "md-merge",
                    {{"merged MD", d + "/2004/06/mdm_2004_06_02_12h00.root"},
                     {"mismatch report", d + "/2004/06/mdm_2004_06_02_12h00_mismatch.txt"}}),
       {"md-merge"},
       {"score against the truth " + truth +
        "md.txt\n  shower events matched (found) 1730, "
        "unmatched (missed) 0; noise matched (wrong) 0, "
        "noise unmatched 87\n"}},
      {WriteSummary(d, "hybrid", {{"combined events", combined}}),
       {"hybrid", "--sdm", sdm},
       {"  hybrid pairs of the truth (shower with an SD event, eye): 2243; found 2243, missed 0, "
        "wrongly paired 0\n"}},
      {WriteSummary(d, "rd-merge", {{"merged radio", d + "/2004/06/rdm_2004_06_02_12h00.root"}},
                    {{"joins", 883}}),
       {"rd-merge"},
       {"  score against " + truth +
        "radio.txt: 2901 radio events of showers in the truth: found 2897, missed 4, wrong 0; "
        "pairs joined 883 of 883 in the truth\n"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"score"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"--truth", d, "--summary", c.summary});
    const Result score = RunZadavud(arguments, d);
    EXPECT_EQ(score.status, 0) << c.options[0] << score.err;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Contains(score.out, line)) << c.options[0] << ":\n" << score.out;
    }
  }
  EXPECT_GT(fs::file_size(plot), 1000u);

  // A product that cannot be read, a truth file that cannot: named, status 1.
  const std::string gone = d + "/gone/TankLife_2004_06_02.root";
  // A directory of its own keeps this summary from replacing the tank-life.json used above. The
  // product path it lists is not created, while the TankLife120 file beside it in the list does
  // exist.
  fs::create_directories(d + "/gone");
  const Result noProduct = RunZadavud(
      {"score", "tank-life", "--truth", d, "--summary",
       WriteSummary(d + "/gone", "tank-life",
                    {{"tank life", gone}, {"tank life 120", log + "TankLife120_2004_06_02.root"}})},
      d);
  EXPECT_EQ(noProduct.status, 1);
  EXPECT_TRUE(Contains(noProduct.err, gone)) << noProduct.err;
  EXPECT_TRUE(Contains(noProduct.out, "TankLife    not scored: no product")) << noProduct.out;
  // This spoils the truth file for good, so it has to come after the table, whose md-merge case
  // reads the intact one. The md-merge.json reused below was written while that table was built.
  ZaDavudTest::WriteTextFile(truth + "md.txt", "event that is no truth line\n");
  const Result badTruth =
      RunZadavud({"score", "md-merge", "--truth", d, "--summary", d + "/md-merge.json"}, d);
  EXPECT_EQ(badTruth.status, 1);
  EXPECT_TRUE(Contains(badTruth.err, truth + "md.txt")) << badTruth.err;
}

// What cannot be scored is refused with the file named, before any score line.
TEST(ZadavudTool, ScoreRefusals) {
  ZaDavudTest::ScratchDirectory dir;
  const std::string d = dir.Path();
  // The directory says 2004_06_02 but the date inside is 3 June, which is what the truth-date case
  // below must be refused for. The monitoring truth next to it has the matching date.
  ZaDavudTest::WriteTextFile(d + "/truth/2004_06_02/stations.txt",
                             "date 2004-06-03\nseed 1\nwindow 1 2 3\n");
  ZaDavudTest::WriteTextFile(d + "/truth/2004_06_02/sd_monitoring.txt", "date 2004-06-02\n");
  fs::create_directories(d + "/failed");
  fs::create_directories(d + "/empty");
  struct Case {
    std::vector<std::string> arguments;
    std::string named;
  };
  // Used for several refusals: as the summary of a wrong step, against the truth of another day,
  // and for the two usage errors at the end. Its product t.root is not created, and the expected
  // messages name another cause.
  const std::string tankLife = WriteSummary(d, "tank-life", {{"tank life", d + "/t.root"}});
  const Case cases[] = {
      {{"quality", "--summary", d + "/none.json"}, d + "/none.json"},
      {{"quality", "--summary", tankLife}, "is of the step \"tank-life\", not quality"},
      {{"tank-life", "--summary", WriteSummary(d + "/failed", "tank-life", {}, {}, false)},
       "tank-life failed"},
      {{"quality", "--summary", WriteSummary(d + "/empty", "quality", {})},
       "lists no \"quality\" product"},
      {{"tank-life", "--summary", tankLife}, d + "/truth/2004_06_02/stations.txt is of 2004-06-03"},
      {{"hybrid", "--summary", WriteSummary(d, "hybrid", {{"combined events", d + "/c.root"}})},
       "give it with --sdm"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"score"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--truth", d});
    const Result score = RunZadavud(arguments, d);
    EXPECT_EQ(score.status, 1) << c.named;
    EXPECT_TRUE(Contains(score.err, c.named)) << score.err;
    EXPECT_FALSE(Contains(score.out, "score against")) << score.out;
  }
  // "day" is not a step that can be scored, so this is a usage error with status 2, unlike the
  // cases above, where the command is well formed and the content is refused with 1.
  EXPECT_EQ(RunZadavud({"score", "day", "--truth", d, "--summary", tankLife}).status, 2);
  EXPECT_EQ(RunZadavud({"score", "tank-life", "--summary", tankLife}).status, 2); // no --truth
}

// simulate and score are run by the companion program beside zadavud; without
// it they fail with a message, the production steps still run.
TEST(ZadavudTool, SimulationStepsNeedTheCompanion) {
  const Result help = RunZadavud({"--help"});
  EXPECT_TRUE(Contains(help.out, "score")) << help.out;
  const Result scoreHelp = RunZadavud({"score", "--help"});
  EXPECT_EQ(scoreHelp.status, 0);
  for (const char* option : {"--truth", "--summary", "--sdm", "STEP"}) {
    EXPECT_TRUE(Contains(scoreHelp.out, option)) << option;
  }
  ZaDavudTest::ScratchDirectory dir;
  const std::string alone = dir.Path() + "/zadavud";
  // Only the main program is copied, so the new directory has no companion beside it. The copy
  // keeps the file's permissions and can be run.
  fs::copy_file(ZADAVUD_TOOL, alone);
  for (const char* step : {"simulate", "score"}) {
    const Result missing = ZaDavudTest::RunProgram({alone, step, "--help"}, dir.Path());
    EXPECT_EQ(missing.status, 1) << step;
    // Even --help of these two steps comes from the companion, so it fails as well, and the
    // message gives the full path where the companion was expected.
    EXPECT_TRUE(Contains(missing.err, dir.Path() + "/zadavud-simulation")) << missing.err;
  }
  EXPECT_EQ(ZaDavudTest::RunProgram({alone, "tank-life", "--help"}).status, 0);
}

// extra's valid weather stations against the six the simulation writes a day of.
TEST(ZadavudTool, ScoresTheWeatherOfExtra) {
  // The directory holds no truth file, so the result rests on the count in the summary. With 4
  // valid stations out of 6 written, found is 4 and missed is 6 - 4 = 2, and the status is still 0
  // because a poor score is not a failure.
  ZaDavudTest::ScratchDirectory dir;
  const struct {
    long long valid;
    const char* line;
  } cases[] = {
      {6, "weather truth: 6 of 6 stations written with more than 150 samples in the window, 6 of "
          "6 valid in extra: found 6, missed 0, wrong 0\n"},
      {4, "weather truth: 6 of 6 stations written with more than 150 samples in the window, 4 of "
          "6 valid in extra: found 4, missed 2, wrong 0\n"},
  };
  for (const auto& c : cases) {
    const std::string summary =
        WriteSummary(dir.Path(), "extra", {}, {{"valid weather stations", c.valid}});
    const Result score =
        RunZadavud({"score", "extra", "--truth", dir.Path(), "--summary", summary});
    EXPECT_EQ(score.status, 0) << score.err;
    // The whole output is compared, not searched, so an additional line on standard output would
    // fail the test.
    EXPECT_EQ(score.out, c.line);
  }
  // A summary without the count must be refused, not scored as if no station were valid.
  const Result noCount = RunZadavud({"score", "extra", "--truth", dir.Path(), "--summary",
                                     WriteSummary(dir.Path(), "extra", {})});
  EXPECT_EQ(noCount.status, 1);
  EXPECT_TRUE(Contains(noCount.err, "no \"valid weather stations\" count")) << noCount.err;
}
