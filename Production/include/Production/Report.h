// Static HTML pages over the production days' summaries, for people: plain HTML and
// CSS (no script, nothing fetched from the network), images and links by relative
// path, every text taken from the products HTML-escaped.
//
// The day page, <day dir>/report.html: the day's state and its steps (status,
// duration, counts, products, errors), the plots the steps left (`zadavud day
// --plots`) and, when asked for with a truth directory, the scores that `zadavud
// score --score-json <day dir>/<step>.score.json` left.  Only files inside the day
// directory are read or shown: a step summary, a score or a plot whose path (from
// day.json) leads elsewhere, by "../", by a link or as a URL, is left out.
//
// The campaign page, <Days root>/report_<first>_<last>.html: a calendar of the days
// coloured by their state (done, failed, running, interrupted, not started, and
// unreadable for a day whose summaries cannot be read), the failures with their
// errors, totals over the range, each day linked to its page; the pages of the days
// it links are written with it.
#pragma once

#include "Production/Reprocess.h"

#include <string>
#include <utility>
#include <vector>

namespace Production {

// `text` with & < > " ' replaced by their character references.
std::string HtmlEscape(const std::string& text);

// The CSS class that colours a day's or a step's state ("day-done", "step-failed" ...).
std::string DayProgressClass(DayProgress progress);
std::string StepStateClass(StepState state);

// One tally of a score: how many of one kind of thing of the truth a product found,
// missed, and how many it reported wrongly.
struct ScoreTally {
  std::string what; // "TankLife", "duplicate groups", ...
  long long found = 0;
  long long missed = 0;
  long long wrong = 0;
};

// What `zadavud score --score-json FILE` leaves: the score lines it printed and its
// tallies.
//   {"step": "<step>", "date": "YYYY-MM-DD", "truth": "<directory>",
//    "summary": "<the step's summary>", "lines": ["...", ...],
//    "tallies": [{"what": "...", "found": N, "missed": N, "wrong": N}, ...]}
struct StepScore {
  std::string step;
  std::string date;
  std::string truth;
  std::string summary;
  std::vector<std::string> lines;
  std::vector<ScoreTally> tallies{};
};
std::string StepScoreToJson(const StepScore& score);
bool StepScoreFromJson(const std::string& text, StepScore& score, std::string& error);

struct DayPage {
  DayStatus status;      // the day's state and its summary
  std::string directory; // the day directory: plots are linked relative to it
  // Products by path -> role, from the steps' own summaries (<step>.json).
  std::vector<std::pair<std::string, std::string>> roles;
  // The steps whose plot <step>.png lies in the day directory (`zadavud day --plots`),
  // shown also when the summary lists it no more (the step was skipped since).
  std::vector<std::string> plotsLeft;
  bool withScores = false; // a truth directory was given
  std::string truth;
  std::vector<StepScore> scores; // those found, in step order
};
std::string DayPageHtml(const DayPage& page);

struct CampaignTotals {
  int days[5] = {};   // by DayProgress, the unreadable days left out
  int unreadable = 0; // days whose summaries cannot be read
  double seconds = 0;
  // Per step: its seconds and its counts summed over the days that have a summary.
  struct Step {
    std::string name;
    int ran = 0; // days on which it was done
    int failed = 0;
    double seconds = 0;
    std::vector<std::pair<std::string, long long>> counts;
  };
  std::vector<Step> steps; // in the order first met
};
CampaignTotals SumCampaign(const std::vector<DayStatus>& days);

struct CampaignPage {
  Day first;
  Day last;
  // Every day of the range, in order; a day with an `error` is shown as unreadable.
  std::vector<DayStatus> days;
  bool withScores = false; // a truth directory was given
  // Parallel to `days`: each day's scores (none for a day not started or not scored).
  std::vector<std::vector<StepScore>> scores{};
};
std::string CampaignPageHtml(const CampaignPage& page);

// Reads the day's summaries (and, with a non-empty `truth`, its score files) and
// publishes <day dir>/report.html; false with `error` naming the file that could not
// be read or written.  `path` is set to the page.
bool WriteDayReportPage(const Day& day, const StorageArea& storage, const std::string& truth,
                        std::string& path, std::string& error);
// What WriteCampaignReportPage published.
struct CampaignPages {
  std::string path; // the campaign page
  int dayPages = 0; // the day pages written with it
  // One line per day whose summaries cannot be read (naming the file): the day is
  // marked unreadable on the campaign page and gets no page of its own.
  std::vector<std::string> unreadable;
};
// Publishes the campaign page and the pages of its days that have a readable summary,
// all together; false (nothing published) with `error` set when a page cannot be
// written.
bool WriteCampaignReportPage(const Day& first, const Day& last, const StorageArea& storage,
                             const std::string& truth, CampaignPages& written, std::string& error);

} // namespace Production
