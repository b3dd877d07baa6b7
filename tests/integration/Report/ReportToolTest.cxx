// zadavud report as run: its command line, the pages it publishes from the days'
// summaries (with a real plot), the score `zadavud score --score-json` leaves for it,
// the pages rendered by headless Chromium (content and images), and `zadavud --help`.
#include "Production/DaySummary.h"
#include "Production/ProductionDay.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace Production;
using ZaDavudTest::Contains;
using ZaDavudTest::ProgramResult;
using ZaDavudTest::RunProgram;
using ZaDavudTest::RunZadavud;

// Runs the zadavud program and checks its exit status, output streams and the files it leaves. The
// ReportTool fixture writes day summaries and a plot below a scratch prefix, then runs the tool
// with that same prefix, so both sides meet in the same day directories. A WriteDay call must
// therefore come before the Report call that is to find the day. ReportInBrowser adds a second
// stage, loading the published pages in Chromium to check what a reader would see. The help test
// stands apart and uses no prefix.
const Day kDay{2024, 5, 1};

// Bitwise CRC-32 in the reflected form PNG uses: the register starts as all ones and is inverted
// at the end. The standard check input "123456789" gives 0xcbf43926.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  // The unsigned type matters: a signed char of 0x80 or above would be sign-extended and disturb
  // the upper 24 bits of the register.
  for (const unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) {
      // 0 - 1 wraps to all ones and 0 - 0 stays zero, so the polynomial is mixed in exactly when
      // the bit shifted out is 1, without a branch.
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// PNG stores its integers most significant byte first, whatever the host's order. A width of 64
// becomes 00 00 00 40; the braces build a four-character string, so the zero bytes are kept.
std::string BigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A small RGB PNG (stored deflate block), as the steps' plots are PNG files.
void WritePng(const std::string& path, int width, int height) {
  // Uncompressed image data: one filter byte per row, then three bytes per pixel. The 64 by 32
  // plot takes 32 * (1 + 3 * 64) = 6176 bytes.
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Filter type 0 means the row's bytes are stored unchanged; a decoder expects this byte before
    // each row.
    raw += '\0';
    for (int x = 0; x < width; ++x) {
      // Red grows to the right and green downwards. As x stays below width the value stays below
      // 255: x = 63 of 64 gives 251.
      raw += static_cast<char>(x * 255 / width);
      raw += static_cast<char>(y * 255 / height);
      raw += static_cast<char>(0x80);
    }
  }
  // Adler-32, the checksum that closes a zlib stream. Reducing both sums at each byte keeps them
  // below 65521, so b fits the upper half and a the lower half of the 32-bit result.
  std::uint32_t a = 1, b = 0;
  for (const unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored deflate block gives its length in 16 bits, so height * (1 + 3 * width) must not
  // exceed 65535 for this one-block writer.
  const auto size = static_cast<std::uint16_t>(raw.size());
  // Two bytes of zlib header, then the byte that marks a final, stored block.
  std::string zlib = "\x78\x01\x01";
  zlib += static_cast<char>(size & 0xff);
  zlib += static_cast<char>(size >> 8);
  // The length is followed by its ones' complement, both low byte first. For 6176 (0x1820) the
  // four bytes are 20 18 df e7; a decoder rejects the block if the pair disagrees.
  zlib += static_cast<char>(~size & 0xff);
  zlib += static_cast<char>((~size >> 8) & 0xff);
  // Unlike the block length, the Adler-32 sum is written high byte first.
  zlib += raw + BigEndian((b << 16) | a);
  // The length field counts the data alone, while the CRC covers type and data together. An empty
  // chunk such as IEND still carries a CRC, that of its type.
  const auto chunk = [](const std::string& type, const std::string& data) {
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           BigEndian(Crc32(type + data));
  };
  std::string header =
      BigEndian(static_cast<std::uint32_t>(width)) + BigEndian(static_cast<std::uint32_t>(height));
  // Eight bits per channel, RGB colour, then default compression and filtering and no interlacing.
  // The explicit count of 5 is needed because the literal holds zero bytes: without it the string
  // would end after two, and IHDR would miss its 13 bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::ofstream out(path, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", zlib) << chunk("IEND", "");
}

// GoogleTest builds a new fixture object for each test, so each starts with its own prefix and
// sees just the days it wrote itself.
class ReportTool : public ::testing::Test {
protected:
  std::string DayDir(const Day& day) const { return fPrefix.Path() + DayDirectoryOf(day); }
  // Path of a day below the prefix, with a leading slash and zero-padded fields: 2024-05-01 ends
  // in /2024/05/01. That makes 47 characters, which fits the buffer with its terminator.
  static std::string DayDirectoryOf(const Day& day) {
    char path[64];
    std::snprintf(path, sizeof path, "/Raid/backup/testprod/Prod/v2r0/Days/%04d/%02d/%02d",
                  day.year, day.month, day.day);
    return path;
  }

  // A day's summary as the day runner leaves it, with a plot of sd-merge and a failed
  // hybrid when `failed`.
  void WriteDay(const Day& day, bool failed) {
    // ASSERT_TRUE below returns from the enclosing function without a value, so this helper has to
    // stay void.
    const std::string directory = DayDir(day);
    std::filesystem::create_directories(directory);
    DayReport report;
    report.day = day;
    report.state = failed ? DayState::Failed : DayState::Done;
    report.directory = directory;
    // The angle brackets are deliberate input for the HTML escaping, looked for as node&lt;1&gt;
    // in the browser test.
    report.host = "node<1>";
    report.seconds = 12.5;
    StepReport sd;
    sd.name = "sd-merge";
    sd.state = StepState::Done;
    sd.exitStatus = 0;
    sd.seconds = 3;
    sd.counts = {{"events", 120}, {"duplicates", 7}};
    // Of the two products just the plot is really written; sdm.root is a name in the summary
    // without a file behind it.
    sd.products = {directory + "/sdm.root", directory + "/sd-merge.png"};
    WritePng(directory + "/sd-merge.png", 64, 32);
    report.steps.push_back(sd);
    if (failed) {
      StepReport hybrid;
      hybrid.name = "hybrid";
      hybrid.state = StepState::Failed;
      hybrid.exitStatus = 1;
      // Holds all three of <, > and &, so a page that copied the text unescaped would not match
      // the expected strings.
      hybrid.error = "cannot read <eye 4> & more";
      report.steps.push_back(hybrid);
    }
    std::string error;
    ASSERT_TRUE(WriteDayReport(report, directory + "/day.json", error)) << error;
  }

  // Adds the subcommand in front, so tests list options alone, and passes the prefix that DayDir
  // uses.
  ProgramResult Report(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"report"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunZadavud(argv, fPrefix.Path());
  }

  ZaDavudTest::ScratchDirectory fPrefix;
};

TEST_F(ReportTool, CommandLineRefusals) {
  // In order: no date, a day together with a range, a range lacking its end, one lacking its
  // start, a reversed range, and a date that does not exist.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"--date", "2024-05-01", "--from", "2024-05-01", "--to", "2024-05-02"},
      {"--from", "2024-05-01"},
      {"--to", "2024-05-01"},
      {"--from", "2024-05-03", "--to", "2024-05-01"},
      {"--date", "2024-02-30"}};
  for (const auto& arguments : refused) {
    const ProgramResult result = Report(arguments);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(arguments) << result.err;
  }
  // The same option with a valid date passes the command-line check, but no day was written. The
  // status is then 1 instead of 2, and the message names the absent file.
  const ProgramResult missing = Report({"--date", "2024-05-01"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, DayDir(kDay) + "/day.json")) << missing.err;
}

TEST_F(ReportTool, DayAndCampaignPagesPublished) {
  WriteDay(kDay, false);
  WriteDay({2024, 5, 2}, true);
  ProgramResult result = Report({"--date", "2024-05-01"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "report " + DayDir(kDay) + "/report.html\n");
  // The range opens on a day without a summary. That is no error: the campaign page is still
  // written, the count stays at 2, and no page appears for 04-30.
  result = Report({"--from", "2024-04-30", "--to", "2024-05-02"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string campaign =
      fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days/report_2024-04-30_2024-05-02.html";
  EXPECT_EQ(result.out, "report " + campaign + " (2 day pages)\n");
  const std::string html = ZaDavudTest::ReadTextFile(campaign);
  EXPECT_TRUE(Contains(html, "hybrid: cannot read &lt;eye 4&gt; &amp; more")) << html;
  EXPECT_TRUE(std::filesystem::exists(DayDir({2024, 5, 2}) + "/report.html"));
  EXPECT_FALSE(std::filesystem::exists(DayDir({2024, 4, 30}) + "/report.html"));
  EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
}

// A damaged day (here a day.json nested 30,000 deep, once a crash) is marked unreadable
// on the campaign page, named on standard error, and the others are published; the
// day page of that day alone fails.
TEST_F(ReportTool, CampaignWithAnUnreadableDayShowsTheOthers) {
  WriteDay(kDay, false);
  WriteDay({2024, 5, 3}, true);
  const std::string damaged = DayDir({2024, 5, 2}) + "/day.json";
  std::filesystem::create_directories(DayDir({2024, 5, 2}));
  // The brackets balance and the other fields are ordinary, so the nesting depth is what the
  // reader has to refuse.
  ZaDavudTest::WriteTextFile(damaged, "{\"date\": \"2024-05-02\", \"status\": \"done\", \"x\": " +
                                          std::string(30000, '[') + std::string(30000, ']') + "}");
  ProgramResult result = Report({"--from", "2024-05-01", "--to", "2024-05-03"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string campaign =
      fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days/report_2024-05-01_2024-05-03.html";
  EXPECT_EQ(result.out, "report " + campaign + " (2 day pages)\n");
  // The match stops before the offset's number, so the test does not depend on where the reader
  // gives up.
  EXPECT_TRUE(Contains(result.err, "zadavud report: unreadable day 2024-05-02: " + damaged +
                                       ": malformed JSON at offset "))
      << result.err;
  const std::string html = ZaDavudTest::ReadTextFile(campaign);
  EXPECT_TRUE(Contains(html, "id=\"day-2024-05-02\" title=\"2024-05-02: unreadable\"")) << html;
  EXPECT_TRUE(std::filesystem::exists(DayDir(kDay) + "/report.html"));
  EXPECT_TRUE(std::filesystem::exists(DayDir({2024, 5, 3}) + "/report.html"));
  EXPECT_FALSE(std::filesystem::exists(DayDir({2024, 5, 2}) + "/report.html"));

  result = Report({"--date", "2024-05-02"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(Contains(result.err, damaged + ": malformed JSON")) << result.err;
  EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
}

// `zadavud score --score-json` leaves the lines it printed; the page shows them with
// --truth.  The score may not overwrite the summary it reads.
TEST_F(ReportTool, ScoreLeftAsJsonIsShownWithTheTruth) {
  WriteDay(kDay, false);
  // Nothing is put in this directory, yet scoring against it must succeed and print its weather
  // line.
  ZaDavudTest::ScratchDirectory truth;
  const std::string summary = DayDir(kDay) + "/extra.json";
  const std::string summaryText =
      "{\"step\": \"extra\", \"date\": \"2024-05-01\", \"status\": \"done\", \"exit_status\": 0, "
      "\"error\": \"\", \"counts\": {\"valid weather stations\": 5}, \"products\": []}\n";
  ZaDavudTest::WriteTextFile(summary, summaryText);

  // The score is directed at its own input. Besides the refusal, the text is compared afterwards
  // to show the summary was left as it was.
  const ProgramResult refused = RunZadavud(
      {"score", "extra", "--truth", truth.Path(), "--summary", summary, "--score-json", summary},
      fPrefix.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, summary)) << refused.err;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(summary), summaryText);
  const std::string nowhere = fPrefix.Path() + "/no/such/directory/extra.score.json";
  const ProgramResult unwritable = RunZadavud(
      {"score", "extra", "--truth", truth.Path(), "--summary", summary, "--score-json", nowhere},
      fPrefix.Path());
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_TRUE(Contains(unwritable.err, nowhere)) << unwritable.err;

  // Report is not told this path; it has to find the score beside the day's summary.
  const std::string score = DayDir(kDay) + "/extra.score.json";
  const ProgramResult scored = RunZadavud(
      {"score", "extra", "--truth", truth.Path(), "--summary", summary, "--score-json", score},
      fPrefix.Path());
  ASSERT_EQ(scored.status, 0) << scored.err;
  ASSERT_TRUE(Contains(scored.out, "weather truth:")) << scored.out;
  const std::string json = ZaDavudTest::ReadTextFile(score);
  EXPECT_TRUE(Contains(json, "\"step\": \"extra\"")) << json;
  // First line of the score. It is searched for verbatim in both JSON and HTML, which works as
  // long as it has no character that either would escape.
  std::string line = scored.out.substr(0, scored.out.find('\n'));
  EXPECT_TRUE(Contains(json, line)) << json;

  // The page is published twice under the same name: first without --truth, where the score must
  // be absent, then with it.
  ASSERT_EQ(Report({"--date", "2024-05-01"}).status, 0);
  std::string html = ZaDavudTest::ReadTextFile(DayDir(kDay) + "/report.html");
  EXPECT_FALSE(Contains(html, "weather truth:"));
  ASSERT_EQ(Report({"--date", "2024-05-01", "--truth", truth.Path()}).status, 0);
  html = ZaDavudTest::ReadTextFile(DayDir(kDay) + "/report.html");
  EXPECT_TRUE(Contains(html, "<h3 id=\"score-extra\">extra</h3>\n<pre>" + line)) << html;
  EXPECT_FALSE(Contains(html, "another truth")) << html;
}

// Headless Chromium loads a copy of the page that records, once the page has loaded,
// whether each image was decoded (a missing image as control), and dumps the DOM.
class ReportInBrowser : public ReportTool {
protected:
  void SetUp() override {
    // The loop does not stop at a match, so the later candidate wins when both exist.
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
      if (std::filesystem::exists(candidate)) {
        fChromium = candidate;
      }
    }
    if (fChromium.empty()) {
      // Skipping in SetUp also keeps the test body from running, so the tests below can rely on
      // fChromium being set.
      GTEST_SKIP() << "headless Chromium is not installed (Debian package chromium; "
                      "scripts/setup.sh installs it)";
    }
  }

  ProgramResult Chromium(const std::vector<std::string>& arguments) const {
    // timeout ends a hung browser after 120 seconds, which then shows as a non-zero status. The
    // scratch profile keeps runs away from the user's own, and the caller's arguments come last so
    // that the page address ends the command.
    std::vector<std::string> argv = {
        "/usr/bin/timeout", "120",           fChromium,        "--headless",
        "--no-sandbox",     "--disable-gpu", "--no-first-run", "--user-data-dir=" + fProfile.Path(),
        "--hide-scrollbars"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
  }

  // The DOM of `page` after load, through a probe copy beside it.
  std::string DomAfterLoad(const std::string& page) const {
    std::string html = ZaDavudTest::ReadTextFile(page);
    // The load event fires once images have loaded or failed. A failed image also counts as
    // complete, so naturalWidth > 0 is what tells the two apart.
    const std::string probe =
        "<img src=\"no-such-plot.png\" alt=\"control\">\n<script>window.addEventListener('load', "
        "() => { for (const img of document.images) img.setAttribute('data-loaded', img.complete "
        "&& img.naturalWidth > 0 ? 'yes' : 'no'); });</script>\n</body>";
    // Replaces the last closing tag, 7 characters long, with the probe, which ends in its own. The
    // page must contain that tag, as replace throws on a position that was not found.
    html.replace(html.rfind("</body>"), 7, probe);
    // The copy has to lie in the page's directory, or relative image names such as sd-merge.png
    // would not resolve.
    const std::string copy = std::filesystem::path(page).parent_path() / "probe.html";
    ZaDavudTest::WriteTextFile(copy, html);
    const ProgramResult result =
        Chromium({"--virtual-time-budget=5000", "--dump-dom", "file://" + copy});
    // EXPECT rather than ASSERT, since a function that returns a string cannot use the latter.
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  std::string fChromium;
  ZaDavudTest::ScratchDirectory fProfile;
};

TEST_F(ReportInBrowser, DayPageRendersWithItsPlot) {
  WriteDay(kDay, true);
  ASSERT_EQ(Report({"--date", "2024-05-01"}).status, 0);
  const std::string page = DayDir(kDay) + "/report.html";
  const std::string dom = DomAfterLoad(page);
  EXPECT_TRUE(Contains(dom, "<title>Production day 2024-05-01</title>")) << dom;
  EXPECT_TRUE(Contains(dom, "id=\"day-state\">failed</span>")) << dom;
  // Unescaped, <eye 4> would have been parsed as an element and dumped as a tag, so this text
  // shows it reached the reader as text.
  EXPECT_TRUE(Contains(dom, "cannot read &lt;eye 4&gt; &amp; more")) << dom;
  EXPECT_TRUE(Contains(dom, "node&lt;1&gt;")) << dom;
  // The script adds data-loaded after the page's own attributes, hence its place at the end of the
  // tag.
  EXPECT_TRUE(
      Contains(dom, "<img src=\"sd-merge.png\" alt=\"plot of sd-merge\" data-loaded=\"yes\">"))
      << dom;
  EXPECT_TRUE(Contains(dom, "alt=\"control\" data-loaded=\"no\""))
      << "the probe sees a missing image";

  const std::string screenshot = fProfile.Path() + "/day.png";
  // Taken from the published page, not the probe copy. The check covers the PNG signature, not the
  // picture.
  const ProgramResult shot =
      Chromium({"--window-size=1000,800", "--screenshot=" + screenshot, "file://" + page});
  EXPECT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(screenshot).substr(0, 4), "\x89PNG");
}

TEST_F(ReportInBrowser, CampaignPageRendersWithItsLinks) {
  WriteDay(kDay, false);
  WriteDay({2024, 5, 2}, true);
  // The range ends on a day that was not written, so the calendar must show three states: done,
  // failed and not started.
  ASSERT_EQ(Report({"--from", "2024-05-01", "--to", "2024-05-03"}).status, 0);
  const std::string root = fPrefix.Path() + "/Raid/backup/testprod/Prod/v2r0/Days";
  const std::string dom = DomAfterLoad(root + "/report_2024-05-01_2024-05-03.html");
  EXPECT_TRUE(Contains(dom, "<caption>May 2024</caption>")) << dom;
  EXPECT_TRUE(Contains(dom, "<td class=\"day-done\" id=\"day-2024-05-01\"")) << dom;
  EXPECT_TRUE(Contains(dom, "<td class=\"day-failed\" id=\"day-2024-05-02\"")) << dom;
  EXPECT_TRUE(Contains(dom, "<td class=\"day-not-started\" id=\"day-2024-05-03\"")) << dom;
  EXPECT_TRUE(Contains(dom, "<td id=\"total-done\">1</td>")) << dom;
  // Each link, resolved against the page, is a day page the browser can open.
  for (const std::string link : {"2024/05/01/report.html", "2024/05/02/report.html"}) {
    EXPECT_TRUE(Contains(dom, "href=\"" + link + "\"")) << link;
    const ProgramResult day = Chromium({"--dump-dom", "file://" + root + "/" + link});
    // The title is cut before the last digit so that one string fits both days.
    EXPECT_TRUE(Contains(day.out, "<title>Production day 2024-05-0")) << link << day.err;
  }
  const std::string screenshot = fProfile.Path() + "/campaign.png";
  const ProgramResult shot = Chromium({"--window-size=1000,900", "--screenshot=" + screenshot,
                                       "file://" + root + "/report_2024-05-01_2024-05-03.html"});
  EXPECT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(ZaDavudTest::ReadTextFile(screenshot).substr(0, 4), "\x89PNG");
}

// `zadavud --help`: one line per step, the line it was registered with; each step's
// own --help keeps its full text.
TEST(TopLevelHelp, OneLinePerStepAndFullTextPerStep) {
  const ProgramResult help = RunZadavud({"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const size_t list = help.out.find("Subcommands:\n");
  ASSERT_NE(list, std::string::npos) << help.out;
  // 13 is the length of "Subcommands:\n"; reading starts at the first step line and stops at a
  // blank line or the end of the text.
  std::istringstream lines(help.out.substr(list + 13));
  std::vector<std::string> listed;
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    ASSERT_EQ(line.compare(0, 2, "  "), 0) << "not a step line: " << line;
    std::istringstream words(line);
    std::string name, first;
    // The second word is read just to prove that a description follows the name; it stays empty
    // otherwise.
    words >> name >> first;
    EXPECT_FALSE(first.empty()) << "no description: " << line;
    EXPECT_LT(line.size(), 120u) << "not a one-line description: " << line;
    listed.push_back(name);
  }
  // Adding or removing a step means changing this list. Both sides are sorted before comparison,
  // so order is free, but a missing, extra or repeated name fails.
  const std::vector<std::string> steps = {"simulate",  "tank-life", "quality",  "sd-merge", "extra",
                                          "fd-list",   "hybrid",    "md-merge", "rd-merge", "day",
                                          "reprocess", "report",    "score"};
  std::vector<std::string> sortedListed = listed, sortedSteps = steps;
  std::sort(sortedListed.begin(), sortedListed.end());
  std::sort(sortedSteps.begin(), sortedSteps.end());
  EXPECT_EQ(sortedListed, sortedSteps) << help.out;
  EXPECT_TRUE(Contains(help.out, "Score a step's products against the ground truth of a "
                                 "simulated day\n"))
      << help.out;
  EXPECT_TRUE(Contains(help.out, "Write the HTML report page of a day or of a range of days\n"))
      << help.out;

  // Phrases from the long help texts. Each must be absent from the top-level help and present in
  // the step's own, which catches a full text leaking into the list as well as one that was lost.
  const std::pair<const char*, const char*> full[] = {
      {"day", "Every step runs in the day directory <root>/YYYY/MM/DD/"},
      {"sd-merge", "the copies of one event (closer than 120 us) are marked"},
      {"report", "--from D1 --to D2: the campaign page"},
      {"score", "--score-json FILE also leaves the score lines as JSON"},
      {"simulate", "Simulates one production day"}};
  for (const auto& [step, text] : full) {
    EXPECT_FALSE(Contains(help.out, text)) << step << ": full text in the top-level help";
    const ProgramResult own = RunZadavud({step, "--help"});
    EXPECT_EQ(own.status, 0) << step << own.err;
    EXPECT_TRUE(Contains(own.out, text)) << step << "\n" << own.out;
  }
}

} // namespace
