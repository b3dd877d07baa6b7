/*
 * Checks the MD list tools at three levels: single functions such as the closeness test, the chain
 * that turns events into merged and matched records, and the merge of a whole day from files. The
 * tests build short lists by hand, run one or more tools on them and compare marks, counts,
 * printed text and files with results worked out in advance. In the chain the order matters:
 * records are built and sorted, then cut to one day, then marked as duplicates, then combined,
 * because the marks are positions in the list. Output is captured by an object that has to exist
 * before the call under test. The tests that use relative output names run in a scratch working
 * directory.
 */
#include "ZaDavud/MdTools.h"

#include "DateUtils/DateUtils.h"
#include "ZaDavudTest/SdFixtures.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The cycle number also sets the label and the Id, so printed lines can be predicted: cycle 2
// prints as md2 with Id = 102.
MdT3 Record(unsigned int second, unsigned int microSecond, unsigned int cycle = 0) {
  MdT3 record;
  record.SetSecond(second);
  record.SetMicroSecond(microSecond);
  record.SetLabel("md" + std::to_string(cycle));
  record.fCycle = cycle;
  record.fMdId = 100 + cycle;
  return record;
}

// A list whose fMergeEnd marks start at each record's own index, as callers set them.
std::vector<MdT3> List(const std::vector<std::pair<unsigned int, unsigned int>>& times) {
  std::vector<MdT3> list;
  for (const auto& [second, microSecond] : times) {
    list.push_back(Record(second, microSecond, static_cast<unsigned int>(list.size())));
    // The record is already in the list here, so its index is the size less one. A mark equal to
    // the record's own index means that no duplicate follows it.
    list.back().fMergeEnd = static_cast<int>(list.size()) - 1;
  }
  return list;
}

std::vector<int> MergeEnds(const std::vector<MdT3>& list) {
  std::vector<int> ends;
  for (const MdT3& record : list) {
    ends.push_back(record.fMergeEnd);
  }
  return ends;
}

TEST(MdClose, SameSecondAndStrictWindow) {
  struct Case {
    unsigned int secondA, microA, secondB, microB;
    int window;
    bool close;
  };
  // The difference must be smaller than the window: 599 - 100 = 499 is close for a window of 500,
  // while 619 - 100 = 519 is not, whichever record comes first. A window of 0 therefore rejects
  // even equal times. Times in different seconds are not close, although 5.999999 and 6.000000 are
  // one microsecond apart.
  const Case cases[] = {
      {5, 100, 5, 619, 500, false},    {5, 100, 5, 599, 500, true}, {5, 619, 5, 100, 500, false},
      {5, 300, 5, 300, 0, false},      {5, 300, 5, 300, 1, true},   {5, 999999, 6, 0, 500, false},
      {5, 0, 5, 4294967295u, 2, true}, // 32-bit difference: one microsecond apart
  };
  for (const Case& c : cases) {
    MdT3 a = Record(c.secondA, c.microA);
    MdT3 b = Record(c.secondB, c.microB);
    EXPECT_EQ(_isClose(a, b, c.window), c.close)
        << c.secondA << "." << c.microA << " vs " << c.secondB << "." << c.microB;
    // The same cases go through the overload for a merged MD record and an SD record, which has to
    // agree with the first one. Only the MdT3 base part of m is assigned.
    MdmT3 m;
    static_cast<MdT3&>(m) = a;
    SdmT3 s;
    s.fSecond = c.secondB;
    s.fMicroSecond = c.microB;
    EXPECT_EQ(_isClose(m, s, c.window), c.close);
  }
}

// UTC second of a date and time in June 2004 (and March for the day-only rule).
std::int64_t Utc(int month, int day, int hour, int minute = 0, int second = 0) {
  // The braces zero the fields that are not set below. Years count from 1900, so 104 is 2004, and
  // months count from 0. timegm reads the fields as UTC, so the result does not depend on the time
  // zone of the machine.
  tm when{};
  when.tm_year = 104;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return timegm(&when);
}

// Hours before noon belong to the previous day, so day 15 runs from the 15th at 12:00:00 to the
// 16th at 11:59:59. Only the day of the month is compared: 15 March at 20h is kept along with the
// June times.
TEST(Keep24Hours, KeepsTheNoonToNoonDayByItsDayOfMonth) {
  struct Case {
    std::int64_t utc;
    bool kept;
  };
  const Case cases[] = {
      {Utc(6, 15, 11, 59, 59), false}, {Utc(6, 15, 12), true},  {Utc(6, 16, 3), true},
      {Utc(6, 16, 11, 59, 59), true},  {Utc(6, 16, 12), false}, {Utc(6, 17, 1), false},
      {Utc(3, 15, 20), true},          {Utc(6, 14, 13), false}, {Utc(6, 15, 23), true},
  };
  std::vector<MdT3> list;
  std::vector<unsigned int> expected;
  for (const Case& c : cases) {
    // The size is read before the record is added, so the cycle equals the index of the case. The
    // list of expected cycles then shows which records survive and that they keep their order.
    list.push_back(Record(770000000u + static_cast<unsigned>(list.size()), 0,
                          static_cast<unsigned>(list.size())));
    list.back().fUtcTime = c.utc;
    if (c.kept) {
      expected.push_back(list.back().fCycle);
    }
  }
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(Keep24Hours(list, 15), expected.size());
  std::vector<unsigned int> cycles;
  for (const MdT3& record : list) {
    cycles.push_back(record.fCycle);
  }
  EXPECT_EQ(cycles, expected);
  const std::string& text = output.Stdout();
  // Searching backwards from position 0 can only match at the start of the text, so this checks
  // that the size line is printed first.
  EXPECT_EQ(text.rfind("AT BEGINNING SIZE 9\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n2004/6/15  11:59:59  EvId -- 0 T3 770000000 (s) -- day : 14 "
                      "(day2merge 15)... removing element \n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("\n2004/6/16  3:0:0  EvId -- 2 T3 770000002 (s) -- day : 15 (day2merge 15)\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("AT ENDING SIZE 5\n"), std::string::npos);
}

// With no records the two size lines follow each other directly and the call returns 0.
TEST(Keep24Hours, EmptyListPrintsBothSizes) {
  std::vector<MdT3> list;
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(Keep24Hours(list, 3), 0u);
  EXPECT_EQ(output.Stdout(), "AT BEGINNING SIZE 0\nAT ENDING SIZE 0\n");
}

TEST(MdDump, WritesCountersModulesAndBitPatterns) {
  md::Event event;
  std::ostringstream out;
  // An event without counters writes nothing, not even the line break that starts a counter.
  Dump(event, out);
  EXPECT_EQ(out.str(), "");

  md::Counter counter;
  counter.fId = 3;
  md::Module module;
  module.fId = 4;
  // The value 5 is binary 101, so its line has 61 zeros before these digits to fill 64 places, and
  // ends with (2), the number of bits set. The second entry tests both extremes: the largest
  // 32-bit number, which fills the ten-character column, and a pattern with all 64 bits set.
  module.fEntries = {{7, 5ull}, {4294967295u, ~0ull}};
  counter.fModules.push_back(module);
  event.GetCounters().push_back(counter);
  // Text already in the stream shows that the dump appends to it and begins each counter on a new
  // line.
  out << "before";
  Dump(event, out);
  EXPECT_EQ(out.str(), "before\nCounter Id 3\nModule Id 4\n" + std::string(9, ' ') + "7 " +
                           std::string(61, '0') + "101" + "  ==> (2)\n" + "4294967295 " +
                           std::string(64, '1') + "  ==> (64)\n");
}

// For each record, mergeEnds holds the mark expected after PrepareForMerge. This is a list index,
// not a group size.
struct MergeCase {
  const char* name;
  std::vector<std::pair<unsigned int, unsigned int>> times;
  std::vector<int> mergeEnds;
  std::vector<int> examined; // records whose walk line starts a step
};

// In the five-record case, records 1 and 2 are 80 us apart, below 120, so both get mark 2. Record
// 3 is 370 us after record 2 and keeps its own index. The edge cases are written as the window
// less one, the window itself and the window plus one, to show that both comparisons are strict.
TEST(MdPrepareForMerge, MarksDuplicateGroups) {
  constexpr std::uint32_t kDup = 120;
  constexpr std::uint32_t kNear = 500;
  const MergeCase cases[] = {
      {"five records",
       {{10, 0}, {20, 100}, {20, 180}, {20, 550}, {30, 0}},
       {0, 2, 2, 3, 4},
       {0, 1, 3, 4}},
      {"two records 50 us apart", {{20, 100}, {20, 150}}, {1, 1}, {0}},
      {"last two duplicates", {{10, 0}, {20, 100}, {20, 150}}, {0, 2, 2}, {0, 1}},
      {"duplicates before and after",
       {{20, 0}, {20, 100}, {20, 150}, {20, 200}, {21, 0}},
       {1, 2, 3, 3, 4},
       {0, 2}},
      {"empty", {}, {}, {}},
      // Duplicates lie closer than the duplicate window (120 us).
      {"1 us inside the duplicate window: duplicates",
       {{20, 100}, {20, 100 + kDup - 1}},
       {1, 1},
       {0}},
      {"at the duplicate window: distinct", {{20, 100}, {20, 100 + kDup}}, {0, 1}, {0, 1}},
      {"1 us beyond it: distinct", {{20, 100}, {20, 100 + kDup + 1}}, {0, 1}, {0, 1}},
      // The neighbourhood walk stops at the first record the neighbourhood window
      // (500 us) or more away, so in an unsorted list a duplicate behind it is not
      // seen from the front.
      {"unsorted, neighbour 1 us inside the window",
       {{20, 100}, {20, 100 + kNear - 1}, {20, 150}},
       {2, 1, 2},
       {0, 2}},
      {"unsorted, neighbour at the window",
       {{20, 100}, {20, 100 + kNear}, {20, 150}},
       {2, 1, 2},
       {0, 1, 2}},
      {"unsorted, neighbour 1 us beyond",
       {{20, 100}, {20, 100 + kNear + 1}, {20, 150}},
       {2, 1, 2},
       {0, 1, 2}},
  };
  for (const MergeCase& c : cases) {
    // Marking changes the list, so the full run and the step-by-step walk each start from a fresh
    // copy.
    std::vector<MdT3> list = List(c.times);
    PrepareForMerge(list, 0);
    EXPECT_EQ(MergeEnds(list), c.mergeEnds) << c.name;
    // The walk: each step examines one record and jumps over the duplicates found.
    std::vector<MdT3> walked = List(c.times);
    const int n = static_cast<int>(walked.size());
    std::vector<int> examined;
    // The return value is the length of the jump and must be at least 1, or the loop would not
    // end. In "duplicates before and after", record 0 finds record 1 and jumps to 2. Record 2
    // finds a duplicate on each side, which takes the walk past record 4, so that record is not
    // examined and keeps its own mark.
    for (int b = 0; b < n; b += _setMerge(walked, b, n, 0)) {
      examined.push_back(b);
    }
    EXPECT_EQ(examined, c.examined) << c.name;
  }
}

TEST(MdPrepareForMerge, VerboseLinesOfTheFiveRecordExample) {
  std::vector<MdT3> list = List({{10, 0}, {20, 100}, {20, 180}, {20, 550}, {30, 0}});
  ZaDavudTest::CapturedOutput output;
  PrepareForMerge(list, 1);
  auto line = [&](int i) {
    return "i=" + std::to_string(i) + " --  EvtId (==cycle) " + std::to_string(i) + " -- md" +
           std::to_string(i) + " T3 Time : " + std::to_string(list[i].GetSecond()) + " (s)  " +
           std::to_string(list[i].GetMicroSecond()) + " (us)  Id = " + std::to_string(100 + i) +
           "\n";
  };
  // The IS CLOSE lines follow the 500 us neighbourhood, not the duplicate window: record 3 is 450
  // us from record 1 and is listed, though it is no duplicate. Record 2 is a duplicate of record
  // 1, so its line appears within that step and it gets no neighbour lines of its own. Record 3
  // then looks backwards, nearest record first.
  EXPECT_EQ(output.Stdout(), line(0) + line(1) + "*** IS CLOSE ** (imax 2) #\n" +
                                 "*** IS CLOSE ** (imax 3) #\n" + line(2) + line(3) +
                                 "*** IS CLOSE ** (imin 2) #\n" + "*** IS CLOSE ** (imin 1) #\n" +
                                 line(4));
}

TEST(MdPrepareForMerge, QuietAndNeverLowersAMark) {
  std::vector<MdT3> list = List({{20, 100}, {20, 150}, {20, 900}});
  // A mark of 7 lies beyond this list of three, so it cannot come from the marking itself. It has
  // to survive, although record 1 is a duplicate and would give mark 1.
  list[0].fMergeEnd = 7;
  ZaDavudTest::CapturedOutput output;
  PrepareForMerge(list, 0);
  EXPECT_EQ(MergeEnds(list), (std::vector<int>{7, 1, 2}));
  EXPECT_EQ(output.Stdout(), "");
  // A duplicate before the examined record (record 1, seen from record 2) keeps a
  // larger mark too; a smaller one is raised to the examined index.
  for (const auto& [preset, expected] : {std::pair{9, 9}, std::pair{1, 2}}) {
    std::vector<MdT3> before = List({{20, 0}, {20, 100}, {20, 150}, {20, 200}, {21, 0}});
    before[1].fMergeEnd = preset;
    // Record 0 is examined first and leaves record 1 with at least mark 1. Record 2, 50 us later,
    // then raises that to 2, its own index, and not to 3, the end of its own group. A preset of 9
    // is larger than both and stays.
    PrepareForMerge(before, 0);
    EXPECT_EQ(MergeEnds(before), (std::vector<int>{1, expected, 3, 3, 4})) << preset;
  }
}

TEST(MdMismatch, ReportsUnmatchedRecordsOnTwoLines) {
  ZaDavudTest::ScratchDirectory scratch;
  std::vector<MdmT3> list(3);
  for (int i = 0; i < 3; ++i) {
    static_cast<MdT3&>(list[i]) = Record(770000000u + i, 10u * i, i);
  }
  // A value of 0 means no SD partner and is what a new record starts with. Any other value counts
  // as matched, so two of the three records are reported.
  list[1].fToMatch = 4;
  const std::string report = scratch.Path() + "/mismatch.txt";
  ZaDavudTest::CapturedOutput output;
  // With 1 as the last argument the text of the report also goes to standard output.
  EXPECT_EQ(CheckMdMismatched(list, report, 1), 2);
  const std::string expected =
      "MD-SD MISMATCH: md0 T3 Time : 770000000 (s)  0 (us)  Id = 100\n ToMatch 0 \n"
      "MD-SD MISMATCH: md2 T3 Time : 770000002 (s)  20 (us)  Id = 102\n ToMatch 0 \n";
  EXPECT_EQ(ZaDavudTest::ReadTextFile(report), expected);
  EXPECT_EQ(output.Stdout(), expected);

  for (MdmT3& record : list) {
    record.fToMatch = 1;
  }
  EXPECT_EQ(CheckMdMismatched(list, report, 0), 0);
  // The earlier report is replaced and not appended to: a run without mismatches leaves an empty
  // file.
  EXPECT_EQ(ZaDavudTest::ReadTextFile(report), "");
}

// The parent directory does not exist, so the report cannot be opened. The count must not depend
// on that, and the path has to appear in the error text.
TEST(MdMismatch, UnwritableReportStillCountsAndSaysSo) {
  ZaDavudTest::ScratchDirectory scratch;
  std::vector<MdmT3> list(2);
  const std::string report = scratch.Path() + "/no/dir/mismatch.txt";
  ZaDavudTest::CapturedOutput output;
  EXPECT_EQ(CheckMdMismatched(list, report, 0), 2);
  EXPECT_NE(output.Stderr().find(report), std::string::npos);
}

// A report that opens but cannot be written whole (a full disk) is told apart from a
// written one, and the count stays that of CheckMdMismatched.
TEST(MdMismatch, WriteErrorsOfTheReportAreSeen) {
  ZaDavudTest::ScratchDirectory scratch;
  // A node of the full device (char 1, 7) of the test's own, never the machine's.
  const std::string full = scratch.Path() + "/full";
  // Making a device node normally needs root rights, so the test is skipped for an ordinary
  // account instead of failing.
  if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a full-device node here";
  }
  std::vector<MdmT3> list(3);
  struct Case {
    std::string path;
    bool written;
  };
  for (const Case& c : {Case{scratch.Path() + "/mismatch.txt", true}, Case{full, false},
                        Case{scratch.Path() + "/no/dir/mismatch.txt", false}}) {
    SCOPED_TRACE(c.path);
    ZaDavudTest::CapturedOutput output;
    // The flag starts with the wrong answer, so a call that forgets to set it fails the check in
    // both directions.
    bool written = !c.written;
    EXPECT_EQ(ZaDavud::WriteMdMismatchReport(list, c.path, 0, written), 3);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(CheckMdMismatched(list, c.path, 0), 3);
    // The path must appear in the error text exactly when the report was not written, so a good
    // report causes no complaint about its path.
    EXPECT_EQ(output.Stderr().find(c.path) != std::string::npos, !c.written);
  }
}

// Runs each test in a scratch working directory: the names are relative to it.
class OutputNames : public ::testing::Test {
protected:
  void SetUp() override {
    // The working directory belongs to the whole process. It is saved before the change and
    // restored in TearDown, which runs before fScratch is destroyed, so later tests do not start
    // inside the scratch directory.
    fSaved = fs::current_path();
    fs::current_path(fScratch.Path());
  }
  void TearDown() override { fs::current_path(fSaved); }
  ZaDavudTest::ScratchDirectory fScratch;
  fs::path fSaved;
};

TEST_F(OutputNames, DateAtNoonWithNestedPrefixes) {
  using Setter = void (*)(std::string&, const std::string&, const std::string&, const std::string&,
                          const int&, std::string);
  // The cast picks the overload with this exact parameter list, and both setters must give the
  // same names.
  for (Setter set : {static_cast<Setter>(SetOut), static_cast<Setter>(SetROut)}) {
    std::string out;
    set(out, "2015", "3", "1", 17, "mdm");
    // The fifth argument does not reach the name: 17 here and 0 below both give 12h00. Month and
    // day are padded to two digits.
    EXPECT_EQ(out, "2015/03/mdm_2015_03_01_12h00.root");
    EXPECT_TRUE(fs::is_directory("2015/03"));
    set(out, " +2015", "03", "01x", 0, "sub/rdm");
    // Numbers are read leniently: the leading blank and plus sign of the year and the trailing
    // letter of the day are ignored. A prefix with a slash adds a directory level below the month,
    // which is created as well.
    EXPECT_EQ(out, "2015/03/sub/rdm_2015_03_01_12h00.root");
    EXPECT_TRUE(fs::is_directory("2015/03/sub"));
    ZaDavudTest::CapturedOutput quiet;
    set(out, "2015", "3", "1", 0, "sub/rdm"); // directories already there
    EXPECT_EQ(quiet.Stderr(), "");
    set(out, "year", "3", "1", 0, "x");
    // For a year that is not a number only a non-empty name is required; its exact form is left
    // open.
    EXPECT_FALSE(out.empty());
  }
}

TEST_F(OutputNames, BrokenDirectoryIsReportedAndTheNameKept) {
  // The temporary stream is closed at the end of this statement, so the file already blocks the
  // directory name when SetOut runs.
  std::ofstream("2015") << "a file where a directory should be";
  std::string out;
  ZaDavudTest::CapturedOutput output;
  SetOut(out, "2015", "3", "1", 0, "mdm");
  EXPECT_EQ(out, "2015/03/mdm_2015_03_01_12h00.root");
  EXPECT_EQ(output.Stderr(), "mkdir\n");
}

TEST_F(OutputNames, OverlongNameIsRefused) {
  std::string out = "previous";
  tm when{};
  when.tm_year = 115;
  when.tm_mday = 1;
  ZaDavudTest::CapturedOutput output;
  // The prefix is longer than the 4096 bytes Linux allows for a path. The old name is cleared
  // instead of kept, so a caller cannot go on with a stale one, and no directory is made for the
  // refused name.
  _setFileName(out, when, std::string(5000, 'p') + "/mdm");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(output.Stderr().empty());
  EXPECT_FALSE(fs::exists("2015"));
}

TEST_F(OutputNames, FileExistsForFilesAndDirectories) {
  ZaDavudTest::WriteTextFile("dir/file.root", "x");
  EXPECT_TRUE(FileExists("dir/file.root"));
  EXPECT_TRUE(FileExists("dir"));
  EXPECT_FALSE(FileExists("dir/none.root"));
  EXPECT_FALSE(FileExists("missing/file.root"));
  EXPECT_STREQ(MDMDIR, "/srv/TRUNE/data/XProd/Mdm");
}

// The trigger second and the UTC time are separate inputs: the first drives sorting and closeness,
// the second the choice of day. Each event has one counter with one module and one entry, so a
// combined pattern is easy to find.
md::Event MdEvent(unsigned int second, unsigned int micro, unsigned int cycle, std::int64_t utc,
                  unsigned int counterId, ULong64_t pattern) {
  md::Event event;
  event.GetTrigger() = md::Trigger(second, micro, "md" + std::to_string(cycle));
  event.SetCycle(cycle);
  event.SetId(cycle);
  event.SetUtcTime(utc);
  md::Counter counter;
  counter.fId = counterId;
  counter.fModules.push_back(md::Module{1, {md::Entry{0, pattern}}});
  event.GetCounters().push_back(counter);
  return event;
}

TEST(MdMergeChain, RecordsFollowTheSortedEventsThroughDaySelectionAndCombining) {
  const std::int64_t noon = Utc(6, 15, 12);
  std::vector<md::Event> events = {
      MdEvent(20, 150, 3, noon + 3600, 7, 0b0010), // duplicate of cycle 2 (50 us)
      MdEvent(10, 0, 1, noon - 7200, 7, 0b0001),   // before the production day
      MdEvent(20, 100, 2, noon + 3600, 7, 0b0100),
      MdEvent(30, 0, 4, noon + 7200, 8, 0b1000),
  };
  // The events are sorted in place and the records are built in the same order, so index i means
  // the same event in both lists. The later steps rely on this pairing.
  std::vector<MdT3> list = ZaDavud::BuildMdT3List(events);
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].fCycle, events[i].GetCycle());
    EXPECT_EQ(list[i].fMergeEnd, static_cast<int>(i));
  }
  EXPECT_EQ(list[0].fCycle, 1u); // sorted by trigger time

  {
    ZaDavudTest::CapturedOutput quiet;
    // Cycle 1 lies two hours before noon and belongs to the previous day. It is removed from both
    // lists together, which keeps the indices paired.
    EXPECT_EQ(ZaDavud::KeepMdDay(list, events, 15), 3u);
    // Marks are positions in the list, so duplicates are marked only after the day selection has
    // removed records.
    PrepareForMerge(list, 0);
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].GetCycle(), 2u);
  EXPECT_EQ(list[0].fMergeEnd, 1);

  std::vector<int> groupSizes;
  ZaDavud::CombineMdGroups(list, events, groupSizes);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(list[0].fCycle, 2u);
  EXPECT_EQ(list[1].fCycle, 4u);
  // Index n holds the number of groups with n records: none of size 0, one single record (cycle 4)
  // and one pair (cycles 2 and 3).
  EXPECT_EQ(groupSizes, (std::vector<int>{0, 1, 1}));
  // Both events of the pair have the same counter, module and entry numbers, so their patterns are
  // joined bit by bit: 0100 and 0010 give 0110. The first event of the group is the one that
  // stays.
  const md::Entry& entry = events[0].GetCounters().at(0).fModules.at(0).fEntries.at(0);
  EXPECT_EQ(entry.fPattern, 0b0110ull); // the duplicate's pattern joined in
}

SdmT3 SdRecord(unsigned int second, unsigned int micro) {
  SdmT3 record;
  record.fSecond = second;
  record.fMicroSecond = micro;
  return record;
}

TEST(MdMergeChain, MatchingTakesTheNearestCloseSdRecord) {
  const std::vector<SdmT3> sd = {SdRecord(5, 100), SdRecord(5, 300), SdRecord(5, 340),
                                 SdRecord(6, 10), SdRecord(7, 500)};
  struct Case {
    unsigned int second, micro;
    int toMatch;
  };
  // The remarks inside the table belong to the row before them: 5.320 is the tie, 20 us from both
  // 300 and 340, and 6.210 is exactly 200 us from 6.10 and so outside the window.
  const Case cases[] = {
      {5, 310, 2},
      {5, 320, 2},
      /* tie: the first */ {5, 330, 3},
      {5, 299, 2},
      {5, 999, 0},
      {6, 999999, 0},
      /* next second is never close */ {6, 209, 4},
      {6, 210, 0},
      /* window is strict */ {7, 301, 5},
      {8, 0, 0},
  };
  std::vector<MdmT3> list;
  for (const Case& c : cases) {
    list.emplace_back();
    static_cast<MdT3&>(list.back()) = Record(c.second, c.micro);
  }
  EXPECT_EQ(ZaDavud::MatchMdWithSd(list, sd, 200), 6);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].fToMatch, cases[i].toMatch) << cases[i].second << "." << cases[i].micro;
  }
}

// The merge's default window: strictly within kMdSdWindow microseconds.
TEST(MdMergeChain, DefaultWindowIsStrict) {
  const ZaDavud::MdMergeRequest request;
  ASSERT_EQ(request.window, ZaDavud::kMdSdWindow);
  // The subtractions below are unsigned, so the window may not exceed 1000 or the times before the
  // SD record would wrap around.
  const unsigned int w = static_cast<unsigned int>(request.window);
  const std::vector<SdmT3> sd = {SdRecord(5, 1000)};
  const std::pair<unsigned int, int> cases[] = {
      {1000 + w - 1, 1}, {1000 + w, 0}, {1000 - w + 1, 1}, {1000 - w, 0}};
  std::vector<MdmT3> list;
  for (const auto& [micro, toMatch] : cases) {
    list.emplace_back();
    static_cast<MdT3&>(list.back()) = Record(5, micro);
  }
  EXPECT_EQ(ZaDavud::MatchMdWithSd(list, sd, request.window), 2);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].fToMatch, cases[i].second) << cases[i].first;
  }
}

TEST(MdMergeChain, UnsortedSdListGivesTheSameMatchesAsASortedOne) {
  // The fixed seed repeats the same lists on each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    std::vector<SdmT3> sd;
    for (int i = 0; i < 200; ++i) {
      sd.push_back(SdRecord(100 + random() % 5, random() % 2000));
    }
    std::vector<MdmT3> list(300);
    for (MdmT3& record : list) {
      // MD seconds reach 105 but SD seconds end at 104, so some records have no partner at all.
      static_cast<MdT3&>(record) = Record(100 + random() % 6, random() % 2000);
    }
    std::vector<SdmT3> sorted = sd;
    std::stable_sort(sorted.begin(), sorted.end(), [](const SdmT3& a, const SdmT3& b) {
      return a.fSecond != b.fSecond ? a.fSecond < b.fSecond : a.fMicroSecond < b.fMicroSecond;
    });
    // Matching writes its result into the list, so each run needs its own copy.
    std::vector<MdmT3> fast = list;
    std::vector<MdmT3> slow = list;
    const int window = 1 + static_cast<int>(random() % 300);
    const int matchedFast = ZaDavud::MatchMdWithSd(fast, sorted, window);
    // The same SD list with its first two records swapped is not sorted: full scans.
    std::vector<SdmT3> unsorted = sorted;
    std::swap(unsorted[0], unsorted[1]);
    const int matchedSlow = ZaDavud::MatchMdWithSd(slow, unsorted, window);
    EXPECT_EQ(matchedFast, matchedSlow);
    for (size_t i = 0; i < list.size(); ++i) {
      // Position in the sorted list of the unsorted list's match (records 1 and 2 swapped).
      const int slowMatch = slow[i].fToMatch;
      // Positions 1 and 2 are exchanged to undo the swap, so both results refer to the sorted
      // list.
      const int slowIndex = slowMatch == 1 ? 2 : slowMatch == 2 ? 1 : slowMatch;
      const int fastIndex = fast[i].fToMatch;
      // Equally near records may be taken in another order: compare their times.
      const bool sameRecord =
          fastIndex == slowIndex ||
          (fastIndex != 0 && slowIndex != 0 &&
           sorted[fastIndex - 1].fMicroSecond == sorted[slowIndex - 1].fMicroSecond &&
           sorted[fastIndex - 1].fSecond == sorted[slowIndex - 1].fSecond);
      // The tests for 0 come before the lookups because positions count from 1, and 0 would index
      // in front of the list. A record matched in one run only therefore fails.
      EXPECT_TRUE(sameRecord) << "round " << round << " record " << i;
    }
  }
}

TEST_F(OutputNames, MergeOfADayWritesEventsAndTheMismatchReport) {
  // Trigger times count GPS seconds, while the day selection uses UTC, so noon is needed in both
  // forms.
  const unsigned int noon = date2gps(2004, 6, 15, 12, 0, 0);
  const std::int64_t noonUtc = Utc(6, 15, 12);
  ZaDavudTest::WriteSdFile("sdm.root", {ZaDavudTest::SdEvent(1, noon + 100, 500),
                                        ZaDavudTest::SdEvent(2, noon + 200, 7000)});
  // Two sources: the shower at noon + 100 s seen twice, one MD event without SD
  // partner, one of the previous production day.
  ASSERT_TRUE(md::WriteEventFile("a.root", {MdEvent(noon + 100, 520, 1, noonUtc + 100, 3, 1),
                                            MdEvent(noon + 300, 0, 2, noonUtc + 300, 3, 1)}));
  ASSERT_TRUE(md::WriteEventFile("b.root", {MdEvent(noon + 100, 560, 7, noonUtc + 100, 4, 2),
                                            MdEvent(noon - 100, 0, 8, noonUtc - 100, 4, 2)}));
  ZaDavud::MdMergeRequest request;
  request.day = {2004, 6, 15};
  request.sdmFile = "sdm.root";
  // A missing MD file does not stop the merge. It is listed in the summary and the other files are
  // used.
  request.mdFiles = {"a.root", "b.root", "missing.root"};
  ZaDavud::MdMergeSummary summary;
  {
    ZaDavudTest::CapturedOutput quiet;
    ASSERT_TRUE(ZaDavud::MergeMdDay(request, summary)) << summary.error;
  }
  EXPECT_EQ(summary.eventsRead, 4u);
  EXPECT_EQ(summary.unreadableFiles, (std::vector<std::string>{"missing.root"}));
  // Of the four events, the one 100 s before noon drops out. The two at noon + 100 s are 40 us
  // apart and become one record, which leaves two. That record is 20 us from the first SD event
  // and matches it; the other has no partner.
  EXPECT_EQ(summary.eventsOfDay, 3u);
  EXPECT_EQ(summary.mergedRecords, 2u);
  EXPECT_EQ(summary.sdRecords, 2u);
  EXPECT_EQ(summary.matched, 1);
  // Only MD records count as mismatched. The second SD event also stays without a partner but is
  // not counted here.
  EXPECT_EQ(summary.mismatched, 1);
  EXPECT_EQ(summary.outputPath, "2004/06/mdm_2004_06_15_12h00.root");
  EXPECT_EQ(summary.reportPath, "2004/06/mdm_2004_06_15_12h00_mismatch.txt");
  // The same as a step summary: what the day runner and the scoring read.
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 0);
  EXPECT_EQ(summary.step, "md-merge");
  EXPECT_EQ(summary.date, "2004-06-15");
  EXPECT_EQ(summary.Count("MD events read"), 4);
  EXPECT_EQ(summary.Count("matched"), 1);
  EXPECT_EQ(summary.Count("mismatched"), 1);
  // The products carry absolute paths, while outputPath and reportPath stay relative to the
  // working directory.
  EXPECT_EQ(summary.products, (std::vector<ProductIO::StepProduct>{
                                  {"merged MD", fs::absolute(summary.outputPath).string()},
                                  {"mismatch report", fs::absolute(summary.reportPath).string()}}));
  std::vector<md::Event> merged;
  ASSERT_TRUE(md::ReadEventFile(summary.outputPath, merged));
  ASSERT_EQ(merged.size(), 2u);
  // The counters have different numbers, 3 and 4, so they are kept side by side instead of being
  // joined.
  EXPECT_EQ(merged[0].GetCounters().size(), 2u); // both sources' counters
  EXPECT_NE(ZaDavudTest::ReadTextFile(summary.reportPath).find("MD-SD MISMATCH: md2 "),
            std::string::npos);

  // An existing output is kept.
  ZaDavudTest::CapturedOutput quiet;
  EXPECT_FALSE(ZaDavud::MergeMdDay(request, summary));
  EXPECT_NE(summary.error.find("already exists"), std::string::npos);
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.exitStatus, 1);
  // The summary of the successful run is passed in again, so this shows that a refused merge
  // clears the old products.
  EXPECT_TRUE(summary.products.empty());
  // With overwriting allowed, the existing output no longer stops the call, so the failure must
  // come from the SD file. Unlike a missing MD file, a missing SD file ends the merge.
  request.overwrite = true;
  request.sdmFile = "none.root";
  EXPECT_FALSE(ZaDavud::MergeMdDay(request, summary));
  EXPECT_NE(summary.error.find("none.root"), std::string::npos);
}

} // namespace
