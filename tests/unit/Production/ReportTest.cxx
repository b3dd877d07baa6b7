// The report pages built from the days' summaries: escaping of every text that comes
// from the products, the colours of the states, plots and links by relative path,
// the campaign's calendar and totals, and the pages' publication.
#include "Production/Report.h"
#include "ZaDavudTest/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace Production;
using ZaDavudTest::Contains;

// Builds one step's report for the tests. The exit status follows from the state: 1 for Failed and
// 0 for the others, Blocked and Pending included, so a blocked step carries an error text with
// exit status 0. The summary path and the peak memory are left at their defaults; a test that
// needs them sets them on the returned object.
StepReport Step(const std::string& name, StepState state, double seconds,
                std::vector<std::pair<std::string, long>> counts = {},
                std::vector<std::string> products = {}, const std::string& error = "") {
  StepReport step;
  step.name = name;
  step.state = state;
  step.exitStatus = state == StepState::Failed ? 1 : 0;
  step.seconds = seconds;
  step.counts = std::move(counts);
  step.products = std::move(products);
  step.error = error;
  return step;
}

// Builds a day as the pages receive it. The five kinds of progress are folded into the three
// states a day report has: Done and Failed map to themselves, while Running, Interrupted and
// NotStarted all become DayState::Running, so those three differ in status.progress alone. The
// seconds are the day's own duration and are not derived from the steps.
DayStatus Status(const Day& day, DayProgress progress, std::vector<StepReport> steps = {},
                 double seconds = 0) {
  DayStatus status;
  status.day = day;
  status.progress = progress;
  status.report.day = day;
  status.report.state = progress == DayProgress::Done     ? DayState::Done
                        : progress == DayProgress::Failed ? DayState::Failed
                                                          : DayState::Running;
  status.report.host = "host";
  status.report.seconds = seconds;
  status.report.steps = std::move(steps);
  return status;
}

// Counts the places where part begins in text. The search resumes one character after the last
// hit, so overlapping hits count too: "aa" is found twice in "aaa". An empty part would be found
// at each position and at the end, giving the text's length plus one.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ReportEscaping, EscapesTheFiveHtmlCharacters) {
  // The texts are escaped exactly once: an input that already looks escaped, "&amp;", has its
  // ampersand escaped again and becomes "&amp;amp;", so that the browser shows what the input
  // said. Characters outside ASCII pass through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"&amp;", "&amp;amp;"},
      {"ünïcode ok", "ünïcode ok"}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(HtmlEscape(text), expected) << text;
  }
}

// Texts from the summaries (errors, hosts, count names, product paths, step names,
// score lines) never reach the page as markup.
TEST(ReportEscaping, DayPageEscapesEveryTextFromTheSummaries) {
  // Holds all five characters that need escaping, and no slash, so that appended to a file name it
  // stays within one path component and the product remains a file of the day directory.
  const std::string evil = "<img src=x onerror=\"alert(1)\">&'";
  DayPage page;
  page.directory = "/days/2024/05/01";
  page.status = Status({2024, 5, 1}, DayProgress::Failed,
                       {Step("sd-merge" + evil, StepState::Failed, 1.5, {{"events" + evil, 3}},
                             {"/days/2024/05/01/out" + evil + ".root"}, "cannot read " + evil)});
  page.status.report.host = evil;
  page.status.report.directory = evil;
  // A role is tied to its product by the path, so this path has to repeat the product's text
  // above, hostile part included, for the role to appear on the page.
  page.roles.emplace_back("/days/2024/05/01/out" + evil + ".root", "role" + evil);
  page.withScores = true;
  page.truth = "/truth" + evil;
  StepScore score;
  score.step = "sd-merge";
  score.lines = {"  found 3 " + evil};
  page.scores.push_back(score);
  const std::string html = DayPageHtml(page);
  // Three separate traces of raw text are looked for: the opened tag, the attribute with its real
  // quote, and the ampersand followed by an apostrophe. Together they touch all the escaped
  // characters except the closing bracket.
  EXPECT_FALSE(Contains(html, "<img src=x")) << html;
  EXPECT_FALSE(Contains(html, "onerror=\"")) << html;
  EXPECT_FALSE(Contains(html, "&'")) << html;
  // The absence checks would also pass on a page that dropped the texts altogether, so the escaped
  // form is counted as well. The count is a lower bound, as a text may be repeated on the page.
  const std::string escaped = HtmlEscape(evil);
  // host, directory, step name (cell and id), count, product, role, error twice
  // (errors list and the step's row), truth, score line
  EXPECT_GE(Occurrences(html, escaped), 10u) << html;
}

TEST(ReportEscaping, CampaignPageEscapesErrorsAndHosts) {
  // Starts by closing a list item, because the failures are printed as list items and a raw error
  // could otherwise end its own entry and go on as markup.
  const std::string evil = "</li><script>x()</script>";
  // The two days bring the text in by different ways: the failed day through its step's error, the
  // interrupted day through the host named in the message that its runner is gone. Hence exactly
  // two escaped copies are expected below.
  DayStatus failed = Status({2024, 5, 2}, DayProgress::Failed,
                            {Step("hybrid", StepState::Failed, 1, {}, {}, evil)});
  DayStatus gone = Status({2024, 5, 3}, DayProgress::Interrupted);
  gone.report.host = evil;
  const std::string html = CampaignPageHtml({{2024, 5, 2}, {2024, 5, 3}, {failed, gone}});
  EXPECT_FALSE(Contains(html, "<script>")) << html;
  EXPECT_EQ(Occurrences(html, HtmlEscape(evil)), 2u) << html;
}

// Ties together three things that have to agree for a state to be coloured: the class name
// returned for the enum value, the class written on the cell, and a rule for that class in the
// page's style sheet. A new state needs an entry in the matching table here to be covered.
TEST(ReportColours, EveryStateHasItsOwnClassWithAColour) {
  const std::pair<StepState, const char*> steps[] = {
      {StepState::Done, "step-done"},       {StepState::Skipped, "step-skipped"},
      {StepState::Failed, "step-failed"},   {StepState::Blocked, "step-blocked"},
      {StepState::Pending, "step-pending"}, {StepState::NotSelected, "step-not-selected"}};
  const std::pair<DayProgress, const char*> days[] = {{DayProgress::Done, "day-done"},
                                                      {DayProgress::Failed, "day-failed"},
                                                      {DayProgress::Running, "day-running"},
                                                      {DayProgress::Interrupted, "day-interrupted"},
                                                      {DayProgress::NotStarted, "day-not-started"}};
  DayPage page;
  for (const auto& [state, name] : steps) {
    EXPECT_EQ(StepStateClass(state), name);
    // The step's name is the class name with "s-" in front, so that each row can be recognised by
    // its own text and a swapped state shows up as a mismatch between the two neighbouring cells.
    page.status.report.steps.push_back(Step(std::string("s-") + name, state, 1));
  }
  const std::string dayHtml = DayPageHtml(page);
  for (const auto& [state, name] : steps) {
    // The row of the step is coloured by its state, and the style sheet colours it.
    EXPECT_TRUE(Contains(dayHtml, "<td>s-" + std::string(name) + "</td><td class=\"" + name +
                                      "\">" + StepStateName(state) + "</td>"))
        << name << "\n"
        << dayHtml;
    // The leading dot makes this match a style rule such as ".step-done" and not the class
    // attribute in the table, which has no dot before the name.
    EXPECT_TRUE(Contains(dayHtml, "." + std::string(name))) << name;
  }
  // The range holds five days, one for each progress in the table; k walks through the dates as
  // the days are added.
  CampaignPage campaign{{2024, 5, 1}, {2024, 5, 5}, {}};
  int k = 1;
  for (const auto& [progress, name] : days) {
    EXPECT_EQ(DayProgressClass(progress), name);
    campaign.days.push_back(Status({2024, 5, k++}, progress));
  }
  const std::string html = CampaignPageHtml(campaign);
  // Starts again at the first day, since the cells are checked in the order in which the days were
  // added. The cell ids are built with a literal zero before k, which holds while k has one digit.
  k = 1;
  for (const auto& [progress, name] : days) {
    EXPECT_TRUE(Contains(html, "<td class=\"" + std::string(name) + "\" id=\"day-2024-05-0" +
                                   std::to_string(k++) + "\""))
        << name << "\n"
        << html;
    EXPECT_TRUE(Contains(html, "." + std::string(name))) << name;
  }
}

// Covers how product paths are written on the day page. A path inside the day directory is
// shortened to be relative to it, and one outside is printed in full, both after doubled slashes
// are collapsed.
TEST(ReportDayPage, PlotsAndProductsByRelativePath) {
  DayPage page;
  page.directory = "/days/2024/05/01";
  page.status =
      Status({2024, 5, 1}, DayProgress::Done,
             {Step("sd-merge", StepState::Done, 2, {{"events", 120}, {"duplicates", 7}},
                   {"/days/2024/05/01/sdm_2024_05_01_12h00.root", "/days/2024/05/01//sd-merge.png",
                    "/days/2024/05/01/sd-merge.png", "/days//Log/qcn.dat"}),
              Step("md-merge", StepState::Done, 1, {}, {"/days/md/plot.png"})});
  // The role is given for the spelling with single slashes, while the step also lists the same
  // file with a doubled slash. Both have to be recognised as one file for the checks below to find
  // one list entry and one image.
  page.roles.emplace_back("/days/2024/05/01/sd-merge.png", "plot");
  const std::string html = DayPageHtml(page);
  EXPECT_TRUE(Contains(html, "<img src=\"sd-merge.png\" alt=\"plot of sd-merge\">")) << html;
  EXPECT_FALSE(Contains(html, "md/plot.png\" alt")) << "a plot outside the day is not shown\n"
                                                    << html;
  EXPECT_TRUE(Contains(html, "/days/md/plot.png<br>")) << "but listed\n" << html;
  // A source that begins with a slash would depend on where the page is served from or opened;
  // relative sources keep working when the day directory is moved as a whole.
  EXPECT_FALSE(Contains(html, "src=\"/")) << html;
  EXPECT_TRUE(Contains(html, "sdm_2024_05_01_12h00.root<br>")) << html;
  EXPECT_EQ(Occurrences(html, "sd-merge.png (plot)<br>"), 1u) << "one file spelled twice\n" << html;
  EXPECT_EQ(Occurrences(html, "<img src=\"sd-merge.png\""), 1u) << html;
  // The doubled slash in "/days//Log/qcn.dat" is gone in the printed path, and the two products
  // stay in the order in which the step listed them, the repeated plot adding no line between
  // them.
  EXPECT_TRUE(Contains(html, "sd-merge.png (plot)<br>/days/Log/qcn.dat<br>"))
      << "outside the day: its full path\n"
      << html;
  EXPECT_TRUE(Contains(html, "events: 120<br>duplicates: 7<br>")) << html;
  EXPECT_FALSE(Contains(html, "<h2>Scores")) << "no truth given: no scores section";
  EXPECT_FALSE(Contains(html, "<script")) << html;
  EXPECT_FALSE(Contains(html, "http")) << "nothing from the network";
}

// Product paths come from day.json: only a plot inside the day directory becomes an
// image, its source a relative URL path in which no file name reads as a scheme.
TEST(ReportDayPage, OnlyPlotsInsideTheDayDirectoryAreShown) {
  // The product path as day.json gives it, beside the image source expected on the page; a null
  // source means that no image may appear. "/days/2024/05/01.png" is there because it begins with
  // the text of the day directory without lying in it, so a plain comparison of prefixes would
  // accept it. The colon is written as %3A because a relative URL whose first part holds a bare
  // colon would be read as having a scheme.
  const std::pair<const char*, const char*> cases[] = {
      {"/days/2024/05/01/sd-merge.png", "sd-merge.png"},
      {"/days/2024/05/01/sub/dir/p.png", "sub/dir/p.png"},
      {"/days/2024/05/01/./q.png", "q.png"},
      {"/days/2024/05/01/javascript:alert(1).png", "javascript%3Aalert%281%29.png"},
      {"/days/2024/05/01/a b#c?d%.png", "a%20b%23c%3Fd%25.png"},
      {"/days/2024/05/01/\"onerror=x.png", "%22onerror%3Dx.png"},
      {"http://evil.example/x.png", nullptr},
      {"https://evil.example/2024/05/01/x.png", nullptr},
      {"javascript:alert(1)//.png", nullptr},
      {"data:image/png;base64,AAAA.png", nullptr},
      {"//evil.example/x.png", nullptr},
      {"../../etc/x.png", nullptr},
      {"sd-merge.png", nullptr},
      {"/days/2024/05/01/../02/x.png", nullptr},
      {"/days/2024/05/01/../../../../x.png", nullptr},
      {"/days/2024/05/01.png", nullptr},
      {"/days/2024/05/01/", nullptr},
      {"/elsewhere/x.png", nullptr},
  };
  for (const auto& [product, source] : cases) {
    SCOPED_TRACE(product);
    DayPage page;
    page.directory = "/days/2024/05/01";
    page.status = Status({2024, 5, 1}, DayProgress::Done,
                         {Step("sd-merge", StepState::Done, 1, {}, {product})});
    // Every product here is given the role of a plot, so that the path alone decides whether the
    // image is shown.
    page.roles = {{product, "plot"}};
    const std::string html = DayPageHtml(page);
    if (source) {
      EXPECT_TRUE(
          Contains(html, "<img src=\"" + std::string(source) + "\" alt=\"plot of sd-merge\">"))
          << html;
    } else {
      EXPECT_FALSE(Contains(html, "<img")) << html;
      // With no plot to show, the heading is left out too, so the page has no empty section.
      EXPECT_FALSE(Contains(html, "<h2>Plots</h2>")) << html;
    }
  }
  // A product is shown as a plot by its role, whatever its name ends with.
  const struct {
    const char* product;
    const char* role;
    bool shown;
  } roles[] = {
      {"/days/2024/05/01/sd-merge.png", "plot", true},
      {"/days/2024/05/01/alive.image", "plot", true},
      {"/days/2024/05/01/sd-merge.png", "merged SD", false},
      {"/days/2024/05/01/sd-merge.png", "", false},
  };
  for (const auto& row : roles) {
    SCOPED_TRACE(std::string(row.product) + " as \"" + row.role + "\"");
    DayPage page;
    page.directory = "/days/2024/05/01";
    page.status = Status({2024, 5, 1}, DayProgress::Done,
                         {Step("sd-merge", StepState::Done, 1, {}, {row.product})});
    // An empty role in the table stands for a product with no role recorded at all: the page's
    // list of roles is left empty instead of receiving an entry with an empty text.
    if (*row.role != '\0') {
      page.roles = {{row.product, row.role}};
    }
    EXPECT_EQ(Contains(DayPageHtml(page), "<img"), row.shown);
  }
  // A plot left in the day directory is looked for under the step's name, which comes
  // from day.json too.
  for (const char* name : {"../02/sd-merge", "../../../../x", "../01"}) {
    DayPage page;
    page.directory = "/days/2024/05/01";
    page.status = Status({2024, 5, 1}, DayProgress::Done, {Step(name, StepState::Done, 1)});
    // This list holds step names and not paths; the page makes the file name from the step's name,
    // as in "tank-life.png" for "tank-life".
    page.plotsLeft = {name};
    EXPECT_FALSE(Contains(DayPageHtml(page), "<img")) << name;
  }
}

// A step skipped on a later run lists its plot no more: the one the earlier run left
// in the day directory is still shown, once.
// Peak memory in MB where it was measured, an empty cell where the step did not run.
TEST(ReportDayPage, PeakMemoryOfTheRunnerAndOfEachStep) {
  DayPage page;
  page.directory = "/days/2024/05/01";
  StepReport ran = Step("sd-merge", StepState::Done, 2);
  // The memory is given in units of 1024 bytes and printed in MB with one decimal: 281600 / 1024
  // is 275.0 here, and 209920 / 1024 is 205.0 for the runner below.
  ran.maxRssKb = 281600;
  page.status =
      Status({2024, 5, 1}, DayProgress::Done, {ran, Step("quality", StepState::Skipped, 0)});
  // The runner's own peak is a field of the day report, set apart from those of the steps; it is
  // not their sum or their maximum, as the smaller number shows.
  page.status.report.maxRssKb = 209920;
  const std::string html = DayPageHtml(page);
  EXPECT_TRUE(Contains(html, "<tr><th>Peak memory of the runner</th><td>205.0 MB</td></tr>"))
      << html;
  EXPECT_TRUE(Contains(html, "<td>2.0 s</td><td>275.0 MB</td>")) << html;
  // The skipped step leaves its peak memory at the default, which is printed as an empty cell and
  // not as "0.0 MB", while its duration is still printed as zero seconds.
  EXPECT_TRUE(Contains(html, "<td>0.0 s</td><td></td>")) << html;
}

// Three steps show where a plot can come from. The skipped tank-life lists no plot but has one
// left in the directory; sd-merge both lists its plot and has it left, and must not show it twice;
// extra has neither and gets no image.
TEST(ReportDayPage, PlotsLeftInTheDayDirectoryShownOnce) {
  DayPage page;
  page.directory = "/days/2024/05/01";
  page.status = Status({2024, 5, 1}, DayProgress::Done,
                       {Step("tank-life", StepState::Skipped, 0, {}, {"/sd/TankLife.root"}),
                        Step("sd-merge", StepState::Done, 1, {}, {"/days/2024/05/01/sd-merge.png"}),
                        Step("extra", StepState::Skipped, 0)});
  page.plotsLeft = {"tank-life", "sd-merge"};
  const std::string html = DayPageHtml(page);
  EXPECT_EQ(Occurrences(html, "<img src=\"tank-life.png\""), 1u) << html;
  EXPECT_EQ(Occurrences(html, "<img src=\"sd-merge.png\""), 1u) << html;
  EXPECT_FALSE(Contains(html, "extra.png")) << html;
}

// Scores are compared with the truth the page was asked for: one made against a different truth is
// still shown, but with a note that names the other truth.
TEST(ReportDayPage, ScoresShownWithTheirTruth) {
  ZaDavudTest::ScratchDirectory truth, other;
  DayPage page;
  page.status = Status({2024, 5, 1}, DayProgress::Done);
  page.withScores = true;
  page.truth = truth.Path();
  // Scores were asked for but the list is still empty, so the section appears with a sentence
  // saying so, instead of being left out as it is when no truth is given.
  EXPECT_TRUE(Contains(DayPageHtml(page), "No step of this day was scored."));
  // The two scores differ in the truth they were made against: the first has the page's own, the
  // second the path of another directory. The note is therefore expected once.
  StepScore same{"tank-life", "2024-05-01", truth.Path(), "", {"  TankLife found 3"}};
  StepScore elsewhere{"quality", "2024-05-01", other.Path(), "", {"  bad PMTs found 1"}};
  page.scores = {same, elsewhere};
  const std::string html = DayPageHtml(page);
  EXPECT_TRUE(
      Contains(html, "<h3 id=\"score-tank-life\">tank-life</h3>\n<pre>  TankLife found 3\n"))
      << html;
  EXPECT_TRUE(Contains(html, "scored against another truth: " + other.Path())) << html;
  EXPECT_EQ(Occurrences(html, "scored against another truth"), 1u) << html;
}

TEST(ReportScores, JsonRoundTripAndRefusals) {
  // The quotes inside the first line check that the writer escapes text for JSON, and the leading
  // blanks of the second that the indentation survives the round trip.
  const StepScore score{"sd-merge",
                        "2024-05-01",
                        "/t",
                        "/d/sd-merge.json",
                        {"score against the truth \"x\"", "  duplicate groups: found 3"}};
  StepScore back;
  std::string error;
  ASSERT_TRUE(StepScoreFromJson(StepScoreToJson(score), back, error)) << error;
  EXPECT_EQ(back.step, score.step);
  EXPECT_EQ(back.date, score.date);
  EXPECT_EQ(back.truth, score.truth);
  EXPECT_EQ(back.summary, score.summary);
  EXPECT_EQ(back.lines, score.lines);
  // In order: an empty text, JSON that is no object, an object without the step, one without the
  // lines, and one cut off in the middle. Step and lines are thus both required, unlike the
  // tallies, which a score file may lack.
  for (const char* bad : {"", "[1]", "{\"lines\": []}", "{\"step\": \"x\"}", "{\"step\": \"x\","}) {
    EXPECT_FALSE(StepScoreFromJson(bad, back, error)) << bad;
  }
}

TEST(ReportCampaign, CalendarLinksEveryDayWithASummary) {
  // 2024-04-29 is a Monday, 2024-05-01 a Wednesday.
  CampaignPage page{{2024, 4, 29}, {2024, 5, 2}, {}};
  page.days = {Status({2024, 4, 29}, DayProgress::Done), Status({2024, 4, 30}, DayProgress::Failed),
               Status({2024, 5, 1}, DayProgress::NotStarted),
               Status({2024, 5, 2}, DayProgress::Interrupted)};
  const std::string html = CampaignPageHtml(page);
  EXPECT_TRUE(Contains(html, "<caption>April 2024</caption>")) << html;
  EXPECT_TRUE(Contains(html, "<caption>May 2024</caption>")) << html;
  EXPECT_TRUE(Contains(html, "<a href=\"2024/04/29/report.html\">29</a>")) << html;
  EXPECT_TRUE(Contains(html, "<a href=\"2024/04/30/report.html\">30</a>")) << html;
  EXPECT_TRUE(Contains(html, "<a href=\"2024/05/02/report.html\">2</a>")) << html;
  EXPECT_FALSE(Contains(html, "2024/05/01/report.html")) << "a day not started has no page";
  // April 29 opens the fifth week of April on its Monday; May 1 is its month's third cell.
  EXPECT_TRUE(Contains(html, "<td class=\"out\">28</td></tr>\n<tr><td class=\"day-done\"")) << html;
  // The cells before the first of a month are of class "out" too, but empty: Monday and Tuesday
  // come before Wednesday, May 1.
  EXPECT_TRUE(Contains(html, "</tr>\n<tr><td class=\"out\"></td><td class=\"out\"></td><td "
                             "class=\"day-not-started\" id=\"day-2024-05-01\""))
      << html;
  // The link is relative and matches the one written in the calendar above, so the campaign page
  // has to lie in the directory that holds the years. The page's name carries both ends of the
  // range, which keeps the pages of different ranges apart.
  EXPECT_EQ(ZaDavud::StorageLayout::DayPageLink({2024, 5, 2}), "2024/05/02/report.html");
  EXPECT_EQ(ZaDavud::StorageLayout::CampaignPageName({2024, 4, 29}, {2024, 5, 2}),
            "report_2024-04-29_2024-05-02.html");
}

// The failures section lists failed and interrupted days. A failed day shows the errors of its
// failed steps and of the steps blocked by them; an interrupted one names the runner that is gone.
TEST(ReportCampaign, FailuresListTheirErrors) {
  CampaignPage page{{2024, 5, 1}, {2024, 5, 3}, {}};
  page.days = {Status({2024, 5, 1}, DayProgress::Done),
               Status({2024, 5, 2}, DayProgress::Failed,
                      {Step("sd-merge", StepState::Failed, 1, {}, {}, "cannot read a.root"),
                       Step("hybrid", StepState::Blocked, 0, {}, {}, "needs sd-merge")}),
               Status({2024, 5, 3}, DayProgress::Interrupted)};
  // The message for an interrupted day is made from the pid and the host of its report. The helper
  // fills in the host but no pid, so the pid is set here.
  page.days[2].report.pid = 4242;
  const std::string html = CampaignPageHtml(page);
  EXPECT_TRUE(Contains(html, "<li><a href=\"2024/05/02/report.html\">2024-05-02</a> "
                             "failed<ul><li>sd-merge: cannot read a.root</li><li>hybrid: needs "
                             "sd-merge</li></ul></li>"))
      << html;
  EXPECT_TRUE(Contains(html, "2024-05-03</a> interrupted: its runner (pid 4242 on host) is gone"))
      << html;
  EXPECT_FALSE(Contains(html, "2024-05-01</a>")) << "a done day is no failure";
  // Keeps the first, finished day alone. The range is shortened with the list, so that the page
  // still has one entry for each day of its range, and the section then says that there is nothing
  // to list.
  page.days = {page.days[0]};
  page.last = page.first;
  EXPECT_TRUE(Contains(CampaignPageHtml(page), "<h2>Failures</h2>\n<p>None.</p>"));
}

// The numbers are chosen so that each rule of the summing shows. Days are counted by progress, and
// the total duration comes from the days' own seconds and not from the steps. Per step, runs,
// failures, seconds and named counts are added up over the days.
TEST(ReportCampaign, TotalsSumCountsAndDurationsOverTheRange) {
  const std::vector<DayStatus> days = {
      Status({2024, 5, 1}, DayProgress::Done,
             {Step("sd-merge", StepState::Done, 2.5, {{"events", 100}, {"duplicates", 4}}),
              Step("hybrid", StepState::Done, 1, {{"pairs", 3}})},
             10),
      Status({2024, 5, 2}, DayProgress::Failed,
             {Step("sd-merge", StepState::Failed, 0.5, {{"duplicates", 1}}),
              Step("hybrid", StepState::Blocked, 0)},
             4.25),
      Status({2024, 5, 3}, DayProgress::NotStarted),
      Status({2024, 5, 4}, DayProgress::Done,
             {Step("sd-merge", StepState::Skipped, 0, {{"events", 50}})}, 1)};
  const CampaignTotals totals = SumCampaign(days);
  // The counters are kept in an array indexed by the numeric value of the progress, so the order
  // of that enum and the size of the array belong together.
  EXPECT_EQ(totals.days[static_cast<int>(DayProgress::Done)], 2);
  EXPECT_EQ(totals.days[static_cast<int>(DayProgress::Failed)], 1);
  EXPECT_EQ(totals.days[static_cast<int>(DayProgress::NotStarted)], 1);
  // 10 + 4.25 + 0 + 1 = 15.25 from the days, whereas the steps' own seconds add up to 4.
  EXPECT_DOUBLE_EQ(totals.seconds, 15.25);
  // Steps are gathered by name in the order in which they are first met, so a step found on
  // several days gives one entry.
  ASSERT_EQ(totals.steps.size(), 2u);
  EXPECT_EQ(totals.steps[0].name, "sd-merge");
  // The step is done on the first day, failed on the second and skipped on the fourth. It counts
  // as one run and one failure: the failure is not a run, and the skip is neither.
  EXPECT_EQ(totals.steps[0].ran, 1);
  EXPECT_EQ(totals.steps[0].failed, 1);
  EXPECT_DOUBLE_EQ(totals.steps[0].seconds, 3);
  // Counts are added whatever the state of the step: events are 100 from the done step plus 50
  // from the skipped one, duplicates 4 from the done step plus 1 from the failed one. The names
  // keep the order in which they were first met.
  const std::vector<std::pair<std::string, long long>> sdCounts = {{"events", 150},
                                                                   {"duplicates", 5}};
  EXPECT_EQ(totals.steps[0].counts, sdCounts);
  EXPECT_EQ(totals.steps[1].name, "hybrid");
  // The blocked hybrid of the second day adds no run.
  EXPECT_EQ(totals.steps[1].ran, 1);

  CampaignPage page{{2024, 5, 1}, {2024, 5, 4}, days};
  const std::string html = CampaignPageHtml(page);
  EXPECT_TRUE(Contains(html, "<td id=\"total-done\">2</td>")) << html;
  EXPECT_TRUE(Contains(html, "<td id=\"total-not-started\">1</td>")) << html;
  // 15.25 lies exactly halfway between two values with one decimal, so the digit printed depends
  // on how the formatting rounds ties; both are accepted.
  EXPECT_TRUE(Contains(html, "<td id=\"total-seconds\">15.2 s</td>") ||
              Contains(html, "<td id=\"total-seconds\">15.3 s</td>"))
      << html;
  EXPECT_TRUE(Contains(html, "<tr id=\"total-step-sd-merge\"><td>sd-merge</td><td>1</td><td>1</"
                             "td><td>3.0 s</td><td>events: 150<br>duplicates: 5<br></td></tr>"))
      << html;
}

// The pages as published from the day directories.
class ReportFiles : public ::testing::Test {
protected:
  // Writes a day's summary with one step, sd-merge, into the storage tree and returns the day
  // directory. The step is done if the day is, and failed for any other state. The step's own
  // summary file is written, and its path recorded, only when a text for it is given. The plot
  // sd-merge.png is listed as a product, but no such file is made.
  std::string WriteDay(const Day& day, DayState state, const std::string& stepSummaryText = "") {
    DayReport report;
    report.day = day;
    report.state = state;
    report.directory = ZaDavud::StorageLayout::FromEnvironment().DayDirectory(day, fStorage);
    report.host = "host";
    StepReport step =
        Step("sd-merge", state == DayState::Done ? StepState::Done : StepState::Failed, 1,
             {{"events", 5}}, {report.directory + "/sd-merge.png"});
    if (!stepSummaryText.empty()) {
      step.summary = report.directory + "/sd-merge.json";
      ZaDavudTest::WriteTextFile(step.summary, stepSummaryText);
    }
    report.steps.push_back(step);
    std::string error;
    // An EXPECT and not an ASSERT, because gtest's fatal assertions can be used only in functions
    // that return nothing. A write that fails is reported, and the test goes on.
    EXPECT_TRUE(WriteDayReport(
        report, ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(day, fStorage), error))
        << error;
    return report.directory;
  }

  // Its path is the root under which the tests look for partial files, and from which the
  // damaged-day tests remove the Raid directory between cases.
  ZaDavudTest::ScopedStoragePrefix fPrefix;
  StorageArea fStorage;
};

// Publishes the same day twice, first without a truth and then with one. The second call replaces
// report.html at the same path, and the score, which was on disk all along, appears only then.
TEST_F(ReportFiles, DayPagePublishedInTheDayDirectory) {
  const std::string directory =
      WriteDay({2024, 5, 1}, DayState::Done,
               "{\"step\": \"sd-merge\", \"date\": \"2024-05-01\", \"status\": \"done\", "
               "\"exit_status\": 0, \"error\": \"\", \"counts\": {}, \"products\": [{\"role\": "
               "\"plot\", \"path\": \"" +
                   ZaDavud::StorageLayout::FromEnvironment().DayDirectory({2024, 5, 1}, fStorage) +
                   "/sd-merge.png\"}]}\n");
  // A step's score lies beside its products in the day directory, under the step's name followed
  // by ".score.json". Its truth is the one the second call below asks for.
  ZaDavudTest::WriteTextFile(directory + "/sd-merge.score.json",
                             StepScoreToJson({"sd-merge", "2024-05-01", "/t", "", {"found 9"}}));
  std::string path, error;
  ASSERT_TRUE(WriteDayReportPage({2024, 5, 1}, fStorage, "", path, error)) << error;
  EXPECT_EQ(path, directory + "/report.html");
  std::string html = ZaDavudTest::ReadTextFile(path);
  // The plot's file was never written: the page shows it on the strength of its path and of the
  // role given in the step's summary.
  EXPECT_TRUE(Contains(html, "<img src=\"sd-merge.png\"")) << html;
  EXPECT_TRUE(Contains(html, "sd-merge.png (plot)")) << html;
  EXPECT_FALSE(Contains(html, "found 9")) << "scores only with a truth";
  ASSERT_TRUE(WriteDayReportPage({2024, 5, 1}, fStorage, "/t", path, error)) << error;
  html = ZaDavudTest::ReadTextFile(path);
  EXPECT_TRUE(Contains(html, "found 9")) << html;
  // Publishing must leave no partially written file behind anywhere under the prefix.
  EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
}

// Damaged files of the day 2024-05-01, each made afresh (beside a good 2024-05-02).
struct Damage {
  const char* what;
  std::function<std::string()> make; // returns the file the error must name
  bool onCampaign;                   // the day has a summary: it appears on the campaign page
};

class ReportDamagedDay : public ReportFiles {
protected:
  // Lists the damages, from a summary that is missing to a score that cannot be read. The
  // functions that need the day directory take a copy of it, because they run after this method
  // has returned and its local variable is gone; the day and the storage are reached through the
  // fixture, which outlives them.
  std::vector<Damage> Damages() {
    const std::string directory =
        ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, fStorage);
    return {{"no summary",
             [this] {
               // Writes nothing and just names the file that the day page will miss. On the
               // campaign page such a day counts as not started and not as unreadable, hence the
               // false below.
               return ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage);
             },
             false},
            {"damaged day summary",
             [this] {
               ZaDavudTest::WriteTextFile(
                   ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage),
                   "{\"date\": ");
               return ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage);
             },
             true},
            {"day summary nested too deep",
             [this] {
               // Thirty thousand nested arrays, properly closed, so the depth alone is at fault. A
               // parser that recursed for each level without a limit could run out of stack here
               // instead of returning an error.
               ZaDavudTest::WriteTextFile(
                   ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage),
                   "{\"date\": \"2024-05-01\", \"status\": \"done\", "
                   "\"x\": " +
                       std::string(30000, '[') + std::string(30000, ']') + "}");
               return ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage);
             },
             true},
            {"day summary with a pid of 1e300",
             [this] {
               // The text is valid JSON, but 1e300 fits no integer type, and converting such a
               // value from a double is undefined behaviour in C++. The reader has to refuse it
               // before the conversion.
               ZaDavudTest::WriteTextFile(
                   ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage),
                   "{\"date\": \"2024-05-01\", \"status\": \"done\", "
                   "\"pid\": 1e300}");
               return ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(kDay, fStorage);
             },
             true},
            {"damaged step summary",
             [this, directory] {
               // The day's own summary is sound and says done; only the step summary it points to
               // cannot be parsed. The error therefore has to name the step's file and not the
               // day's.
               WriteDay(kDay, DayState::Done, "not json\n");
               return directory + "/sd-merge.json";
             },
             true},
            {"damaged score",
             [this, directory] {
               WriteDay(kDay, DayState::Done);
               // Valid JSON again, but the step is a number where a text is expected, and the
               // lines are missing.
               ZaDavudTest::WriteTextFile(directory + "/sd-merge.score.json", "{\"step\": 1}");
               return directory + "/sd-merge.score.json";
             },
             true}};
  }

  // Sets the stage for one damage. The storage tree is removed first, because files or a page left
  // from an earlier case would spoil the checks for a missing report.html. The sound neighbour is
  // written next and the damage done last; named receives the file that the error must mention.
  void Prepare(const Damage& damage, std::string& named) {
    std::filesystem::remove_all(fPrefix.Path() + "/Raid");
    WriteDay(kNeighbour, DayState::Done);
    named = damage.make();
  }

  const Day kDay{2024, 5, 1};
  // The day right after the damaged one, so that a range from kDay to kNeighbour holds these two
  // days and nothing else.
  const Day kNeighbour{2024, 5, 2};
};

TEST_F(ReportDamagedDay, DayPageFailsNamingTheFileAndPublishesNothing) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    std::string named, path, error;
    Prepare(damage, named);
    // A truth is given so that the score belongs to the page; the case of the damaged score
    // depends on it.
    EXPECT_FALSE(WriteDayReportPage(kDay, fStorage, "/t", path, error));
    EXPECT_TRUE(Contains(error, named)) << error;
    EXPECT_FALSE(std::filesystem::exists(
        ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, fStorage) + "/report.html"));
    EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
  }
}

// One unreadable day does not stop the campaign: it is marked unreadable (no link, no
// page of its own, its error on the page) and every other day is shown.
TEST_F(ReportDamagedDay, CampaignMarksTheDayUnreadableAndShowsTheOthers) {
  for (const Damage& damage : Damages()) {
    if (!damage.onCampaign) {
      continue;
    }
    SCOPED_TRACE(damage.what);
    std::string named, error;
    Prepare(damage, named);
    CampaignPages written;
    // The call succeeds although a day could not be read; the caller learns of that day from the
    // list of unreadable days and not from the return value or the error.
    ASSERT_TRUE(WriteCampaignReportPage(kDay, kNeighbour, fStorage, "/t", written, error)) << error;
    EXPECT_EQ(written.dayPages, 1);
    ASSERT_EQ(written.unreadable.size(), 1u);
    // Each entry is the date, a colon and the error, which in turn names the file.
    EXPECT_TRUE(Contains(written.unreadable[0], "2024-05-01: ")) << written.unreadable[0];
    EXPECT_TRUE(Contains(written.unreadable[0], named)) << written.unreadable[0];
    EXPECT_FALSE(std::filesystem::exists(
        ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kDay, fStorage) + "/report.html"));
    EXPECT_TRUE(std::filesystem::exists(
        ZaDavud::StorageLayout::FromEnvironment().DayDirectory(kNeighbour, fStorage) +
        "/report.html"));
    const std::string html = ZaDavudTest::ReadTextFile(written.path);
    // The cell is plain text without a link, since the day has no page to link to.
    EXPECT_TRUE(Contains(html, "<td class=\"day-unreadable\" id=\"day-2024-05-01\" "
                               "title=\"2024-05-01: unreadable\">1</td>"))
        << html;
    EXPECT_TRUE(Contains(html, "<a href=\"2024/05/02/report.html\">2</a>")) << html;
    // The file's name has to follow the colon directly, so the day's error begins with the path.
    EXPECT_TRUE(Contains(html, "<li>2024-05-01 unreadable: " + HtmlEscape(named))) << html;
    EXPECT_TRUE(Contains(html, "<td id=\"total-unreadable\">1</td>")) << html;
    // Only the neighbour is counted as done. In the cases of the damaged step summary and score
    // the spoilt day's own summary says done too, but a day that cannot be read in full counts as
    // unreadable and not under its recorded state.
    EXPECT_TRUE(Contains(html, "<td id=\"total-done\">1</td>")) << html;
    EXPECT_TRUE(Contains(html, ".day-unreadable{")) << "the state has its colour";
    EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
  }
}

// The day page reads a step's summary (for the products' roles) and shows its plots
// only from inside the day directory: a summary or a plot that day.json places
// elsewhere, by "../" or by a link planted in the day directory, is neither read nor
// shown, and the page is still written.
TEST_F(ReportFiles, SummariesAndPlotsOutsideTheDayDirectoryAreLeftOut) {
  const Day day{2024, 5, 1};
  const std::string directory =
      ZaDavud::StorageLayout::FromEnvironment().DayDirectory(day, fStorage);
  const std::string outside = fPrefix.Path() + "/outside";
  std::filesystem::create_directories(directory);
  std::filesystem::create_directories(outside);
  // Makes a step summary with a single product. Both the summary inside the day and the one
  // outside describe the same product and differ in the role, so the role seen on the page tells
  // which of them was read.
  const auto summaryGiving = [](const std::string& role, const std::string& product) {
    return "{\"step\": \"s\", \"status\": \"done\", \"exit_status\": 0, \"counts\": {}, "
           "\"products\": [{\"role\": \"" +
           role + "\", \"path\": \"" + product + "\"}]}\n";
  };
  const std::string product = directory + "/product.root";
  ZaDavudTest::WriteTextFile(outside + "/valid.json", summaryGiving("role from outside", product));
  // If this file were read, parsing it would fail and no page would be written, so a successful
  // write shows that it was left alone.
  ZaDavudTest::WriteTextFile(outside + "/damaged.json", "not json");
  ZaDavudTest::WriteTextFile(outside + "/plot.png", "a picture outside the day");
  std::filesystem::create_symlink(outside + "/valid.json", directory + "/linked.json");
  std::filesystem::create_symlink(outside + "/plot.png", directory + "/linked.png");
  // Named after the step "left" used below, so that it is found as a plot left in the day
  // directory under the step's name. Each case therefore also checks that such a link is not
  // followed to a picture outside.
  std::filesystem::create_symlink(outside + "/plot.png", directory + "/left.png");
  // With a linked directory the path "sub/valid.json" looks as if it were inside the day and is no
  // link itself. Comparing texts, or testing the last component alone, would not notice; the links
  // on the way have to be resolved.
  std::filesystem::create_symlink(outside, directory + "/sub");
  ZaDavudTest::WriteTextFile(directory + "/inside.json",
                             summaryGiving("role from inside", product));

  struct Case {
    std::string what, summary, plot;
  };
  const Case cases[] = {
      {"a summary elsewhere", outside + "/valid.json", ""},
      {"a damaged summary elsewhere", outside + "/damaged.json", ""},
      {"a summary by ../", directory + "/../../../../../../outside/valid.json", ""},
      {"a summary through a planted link", directory + "/linked.json", ""},
      {"a summary in a linked directory", directory + "/sub/valid.json", ""},
      {"a plot elsewhere", "", outside + "/plot.png"},
      {"a plot through a planted link", "", directory + "/linked.png"},
      {"a plot in a linked directory", "", directory + "/sub/plot.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DayReport report;
    report.day = day;
    report.state = DayState::Done;
    StepReport step = Step("left", StepState::Done, 1, {}, {product});
    step.summary = c.summary;
    if (!c.plot.empty()) {
      step.products.push_back(c.plot);
    }
    // The control in each case: a step whose summary does lie in the day directory. Its role must
    // appear, which shows that the other summary was left out for its place and that summaries are
    // still being read.
    StepReport inside = Step("inside", StepState::Done, 1, {}, {product});
    inside.summary = directory + "/inside.json";
    report.steps = {step, inside};
    std::string path, error;
    ASSERT_TRUE(WriteDayReport(
        report, ZaDavud::StorageLayout::FromEnvironment().DaySummaryFile(day, fStorage), error))
        << error;
    ASSERT_TRUE(WriteDayReportPage(day, fStorage, "", path, error)) << error;
    const std::string html = ZaDavudTest::ReadTextFile(path);
    EXPECT_FALSE(Contains(html, "role from outside")) << html;
    EXPECT_TRUE(Contains(html, "role from inside")) << "the summary inside is read\n" << html;
    EXPECT_FALSE(Contains(html, "<img")) << html;
  }
}

// Three days, of which the middle one has no summary. The done and the failed day each get a page
// of their own; the middle one gets none, and is not reported as unreadable either.
TEST_F(ReportFiles, CampaignPageWithTheDayPagesItLinks) {
  WriteDay({2024, 5, 1}, DayState::Done);
  WriteDay({2024, 5, 3}, DayState::Failed);
  std::string error;
  CampaignPages written;
  ASSERT_TRUE(WriteCampaignReportPage({2024, 5, 1}, {2024, 5, 3}, fStorage, "", written, error))
      << error;
  // The campaign page lies in the root of the days, one level above the years, which is what makes
  // its relative links to the day pages work.
  EXPECT_EQ(written.path, ZaDavud::StorageLayout::FromEnvironment().DaysRoot(fStorage) +
                              "/report_2024-05-01_2024-05-03.html");
  EXPECT_EQ(written.dayPages, 2);
  EXPECT_TRUE(written.unreadable.empty());
  const std::string html = ZaDavudTest::ReadTextFile(written.path);
  for (const Day& day : {Day{2024, 5, 1}, Day{2024, 5, 3}}) {
    EXPECT_TRUE(Contains(html, "href=\"" + ZaDavud::StorageLayout::DayPageLink(day) + "\""))
        << html;
    // The link resolves from the campaign page's directory.
    EXPECT_TRUE(
        std::filesystem::exists(ZaDavud::StorageLayout::FromEnvironment().DaysRoot(fStorage) + "/" +
                                ZaDavud::StorageLayout::DayPageLink(day)));
  }
  EXPECT_FALSE(std::filesystem::exists(
      ZaDavud::StorageLayout::FromEnvironment().DayDirectory({2024, 5, 2}, fStorage) +
      "/report.html"));
  EXPECT_TRUE(ZaDavudTest::PartialFiles(fPrefix.Path()).empty());
}

} // namespace

// This test and the next stand after the end of the unnamed namespace, but still see its helpers
// and using directives, because such a namespace's contents are visible in the rest of the file.
TEST(ReportCampaign, ScoresSumTalliesAndListTheWorstDaysFirst) {
  CampaignPage page{{2024, 5, 1}, {2024, 5, 3}, {}};
  page.days = {Status({2024, 5, 1}, DayProgress::Done), Status({2024, 5, 2}, DayProgress::Done),
               Status({2024, 5, 3}, DayProgress::NotStarted)};
  page.withScores = true;
  const auto score = [](const std::string& step, long long found, long long missed,
                        long long wrong) {
    StepScore s;
    s.step = step;
    // The tally's name is put in angle brackets so that the same data also checks that it is
    // escaped on the page.
    s.tallies = {{"<" + step + ">", found, missed, wrong}};
    return s;
  };
  // One list of scores for each day, matched with page.days by position; the day that was not
  // started has an empty list to keep the places aligned. Over the range sd-merge adds up to 10 +
  // 7 found, 0 + 2 missed and 0 + 1 wrong, and hybrid to 5 + 4 found.
  page.scores = {{score("sd-merge", 10, 0, 0), score("hybrid", 5, 0, 0)},
                 {score("sd-merge", 7, 2, 1), score("hybrid", 4, 0, 0)},
                 {}};
  const std::string html = CampaignPageHtml(page);
  // Totals over the range per step and tally, the tally's name escaped.
  EXPECT_TRUE(Contains(html, "<tr><td>sd-merge</td><td>&lt;sd-merge&gt;</td><td>17</td><td>2</td>"
                             "<td>1</td></tr>"))
      << html;
  EXPECT_TRUE(Contains(html, "<tr><td>hybrid</td><td>&lt;hybrid&gt;</td><td>9</td><td>0</td>"
                             "<td>0</td></tr>"))
      << html;
  // The day with misses and wrong ones before the perfect day; the unscored day absent.
  const size_t worst = html.find("id=\"score-day-2024-05-02\"");
  const size_t perfect = html.find("id=\"score-day-2024-05-01\"");
  ASSERT_NE(worst, std::string::npos) << html;
  ASSERT_NE(perfect, std::string::npos) << html;
  EXPECT_LT(worst, perfect);
  EXPECT_FALSE(Contains(html, "score-day-2024-05-03"));
  // A cell reads found / missed / wrong, and the steps stand side by side in the day's row.
  EXPECT_TRUE(Contains(html, "<td>7 / 2 / 1</td><td>4 / 0 / 0</td>")) << html;

  // Without a truth the section is left out; with one but no score it says so.
  page.withScores = false;
  EXPECT_FALSE(Contains(CampaignPageHtml(page), "Scores against the truth"));
  page.withScores = true;
  page.scores = {{}, {}, {}};
  EXPECT_TRUE(Contains(CampaignPageHtml(page), "No day of this range was scored."));
}

TEST(ReportScores, TalliesRoundTripThroughTheScoreFile) {
  StepScore score;
  score.step = "tank-life";
  score.date = "2024-05-01";
  score.lines = {"  TankLife found 3"};
  // Found, missed and wrong are all different in the first tally, so that two fields exchanged on
  // writing or reading would be noticed.
  score.tallies = {{"TankLife", 3, 1, 2}, {"TankLife120", 1600, 0, 0}};
  StepScore read;
  std::string error;
  ASSERT_TRUE(StepScoreFromJson(StepScoreToJson(score), read, error)) << error;
  ASSERT_EQ(read.tallies.size(), 2u);
  EXPECT_EQ(read.tallies[0].what, "TankLife");
  EXPECT_EQ(read.tallies[0].found, 3);
  EXPECT_EQ(read.tallies[0].missed, 1);
  EXPECT_EQ(read.tallies[0].wrong, 2);
  EXPECT_EQ(read.tallies[1].found, 1600);
  // A score left before tallies were kept still reads, with none.
  ASSERT_TRUE(StepScoreFromJson(R"({"step": "quality", "lines": ["x"]})", read, error)) << error;
  // The object still held the two tallies of the first reading, so an empty list also shows that
  // reading replaces old contents instead of adding to them.
  EXPECT_TRUE(read.tallies.empty());
}
