/*
 * Holds the outcome of one step in memory and carries it to and from JSON. The setters change the
 * summary, and StepSummaryToJson writes the member names and status words that SummaryFromValue
 * checks on reading. Both readers, from text and from a file, end in SummaryFromValue.
 */
#include "ProductIO/StepSummary.h"

#include "ProductIO/Json.h"
#include "ProductIO/ProductFile.h"

#include <limits>

namespace ProductIO {

// Counts stay in the order of their first setting, and a known name is overwritten in place: a=1,
// b=2, a=3 leaves a=3, b=2.
void StepSummary::SetCount(const std::string& name, long long value) {
  for (auto& [known, count] : counts) {
    if (known == name) {
      count = value;
      return;
    }
  }
  counts.emplace_back(name, value);
}

long long StepSummary::Count(const std::string& name, long long fallback) const {
  for (const auto& [known, count] : counts) {
    if (known == name) {
      return count;
    }
  }
  return fallback;
}

// The path goes through AbsolutePath here, while SummaryFromValue takes the paths it reads as they
// stand.
void StepSummary::AddProduct(const std::string& role, const std::string& path) {
  products.push_back({role, AbsolutePath(path)});
}

// Drops the products but keeps the counts. `status` has to lie in 0 to 255, or SummaryFromValue
// refuses the written summary.
void StepSummary::Fail(const std::string& why, int status) {
  ok = false;
  exitStatus = status;
  error = why;
  products.clear();
}

// Products dropped by an earlier Fail do not come back; they have to be added again.
void StepSummary::Succeed() {
  ok = true;
  exitStatus = 0;
  error.clear();
}

std::string StepSummaryToJson(const StepSummary& summary) {
  Json::Value value = Json::Value::Object();
  value.Set("step", summary.step);
  value.Set("date", summary.date);
  value.Set("status", summary.ok ? "done" : "failed");
  value.Set("exit_status", summary.exitStatus);
  value.Set("error", summary.error);
  Json::Value counts = Json::Value::Object();
  for (const auto& [name, count] : summary.counts) {
    // A double holds whole numbers exactly up to 2^53 (9007199254740992).
    counts.Set(name, static_cast<double>(count));
  }
  value.Set("counts", counts);
  Json::Value products = Json::Value::Array();
  for (const StepProduct& product : summary.products) {
    Json::Value item = Json::Value::Object();
    item.Set("role", product.role);
    item.Set("path", product.path);
    products.Append(item);
  }
  value.Set("products", products);
  return value.Dump() + "\n";
}

namespace {

// A process's exit status.
constexpr long long kLowestExitStatus = 0;
constexpr long long kHighestExitStatus = 255;

// Builds the result in a local summary, so that the caller's stays unchanged on every failure and
// `error` names the first check that failed. `date`, `error` and a product's `role` are read
// without a check of their kind.
bool SummaryFromValue(const Json::Value& value, StepSummary& summary, std::string& error) {
  // IsObject comes first: the short circuit keeps the member lookups away from a value that is no
  // object.
  if (!value.IsObject() || value["step"].GetKind() != Json::Value::Kind::String ||
      value["status"].GetKind() != Json::Value::Kind::String ||
      value["exit_status"].GetKind() != Json::Value::Kind::Number || !value["counts"].IsObject() ||
      !value["products"].IsArray()) {
    error = "not a step summary (step, status, exit_status, counts and products expected)";
    return false;
  }
  const std::string status = value["status"].AsString();
  if (status != "done" && status != "failed") {
    error = "unknown step status \"" + status + "\"";
    return false;
  }
  StepSummary parsed;
  parsed.step = value["step"].AsString();
  parsed.date = value["date"].AsString();
  parsed.ok = status == "done";
  long long exitStatus = 0;
  if (!value["exit_status"].AsInteger(kLowestExitStatus, kHighestExitStatus, exitStatus)) {
    error = "exit_status " + value["exit_status"].Dump() + " is no exit status (0 to 255)";
    return false;
  }
  // The range check above makes the narrowing to int lossless; 256 has already been refused.
  parsed.exitStatus = static_cast<int>(exitStatus);
  parsed.error = value["error"].AsString();
  for (const auto& [name, count] : value["counts"].Members()) {
    long long whole = 0;
    if (count.GetKind() != Json::Value::Kind::Number) {
      error = "count \"" + name + "\" is not a number";
      return false;
    }
    if (!count.AsInteger(std::numeric_limits<long long>::min(),
                         std::numeric_limits<long long>::max(), whole)) {
      error = "count \"" + name + "\" is " + count.Dump() + ", not a whole number in range";
      return false;
    }
    parsed.counts.emplace_back(name, whole);
  }
  for (const Json::Value& item : value["products"].Items()) {
    if (!item.IsObject() || item["path"].GetKind() != Json::Value::Kind::String) {
      error = "a product without a path";
      return false;
    }
    parsed.products.push_back({item["role"].AsString(), item["path"].AsString()});
  }
  summary = parsed;
  return true;
}

} // namespace

bool StepSummaryFromJson(const std::string& text, StepSummary& summary, std::string& error) {
  Json::Value value;
  // When the parse fails, the second call is skipped and `error` keeps the parser's message.
  return Json::Parse(text, value, error) && SummaryFromValue(value, summary, error);
}

bool WriteStepSummary(const StepSummary& summary, const std::string& path, std::string& error) {
  return PublishText(path, StepSummaryToJson(summary), error);
}

bool ReadStepSummary(const std::string& path, StepSummary& summary, std::string& error) {
  Json::Value value;
  if (!Json::ParseFile(path, value, error)) {
    return false;
  }
  if (!SummaryFromValue(value, summary, error)) {
    // SummaryFromValue sees no file name, so the path is put in front of its message here.
    error = path + ": " + error;
    return false;
  }
  return true;
}

} // namespace ProductIO
