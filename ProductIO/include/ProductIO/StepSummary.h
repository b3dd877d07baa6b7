// StepSummary: what one production step did, as data.  Every step function fills
// one; the tools print it in their own words and, with `--summary FILE`, leave it as
// JSON, from which the day runner builds day.json (nothing is read back from printed
// text).  The JSON text of a summary (`<step>.json` beside the step's log):
//
//   {"step": "<name>", "date": "YYYY-MM-DD" or "", "status": "done" | "failed",
//    "exit_status": N, "error": "<why it failed>" or "",
//    "counts": {"<name>": N, ...}          (in the step's order),
//    "products": [{"role": "<what it is>", "path": "<absolute path>"}, ...]}
//
// "products" lists what the step published (nothing when it failed).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ProductIO {

struct StepProduct {
  std::string role; // what the product is ("tank life", "report", "plot" ...)
  std::string path; // absolute
  friend bool operator==(const StepProduct& a, const StepProduct& b) {
    return a.role == b.role && a.path == b.path;
  }
};

struct StepSummary {
  std::string step;
  std::string date; // "YYYY-MM-DD"; "" for a step that is not dated
  bool ok = false;
  int exitStatus = 1; // what the tool exits with
  std::string error;  // why it failed; "" on success
  std::vector<std::pair<std::string, long long>> counts;
  std::vector<StepProduct> products;

  void SetCount(const std::string& name, long long value);
  // The count called `name`, or `fallback` when there is none.
  long long Count(const std::string& name, long long fallback = -1) const;
  // Records a published product; relative paths are made absolute.
  void AddProduct(const std::string& role, const std::string& path);
  // Marks the step failed with `why` (exit status `status`).
  void Fail(const std::string& why, int status = 1);
  // Marks the step done (exit status 0).
  void Succeed();

  friend bool operator==(const StepSummary& a, const StepSummary& b) {
    return a.step == b.step && a.date == b.date && a.ok == b.ok && a.exitStatus == b.exitStatus &&
           a.error == b.error && a.counts == b.counts && a.products == b.products;
  }
};

std::string StepSummaryToJson(const StepSummary& summary);
// False with `error` set when `text` is not a step summary: malformed JSON, a field
// missing or of another kind, an exit status that is none (0 to 255) or a count that
// is not a whole number within the range of long long.
bool StepSummaryFromJson(const std::string& text, StepSummary& summary, std::string& error);

// Writes the summary atomically through ProductFile (its directory must exist);
// false with `error` set.
bool WriteStepSummary(const StepSummary& summary, const std::string& path, std::string& error);
// Reads `<step>.json`; false with `error` set when it is missing or malformed.
bool ReadStepSummary(const std::string& path, StepSummary& summary, std::string& error);

} // namespace ProductIO
