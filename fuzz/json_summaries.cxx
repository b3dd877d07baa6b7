// The readers of the JSON summaries: a step's <step>.json, a day's day.json and the
// score a step leaves.  What a reader accepts must be written back in a form the same
// reader accepts again (a step summary unchanged), so a summary the runner rewrites
// never becomes unreadable.
#include "ProductIO/StepSummary.h"
#include "Production/DaySummary.h"
#include "Production/Report.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;

  ProductIO::StepSummary step;
  if (ProductIO::StepSummaryFromJson(text, step, error)) {
    ProductIO::StepSummary back;
    if (!ProductIO::StepSummaryFromJson(ProductIO::StepSummaryToJson(step), back, error) ||
        !(back == step)) {
      std::abort();
    }
  }

  Production::DayReport day;
  if (Production::DayReportFromJson(text, day, error)) {
    Production::DayReport back;
    if (!Production::DayReportFromJson(Production::DayReportToJson(day), back, error) ||
        back.steps.size() != day.steps.size() || back.pid != day.pid) {
      std::abort();
    }
  }

  Production::StepScore score;
  if (Production::StepScoreFromJson(text, score, error)) {
    Production::StepScore back;
    if (!Production::StepScoreFromJson(Production::StepScoreToJson(score), back, error) ||
        back.lines != score.lines) {
      std::abort();
    }
  }
  return 0;
}
