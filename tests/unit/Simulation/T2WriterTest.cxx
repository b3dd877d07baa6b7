// The T2 files derived from the catalogue: format, order, midnight handover, and
// acceptance by the tank-life builder.
#include "Simulation/T2Writer.h"
#include "Simulation/DayCatalogue.h"

#include "ProductIO/TextReader.h"
#include "ZaDavud/CreateDailyTankLife.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace ZaDavud::Simulation;
using ProductIO::NextToken;

namespace {

// One line of a T2 file: `end` is true for "-" and false for "+", and `restLength` counts the
// characters that follow the sign and the time, which is the part the length limit is tested on.
struct ParsedLine {
  bool end;
  std::uint32_t time;
  std::vector<int> stations;
  size_t restLength;
};

// Strict parser of the T2 format: fails the test on anything else.
std::vector<ParsedLine> ParseT2(const std::string& text) {
  std::vector<ParsedLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest = line;
    const std::string_view sign = NextToken(rest);
    // These checks are EXPECT and not ASSERT because a fatal assertion needs a function returning
    // void; after a bad token the parser therefore reports it and reads on.
    EXPECT_TRUE(sign == "+" || sign == "-") << line.substr(0, 80);
    ParsedLine parsed;
    parsed.end = sign == "-";
    unsigned long time = 0;
    EXPECT_TRUE(ProductIO::ParseUnsignedLong(NextToken(rest), time));
    parsed.time = static_cast<std::uint32_t>(time);
    // Measured before the loop, since each NextToken call takes its token off the front of `rest`.
    parsed.restLength = rest.size();
    for (std::string_view token = NextToken(rest); !token.empty(); token = NextToken(rest)) {
      long id = -1;
      EXPECT_TRUE(ProductIO::ParseLong(token, id)) << token;
      EXPECT_GE(id, 0);
      EXPECT_LT(id, kArraySize);
      parsed.stations.push_back(static_cast<int>(id));
      // A "+" line lists bare ids, while a "-" line has four tokens for each station. So "- 500 7
      // 12 20.5 1.5" is read as station 7 ending at 500 with count 12, rate 20.5 and rms 1.5.
      // Skipping the three extra tokens here would make the loop take them for ids.
      if (parsed.end) {
        unsigned long count = 0;
        double rate = 0, rms = 0;
        EXPECT_TRUE(ProductIO::ParseUnsignedLong(NextToken(rest), count));
        EXPECT_TRUE(ProductIO::ParseDouble(NextToken(rest), rate));
        EXPECT_TRUE(ProductIO::ParseDouble(NextToken(rest), rms));
        EXPECT_GT(rate, 0.0);
      }
    }
    lines.push_back(parsed);
  }
  return lines;
}

// Periods of each station read back from one file, as the builder's start table does.
std::map<int, std::vector<AlivePeriod>> PeriodsOf(const std::vector<ParsedLine>& lines) {
  std::map<int, std::vector<AlivePeriod>> periods;
  // Start time of each station that is running at the current line; an id is in this map exactly
  // between its "+" and its "-".
  std::map<int, std::uint32_t> open;
  for (const ParsedLine& line : lines) {
    for (int id : line.stations) {
      if (line.end) {
        EXPECT_EQ(open.count(id), 1u) << "end without start, station " << id;
        // If the start was missing, the lookup inserts 0, so the walk goes on after the failure
        // reported above.
        periods[id].push_back({open[id], line.time});
        // Removing the id lets the same station start again later in the file, and so have several
        // periods.
        open.erase(id);
      } else {
        EXPECT_EQ(open.count(id), 0u) << "start of a running station " << id;
        open[id] = line.time;
      }
    }
  }
  // Each file has to be complete in itself: a station that runs on past midnight is still closed
  // at the end of the first file.
  EXPECT_TRUE(open.empty()) << "a file leaves stations running";
  return periods;
}

// The expected answer for a given second, taken from the catalogue and not from the written text,
// so the tests compare the formatter with its source. A set is used because the order of ids on a
// line is not under test.
std::set<int> AliveAt(const DayCatalogue& catalogue, std::uint32_t t) {
  std::set<int> alive;
  for (const StationActivity& station : catalogue.stations) {
    if (station.IsAliveAt(t)) {
      alive.insert(station.id);
    }
  }
  return alive;
}

// The day and seed are fixed, so the tests that call this work on the same catalogue. A failed
// build is reported but does not stop the calling test, because the function returns a value.
DayCatalogue DemoDay() {
  DayCatalogue catalogue;
  EXPECT_TRUE(BuildDayCatalogue({2004, 6, 2}, 20040602, catalogue));
  return catalogue;
}

} // namespace

TEST(T2Writer, LinesAreWellFormedAndInTimeOrder) {
  const DayCatalogue c = DemoDay();
  // The two files of a catalogue share midnight as a bound: it ends the first and begins the
  // second. The first pair names its type so that the bare braces of the second can be converted
  // to it.
  for (auto [begin, end] : {std::pair{c.windowBegin, c.midnight}, {c.midnight, c.windowEnd}}) {
    T2FileSummary summary;
    const std::vector<ParsedLine> lines = ParseT2(FormatT2File(c, begin, end, &summary));
    // Fatal, because front() below needs a line to exist; even an empty array yields the two
    // boundary lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(summary.lines, lines.size());
    for (size_t i = 1; i < lines.size(); ++i) {
      ASSERT_LE(lines[i - 1].time, lines[i].time);
      // Where the sign changes within one second, the earlier line must be the "-" one. Otherwise
      // a station that ends and restarts in that second would be read as starting while still
      // running, which PeriodsOf rejects.
      if (lines[i - 1].time == lines[i].time && lines[i - 1].end != lines[i].end) {
        EXPECT_TRUE(lines[i - 1].end) << "\"-\" before \"+\" at one second";
      }
    }
    for (const ParsedLine& line : lines) {
      EXPECT_LT(line.restLength, 39999u);
      EXPECT_GE(line.time, begin);
      // The upper bound is inclusive because the closing "-" lines carry the time of the next
      // 00:00:00 itself.
      EXPECT_LE(line.time, end);
    }
    // First line: "+" at 00:00:00 with every station alive then.
    EXPECT_FALSE(lines.front().end);
    EXPECT_EQ(lines.front().time, begin);
    const std::set<int> first(lines.front().stations.begin(), lines.front().stations.end());
    EXPECT_EQ(first, AliveAt(c, begin));
    // Last line(s): "-" at the next 00:00:00 for every station alive until then.
    std::set<int> last;
    // Walks back from the end of the file, since a long "-" list may be split over several lines;
    // it stops at the first line that is not a "-" at `end`.
    for (auto it = lines.rbegin(); it != lines.rend() && it->end && it->time == end; ++it) {
      last.insert(it->stations.begin(), it->stations.end());
    }
    EXPECT_FALSE(last.empty());
    // The question is put one second before the end, as `end` already belongs to the next window:
    // for the first file it is midnight, where the second file opens with its own set of stations.
    EXPECT_EQ(last, AliveAt(c, end - 1));
  }
}

TEST(T2Writer, FilesHoldTheCataloguePeriodsSplitAtMidnight) {
  const DayCatalogue c = DemoDay();
  const auto day1 = PeriodsOf(ParseT2(FormatT2File(c, c.windowBegin, c.midnight)));
  const auto day2 = PeriodsOf(ParseT2(FormatT2File(c, c.midnight, c.windowEnd)));
  std::set<int> seen;
  for (const StationActivity& station : c.stations) {
    std::vector<AlivePeriod> joined;
    // The order of the two files matters, because a period can only be joined to the one pushed
    // just before it.
    for (const auto* file : {&day1, &day2}) {
      const auto it = file->find(station.id);
      if (it == file->end()) {
        continue;
      }
      for (const AlivePeriod& p : it->second) {
        // The handover: a period ending at midnight in one file restarts there.
        if (!joined.empty() && joined.back().end == c.midnight && p.start == c.midnight) {
          // With midnight at 1000, {200, 1000} from the first file and {1000, 1500} from the
          // second become {200, 1500}, the single period the catalogue holds.
          joined.back().end = p.end;
        } else {
          joined.push_back(p);
        }
      }
    }
    // A station absent from both files leaves `joined` empty, which matches only a station without
    // periods.
    EXPECT_EQ(joined, station.periods) << "station " << station.id;
    seen.insert(station.id);
  }
  // The opposite direction: the loop above starts from the catalogue and would not notice an id
  // that only the files contain.
  for (const auto* file : {&day1, &day2}) {
    for (const auto& [id, periods] : *file) {
      EXPECT_EQ(seen.count(id), 1u) << "station " << id << " is not in the array";
    }
  }
}

TEST(T2Writer, MidnightHandover) {
  const DayCatalogue c = DemoDay();
  const auto day1 = ParseT2(FormatT2File(c, c.windowBegin, c.midnight));
  const auto day2 = ParseT2(FormatT2File(c, c.midnight, c.windowEnd));
  std::set<int> endedAtMidnight;
  for (const ParsedLine& line : day1) {
    if (line.end && line.time == c.midnight) {
      endedAtMidnight.insert(line.stations.begin(), line.stations.end());
    }
  }
  const std::set<int> startedAtMidnight(day2.front().stations.begin(), day2.front().stations.end());
  std::set<int> across;
  for (const StationActivity& s : c.stations) {
    // Alive on both sides of midnight, hence a station that must be closed in one file and
    // reopened in the other.
    if (s.IsAliveAt(c.midnight - 1) && s.IsAliveAt(c.midnight)) {
      across.insert(s.id);
    }
  }
  // Guards the loop below, which would pass without checking anything if the set were empty.
  EXPECT_GT(across.size(), 1000u);
  for (int id : across) {
    EXPECT_EQ(endedAtMidnight.count(id), 1u) << id;
    EXPECT_EQ(startedAtMidnight.count(id), 1u) << id;
  }
}

TEST(T2Writer, NoStationAliveStillGivesTheBoundaryLines) {
  // Only the stations are removed; the window times the two lines are made of stay in the
  // catalogue.
  DayCatalogue c = DemoDay();
  c.stations.clear();
  EXPECT_EQ(FormatT2File(c, c.windowBegin, c.midnight),
            "+ " + std::to_string(c.windowBegin) + "\n- " + std::to_string(c.midnight) + "\n");
}

TEST(T2Writer, LongLinesAreContinued) {
  DayCatalogue c = DemoDay();
  c.stations.clear();
  for (int id = 0; id < kArraySize; ++id) {
    // Each id of the array runs through the whole window, so in the first file all the ends fall
    // on midnight and compete for the same lines.
    c.stations.push_back({id, StationBehaviour::Steady, {{c.windowBegin, c.windowEnd}}});
  }
  const auto lines = ParseT2(FormatT2File(c, c.windowBegin, c.midnight));
  ASSERT_GE(lines.size(), 3u); // the "-" groups of 2000 stations pass 39,000 characters
  size_t ended = 0;
  for (const ParsedLine& line : lines) {
    EXPECT_LT(line.restLength, 39999u);
    if (line.end) {
      EXPECT_EQ(line.time, c.midnight);
      ended += line.stations.size();
    }
  }
  // The total over all "-" lines shows whether stations were lost or written twice where a line
  // was split.
  EXPECT_EQ(ended, static_cast<size_t>(kArraySize));
}

TEST(T2Writer, WritesBothDaysAtTheStoragePaths) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  const DayCatalogue c = DemoDay();
  for (bool centre : {false, true}) {
    std::vector<T2FileSummary> written;
    std::string error;
    ASSERT_TRUE(WriteT2Files(c, centre, written, error)) << error;
    ASSERT_EQ(written.size(), 2u);
    // The first entry belongs to the catalogue's day and the second to the day after, the same
    // order in which the windows follow each other.
    EXPECT_EQ(written[0].path,
              ZaDavud::StorageLayout::FromEnvironment().T2File({2004, 6, 2}, centre));
    EXPECT_EQ(written[1].path,
              ZaDavud::StorageLayout::FromEnvironment().T2File({2004, 6, 3}, centre));
    EXPECT_EQ(written[0].path.rfind(prefix.Path(), 0), 0u);
    EXPECT_EQ(ZaDavudTest::ReadTextFile(written[0].path),
              FormatT2File(c, c.windowBegin, c.midnight));
    EXPECT_EQ(ZaDavudTest::ReadTextFile(written[1].path), FormatT2File(c, c.midnight, c.windowEnd));
  }
  // This path is spelled out by hand, so it does not depend on StorageLayout as the expectations
  // in the loop do.
  EXPECT_EQ(
      ZaDavudTest::ReadTextFile(prefix.Under("/Raid/monit/Sd/2004/06/t2_2004_06_03_00h00.dat"))
          .substr(0, 2),
      "+ ");
}

TEST(T2Writer, SameSeedSameFiles) {
  DayCatalogue a, b;
  // For the last day of June the second window lies in July. Two catalogues are built separately,
  // so both the build and the formatting have to repeat exactly.
  ASSERT_TRUE(BuildDayCatalogue({2004, 6, 30}, 3, a));
  ASSERT_TRUE(BuildDayCatalogue({2004, 6, 30}, 3, b));
  EXPECT_EQ(FormatT2File(a, a.windowBegin, a.midnight), FormatT2File(b, b.windowBegin, b.midnight));
}

TEST(T2Writer, TheBuilderAcceptsEveryLine) {
  ZaDavudTest::ScopedStoragePrefix prefix;
  const DayCatalogue c = DemoDay();
  std::vector<T2FileSummary> written;
  std::string error;
  ASSERT_TRUE(WriteT2Files(c, false, written, error)) << error;
  for (auto variant : {ZaDavud::TankLifeVariant::Plain, ZaDavud::TankLifeVariant::Shortened120}) {
    const std::string product = ZaDavud::StorageLayout::FromEnvironment().TankLifeFile(
        {2004, 6, 2}, {false, false}, variant);
    // The directory of the product is made before the builder runs, since the T2 files lie in a
    // different tree.
    std::filesystem::create_directories(std::filesystem::path(product).parent_path());
    ZaDavud::ProductStatus status;
    std::string out, err;
    {
      // Both texts are copied into the outer strings while the capture object still exists; the
      // checks come after it is gone.
      ZaDavudTest::CapturedOutput captured;
      status = ZaDavud::BuildDailyTankLife(2004, 6, 2, false, false, false, variant);
      out = captured.Stdout();
      err = captured.Stderr();
    }
    EXPECT_EQ(status, ZaDavud::ProductStatus::Written);
    // The status alone is not enough, since complaints about the input appear in the output. The
    // searches therefore look for the words that would show a rejected or absent line, and print
    // at most 400 characters on failure.
    EXPECT_EQ(out.find("serious problem"), std::string::npos) << out.substr(0, 400);
    EXPECT_EQ(out.find("missing"), std::string::npos);
    EXPECT_EQ(err.find("skipped"), std::string::npos) << err.substr(0, 400);
    EXPECT_NE(out.find("file written " + product), std::string::npos);
  }
}
