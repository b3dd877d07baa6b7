/*
 * Converts the report of a production day to JSON and back, and writes and reads it as a file.
 * Writing goes from the report through a JSON value to text that is then published. Reading, from
 * text or from a file, ends in the same conversion, which fills a fresh report and hands it over
 * only once every check has passed. The state names tie the two directions together: the functions
 * that write them are also used to recognise them. The list of errors is derived from the steps
 * and is written but not read back.
 */
#include "Production/DaySummary.h"

#include "ProductIO/Json.h"

#include "ProductIO/ProductFile.h"

#include <ctime>
#include <filesystem>
#include <limits>
#include <sys/types.h>

namespace Production {

namespace Json = ProductIO::Json;

namespace {

// Reading tries each of these states and compares its name with the text. A state missing here
// could still be written, but its summary would then be refused on reading.
constexpr StepState kStepStates[] = {StepState::Pending, StepState::Done,    StepState::Skipped,
                                     StepState::Failed,  StepState::Blocked, StepState::NotSelected,
                                     StepState::Running};
constexpr DayState kDayStates[] = {DayState::Running, DayState::Done, DayState::Failed,
                                   DayState::Interrupted};

Json::Value Strings(const std::vector<std::string>& texts) {
  Json::Value array = Json::Value::Array();
  for (const std::string& text : texts) {
    array.Append(text);
  }
  return array;
}

std::vector<std::string> StringsOf(const Json::Value& array) {
  std::vector<std::string> texts;
  for (const Json::Value& item : array.Items()) {
    texts.push_back(item.AsString());
  }
  return texts;
}

Json::Value StepToJson(const StepReport& step) {
  Json::Value value = Json::Value::Object();
  value.Set("name", step.name);
  value.Set("status", StepStateName(step.state));
  value.Set("exit_status", step.exitStatus);
  value.Set("seconds", step.seconds);
  // JSON numbers are held as doubles, which represent whole numbers exactly up to 2^53.
  value.Set("max_rss_kb", static_cast<double>(step.maxRssKb));
  value.Set("command", Strings(step.command));
  value.Set("log", step.log);
  value.Set("summary", step.summary);
  value.Set("products", Strings(step.products));
  Json::Value counts = Json::Value::Object();
  for (const auto& [name, count] : step.counts) {
    counts.Set(name, count);
  }
  value.Set("counts", counts);
  value.Set("error", step.error);
  return value;
}

// The numbers of a summary, each checked against the range of what it counts, so
// that a damaged summary is refused rather than read as nonsense (or converted
// beyond its type).  An optional member that is absent (null) keeps its default.
class NumberReader {
public:
  explicit NumberReader(std::string& error) : fError(error) {}

  // Checks the range before converting, so `highest` and `lowest` must fit into T. With the limits
  // -1 to 255, an exit status of 300 is refused and the target keeps its value. A null passes
  // unless `required` is set.
  template <typename T>
  bool Integer(const Json::Value& value, const std::string& name, long long lowest,
               long long highest, T& integer, bool required = false) {
    if (value.IsNull() && !required) {
      return true;
    }
    long long whole = 0;
    if (!value.AsInteger(lowest, highest, whole)) {
      fError = name + " is " + Shown(value) + ", not a whole number from " +
               std::to_string(lowest) + " to " + std::to_string(highest);
      return false;
    }
    integer = static_cast<T>(whole);
    return true;
  }

  // Zero is accepted; a negative number or another kind of value is refused. There is no upper
  // limit.
  bool Seconds(const Json::Value& value, const std::string& name, double& seconds) {
    if (value.IsNull()) {
      return true;
    }
    if (value.GetKind() != Json::Value::Kind::Number || value.AsNumber() < 0) {
      fError = name + " is " + Shown(value) + ", not a duration in seconds";
      return false;
    }
    seconds = value.AsNumber();
    return true;
  }

private:
  static std::string Shown(const Json::Value& value) {
    // Long values are cut to 40 bytes, so that a damaged summary cannot flood the error message.
    const std::string text = value.Dump();
    return text.size() <= 40 ? text : text.substr(0, 40) + "...";
  }

  // Refers to the caller's string, which must outlive the reader. It is written only when a check
  // fails.
  std::string& fError;
};

// Limits of the types the numbers end up in, widened to long long so that one range check serves
// them all. They follow the platform's own sizes of long and pid_t.
constexpr long long kLongMax = std::numeric_limits<long>::max();
constexpr long long kLongMin = std::numeric_limits<long>::min();
constexpr long long kPidMax = std::numeric_limits<pid_t>::max();
// A process's exit status, -1 for a step that did not run.
constexpr long long kNoExitStatus = -1;
constexpr long long kHighestExitStatus = 255;

// Fills `step` as it goes, so after a failure it may be half filled. The caller drops it and the
// whole report with it.
bool StepFromJson(const Json::Value& value, StepReport& step, std::string& error) {
  if (!value.IsObject()) {
    error = "a step that is not an object";
    return false;
  }
  step.name = value["name"].AsString();
  const std::string state = value["status"].AsString();
  bool known = false;
  for (const StepState candidate : kStepStates) {
    if (state == StepStateName(candidate)) {
      step.state = candidate;
      known = true;
    }
  }
  // An unknown status is refused rather than replaced by a default, since a wrong state would
  // change what the day appears to have done.
  if (step.name.empty() || !known) {
    error = "a step without a name or with an unknown status \"" + state + "\"";
    return false;
  }
  NumberReader numbers(error);
  if (!numbers.Integer(value["exit_status"], "exit_status", kNoExitStatus, kHighestExitStatus,
                       step.exitStatus) ||
      !numbers.Seconds(value["seconds"], "seconds", step.seconds) ||
      !numbers.Integer(value["max_rss_kb"], "max_rss_kb", 0, kLongMax, step.maxRssKb)) {
    // The reader's message names only the field; the step is put in front, as in "step quality:
    // exit_status is ...".
    error = "step " + step.name + ": " + error;
    return false;
  }
  step.command = StringsOf(value["command"]);
  step.log = value["log"].AsString();
  step.summary = value["summary"].AsString();
  step.products = StringsOf(value["products"]);
  for (const auto& [name, count] : value["counts"].Members()) {
    long whole = 0;
    std::string field = "count \"";
    field.append(name).append("\"");
    // Counts have no default to fall back on, so the last argument makes a null an error instead
    // of a zero.
    if (!numbers.Integer(count, field, kLongMin, kLongMax, whole, true)) {
      // The insertions run from back to front and end up as "step NAME: message".
      error.insert(0, ": ").insert(0, step.name).insert(0, "step ");
      return false;
    }
    step.counts.emplace_back(name, whole);
  }
  step.error = value["error"].AsString();
  return true;
}

} // namespace

// These names are stored in the summaries and also become style classes on the HTML pages.
// Renaming one makes existing summaries unreadable and loses its colour.
const char* StepStateName(StepState state) {
  switch (state) {
  case StepState::Pending:
    return "pending";
  case StepState::Done:
    return "done";
  case StepState::Skipped:
    return "skipped";
  case StepState::Failed:
    return "failed";
  case StepState::Blocked:
    return "blocked";
  case StepState::NotSelected:
    return "not selected";
  case StepState::Running:
    return "running";
  }
  // Reached only for a value that is not one of the enumerators.
  return "?";
}

const char* DayStateName(DayState state) {
  switch (state) {
  case DayState::Running:
    return "running";
  case DayState::Done:
    return "done";
  case DayState::Failed:
    return "failed";
  case DayState::Interrupted:
    return "interrupted";
  }
  return "?";
}

// Collects one line per failed or blocked step, in step order, as "name: error". Steps in other
// states are left out even when their error text is set.
std::vector<std::string> DayReport::Errors() const {
  std::vector<std::string> errors;
  for (const StepReport& step : steps) {
    if (step.state == StepState::Failed || step.state == StepState::Blocked) {
      errors.push_back(step.name + ": " + step.error);
    }
  }
  return errors;
}

std::string DayReportToJson(const DayReport& report) {
  Json::Value value = Json::Value::Object();
  value.Set("date", FormatDay(report.day));
  value.Set("status", DayStateName(report.state));
  value.Set("directory", report.directory);
  value.Set("host", report.host);
  value.Set("pid", static_cast<double>(report.pid));
  value.Set("slurm_job", report.slurmJob);
  value.Set("started", report.started);
  value.Set("finished", report.finished);
  value.Set("seconds", report.seconds);
  value.Set("max_rss_kb", static_cast<double>(report.maxRssKb));
  // A convenience for readers of the file. Changing it by hand has no effect, because Errors()
  // works it out again from the steps.
  value.Set("errors", Strings(report.Errors()));
  Json::Value steps = Json::Value::Array();
  for (const StepReport& step : report.steps) {
    steps.Append(StepToJson(step));
  }
  value.Set("steps", steps);
  return value.Dump() + "\n";
}

namespace {

bool DayReportFromValue(const Json::Value& value, DayReport& report, std::string& error) {
  // Everything is gathered here first, so `report` stays untouched when a later check fails.
  DayReport parsed;
  const std::string state = value["status"].AsString();
  bool known = false;
  for (const DayState candidate : kDayStates) {
    if (state == DayStateName(candidate)) {
      parsed.state = candidate;
      known = true;
    }
  }
  if (!value.IsObject() || !ParseDay(value["date"].AsString(), parsed.day) || !known) {
    error = "not a day summary (no valid date or status)";
    return false;
  }
  parsed.directory = value["directory"].AsString();
  parsed.host = value["host"].AsString();
  parsed.slurmJob = value["slurm_job"].AsString();
  parsed.started = value["started"].AsString();
  parsed.finished = value["finished"].AsString();
  NumberReader numbers(error);
  if (!numbers.Integer(value["pid"], "pid", 0, kPidMax, parsed.pid) ||
      !numbers.Seconds(value["seconds"], "seconds", parsed.seconds) ||
      !numbers.Integer(value["max_rss_kb"], "max_rss_kb", 0, kLongMax, parsed.maxRssKb)) {
    return false;
  }
  // The runner records its own pid with the "running" state: without one, nothing
  // tells whether that run still goes on, and it would read "running" for ever.
  if (parsed.state == DayState::Running && parsed.pid <= 0) {
    error = "a running day without the pid of its runner";
    return false;
  }
  // An absent list is let through, while a value of another kind is refused.
  if (!value["steps"].IsNull() && !value["steps"].IsArray()) {
    error = "\"steps\" is not a list";
    return false;
  }
  for (const Json::Value& item : value["steps"].Items()) {
    StepReport step;
    if (!StepFromJson(item, step, error)) {
      return false;
    }
    parsed.steps.push_back(step);
  }
  report = parsed;
  return true;
}

} // namespace

bool DayReportFromJson(const std::string& text, DayReport& report, std::string& error) {
  Json::Value value;
  return Json::Parse(text, value, error) && DayReportFromValue(value, report, error);
}

bool WriteDayReport(const DayReport& report, const std::string& path, std::string& error) {
  std::error_code ec;
  // Succeeds without error when the directory already exists, so rewriting a summary needs no
  // special case.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) {
    error = "cannot create the directory of " + path + ": " + ec.message();
    return false;
  }
  return ProductIO::PublishText(path, DayReportToJson(report), error);
}

bool ReadDayReport(const std::string& path, DayReport& report, std::string& error) {
  std::error_code ec;
  // Only a check that itself succeeded may say the file is missing. If it fails, for instance for
  // lack of permission, the parser below is left to report the problem.
  if (!std::filesystem::exists(path, ec) && !ec) {
    error = "no summary " + path;
    return false;
  }
  Json::Value value;
  if (!Json::ParseFile(path, value, error)) {
    return false;
  }
  if (!DayReportFromValue(value, report, error)) {
    // A message about the content does not name the file, so the path is added here.
    error = path + ": " + error;
    return false;
  }
  return true;
}

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // Converts into a local structure, so concurrent calls do not disturb each other. The text takes
  // 20 characters, as in "2024-03-01T12:00:00Z", and fits the buffer.
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

} // namespace Production
