/*
 * Builds the HTML pages of single production days and of a range of days, and converts step scores
 * to and from JSON. A page is made in two stages: the day's status, its steps' summaries and its
 * score files are gathered into a page structure, which is then turned into text. Paths found in
 * summaries are read or shown as images only when they lie inside the day directory. Pages are
 * written to temporaries and committed at the end. For a range, an unreadable day is marked and
 * the rest go on, and all pages are committed as one set.
 */
#include "Production/Report.h"

#include "ProductIO/Json.h"
#include "ProductIO/ProductFile.h"
#include "ProductIO/StepSummary.h"
#include "ProductIO/TextReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace Production {

namespace Json = ProductIO::Json;
namespace fs = std::filesystem;

namespace {

// A day whose summaries cannot be read, on the campaign page.
constexpr const char* kUnreadable = "unreadable";
// Unreadable is not a DayProgress value, so its class is spelled out here and must match the style
// sheet below.
constexpr const char* kUnreadableClass = "day-unreadable";

// Indexed by month - 1.
const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

// Colours of the states; the same on both pages.
constexpr const char* kStyle = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.5em}
table{border-collapse:collapse;margin-bottom:.8em}td,th{border:1px solid #bbb;padding:.25em .5em;vertical-align:top;text-align:left}
.state{display:inline-block;padding:.1em .6em;border-radius:.3em}
.day-done,.step-done{background:#b7e1b0}.step-skipped{background:#dcefd8}
.day-failed,.step-failed{background:#f2a7a7}.step-blocked{background:#f6cf9c}
.day-running{background:#a9c8f0}.day-interrupted{background:#f6cf9c}
.day-not-started,.step-not-selected,.step-pending{background:#e4e4e4}
.day-unreadable{background:#c9b3e0}
.calendar td{width:2.4em;height:2.2em;text-align:center}.calendar td.out{border:none;background:none;color:#aaa}
.calendar a{color:#000}ul.errors li,pre{white-space:pre-wrap}
figure{display:inline-block;margin:.5em;vertical-align:top}figure img{max-width:36em;border:1px solid #bbb}
.legend span{margin-right:.5em}
)";

// "day-not-started" from "not started".
std::string ClassWord(const std::string& prefix, const std::string& name) {
  std::string word = prefix;
  for (const char c : name) {
    word += c == ' ' ? '-' : c;
  }
  return word;
}

std::string PageHead(const std::string& title) {
  // Escapes the title itself, so callers pass plain text. The body is left open, and each page
  // must close it.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         HtmlEscape(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<h1>" +
         HtmlEscape(title) + "</h1>\n";
}

std::string Seconds(double seconds) {
  char text[32];
  // Always in seconds with one decimal: 75.26 gives "75.3 s" and an hour gives "3600.0 s".
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// A peak memory in kB as the page shows it; "" when not measured.
std::string Megabytes(long kilobytes) {
  // Zero and negative values count as not measured. Otherwise 2048 kB gives "2.0 MB".
  if (kilobytes <= 0) {
    return "";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kilobytes) / 1024.0);
  return text;
}

std::string Normal(const std::string& path) {
  // Works on the spelling alone: "/a/./b/../c" becomes "/a/c". The disk is not consulted and links
  // are not followed, so this suits comparing names but not deciding where a file really lies.
  return fs::path(path).lexically_normal().string();
}

// A path relative to `directory` (images and links must be relative).
std::string RelativeTo(const std::string& path, const std::string& directory) {
  if (directory.empty()) {
    return path;
  }
  // "/d/x/p.png" seen from "/d/x" is "p.png", and "/d/y/q" is "../y/q". The result is empty when
  // no relative form exists, as between an absolute and a relative path; the path is then kept as
  // given.
  const fs::path relative = fs::path(Normal(path)).lexically_relative(Normal(directory));
  return relative.empty() ? path : relative.generic_string();
}

// How a product is shown: relative inside the day directory, its full path elsewhere.
std::string Shown(const std::string& path, const std::string& directory) {
  const std::string relative = RelativeTo(path, directory);
  return relative.compare(0, 3, "../") == 0 ? Normal(path) : relative;
}

// `path` resolved with its links: the file it leads to, or, when it is missing, where
// it would be (its existing directories resolved).
fs::path Resolved(const fs::path& path) {
  // If resolving fails, the normalised spelling is used instead of throwing.
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : resolved;
}

// True when the absolute `path` lies below `directory`, both as spelled and once its
// links are resolved: a path taken from a summary that leads out of the day
// directory ("../", another tree, a link planted in it) is not inside.
bool InsideDirectory(const std::string& path, const std::string& directory) {
  const fs::path file(path);
  // A relative path is refused outright: it would depend on the current directory of the process.
  if (!file.is_absolute() || directory.empty()) {
    return false;
  }
  // For the root "/d/x", the path "/d/x/a.png" gives "a.png" and passes. "/d/y" gives "../y" and
  // "/d/x" itself gives ".", and both are refused. An empty result means the two paths have no
  // common base.
  const auto below = [](const fs::path& candidate, const fs::path& root) {
    const fs::path relative = candidate.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
  };
  // Both tests are needed. The spelled path is what the page's URL is built from, and the resolved
  // one tells where the file really is.
  return below(file.lexically_normal(), fs::path(directory).lexically_normal()) &&
         below(Resolved(file), Resolved(directory));
}

// A relative path as a URL path: every byte but the unreserved characters and "/"
// percent-encoded, so that no part of a file name reads as a scheme (":"), a query
// ("?"), a fragment ("#") or an escape ("%").
std::string UrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url;
  for (const char c : path) {
    // The cast matters for bytes above 127: a negative char would be undefined for isalnum and
    // would give a wrong index below.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url += c;
    } else {
      url += '%';
      // The high and low four bits become two hexadecimal digits: a space, 0x20, gives "%20", so
      // "a b#1.png" becomes "a%20b%231.png".
      url += kHex[byte >> 4];
      url += kHex[byte & 0xf];
    }
  }
  return url;
}

// The image source of a plot: its path relative to the day directory as a URL, or ""
// when the plot does not lie inside the day directory (it is then not shown).
std::string PlotSource(const std::string& path, const std::string& directory) {
  // Callers take an empty result as "do not show".
  if (!InsideDirectory(path, directory)) {
    return {};
  }
  return UrlPath(
      fs::path(Normal(path)).lexically_relative(fs::path(directory).lexically_normal()).string());
}

// Compares normalised paths, because the report and the step's own summary may spell a file
// differently. The first match wins, and a file that no summary names has no role.
std::string RoleOf(const DayPage& page, const std::string& path) {
  for (const auto& [product, role] : page.roles) {
    if (Normal(product) == Normal(path)) {
      return role;
    }
  }
  return {};
}

// The first weekday of a month, 0 = Monday (Sakamoto's method).
int Weekday(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February are counted with the year before, which puts the leap day at the end of
  // the counted year.
  if (month < 3) {
    --year;
  }
  // For 2024-03-01 this is (2024 + 506 - 20 + 5 + 2 + 1) % 7 = 2518 % 7 = 5, a Friday when Sunday
  // is 0.
  const int sunday0 = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
  // Moves the start of the week from Sunday to Monday: 5 becomes 4, and Sunday's 0 becomes 6.
  return (sunday0 + 6) % 7;
}

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Full centuries are leap years only when divisible by 400: 2000 was one, 1900 was not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Each line gets a newline back, even a last line that had none. `ok` turns false when the file
// cannot be opened or when reading breaks off later; the text is then incomplete and must not be
// used.
std::string ReadText(const std::string& path, bool& ok) {
  ProductIO::LineReader reader(path);
  std::string text;
  ok = reader.IsOpen();
  std::string_view line;
  while (ok && reader.Next(line)) {
    text.append(line);
    text += '\n';
  }
  ok = ok && !reader.Failed();
  return text;
}

// The score files in the day directory, in the order of the day's steps.
bool GatherScores(DayPage& page, std::string& error) {
  // With an empty step name the layout gives the part common to all score files, used here as
  // their ending. This relies on the step name standing at the front of the file name.
  const std::string suffix = StorageLayout::StepScoreFileName("");
  std::vector<std::pair<size_t, std::string>> files; // step index, path
  std::error_code ec;
  for (fs::directory_iterator it(page.directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    // is_regular_file follows links, so a link to a regular file would pass it; the second test is
    // what excludes links.
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) {
      continue; // a link or another kind of file is not read
    }
    // A name that is nothing but the suffix has no step in it and is passed over too.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string step = name.substr(0, name.size() - suffix.size());
    size_t index = 0;
    const std::vector<StepReport>& steps = page.status.report.steps;
    // A step that the report does not list ends with index steps.size(). With three steps, a score
    // of the second gets 1 and an unknown one gets 3, so unknown steps sort to the end.
    while (index < steps.size() && steps[index].name != step) {
      ++index;
    }
    files.emplace_back(index, it->path().string());
  }
  // The loop above also stops on an error, so this test must come after it. Otherwise a partly
  // listed directory would pass as a complete one.
  if (ec) {
    error = "cannot list " + page.directory + ": " + ec.message();
    return false;
  }
  // Pairs compare by step index first and by path second, which keeps the order the same from run
  // to run.
  std::sort(files.begin(), files.end());
  for (const auto& [index, path] : files) {
    bool ok = false;
    const std::string text = ReadText(path, ok);
    if (!ok) {
      error = "cannot read " + path;
      return false;
    }
    StepScore score;
    // One unreadable score fails the whole day page, as it would otherwise show fewer scores
    // without saying so.
    if (!StepScoreFromJson(text, score, error)) {
      error.insert(0, ": ").insert(0, path);
      return false;
    }
    page.scores.push_back(score);
  }
  return true;
}

// The page of one day from its files: the steps' summaries for the products' roles and,
// with a truth, the score files.
bool GatherDayPage(const DayStatus& status, const StorageArea& storage, const std::string& truth,
                   DayPage& page, std::string& error) {
  page.status = status;
  // Made absolute because InsideDirectory refuses relative paths. It is taken from the layout and
  // not from the directory named in the report.
  page.directory =
      ProductIO::AbsolutePath(StorageLayout::FromEnvironment().DayDirectory(status.day, storage));
  // Set by the truth alone: a day without any score file still gets the section, with a note that
  // nothing was scored.
  page.withScores = !truth.empty();
  page.truth = truth;
  for (const StepReport& step : status.report.steps) {
    // Looks for a plot at the layout's usual place for the step, whether or not the step's summary
    // lists it.
    const std::string left = StorageLayout::StepPlotFile(page.directory, step.name);
    if (InsideDirectory(left, page.directory) && ProductIO::RegularFileExists(left)) {
      page.plotsLeft.push_back(step.name);
    }
    // The runner leaves each step's summary in the day directory: one said to lie
    // elsewhere is not read.
    if (InsideDirectory(step.summary, page.directory) &&
        ProductIO::RegularFileExists(step.summary)) {
      ProductIO::StepSummary summary;
      // A missing summary is passed over quietly, but one that exists and cannot be read fails the
      // page.
      if (!ProductIO::ReadStepSummary(step.summary, summary, error)) {
        return false;
      }
      for (const ProductIO::StepProduct& product : summary.products) {
        page.roles.emplace_back(product.path, product.role);
      }
    }
  }
  return !page.withScores || GatherScores(page, error);
}

// Stops at the first unreadable day, which suits a page for one day. The campaign page reads its
// statuses directly, since it has to carry on past such days.
bool ReadStatuses(const Day& first, const Day& last, const StorageArea& storage,
                  std::vector<DayStatus>& statuses, std::string& error) {
  statuses = ReadDayStatuses(first, last, storage);
  for (const DayStatus& status : statuses) {
    if (!status.error.empty()) {
      error = status.error;
      return false;
    }
  }
  return true;
}

} // namespace

std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // The result fits both element text and quoted attributes. Only ASCII characters are replaced,
    // so multi-byte UTF-8 text passes unchanged. Text must be escaped once only: a second pass
    // would turn "&lt;" into "&amp;lt;".
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    case '\'':
      escaped += "&#39;";
      break;
    default:
      escaped += c;
    }
  }
  return escaped;
}

std::string DayProgressClass(DayProgress progress) {
  // The resulting class needs a matching rule in the style sheet, or the state appears without
  // colour.
  return ClassWord("day-", DayProgressName(progress));
}

std::string StepStateClass(StepState state) {
  return ClassWord("step-", StepStateName(state));
}

std::string StepScoreToJson(const StepScore& score) {
  Json::Value value = Json::Value::Object();
  value.Set("step", score.step);
  value.Set("date", score.date);
  value.Set("truth", score.truth);
  value.Set("summary", score.summary);
  Json::Value lines = Json::Value::Array();
  for (const std::string& line : score.lines) {
    lines.Append(line);
  }
  value.Set("lines", lines);
  Json::Value tallies = Json::Value::Array();
  for (const ScoreTally& tally : score.tallies) {
    Json::Value item = Json::Value::Object();
    item.Set("what", tally.what);
    item.Set("found", static_cast<double>(tally.found));
    item.Set("missed", static_cast<double>(tally.missed));
    item.Set("wrong", static_cast<double>(tally.wrong));
    tallies.Append(item);
  }
  value.Set("tallies", tallies);
  return value.Dump() + "\n";
}

bool StepScoreFromJson(const std::string& text, StepScore& score, std::string& error) {
  Json::Value value;
  if (!Json::Parse(text, value, error)) {
    return false;
  }
  // Only the step and the list of lines are required here.
  if (!value.IsObject() || value["step"].AsString().empty() || !value["lines"].IsArray()) {
    error = "not a score (no step or lines)";
    return false;
  }
  // Filled apart from the caller's score, which changes only on success.
  StepScore parsed;
  parsed.step = value["step"].AsString();
  parsed.date = value["date"].AsString();
  parsed.truth = value["truth"].AsString();
  parsed.summary = value["summary"].AsString();
  for (const Json::Value& line : value["lines"].Items()) {
    parsed.lines.push_back(line.AsString());
  }
  // Scores left before tallies were kept have none.
  if (value["tallies"].IsArray()) {
    for (const Json::Value& item : value["tallies"].Items()) {
      parsed.tallies.push_back({item["what"].AsString(),
                                static_cast<long long>(item["found"].AsNumber()),
                                static_cast<long long>(item["missed"].AsNumber()),
                                static_cast<long long>(item["wrong"].AsNumber())});
    }
  }
  score = parsed;
  return true;
}

namespace {

// A step's tallies as a table on the day page.
void ScoreTallyTable(std::ostringstream& html, const std::vector<ScoreTally>& tallies) {
  if (tallies.empty()) {
    return;
  }
  html << "<table class=\"totals\">\n<tr><th>Tally</th><th>Found</th><th>Missed</th>"
          "<th>Wrong</th></tr>\n";
  for (const ScoreTally& tally : tallies) {
    html << "<tr><td>" << HtmlEscape(tally.what) << "</td><td>" << tally.found << "</td><td>"
         << tally.missed << "</td><td>" << tally.wrong << "</td></tr>\n";
  }
  html << "</table>\n";
}

} // namespace

// Turns the gathered page into text. Names, messages and paths that come from files go through
// HtmlEscape, while state names come from a fixed set and are written directly. Building the page
// still touches the disk, because plot paths are resolved and truth files compared.
std::string DayPageHtml(const DayPage& page) {
  const DayReport& report = page.status.report;
  const std::string date = FormatDay(page.status.day);
  std::ostringstream html;
  html << PageHead("Production day " + date);
  html << "<p>State: <span class=\"state " << DayProgressClass(page.status.progress)
       << "\" id=\"day-state\">" << DayProgressName(page.status.progress) << "</span></p>\n";
  html << "<table class=\"facts\">\n";
  const std::pair<const char*, std::string> facts[] = {
      {"Directory", report.directory},
      {"Host", report.host},
      {"Started", report.started},
      {"Finished", report.finished},
      {"Duration", Seconds(report.seconds)},
      {"Slurm job", report.slurmJob},
      {"Peak memory of the runner", Megabytes(report.maxRssKb)}};
  for (const auto& [name, value] : facts) {
    // Facts without a value get no row, such as the Slurm job of a day run without one. The
    // duration is never empty and so always appears.
    if (!value.empty()) {
      html << "<tr><th>" << name << "</th><td>" << HtmlEscape(value) << "</td></tr>\n";
    }
  }
  html << "</table>\n";

  const std::vector<std::string> errors = report.Errors();
  if (!errors.empty()) {
    html << "<h2>Errors</h2>\n<ul class=\"errors\">\n";
    for (const std::string& error : errors) {
      html << "<li>" << HtmlEscape(error) << "</li>\n";
    }
    html << "</ul>\n";
  }

  html << "<h2>Steps</h2>\n<table class=\"steps\">\n<tr><th>Step</th><th>Status</th><th>Exit "
          "status</th><th>Duration</th><th>Peak "
          "memory</th><th>Counts</th><th>Products</th><th>Error</th>"
          "</tr>\n";
  // Collected while the table is written, because the figures can only follow once the table is
  // closed.
  std::vector<std::pair<std::string, std::string>> plots; // step, image source
  for (const StepReport& step : report.steps) {
    // An exit status of -1 marks a step that did not run and leaves the cell blank, while 0 is
    // printed.
    html << "<tr id=\"step-" << HtmlEscape(step.name) << "\"><td>" << HtmlEscape(step.name)
         << "</td><td class=\"" << StepStateClass(step.state) << "\">" << StepStateName(step.state)
         << "</td><td>" << (step.exitStatus >= 0 ? std::to_string(step.exitStatus) : "")
         << "</td><td>" << Seconds(step.seconds) << "</td><td>" << Megabytes(step.maxRssKb)
         << "</td><td>";
    for (const auto& [name, count] : step.counts) {
      html << HtmlEscape(name) << ": " << count << "<br>";
    }
    html << "</td><td>";
    // The step table's names and the step's own report may spell one file twice.
    std::vector<std::string> shown;
    // Products are compared in normalised form, so "/d/x/a" and "/d/x/./a" appear once, in the
    // place and spelling of the first.
    for (const std::string& product : step.products) {
      if (std::find(shown.begin(), shown.end(), Normal(product)) != shown.end()) {
        continue;
      }
      shown.push_back(Normal(product));
      const std::string role = RoleOf(page, product);
      html << HtmlEscape(Shown(product, page.directory));
      if (!role.empty()) {
        html << " (" << HtmlEscape(role) << ")";
      }
      html << "<br>";
      // Only a plot inside the day directory is shown.
      const std::string source = role == "plot" ? PlotSource(product, page.directory) : "";
      if (!source.empty()) {
        plots.emplace_back(step.name, source);
      }
    }
    // Adds the plot found at its usual place when the step did not report it as a product. Both
    // sources come from PlotSource and are encoded alike, so comparing them is enough to avoid
    // showing a plot twice.
    const std::string left =
        PlotSource(StorageLayout::StepPlotFile(page.directory, step.name), page.directory);
    if (!left.empty() &&
        std::find(page.plotsLeft.begin(), page.plotsLeft.end(), step.name) !=
            page.plotsLeft.end() &&
        std::find(plots.begin(), plots.end(), std::make_pair(step.name, left)) == plots.end()) {
      plots.emplace_back(step.name, left);
    }
    html << "</td><td>" << HtmlEscape(step.error) << "</td></tr>\n";
  }
  html << "</table>\n";

  if (!plots.empty()) {
    html << "<h2>Plots</h2>\n";
    for (const auto& [step, path] : plots) {
      html << "<figure><img src=\"" << HtmlEscape(path) << "\" alt=\"plot of " << HtmlEscape(step)
           << "\"><figcaption>" << HtmlEscape(step) << "</figcaption></figure>\n";
    }
  }

  if (page.withScores) {
    html << "<h2>Scores against the truth</h2>\n<p>Truth: " << HtmlEscape(page.truth) << "</p>\n";
    if (page.scores.empty()) {
      html << "<p>No step of this day was scored.</p>\n";
    }
    for (const StepScore& score : page.scores) {
      html << "<h3 id=\"score-" << HtmlEscape(score.step) << "\">" << HtmlEscape(score.step)
           << "</h3>\n";
      // The score is still shown, with a warning, because its numbers do not refer to the truth
      // named at the top of the section. A score that records no truth gets no warning.
      if (!score.truth.empty() && !ProductIO::SameFile(score.truth, page.truth)) {
        html << "<p class=\"state day-interrupted\">scored against another truth: "
             << HtmlEscape(score.truth) << "</p>\n";
      }
      // The lines are preformatted text, so their spacing and line breaks must survive.
      html << "<pre>";
      for (const std::string& line : score.lines) {
        html << HtmlEscape(line) << "\n";
      }
      html << "</pre>\n";
      ScoreTallyTable(html, score.tallies);
    }
  }
  html << "</body>\n</html>\n";
  return html.str();
}

namespace {

// A step's tallies summed: what the campaign page shows per day.
ScoreTally SumOfTallies(const StepScore& score) {
  // The name field holds the step here and not a tally, which is how the table of days finds the
  // sum for its column.
  ScoreTally sum{score.step, 0, 0, 0};
  for (const ScoreTally& tally : score.tallies) {
    sum.found += tally.found;
    sum.missed += tally.missed;
    sum.wrong += tally.wrong;
  }
  return sum;
}

// The scores of the range: totals per step and tally, then each day's found, missed
// and wrong per step, the worst days (most missed and wrong) first.
void CampaignScores(std::ostringstream& html, const CampaignPage& page) {
  html << "<h2>Scores against the truth</h2>\n";
  std::vector<std::pair<std::string, ScoreTally>> totals; // step, summed tally
  std::vector<std::string> steps;
  // One scored day. `index` points into page.days, `bad` is the sort key, and `steps` holds one
  // sum per score.
  struct DayScores {
    size_t index;
    long long bad;
    std::vector<ScoreTally> steps;
  };
  std::vector<DayScores> days;
  // Scores and days are parallel lists joined by position; the double limit keeps the index valid
  // in both.
  for (size_t d = 0; d < page.scores.size() && d < page.days.size(); ++d) {
    if (page.scores[d].empty()) {
      continue;
    }
    DayScores day{d, 0, {}};
    for (const StepScore& score : page.scores[d]) {
      // Steps are kept in the order they first appear, which becomes the order of the columns.
      if (std::find(steps.begin(), steps.end(), score.step) == steps.end()) {
        steps.push_back(score.step);
      }
      for (const ScoreTally& tally : score.tallies) {
        // Totals are kept per step and tally name together, so tallies of the same name in two
        // steps are not mixed.
        auto total = std::find_if(totals.begin(), totals.end(), [&](const auto& known) {
          return known.first == score.step && known.second.what == tally.what;
        });
        if (total == totals.end()) {
          totals.push_back({score.step, {tally.what, 0, 0, 0}});
          // push_back may move the elements and invalidate the iterator, so it is set again.
          total = totals.end() - 1;
        }
        total->second.found += tally.found;
        total->second.missed += tally.missed;
        total->second.wrong += tally.wrong;
      }
      day.steps.push_back(SumOfTallies(score));
      // Missed and wrong weigh the same: one step with 2 missed and 1 wrong and another with 4
      // wrong give 7.
      day.bad += day.steps.back().missed + day.steps.back().wrong;
    }
    days.push_back(std::move(day));
  }
  if (days.empty()) {
    html << "<p>No day of this range was scored.</p>\n";
    return;
  }
  html << "<table class=\"totals\" id=\"score-totals\">\n<tr><th>Step</th><th>Tally</th>"
          "<th>Found</th><th>Missed</th><th>Wrong</th></tr>\n";
  for (const auto& [step, tally] : totals) {
    html << "<tr><td>" << HtmlEscape(step) << "</td><td>" << HtmlEscape(tally.what) << "</td><td>"
         << tally.found << "</td><td>" << tally.missed << "</td><td>" << tally.wrong
         << "</td></tr>\n";
  }
  html << "</table>\n";
  // The stable sort leaves equally bad days in the order of page.days.
  std::stable_sort(days.begin(), days.end(),
                   [](const DayScores& a, const DayScores& b) { return a.bad > b.bad; });
  html << "<table class=\"totals\" id=\"score-days\">\n<caption>Days, the worst first: found / "
          "missed / wrong per step</caption>\n<tr><th>Day</th>";
  for (const std::string& step : steps) {
    html << "<th>" << HtmlEscape(step) << "</th>";
  }
  html << "</tr>\n";
  for (const DayScores& day : days) {
    const Day& date = page.days[day.index].day;
    html << "<tr id=\"score-day-" << FormatDay(date) << "\"><td><a href=\""
         << StorageLayout::DayPageLink(date) << "\">" << FormatDay(date) << "</a></td>";
    for (const std::string& step : steps) {
      // A step that was not scored on this day leaves an empty cell, which differs from "0 / 0 /
      // 0".
      const auto sum = std::find_if(day.steps.begin(), day.steps.end(),
                                    [&](const ScoreTally& tally) { return tally.what == step; });
      html << "<td>";
      if (sum != day.steps.end()) {
        html << sum->found << " / " << sum->missed << " / " << sum->wrong;
      }
      html << "</td>";
    }
    html << "</tr>\n";
  }
  html << "</table>\n";
}

} // namespace

CampaignTotals SumCampaign(const std::vector<DayStatus>& days) {
  CampaignTotals totals;
  for (const DayStatus& status : days) {
    // An unreadable day is counted only here; its progress and report do not enter the other
    // totals.
    if (!status.error.empty()) {
      ++totals.unreadable;
      continue;
    }
    // The progress serves as the array index, so the array needs a slot for every DayProgress
    // value.
    ++totals.days[static_cast<int>(status.progress)];
    if (status.progress == DayProgress::NotStarted) {
      continue;
    }
    totals.seconds += status.report.seconds;
    for (const StepReport& step : status.report.steps) {
      // Steps are matched by name and kept in the order first met. The pointer is taken after
      // push_back, which may move the elements, and is used only within this pass.
      CampaignTotals::Step* sum = nullptr;
      for (CampaignTotals::Step& known : totals.steps) {
        if (known.name == step.name) {
          sum = &known;
        }
      }
      if (!sum) {
        totals.steps.push_back({});
        sum = &totals.steps.back();
        sum->name = step.name;
      }
      // Only done and failed steps are counted, so a skipped or blocked step raises neither
      // number. Its seconds are still added below.
      sum->ran += step.state == StepState::Done ? 1 : 0;
      sum->failed += step.state == StepState::Failed ? 1 : 0;
      sum->seconds += step.seconds;
      // Counts are summed by name within a step: 3 on one day and 5 on another give 8. A name seen
      // for the first time starts with that day's value.
      for (const auto& [name, count] : step.counts) {
        bool found = false;
        for (auto& [known, total] : sum->counts) {
          if (known == name) {
            total += count;
            found = true;
          }
        }
        if (!found) {
          sum->counts.emplace_back(name, count);
        }
      }
    }
  }
  return totals;
}

std::string CampaignPageHtml(const CampaignPage& page) {
  std::ostringstream html;
  html << PageHead("Production days " + FormatDay(page.first) + " to " + FormatDay(page.last));

  html << "<p class=\"legend\">";
  for (const DayProgress progress : {DayProgress::Done, DayProgress::Failed, DayProgress::Running,
                                     DayProgress::Interrupted, DayProgress::NotStarted}) {
    html << "<span class=\"state " << DayProgressClass(progress) << "\">"
         << DayProgressName(progress) << "</span>";
  }
  html << "<span class=\"state " << kUnreadableClass << "\">" << kUnreadable << "</span>";
  html << "</p>\n<h2>Calendar</h2>\n";
  // Walks through page.days in step with the calendar cells. This needs the list in date order
  // with one entry for each day of the range; a gap would shift every later state to the wrong
  // cell.
  size_t index = 0;
  // Goes through whole months, so 2023-12-30 to 2024-01-02 gives two tables. The month is advanced
  // at the end of the body.
  for (int year = page.first.year, month = page.first.month;
       year < page.last.year || (year == page.last.year && month <= page.last.month);) {
    html << "<table class=\"calendar\">\n<caption>" << kMonths[month - 1] << " " << year
         << "</caption>\n<tr><th>Mo</th><th>Tu</th><th>We</th><th>Th</th><th>Fr</th><th>Sa</th>"
            "<th>Su</th></tr>\n<tr>";
    // Empty cells before the 1st: March 2024 begins on a Friday and gets four.
    const int lead = Weekday(year, month, 1);
    for (int k = 0; k < lead; ++k) {
      html << "<td class=\"out\"></td>";
    }
    const int days = DaysInMonth(year, month);
    for (int day = 1; day <= days; ++day) {
      // Starts a new row on Mondays: with a lead of 4, day 4 gives (4 + 4 - 1) % 7 = 0. The test
      // for day 1 avoids an empty row in a month that begins on a Monday.
      if ((lead + day - 1) % 7 == 0 && day > 1) {
        html << "</tr>\n<tr>";
      }
      const Day date{year, month, day};
      const bool inRange = index < page.days.size() && !(date < page.first) && !(page.last < date);
      if (!inRange) {
        html << "<td class=\"out\">" << day << "</td>";
        continue;
      }
      // The index advances only for days inside the range, so the grey days around it use up no
      // entry.
      const DayStatus& status = page.days[index++];
      const bool unreadable = !status.error.empty();
      html << "<td class=\"" << (unreadable ? kUnreadableClass : DayProgressClass(status.progress))
           << "\" id=\"day-" << FormatDay(status.day) << "\" title=\"" << FormatDay(status.day)
           << ": " << (unreadable ? kUnreadable : DayProgressName(status.progress)) << "\">";
      // These days have no page written for them, so a link would lead nowhere.
      if (unreadable || status.progress == DayProgress::NotStarted) {
        html << day;
      } else {
        html << "<a href=\"" << StorageLayout::DayPageLink(status.day) << "\">" << day << "</a>";
      }
      html << "</td>";
    }
    html << "</tr>\n</table>\n";
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }

  html << "<h2>Failures</h2>\n";
  bool anyFailure = false;
  for (const DayStatus& status : page.days) {
    const bool unreadable = !status.error.empty();
    if (!unreadable && status.progress != DayProgress::Failed &&
        status.progress != DayProgress::Interrupted) {
      continue;
    }
    // The list is opened at the first failure, and the same flag decides below whether to close it
    // or to print "None.".
    if (!anyFailure) {
      html << "<ul class=\"errors\">\n";
    }
    anyFailure = true;
    if (unreadable) {
      // No page of its own: what could not be read is all there is to show.
      html << "<li>" << FormatDay(status.day) << " " << kUnreadable << ": "
           << HtmlEscape(status.error) << "</li>\n";
      continue;
    }
    html << "<li><a href=\"" << StorageLayout::DayPageLink(status.day) << "\">"
         << FormatDay(status.day) << "</a> " << DayProgressName(status.progress);
    if (status.progress == DayProgress::Interrupted) {
      html << ": its runner (pid " << status.report.pid << " on " << HtmlEscape(status.report.host)
           << ") is gone";
    }
    const std::vector<std::string> errors = status.report.Errors();
    // An interrupted day can have failed steps as well, so the errors are listed for both states.
    if (!errors.empty()) {
      html << "<ul>";
      for (const std::string& error : errors) {
        html << "<li>" << HtmlEscape(error) << "</li>";
      }
      html << "</ul>";
    }
    html << "</li>\n";
  }
  html << (anyFailure ? "</ul>\n" : "<p>None.</p>\n");

  const CampaignTotals totals = SumCampaign(page.days);
  html << "<h2>Totals</h2>\n<table class=\"totals\">\n";
  for (const DayProgress progress : {DayProgress::Done, DayProgress::Failed, DayProgress::Running,
                                     DayProgress::Interrupted, DayProgress::NotStarted}) {
    // With an empty prefix, "not started" becomes "not-started", which gives an id without spaces:
    // "total-not-started".
    html << "<tr><th>Days " << DayProgressName(progress) << "</th><td id=\"total-"
         << ClassWord("", DayProgressName(progress)) << "\">"
         << totals.days[static_cast<int>(progress)] << "</td></tr>\n";
  }
  html << "<tr><th>Days " << kUnreadable << "</th><td id=\"total-" << kUnreadable << "\">"
       << totals.unreadable << "</td></tr>\n";
  html << "<tr><th>Duration of the days</th><td id=\"total-seconds\">" << Seconds(totals.seconds)
       << "</td></tr>\n</table>\n";
  if (!totals.steps.empty()) {
    html << "<table class=\"totals\">\n<tr><th>Step</th><th>Days done</th><th>Days "
            "failed</th><th>Duration</th><th>Counts summed</th></tr>\n";
    for (const CampaignTotals::Step& step : totals.steps) {
      html << "<tr id=\"total-step-" << HtmlEscape(step.name) << "\"><td>" << HtmlEscape(step.name)
           << "</td><td>" << step.ran << "</td><td>" << step.failed << "</td><td>"
           << Seconds(step.seconds) << "</td><td>";
      for (const auto& [name, count] : step.counts) {
        html << HtmlEscape(name) << ": " << count << "<br>";
      }
      html << "</td></tr>\n";
    }
    html << "</table>\n";
  }
  if (page.withScores) {
    CampaignScores(html, page);
  }
  html << "</body>\n</html>\n";
  return html.str();
}

// Writes the page of one day. Unlike the campaign page it fails on any unreadable file of that
// day, and also when the day has no summary yet.
bool WriteDayReportPage(const Day& day, const StorageArea& storage, const std::string& truth,
                        std::string& path, std::string& error) {
  std::vector<DayStatus> statuses;
  if (!ReadStatuses(day, day, storage, statuses, error)) {
    return false;
  }
  // Relies on a one-day range giving at least one status.
  if (statuses.front().progress == DayProgress::NotStarted) {
    error =
        "no summary of the day: " + StorageLayout::FromEnvironment().DaySummaryFile(day, storage);
    return false;
  }
  DayPage page;
  if (!GatherDayPage(statuses.front(), storage, truth, page, error)) {
    return false;
  }
  // Set before the page exists; only a return of true means that the file was published.
  path = StorageLayout::DayPageFile(page.directory);
  ProductIO::ProductFile file(path);
  // The text goes to a temporary first, so a failed write does not leave half a page under the
  // final name.
  if (!ProductIO::WriteTemporaryText(file, DayPageHtml(page), error)) {
    return false;
  }
  if (!file.Commit()) {
    error = "cannot publish " + path;
    return false;
  }
  return true;
}

bool WriteCampaignReportPage(const Day& first, const Day& last, const StorageArea& storage,
                             const std::string& truth, CampaignPages& written, std::string& error) {
  CampaignPage campaign;
  campaign.first = first;
  campaign.last = last;
  campaign.days = ReadDayStatuses(first, last, storage);
  written = CampaignPages();
  // Holds the day pages and the campaign page until the single commit at the end. A failure before
  // then discards them all, so the calendar is not published with links to pages that failed to be
  // written.
  ProductIO::ProductSet pages;
  campaign.withScores = !truth.empty();
  // Gives every day a slot, so that scores and days share an index; days not started or unreadable
  // keep an empty one.
  campaign.scores.resize(campaign.days.size());
  for (size_t d = 0; d < campaign.days.size(); ++d) {
    // A reference on purpose: an error found while gathering is stored in the campaign's own list,
    // where the calendar, the failures and the totals look for it.
    DayStatus& status = campaign.days[d];
    if (status.progress == DayProgress::NotStarted) {
      continue;
    }
    DayPage page;
    // A day whose day.json, or one of whose step summaries or scores, cannot be read
    // (the error names the file) is marked on the campaign page; the others are shown.
    std::string unreadable = status.error;
    // Gathering is tried only when the status itself was readable, and its message then lands in
    // the same string. A half-gathered page is dropped.
    if (!unreadable.empty() || !GatherDayPage(status, storage, truth, page, unreadable)) {
      status.error = unreadable;
      written.unreadable.push_back(FormatDay(status.day) + ": " + unreadable);
      continue;
    }
    campaign.scores[d] = page.scores;
    if (!ProductIO::WriteTemporaryText(pages.Add(StorageLayout::DayPageFile(page.directory)),
                                       DayPageHtml(page), error)) {
      pages.Discard();
      return false;
    }
    // Counts pages written to temporaries, so the number holds only if the commit below succeeds.
    ++written.dayPages;
  }
  const std::string root = StorageLayout::FromEnvironment().DaysRoot(storage);
  std::error_code ec;
  // The root may not exist yet, for instance when no day of the range has started.
  fs::create_directories(root, ec);
  if (ec) {
    pages.Discard();
    error = "cannot create " + root + ": " + ec.message();
    return false;
  }
  written.path = root + "/" + StorageLayout::CampaignPageName(first, last);
  // Has to come after the loop, which supplies the scores and the marks of unreadable days that
  // this page shows.
  if (!ProductIO::WriteTemporaryText(pages.Add(written.path), CampaignPageHtml(campaign), error)) {
    pages.Discard();
    return false;
  }
  if (!pages.Commit()) {
    error = "cannot publish the pages of " + written.path;
    return false;
  }
  return true;
}

} // namespace Production
